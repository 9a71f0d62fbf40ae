/*
 * Asks for a mode, runs it on the open file and asks again until the user quits, the input ends or
 * a mode fails badly. The highest return code of the rounds becomes the menu's own when the user
 * quits.
 */
#include "frontend/interactive_menu.h"


#include "common/standard_streams.h"
#include "frontend/batch_defaults.h"
#include "frontend/console_prompts.h"
#include "frontend/extract_driver.h"
#include "frontend/member_list_report.h"
#include "xmit/summary_report.h"

namespace opl {

namespace {
constexpr std::size_t MENU_ANSWER = 19;
}

ReturnCode runInteractive(XmitFile& file, const RunOptions& options, const std::function<ReturnCode()>& summary) {
    ReturnCode highest = RC_OK;
    for (;;) {
        printReport("\nWhat do you want to do with %s?\n", file.path().c_str());
        ReturnCode result = RC_OK;
        bool acted = false;
        while (!acted) {
            writeOutput("Valid answers are: s[ummary], l[ist], e[xtract] and q[uit]: ");
            const Answer answer = readAnswer(MENU_ANSWER);
            if (answer.ended()) {
                reportNoAnswer("What do you want to do with " + file.path() + "?", "-s, -l or -e");
                return RC_DAMAGED;
            }
            // Only the first letter counts, so l and list are the same; an empty answer becomes a
            // null character, matches no case and is asked again.
            const char c = answer.text.empty() ? '\0' : answer.text[0];
            switch (c) {
                case 's': case 'S': result = summary ? summary() : printSummaryReport(file, options.dataSetNumber); acted = true; break;
                case 'l': case 'L': result = printMemberList(file, chosenDataSetNumber(file, options.dataSetNumber, options.useDefaults)); acted = true; break;
                case 'e': case 'E': result = runExtract(file, options); acted = true; break;
                case 'q': case 'Q': return highest;
                default: break;
            }
        }
        if (result > highest) highest = result;
        // A result below RC_DAMAGED is remembered in highest and the menu goes on; from RC_DAMAGED
        // up it ends the menu at once.
        if (result >= RC_DAMAGED) return result;
    }
}

}  // namespace opl
