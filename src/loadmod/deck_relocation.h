#pragma once
#include <cstdint>
#include <optional>

#include "common/result.h"
#include "loadmod/cesd_lookup.h"
#include "loadmod/load_module.h"
#include "loadmod/object_deck.h"

namespace opl {

// Relocates the text of the deck's sections from load-module addresses to deck offsets,
// section by section: each section's RLD items are sorted, V-type constants that refer to
// private code in the deck become A-type, and every symbol that a constant refers to and
// that is not one of the deck's sections is added to the deck as an external symbol.
// Changes the module's text and RLD items in place.
[[nodiscard]] Status relocateDeck(LoadModule& module, ObjectDeck& deck, const CesdLookup& lookup);

// The deck ESDID that an RLD card names as the item's R pointer (0 for an R pointer of 0);
// absent when the deck holds no such symbol.
std::optional<std::uint16_t> rldCardRPointer(const ObjectDeck& deck, const RldItem& item);

}  // namespace opl
