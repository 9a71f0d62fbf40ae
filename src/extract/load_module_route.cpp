#include "extract/load_module_route.h"

#include "extract/extract_state.h"
#include "loadmod/load_module_attributes.h"

namespace opl {

namespace {
const char* const NOT_AVAILABLE = "Extract of load module is not supported";
}

bool isLoadModuleExtract(const ExtractRequest& request, const DataSetEntry& dataSet) {
    return dataSet.loadLibrary && (request.extractType == EXTRACT_TEXT || request.extractType == EXTRACT_DELINK ||
                                   request.extractType == EXTRACT_RELINK);
}

const char* loadModuleRefusal(const ExtractRequest& request, const MemberEntry& entry) {
    const LoadModuleAttributes a = decodeLoadModuleAttributes(entry);
    if (a.programObject) return "Extract of Program Object is not supported";
    if (a.notEditable) return "Extract of NOEDIT load module is not supported";
    if (a.overlay) return "Extract of overlay load module is not supported";
    if (request.extractType == EXTRACT_RELINK && a.scatter) return "Relink of scatter-load module is not supported";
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
