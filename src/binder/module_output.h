#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "common/result.h"
#include "loadmod/load_module.h"

namespace opl::obr {

// The output path for a module: the pattern with every "&M" replaced by the module name
// and every "&m" by the name in lower case. A name that would lead out of the pattern's
// folder (a "/", or "." and "..") is refused.
Result<std::string> outputPath(const std::string& pattern, const std::string& memberName);

// The transmitted file: a one-member RECFM U load library holding the module.
Result<std::vector<std::uint8_t>> transmittedLoadLibrary(const LoadModule& module, const std::string& memberName);

// Writes `bytes` to `path` through a temporary file in the same folder that is renamed
// into place, so that a failure leaves neither a half-written file nor a changed old one.
Status writeFileWhole(const std::string& path, const std::vector<std::uint8_t>& bytes);

}  // namespace opl::obr
