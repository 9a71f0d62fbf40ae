#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "common/extract_types.h"
#include "common/replacing_file.h"
#include "common/return_code.h"
#include "output/output_settings.h"

namespace opl {

class XmitFile;
struct ActiveCodePages;
class OutputSink;
class BinderWorkFiles;
struct ExtractState;  // the extract in progress; defined by the engine

enum ExtractAction : std::uint32_t { proceed = 0, skip = 1, stop = 2 };
enum ExtractStatus : std::uint32_t { finished = 0, memberWritten = 1, targetNew = 2, targetExists = 3, memberMessage = 4 };

// stateFlags: who sets and clears each bit, and how a call moves between them, is told
// in docs/engine.md.
inline constexpr std::uint8_t STATE_MEMBER_DONE = 0x10;
inline constexpr std::uint8_t STATE_ENDED = 0x20;
inline constexpr std::uint8_t STATE_NEW_FILE = 0x40;
inline constexpr std::uint8_t STATE_SEQUENTIAL = 0x80;

// answerPolicy: how the caller will answer announcements, told in advance so that the
// engine may decode and write members ahead of handing out their events (by a writer pool).
// The events, the request's fields and the files come out as they would without it, in the
// same order; a memberWritten is handed out only once its file is complete. A new target is
// written (ANSWER_NEW_PROCEED, which enables the rest); an existing one is skipped or replaced,
// or, with neither bit, announced and waits for the caller's own answer. The caller may
// change the policy between calls (after "replace all", say). Other answers than the policy's
// are taken as the policy's, but stop, which is always honoured: nothing not yet handed out
// as written is left behind.
inline constexpr std::uint8_t CONTENT_NOT_READ = 0xFF;

inline constexpr std::uint8_t ANSWER_NEW_PROCEED = 0x01;
inline constexpr std::uint8_t ANSWER_EXISTS_SKIP = 0x02;
inline constexpr std::uint8_t ANSWER_EXISTS_REPLACE = 0x04;

struct ExtractStateDeleter {
    void operator()(ExtractState* state) const;
};

// One extract, passed to every call of `extractDataSet`. The caller zero-fills it
// (value-initialises it) and sets the input fields.
struct ExtractRequest {
    const char* message = nullptr;      // out: valid until the next engine call
    const char* fileName = nullptr;     // out
    char** memberNames = nullptr;       // in: null when all members are wanted
    const char* outputPath = nullptr;   // in
    const char* listingPath = nullptr;  // in: relink only
    const char* binderParameters = nullptr;  // in: relink only
    const char* programPath = nullptr;  // in: relink only: the program's own path, the binder is looked for beside it
    BinderWorkFiles* binderWorkFiles = nullptr;  // in: relink only: the run's work files; null: the extract makes its own
    std::uint32_t recordCount = 0;      // out
    std::uint32_t dataSetNumber = 0;    // in
    std::uint32_t filesCreated = 0;     // out
    std::uint32_t filesReplaced = 0;    // out
    std::uint32_t filesSkipped = 0;     // out
    std::uint32_t memberCount = 0;      // in: 0 means all members
    std::uint32_t blockSize = 0;        // in/out
    std::uint32_t recordLength = 0;     // in/out
    ReturnCode returnCode = 0;          // out
    std::uint32_t extractType = 0;      // in
    std::uint32_t outputFormat = 0;     // in/out
    std::uint32_t lineEnd = 0;          // in
    std::uint8_t tabWidth = 0;          // in
    std::uint8_t padChar = 0;           // in/out
    std::uint8_t options = 0;           // in/out
    std::uint8_t answerPolicy = 0;      // in: ANSWER_*; 0: the caller answers each announcement
    std::uint32_t traceLevel = 0;       // in: TRACE_*, the I/O trace of the files the extract writes and tests
    OutputSink* outputSink = nullptr;   // in: where the files go; null: to their paths on disk
    // in: the run's code pages, which must outlive the extract; null: those the file was opened with
    const ActiveCodePages* codePages = nullptr;
    char memberName[25] = {};           // out: up to 8 characters, in UTF-8 under code page 1208
    // out, with memberWritten and a finished sequential extract: what the file did with its
    // name when it was complete (kept: another file took the name meanwhile and was not to be
    // replaced; the member counts as skipped).
    Placement placement = Placement::created;
    // out, with memberWritten and a finished sequential extract: the directory index of the
    // member (-1 for a data set) and, where the extract read it ahead (-type auto, &e), what
    // it holds (a ContentKind; CONTENT_NOT_READ otherwise).
    std::int32_t memberIndex = -1;
    std::uint8_t memberContent = CONTENT_NOT_READ;
    std::uint8_t stateFlags = 0;        // internal
    std::string messageText;            // internal: a message made for this request, `message` points into it
    std::unique_ptr<ExtractState, ExtractStateDeleter> state;  // internal
};

// The restartable extract call.
ExtractStatus extractDataSet(ExtractAction action, XmitFile* file, ExtractRequest* request);

}  // namespace opl
