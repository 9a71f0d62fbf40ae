#pragma once
#include <cstdint>

#include "common/result.h"
#include "extract/extract_request.h"
#include "extract/member_outcome.h"

namespace opl {

class OutputSink;

// Writes the member that the member search announced: written (counted, file closed),
// or stopped (returnCode and message set, the output file removed).
[[nodiscard]] MemberOutcome extractMemberData(ExtractRequest& request);

// Finishes the output file of the current member in the sink: the file counts (filesCreated or
// filesReplaced) only once it is complete on disk, and a failure to finish it stops the
// member like a write failure: written, or stopped (returnCode and message set, the file
// removed).
[[nodiscard]] MemberOutcome finishMemberFile(ExtractRequest& request, OutputSink& sink);

// Passes over the rest of the current member (a skipped or refused one). A failure is
// also left in the request (takeMemberDataFailure).
[[nodiscard]] Status skipCurrentMember(ExtractRequest& request);

}  // namespace opl
