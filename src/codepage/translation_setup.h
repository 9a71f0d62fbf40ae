#pragma once
#include <optional>
#include <string>

namespace opl {

// Builds the active translation tables from CODEPAGE_ASCII and CODEPAGE_EBCDIC.
// Does nothing once it has succeeded. Returns the message text on failure.
std::optional<std::string> setupTranslationTables();

}  // namespace opl
