#include "codepage/translation_setup.h"

#include "common/engine_context.h"

namespace opl {

// Placeholder until the catalogue lands: keeps the built-in pair.
std::optional<std::string> setupTranslationTables() {
    engineContext().tablesBuilt = true;
    return std::nullopt;
}

}  // namespace opl
