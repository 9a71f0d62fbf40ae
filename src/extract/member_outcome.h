#pragma once

namespace opl {

// How the extract of one member ended. The request holds the details either way (its
// counters, and the message and severity of a failure); the member step turns this into
// the status the caller is handed.
enum class MemberOutcome {
    written,   // the member's file is complete and counted (STATE_MEMBER_DONE set)
    reported,  // a relink's outcome, in the message (STATE_MEMBER_DONE set)
    stopped,   // a failure ended the extract (STATE_ENDED set, nothing of the file left)
};

}  // namespace opl
