#include <gtest/gtest.h>

#include "delink_fixture.h"
#include "loadmod/sym_distribution.h"

namespace opl::test {
namespace {

using Bytes = std::vector<std::uint8_t>;

// SYM items: organisation byte, 3 address bytes, the name, and what the organisation adds.
Bytes named(const std::string& name) {
    Bytes out{static_cast<std::uint8_t>(0x10 | (name.size() - 1)), 0, 0, 0};
    for (const std::uint8_t b : ebcdicBytes(name)) out.push_back(b);
    return out;
}
Bytes common(const std::string& name) {
    Bytes out = named(name);
    out[0] |= 0x20;
    return out;
}
Bytes unnamed() { return {0x18, 0, 0, 0}; }
// A data item (not a section): one more byte after its name.
Bytes data(const std::string& name) {
    Bytes out = named(name);
    out[0] &= 0x0F;
    out.push_back(0x99);
    return out;
}
// An item with the X'80' extension: one byte B, then 2 more bytes for the
// X'10' bit and 2 (B below X'10') or 1 more.
Bytes extended(const std::string& name, std::uint8_t b) {
    Bytes out = named(name);
    out[0] |= 0x80;
    out.push_back(b);
    out.insert(out.end(), b < 0x10 ? 4 : 3, 0x10);
    return out;
}
Bytes join(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// The stream cut into SYM cards of the given data lengths; a length of 0 puts a card that
// does not count (its identifier is not SYM).
void addSymCards(LoadModule& m, const Bytes& stream, const std::vector<std::size_t>& lengths) {
    std::size_t pos = 0;
    for (const std::size_t length : lengths) {
        std::array<std::uint8_t, 80> card;
        card.fill(0x40);
        card[0] = 0x02;
        const Bytes id = ebcdicBytes(length == 0 ? "TXT" : "SYM");
        std::copy(id.begin(), id.end(), card.begin() + 1);
        card[10] = 0;
        card[11] = static_cast<std::uint8_t>(length);
        for (std::size_t i = 0; i < length && pos < stream.size(); ++i) card[16 + i] = stream[pos++];
        m.symData.insert(m.symData.end(), card.begin(), card.end());
    }
}

std::vector<std::uint32_t> cards(std::initializer_list<std::uint32_t> numbers) {
    std::vector<std::uint32_t> out;
    for (const std::uint32_t n : numbers) out.push_back(n * 80);
    return out;
}

TEST(SymDistribution, CardsGoToTheSectionsTheirItemsName) {
    const struct {
        const char* what;
        Bytes stream;
        std::vector<std::size_t> lengths;
        std::vector<std::vector<std::uint32_t>> expected;  // for SD A, SD BBB, CM C, PC, SD A2
    } cases[] = {
        {"one card each", join({named("A"), named("BBB"), common("C")}), {5, 7, 5},
         {cards({0}), cards({1}), cards({2}), {}, {}}},
        // BBB begins on card 1 and ends on card 2: card 1 stays with A.
        {"item across cards", join({named("A"), data("X"), named("BBB"), common("C")}), {14, 4, 5},
         {cards({0}), cards({1}), cards({2}), {}, {}}},
        {"first match takes the leading cards", join({data("XY"), data("XY"), named("BBB"), named("A")}),
         {8, 8, 7, 5}, {cards({3}), cards({0, 1, 2}), {}, {}, {}}},
        {"card that does not count ends the stream", join({named("A"), named("BBB"), common("C")}), {5, 7, 0, 5},
         {cards({0}), cards({1}), {}, {}, {}}},
        {"unnamed control section is private code", join({named("A"), unnamed()}), {5, 4},
         {cards({0}), {}, {}, cards({1}), {}}},
        // Items with X'80' are never sections; their extension is passed over whole.
        {"extension bytes are passed over",
         join({named("A"), extended("BBB", 0x05), extended("BBB", 0x20), named("BBB"), common("C")}), {5, 12, 18, 5},
         {cards({0, 1}), cards({2}), cards({3}), {}, {}}},
        {"a name matches each entry once", join({named("A"), named("A"), named("A")}), {5, 5, 5},
         {cards({0}), {}, {}, {}, cards({1, 2})}},
        {"nothing matches: the counting cards to the first SD, PC or CM", join({named("Q"), data("XY")}), {5, 8},
         {cards({0, 1}), {}, {}, {}, {}}},
        // A card that is no SYM card ends the stream there too: it never reaches a deck.
        {"nothing matches, a card that does not count", join({named("Q"), data("XY")}), {5, 0, 8},
         {cards({0}), {}, {}, {}, {}}},
        {"nothing matches, no card counts", join({named("Q")}), {0, 0}, {{}, {}, {}, {}, {}}},
    };
    for (const auto& c : cases) {
        ModuleModel model(0x40);
        model.lr("LBL", 9, 0, 1);  // not a section: never gets cards
        model.sd("A", 1, 0, 8);
        model.sd("BBB", 2, 8, 8);
        model.entry("C", CESD_CM, 3, 0x40, 8);
        model.pc(4, 0x10, 8);
        model.sd("A", 5, 0x18, 8);
        addSymCards(model.m, c.stream, c.lengths);
        distributeSymCards(model.m);
        EXPECT_TRUE(model.m.symDistributed);
        EXPECT_TRUE(model.m.cesd[0].symCards.empty()) << c.what;
        for (std::size_t k = 0; k < 5; ++k) EXPECT_EQ(model.m.cesd[k + 1].symCards, c.expected[k]) << c.what << " " << k;
    }
}

TEST(SymDistribution, DecksBeginWithTheirSectionsSymCards) {
    ModuleModel model(16);
    model.sd("A", 1, 0, 8);
    model.sd("B", 2, 8, 8);
    addSymCards(model.m, join({named("A"), named("B")}), {5, 5});
    model.m.symData[80 + 72] = 0xF9;  // an old sequence number, replaced
    const deck_reader::DeckFile file = delinkAndRead(model);
    ASSERT_EQ(file.decks.size(), 2u);
    for (std::size_t d = 0; d < 2; ++d) {
        ASSERT_EQ(file.decks[d].symCards.size(), 1u);
        EXPECT_TRUE(std::equal(file.decks[d].symCards[0].begin(), file.decks[d].symCards[0].end(),
                               model.m.symData.begin() + 80 * d));
    }
    // Distribution runs once: a second delink of the model leaves the assignment alone.
    model.m.cesd[0].symCards.clear();
    distributeSymCards(model.m);
    EXPECT_TRUE(model.m.cesd[0].symCards.empty());
}

}  // namespace
}  // namespace opl::test
