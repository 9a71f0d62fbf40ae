/*
 * Turns extract arguments into engine runs and returns what happened as values.
 * commandLineRequest() parses the arguments into a request, and extractWithOptions() passes that
 * request to extractDataSet() over and over, answering each status with the next action until the
 * engine reports finished. extractIntoMemory() drives the same kind of loop with a memory sink and
 * a request filled by hand. frameRecords() stays outside that loop and feeds records from a cursor
 * straight to an output writer. Both loops are followed by a stop call, made only after the
 * outcome has been copied out of the request.
 */
#include "engine_extract.h"

#include <limits>

#include "common/string_format.h"
#include "extract/extract_request.h"
#include "frontend/command_line.h"
#include "frontend/member_times.h"
#include "extract/extract_output.h"
#include "extract/request_defaults.h"
#include "file_session.h"
#include "output/memory_sink.h"
#include "output/output_writer.h"

namespace pelmor {

namespace {

// The replace modes of the command line: ask (taken as skip: nothing can be asked here),
// -noreplace, -replace.
constexpr std::uint32_t REPLACE_ALL = 2;

// New files go ahead in either case; only the answer for existing files depends on the mode. Any
// value other than 2 means skip, so 0 and 1 give the same policy.
std::uint8_t answerPolicy(std::uint32_t replaceMode) {
    return replaceMode == REPLACE_ALL ? opl::ANSWER_NEW_PROCEED | opl::ANSWER_EXISTS_REPLACE
                                      : opl::ANSWER_NEW_PROCEED | opl::ANSWER_EXISTS_SKIP;
}

// A kept file leaves the switch and shares the final return with any value outside the
// enumeration.
const char* placementName(opl::Placement placement) {
    switch (placement) {
        case opl::Placement::created: return "created";
        case opl::Placement::replaced: return "replaced";
        case opl::Placement::kept: break;
    }
    return "skipped";
}

// Copies what the request says about the current file, since the same request goes back to the
// engine for the next one. A null file name becomes an empty path.
ExtractedFile written(const opl::ExtractRequest& request) {
    ExtractedFile f;
    f.path = request.fileName != nullptr ? request.fileName : "";
    f.member = request.memberName;
    f.outcome = placementName(request.placement);
    f.records = request.recordCount;
    return f;
}

// Gives a member's file its ISPF time, as the program does unless -notimes.
void applyTime(opl::XmitFile& file, const opl::ExtractRequest& request, ExtractedFile& f) {
    // A kept file was not written by this run, so its time stays as it is. A negative member index
    // names no directory entry, and the test also has to come before the cast to size_t below,
    // which would turn -1 into a huge index.
    if (request.placement == opl::Placement::kept || request.fileName == nullptr || request.memberIndex < 0) return;
    // Data set numbers count from 1, so number 1 is element 0 of dataSets().
    if (request.dataSetNumber < 1 || request.dataSetNumber > file.dataSets().size()) return;
    const opl::DataSetEntry& dataSet = file.dataSets()[request.dataSetNumber - 1];
    if (static_cast<std::size_t>(request.memberIndex) >= dataSet.directory.size()) return;
    // A time that cannot be set does not fail the extract. The entry keeps its outcome, such as
    // "created", and carries the message and severity beside it.
    if (opl::Status timed = opl::applyMemberTime(file.codePages().tables, request.fileName, dataSet.directory[static_cast<std::size_t>(request.memberIndex)]);
        timed.failed()) {
        f.message = timed.message();
        f.severity = timed.severity();
    }
}

}  // namespace

// The request is built on the heap because its parts point at each other: argv points into words,
// and the options point there too. Handing on the unique_ptr leaves all those addresses unchanged,
// where moving the structure itself could break them.
opl::Result<std::unique_ptr<CommandLineRequest>> commandLineRequest(opl::XmitFile& file,
                                                                  const std::vector<std::string>& arguments) {
    auto made = std::make_unique<CommandLineRequest>();
    // The parsed options point into the words, which live as long as the request.
    made->words = {"opl", "-e", "-defaults"};
    made->words.insert(made->words.end(), arguments.begin(), arguments.end());
    made->words.push_back(file.path());
    // Pointers are taken only once every word is in place. A later insertion could reallocate the
    // vector, and a short string keeps its characters inside the object that would then move.
    for (std::string& w : made->words) made->argv.push_back(w.data());
    made->argv.push_back(nullptr);
    // The closing null is not counted: with no caller arguments there are four words, argc is 4
    // and argv has five elements.
    int argc = static_cast<int>(made->words.size());
    char** args = made->argv.data();
    made->options.programPath = "opl";
    // Arguments that parse but select another run mode are refused as well, so a caller cannot
    // turn the extract into something else.
    if (opl::parseCommandLine(argc, args, made->options) != 0 || made->options.runMode != opl::RUN_EXTRACT)
        return opl::Failure{opl::RC_REFUSED, "The extract options are not usable (see the messages on standard error)"};
    if (const opl::ReturnCode rc = opl::buildExtractRequest(file, made->options, made->request, made->texts); rc != opl::RC_OK)
        return opl::Failure{rc, "The extract request could not be made (see the messages on standard error)"};
    return made;
}

// Takes over only the settings that shape the output and leaves member names, paths and answers
// zero. Defaults are filled into this local copy, so one model can serve many members, as
// binaryData() does with its stored request.
opl::Result<std::vector<std::uint8_t>> frameRecords(const opl::ExtractRequest& model, const opl::DataSetEntry& dataSet,
                                                    RecordCursor& cursor) {
    opl::ExtractRequest request{};
    request.dataSetNumber = model.dataSetNumber;
    request.extractType = model.extractType;
    request.outputFormat = model.outputFormat;
    request.options = model.options;
    request.padChar = model.padChar;
    request.recordLength = model.recordLength;
    request.blockSize = model.blockSize;
    request.lineEnd = model.lineEnd;
    request.tabWidth = model.tabWidth;
    if (opl::Status valid = opl::applyExtractDefaults(request, dataSet); valid.failed()) return valid.failureValue();
    // Formatted into memory only, as for a file that is never to exist.
    std::vector<std::uint8_t> image;
    opl::OutputWriter writer;
    if (opl::Status opened = writer.openMemoryOnly(opl::outputSettings(request, "memory", &dataSet), image,
                                                   std::numeric_limits<std::size_t>::max());
        opened.failed())
        return opened.failureValue();
    // Fixed-length records go a block at a time, as the extract copies them.
    for (;;) {
        // count tells how many records the returned view holds. The view can point into the
        // reader's own buffer, so it is written before the cursor is asked again.
        std::uint32_t count = 1;
        opl::Result<std::optional<opl::ByteView>> records = cursor.nextRun(count);
        if (records.failed()) {
            writer.discard();
            return records.failureValue();
        }
        // Only a missing view ends the loop; a view of length zero is a record and is written.
        if (!records.value()) break;
        opl::Status written = count == 1 ? writer.writeRecord(*records.value()) : writer.writeRecords(*records.value(), count);
        if (written.failed()) {
            writer.discard();
            return written.failureValue();
        }
    }
    // The image is handed out only after close() has succeeded, since the writer may still have
    // output to finish or an error to report.
    if (opl::Status closed = writer.close(); closed.failed()) return closed.failureValue();
    return image;
}

// The two refusals at the top return before the engine has been called, so they need no stop call.
// From the loop onwards every path reaches the one at the end.
opl::Result<std::vector<ExtractedFile>> extractWithOptions(opl::XmitFile& file, const std::vector<std::string>& arguments) {
    opl::Result<std::unique_ptr<CommandLineRequest>> made = commandLineRequest(file, arguments);
    if (made.failed()) return made.failureValue();
    opl::ExtractRequest& request = made.value()->request;
    const opl::RunOptions& options = made.value()->options;
    // Unpacking nested files and linking aliases are the program's, after the extract.
    if (options.recursive || options.aliasLinks != 0)
        return opl::Failure{opl::RC_REFUSED, "-recursive and -aliases are not available here"};

    std::vector<ExtractedFile> files;
    opl::ExtractAction action = opl::proceed;
    for (;;) {
        request.answerPolicy = answerPolicy(options.replaceMode);
        const opl::ExtractStatus status = opl::extractDataSet(action, &file, &request);
        if (status == opl::finished) break;
        // The answer holds for one call only. Without this reset, a skip given for one existing
        // file would also be the answer to the next status.
        action = opl::proceed;
        if (status == opl::memberWritten) {
            files.push_back(written(request));
            if (!options.noTimes) applyTime(file, request, files.back());
        } else if (status == opl::targetExists) {
            action = options.replaceMode == REPLACE_ALL ? opl::proceed : opl::skip;
            if (action == opl::skip) {
                // Outcome and count are set here and not taken from the request, because nothing
                // was written for this file.
                ExtractedFile f = written(request);
                f.outcome = "skipped";
                f.records = 0;
                files.push_back(std::move(f));
            }
        } else if (status == opl::memberMessage) {
            ExtractedFile f;
            f.path = request.fileName != nullptr ? request.fileName : "";
            f.member = request.memberName;
            f.outcome = "message";
            f.message = request.message != nullptr ? request.message : "";
            f.severity = request.returnCode;
            files.push_back(std::move(f));
        }
    }
    // A message left on the request after the loop means the run failed, and the list gathered so
    // far is then replaced by the failure. With no message, a file name still set stands for a
    // last file that no memberWritten status announced, and it is added here.
    opl::Result<std::vector<ExtractedFile>> outcome = std::move(files);
    if (request.message != nullptr) {
        std::string message = request.message;
        if (request.fileName != nullptr) message = std::string(request.fileName) + ": " + message;
        outcome = opl::Failure{request.returnCode, std::move(message)};
    } else if (request.fileName != nullptr) {
        outcome.value().push_back(written(request));
    }
    // Must follow the copying above: the outcome owns its strings by now, so it no longer depends
    // on what the request points to.
    opl::extractDataSet(opl::stop, nullptr, &request);
    return outcome;
}

opl::Result<std::vector<std::uint8_t>> extractIntoMemory(opl::XmitFile& file, std::uint32_t dataSetNumber,
                                                         const std::string& member, std::uint32_t extractType) {
    opl::MemorySink sink;
    // The request takes a writable, null-terminated list of names, so the name is copied. Copy,
    // list and sink are locals that outlive the stop call.
    std::string name = member;
    char* names[] = {name.data(), nullptr};
    opl::ExtractRequest request{};
    request.dataSetNumber = dataSetNumber;
    request.extractType = extractType;
    request.outputPath = "&m";
    request.outputSink = &sink;
    request.answerPolicy = opl::ANSWER_NEW_PROCEED | opl::ANSWER_EXISTS_REPLACE;
    // For an empty name the list stays null and the count 0, which asks for no particular member.
    if (!member.empty()) {
        request.memberNames = names;
        request.memberCount = 1;
    }
    opl::ReturnCode refused = opl::RC_OK;
    std::string refusal;
    for (opl::ExtractAction action = opl::proceed;; action = opl::proceed) {
        const opl::ExtractStatus status = opl::extractDataSet(action, &file, &request);
        if (status == opl::finished) break;
        // Only the first member message is kept. Its severity is raised to at least RC_WARNING, so
        // a message that came with RC_OK still yields a failure the caller can notice.
        if (status == opl::memberMessage && refusal.empty()) {
            refusal = request.message != nullptr ? request.message : "";
            refused = request.returnCode > opl::RC_WARNING ? request.returnCode : opl::RC_WARNING;
        }
    }
    // The order decides which cause is reported: the engine's closing message, then the first
    // member message, then the absence of any file. Bytes are returned only if none of these
    // applies, and they come from the first file in the sink.
    opl::Result<std::vector<std::uint8_t>> outcome = std::vector<std::uint8_t>();
    if (request.message != nullptr) outcome = opl::Failure{request.returnCode, request.message};
    else if (!refusal.empty()) outcome = opl::Failure{refused, std::move(refusal)};
    else if (sink.files().empty()) outcome = opl::Failure{opl::RC_WARNING, opl::formatText("Member %s not found", member.c_str())};
    else outcome = sink.files().front().bytes;
    opl::extractDataSet(opl::stop, nullptr, &request);
    return outcome;
}

}  // namespace pelmor
