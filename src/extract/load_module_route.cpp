#include "extract/load_module_route.h"

#include "extract/extract_state.h"
#include "common/engine_context.h"
#include "loadmod/load_module_admission.h"

namespace opl {

namespace {
const char* const NOT_AVAILABLE = "Extract of load module is not supported";
}

bool isLoadModuleExtract(const ExtractRequest& request, const DataSetEntry& dataSet) {
    return dataSet.loadLibrary && (request.extractType == EXTRACT_TEXT || request.extractType == EXTRACT_DELINK ||
                                   request.extractType == EXTRACT_RELINK);
}

const char* loadModuleRefusal(const ExtractRequest& request, const MemberEntry& entry) {
    if (Status admitted = checkLoadModuleSupported(entry, request.extractType); admitted.failed()) {
        engineContext().messageBuffer = admitted.message();
        return engineContext().messageBuffer.c_str();
    }
    // The load module reader is not part of the program yet, so the members it would
    // take are refused too; the member search passes over their data and goes on.
    return NOT_AVAILABLE;
}

std::uint32_t extractLoadModule(ExtractRequest& request) {
    request.stateFlags |= STATE_ENDED;
    setFailure(request, RC_REFUSED, NOT_AVAILABLE);
    return 0;
}

}  // namespace opl
