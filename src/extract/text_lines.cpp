#include "extract/text_lines.h"

namespace opl {

// Text lines are not built yet: a text extract of data that is not a load library
// fails cleanly at its first record.
bool writeTextLine(ExtractRequest& request, OutputWriter&, const std::uint8_t*, std::uint32_t) {
    request.returnCode = RC_REFUSED;
    request.message = "Text output is not available";
    return true;
}

}  // namespace opl
