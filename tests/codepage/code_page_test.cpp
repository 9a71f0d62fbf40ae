#include "codepage/code_page.h"

#include <gtest/gtest.h>

namespace opl {
namespace {

// The opened form of every row follows from its entry alone.
TEST(CodePage, EveryRowOpensAsItsEntryDescribes) {
    for (const CodePageEntry& entry : codePageCatalogue()) {
        const std::optional<CodePage> page = openCodePage(entry.number);
        if (entry.toUnicode == nullptr) {
            EXPECT_FALSE(page.has_value()) << entry.number << " has no table but opened";
            continue;
        }
        ASSERT_TRUE(page.has_value()) << entry.number;
        EXPECT_EQ(page->entry, &entry);
        EXPECT_EQ(page->substitution, entry.kind == CODE_PAGE_EBCDIC ? 0x3F : 0x1A) << entry.number;

        std::uint32_t highest = 0;
        for (int b = 0; b < 256; ++b) {
            const std::uint16_t u = entry.toUnicode[b];
            if (u != NO_CHARACTER && u > highest) highest = u;
            const bool masked = entry.subsetMask != nullptr && entry.subsetMask[b] != 0;
            EXPECT_EQ(page->toUnicode[b], masked ? NO_CHARACTER : u) << entry.number << " byte " << b;
        }
        EXPECT_EQ(page->maxCodePoint, highest) << entry.number;
        ASSERT_EQ(page->fromUnicode.size(), static_cast<std::size_t>(highest) + 1) << entry.number;

        // Each code point goes back to the highest byte that holds it after masking;
        // every other code point in range to the substitution byte.
        std::vector<int> top(highest + 1, -1);
        for (int b = 0; b < 256; ++b) {
            if (page->toUnicode[b] != NO_CHARACTER) top[page->toUnicode[b]] = b;
        }
        std::size_t wrong = 0;
        std::uint32_t firstWrong = 0;
        for (std::uint32_t u = 0; u <= highest; ++u) {
            const int want = top[u] >= 0 ? top[u] : page->substitution;
            if (page->fromUnicode[u] != want && wrong++ == 0) firstWrong = u;
        }
        EXPECT_EQ(wrong, 0u) << entry.number << " first at U+" << std::hex << firstWrong;
    }
}

// Two pages hold a code point twice; the higher byte is the one it maps back to.
TEST(CodePage, DuplicateCodePointsMapToTheHighestByte) {
    for (const std::uint32_t number : {838u, 1160u}) {
        const std::optional<CodePage> page = openCodePage(number);
        ASSERT_TRUE(page.has_value()) << number;
        int duplicates = 0;
        for (int b = 0; b < 256; ++b) {
            const std::uint16_t u = page->toUnicode[b];
            if (u == NO_CHARACTER) continue;
            for (int c = b + 1; c < 256; ++c) {
                if (page->toUnicode[c] != u) continue;
                ++duplicates;
                EXPECT_NE(page->fromUnicode[u], b) << number << " U+" << std::hex << u;
            }
        }
        EXPECT_GT(duplicates, 0) << number;
    }
}

// A masked row keeps the base's range but loses the masked characters.
TEST(CodePage, MaskedPositionsAreUndefinedAndNotReachable) {
    const std::optional<CodePage> base = openCodePage(37);
    const std::optional<CodePage> masked = openCodePage(8229);
    ASSERT_TRUE(base && masked);
    EXPECT_EQ(masked->maxCodePoint, base->maxCodePoint);
    // X'41' is the no-break space in 37; 8229 leaves it out but keeps X'4A' (cent).
    EXPECT_EQ(base->toUnicode[0x41], 0x00A0);
    EXPECT_EQ(masked->toUnicode[0x41], NO_CHARACTER);
    EXPECT_EQ(base->fromUnicode[0x00A0], 0x41);
    EXPECT_EQ(masked->fromUnicode[0x00A0], 0x3F);
    EXPECT_EQ(masked->toUnicode[0x4A], 0x00A2);
    EXPECT_EQ(masked->fromUnicode[0x00A2], 0x4A);
}

TEST(CodePage, UnknownAndTablelessNumbersDoNotOpen) {
    for (const std::uint32_t number : {0u, 1u, 8859u, 65535u, 65536u + 37u, 264u, 907u, 910u,
                                       1005u, 1030u, 1031u, 1139u}) {
        EXPECT_FALSE(openCodePage(number).has_value()) << number;
    }
}

TEST(CodePage, CloseReleasesTheReverseTable) {
    std::optional<CodePage> page = openCodePage(1047);
    ASSERT_TRUE(page.has_value());
    ASSERT_FALSE(page->fromUnicode.empty());
    closeCodePage(*page);
    EXPECT_EQ(page->entry, nullptr);
    EXPECT_TRUE(page->fromUnicode.empty());
    EXPECT_EQ(page->fromUnicode.capacity(), 0u);
}

}  // namespace
}  // namespace opl
