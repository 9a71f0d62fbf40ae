// The formatted load-module report, line by line, from modules made by the fixture
// builder and read by the engine's reader.
#include <gtest/gtest.h>

#include <cstdio>

#include "codepage/translation_tables.h"
#include "line_collector.h"
#include "load_module_builder.h"
#include "loadmod/load_module_dump.h"

namespace opl {
namespace {

using namespace fixture;

// A dump line as the layout describes it: address, 3 blanks, eight groups of 4 bytes in
// hexadecimal each followed by a blank (two after the fourth), two blanks, then the bytes
// as characters between bars.
std::string hexLine(std::uint32_t address, const Bytes& bytes) {
    char head[16];
    std::snprintf(head, sizeof head, "%08X   ", address);
    std::string hex;
    for (std::size_t g = 0; g < 8; ++g) {
        for (std::size_t i = 4 * g; i < 4 * g + 4; ++i) {
            char two[3] = "  ";
            if (i < bytes.size()) std::snprintf(two, sizeof two, "%02X", bytes[i]);
            hex += two;
        }
        hex += g == 3 ? "  " : " ";
    }
    std::string chars;
    for (std::size_t i = 0; i < 32; ++i) {
        const std::uint8_t c = i < bytes.size() ? defaultTranslationTables().ebcdicToAscii[bytes[i]] : 0;
        chars += c > 32 && c < 127 ? static_cast<char>(c) : ' ';
    }
    return head + hex + "  |" + chars + "|";
}

// Splits the bytes into lines of 32, the address rising by 32 with each. No bytes give no lines.
std::vector<std::string> hexLines(std::uint32_t address, const Bytes& bytes) {
    std::vector<std::string> out;
    for (std::size_t at = 0; at < bytes.size(); at += 32)
        out.push_back(hexLine(address + static_cast<std::uint32_t>(at),
                              Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                    bytes.begin() + static_cast<std::ptrdiff_t>(std::min(bytes.size(), at + 32)))));
    return out;
}

void add(std::vector<std::string>& to, const std::vector<std::string>& more) { to.insert(to.end(), more.begin(), more.end()); }

std::vector<std::string> report(const LoadModule& module, const std::string& member = "PROG") {
    LineCollector sink;
    const Status s = dumpLoadModule(defaultTranslationTables(), module, member, sink);
    EXPECT_TRUE(s.ok()) << s.message();
    return sink.lines;
}

// The lines after `heading` up to the next empty line.
std::vector<std::string> entryLines(const std::vector<std::string>& lines, const std::string& heading) {
    std::vector<std::string> out;
    auto at = std::find(lines.begin(), lines.end(), heading);
    EXPECT_NE(at, lines.end()) << heading;
    // Without this return a missing heading would move the iterator past the end. The failure is
    // already recorded above.
    if (at == lines.end()) return out;
    for (++at; at != lines.end() && !at->empty(); ++at) out.push_back(*at);
    return out;
}

// Compares every line of one report, so a change in order, spacing or empty lines shows up here
// first. The module holds a named section, a label, two external references, translator and
// IDENTIFY data and six RLD items.
TEST(LoadModuleDump, WholeReportOfASmallModule) {
    LoadModuleSpec m;
    m.cesdFlags = 0x80;  // the flag bytes of sections are valid
    // An entry's ESDID is its position counted from 1: PROG is 1, PROGE 2, SUB 3 and WEAK 4. The
    // RLD items and IDR entries refer to these numbers. In PROG's flag byte, X'08' makes it an
    // RSECT and X'02' gives AMODE 31.
    m.cesd = {sdEntry("PROG", 0, 0x22, 0x0A), lrEntry("PROGE", 0x10, 1), erEntry("SUB"), wxEntry("WEAK", true)};
    m.translatorIdr = translatorGroup({1}, {translatorEntry("5741SC103", 2, 1, 0x21112F)});
    m.identifyIdr = identifyItem(1, "V1");
    // 32 characters and 2 more bytes make the section's X'22' = 34 bytes, so the data takes a full
    // dump line and a second line with two bytes.
    const Bytes text = concat({ebcdic("THE TEXT OF PROG: 0123456789 abc"), Bytes{0x00, 0x4B}});
    // An item is the ESDID referred to, the ESDID of the section that holds the address constant,
    // the flag byte and the address. The fourth item names ESDID 7, which does not exist, to get
    // the undefined text.
    m.text = {{0, text,
               {{3, 1, 0x1C, 0x04}, {1, 1, 0x08, 0x08}, {3, 1, 0x9C, 0x0C}, {7, 1, 0x0C, 0x10}, {4, 1, 0x0E, 0x14},
                {2, 1, 0x0C, 0x18}}}};
    LoadModuleStats stats;
    stats.attributes1 = 0xC2;
    stats.amode = 2;
    stats.rmodeAny = true;
    stats.authorizationCode = 1;
    PdsSpec lib = loadLibrarySpec();
    lib.members = {loadModuleMember("PROG", loadModuleRecords(m), moduleStats(m, stats))};
    lib.members[0].aliases = {{"PROGA", 0x10}};
    const PdsImage image = buildPdsImage(lib);
    const MemberEntry entry = directoryEntry(image, "PROG");
    const LoadModule module = readBuiltModule(image, "PROG");

    std::vector<std::string> expected = {"Dump of USER1.LOADLIB(PROG)", "", "Directory Entry:"};
    // The main entry is 36 bytes long, 12 before the user data and 24 of it, which takes two dump
    // lines.
    add(expected, hexLines(0, Bytes(entry.bytes.begin(), entry.bytes.begin() + 36)));
    add(expected, {"Module size: 000028 (40)", "Entry point: 000000", "Attributes:  RMODE(ANY),AMODE(31),REUS(RENT),AC(1)",
                   "Alias PROGA    entry point: 000010", "Link Edit IDR Data:"});
    add(expected, hexLines(0, linkEditIdrData()));
    add(expected, {"", "CESD 0001  RSECT PROG    ", "Address: 000000", "Length:  000022 (34)", "AMODE:   31",
                   "IDENTIFY('V1')", "Translator IDR Data:"});
    add(expected, hexLines(0, translatorEntry("5741SC103", 2, 1, 0x21112F)));
    // PROGE has no CESD heading of its own. The label is listed within the report of the section
    // it belongs to.
    add(expected, {"    0002 ENTRY PROGE     000010", "Data:"});
    add(expected, hexLines(0, text));
    add(expected, {"RLD items:", "    0003 1C 000004  V(SUB)", "    0001 08 000008  AL3(PROG)",
                   "    0003 9C 00000C  V(SUB)  [unresolved]", "    0007 0C 000010  A(ESDID 0007 undefined)",
                   "    0004 0E 000014  A(-WEAK)", "    0002 0C 000018  A(PROGE)", "", "CESD 0003  EXTRN SUB     ", "",
                   "CESD 0004  WXTRN WEAK     [never call]"});
    EXPECT_EQ(report(module), expected);
}

TEST(LoadModuleDump, HexBlockLines) {
    struct Case {
        const char* name;
        std::size_t length;
        std::uint32_t start;
    };
    Bytes bytes;
    for (int i = 0; i < 70; ++i) bytes.push_back(static_cast<std::uint8_t>(0xC1 + (i * 7) % 0x3E));
    for (const Case c : {Case{"empty", 0, 0}, Case{"one", 1, 0x10}, Case{"full", 32, 0}, Case{"oneMore", 33, 0x7FF0},
                         Case{"three", 70, 0xFFFFFF00}}) {
        SCOPED_TRACE(c.name);
        LineCollector sink;
        const Bytes part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(c.length));
        ASSERT_TRUE(writeHexBlock(defaultTranslationTables(), sink, "Head:", ByteView(part.data(), part.size()), c.start).ok());
        std::vector<std::string> expected = {"Head:"};
        add(expected, hexLines(c.start, part));
        EXPECT_EQ(sink.lines, expected);
        for (std::size_t i = 1; i < sink.lines.size(); ++i) EXPECT_EQ(sink.lines[i].size(), 120u);
    }
    LineCollector noHeading;
    ASSERT_TRUE(writeHexBlock(defaultTranslationTables(), noHeading, nullptr, ByteView(bytes.data(), 3), 0).ok());
    EXPECT_EQ(noHeading.lines, hexLines(0, Bytes(bytes.begin(), bytes.begin() + 3)));
}

TEST(LoadModuleDump, RldItemDescriptions) {
    struct Case {
        std::uint8_t flag;
        std::uint16_t r;
        const char* description;
    };
    // The bits X'0C' hold the length minus 1 and X'40' adds 4, so X'08' is AL3 and X'4C' is AL8; a
    // length of 4 is not shown for A, V, Q and J. X'10' selects V, X'20' Q and X'30' J, or CXD for
    // ESDID 0. X'70' is the relative type, where a further X'08' means 4 bytes instead of 2. X'02'
    // gives the minus sign and X'80' the unresolved note. The last case, X'FA', combines them:
    // X'80' + X'70' + X'08' + X'02'.
    const Case cases[] = {
        {0x0C, 1, "A(PROG)"},      {0x08, 1, "AL3(PROG)"}, {0x4C, 1, "AL8(PROG)"},  {0x00, 1, "AL1(PROG)"},
        {0x04, 1, "AL2(PROG)"},    {0x40, 1, "AL5(PROG)"}, {0x1C, 2, "V(SUB)"},     {0x18, 2, "VL3(SUB)"},
        {0x2C, 1, "Q(PROG)"},      {0x70, 1, "RI2(PROG)"}, {0x78, 1, "RI4(PROG)"},  {0x30, 0, "CXD"},
        {0x3C, 1, "J(PROG)"},      {0x0E, 1, "A(-PROG)"},  {0x9C, 2, "V(SUB)  [unresolved]"},
        {0x1C, 3, "V(unnamed)"},   {0x0C, 9, "A(ESDID 0009 undefined)"}, {0x0C, 0, "A(ESDID 0000 undefined)"},
        {0xFA, 2, "RI4(-SUB)  [unresolved]"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        LoadModuleSpec m;
        // PROG is ESDID 1, SUB 2 and the private code without a name 3. The cases with 0 and 9
        // therefore point at no entry.
        m.cesd = {sdEntry("PROG", 0, 8), erEntry("SUB"), pcEntry(8, 8)};
        m.linkEditIdr.clear();
        m.text = {{0, Bytes(16, 0), {{c.r, 1, c.flag, 0x04}}}};
        const LoadModule module = readBuiltModule(m);
        char head[40];
        std::snprintf(head, sizeof head, "    %04X %02X 000004  ", c.r, c.flag);
        EXPECT_EQ(entryLines(report(module), "RLD items:"), std::vector<std::string>{head + std::string(c.description)});
    }
}

TEST(LoadModuleDump, EntryHeadingsAndModes) {
    struct Case {
        const char* name;
        Bytes entry;
        std::uint8_t recordFlags;
        std::vector<std::string> lines;  // the heading and what follows it, up to the data
    };
    // In a section's flag byte X'03' holds the AMODE (1 is 24, 2 is 31, 3 is ANY), X'10' means
    // AMODE 64, X'04' RMODE ANY, X'20' RMODE 64 and X'08' an RSECT. For sections these bits count
    // only if the CESD record has the flag X'80': with X'0F' and no such flag the heading is a
    // plain CSECT without modes. The common section shows its AMODE without the record flag. Names
    // are padded to 8 characters, so the never-call note stays in one column.
    const Case cases[] = {
        {"unnamedPrivateCode", pcEntry(0, 0), 0x00, {"CESD 0002  CSECT (unnamed)", "Address: 000000", "Length:  000000 (0)"}},
        {"readOnlyAmode64", sdEntry("RO", 0, 0, 0x18), 0x80,
         {"CESD 0002  RSECT RO      ", "Address: 000000", "Length:  000000 (0)", "AMODE:   64"}},
        {"rmode64Amode24", sdEntry("S", 0, 0, 0x21), 0x80,
         {"CESD 0002  CSECT S       ", "Address: 000000", "Length:  000000 (0)", "RMODE:   64", "AMODE:   24"}},
        {"rmodeAnyAmodeAny", sdEntry("S", 0, 0, 0x07), 0x80,
         {"CESD 0002  CSECT S       ", "Address: 000000", "Length:  000000 (0)", "RMODE:   ANY", "AMODE:   ANY"}},
        {"flagsNotValid", sdEntry("S", 0, 0, 0x0F), 0x00, {"CESD 0002  CSECT S       ", "Address: 000000", "Length:  000000 (0)"}},
        {"quadwordSection", cesdEntry("Q", 0x0D, 0, 0x02, 0), 0x80,
         {"CESD 0002  CSECT Q       ", "Align:   16", "Address: 000000", "Length:  000000 (0)", "AMODE:   31"}},
        {"quadwordCommon", cesdEntry("QC", 0x0F, 0, 0x00, 0), 0x00,
         {"CESD 0002  COM QC      ", "Align:   16", "Address: 000000", "Length:  000000 (0)"}},
        {"common", cmEntry("C", 0, 0, 0x01), 0x00, {"CESD 0002  COM C       ", "Address: 000000", "Length:  000000 (0)", "AMODE:   24"}},
        {"pseudoRegister", prEntry("PR", 4, 8), 0x00, {"CESD 0002  DXD PR      ", "Address: 000000", "Length:  000004 (4)", "Align:   8"}},
        {"external", erEntry("EXT"), 0x00, {"CESD 0002  EXTRN EXT     "}},
        {"externalNeverCall", erEntry("EXT", true), 0x00, {"CESD 0002  EXTRN EXT      [never call]"}},
        {"weakExternal", wxEntry("W"), 0x00, {"CESD 0002  WXTRN W       "}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadModuleSpec m;
        // BASE comes first, so the entry under test is number 0002 as in the headings above.
        m.cesd = {sdEntry("BASE", 0, 0), c.entry};
        m.cesdFlags = c.recordFlags;
        m.linkEditIdr.clear();
        const std::vector<std::string> lines = report(readBuiltModule(m));
        // Nothing but the attributes between the entry point and the first entry report.
        ASSERT_GE(lines.size(), 9u);
        // The lines before it are the title, an empty line, the directory heading, two dump lines,
        // the module size and the entry point. That makes the attributes line number 7, counted
        // from 0.
        EXPECT_EQ(lines[7].rfind("Attributes:", 0), 0u);
        EXPECT_EQ(lines[8], "");
        std::vector<std::string> got = entryLines(lines, c.lines[0]);
        // entryLines returns only what follows the heading. Putting the heading back lets the
        // whole block be compared, which also shows that a section without length gets no data
        // heading.
        got.insert(got.begin(), c.lines[0]);
        EXPECT_EQ(got, c.lines);
    }
}

TEST(LoadModuleDump, SectionBeyondTheModuleText) {
    struct Case {
        const char* name;
        std::uint32_t address, length;
        std::size_t shown;
        const char* endLine;
    };
    // Module size 0x40.
    const Case cases[] = {
        {"inside", 0x20, 0x20, 0x20, nullptr},
        {"partly", 0x30, 0x18, 0x10, "Module text ends at 000040 (8 bytes of the section beyond it)"},
        {"wholly", 0x50, 0x10, 0, "Module text ends at 000040 (16 bytes of the section beyond it)"},
        {"farAway", 0xFFFFF0, 0xFFFFFF, 0, "Module text ends at 000040 (16777215 bytes of the section beyond it)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LoadModuleSpec m;
        m.cesd = {sdEntry("BASE", 0, 0x20), sdEntry("FAR", c.address, c.length)};
        m.linkEditIdr.clear();
        Bytes text(0x40);
        for (std::size_t i = 0; i < text.size(); ++i) text[i] = static_cast<std::uint8_t>(i);
        m.text = {{0, text}};
        LoadModuleStats stats;
        stats.moduleSize = 0x40;
        const std::vector<std::string> lines = report(readBuiltModule(m, stats));
        // The minimum keeps the iterators inside the text. For a section that starts behind it the
        // range is empty, and just the closing line is expected.
        std::vector<std::string> expected = hexLines(c.address, Bytes(text.begin() + std::min<std::size_t>(c.address, 0x40),
                                                                      text.begin() + std::min<std::size_t>(c.address, 0x40) +
                                                                          static_cast<std::ptrdiff_t>(c.shown)));
        if (c.endLine != nullptr) expected.push_back(c.endLine);
        const auto far = std::find(lines.begin(), lines.end(), "CESD 0002  CSECT FAR     ");
        ASSERT_NE(far, lines.end());
        // The search starts at FAR's heading, because BASE has data of its own and entryLines
        // takes the first match.
        EXPECT_EQ(entryLines(std::vector<std::string>(far, lines.end()), "Data:"), expected);
    }
}

TEST(LoadModuleDump, ScatterTablesAndSymData) {
    LoadModuleSpec m;
    m.cesd = {sdEntry("PROG", 0, 0x10)};
    m.linkEditIdr.clear();
    m.translateTable = Bytes{1, 2, 3, 4, 5, 6};
    m.scatterTable = Bytes(40, 0xC1);
    m.symCards = {Bytes(80, 0xC2), Bytes(80, 0xC3)};
    LoadModuleStats stats;
    stats.attributes1 = 0x03;  // scatter format added by the builder; only loadable added here
    stats.attributes1 = static_cast<std::uint8_t>(stats.attributes1 | 0x08);
    stats.ssi = std::array<std::uint8_t, 4>{0x12, 0x34, 0xAB, 0xCD};
    stats.authorizationCode.reset();
    const std::vector<std::string> lines = report(readBuiltModule(m, stats));
    // No AC word is expected, since the authorization code was reset above.
    std::vector<std::string> expected = {"Attributes:  RMODE(24),OL,SCTR", "", "Translate table:"};
    expected[0] += ",SSI(1234ABCD)";
    add(expected, hexLines(0, m.translateTable));
    expected.push_back("Scatter table:");
    add(expected, hexLines(0, m.scatterTable));
    add(expected, {"", "TEST data:"});
    add(expected, hexLines(0, m.symCards[0]));
    // Each SYM card begins a new dump line, although the addresses run on. The first 80 bytes take
    // lines of 32, 32 and 16 bytes, and the second card starts at address 80 instead of filling up
    // the short line.
    add(expected, hexLines(80, m.symCards[1]));
    expected.push_back("");
    const auto at = std::find_if(lines.begin(), lines.end(), [](const std::string& l) { return l.rfind("Attributes:", 0) == 0; });
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(std::vector<std::string>(at, at + static_cast<std::ptrdiff_t>(expected.size())), expected);
}

TEST(LoadModuleDump, AttributeWords) {
    struct Case {
        std::uint8_t attributes1, attributes2, amode;
        bool rmodeAny, pageAlign;
        const char* line;
    };
    // NX appears when the X'02' bit is off, so the first case has it on to get a line without
    // further words. X'C2' with X'01' in the second byte reports only REFR, the strongest reuse
    // value. X'3A' is X'20' + X'10' + X'08' + X'02', and the words come in a fixed order, not in
    // the order of the bits.
    const Case cases[] = {
        {0x02, 0x00, 0, false, false, "Attributes:  RMODE(24)"},
        {0x00, 0x00, 1, false, false, "Attributes:  RMODE(24),AMODE(64),NX"},
        {0xC2, 0x01, 3, true, false, "Attributes:  RMODE(ANY),AMODE(ANY),REUS(REFR)"},
        {0x42, 0x00, 2, false, false, "Attributes:  RMODE(24),AMODE(31),REUS(SERIAL)"},
        {0x3A, 0x00, 0, false, true, "Attributes:  RMODE(24),TEST,OL,OVLY,ALIGN4K"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        LoadModuleSpec m;
        m.cesd = {sdEntry("PROG", 0, 8)};
        LoadModuleStats stats;
        stats.attributes1 = c.attributes1;
        stats.attributes2 = c.attributes2;
        stats.amode = c.amode;
        stats.rmodeAny = c.rmodeAny;
        // X'20' is the page alignment bit, added to the X'80' that both values have.
        stats.flags1 = c.pageAlign ? 0xA0 : 0x80;
        stats.authorizationCode.reset();
        const std::vector<std::string> lines = report(readBuiltModule(m, stats));
        ASSERT_GT(lines.size(), 7u);
        EXPECT_EQ(lines[7], c.line);
    }
}

TEST(LoadModuleDump, FailedWriteEndsTheReport) {
    LoadModuleSpec m;
    m.cesd = {sdEntry("PROG", 0, 0x100), erEntry("SUB")};
    m.text = {{0, Bytes(0x100, 0xC1), {{2, 1, 0x1C, 0}}}};
    const LoadModule module = readBuiltModule(m);
    LineCollector whole;
    ASSERT_TRUE(dumpLoadModule(defaultTranslationTables(), module, "PROG", whole).ok());
    for (std::size_t n : {std::size_t{0}, std::size_t{3}, whole.lines.size() / 2, whole.lines.size() - 1}) {
        SCOPED_TRACE(n);
        LineCollector sink;
        sink.failAfter = n;
        const Status s = dumpLoadModule(defaultTranslationTables(), module, "PROG", sink);
        ASSERT_TRUE(s.failed());
        EXPECT_EQ(s.message(), sink.failureMessage);
        EXPECT_EQ(sink.lines.size(), n);
    }
}

}  // namespace
}  // namespace opl
