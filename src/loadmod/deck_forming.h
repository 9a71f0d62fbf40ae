#pragma once
#include "common/result.h"
#include "loadmod/load_module.h"
#include "loadmod/object_deck.h"

namespace opl {

// Splits the module into object decks, one per section that no earlier deck took: each
// deck holds its root, the private code its sections refer to and the sections that refer
// to that private code, in address order, numbered and given deck offsets, with their
// label definitions; then its text is relocated (which adds the external symbols), and
// the first deck whose sections hold the entry point carries it on its END card.
// Marks the sections placed and changes text and RLD items in place.
[[nodiscard]] Result<DelinkPlan> formDecks(LoadModule& module);

}  // namespace opl
