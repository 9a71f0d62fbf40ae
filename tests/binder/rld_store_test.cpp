// The store of RLD items read from decks: every item comes back as it was added, and the
// card of each as it was read, from the run's first card and its counting sequence field.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "binder/rld_store.h"
#include "xmit_builder.h"

namespace opl::obr {
namespace {

struct Added {
    std::uint32_t section, offset;
    std::uint8_t flag;
    SymbolRef target;
    std::uint32_t card;
    std::string sequence;  // as typed in columns 73-80
};

struct Drained {
    std::uint32_t section, offset;
    std::uint8_t flag;
    SymbolRef target;
    std::uint32_t card;
    std::string sequence;  // as a message shows it
};

std::vector<Drained> drainAll(RldStore& store) {
    std::vector<Drained> out;
    store.drain([&](std::uint32_t section, std::uint32_t offset, std::uint8_t flag, SymbolRef target,
                    const RldStore::Place& place) {
        const CardRef card = place.card();
        out.push_back({section, offset, flag, target, card.ordinal, card.sequence});
    });
    return out;
}

std::string trimmed(const std::string& s) {
    const std::size_t first = s.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : s.substr(first, s.find_last_not_of(' ') + 1 - first);
}

TEST(RldStore, EachItemComesBackWithItsCard) {
    const SymbolRef a{SymbolKind::section, 2}, b{SymbolKind::external, 7}, cxd{};
    const std::vector<Added> added = {
        {0, 0x000000, 0x0C, a, 10, "00000010"},
        {0, 0xFFFFFC, 0x1C, b, 10, "00000010"},
        {1, 0x000010, 0x0C, a, 10, "00000010"},  // the same card, another section
        {1, 0x000020, 0x9E, b, 11, "00000011"},  // counts up: the run goes on
        {1, 0x000024, 0x0C, a, 12, "00000012"},
        {1, 0x000028, 0x0C, a, 13, "00000099"},  // jumps: a run of its own
        {1, 0x00002C, 0x0C, a, 14, "00000100"},  // carries into the next digit
        {1, 0x000030, 0x0C, a, 15, "AB99    "},  // no closing digits
        {1, 0x000034, 0x0C, a, 16, "AB99    "},  // stays as it is
        {1, 0x000038, 0x0C, a, 17, "99999999"},
        {1, 0x00003C, 0x0C, a, 18, "00000000"},  // an overflow does not count up
        {1, 0x000040, 0x30, cxd, 20, "        "},  // a card passed over, a blank field
        {1, 0x000044, 0x30, cxd, 21, "        "},
        {0, 0x000048, 0x0C, b, 22, "00000022"},
    };
    RldStore store;
    for (const Added& item : added) {
        const fixture::Bytes sequence = fixture::ebcdicPadded(item.sequence, 8);
        ASSERT_TRUE(store.add(item.section, item.offset, item.flag, item.target, item.card, sequence.data()));
    }
    EXPECT_EQ(store.size(), added.size());
    EXPECT_EQ(store.countsBySection(), (std::vector<std::uint32_t>{3, 11}));
    const std::vector<Drained> drained = drainAll(store);
    ASSERT_EQ(drained.size(), added.size());
    for (std::size_t i = 0; i < added.size(); ++i) {
        SCOPED_TRACE("item " + std::to_string(i));
        EXPECT_EQ(drained[i].section, added[i].section);
        EXPECT_EQ(drained[i].offset, added[i].offset);
        EXPECT_EQ(drained[i].flag, added[i].flag);
        EXPECT_EQ(drained[i].target, added[i].target);
        EXPECT_EQ(drained[i].card, added[i].card);
        EXPECT_EQ(drained[i].sequence, trimmed(added[i].sequence));
    }
    EXPECT_TRUE(store.empty());
    EXPECT_TRUE(drainAll(store).empty());
}

// More items than one block holds, each with its own offset and flag, in one run of
// cards of 14 items each.
TEST(RldStore, ItemsOverBlocksComeBackInOrder) {
    constexpr std::uint32_t ITEMS = 600000;
    RldStore store;
    for (std::uint32_t i = 0; i < ITEMS; ++i) {
        const std::uint32_t card = 1 + i / 14;
        char sequence[16];
        std::snprintf(sequence, sizeof sequence, "%08u", card);
        const fixture::Bytes columns = fixture::ebcdic(sequence);
        ASSERT_TRUE(store.add(i % 3, (i * 4) & 0xFFFFFF, static_cast<std::uint8_t>((i % 128) << 1),
                              SymbolRef{SymbolKind::label, i % 1000}, card, columns.data()));
    }
    std::uint32_t k = 0, wrong = 0;
    store.drain([&](std::uint32_t section, std::uint32_t offset, std::uint8_t flag, SymbolRef target,
                    const RldStore::Place& place) {
        const std::uint32_t card = 1 + k / 14;
        const bool same = section == k % 3 && offset == ((k * 4) & 0xFFFFFF) && flag == ((k % 128) << 1) &&
                          target == SymbolRef{SymbolKind::label, k % 1000};
        // A card of a message is made only when asked: ask for some.
        const bool cardRight = k % 9973 != 0 || (place.card().ordinal == card && place.card().sequence == [&] {
            char s[16];
            std::snprintf(s, sizeof s, "%08u", card);
            return std::string(s);
        }());
        if (!same || !cardRight) ++wrong;
        ++k;
    });
    EXPECT_EQ(k, ITEMS);
    EXPECT_EQ(wrong, 0u);
}

TEST(RldStore, RefusesMoreTargetsThanItHolds) {
    RldStore store;
    const fixture::Bytes sequence = fixture::ebcdicPadded("", 8);
    for (std::uint32_t i = 0; i < RldStore::MAX_TARGETS; ++i)
        ASSERT_TRUE(store.add(0, 0, 0x0C, SymbolRef{SymbolKind::label, i}, 1, sequence.data()));
    EXPECT_FALSE(store.add(0, 4, 0x0C, SymbolRef{SymbolKind::label, RldStore::MAX_TARGETS}, 1, sequence.data()));
    // A target already numbered still fits.
    EXPECT_TRUE(store.add(0, 8, 0x0C, SymbolRef{SymbolKind::label, 5}, 1, sequence.data()));
    EXPECT_EQ(store.size(), std::size_t{RldStore::MAX_TARGETS} + 1);
}

}  // namespace
}  // namespace opl::obr
