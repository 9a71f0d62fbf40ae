/*
 * Maps the setting to a limit by exact, case-sensitive comparison; "avx512" needs no test, as it
 * equals the fallback.
 */
#include "codepage/vector_choice.h"

#include <cstring>

namespace opl {

translation_paths::Way widestWayAllowed(const char* setting) {
    using translation_paths::Way;
    if (setting != nullptr) {
        if (std::strcmp(setting, "portable") == 0) return Way::scalar;
        if (std::strcmp(setting, "avx2") == 0) return Way::vector;
    }
    return Way::vbmi;
}

}  // namespace opl
