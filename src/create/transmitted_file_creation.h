#pragma once
// `opl -c`: workstation files made into a transmitted file that TSO RECEIVE accepts, a
// sequential data set from one file, a PDS from a folder or several files.
//
// Nothing is held whole: a sequential data set streams its file once; a PDS reads every
// file twice, first to count its records and place its blocks on the tracks (the
// directory with its TTRs and ISPF line counts comes before the data), then to write
// them. A file that changes between the two passes is refused.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "codepage/active_code_pages.h"
#include "common/replacing_file.h"
#include "common/result.h"

namespace opl {

struct CreationRequest {
    std::vector<std::string> inputs;
    std::string outputPath;
    std::string dsn;                    // empty: USER.<NAME> from the folder's or the file's name
    std::string recfm = "FB";           // FB, F, VB, V or U
    std::int64_t lrecl = -1;            // -1: 80 for F and FB, 255 for V and VB, 0 for U
    std::uint32_t blksize = 0;          // 0: the format's default
    std::string from, to;               // NODE.USER; empty: the host's and the user's name
    std::string messagePath;            // a message data set sent first
    std::string timeStamp;              // empty: now
    bool binary = false, truncate = false, substitute = false, statistics = true, replace = false;
    // The run's code pages, which the files' text is translated through.
    const ActiveCodePages* codePages = &builtInCodePages();
    // Run between the two passes over a PDS's files (for tests that change a file there).
    std::function<void()> betweenPasses;
};

struct CreationOutcome {
    Placement placement = Placement::created;
    bool partitioned = false;
    std::string dsn;
    std::size_t members = 0;
    std::uint64_t records = 0;
};

// The defaults of the origin: the host name up to its first "." and the user's login
// name, upper-cased and cut to 8.
std::string defaultNodeName();
std::string defaultUserName();

// Fails with severity 12 and a message; then nothing is written and the output's name
// shows what it showed before. `note` hears of folder entries passed over.
[[nodiscard]] Result<CreationOutcome> createTransmittedFile(const CreationRequest& request,
                                                            const std::function<void(const std::string&)>& note);

}  // namespace opl
