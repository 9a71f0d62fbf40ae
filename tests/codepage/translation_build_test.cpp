/*
 * Checks the byte translation tables built from an ASCII and an EBCDIC page, first on single known
 * bytes and then on each pair of pages that opens. Bytes are matched through their Unicode code
 * points; where the other page lacks a code point, a look-alike from the same group may stand in,
 * and otherwise the substitution byte is used, X'3F' towards EBCDIC and X'1A' towards ASCII. The
 * last test computes both directions again from the opened pages with its own simple loops, so a
 * change to the matching rules has to be made there as well.
 */
#include "codepage/translation_build.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace opl {
namespace {

// Opens both pages by number and builds the pair. If either does not open, the failure is recorded
// and value-initialised tables come back, so the optionals are never dereferenced empty.
TranslationTables build(std::uint32_t asciiNumber, std::uint32_t ebcdicNumber) {
    const std::optional<CodePage> ascii = openCodePage(asciiNumber);
    const std::optional<CodePage> ebcdic = openCodePage(ebcdicNumber);
    if (!ascii || !ebcdic) {
        ADD_FAILURE() << "cannot open " << asciiNumber << " or " << ebcdicNumber;
        return TranslationTables{};
    }
    return buildTranslationTables(*ascii, *ebcdic);
}

// The euro sign is X'9F' in 1140 and X'80' in 1252, so the two bytes map to each other. 819 has no
// euro sign, so X'9F' falls to the substitution byte X'1A'.
TEST(TranslationBuild, EuroSignNeedsAnAsciiPageThatHasIt) {
    EXPECT_EQ(build(1252, 1140).ebcdicToAscii[0x9F], 0x80);
    EXPECT_EQ(build(1252, 1140).asciiToEbcdic[0x80], 0x9F);
    EXPECT_EQ(build(819, 1140).ebcdicToAscii[0x9F], 0x1A);
}

// ASCII X'F9' (U+2219) has no counterpart in 1047 and borrows X'B3' (U+00B7),
// which then translates back to X'F9' rather than to X'FA' (U+00B7 itself).
TEST(TranslationBuild, LookAlikeTakesOverTheReverseEntry) {
    const TranslationTables t = build(437, 1047);
    EXPECT_EQ(t.asciiToEbcdic[0xF9], 0xB3);
    EXPECT_EQ(t.asciiToEbcdic[0xFA], 0xB3);
    EXPECT_EQ(t.ebcdicToAscii[0xB3], 0xF9);
}

// In 819 a byte equals its code point, so the expected values can be read as U+00C5, U+00C6 and
// U+00D8.
TEST(TranslationBuild, DanishNationalCharacters) {
    const TranslationTables t = build(819, 277);
    EXPECT_EQ(t.ebcdicToAscii[0x5B], 0xC5);
    EXPECT_EQ(t.ebcdicToAscii[0x7B], 0xC6);
    EXPECT_EQ(t.ebcdicToAscii[0x7C], 0xD8);
}

TEST(TranslationBuild, LookAlikeGroups) {
    // A group contains the character it was asked for, and its order counts because the first
    // member present in the other page is chosen. The iterators come from two calls, so both calls
    // must refer to the same stored group.
    const std::vector<std::uint16_t> bullet(lookAlikeGroup(0x00B7).begin(), lookAlikeGroup(0x00B7).end());
    EXPECT_EQ(bullet, (std::vector<std::uint16_t>{0x2022, 0x2219, 0x00B7, 0x0387}));
    EXPECT_EQ(lookAlikeGroup(0x2375).size(), 2u);
    EXPECT_TRUE(lookAlikeGroup(0x0041).empty());
    EXPECT_TRUE(lookAlikeGroup(NO_CHARACTER).empty());
}

// The built-in pair is the 819/1047 build with the two line-end bytes exchanged.
TEST(TranslationBuild, BuiltInPairDiffersOnlyInTheLineEnds) {
    TranslationTables expected = build(819, 1047);
    EXPECT_EQ(expected.ebcdicToAscii[0x15], 0x85);
    EXPECT_EQ(expected.ebcdicToAscii[0x25], 0x0A);
    // The build maps X'0A' to X'25' and X'85' to X'15'. All four entries change together so that
    // the two directions remain each other's inverse for these bytes.
    expected.asciiToEbcdic[0x0A] = 0x15;
    expected.asciiToEbcdic[0x85] = 0x25;
    expected.ebcdicToAscii[0x15] = 0x0A;
    expected.ebcdicToAscii[0x25] = 0x85;
    const TranslationTables& builtIn = defaultTranslationTables();
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(builtIn.asciiToEbcdic[b], expected.asciiToEbcdic[b]) << "ASCII " << b;
        EXPECT_EQ(builtIn.ebcdicToAscii[b], expected.ebcdicToAscii[b]) << "EBCDIC " << b;
    }
}

// Code point -> highest byte holding it, read from the opened page's table.
std::map<std::uint16_t, int> highestBytes(const CodePage& page) {
    std::map<std::uint16_t, int> bytes;
    // Bytes are visited in ascending order and each assignment replaces the earlier one, so the
    // highest byte remains for a duplicated code point. Masked positions already read as
    // NO_CHARACTER in an opened page and never enter the map.
    for (int b = 0; b < 256; ++b) {
        if (page.toUnicode[b] != NO_CHARACTER) bytes[page.toUnicode[b]] = b;
    }
    return bytes;
}

// Keeps the map beside its page so that it is computed once per page and not again for each of the
// 43 x 74 = 3182 pairs.
struct OpenedPage {
    CodePage page;
    std::map<std::uint16_t, int> highest;
};

// Every ASCII page with every EBCDIC page: each table entry follows from the two
// pages' code points, the highest-byte rule and the look-alike groups.
TEST(TranslationBuild, EveryPairFollowsFromTheCodePoints) {
    std::vector<OpenedPage> asciiPages;
    std::vector<OpenedPage> ebcdicPages;
    for (const CodePageEntry& entry : codePageCatalogue()) {
        std::optional<CodePage> page = openCodePage(entry.number);
        // Rows without a table do not open. That leaves 46 - 3 = 43 ASCII and 78 - 4 = 74 EBCDIC
        // pages, the sizes asserted below.
        if (!page) continue;
        OpenedPage opened{std::move(*page), {}};
        // Has to read opened.page, because the optional's page has been moved from by now.
        opened.highest = highestBytes(opened.page);
        (entry.kind == CODE_PAGE_ASCII ? asciiPages : ebcdicPages).push_back(std::move(opened));
    }
    ASSERT_EQ(asciiPages.size(), 43u);
    ASSERT_EQ(ebcdicPages.size(), 74u);

    for (const OpenedPage& A : asciiPages) {
        for (const OpenedPage& E : ebcdicPages) {
            const std::string pair = std::to_string(A.page.entry->number) + "/" +
                                     std::to_string(E.page.entry->number);
            const TranslationTables t = buildTranslationTables(A.page, E.page);

            // Expected ASCII -> EBCDIC, and who writes each EBCDIC -> ASCII entry.
            std::vector<int> toEbcdic(256, 0x3F);
            // Exact and look-alike writers are recorded apart because a look-alike wins whatever
            // the order of the bytes. Within each array a later ASCII byte replaces an earlier
            // one, so the highest is left.
            std::vector<int> exactWriter(256, -1);
            std::vector<int> lookAlikeWriter(256, -1);
            std::vector<bool> exact(256, false);
            for (int a = 0; a < 256; ++a) {
                const std::uint16_t u = A.page.toUnicode[a];
                if (u == NO_CHARACTER) continue;
                const auto hit = E.highest.find(u);
                if (hit != E.highest.end()) {
                    toEbcdic[a] = hit->second;
                    exact[a] = true;
                    exactWriter[hit->second] = a;
                    continue;
                }
                // Reached when the EBCDIC page lacks the character itself. The first group member
                // it does have is taken and the search ends; if there is none, the entry stays
                // X'3F'.
                for (const std::uint16_t v : lookAlikeGroup(u)) {
                    const auto alike = E.highest.find(v);
                    if (v == u || alike == E.highest.end()) continue;
                    toEbcdic[a] = alike->second;
                    lookAlikeWriter[alike->second] = a;
                    break;
                }
            }
            int wrong = 0;
            // Stops going to further bytes once four mismatches are recorded, so one broken rule
            // does not flood the output with messages for each pair.
            for (int b = 0; b < 256 && wrong < 4; ++b) {
                if (t.asciiToEbcdic[b] != toEbcdic[b]) {
                    ++wrong;
                    ADD_FAILURE() << pair << " asciiToEbcdic[" << b << "] = " << int(t.asciiToEbcdic[b])
                                  << ", expected " << toEbcdic[b];
                }
                // For 437/1047 and X'B3' the exact writer is X'FA' and the look-alike writer
                // X'F9', so X'F9' is expected although X'FA' comes later in the loop.
                const int writer = lookAlikeWriter[b] >= 0 ? lookAlikeWriter[b] : exactWriter[b];
                const int want = writer >= 0 ? writer : 0x1A;
                if (t.ebcdicToAscii[b] != want) {
                    ++wrong;
                    ADD_FAILURE() << pair << " ebcdicToAscii[" << b << "] = " << int(t.ebcdicToAscii[b])
                                  << ", expected " << want;
                }
                // Undefined and masked EBCDIC positions never receive a character.
                if (E.page.toUnicode[b] == NO_CHARACTER && t.ebcdicToAscii[b] != 0x1A) {
                    ++wrong;
                    ADD_FAILURE() << pair << " undefined EBCDIC " << b << " translates";
                }
                if (A.page.toUnicode[b] == NO_CHARACTER && t.asciiToEbcdic[b] != 0x3F) {
                    ++wrong;
                    ADD_FAILURE() << pair << " undefined ASCII " << b << " translates";
                }
                // Exact matches of the highest bytes on both sides are mutual
                // unless a look-alike took over the EBCDIC byte.
                if (exact[b] && A.highest.at(A.page.toUnicode[b]) == b &&
                    lookAlikeWriter[t.asciiToEbcdic[b]] < 0 &&
                    t.ebcdicToAscii[t.asciiToEbcdic[b]] != b) {
                    // Lower duplicates of an ASCII code point are left out of this check: they
                    // share the EBCDIC byte with the highest one, and its reverse entry can name
                    // just one of them.
                    ++wrong;
                    ADD_FAILURE() << pair << " exact match of ASCII " << b << " is not mutual";
                }
            }
        }
    }
}

}  // namespace
}  // namespace opl
