#pragma once
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "loadmod/load_module.h"
#include "loadmod/object_deck_cards.h"

namespace opl {

// The options statement (SETOPT) that goes before the decks, when the module's
// attributes call for one (none otherwise).
[[nodiscard]] Result<std::optional<Card>> optionsStatement(const TranslationTables& tables,
                                                         const LoadModuleAttributes& attributes);

// The statements after the decks, in their order: LIBRARY, IDENTIFY and PAGE per CESD
// entry, SETSSI, SETCODE, MODE, ENTRY (only when no END card carried the entry point),
// one ALIAS per alias, NAME. Fails when a statement would not fit its 80 bytes.
[[nodiscard]] Result<std::vector<Card>> closingStatements(const TranslationTables& tables, const LoadModule& module, const std::string& memberName,
                                                          bool entryOnEndCard);

}  // namespace opl
