/*
 * Opens a tape image and keeps it alive while a mode works on it by reference. A failed open
 * returns the failure's own severity.
 */
#include "frontend/tape_input.h"

#include "common/standard_streams.h"
#include "frontend/tape_data_sets.h"
#include "frontend/tape_summary.h"
#include "tape/tape_image.h"

namespace opl {

ReturnCode runTapeInput(const RunOptions& options) {
    Result<std::unique_ptr<TapeImage>> opened = TapeImage::open(options.fileName);
    if (opened.failed()) {
        printError("%s: %s\n", options.fileName, opened.message().c_str());
        return opened.severity();
    }
    TapeImage& image = *opened.value();
    // The summary reads the tape image directly; the other modes go through its data sets.
    if (options.runMode == RUN_SUMMARY) return printTapeSummary(image, options);
    return runTapeDataSetModes(image, options);
}

}  // namespace opl
