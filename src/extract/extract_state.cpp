/*
 * Deletes the extract state, and ends an extract on bad member data, with the message copied so it
 * outlives the failure.
 */
#include "extract/extract_state.h"

namespace opl {

void ExtractStateDeleter::operator()(ExtractState* state) const { delete state; }

void takeMemberDataFailure(ExtractRequest& request, const Failure& failure) {
    request.returnCode = failure.severity;
    request.message = keepMessage(request, failure.message);
    request.fileName = request.state->xmitFile->path().c_str();
    request.stateFlags |= STATE_ENDED;
}

}  // namespace opl
