/*
 * Passes an open file to the report, extract or interactive code that the options select. JSON is
 * looked at first and matters just for summary and list; with another mode the flag has no effect
 * here and the switch decides.
 */
#include "frontend/run_modes.h"

#include "frontend/batch_defaults.h"
#include "frontend/extract_driver.h"
#include "frontend/interactive_menu.h"
#include "frontend/json_listing.h"
#include "frontend/member_list_report.h"
#include "xmit/summary_report.h"

namespace opl {

ReturnCode runMode(XmitFile& file, const RunOptions& options) {
    if (options.json && options.runMode == RUN_SUMMARY) return printJsonSummary(file, options.dataSetNumber);
    if (options.json && options.runMode == RUN_LIST) return printJsonMemberList(file, options.dataSetNumber);
    switch (options.runMode) {
        case RUN_SUMMARY: return printSummaryReport(file, options.dataSetNumber);
        case RUN_LIST: return printMemberList(file, chosenDataSetNumber(file, options.dataSetNumber, options.useDefaults));
        case RUN_EXTRACT: return runExtract(file, options);
        default: return runInteractive(file, options);
    }
}

}  // namespace opl
