#pragma once
#include <cstdint>
#include <functional>

#include "common/return_code.h"
#include "extract/extract_request.h"
#include "xmit/xmit_file.h"

namespace opl {

inline constexpr std::uint32_t ALIAS_HARD_LINK = 1;
inline constexpr std::uint32_t ALIAS_SYMBOLIC_LINK = 2;

// What to do with a name that exists: proceed replaces it, skip keeps it, stop ends the run.
using ExistingNameAnswer = std::function<ExtractAction(const char* path)>;

struct LinkCounts {
    std::uint32_t created = 0;
    std::uint32_t replaced = 0;
    std::uint32_t skipped = 0;
};

// After the main member of `request` (memberWritten) was written to request.fileName: a
// link to that file under the name each of its aliases gives through the output pattern,
// where that is another name, with one line each. Symbolic links point to the file by its
// name in the same folder. Returns the severity of a link that could not be made, or of a
// stop (RC_REFUSED, with `stopped` set).
ReturnCode linkAliases(const XmitFile& file, const ExtractRequest& request, std::uint32_t mode,
                       const ExistingNameAnswer& answerExisting, LinkCounts& counts, bool& stopped);

}  // namespace opl
