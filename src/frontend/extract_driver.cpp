#include "frontend/extract_driver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "common/standard_streams.h"
#include "extract/extract_request.h"
#include "frontend/extract_dialogue.h"

namespace opl {

namespace {

constexpr std::uint32_t REPLACE_ASK = 0;
constexpr std::uint32_t REPLACE_SKIP_ALL = 1;
constexpr std::uint32_t REPLACE_ALL = 2;

// The answers the driver will give, told to the engine in advance so that it may write
// members ahead of their lines: new files are written, existing ones by the replace mode.
std::uint8_t answerPolicy(std::uint32_t replaceMode) {
    if (replaceMode == REPLACE_SKIP_ALL) return ANSWER_NEW_PROCEED | ANSWER_EXISTS_SKIP;
    if (replaceMode == REPLACE_ALL) return ANSWER_NEW_PROCEED | ANSWER_EXISTS_REPLACE;
    return ANSWER_NEW_PROCEED;
}

// The replace question; returns the action and may change the replace mode. `ended` is set
// when standard input ended (or failed) before an answer: a stopped extract is then no success.
ExtractAction askReplace(std::uint32_t& replaceMode, const char* target, bool& ended) {
    for (;;) {
        writeOutput("Answer r[eplace], s[kip], R[eplace all], S[kip all], Q[uit]: ");
        flushStandardOutput();
        int first = std::getchar();
        int c = first;
        while (c != '\n' && c != EOF) c = std::getchar();
        if (c == EOF) {
            const bool failed = std::ferror(stdin) != 0;
            const int error = errno;
            if (isatty(STDOUT_FILENO)) writeOutput("\n");
            printError("Error reading from stdin: %s\n", failed ? std::strerror(error) : "EOF");
            printError("No answer to \"%s exists ...\" (end of input): give -replace or -noreplace\n",
                         target);
            ended = true;
            first = 'Q';
        }
        switch (first) {
            case 'r': return proceed;
            case 'R': replaceMode = REPLACE_ALL; return proceed;
            case 's': return skip;
            case 'S': replaceMode = REPLACE_SKIP_ALL; return skip;
            case 'Q': writeOutput("Extract stopped ...\n"); return stop;
            default: break;
        }
    }
}

// The line of a file written; a file that another one took the name of meanwhile (and
// that was not to be replaced) was dropped, and the line says so as for a known one.
void printWritten(const ExtractRequest& request) {
    if (request.placement == Placement::kept) {
        printReport("%s exists, skipped\n", request.fileName);
        return;
    }
    printReport("%s %s with %lu records\n", request.fileName,
                request.placement == Placement::created ? "created" : "replaced",
                static_cast<unsigned long>(request.recordCount));
}

}  // namespace

ReturnCode runExtract(XmitFile& file, const RunOptions& options) {
    ExtractRequest request{};
    RequestTexts texts;
    if (const ReturnCode rc = buildExtractRequest(file, options, request, texts); rc != RC_OK) return rc;

    ExtractAction action = proceed;
    std::uint32_t replaceMode = options.replaceMode;
    // Under -defaults an existing file is kept, as by -noreplace, unless -replace was given.
    if (replaceMode == REPLACE_ASK && options.useDefaults) replaceMode = REPLACE_SKIP_ALL;
    bool inputEnded = false;
    bool memberRefused = false;  // a member refused or failed: the run is no full success
    for (;;) {
        request.answerPolicy = answerPolicy(replaceMode);
        const ExtractStatus status = extractDataSet(action, &file, &request);
        if (status == finished) break;
        action = proceed;
        switch (status) {
            case memberWritten:
                printWritten(request);
                break;
            case targetExists:
                if (replaceMode == REPLACE_SKIP_ALL) {
                    printReport("%s exists, skipped\n", request.fileName);
                    action = skip;
                } else if (replaceMode == REPLACE_ASK) {
                    printReport("%s exists ...\n", request.fileName);
                    action = askReplace(replaceMode, request.fileName, inputEnded);
                }
                break;
            case memberMessage:
                if (request.returnCode >= RC_WARNING) memberRefused = true;
                if (request.fileName != nullptr && request.memberName[0] != '\0')
                    printReport("%s member %s: %s\n", request.fileName, request.memberName, request.message);
                else if (request.fileName != nullptr)
                    printReport("%s: %s\n", request.fileName, request.message);
                else
                    printReport("%s\n", request.message);
                break;
            default:
                break;
        }
    }

    ReturnCode result = RC_OK;
    if (request.message != nullptr) {
        if (request.fileName != nullptr) printError("%s: %s\n", request.fileName, request.message);
        else printError("%s\n", request.message);
        result = request.returnCode;
        request.recordCount = 0;
    } else if (request.fileName != nullptr) {
        printWritten(request);
        request.recordCount = 0;
    }
    printReport("Files created:  %u\nFiles replaced: %u\nFiles skipped:  %u\n", request.filesCreated,
                request.filesReplaced, request.filesSkipped);
    if (request.recordCount != 0)
        printReport("Total records written: %lu\n", static_cast<unsigned long>(request.recordCount));
    extractDataSet(stop, nullptr, &request);
    if (memberRefused && result < RC_WARNING) result = RC_WARNING;
    if (inputEnded && result < RC_DAMAGED) result = RC_DAMAGED;
    return result;
}

}  // namespace opl
