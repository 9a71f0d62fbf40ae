// The deck reader alone: the records it leaves for the passes after it, read from small
// decks without binding them.
#include <gtest/gtest.h>

#include <tuple>

#include "binder/card_source.h"
#include "binder/deck_reader.h"
#include "deck_builder.h"

namespace opl::obr {
namespace {

using namespace fixture;

// A relocation record in a form that can be compared. Of the place only the card number is kept,
// so the defaulted comparison covers every value a test states.
struct Item {
    std::uint32_t section, offset;
    std::uint8_t flag;
    SymbolRef target;
    std::uint32_t card;
    bool operator==(const Item&) const = default;
};

// Keeps the records in the order the store hands them out, because the test compares that order
// too.
std::vector<Item> drained(RldStore& store) {
    std::vector<Item> items;
    store.drain([&](std::uint32_t section, std::uint32_t offset, std::uint8_t flag, SymbolRef target, const RldStore::Place& place) {
        items.push_back(Item{section, offset, flag, target, place.card().ordinal});
    });
    return items;
}

// The first module of `deck`, as the reader leaves it.
BindInput readModule(const DeckBuilder& deck, Diagnostics& d) {
    // The source and the reader end with this function, so the tests look at the returned input
    // without them.
    CardSource source(deck.bytes());
    DeckReader reader(source);
    BindInput input;
    EXPECT_TRUE(reader.nextModule(input, d));
    return input;
}

TEST(DeckReaderPass, RecordsOfOneModule) {
    // The four ESD items need two cards, as a card holds three. The label takes no ESDID, which
    // makes SUB ESDID 2 in the RLD. The text of 4 + 4 + 12 bytes fills MAIN's X'14'.
    DeckBuilder deck;
    // Deck 1 starts MAIN at X'100': records keep offsets in the section.
    deck.esd(1, {sd("MAIN", 0x100, 0x14), ld("MAINENT", 0x108, 1), er("SUB"), wx("OPT")})  // cards 1, 2
        .txt(1, 0x100, concat({word(0x104), word(0), Bytes(12, 0xAB)}))                       // card 3
        .rld({{1, 1, 0x0C, 0x100}, {2, 1, 0x1C, 0x104}})                                      // card 4
        .end();                                                                               // card 5
    deck.esd(1, {sd("SUB", 0, 0x10), er("OPT")}).end();  // cards 6, 7: OPT is strong from here
    deck.statement(" NAME M");
    Diagnostics d;
    BindInput input = readModule(deck, d);
    EXPECT_EQ(d.highest(), RC_OK);

    ASSERT_EQ(input.sections.size(), 2u);
    const InputSection& main = input.sections[0];
    EXPECT_EQ(nameText(main.name), "MAIN");
    // The deck address stays X'100' as the deck gave it, while the text offset counts from the
    // start of the module's text.
    EXPECT_EQ(std::tie(main.deckAddress, main.length, main.deck, main.textOffset), std::make_tuple(0x100u, 0x14u, 1u, 0u));
    const InputSection& sub = input.sections[1];
    // Its text follows MAIN's on the next doubleword.
    EXPECT_EQ(std::tie(sub.deckAddress, sub.length, sub.deck, sub.textOffset), std::make_tuple(0u, 0x10u, 2u, 0x18u));
    EXPECT_EQ(cardOf(input, sub.where).describe(), "card 6");
    // MAIN's X'14' bytes round up to X'18', and SUB's X'10' end at X'28'. SUB has no TXT card, so
    // the next line asks only for MAIN's bytes to be present.
    EXPECT_EQ(input.textEnd, 0x28u);
    ASSERT_GE(input.text.size(), 0x14u);
    // The word still holds the deck's own address X'104': the reader stores text as it came and
    // leaves relocation to later passes.
    EXPECT_EQ(Bytes(input.text.begin(), input.text.begin() + 8), concat({word(0x104), word(0)}));

    ASSERT_EQ(input.labels.size(), 1u);
    EXPECT_EQ(nameText(input.labels[0].name), "MAINENT");
    // X'108' less the section's X'100' gives offset 8.
    EXPECT_EQ(std::tie(input.labels[0].section, input.labels[0].offset), std::make_tuple(0u, 8u));

    // One external per name, strong once any reference is, named by its strong card.
    ASSERT_EQ(input.externals.size(), 2u);
    // SUB stays an external although the second deck defines it: the reader does not resolve
    // names.
    EXPECT_EQ(nameText(input.externals[0].name), "SUB");
    EXPECT_EQ(nameText(input.externals[1].name), "OPT");
    EXPECT_EQ(input.externals[1].type, CESD_ER);
    EXPECT_EQ(input.externals[1].deck, 2u);
    EXPECT_EQ(input.externals[1].where.ordinal, 6u);

    // Positions X'100' and X'104' become offsets 0 and 4 in section 0. ESDID 1 turns into a
    // reference to a section and ESDID 2 to an external, by index in the module's lists instead of
    // by the deck's numbers.
    const std::vector<Item> expected = {
        {0, 0, 0x0C, SymbolRef{SymbolKind::section, 0}, 4},
        {0, 4, 0x1C, SymbolRef{SymbolKind::external, 0}, 4},
    };
    EXPECT_EQ(drained(input.rld), expected);
    ASSERT_TRUE(input.statements.moduleName.has_value());
    EXPECT_EQ(nameText(input.statements.moduleName->name), "M");
    EXPECT_EQ(input.deckCount, 2u);
}

TEST(DeckReaderPass, TranslatorDataKeptOncePerRow) {
    // The first pair is given on two END cards and must still make one row; the second differs and
    // makes another.
    const auto t1 = std::make_pair(std::string("5741SC103"), std::string("0201211120"));
    const auto t2 = std::make_pair(std::string("5668910  "), std::string("0102088032"));
    DeckBuilder deck;
    deck.esd(1, {sd("A", 0, 8)}).end(0, 0, t1);
    deck.esd(1, {sd("B", 0, 8), pc(8, 8)}).end(0, 0, t1);
    deck.esd(1, {sd("C", 0, 8)}).end(0, 0, t2);
    deck.esd(1, {sd("D", 0, 8)}).end();
    deck.statement(" NAME M");
    Diagnostics d;
    BindInput input = readModule(deck, d);
    ASSERT_EQ(input.translators.size(), 2u);
    // Rows count from 1, and 0 means none. A and B share row 1. B's private code gets 0 although
    // its deck has translator data, and D's END card carries none.
    const std::uint32_t expected[] = {1, 1, 0, 2, 0};  // A, B, B's private code, C, D
    ASSERT_EQ(input.sections.size(), std::size(expected));
    for (std::size_t i = 0; i < std::size(expected); ++i) EXPECT_EQ(input.sections[i].translator, expected[i]) << i;
    const auto identifier = [](const TranslatorData& t) { return Bytes(t.data.begin(), t.data.begin() + 10); };
    EXPECT_EQ(identifier(input.translators[0]), ebcdicPadded("5741SC103", 10));
    EXPECT_EQ(identifier(input.translators[1]), ebcdicPadded("5668910", 10));
    EXPECT_EQ(input.translators[1].count, 1);
}

}  // namespace
}  // namespace opl::obr
