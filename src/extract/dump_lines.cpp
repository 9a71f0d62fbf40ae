#include "extract/dump_lines.h"

namespace opl {

// Dump lines are not built yet: a dump extract fails cleanly when its file is opened.
bool writeDumpHeading(ExtractRequest& request, OutputWriter&, const DataSetEntry*) {
    request.returnCode = RC_REFUSED;
    request.message = "Dump output is not available";
    return true;
}

bool dumpRecord(ExtractRequest& request, OutputWriter&, const std::uint8_t*, std::uint32_t, std::uint32_t) {
    request.returnCode = RC_REFUSED;
    request.message = "Dump output is not available";
    return true;
}

bool writeDirectoryEntry(ExtractRequest& request, OutputWriter&, const std::uint8_t*, std::uint32_t) {
    if (request.extractType != EXTRACT_DUMP) return false;
    request.returnCode = RC_REFUSED;
    request.message = "Dump output is not available";
    return true;
}

}  // namespace opl
