#include "frontend/tape_data_sets.h"

#include <algorithm>

#include "common/standard_streams.h"
#include "frontend/interactive_menu.h"
#include "frontend/run_modes.h"
#include "frontend/tape_summary.h"
#include "xmit/xmit_file.h"

namespace opl {

namespace {

// A tape holds a library among sequential files (often a short one in front that tells
// what the tape holds): -defaults takes the first PDS for the modes that read members.
std::uint32_t defaultLibrary(const XmitFile& file, const RunOptions& options) {
    const bool members = options.runMode == RUN_LIST || (options.runMode == RUN_EXTRACT && options.memberCount >= 0);
    if (options.dataSetNumber != 0 || !options.useDefaults || !members) return options.dataSetNumber;
    for (const DataSetEntry& d : file.dataSets())
        if (d.type == TYPE_PDS) return d.fileNumber;
    return options.dataSetNumber;
}

}  // namespace

// The modes of a transmitted file run unchanged over the tape's files as its data sets.
ReturnCode runTapeDataSetModes(TapeImage& image, const RunOptions& options) {
    Result<std::unique_ptr<XmitFile>> opened = XmitFile::openTape(image, *options.codePages);
    if (opened.failed()) {
        printError("%s: %s\n", options.fileName, opened.message().c_str());
        return opened.severity();
    }
    if (opened.value()->dataSetCount() == 0) {
        printError("No files found on the tape %s\n", options.fileName);
        return RC_DAMAGED;
    }
    for (const Failure& warning : image.warnings()) printError("Warning: %s\n", warning.message.c_str());
    XmitFile& file = *opened.value();
    // A file number beyond the tape is told in the tape's words, as the summary tells it.
    const bool reads = options.runMode == RUN_LIST || options.runMode == RUN_EXTRACT;
    if (reads && options.dataSetNumber > file.dataSetCount()) {
        printError("Data set %u is not on the tape!\n", options.dataSetNumber);
        return RC_REFUSED;
    }
    RunOptions chosen = options;
    chosen.dataSetNumber = defaultLibrary(file, options);
    if (options.runMode == RUN_INTERACTIVE)
        return std::max(runInteractive(file, chosen, [&] { return printTapeSummary(image, options); }),
                        image.severity());
    return std::max(runMode(file, chosen), image.severity());
}

}  // namespace opl
