#pragma once
#include <optional>
#include <string>
#include <vector>

#include "common/result.h"
#include "loadmod/load_module.h"
#include "loadmod/object_deck.h"
#include "loadmod/object_deck_cards.h"
#include "output/record_sink.h"

namespace opl {

// A module turned into object decks and binder control statements, not yet written.
struct PreparedDelink {
    std::optional<Card> options;
    DelinkPlan plan;
    std::vector<Card> statements;
};

// Checks the module, assigns its SYM cards, forms and relocates its decks and builds the
// statements. A module that cannot be delinked soundly is refused here (severity 12 with
// a "Load module ..." message), before any output exists. Changes the model in place
// (relocated text, converted RLD flags, placed marks, SYM assignment). The statements'
// words are translated through `tables`, as are the cards' own texts when written.
[[nodiscard]] Result<PreparedDelink> prepareDelink(const TranslationTables& tables, LoadModule& module,
                                                   const std::string& memberName);

// Writes the prepared output, one 80-byte card or statement per record: the options
// statement, the decks, the closing statements. Stops at the first failed write.
[[nodiscard]] Status writeDelink(const TranslationTables& tables, const LoadModule& module,
                                 const PreparedDelink& prepared, RecordSink& sink);

// Both in one: the member's whole delink output. `memberName` is the name for the NAME
// statement (ASCII).
[[nodiscard]] Status delinkLoadModule(const TranslationTables& tables, LoadModule& module,
                                      const std::string& memberName, RecordSink& sink);

}  // namespace opl
