#pragma once
#include <cstdint>
#include <ctime>
#include <string>

#include "common/result.h"
#include "loadmod/load_module.h"
#include "xmitwrite/transmitted_library_writer.h"

namespace opl::obr {

// The data set a module is written into: its name in INMR02 and its block size (no text
// record is longer).
struct LibraryFormat {
    std::string dsn = "OBR.LOAD";
    std::uint32_t blksize = 6144;  // that of the library from which the samples come
};

// A pattern without "&M" or "&m" names one library that takes every module of the run.
bool namesOneLibrary(const std::string& pattern);

// The INMR02 description of such a library, dated `when`.
LibraryDescription moduleLibraryDescription(const LibraryFormat& format, std::time_t when);

// The output path for a module: the pattern with every "&M" replaced by the module name
// and every "&m" by the name in lower case. A name that would lead out of the pattern's
// folder (a "/", or "." and "..") is refused.
Result<std::string> outputPath(const std::string& pattern, const std::string& memberName);

// Writes the module as a transmitted file holding a one-member RECFM U load library,
// dated `when`. The file is written beside the target and renamed over it only when
// complete: a failure leaves neither a half-written file nor a changed old one. The
// records are streamed to the file, never all held in memory.
[[nodiscard]] Status writeModuleLibrary(const LoadModule& module, const std::string& path, std::time_t when,
                                        const LibraryFormat& format);

}  // namespace opl::obr
