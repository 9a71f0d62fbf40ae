#include "extract/load_module_route.h"

#include "extract/extract_state.h"

namespace opl {

namespace {
const char* const NOT_AVAILABLE = "Extract of load module is not supported";
}

bool isLoadModuleExtract(const ExtractRequest& request, const DataSetEntry& dataSet) {
    return dataSet.loadLibrary && (request.extractType == EXTRACT_TEXT || request.extractType == EXTRACT_DELINK ||
                                   request.extractType == EXTRACT_RELINK);
}

// The load module reader is not part of the program yet, so every such member is
// refused; the member search passes over its data and goes on with the next one.
const char* loadModuleRefusal(const ExtractRequest&, const MemberEntry&) { return NOT_AVAILABLE; }

std::uint32_t extractLoadModule(ExtractRequest& request) {
    request.stateFlags |= STATE_ENDED;
    setFailure(request, RC_REFUSED, NOT_AVAILABLE);
    return 0;
}

}  // namespace opl
