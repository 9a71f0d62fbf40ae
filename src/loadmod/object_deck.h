#pragma once
#include <cstddef>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace opl {

// What a symbol is in the deck being built.
enum class DeckItemKind : std::uint8_t { section, label, external };

// One symbol of an object deck; `entry` indexes the module's CESD.
struct DeckItem {
    std::size_t entry = 0;
    DeckItemKind kind = DeckItemKind::section;
    std::uint32_t offset = 0;          // address in the deck (sections and labels)
    std::uint16_t deckEsdid = 0;       // 0 for a label definition
    std::uint16_t ownerDeckEsdid = 0;  // label definitions: the deck ESDID of their section
};

// One object deck: its sections, then its label definitions, then its external symbols,
// in the order in which the ESD cards list them.
struct ObjectDeck {
    std::size_t root = 0;  // CESD index of the entry that started the deck
    std::vector<DeckItem> items;
    std::size_t sectionCount = 0;
    std::size_t labelCount = 0;
    // First deck section and first external symbol by CESD ESDID.
    std::unordered_map<std::uint16_t, std::size_t> sectionByEsdid;
    std::unordered_map<std::uint16_t, std::size_t> externalByEsdid;
    // The module's entry point, when this deck's END card carries it.
    bool carriesEntry = false;
    std::uint32_t entryOffset = 0;
    std::uint16_t entryDeckEsdid = 0;

    std::uint16_t nextDeckEsdid() const {
        return static_cast<std::uint16_t>(sectionCount + (items.size() - sectionCount - labelCount) + 1);
    }
};

// The decks of one module, formed and relocated, ready to be written.
struct DelinkPlan {
    std::vector<ObjectDeck> decks;
    bool entryOnEndCard = false;
};

// Highest deck ESDID that the 2-byte ESDID fields of the cards can hold.
inline constexpr std::size_t MAX_DECK_ESDID = 0xFFFF;
// Deck addresses are 3 bytes on every card.
inline constexpr std::uint64_t DECK_ADDRESS_LIMIT = 0x1000000;

}  // namespace opl
