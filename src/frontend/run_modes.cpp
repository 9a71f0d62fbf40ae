#include "frontend/run_modes.h"

#include <algorithm>

#include "common/standard_streams.h"
#include "frontend/batch_defaults.h"
#include "frontend/extract_driver.h"
#include "frontend/interactive_menu.h"
#include "frontend/json_listing.h"
#include "frontend/member_list_report.h"
#include "xmit/closing_record.h"
#include "xmit/summary_report.h"

namespace opl {

namespace {

ReturnCode report(XmitFile& file, const RunOptions& options) {
    if (options.json && options.runMode == RUN_SUMMARY) return printJsonSummary(file, options.dataSetNumber);
    if (options.json) return printJsonMemberList(file, options.dataSetNumber);
    if (options.runMode == RUN_SUMMARY) return printSummaryReport(file, options.dataSetNumber);
    return printMemberList(file, chosenDataSetNumber(file, options.dataSetNumber, options.useDefaults));
}

// The reports read no further than the control records and the directory, so they would
// look sound for a file cut short; an extract finds out by itself when the data ends.
ReturnCode reportOfWholeFile(XmitFile& file, const RunOptions& options) {
    const ReturnCode result = report(file, options);
    if (endsWithClosingRecord(file)) return result;
    printError("Warning: the file ends before its INMR06 record: it was cut short\n");
    return std::max(result, RC_WARNING);
}

}  // namespace

ReturnCode runMode(XmitFile& file, const RunOptions& options) {
    switch (options.runMode) {
        case RUN_SUMMARY:
        case RUN_LIST: return reportOfWholeFile(file, options);
        case RUN_EXTRACT: return runExtract(file, options);
        default: return runInteractive(file, options);
    }
}

}  // namespace opl
