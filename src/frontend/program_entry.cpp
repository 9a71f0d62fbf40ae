#include "frontend/program_entry.h"

#include <cstdio>

#include "common/engine_context.h"
#include "common/fatal_stop.h"
#include "frontend/command_line.h"
#include "frontend/run_modes.h"
#include "xmit/summary_report.h"
#include "xmit/xmit_file.h"

namespace opl {

int runProgram(int argc, char** argv) {
    std::setvbuf(stdout, nullptr, _IONBF, 0);
    std::fputs("ORL010I Orvane Pelmor - version 3.0.07\n", stderr);
    RunOptions options;
    if (parseCommandLine(argc, argv, options) != 0) return RC_DAMAGED;
    initEngine(options.ioTraceLevel, argv[0]);
    auto file = openXmitFile(options.fileName);
    ReturnCode result;
    if (!file->message.empty()) {
        std::fprintf(stderr, "%s: %s\n", options.fileName, file->message.c_str());
        result = RC_DAMAGED;
    } else if (file->dataSetCount == 0) {
        std::fprintf(stderr, "No transmitted files found in %s\n", options.fileName);
        result = RC_DAMAGED;
    } else {
        result = runMode(*file, options);
    }
    closeXmitFile(file);
    return static_cast<int>(result);
}

}  // namespace opl
