#include "common/fatal_stop.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/signal_removal.h"
#include "common/standard_streams.h"

namespace opl {

void fatalStop(std::string_view text) {
    // _Exit flushes nothing: what standard output holds goes first.
    writeError(text);
    std::fflush(stderr);
    // The binder work files, files half written, or written ahead and not yet reported, go
    // as on a signal.
    removeKeptFilesNow();
    std::_Exit(20);
}

void allocationFailed(std::size_t bytes) {
    // On the stack, since the heap has just failed; the text with a 20-digit size still fits.
    char line[96];
    std::snprintf(line, sizeof line, "Heap storage allocation failed for %lu bytes!\n",
                  static_cast<unsigned long>(bytes));
    fatalStop(line);
}

void messageSink(std::string_view text) { writeError(text); }

}  // namespace opl
