#pragma once
#include <array>
#include <cstdint>
#include <string_view>

#include "codepage/translation_tables.h"
#include "common/byte_view.h"
#include "common/result.h"
#include "loadmod/load_module.h"
#include "loadmod/object_deck.h"
#include "output/record_sink.h"

namespace opl {

inline constexpr std::size_t CARD_LENGTH = 80;
using Card = std::array<std::uint8_t, CARD_LENGTH>;

// A card of EBCDIC blanks.
Card blankCard();
// Puts ASCII text at `offset` through the active ASCII-to-EBCDIC table; the fields given
// here always fit, and text that would not is left out whole.
void putEbcdicText(const TranslationTables& tables, Card& card, std::size_t offset, std::string_view ascii);

// Writes the cards of object decks (SYM, ESD, TXT, RLD, END), numbering them in columns
// 73-80 with one counter through the whole output.
class DeckCardWriter {
public:
    DeckCardWriter(RecordSink& sink, const TranslationTables& tables) : sink_(sink), tables_(tables) {}

    // All cards of one deck: SYM, ESD, TXT, RLD, END.
    [[nodiscard]] Status writeDeck(const LoadModule& module, const ObjectDeck& deck);

    std::uint32_t cardsWritten() const { return sequence_; }

private:
    [[nodiscard]] Status writeNumbered(Card& card);
    [[nodiscard]] Status writeSymCards(const LoadModule& module, const ObjectDeck& deck);
    [[nodiscard]] Status writeEsdCards(const LoadModule& module, const ObjectDeck& deck);
    [[nodiscard]] Status writeTxtCards(const LoadModule& module, const ObjectDeck& deck);
    [[nodiscard]] Status writeRldCards(const LoadModule& module, const ObjectDeck& deck);
    [[nodiscard]] Status writeEndCard(const LoadModule& module, const ObjectDeck& deck);

    RecordSink& sink_;
    const TranslationTables& tables_;
    std::uint32_t sequence_ = 0;
};

}  // namespace opl
