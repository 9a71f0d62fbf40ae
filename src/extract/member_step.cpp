/*
 * Turns the caller's answer to the last event into the next event. A stop frees the state; after a
 * finished member, or on a skip, control goes to findNextMember; otherwise the announced member is
 * extracted and its outcome mapped to a status.
 */
#include "extract/member_step.h"

#include "extract/extract_state.h"
#include "extract/load_module_route.h"
#include "extract/member_extract.h"
#include "extract/member_search.h"

namespace opl {

ExtractStatus continueMemberExtract(ExtractAction action, ExtractRequest& request) {
    request.returnCode = RC_OK;
    request.message = nullptr;
    ExtractState& state = *request.state;
    if (action == stop) {
        request.stateFlags |= STATE_ENDED;
        request.recordCount = state.totalRecords;
        request.state.reset();
        // The name may point into the state just freed, as it does when findNextMember set it from
        // targetPath, so it must not outlive the reset.
        request.fileName = nullptr;
        return finished;
    }
    request.recordCount = 0;
    // This test comes before the one for skip: refuseMember has already passed over the data and
    // counted the member, so a skip answered here must not count it twice.
    if ((request.stateFlags & STATE_MEMBER_DONE) != 0) {
        request.stateFlags &= static_cast<std::uint8_t>(~STATE_MEMBER_DONE);
        return findNextMember(request);
    }
    if (action == skip) {
        ++request.filesSkipped;
        if (skipCurrentMember(request).failed()) return finished;
        return findNextMember(request);
    }
    request.memberIndex = -1;
    request.memberContent = CONTENT_NOT_READ;
    if (state.currentEntry != nullptr) {
        request.memberIndex = static_cast<std::int32_t>(state.currentEntry - state.dataSet->directory.data());
        if (state.wantsContent) request.memberContent = static_cast<std::uint8_t>(state.content.kind);
    }
    // Comparing the sum catches either counter moving: 3 created and 1 replaced give 4, and a
    // replacement makes it 5. The path is noted whatever the outcome, so findNextMember refuses a
    // later member that maps to it.
    const std::uint32_t filesBefore = request.filesCreated + request.filesReplaced;
    const MemberOutcome outcome = isLoadModuleExtract(request, *state.dataSet) ? extractLoadModule(request)
                                                                               : extractMemberData(request);
    // A member whose file counts has taken its path for the rest of the extract.
    if (request.filesCreated + request.filesReplaced != filesBefore && state.currentEntry != nullptr)
        state.writtenTargets.note(state.targetPath, memberNameOf(*state.currentEntry));
    switch (outcome) {
        case MemberOutcome::written: return memberWritten;
        case MemberOutcome::reported: return memberMessage;
        case MemberOutcome::stopped: break;
    }
    return finished;
}

}  // namespace opl
