#pragma once
#include <cstdint>
#include <ctime>
#include <string>

#include "common/result.h"
#include "loadmod/load_module.h"

namespace opl::obr {

// The library the module is written into: its name in INMR02, and the block size of
// the library from which the samples come (no text record is longer).
inline constexpr const char* LIBRARY_NAME = "OBR.LOAD";
inline constexpr std::uint32_t LIBRARY_BLOCK_SIZE = 6144;

// The output path for a module: the pattern with every "&M" replaced by the module name
// and every "&m" by the name in lower case. A name that would lead out of the pattern's
// folder (a "/", or "." and "..") is refused.
Result<std::string> outputPath(const std::string& pattern, const std::string& memberName);

// Writes the module as a transmitted file holding a one-member RECFM U load library,
// dated `when`. The file is written beside the target and renamed over it only when
// complete: a failure leaves neither a half-written file nor a changed old one. The
// records are streamed to the file, never all held in memory.
[[nodiscard]] Status writeModuleLibrary(const LoadModule& module, const std::string& path, std::time_t when);

}  // namespace opl::obr
