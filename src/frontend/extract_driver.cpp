#include "frontend/extract_driver.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "common/standard_streams.h"
#include "extract/extract_request.h"
#include "content/member_content.h"
#include "extract/output_naming.h"
#include "frontend/alias_links.h"
#include "frontend/extract_dialogue.h"
#include "frontend/member_times.h"
#include "frontend/nested_files.h"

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
    // In ask mode no flag for existing files is given, because that answer is known only once the
    // user has typed it.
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

// What one run of extracts has done, over the transmitted file and every nested one.
struct ExtractRun {
    explicit ExtractRun(const RunOptions& given) : options(given) {}
    const RunOptions& options;
    std::uint32_t replaceMode = REPLACE_ASK;
    bool inputEnded = false;
    std::uint32_t created = 0, replaced = 0, skipped = 0;
    unsigned long records = 0;
    std::vector<NestedFile> nested;  // written and waiting to be unpacked, in order
};

// The file named in a message: a nested transmitted file by the members it lies in.
const char* shownName(const XmitFile& file, const char* fileName, const std::string& label) {
    return fileName != nullptr && file.path() == fileName ? label.c_str() : fileName;
}

void afterMemberWritten(XmitFile& file, const ExtractRequest& request, ExtractRun& run, const std::string& label,
                        int depth, ReturnCode& result) {
    if (request.placement == Placement::kept || request.fileName == nullptr) return;
    const DataSetEntry* dataSet = request.dataSetNumber >= 1 && request.dataSetNumber <= file.dataSets().size()
                                      ? &file.dataSets()[request.dataSetNumber - 1] : nullptr;
    const bool member = dataSet != nullptr && request.memberIndex >= 0 &&
                        static_cast<std::size_t>(request.memberIndex) < dataSet->directory.size();
    if (!run.options.noTimes && member) {
        if (Status timed = applyMemberTime(file.codePages().tables, request.fileName, dataSet->directory[static_cast<std::size_t>(request.memberIndex)]);
            timed.failed()) {
            printError("%s: %s\n", request.fileName, timed.message().c_str());
            if (result < timed.severity()) result = timed.severity();
        }
    }
    if (run.options.aliasLinks != 0 && member) {
        LinkCounts links;
        bool stopped = false;
        const ReturnCode linked = linkAliases(
            file, request, run.options.aliasLinks,
            [&run](const char* path) {
                if (run.replaceMode == REPLACE_ALL) return proceed;
                if (run.replaceMode == REPLACE_SKIP_ALL) {
                    printReport("%s exists, skipped\n", path);
                    return skip;
                }
                printReport("%s exists ...\n", path);
                return askReplace(run.replaceMode, path, run.inputEnded);
            },
            links, stopped);
        run.created += links.created;
        run.replaced += links.replaced;
        run.skipped += links.skipped;
        if (result < linked) result = linked;
    }
    if (run.options.recursive && request.memberContent == static_cast<std::uint8_t>(ContentKind::xmit)) {
        const std::string name = member ? std::string(request.memberName) : pathStem(request.fileName);
        run.nested.push_back({request.fileName, label + "(" + name + ")", name, depth + 1});
    }
}

// Drives one extract to its end: the per-file lines, the answers, and what follows a
// member written (its time, its aliases' links, a nested file noted for later).
ReturnCode driveExtract(XmitFile& file, ExtractRequest& request, ExtractRun& run, const std::string& label, int depth) {
    ExtractAction action = proceed;
    bool memberRefused = false;  // a member refused or failed: the run is no full success
    ReturnCode result = RC_OK;
    for (;;) {
        request.answerPolicy = answerPolicy(run.replaceMode);
        const ExtractStatus status = extractDataSet(action, &file, &request);
        if (status == finished) break;
        action = proceed;
        switch (status) {
            case memberWritten:
                printWritten(request);
                afterMemberWritten(file, request, run, label, depth, result);
                break;
            case targetExists:
                if (run.replaceMode == REPLACE_SKIP_ALL) {
                    printReport("%s exists, skipped\n", request.fileName);
                    action = skip;
                } else if (run.replaceMode == REPLACE_ASK) {
                    printReport("%s exists ...\n", request.fileName);
                    action = askReplace(run.replaceMode, request.fileName, run.inputEnded);
                }
                break;
            case memberMessage: {
                if (request.returnCode >= RC_WARNING) memberRefused = true;
                const char* shown = shownName(file, request.fileName, label);
                if (shown != nullptr && request.memberName[0] != '\0')
                    printReport("%s member %s: %s\n", shown, request.memberName, request.message);
                else if (shown != nullptr)
                    printReport("%s: %s\n", shown, request.message);
                else
                    printReport("%s\n", request.message);
                break;
            }
            default:
                break;
        }
    }

    if (request.message != nullptr) {
        const char* shown = shownName(file, request.fileName, label);
        if (shown != nullptr) printError("%s: %s\n", shown, request.message);
        else printError("%s\n", request.message);
        if (result < request.returnCode) result = request.returnCode;
        request.recordCount = 0;
    } else if (request.fileName != nullptr) {
        printWritten(request);
        afterMemberWritten(file, request, run, label, depth, result);
        request.recordCount = 0;
    }
    run.created += request.filesCreated;
    run.replaced += request.filesReplaced;
    run.skipped += request.filesSkipped;
    run.records += request.recordCount;
    extractDataSet(stop, nullptr, &request);
    if (memberRefused && result < RC_WARNING) result = RC_WARNING;
    return result;
}

// Unpacks a transmitted file written for a member into the folder beside it, with the
// options of the run; what it holds may be noted in turn.
ReturnCode unpackNested(const NestedFile& nested, ExtractRun& run) {
    if (nested.depth > MAX_NESTING) {
        printError("%s: transmitted file nested deeper than %d levels, not unpacked\n", nested.label.c_str(), MAX_NESTING);
        return RC_WARNING;
    }
    Result<NestedTargets> targets = prepareNestedFolder(nested, run.options.outputPath);
    if (targets.failed()) {
        printError("%s: %s\n", nested.label.c_str(), targets.message().c_str());
        return targets.severity();
    }
    Result<std::unique_ptr<XmitFile>> opened = XmitFile::open(nested.path, run.options.ioTraceLevel, *run.options.codePages);
    if (opened.failed()) {
        printError("%s: %s\n", nested.label.c_str(), opened.message().c_str());
        return RC_WARNING;
    }
    std::unique_ptr<XmitFile> inner = std::move(opened).value();
    ReturnCode result = RC_OK;
    for (std::uint32_t number = 1; number <= inner->dataSetCount() && number <= inner->dataSets().size(); ++number) {
        const DataSetEntry& dataSet = inner->dataSets()[number - 1];
        if (dataSet.type != TYPE_PDS && dataSet.type != TYPE_SEQUENTIAL) continue;
        RunOptions options = run.options;
        options.fileName = nested.path.c_str();
        options.dataSetNumber = number;
        options.memberNames = nullptr;
        options.memberCount = 0;  // every member
        options.useDefaults = true;  // nothing is asked in the middle of the run
        options.outputPath = dataSet.type == TYPE_PDS ? targets.value().memberPattern.c_str()
                                                      : targets.value().dataSetPath.c_str();
        ExtractRequest request{};
        RequestTexts texts;
        ReturnCode rc = buildExtractRequest(*inner, options, request, texts);
        if (rc == RC_OK) rc = driveExtract(*inner, request, run, nested.label, nested.depth);
        if (result < rc) result = rc;
    }
    inner->close();
    return result;
}

}  // namespace

ReturnCode runExtract(XmitFile& file, const RunOptions& options) {
    ExtractRequest request{};
    RequestTexts texts;
    if (const ReturnCode rc = buildExtractRequest(file, options, request, texts); rc != RC_OK) return rc;

    ExtractRun run(options);
    run.replaceMode = options.replaceMode;
    // Under -defaults an existing file is kept, as by -noreplace, unless -replace was given.
    if (run.replaceMode == REPLACE_ASK && options.useDefaults) run.replaceMode = REPLACE_SKIP_ALL;
    ReturnCode result = driveExtract(file, request, run, file.path(), 0);
    // Nested files are unpacked once the file that holds them is done, each in turn.
    for (std::size_t next = 0; next < run.nested.size() && !run.inputEnded; ++next) {
        const NestedFile nested = run.nested[next];
        const ReturnCode rc = unpackNested(nested, run);
        if (result < rc) result = rc;
    }
    printReport("Files created:  %u\nFiles replaced: %u\nFiles skipped:  %u\n", run.created, run.replaced, run.skipped);
    if (run.records != 0) printReport("Total records written: %lu\n", run.records);
    if (run.inputEnded && result < RC_DAMAGED) result = RC_DAMAGED;
    return result;
}

}  // namespace opl
