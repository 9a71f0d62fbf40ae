#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "content/member_content.h"
#include "extract/binder_work_files.h"
#include "extract/extract_request.h"
#include "extract/output_folder_names.h"
#include "extract/written_targets.h"
#include "output/direct_file_sink.h"
#include "output/output_sink.h"
#include "xmit/member_index.h"
#include "xmit/xmit_file.h"

namespace opl {

class MemberPipeline;
struct MemberPipelineDeleter {
    void operator()(MemberPipeline* pipeline) const;
};

// The extract in progress, kept between calls of `extractDataSet`. A sequential
// extract uses only xmitFile, dataSet and targetPath.
struct ExtractState {
    XmitFile* xmitFile = nullptr;
    // The code pages the extract translates with: the request's, else the file's.
    const ActiveCodePages* pages = nullptr;
    const ActiveCodePages& codePages() const { return pages != nullptr ? *pages : builtInCodePages(); }
    const DataSetEntry* dataSet = nullptr;
    std::vector<MemberName> selection;        // the wanted names in EBCDIC, sorted; empty: all members
    MemberIndex index;                        // of the data set's directory
    std::string targetPath;                   // the output file of the current member or data set
    std::string listingTarget;                // relink: the current member's listing path
    const MemberEntry* currentEntry = nullptr;
    std::string pattern;                      // member path pattern after &D expansion
    std::string listingPattern;               // listing path after &D expansion
    std::string patternSuffix;                // text after &M / &m; empty when none
    std::string listingSuffix;
    std::uint32_t totalRecords = 0;
    // What the current member (or the data set) holds, read ahead when the type or the
    // path's &e needs it.
    bool wantsContent = false;
    bool atDataStart = false;           // no record of the member data read yet
    MemberContent content;
    std::uint32_t patternPrefixLength = 0;
    std::uint32_t patternSuffixLength = 0;
    std::uint32_t listingPrefixLength = 0;
    std::uint32_t listingSuffixLength = 0;
    std::uint32_t listingStarted = 0;
    std::uint32_t nameCase = 0;         // 1: &M (name as it is), 0: &m (lower case)
    std::uint32_t listingNameCase = 0;  // 2: one listing file for all members
    bool hasListing = false;            // relink was given a listing path
    // relink: the run's binder work files (request.binderWorkFiles), else the extract's own.
    BinderWorkFiles* runWorkFiles = nullptr;
    BinderWorkFiles ownWorkFiles;
    BinderWorkFiles& binderWorkFiles() { return runWorkFiles != nullptr ? *runWorkFiles : ownWorkFiles; }
    bool folderNamesRead = false;       // outputNames was read (or found unreadable)
    OutputFolderNames outputNames;      // the pattern's folder as the extract found it
    WrittenTargets writtenTargets;      // the member files written so far, by exact path
    DirectFileSink files;               // writes one file after the other, keeping its buffers
    // Where the files go when not to `files`: the caller's sink (request.outputSink), or a
    // writer pool's, which formats members in memory and writes them later.
    OutputSink* sink = nullptr;
    OutputSink& output() { return sink != nullptr ? *sink : files; }
    // Members written ahead by a writer pool: the caller's request owns the pipeline, which
    // runs the extract on a request of its own, whose state has the pipeline as its sink.
    std::unique_ptr<MemberPipeline, MemberPipelineDeleter> ownedPipeline;
};

// Leaves a failure in the request.
inline void setFailure(ExtractRequest& request, ReturnCode code, const char* message) {
    request.returnCode = code;
    request.message = message;
}

// Keeps a message made for the request in the request itself, for `message` to point at
// until the next call.
[[nodiscard]] inline const char* keepMessage(ExtractRequest& request, std::string text) {
    request.messageText = std::move(text);
    return request.messageText.c_str();
}

// Ends the extract with a failure (or, with RC_OK and no message, simply ends it). The
// message must outlive the call: a literal, or text kept by the file or the request.
[[nodiscard]] inline ExtractStatus endWith(ExtractRequest& request, ReturnCode code, const char* message) {
    request.stateFlags |= STATE_ENDED;
    setFailure(request, code, message);
    return finished;
}

// Leaves a failure of the member data in the request: its severity and message, the
// transmitted file as the file at fault, and STATE_ENDED.
void takeMemberDataFailure(ExtractRequest& request, const Failure& failure);

}  // namespace opl
