// CODEPAGE_ASCII=1208: text, dumps, reports and file names in UTF-8, checked against the
// published tables of ../shared/codepages and against iconv.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "pds_builder.h"
#include "program_runner.h"
#include "utf8_encoder.h"

namespace opl {
namespace {

using namespace fixture;
namespace fs = std::filesystem;

std::size_t utf8Characters(const std::string& s) {
    std::size_t n = 0;
    // Continuation bytes have the form 10xxxxxx and are not counted, so Ø, which is C3 98, adds 1
    // for C3 and 0 for 98.
    for (const char c : s) n += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return n;
}

// The published table of a page, or none when ../shared is absent.
std::optional<std::array<char32_t, 256>> publishedTable(int page) {
    std::ifstream in(fs::path(OPL_SHARED_DIR) / "codepages" / ("cp" + std::to_string(page) + ".txt"));
    if (!in) return std::nullopt;
    std::array<char32_t, 256> table{};
    int rows = 0;
    for (std::string line; std::getline(in, line);) {
        if (line.empty() || line[0] == '#') continue;
        unsigned byte = 0, code = 0;
        // A line such as "C1 0041" gives byte 0xC1 and code 0x41. A line that does not read like
        // that rejects the whole table, since a partly filled one would put zeros among the
        // expected characters.
        if (std::sscanf(line.c_str(), "%2x %4x", &byte, &code) != 2 || byte > 255) return std::nullopt;
        table[byte] = code;
        ++rows;
    }
    if (rows != 256) return std::nullopt;
    return table;
}

// Where the catalogue departs on purpose from the published files.
const std::map<int, std::map<int, char32_t>> DEPARTURES = {{273, {{0xBC, 0x203E}}}};

Bytes sequentialFile(const std::vector<Bytes>& records, std::int32_t lrecl) {
    DataSetSpec d = sequentialDataSet("USER1.DATA", RECFM_F | RECFM_B, lrecl, lrecl * 10, {});
    d.data.clear();
    for (const Bytes& r : records) d.data.push_back(dataRecord(r));
    return buildXmit(XmitSpec{.dataSets = {d}});
}

struct Extracted {
    RunResult run;
    std::string output;
};

// Runs the program once in a folder of its own, with both code pages passed through the
// environment. The output stays empty when no file was written, so run.status is what tells a
// failed run from an empty result.
Extracted extract(const Bytes& file, std::vector<std::string> options, const std::string& asciiPage,
                  const std::string& ebcdicPage = "1047") {
    TempDir dir;
    EXPECT_TRUE(writeFile(dir.file("in.xmi"), file));
    std::vector<std::string> args{"-e", "-defaults", "-out", dir.file("out")};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(dir.file("in.xmi"));
    RunSettings settings;
    settings.env = {{"CODEPAGE_ASCII", asciiPage}, {"CODEPAGE_EBCDIC", ebcdicPage}};
    Extracted e{runOpl(args, settings), ""};
    if (fileExists(dir.file("out"))) e.output = readFileText(dir.file("out"));
    return e;
}

std::string iconvToEbcdic(const std::string& utf8, int page) {
    TempDir dir;
    {
        std::ofstream(dir.file("in"), std::ios::binary) << utf8;
    }
    char name[16];
    // At least three digits are written: 37 gives IBM037, 1047 gives IBM1047.
    std::snprintf(name, sizeof name, "IBM%03d", page);
    const std::string command = std::string("iconv -f UTF-8 -t ") + name + " " + dir.file("in") + " > " +
                                dir.file("out") + " 2>/dev/null";
    // This text cannot equal the 256 bytes the caller expects, so a failed iconv shows up as a
    // failed comparison.
    if (std::system(command.c_str()) != 0) return "(iconv failed)";
    return readFileText(dir.file("out"));
}

// The tests' own encoder, which every expectation below is made with, at the edges of
// each sequence length.
TEST(Utf8Output, FixtureEncoderMakesEachSequenceLength) {
    const struct {
        char32_t codePoint;
        const char* bytes;
    } cases[] = {
        {0x41, "A"},           {0x7F, "\x7F"},          {0x80, "\xC2\x80"},         {0xFF, "\xC3\xBF"},
        {0x7FF, "\xDF\xBF"},   {0x800, "\xE0\xA0\x80"}, {0xFFFD, "\xEF\xBF\xBD"},   {0xFFFF, "\xEF\xBF\xBF"},
        {0x10000, "\xF0\x90\x80\x80"}, {0x10FFFF, "\xF4\x8F\xBF\xBF"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(utf8Of(c.codePoint), c.bytes) << std::hex << static_cast<std::uint32_t>(c.codePoint);
    EXPECT_EQ(latin1ToUtf8("A\xA9\xFF"), "A\xC2\xA9\xC3\xBF");
}

TEST(Utf8Output, EveryByteOfTheEbcdicPagesAsThePublishedTablesGiveIt) {
    if (!publishedTable(1047)) GTEST_SKIP() << "../shared/codepages is absent";
    // An empty conversion shows whether iconv is there and knows IBM1047; if not, just the
    // comparison with the published tables is made.
    const bool haveIconv = std::system("iconv -f UTF-8 -t IBM1047 < /dev/null > /dev/null 2>&1") == 0;
    Bytes all(256);
    for (int b = 0; b < 256; ++b) all[static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b);
    const std::string allBytes(all.begin(), all.end());
    const Bytes file = sequentialFile({all}, 256);
    for (const int page : {37, 1047, 273, 277, 1140, 1141, 1142, 1143, 1144, 1145, 1146, 1147, 1148, 1149}) {
        SCOPED_TRACE(page);
        std::array<char32_t, 256> table = *publishedTable(page);
        std::string expected;
        // The listed characters replace the published ones for their bytes: X'BC' of 273 is
        // expected as U+203E. For a page without an entry the map is empty.
        const auto departures = DEPARTURES.count(page) ? DEPARTURES.at(page) : std::map<int, char32_t>{};
        for (int b = 0; b < 256; ++b)
            expected += utf8Of(departures.count(b) ? departures.at(b) : table[static_cast<std::size_t>(b)]);
        const Extracted e = extract(file, {"-type", "text", "-lrecl", "256", "-nostrip", "-tabs", "0", "-unix"},
                                    "1208", std::to_string(page));
        ASSERT_EQ(e.run.status, 0) << e.run.err;
        EXPECT_EQ(e.output, expected + "\n");
        // Back to EBCDIC through iconv: where the tables agree, every byte comes back.
        if (haveIconv && departures.empty()) {
            // Only the last line end is taken off. The line feed that X'25' gives in 1047 is part
            // of the converted text and has to stay.
            EXPECT_EQ(iconvToEbcdic(e.output.substr(0, e.output.size() - 1), page), allBytes);
        }
    }
}

Bytes e1047(std::initializer_list<int> bytes) {
    Bytes out;
    for (const int b : bytes) out.push_back(static_cast<std::uint8_t>(b));
    return out;
}

TEST(Utf8Output, TextLinesAreTheLatin1LinesInUtf8) {
    // 1047: X'63' Ä, X'B0' ¬, X'40' blank, X'E7' X.
    const Bytes line = e1047({0x63, 0xB0, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0xE7, 0x63, 0x40, 0x40, 0x63});
    struct Case {
        const char* name;
        std::vector<std::string> options;
        const char* expected;  // nullptr: only the agreement with 819 is checked
    };
    const Case cases[] = {
        {"TabStopsCountCharacters", {"-tabs", "8", "-strip", "-lrecl", "13"}, "\u00C4\u00AC\tX\u00C4  \u00C4\n"},
        {"WidthCountsCharacters", {"-tabs", "0", "-nostrip", "-trunc", "-lrecl", "2"}, "\u00C4\u00AC\n"},
        {"TabsOfFour", {"-tabs", "4", "-nostrip", "-lrecl", "13"}, nullptr},
        {"DosLineEnds", {"-tabs", "0", "-strip", "-dos", "-lrecl", "13"}, "\u00C4\u00AC      X\u00C4  \u00C4\r\n"},
    };
    const Bytes file = sequentialFile({line, line}, 13);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::string> options{"-type", "text"};
        options.insert(options.end(), c.options.begin(), c.options.end());
        const Extracted utf8 = extract(file, options, "1208");
        const Extracted latin1 = extract(file, options, "819");
        // Both pages have to end with the same status, whatever it is. The 819 run is the
        // yardstick for the text too, as every character in the record is a Latin-1 one.
        ASSERT_EQ(utf8.run.status, latin1.run.status) << utf8.run.err;
        EXPECT_EQ(utf8.output, latin1ToUtf8(latin1.output));
        if (c.expected) {
            // The file holds the same record twice, so the expected line comes twice; a column
            // count carried over from the first line would spoil the second.
            EXPECT_EQ(utf8.output, std::string(c.expected) + c.expected);
        }
    }
}

TEST(Utf8Output, DumpCharacterColumnShowsTheCharacters) {
    // ¬ (X'B0' in 1047; X'5F' is ^), Ä, NEL (a control), NBSP, A; then blanks for a second line.
    Bytes record = e1047({0xB0, 0x63, 0x15, 0x41, 0xC1});
    // At 32 bytes a line, 45 bytes fill one line and leave 13 for the next.
    record.resize(45, 0x40);
    const Bytes file = sequentialFile({record}, 45);
    const Extracted utf8 = extract(file, {"-type", "dump", "-unix"}, "1208");
    const Extracted latin1 = extract(file, {"-type", "dump", "-unix"}, "819");
    ASSERT_EQ(utf8.run.status, 0) << utf8.run.err;
    std::istringstream u(utf8.output), l(latin1.output);
    std::string uLine, lLine;
    std::size_t lines = 0;
    while (std::getline(u, uLine) && std::getline(l, lLine)) {
        EXPECT_EQ(utf8Characters(uLine), lLine.size()) << uLine;  // the same width in characters
        ++lines;
        if (uLine.rfind("00000000", 0) == 0) {
            // NEL and NBSP are each shown as a blank; these five characters and 27 blanks fill the
            // line.
            EXPECT_NE(uLine.find("|\u00AC\u00C4  A" + std::string(27, ' ') + "|"), std::string::npos) << uLine;  // 32 a line
        }
    }
    EXPECT_GE(lines, 4u);
    EXPECT_FALSE(std::getline(u, uLine));
}

TEST(Utf8Output, ReportsAndFileNamesCarryTheNationalCharacters) {
    // EBCDIC X'7C' is Ø in 277 (@ in 1047, with which the fixture is written).
    PdsSpec pds = pdsSpec("USER1.A@");
    pds.members = {textMember("A@", {"LINE"}, IspfStats{})};
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("in.xmi"), buildPdsXmit(pds)));
    RunSettings settings;
    settings.env = {{"CODEPAGE_ASCII", "1208"}, {"CODEPAGE_EBCDIC", "277"}};
    RunSettings latin1 = settings;
    // env[0] is CODEPAGE_ASCII, so the order of the list above matters.
    latin1.env[0].second = "819";

    const RunResult s = runOpl({"-s", dir.file("in.xmi")}, settings);
    EXPECT_NE(s.out.find("DSN:       USER1.A\u00D8\n"), std::string::npos) << s.out;
    const RunResult l = runOpl({"-l", dir.file("in.xmi")}, settings);
    const RunResult l819 = runOpl({"-l", dir.file("in.xmi")}, latin1);
    EXPECT_EQ(l.out, latin1ToUtf8(l819.out));
    // Ø counts as one character when the name is padded to 8: two characters and six blanks.
    // Padding by bytes would give five blanks.
    EXPECT_NE(l.out.find("\nA\u00D8      "), std::string::npos) << l.out;

    // The A of the member name becomes lower case in the file name and Ø does not. With 1208 Ø is
    // the two bytes C3 98 in the name, with 819 the single byte D8.
    for (const auto& [env, name] : {std::pair{settings, std::string("a\u00D8.txt")}, std::pair{latin1, std::string("a\xD8.txt")}}) {
        TempDir out;
        const RunResult e = runOpl({"-e", "-defaults", "-all", "-type", "text", "-out", out.file("&m.txt"), dir.file("in.xmi")}, env);
        ASSERT_EQ(e.status, 0) << e.err;
        EXPECT_EQ(listDirectory(out.path()), std::vector<std::string>{name});
        EXPECT_NE(e.out.find(out.file(name) + " created with 1 records"), std::string::npos) << e.out;
    }
    // A name typed in UTF-8 after -m selects the member, as a pattern does.
    for (const char* typed : {"A\u00D8", "%\u00D8", "*"}) {
        TempDir out;
        const RunResult e = runOpl({"-e", "-defaults", "-type", "text", "-out", out.file("&m.txt"), dir.file("in.xmi"),
                                    "-m", typed}, settings);
        EXPECT_EQ(e.status, 0) << typed << e.err;
        EXPECT_EQ(listDirectory(out.path()), std::vector<std::string>{"a\u00D8.txt"}) << typed;
    }
}

TEST(Utf8Output, AsciiOptionOfBinaryTypesUsesLatin1) {
    const Bytes file = sequentialFile({e1047({0x63, 0xB0, 0x9F, 0xC1})}, 4);
    const Extracted utf8 = extract(file, {"-type", "convert", "-format", "f", "-ascii", "-lrecl", "4"}, "1208");
    const Extracted latin1 = extract(file, {"-type", "convert", "-format", "f", "-ascii", "-lrecl", "4"}, "819");
    ASSERT_EQ(utf8.run.status, 0) << utf8.run.err;
    // The record keeps its length of 4 because Latin-1 has one byte per character; in UTF-8 these
    // four characters would take 7.
    EXPECT_EQ(utf8.output, latin1.output);
    // The literal is split because \xA4A would be read as one longer hexadecimal escape.
    EXPECT_EQ(utf8.output, "\xC4\xAC\xA4" "A");
}

}  // namespace
}  // namespace opl
