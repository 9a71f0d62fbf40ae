#include "frontend/run_modes.h"

#include "frontend/member_list_report.h"
#include "xmit/summary_report.h"

namespace opl {

ReturnCode runMode(XmitFile& file, const RunOptions& options) {
    switch (options.runMode) {
        case RUN_SUMMARY: return printSummaryReport(file, options.dataSetNumber);
        case RUN_LIST: return printMemberList(file, options.dataSetNumber);
        default: return printSummaryReport(file, options.dataSetNumber);  // other modes arrive later
    }
}

}  // namespace opl
