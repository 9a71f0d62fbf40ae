#pragma once
#include <cstdint>

#include "common/result.h"
#include "extract/extract_request.h"

namespace opl {

class OutputWriter;

// Writes the member that the member search announced: 1 when it is done (counted,
// file closed, STATE_MEMBER_DONE set), 0 when it stopped (returnCode and message
// set, the output file removed, STATE_ENDED set).
std::uint32_t extractMemberData(ExtractRequest& request);

// Finishes the output file of the current member: the file counts (filesCreated or
// filesReplaced) only once it is complete on disk, and a failure to finish it stops the
// member like a write failure. 1 done (STATE_MEMBER_DONE set), 0 stopped (returnCode
// and message set, STATE_ENDED set, the file removed).
std::uint32_t finishMemberFile(ExtractRequest& request, OutputWriter& writer);

// Passes over the rest of the current member (a skipped or refused one). A failure is
// also left in the request (takeMemberDataFailure).
[[nodiscard]] Status skipCurrentMember(ExtractRequest& request);

}  // namespace opl
