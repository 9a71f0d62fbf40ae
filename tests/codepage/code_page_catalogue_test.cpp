/*
 * Checks the code page catalogue as plain data: row count and order, kinds, names, and which rows
 * have a mapping table of their own, borrow one, or carry a mask. The tests reach rows by walking
 * codePageCatalogue() or through row(), which looks a number up and records a failure when it is
 * missing. Expected values are literal case lists whose totals depend on one another, so adding or
 * removing a row means changing several tests together. No test modifies the catalogue, so their
 * order does not matter.
 */
#include "codepage/code_page_catalogue.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace opl {
namespace {

// A function that returns a reference cannot use the ASSERT macros, so a missing row is recorded
// as a non-fatal failure and a placeholder is returned. The placeholder is static to keep the
// reference valid after the return. Its table pointers are null, so callers must assert on them
// before indexing.
const CodePageEntry& row(std::uint32_t number) {
    const CodePageEntry* entry = findCodePageEntry(number);
    if (entry == nullptr) {
        ADD_FAILURE() << "no catalogue row " << number;
        static const CodePageEntry none{0, CODE_PAGE_NONE, nullptr, nullptr, ""};
        return none;
    }
    return *entry;
}

// Counts the positions a row's mask removes, where any nonzero byte means removed. A null mask
// counts as 0, the same as a mask of all zeros, so callers that care about the difference must
// test the pointer too.
int maskedCount(const CodePageEntry& entry) {
    if (entry.subsetMask == nullptr) return 0;
    int count = 0;
    for (int b = 0; b < 256; ++b) count += entry.subsetMask[b] != 0 ? 1 : 0;
    return count;
}

TEST(CodePageCatalogue, HoldsAllRowsInAscendingOrder) {
    const auto rows = codePageCatalogue();
    ASSERT_EQ(rows.size(), 124u);
    int ascii = 0;
    int ebcdic = 0;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        // The strict comparison also rules out duplicate numbers. It starts at the second row
        // because the first has no predecessor.
        if (i > 0) {
            EXPECT_LT(rows[i - 1].number, rows[i].number) << "row " << i;
        }
        ascii += rows[i].kind == CODE_PAGE_ASCII ? 1 : 0;
        ebcdic += rows[i].kind == CODE_PAGE_EBCDIC ? 1 : 0;
        ASSERT_NE(rows[i].name, nullptr);
        EXPECT_GT(std::strlen(rows[i].name), 0u) << rows[i].number;
        // Compares addresses, not contents: the lookup has to return the element of the catalogue
        // itself, not a copy of it.
        EXPECT_EQ(findCodePageEntry(rows[i].number), &rows[i]);
        EXPECT_EQ(codePageKind(rows[i].number), rows[i].kind);
    }
    EXPECT_EQ(ascii, 46);
    EXPECT_EQ(ebcdic, 78);
}

TEST(CodePageCatalogue, KindOfNumbersAroundTheRows) {
    struct Case { std::uint32_t number; std::uint32_t kind; };
    // 36 and 38 sit on either side of row 37 and catch a lookup that settles for the nearest row.
    // 65536 + 37 catches a number cut to 16 bits, which would turn into 37 and be reported as
    // EBCDIC.
    const Case cases[] = {
        {0, CODE_PAGE_NONE},      {1, CODE_PAGE_NONE},       {36, CODE_PAGE_NONE},
        {37, CODE_PAGE_EBCDIC},   {38, CODE_PAGE_NONE},      {367, CODE_PAGE_ASCII},
        {819, CODE_PAGE_ASCII},   {1047, CODE_PAGE_EBCDIC},  {8859, CODE_PAGE_NONE},
        {45556, CODE_PAGE_EBCDIC}, {65535, CODE_PAGE_NONE},  {65536 + 37, CODE_PAGE_NONE},
        {70000, CODE_PAGE_NONE},
    };
    for (const Case& c : cases) EXPECT_EQ(codePageKind(c.number), c.kind) << c.number;
}

TEST(CodePageCatalogue, NamesOfSomeRows) {
    struct Case { std::uint32_t number; const char* name; };
    const Case cases[] = {
        {37, "EBCDIC USA, Canada, Australia, New Zealand, Netherlands, Brazil, Portugal"},
        {819, "ISO Latin-1 Western European"},
        {858, "DOS Latin-1 + Euro"},
        {1005, "EBCDIC Isomophic Text Communication"},
        {1139, "ASCII Japanese Alphanumeric Katakana"},
        {4380, "EBCDIC Spanish Latin America"},
        {45556, "EBCDIC Swiss"},
    };
    for (const Case& c : cases) EXPECT_STREQ(row(c.number).name, c.name) << c.number;
}

// Known rows without a published table: present, of the right kind, no table.
TEST(CodePageCatalogue, RowsWithoutTableKeepTheirKind) {
    struct Case { std::uint32_t number; std::uint32_t kind; };
    const Case cases[] = {
        {264, CODE_PAGE_EBCDIC}, {907, CODE_PAGE_ASCII},   {910, CODE_PAGE_ASCII},
        {1005, CODE_PAGE_EBCDIC}, {1030, CODE_PAGE_EBCDIC}, {1031, CODE_PAGE_EBCDIC},
        {1139, CODE_PAGE_ASCII},
    };
    std::set<std::uint32_t> expected;
    for (const Case& c : cases) {
        expected.insert(c.number);
        const CodePageEntry& entry = row(c.number);
        EXPECT_EQ(entry.kind, c.kind) << c.number;
        EXPECT_EQ(entry.toUnicode, nullptr) << c.number;
        EXPECT_EQ(entry.subsetMask, nullptr) << c.number;
    }
    // The loop above shows that the listed rows have no table; comparing the whole sets also shows
    // that no other row lacks one.
    std::set<std::uint32_t> tableless;
    for (const CodePageEntry& entry : codePageCatalogue()) {
        if (entry.toUnicode == nullptr) tableless.insert(entry.number);
    }
    EXPECT_EQ(tableless, expected);
}

// Rows that borrow a base table, with the number of positions their mask removes.
TEST(CodePageCatalogue, BaseRowsShareTheTableAndApplyTheirMask) {
    // A count of 0 stands for a row that uses its base unchanged and has no mask at all, such as
    // 4899 on 803. The same base may serve several rows: 37 is behind 937, 5033 and 8229.
    struct Case { std::uint32_t number; std::uint32_t base; int masked; };
    const Case cases[] = {
        {930, 290, 28},   {931, 1027, 96},  {937, 37, 93},    {939, 1027, 28},
        {4369, 273, 96},  {4371, 275, 96},  {4373, 277, 96},  {4374, 278, 96},
        {4376, 280, 96},  {4380, 284, 96},  {4381, 285, 96},  {4393, 297, 85},
        {4899, 803, 0},   {4934, 838, 13},  {4966, 870, 9},   {4971, 875, 0},
        {4976, 880, 0},   {5033, 37, 96},   {8229, 37, 96},   {8476, 284, 66},
        {9122, 290, 63},  {12712, 424, 0},  {16804, 420, 0},  {45556, 500, 59},
    };
    std::set<std::uint32_t> borrowing;
    for (const Case& c : cases) {
        borrowing.insert(c.number);
        const CodePageEntry& entry = row(c.number);
        const CodePageEntry& base = row(c.base);
        EXPECT_EQ(entry.kind, base.kind) << c.number;
        // Without this check two null tables would compare equal below and pass as shared.
        ASSERT_NE(base.toUnicode, nullptr) << c.base;
        EXPECT_EQ(entry.toUnicode, base.toUnicode) << c.number;
        // A base has no mask of its own, so the borrowing row's mask alone decides which positions
        // are removed.
        EXPECT_EQ(base.subsetMask, nullptr) << c.base;
        // Both sides are booleans: the mask pointer is null exactly when no position is removed. A
        // mask of all zeros would pass the count below but fails here.
        EXPECT_EQ(entry.subsetMask == nullptr, c.masked == 0) << c.number;
        EXPECT_EQ(maskedCount(entry), c.masked) << c.number;
    }
    // Every other row with a table has one of its own and no mask.
    std::set<const std::uint16_t*> ownTables;
    for (const CodePageEntry& entry : codePageCatalogue()) {
        if (entry.toUnicode == nullptr || borrowing.count(entry.number) != 0) continue;
        // insert() reports false in second when the pointer is already in the set, which means an
        // earlier row uses the same table. Borrowing rows were skipped above, so a base enters its
        // table once.
        EXPECT_TRUE(ownTables.insert(entry.toUnicode).second) << entry.number << " shares a table";
        EXPECT_EQ(entry.subsetMask, nullptr) << entry.number;
    }
    // 124 rows less the 7 without a table and the 24 borrowing ones leaves 93.
    EXPECT_EQ(ownTables.size(), 93u);
}

// First, last and neighbouring positions of each mask.
TEST(CodePageCatalogue, MaskPositions) {
    // Both lists hold byte values that index the mask directly. The values lie close to the edges
    // of masked runs, so a run that is off by one shows up: in 937, X'AF' and X'B1' are masked
    // while X'B0' between them is kept.
    struct Case { std::uint32_t number; std::vector<int> masked; std::vector<int> kept; };
    const Case cases[] = {
        {930, {0x57, 0x59, 0x6A, 0x9C, 0xCA, 0xFE}, {0x58, 0x81, 0xC9, 0xFF}},
        {931, {0x41, 0x49, 0x80, 0xAA, 0xBF, 0xE1, 0xFE}, {0x40, 0x4A, 0x81, 0xE0, 0xFF}},
        {937, {0x41, 0xAF, 0xB1, 0xB9, 0xBC, 0xFE}, {0xB0, 0xBA, 0xBB, 0xC0}},
        {939, {0x41, 0x6A, 0x80, 0x90, 0xFE}, {0x42, 0x81, 0xFF}},
        {4393, {0x41, 0x44, 0x54, 0x55, 0xCA, 0xCD, 0xDD, 0xDE}, {0x42, 0x52, 0x56, 0xCB, 0xDB}},
        {4934, {0x41, 0x49, 0x71, 0xA0, 0xFD, 0xFE}, {0x42, 0x70, 0xFC, 0xFF}},
        {4966, {0x42, 0x44, 0x56, 0x62, 0x66, 0x76, 0x8F, 0xAF, 0xB3}, {0x41, 0x43, 0xB2}},
        {8476, {0x41, 0x43, 0x70, 0x9C, 0xA0, 0xFD}, {0x44, 0x71, 0x9B, 0xFC, 0xFE}},
        {9122, {0x57, 0x62, 0x6A, 0x79, 0xC0, 0xD0, 0xFE}, {0x58, 0x61, 0x7A, 0xC1, 0xD1}},
        {45556, {0x41, 0x46, 0x47, 0xB6, 0xB9, 0xED, 0xFE}, {0x42, 0x48, 0xB5, 0xEC, 0xFC}},
    };
    for (const Case& c : cases) {
        const CodePageEntry& entry = row(c.number);
        ASSERT_NE(entry.subsetMask, nullptr) << c.number;
        for (const int b : c.masked) EXPECT_NE(entry.subsetMask[b], 0) << c.number << " byte " << b;
        for (const int b : c.kept) EXPECT_EQ(entry.subsetMask[b], 0) << c.number << " byte " << b;
    }
}

// Where the catalogue departs from the current consortium mapping files.
TEST(CodePageCatalogue, CorrectedPositions) {
    struct Case { std::uint32_t number; int byte; std::uint16_t codePoint; };
    const Case cases[] = {
        {273, 0xBC, 0x203E},
        {424, 0x9C, 0x20AC}, {424, 0x9E, 0x20AA}, {424, 0xBC, 0x203E}, {424, 0xDB, 0x202D},
        {424, 0xDC, 0x202E}, {424, 0xDD, 0x202C}, {424, 0xFB, 0x202A}, {424, 0xFC, 0x202B},
        {424, 0xFD, 0x200E}, {424, 0xFE, 0x200F},
        {720, 0x80, NO_CHARACTER}, {720, 0x81, NO_CHARACTER}, {720, 0x84, NO_CHARACTER},
        {720, 0x86, NO_CHARACTER}, {720, 0x8D, NO_CHARACTER}, {720, 0x8E, NO_CHARACTER},
        {720, 0x8F, NO_CHARACTER}, {720, 0x90, NO_CHARACTER},
        {864, 0xA7, 0x20AC},
        {875, 0xFC, 0x20AC}, {875, 0xDC, NO_CHARACTER}, {875, 0xE1, NO_CHARACTER},
        {875, 0xEC, NO_CHARACTER}, {875, 0xED, NO_CHARACTER}, {875, 0xFD, NO_CHARACTER},
        {813, 0xA4, NO_CHARACTER}, {813, 0xA5, NO_CHARACTER}, {813, 0xAA, NO_CHARACTER},
        {813, 0xB7, 0x0387},
        {916, 0xAF, 0x203E}, {916, 0xFD, NO_CHARACTER}, {916, 0xFE, NO_CHARACTER},
        // The rows that borrow 424 see the corrected table too.
        {12712, 0x9C, 0x20AC},
    };
    for (const Case& c : cases) {
        // Reads the entry's raw table, to which no mask has been applied. NO_CHARACTER is an
        // expected value like the others here and marks a byte that maps to nothing.
        const CodePageEntry& entry = row(c.number);
        ASSERT_NE(entry.toUnicode, nullptr) << c.number;
        EXPECT_EQ(entry.toUnicode[c.byte], c.codePoint) << c.number << " byte " << c.byte;
    }
}

// The catalogue keeps X'15' as U+0085 and X'25' as U+000A. The built-in translation pair exchanges
// these two, but that exchange must not be made in these tables, because pairs built from the
// pages rely on them.
TEST(CodePageCatalogue, LineEndsOfTheLatin1Pages) {
    for (const std::uint32_t number : {37u, 1047u}) {
        const CodePageEntry& entry = row(number);
        ASSERT_NE(entry.toUnicode, nullptr);
        EXPECT_EQ(entry.toUnicode[0x15], 0x0085) << number;
        EXPECT_EQ(entry.toUnicode[0x25], 0x000A) << number;
    }
}

TEST(CodePageCatalogue, AsciiAndLatin1Definitions) {
    const CodePageEntry& usAscii = row(367);
    const CodePageEntry& latin1 = row(819);
    ASSERT_NE(usAscii.toUnicode, nullptr);
    ASSERT_NE(latin1.toUnicode, nullptr);
    // 367 defines the lower half alone: X'7F' gives U+007F, while X'80' gives NO_CHARACTER. 819
    // maps each byte to the code point of the same value, so X'E9' gives U+00E9.
    for (int b = 0; b < 256; ++b) {
        EXPECT_EQ(usAscii.toUnicode[b], b < 0x80 ? b : NO_CHARACTER) << "367 byte " << b;
        EXPECT_EQ(latin1.toUnicode[b], b) << "819 byte " << b;
    }
}

}  // namespace
}  // namespace opl
