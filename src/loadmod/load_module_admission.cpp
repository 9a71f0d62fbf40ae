/*
 * Decodes the member's directory entry and refuses it for the first unsupported attribute, so a
 * module with several gets only the message tested first.
 */
#include "loadmod/load_module_admission.h"

#include "common/extract_types.h"
#include "loadmod/load_module_attributes.h"

namespace opl {

Status checkLoadModuleSupported(const MemberEntry& entry, std::uint32_t extractType) {
    const LoadModuleAttributes a = decodeLoadModuleAttributes(entry);
    if (a.programObject) return Status::failure(RC_REFUSED, "Extract of Program Object is not supported");
    if (a.notEditable) return Status::failure(RC_REFUSED, "Extract of NOEDIT load module is not supported");
    if (a.overlay) return Status::failure(RC_REFUSED, "Extract of overlay load module is not supported");
    // Scatter loading stops only a relink; with another extract type such a module passes.
    if (extractType == EXTRACT_RELINK && a.scatter)
        return Status::failure(RC_REFUSED, "Relink of scatter-load module is not supported");
    return Status::success();
}

}  // namespace opl
