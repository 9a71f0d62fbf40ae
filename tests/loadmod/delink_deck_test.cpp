#include <gtest/gtest.h>

#include "codepage/translation_tables.h"

#include "delink_fixture.h"
#include "loadmod/rld_flags.h"

namespace opl::test {
namespace {

using deck_reader::Deck;
using deck_reader::DeckFile;

TEST(DelinkDeck, OneSectionGivesOneDeckWithTextCardsOf56Bytes) {
    ModuleModel model(136);
    model.sd("MAIN", 1, 0, 130);
    for (std::size_t i = 0; i < 136; ++i) model.m.text[i] = static_cast<std::uint8_t>(i * 7 + 1);
    const DeckFile file = delinkAndRead(model);

    ASSERT_EQ(file.decks.size(), 1u);
    const Deck& deck = file.decks[0];
    ASSERT_EQ(deck.symbols.size(), 1u);
    EXPECT_EQ(deck.symbols[0].asciiName, "MAIN");
    EXPECT_EQ(deck.symbols[0].esdid, 1);
    EXPECT_EQ(deck.symbols[0].type, CESD_SD);
    EXPECT_EQ(deck.symbols[0].length, 130u);
    ASSERT_EQ(deck.text.size(), 3u);
    const std::size_t sizes[] = {56, 56, 18};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(deck.text[k].address, 56 * k);
        EXPECT_EQ(deck.text[k].bytes.size(), sizes[k]);
    }
    // The text up to the section's length, not the padding behind it.
    EXPECT_EQ(sectionText(deck, 1), std::vector<std::uint8_t>(model.m.text.begin(), model.m.text.begin() + 130));
    EXPECT_TRUE(deck.rld.empty());
    // Entry point 0 lies in MAIN: the END card carries it, so no ENTRY statement follows.
    EXPECT_EQ(deck.end.entryAddress, 0u);
    EXPECT_EQ(deck.end.entryEsdid, 1);
    EXPECT_TRUE(file.leadingStatements.empty());
    EXPECT_EQ(file.statements, (std::vector<std::string>{" MODE RMODE(24)", " NAME MEMBER(R)"}));
    EXPECT_EQ(file.sequenceNumbers.size(), 5u);  // ESD, 3 TXT, END; statements carry none
}

TEST(DelinkDeck, SectionsWithoutReferencesMakeOneDeckEach) {
    ModuleModel model(40);
    model.sd("FIRST", 1, 0, 16);
    model.sd("SECOND", 2, 16, 20);
    model.m.attributes.entryPoint = 20;
    const DeckFile file = delinkAndRead(model);

    ASSERT_EQ(file.decks.size(), 2u);
    for (const Deck& deck : file.decks) {
        ASSERT_EQ(deck.symbols.size(), 1u);
        EXPECT_EQ(deck.symbols[0].esdid, 1);
        EXPECT_EQ(deck.symbols[0].address, 0u);
    }
    EXPECT_EQ(file.decks[1].symbols[0].asciiName, "SECOND");
    // The entry point goes on the END card of the deck whose section holds it.
    EXPECT_FALSE(file.decks[0].end.entryAddress.has_value());
    EXPECT_EQ(file.decks[1].end.entryAddress, 4u);
    EXPECT_EQ(file.decks[1].end.entryEsdid, 1);
    EXPECT_EQ(file.statements, (std::vector<std::string>{" MODE RMODE(24)", " NAME MEMBER(R)"}));
}

TEST(DelinkDeck, EntryStatementWhenNoEndCardCarriesTheEntryPoint) {
    ModuleModel model(16);
    model.sd("EMPTY", 1, 0, 0);  // holds no bytes, so it cannot carry the entry point
    model.sd("CODE", 2, 8, 8);
    const DeckFile file = delinkAndRead(model);
    for (const Deck& deck : file.decks) EXPECT_FALSE(deck.end.entryEsdid.has_value());
    EXPECT_EQ(file.statements, (std::vector<std::string>{" MODE RMODE(24)", " ENTRY EMPTY", " NAME MEMBER(R)"}));
}

// An SD at 0 refers first to private code at X'300', then to private code at X'100': one
// deck, numbered in address order, each section at the previous end rounded up to 8.
TEST(DelinkDeck, PrivateCodeJoinsTheDeckOfTheSectionReferringToIt) {
    ModuleModel model(0x310);
    model.sd("MAIN", 1, 0, 0x14);
    model.pc(3, 0x100, 0x21);
    model.pc(2, 0x300, 0x10);
    model.rld(1, 2, 0x0C, 0);  // A(PC at X'300' + 8)
    model.rld(1, 3, 0x0C, 4);  // A(PC at X'100' + 4)
    model.put32(0, 0x308);
    model.put32(4, 0x104);
    const DeckFile file = delinkAndRead(model);

    ASSERT_EQ(file.decks.size(), 1u);
    const Deck& deck = file.decks[0];
    ASSERT_EQ(deck.symbols.size(), 3u);
    const std::uint32_t offsets[] = {0, 0x18, 0x40};
    const std::uint32_t lengths[] = {0x14, 0x21, 0x10};
    for (std::size_t k = 0; k < 3; ++k) {
        EXPECT_EQ(deck.symbols[k].esdid, k + 1);
        EXPECT_EQ(deck.symbols[k].address, offsets[k]);
        EXPECT_EQ(deck.symbols[k].length, lengths[k]);
    }
    EXPECT_EQ(deck.symbols[1].type, CESD_PC);
    const std::vector<std::uint8_t> text = sectionText(deck, 1);
    EXPECT_EQ(word(text, 0), 0x48u);  // X'308' - X'300' + X'40'
    EXPECT_EQ(word(text, 4), 0x1Cu);  // X'104' - X'100' + X'18'
    ASSERT_EQ(deck.rld.size(), 2u);
    EXPECT_EQ(deck.rld[0].r, 3);  // the PC at X'300'
    EXPECT_EQ(deck.rld[1].r, 2);
    for (const auto& e : deck.rld) {
        EXPECT_TRUE(e.longForm);
        EXPECT_EQ(e.p, 1);
        EXPECT_EQ(e.flag, 0x0C);
    }
    EXPECT_EQ(deck.rld[1].address, 4u);
}

// Pulling in works both ways: private code that comes first in the CESD takes the
// sections that refer to it, and private code referred to by private code goes with it
// (it has no name through which another deck could reach it).
TEST(DelinkDeck, PrivateCodeTakesItsReferrers) {
    ModuleModel model(0x40);
    model.sd("ALONE", 1, 0, 8);
    model.pc(2, 0x10, 8);
    model.pc(3, 0x18, 8);
    model.sd("USER", 4, 0x20, 8);
    model.rld(4, 2, 0x0C, 0x20);
    model.rld(2, 3, 0x0C, 0x10);
    model.put32(0x20, 0x14);
    model.put32(0x10, 0x1C);
    const DeckFile file = delinkAndRead(model);

    ASSERT_EQ(file.decks.size(), 2u);
    const Deck& deck = file.decks[1];
    ASSERT_EQ(deck.symbols.size(), 3u);
    EXPECT_EQ(deck.symbols[0].type, CESD_PC);
    EXPECT_EQ(deck.symbols[1].type, CESD_PC);
    EXPECT_EQ(deck.symbols[2].asciiName, "USER");
    EXPECT_EQ(word(sectionText(deck, 3), 0), 0x04u);  // X'14' - X'10' + 0
    EXPECT_EQ(word(sectionText(deck, 1), 0), 0x0Cu);  // X'1C' - X'18' + 8
}

TEST(DelinkDeck, LabelDefinitionsAndTheNumberingOfEsdCards) {
    ModuleModel model(0x80);
    model.pc(2, 0, 0x14);
    model.sd("MAIN", 1, 0x40, 0x20);
    model.lr("L1", 3, 0x50, 1);
    model.lr("L2", 4, 0x44, 1);
    model.lr("L3", 5, 0x60, 1);  // at the very end of MAIN
    model.lr("L4", 6, 0x40, 1);
    model.er("EXT", 7);
    model.rld(1, 2, 0x0C, 0x40);
    model.rld(1, 7, 0x1C, 0x48);
    const DeckFile file = delinkAndRead(model);

    ASSERT_EQ(file.decks.size(), 1u);
    const Deck& deck = file.decks[0];
    // PC, MAIN, L1 | L2, L3, L4 (no ESDID on this card) | EXT, numbered on as 3
    ASSERT_EQ(deck.symbols.size(), 7u);
    const char* names[] = {"", "MAIN", "L1", "L2", "L3", "L4", "EXT"};
    const std::uint16_t esdids[] = {1, 2, 0, 0, 0, 0, 3};
    const std::uint32_t addresses[] = {0, 0x18, 0x28, 0x1C, 0x38, 0x18, 0};
    for (std::size_t k = 0; k < 7; ++k) {
        EXPECT_EQ(deck.symbols[k].asciiName, names[k]);
        EXPECT_EQ(deck.symbols[k].esdid, esdids[k]);
        EXPECT_EQ(deck.symbols[k].address, addresses[k]) << names[k];
    }
    for (std::size_t k = 2; k < 6; ++k) {
        EXPECT_EQ(deck.symbols[k].type, CESD_LD);
        EXPECT_EQ(deck.symbols[k].lastWord, 2u);  // owned by MAIN
    }
    EXPECT_EQ(deck.symbols[6].type, CESD_ER);
    EXPECT_TRUE(deck.symbols[6].blankTail);
}

// The Q-type constant's pseudo register becomes an external item that keeps its length and
// alignment and starts no deck; a pseudo register nobody refers to gets a deck of its own.
TEST(DelinkDeck, PseudoRegistersAndCxd) {
    ModuleModel model(8);
    model.sd("MAIN", 1, 0, 8);
    model.pr("PRV", 2, 0x10, 4, 4);
    model.pr("LONE", 3, 0x14, 8, 8);
    model.rld(1, 2, 0x2C, 0);  // Q(PRV)
    model.rld(1, 0, 0x3C, 4);  // CXD
    model.put32(0, 0x18);
    model.put32(4, 0x1234);
    const DeckFile file = delinkAndRead(model);

    ASSERT_EQ(file.decks.size(), 2u);
    const Deck& deck = file.decks[0];
    ASSERT_EQ(deck.symbols.size(), 2u);
    EXPECT_EQ(deck.symbols[1].asciiName, "PRV");
    EXPECT_EQ(deck.symbols[1].type, CESD_PR);
    EXPECT_EQ(deck.symbols[1].address, 0u);
    EXPECT_EQ(deck.symbols[1].lastWord, 0x03000004u);
    const std::vector<std::uint8_t> text = sectionText(deck, 1);
    EXPECT_EQ(word(text, 0), 8u);  // X'18' - X'10'
    EXPECT_EQ(word(text, 4), 0u);
    ASSERT_EQ(deck.rld.size(), 2u);  // sorted: the CXD item's R pointer 0 first
    EXPECT_EQ(deck.rld[0].r, 0);
    EXPECT_EQ(deck.rld[1].r, 2);

    const Deck& lone = file.decks[1];
    ASSERT_EQ(lone.symbols.size(), 1u);
    EXPECT_EQ(lone.symbols[0].asciiName, "LONE");
    EXPECT_EQ(lone.symbols[0].type, CESD_PR);
    EXPECT_EQ(lone.symbols[0].lastWord, 0x07000008u);
    EXPECT_TRUE(lone.text.empty());
    EXPECT_TRUE(lone.rld.empty());
}

// One constant at X'110' of MAIN (at X'100', deck offset 0), its value before and after,
// and the RLD entry the card gives for it.
struct RelocationCase {
    const char* what;
    std::uint8_t flag;
    std::uint16_t r;
    std::uint32_t address;
    std::vector<std::uint8_t> before;
    std::vector<std::uint8_t> after;
    std::uint8_t cardFlag;
    const char* target;      // name of the ESD item the RLD entry names
    std::uint8_t targetType;
};

class DelinkRelocation : public ::testing::TestWithParam<RelocationCase> {};

TEST_P(DelinkRelocation, RewritesTheConstantAndDescribesIt) {
    const RelocationCase& c = GetParam();
    ModuleModel model(0x200);
    model.sd("MAIN", 1, 0x100, 0x40);
    model.pc(2, 0x180, 8);
    model.sd("OTHER", 3, 0x1C0, 8);
    model.pr("PRV", 5, 0x20, 4, 4);
    model.er("EXT", 4);
    if (c.r == 2) model.rld(1, 2, 0x0C, 0x138);  // brings the PC into MAIN's deck
    model.rld(1, c.r, c.flag, c.address);
    std::copy(c.before.begin(), c.before.end(), model.m.text.begin() + c.address);
    model.m.attributes.entryPoint = 0x100;
    const DeckFile file = delinkAndRead(model);

    const Deck& deck = file.decks.at(0);
    ASSERT_EQ(deck.symbols.at(0).asciiName, "MAIN");
    const std::vector<std::uint8_t> text = sectionText(deck, 1);
    EXPECT_EQ(std::vector<std::uint8_t>(text.begin() + (c.address - 0x100),
                                        text.begin() + (c.address - 0x100) + c.after.size()),
              c.after);
    const deck_reader::RldEntry* entry = nullptr;
    for (const auto& e : deck.rld)
        if (e.address == c.address - 0x100) entry = &e;
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry->flag & ~RLD_CONTINUED, c.cardFlag);
    const deck_reader::EsdSymbol* target = deck.symbol(entry->r);
    if (c.target == nullptr) {
        EXPECT_EQ(entry->r, 0);
    } else {
        ASSERT_NE(target, nullptr);
        EXPECT_EQ(target->asciiName, c.target);
        EXPECT_EQ(target->type, c.targetType);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Constants, DelinkRelocation,
    ::testing::Values(
        RelocationCase{"A4", 0x0C, 1, 0x110, {0, 0, 0x01, 0x50}, {0, 0, 0, 0x50}, 0x0C, "MAIN", CESD_SD},
        RelocationCase{"A4neg", 0x0E, 1, 0x110, {0, 0, 0, 0x10}, {0, 0, 0x01, 0x10}, 0x0E, "MAIN", CESD_SD},
        RelocationCase{"A3", 0x08, 1, 0x110, {0, 0x01, 0x40}, {0, 0, 0x40}, 0x08, "MAIN", CESD_SD},
        RelocationCase{"A2", 0x04, 1, 0x110, {0x01, 0x20}, {0, 0x20}, 0x04, "MAIN", CESD_SD},
        RelocationCase{"A1", 0x00, 1, 0x110, {0x77}, {0x77}, 0x00, "MAIN", CESD_SD},
        RelocationCase{"A8", 0x4C, 1, 0x110, {0xAA, 0xAA, 0xAA, 0xAA, 0, 0, 0x01, 0x60},
                       {0xAA, 0xAA, 0xAA, 0xAA, 0, 0, 0, 0x60}, 0x4C, "MAIN", CESD_SD},
        RelocationCase{"AtoPC", 0x0C, 2, 0x110, {0, 0, 0x01, 0x84}, {0, 0, 0, 0x44}, 0x0C, "", CESD_PC},
        RelocationCase{"VtoPC", 0x1C, 2, 0x110, {0, 0, 0x01, 0x84}, {0, 0, 0, 0x44}, 0x0C, "", CESD_PC},
        RelocationCase{"VtoOwnSD", 0x1C, 1, 0x110, {0x12, 0x34, 0x56, 0x78}, {0, 0, 0, 0}, 0x1C, "MAIN", CESD_ER},
        RelocationCase{"AtoOtherSD", 0x0C, 3, 0x110, {0, 0, 0x01, 0xC4}, {0, 0, 0, 4}, 0x0C, "OTHER", CESD_ER},
        RelocationCase{"Q", 0x2C, 5, 0x110, {0, 0, 0, 0x30}, {0, 0, 0, 0x10}, 0x2C, "PRV", CESD_PR},
        RelocationCase{"CXD", 0x3C, 0, 0x110, {0, 0, 0xFF, 0xFF}, {0, 0, 0, 0}, 0x3C, nullptr, 0},
        RelocationCase{"unresolvedV", 0x9C, 4, 0x110, {0, 0, 0x55, 0x55}, {0, 0, 0x55, 0x55}, 0x1C, "EXT", CESD_ER},
        // Relative-immediate: halfwords from the instruction, 2 bytes before the constant.
        RelocationCase{"RI4back", 0x78, 1, 0x112, {0, 0, 0, 0x20}, {0, 0, 0, 0x28}, 0x78, "MAIN", CESD_SD},
        RelocationCase{"RI2negative", 0x72, 1, 0x104, {0, 0x10}, {0, 0x0F}, 0x72, "MAIN", CESD_SD},
        RelocationCase{"RI4ahead", 0x78, 2, 0x120, {0, 0, 0x01, 0x00}, {0, 0, 0, 0xCF}, 0x78, "", CESD_PC},
        RelocationCase{"RI4aheadOdd", 0x78, 2, 0x121, {0, 0, 0x01, 0x00}, {0, 0, 0, 0xD0}, 0x78, "", CESD_PC}),
    [](const ::testing::TestParamInfo<RelocationCase>& info) { return std::string(info.param.what); });

// Items with one R pointer and kind take 8 bytes for the first and 4 for each next one on
// a card of 56 data bytes; the first entry of every card is long.
TEST(DelinkDeck, RldEntriesShareTheirPointers) {
    const struct {
        std::size_t items;
        std::vector<std::size_t> cardBytes;
    } cases[] = {{4, {20}}, {13, {56}}, {14, {56, 8}}, {27, {56, 56, 8}}};
    for (const auto& c : cases) {
        ModuleModel model(0x100);
        model.sd("MAIN", 1, 0, 0x100);
        for (std::size_t k = 0; k < c.items; ++k) model.rld(1, 1, 0x0C, static_cast<std::uint32_t>(4 * k));
        const DeckFile file = delinkAndRead(model);
        const Deck& deck = file.decks.at(0);
        EXPECT_EQ(deck.rldCardBytes, c.cardBytes) << c.items;
        ASSERT_EQ(deck.rld.size(), c.items);
        for (std::size_t k = 0; k < c.items; ++k) {
            const bool firstOnCard = k == 0 || deck.rld[k].card != deck.rld[k - 1].card;
            const bool lastOnCard = k + 1 == c.items || deck.rld[k + 1].card != deck.rld[k].card;
            EXPECT_EQ(deck.rld[k].longForm, firstOnCard) << c.items << " item " << k;
            EXPECT_EQ(deck.rld[k].flag, lastOnCard ? 0x0C : 0x0D) << c.items << " item " << k;
            EXPECT_EQ(deck.rld[k].address, 4 * k);
        }
    }
}

// An unresolved constant with the R pointer of a section of the deck names an external
// symbol, a resolved one the section: the two do not share an entry.
TEST(DelinkDeck, RldEntriesShareOnlyTheSameDeckPointer) {
    ModuleModel model(0x10);
    model.sd("MAIN", 1, 0, 0x10);
    model.rld(1, 1, 0x0C, 0);
    model.rld(1, 1, 0x8C, 4);
    const DeckFile file = delinkAndRead(model);
    const Deck& deck = file.decks.at(0);
    ASSERT_EQ(deck.rld.size(), 2u);
    EXPECT_TRUE(deck.rld[1].longForm);
    EXPECT_EQ(deck.rld[0].flag, 0x0C);
    EXPECT_EQ(deck.symbol(deck.rld[0].r)->type, CESD_SD);
    EXPECT_EQ(deck.symbol(deck.rld[1].r)->type, CESD_ER);
}

TEST(DelinkDeck, WriteFailureStopsAtOnce) {
    ModuleModel model(200);
    model.sd("MAIN", 1, 0, 200);
    MemorySink sink(3);
    const Status status = delinkLoadModule(defaultTranslationTables(), model.m, "MEMBER", sink);
    ASSERT_TRUE(status.failed());
    EXPECT_EQ(status.message(), "WRIT error: No space left on device");
    EXPECT_EQ(sink.calls, 3u);
}

}  // namespace
}  // namespace opl::test
