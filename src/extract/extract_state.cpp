#include "extract/extract_state.h"

#include "common/engine_context.h"

namespace opl {

void ExtractStateDeleter::operator()(ExtractState* state) const { delete state; }

void takeMemberDataFailure(ExtractRequest& request, const Failure& failure) {
    EngineContext& context = engineContext();
    context.messageBuffer = failure.message;
    request.returnCode = failure.severity;
    request.message = context.messageBuffer.c_str();
    request.fileName = request.state->xmitFile->path().c_str();
    request.stateFlags |= STATE_ENDED;
}

}  // namespace opl
