// Relocation of each kind of address constant, and the layout that gives the addresses.
#include <gtest/gtest.h>

#include "binder_test_support.h"

namespace opl::obr {
namespace {

using fixture::Bytes;
using fixture::DeckBuilder;
using namespace fixture;
using testing::bindDeck;
using testing::findEntry;

// Module layout of the fixture: PAD at 0 (X'40' bytes), NEAR at X'40', S at X'80'
// (X'20000' bytes, the constants), TGT at X'20080'. S's deck: S 1, NEAR 2, TGT 3, P1 4, P2 5.
constexpr std::uint32_t NEAR_AT = 0x40, S_AT = 0x80, TGT_AT = 0x20080, S_LENGTH = 0x20000;

struct ConstantCase {
    const char* what;
    std::uint16_t r;
    std::uint8_t flag;
    std::uint32_t offset;  // in S
    Bytes deckValue;
    Bytes expected;
    bool fits;
};

TEST(Relocation, EveryKindOfConstant) {
    const auto ri = [](std::int64_t target, std::uint32_t offset) {
        // Halfwords from the instruction, two bytes before the constant, to the target.
        return (target - (std::int64_t{S_AT} + offset - 2)) / 2;
    };
    const ConstantCase cases[] = {
        {"A 4", 3, 0x0C, 0x000, word(0x20), word(TGT_AT + 0x20), true},
        {"A 4 negative", 3, 0x0E, 0x010, word(0x30000), word(0x30000 - TGT_AT), true},
        {"A 3", 3, 0x08, 0x020, word(0x20, 3), word(TGT_AT + 0x20, 3), true},
        {"A 2", 2, 0x04, 0x030, word(0x10, 2), word(NEAR_AT + 0x10, 2), true},
        {"A 2 negative addend", 2, 0x04, 0x034, word(0xFFF0, 2), word(NEAR_AT - 0x10, 2), true},
        {"A 2 too far", 3, 0x04, 0x038, word(0x10, 2), word((TGT_AT + 0x10) & 0xFFFF, 2), false},
        {"A 1 as delink leaves it", 3, 0x00, 0x03C, word(0x05, 1), word(0x05, 1), true},
        {"A 8: its last 4 bytes", 3, 0x4C, 0x040, concat({word(1), word(0x10)}), concat({word(1), word(TGT_AT + 0x10)}), true},
        {"V 4", 3, 0x1C, 0x050, word(0), word(TGT_AT), true},
        {"Q 4", 5, 0x2C, 0x060, word(0), word(4), true},  // P1: 3 bytes at 0; P2 at 4
        {"CXD", 0, 0x3C, 0x070, word(0), word(8), true},  // the vector's length
        {"RI 4", 3, 0x78, 0x100, word(0), word(static_cast<std::uint32_t>(ri(TGT_AT, 0x100))), true},
        {"RI 2 backwards", 2, 0x70, 0x200, word(0, 2),
         word(static_cast<std::uint32_t>(ri(NEAR_AT, 0x200)) & 0xFFFF, 2), true},
    };
    Bytes text(S_LENGTH, 0);
    std::vector<DeckRldEntry> rld;
    for (const ConstantCase& c : cases) {
        std::copy(c.deckValue.begin(), c.deckValue.end(), text.begin() + c.offset);
        rld.push_back(DeckRldEntry{c.r, 1, c.flag, c.offset});
    }
    DeckBuilder deck;
    deck.esd(1, {sd("PAD", 0, 0x40)}).end();
    deck.esd(1, {sd("NEAR", 0, 0x40)}).end();
    deck.esd(1, {sd("S", 0, S_LENGTH), er("NEAR"), er("TGT"), pr("P1", 3, 0), pr("P2", 4, 3)});
    // Only the constants' cards: the rest of S stays zero.
    for (const ConstantCase& c : cases) deck.txt(1, c.offset, Bytes(text.begin() + c.offset, text.begin() + c.offset + c.deckValue.size()));
    deck.rld(rld).end();
    deck.esd(1, {sd("TGT", 0, 0x10)}).end().statement(" NAME M(R)");

    const BoundModule b = bindDeck(deck.bytes());
    ASSERT_TRUE(b.built) << testing::allMessages(b);
    const LoadModule& m = b.module;
    ASSERT_EQ(findEntry(m, "S", CESD_SD)->address, S_AT);
    ASSERT_EQ(findEntry(m, "TGT", CESD_SD)->address, TGT_AT);
    for (const ConstantCase& c : cases) {
        SCOPED_TRACE(c.what);
        const Bytes got(m.text.begin() + S_AT + c.offset, m.text.begin() + S_AT + c.offset + c.expected.size());
        EXPECT_EQ(got, c.expected);
        const std::string message = "constant at " + [&] {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "%X", S_AT + c.offset);
            return std::string(buffer);
        }();
        EXPECT_EQ(testing::hasMessage(b, message), !c.fits) << testing::allMessages(b);
    }
    EXPECT_EQ(b.diagnostics.highest(), RC_TRUNCATED);

    // The RLD items: one per constant, at its module address, R naming the target's entry.
    const CesdEntry* s = findEntry(m, "S", CESD_SD);
    ASSERT_EQ(s->rld.size(), std::size(cases));
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(cases[i].what);
        const RldItem& item = s->rld[i];
        EXPECT_EQ(item.address(), S_AT + cases[i].offset);
        EXPECT_EQ(item.flag(), cases[i].flag);
        const char* target = cases[i].r == 2 ? "NEAR" : cases[i].r == 3 ? "TGT" : cases[i].r == 5 ? "P2" : nullptr;
        if (target == nullptr) {
            EXPECT_EQ(item.rPointer(), 0);
        } else {
            const CesdEntry* t = findEntry(m, target, cases[i].r == 5 ? CESD_PR : CESD_SD);
            ASSERT_NE(t, nullptr);
            EXPECT_EQ(item.rPointer(), t->esdid);
        }
    }
}

// A constant that refers to a section of its own deck is relative to the section's
// address in the deck; through an external name, to the symbol itself.
TEST(Relocation, DeckOriginAndLabels) {
    DeckBuilder deck;
    deck.esd(1, {sd("FIRST", 0, 0x11)}).end();
    // MAIN's deck starts at X'100': its constants hold deck addresses.
    deck.esd(1, {sd("MAIN", 0x100, 0x20), ld("MAINENT", 0x108, 1), er("SUBENT")})
        .txt(1, 0x100, concat({word(0x110), word(4)}))
        .rld({{1, 1, 0x0C, 0x100}, {2, 1, 0x0C, 0x104}})
        .end();
    deck.esd(1, {sd("SUB", 0, 0x30), ld("SUBENT", 0x20, 1)}).end();
    deck.statement(" ENTRY MAINENT").statement(" NAME M");
    const BoundModule b = bindDeck(deck.bytes());
    ASSERT_TRUE(b.built) << testing::allMessages(b);
    const LoadModule& m = b.module;
    const std::uint32_t mainAt = 0x18, subAt = 0x38;  // after FIRST (X'11'), after MAIN (X'18' + X'20')
    EXPECT_EQ(findEntry(m, "MAIN", CESD_SD)->address, mainAt);
    EXPECT_EQ(findEntry(m, "SUB", CESD_SD)->address, subAt);
    EXPECT_EQ(testing::textWord(m, mainAt), 0x110 - 0x100 + mainAt);
    EXPECT_EQ(testing::textWord(m, mainAt + 4), subAt + 0x20 + 4);
    const CesdEntry* label = findEntry(m, "MAINENT", CESD_LR);
    ASSERT_NE(label, nullptr);
    EXPECT_EQ(label->address, mainAt + 8);
    EXPECT_EQ(label->ownerEsdid, findEntry(m, "MAIN", CESD_SD)->esdid);
    EXPECT_EQ(m.attributes.entryPoint, mainAt + 8);
    EXPECT_EQ(m.attributes.moduleSize, subAt + 0x30);
    // The reference through SUBENT points at the label's entry.
    EXPECT_EQ(findEntry(m, "MAIN", CESD_SD)->rld.at(1).rPointer(), findEntry(m, "SUBENT", CESD_LR)->esdid);
    EXPECT_EQ(b.diagnostics.highest(), RC_OK) << testing::allMessages(b);
}

TEST(Layout, AlignmentsCommonsAndPages) {
    DeckBuilder deck;
    deck.esd(1, {sd("A", 0, 0x09), cm("COM", 0x10)}).txt(1, 0, Bytes(0x09, 0xA1)).end();
    deck.esd(1, {EsdItem{"Q", 13, 0, 0, 0x08}}).txt(1, 0, Bytes(0x08, 0xB2)).end();  // quadword SD
    deck.esd(1, {sd("P", 0, 0x10), cm("COM", 0x28)}).txt(1, 0, Bytes(0x10, 0xC3)).end();
    deck.esd(1, {EsdItem{"CQ", 15, 0, 0, 0x04}}).end();
    deck.statement(" PAGE P").statement(" NAME M");
    const BoundModule b = bindDeck(deck.bytes());
    ASSERT_TRUE(b.built) << testing::allMessages(b);
    const LoadModule& m = b.module;
    EXPECT_EQ(findEntry(m, "A", CESD_SD)->address, 0u);
    EXPECT_EQ(findEntry(m, "Q", CESD_SD_QUAD)->address, 0x10u);  // X'09' up to 16
    EXPECT_EQ(findEntry(m, "P", CESD_SD)->address, 0x1000u);     // a page of its own
    const CesdEntry* com = findEntry(m, "COM", CESD_CM);
    ASSERT_NE(com, nullptr);
    EXPECT_EQ(com->length, 0x28u);  // the largest of its two lengths
    EXPECT_EQ(com->address, 0x1010u);  // after all sections
    EXPECT_EQ(findEntry(m, "CQ", CESD_CM_QUAD)->address, 0x1040u);  // X'1038' up to 16
    EXPECT_EQ(m.attributes.moduleSize, 0x1048u);
    EXPECT_TRUE(m.attributes.pageAlign);
    // Each section's text at its address, nothing anywhere else.
    Bytes expected(0x1048, 0);
    std::fill(expected.begin(), expected.begin() + 0x09, 0xA1);
    std::fill(expected.begin() + 0x10, expected.begin() + 0x18, 0xB2);
    std::fill(expected.begin() + 0x1000, expected.begin() + 0x1010, 0xC3);
    EXPECT_EQ(m.text, expected);
}

}  // namespace
}  // namespace opl::obr
