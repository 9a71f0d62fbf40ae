/*
 * Takes a run from the argument vector to its exit status. Requests for help or the version are
 * answered first, then the options are parsed and control goes to one of three routes: creation, a
 * tape image or a transmitted file. Each route hands its return code to finishStandardOutput,
 * whose result becomes the exit status.
 */
#include "frontend/program_entry.h"

#include <csignal>

#include "common/program_path.h"
#include "common/fatal_stop.h"
#include "common/standard_streams.h"
#include "frontend/command_line.h"
#include "frontend/help_text.h"
#include "tape/input_kind.h"
#include "frontend/open_hints.h"
#include "frontend/run_modes.h"
#include "frontend/tape_input.h"
#include "xmit/summary_report.h"
#include "xmit/xmit_file.h"

namespace opl {

int runProgram(int argc, char** argv) {
    // Beyond a file size limit (ulimit -f) a write fails with EFBIG, reported and undone
    // like a full disk, instead of the signal ending the program without a word.
    std::signal(SIGXFSZ, SIG_IGN);
    setUpStandardOutput();
    printError("ORL010I Orvane Pelmor - version %s\n", PROGRAM_VERSION);
    switch (infoRequest(argc, argv)) {
        case InfoRequest::HELP_ASKED:
            writeOutput(USAGE_TEXT);
            writeOutput(HELP_TEXT);
            return finishStandardOutput(RC_OK);
        case InfoRequest::VERSION_ASKED:
            printReport("opl (Orvane Pelmor) %s\n", PROGRAM_VERSION);
            return finishStandardOutput(RC_OK);
        case InfoRequest::NONE: break;
    }
    RunOptions options;
    if (parseCommandLine(argc, argv, options) != 0) return RC_DAMAGED;
    if (argv[0] != nullptr) options.programPath = findProgramPath(argv[0]);
    // Creation branches off before the input is looked at, since it takes its files from
    // createInputs and not from fileName.
    if (options.runMode == RUN_CREATE) return static_cast<int>(finishStandardOutput(runCreate(options)));
    // The kind of input is tested before XmitFile opens it: a tape image is opened by its own
    // route.
    if (options.fileName != nullptr && inputKindOfFile(options.fileName) == InputKind::TAPE_IMAGE)
        return static_cast<int>(finishStandardOutput(runTapeInput(options)));
    // Lives outside the block so that the code outlasts the file object, which is destroyed at the
    // closing brace, before standard output is finished.
    ReturnCode result;
    {
        // A damaged file is reported before it is closed, as the trace shows.
        Result<std::unique_ptr<XmitFile>> opened = XmitFile::openFile(options.fileName, options.ioTraceLevel, *options.codePages);
        // The opening records are read only if the open worked. Either failure ends up in `ready`,
        // so both share one message and one hint.
        const Status ready = opened.ok() ? opened.value()->readOpenSequence() : opened.status();
        if (ready.failed()) {
            printError("%s: %s\n", options.fileName, ready.message().c_str());
            if (const auto hint = openFailureHint(options.fileName)) printError("%s\n", hint->c_str());
            result = RC_DAMAGED;
        } else if (opened.value()->dataSetCount() == 0) {
            // A file can open without an error and still hold no data set; that counts as a
            // failure too, and no mode runs.
            printError("No transmitted files found in %s\n", options.fileName);
            result = RC_DAMAGED;
        } else {
            result = runMode(*opened.value(), options);
        }
    }
    return static_cast<int>(finishStandardOutput(result));
}

}  // namespace opl
