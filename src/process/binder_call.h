#pragma once
#include <cstdint>
#include <optional>
#include <string>

#include "common/result.h"

namespace opl {

// One run of the binder for one member: what goes into its parameter file.
struct BinderCall {
    std::string binderPath;        // the binder started: obr beside the program, else obr through PATH
    std::string parameterFile;     // binder work file #2, written here
    std::string deckFile;          // binder work file #1, holding the member's object deck
    std::string binderParameters;  // the PARM string, such as "MAP,XREF"
    std::string pattern;           // the member path pattern, still holding its &M or &m
    std::string targetPath;        // where the binder writes this member
    std::optional<std::string> listingTarget;  // none: no listing
    bool sharedListing = false;    // one listing file for all members: the binder appends
    std::uint32_t traceLevel = 0;  // TRACE_*: what the I/O trace shows of the work file and the start
};

enum class BinderOutcome {
    relinked,  // the binder ended with a return code of 0 to 4
    failed,    // the binder ran and ended with 5 to 20: the member is skipped
};

// How a binder that ran to its end judged the member.
struct BinderVerdict {
    BinderOutcome outcome = BinderOutcome::failed;
    std::string message;  // relinked: names targetPath; failed: the message is about targetPath
};

// Writes the parameter file, runs the binder (beside the program, made once per run) as
// a child process without a shell, waits for it and judges its end. The binder's exit
// code is its return code; a binder that could not be started is told apart from one
// that ran, through a pipe that closes when the program image is replaced. A binder that
// could not run or ended abnormally (the extract ends) is a failure of severity 12.
[[nodiscard]] Result<BinderVerdict> runBinder(const BinderCall& call);

// The lines of the parameter file for `call`, each ended by a line feed.
std::string binderParameterText(const BinderCall& call);

}  // namespace opl
