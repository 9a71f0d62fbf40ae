// The card reader of the tests is the contract between delink and the binder: each of its
// checks must fail on the deck that breaks it. A sound deck of a small module is damaged
// one card at a time.
#include <gtest/gtest.h>

#include "codepage/translation_tables.h"

#include <functional>

#include "delink_fixture.h"

namespace opl::test {
namespace {

// MAIN (with a label) and private code in one deck, an external reference, an alias:
// cards 1-2 ESD, 3-6 TXT, 7 RLD, 8 END, then MODE, ALIAS, NAME.
std::vector<std::uint8_t> soundDeck() {
    ModuleModel model(0x90);
    model.sd("MAIN", 1, 0, 0x80);
    model.pc(2, 0x80, 0x10);
    model.lr("LBL", 3, 0x10, 1);
    model.er("EXT", 4);
    model.rld(1, 2, 0x0C, 0);
    model.rld(1, 4, 0x1C, 4);
    model.alias("ALT", 0x10);
    MemorySink sink;
    EXPECT_TRUE(delinkLoadModule(defaultTranslationTables(), model.m, "MEMBER", sink).ok());
    return sink.bytes;
}

std::uint8_t* card(std::vector<std::uint8_t>& deck, std::size_t number) { return deck.data() + 80 * (number - 1); }

TEST(DeckReader, EveryCheckFailsOnTheDeckThatBreaksIt) {
    const std::vector<std::uint8_t> sound = soundDeck();
    ASSERT_EQ(deck_reader::checkDeckFile(deck_reader::readDeckFile(sound)), std::vector<std::string>{});
    const struct {
        const char* what;
        std::function<void(std::vector<std::uint8_t>&)> damage;
        const char* problem;  // a part of the problem reported
    } cases[] = {
        {"sequence gap", [](auto& d) { card(d, 4)[79] = 0xF9; }, "sequence number"},
        {"sequence not digits", [](auto& d) { card(d, 4)[79] = 0x40; }, "not 8 digits"},
        {"TXT beyond its section", [](auto& d) { card(d, 5)[7] = 0x78; }, "lies outside its section"},
        {"TXT of an undefined ESDID", [](auto& d) { card(d, 3)[15] = 9; }, "which no ESD item defines"},
        {"RLD R pointer undefined", [](auto& d) { card(d, 7)[17] = 9; }, "R pointer 9 is not defined"},
        {"RLD address outside its section", [](auto& d) { card(d, 7)[23] = 0x7E; }, "RLD address 7E"},
        {"RLD continuation on the last entry", [](auto& d) { card(d, 7)[28] |= 0x01; }, "continuation"},
        {"END entry point outside its section", [](auto& d) { card(d, 8)[7] = 0xFF; }, "END entry point"},
        {"ESD numbering not continued", [](auto& d) { card(d, 2)[15] = 7; }, "does not continue the numbering"},
        {"label owned by nothing", [](auto& d) { card(d, 1)[16 + 32 + 15] = 9; }, "label LBL"},
        {"TXT before ESD", [](auto& d) { std::swap_ranges(card(d, 2), card(d, 2) + 80, card(d, 3)); },
         "out of order"},
        {"statements swapped",
         [](auto& d) { std::swap_ranges(card(d, 9), card(d, 9) + 80, card(d, 10)); }, "out of order"},
        {"no NAME at the end", [](auto& d) { d.resize(d.size() - 80); }, "NAME"},
        {"card cut short", [](auto& d) { d.pop_back(); }, "multiple of 80"},
        {"no END card", [](auto& d) { std::fill(card(d, 8), card(d, 8) + 4, 0x40); }, "no END card"},
    };
    for (const auto& c : cases) {
        std::vector<std::uint8_t> deck = sound;
        c.damage(deck);
        const std::vector<std::string> problems = deck_reader::checkDeckFile(deck_reader::readDeckFile(deck));
        bool found = false;
        for (const std::string& p : problems) found = found || p.find(c.problem) != std::string::npos;
        EXPECT_TRUE(!problems.empty() && found) << c.what << ": " << ::testing::PrintToString(problems);
    }
}

}  // namespace
}  // namespace opl::test
