// Text lines, byte for byte: stripping, truncation, translation through the active
// tables, tab compression and line ends. Each case extracts a sequential data set of
// the given records as text and compares the whole output file.
#include <cstdio>
#include <cstring>
#include <ostream>

#include "codepage/table_translation.h"

#include "output/text_lines.h"
#include "text_dump_fixture.h"

namespace opl {
namespace {

using namespace fixture;
using namespace extracttest;
using namespace textdumptest;

// Builds records as EBCDIC bytes, extracts them as text and compares the resulting files and
// return codes, then calls the line routines directly on byte buffers. The table-driven cases go
// through textRequest and extractSequential, while the direct tests set the fast routines against
// slow reference formatters written here. tabsOneStretchAtATime is the reference for tab
// compression and also the last step of plainAsciiLine, so the tab rule is stated once for both.
// Translation depends on the active tables, which several tests set through an ActiveTables object
// held while the extract runs.
Bytes letters(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = ebcdic("ABCDEFGHIJKLMNOPQRSTUVWXYZ")[i % 26];
    return b;
}
// What letters(n) must become under the default tables. The alphabet cycle makes a wrong cut
// visible: 80 letters end in B (79 % 26 = 1), and an 81st would be C.
std::string asciiLetters(std::size_t n) {
    std::string s;
    for (std::size_t i = 0; i < n; ++i) s += static_cast<char>('A' + i % 26);
    return s;
}

// One row of the whole-file table. A row with a nonzero returnCode must also set message, because
// the test compares both and then ignores expected.
struct TextCase {
    const char* name;
    std::vector<Bytes> records;
    std::uint8_t options;
    // 0 turns tab compression off.
    std::uint8_t tabWidth;
    std::uint32_t lineEnd;
    std::uint32_t recordLength;  // 0: the data set's LRECL (80)
    std::string expected;        // the whole file
    ReturnCode returnCode = 0;   // a failure leaves no file
    const char* message = nullptr;
};
// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// TextCase. Failures then show the case name instead of a dump of the struct's bytes.
void PrintTo(const TextCase& c, std::ostream* os) { *os << c.name; }

constexpr std::uint8_t STRIP = OPT_STRIP, TRUNC = OPT_TRUNCATE;
constexpr std::uint32_t LF = LINE_END_UNIX, CRLF = LINE_END_DOS;

// Records keep the length given here and are not padded to the LRECL of 80: an unstripped AB gives
// just AB, and letters(81) can exceed the maximum. A tab already in the data counts as one column.
// In DataTabIsNotExpanded, columns 0 to 7 hold A, the tab, two blanks, B and three blanks, so
// those last three become a tab, while the three blanks in columns 8 to 10 stand before C and
// stay.
std::vector<TextCase> cases() {
    // The 80-byte record less the five letters of ABCDE.
    const std::string blanks75(75, ' ');
    return {
        // Stripping and line ends.
        {"StripWithDosLineEnd", {ebcdicPadded("ABCDE", 80)}, STRIP, 0, CRLF, 0, "ABCDE\r\n"},
        {"NoStripKeepsTrailingBlanks", {ebcdicPadded("ABCDE", 80)}, 0, 0, LF, 0, "ABCDE" + blanks75 + "\n"},
        {"DefaultLineEndIsLineFeed", {ebcdic("AB"), ebcdic("CD")}, STRIP, 0, LINE_END_DEFAULT, 0, "AB\nCD\n"},
        {"CarriageReturnLineEnd", {ebcdic("AB"), ebcdic("CD")}, STRIP, 0, LINE_END_CR, 0, "AB\rCD\r"},
        {"DosLineEndOnEveryLine", {ebcdic("AB"), ebcdic("CD")}, 0, 0, CRLF, 0, "AB\r\nCD\r\n"},
        {"StripEmptiesABlankRecord", {ebcdicPadded("", 80), ebcdic("X")}, STRIP, 0, LF, 0, "\nX\n"},
        {"StripKeepsLeadingAndInnerBlanks", {ebcdic("  A  B   ")}, STRIP, 0, LF, 0, "  A  B\n"},
        // X'00' X'05' X'25' X'40' translate to X'20' or below and go; X'15' (to X'85')
        // and X'07' (to X'7F') stay.
        {"StripDropsWhatTranslatesToControls", {concat({ebcdic("AB"), {0x15, 0x40, 0x25, 0x05, 0x00}})}, STRIP, 0,
         LF, 0, "AB\x85\n"},
        {"StripKeepsDelete", {concat({ebcdic("AB"), {0x07, 0x40}})}, STRIP, 0, LF, 0, "AB\x7F\n"},
        // Truncation.
        {"LongerThanMaximumFails", {ebcdic("OK"), letters(81)}, 0, 0, LF, 0, "", RC_TRUNCATED,
         "Record would be truncated"},
        {"ExactlyTheMaximumFits", {letters(80)}, 0, 0, LF, 0, asciiLetters(80) + "\n"},
        {"TruncateCuts", {letters(81)}, TRUNC, 0, LF, 0, asciiLetters(80) + "\n"},
        {"TruncateToGivenLength", {letters(16)}, TRUNC, 0, LF, 10, asciiLetters(10) + "\n"},
        {"CutComesBeforeStrip", {concat({letters(78), ebcdic("  X")})}, TRUNC | STRIP, 0, LF, 0,
         asciiLetters(78) + "\n"},
        {"StripComesBeforeTheLengthCheck", {concat({letters(80), ebcdic("     ")})}, STRIP, 0, LF, 0,
         asciiLetters(80) + "\n"},
        {"StrippedButStillTooLongFails", {concat({letters(81), ebcdic("     ")})}, STRIP, 0, LF, 0, "", RC_TRUNCATED,
         "Record would be truncated"},
        // Tab compression.
        {"TabsEightReachTheStop", {ebcdic("AB      CD")}, STRIP, 8, LF, 0, "AB\tCD\n"},
        {"TabsEightOneBlankBeforeTheStop", {ebcdic("ABCDEFG H")}, STRIP, 8, LF, 0, "ABCDEFG H\n"},
        {"TabsEightTwoBlanksAcrossAStop", {ebcdic("ABCDEFG HIJKLMN  O")}, STRIP, 8, LF, 0, "ABCDEFG HIJKLMN  O\n"},
        {"TabsEightSeveralStops", {ebcdic("        X       Y")}, STRIP, 8, LF, 0, "\tX\tY\n"},
        {"TabsEightNineBlanks", {ebcdic("         X")}, STRIP, 8, LF, 0, "\t X\n"},
        {"TabsFourLeadingBlanks", {ebcdic("    A")}, STRIP, 4, LF, 0, "\tA\n"},
        {"TabsAlwaysStrip", {ebcdicPadded("AB      CD", 80)}, 0, 8, CRLF, 0, "AB\tCD\r\n"},
        {"DataTabIsNotExpanded", {concat({ebcdic("A"), {0x05}, ebcdic("  B      C")})}, STRIP, 8, LF, 0,
         "A\t  B\t   C\n"},
        {"TabsWithoutCompressionKeepBlanks", {ebcdic("AB      CD")}, STRIP, 0, LF, 0, "AB      CD\n"},
    };
}

// The fixture base is already a GoogleTest fixture, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second ::testing::Test base.
class TextLines : public DefaultCodePages, public ::testing::WithParamInterface<TextCase> {};

TEST_P(TextLines, WholeFile) {
    const TextCase& c = GetParam();
    TempDir dir;
    ExtractRequest r = textRequest(c.options, c.tabWidth, c.lineEnd, c.recordLength);
    const Extracted x = extractSequential(dir, oneDataSet(rawSequential(RECFM_F | RECFM_B, 80, 3200, c.records)), r);
    EXPECT_EQ(x.last.returnCode, c.returnCode) << x.last.message;
    // A failed extract leaves no output to look up, so this branch has to return before the at()
    // call below, which would throw.
    if (c.returnCode != 0) {
        EXPECT_EQ(x.last.message, c.message);
        EXPECT_EQ(x.last.fileName, "(null)");
        EXPECT_TRUE(x.files.empty()) << "a failed text file is removed";
        return;
    }
    // The output of a sequential data set is looked up under an empty key, where member files are
    // looked up by member name. ASSERT stops here if it is absent, before at() can throw.
    ASSERT_EQ(x.files.count(""), 1u);
    EXPECT_EQ(stringOf(x.files.at("")), c.expected);
    EXPECT_EQ(x.last.recordCount, c.records.size());
}

// GoogleTest accepts only letters, digits and underscores in these generated names and needs them
// unique, so the name of a new case must keep to that.
INSTANTIATE_TEST_SUITE_P(Cases, TextLines, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<TextCase>& info) { return std::string(info.param.name); });

// The line builder on its own, including what the writer never hands it (blanks at the
// end of a line when stripping is off).
struct TabCase {
    const char* name;
    // Already in ASCII: the test calls compressTabs without naming a blank or tab byte, so its
    // default arguments apply.
    std::string line;
    std::uint32_t width;
    std::string expected;
};
void PrintTo(const TabCase& c, std::ostream* os) { *os << c.name; }

class CompressTabs : public ::testing::TestWithParam<TabCase> {};

TEST_P(CompressTabs, RewritesInPlace) {
    const TabCase& c = GetParam();
    Bytes line = bytesOf(c.line);
    line.push_back(0xEE);  // a guard byte that must stay untouched
    // The length passed leaves out the guard byte, so a write one past the line shows up in the
    // last check. The result is the new, possibly shorter, length.
    const std::uint32_t n = compressTabs(line.data(), static_cast<std::uint32_t>(c.line.size()), c.width);
    // Just the first n bytes are compared; what remains between n and the old length is left open.
    EXPECT_EQ(std::string(line.begin(), line.begin() + n), c.expected);
    EXPECT_EQ(line.back(), 0xEE);
}

// BlanksToTheEndAcrossAStop splits at width 4 into ABCD, EF with two blanks, and two blanks, which
// gives ABCDEF and two tabs. OnlyBlanks has nine blanks at width 8: eight become a tab and the
// ninth, alone in its stretch, stays a blank.
INSTANTIATE_TEST_SUITE_P(
    Cases, CompressTabs,
    ::testing::ValuesIn(std::vector<TabCase>{
        {"TwoLettersSixBlanks", "AB      CD", 8, "AB\tCD"},
        {"OneBlankBeforeStop", "ABCDEFG H", 8, "ABCDEFG H"},
        {"FourBlanksWidthFour", "    A", 4, "\tA"},
        {"SixteenBlanks", "                X", 8, "\t\tX"},
        {"RunEndingOneShortOfTheStop", "A     B", 8, "A     B"},
        {"EndOfLineCountsAsStop", "AB  ", 8, "AB\t"},
        {"OneBlankAtTheEndStays", "ABC ", 8, "ABC "},
        {"BlanksToTheEndAcrossAStop", "ABCDEF    ", 4, "ABCDEF\t\t"},
        {"ExistingTabsPassThrough", "A\t  B\t", 4, "A\t\tB\t"},
        {"OnlyBlanks", "         ", 8, "\t "},
        {"NothingToDo", "ABCDEFGHIJ", 4, "ABCDEFGHIJ"},
        {"BlankAtEveryStop", "ABC DEF GHI ", 4, "ABC DEF GHI "},
        {"Empty", "", 8, ""},
    }),
    [](const ::testing::TestParamInfo<TabCase>& info) { return std::string(info.param.name); });

// The line builder against a plain formatter, on lines of blanks and letters of every
// length up to 200 (several stops per 64 bytes, and runs across them), for the widths
// that take blanks 64 bytes at a time (4, 8) and others that go stretch by stretch.
std::string tabsOneStretchAtATime(const std::string& line, std::size_t width, char blank, char tab) {
    // Cuts the line at the tab stops and treats each stretch by itself, so a run of blanks across
    // a stop is judged once on either side. The last stretch may be short, and its end counts as a
    // stop.
    std::string out;
    // The width must not be 0, or start would never advance. Callers check this first.
    for (std::size_t start = 0; start < line.size(); start += width) {
        const std::string stretch = line.substr(start, width);
        // The number of bytes up to the last non-blank one. A stretch of blanks alone keeps 0 and
        // can become a single tab.
        const std::size_t kept = stretch.find_last_not_of(blank) == std::string::npos
                                     ? 0
                                     : stretch.find_last_not_of(blank) + 1;
        // A single trailing blank stays, as a tab would save nothing. At width 4, EF and two
        // blanks keep 2 of 4 bytes and become EF and a tab, while DEF and one blank is copied
        // unchanged.
        out += stretch.size() - kept >= 2 ? stretch.substr(0, kept) + tab : stretch;
    }
    return out;
}

TEST(TabCompression, AgreesWithAPlainFormatter) {
    // A fixed seed, so that a failing line comes back the same on the next run.
    std::uint32_t seed = 12345;
    // A linear congruential generator modulo 2^32. Its low bits repeat after short periods, so the
    // upper 16 are used. The comma operator stores the new seed first and then returns the shifted
    // value.
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    for (std::uint32_t width : {2u, 3u, 4u, 5u, 8u}) {
        // The second pair is the EBCDIC blank and tab, which checks that the two byte arguments
        // are honoured. The letters start at X'41', so none of them can be taken for the blank
        // X'40'.
        for (const auto& [blank, tab] : {std::pair<char, char>{' ', '\t'}, {'\x40', '\x05'}}) {
            for (std::size_t length = 0; length <= 200; ++length) {
                for (int round = 0; round < 6; ++round) {
                    std::string line(length, 'X');
                    // Runs from 0 in the first round, a line without blanks, to 100 in the sixth,
                    // a line of nothing but blanks.
                    const std::uint32_t blanks = round * 20;  // percent
                    for (char& c : line) c = next() % 100 < blanks ? blank : static_cast<char>('A' + next() % 26);
                    Bytes bytes = bytesOf(line);
                    bytes.push_back(0xEE);
                    const std::uint32_t n = compressTabs(bytes.data(), static_cast<std::uint32_t>(length), width,
                                                         static_cast<std::uint8_t>(blank), static_cast<std::uint8_t>(tab));
                    // ASSERT rather than EXPECT: the loops try 5 * 2 * 201 * 6 = 12060 lines, and
                    // one broken rule could otherwise report thousands of them.
                    ASSERT_EQ(std::string(bytes.begin(), bytes.begin() + n), tabsOneStretchAtATime(line, width, blank, tab))
                        << "width " << width << " line \"" << line << "\"";
                    ASSERT_EQ(bytes[length], 0xEE);
                }
            }
        }
    }
}

TEST(TabCompression, WidthZeroLeavesTheLine) {
    Bytes line = bytesOf("A      B  ");
    // With no tab stops the full length comes back. The two blanks at the end also stay, since
    // taking them off is the job of the strip and not of the tabs.
    EXPECT_EQ(compressTabs(line.data(), static_cast<std::uint32_t>(line.size()), 0), line.size());
    EXPECT_EQ(stringOf(line), "A      B  ");
}

// Single-byte text lines, each way this processor runs, against a plain formatter: the
// translation, the strip, the length check after it and the tabs, on records of every
// length to 300 and some beyond 1,024 (where the AVX-512 way hands the line on), mixed
// of bytes that become blanks, controls and letters, through tables where one byte,
// two bytes or none become the blank (the blanks then judged in the record or in the
// line).
std::string plainAsciiLine(const Bytes& record, const std::uint8_t* table, bool strip, std::uint32_t width,
                           std::uint32_t maximum, bool& tooLong) {
    // The order of steps is part of what is checked: translate, strip, judge the length, then
    // compress tabs. The strip looks at translated bytes, not at record bytes.
    std::string line;
    for (std::uint8_t b : record) line += static_cast<char>(table[b]);
    while (strip && !line.empty() && static_cast<std::uint8_t>(line.back()) <= 0x20) line.pop_back();
    // Judged before the tabs, so a line that compression would have shortened enough is still too
    // long.
    tooLong = line.size() > maximum;
    // A line no longer than one tab width is left as it is. This matters when strip is off: AB and
    // two blanks at width 8 stay four bytes here, while compressTabs alone would make them AB and
    // a tab. The test on width also keeps 0 away from the stretch loop.
    return width != 0 && line.size() > width && !tooLong ? tabsOneStretchAtATime(line, width, ' ', '\t') : line;
}

TEST(AsciiLines, EveryWayAgreesWithAPlainFormatter) {
    using Way = std::uint32_t (*)(std::uint8_t*, const std::uint8_t*, std::uint32_t, text_line_paths::AsciiLine);
    // The portable way runs on any processor; the AVX-512 way joins only when the processor
    // reports support, as its instructions could not be executed otherwise.
    std::vector<std::pair<const char*, Way>> ways = {{"portable", text_line_paths::portable}};
    if (text_line_paths::hasAvx512()) ways.emplace_back("avx512", text_line_paths::avx512);
    std::string ran;
    for (const auto& way : ways) ran += std::string(ran.empty() ? "" : " ") + way.first;
    // The list goes to the test report, the failure trace and standard output, so that a run which
    // covered just the portable way can be told from one that covered both.
    RecordProperty("ways", ran);
    SCOPED_TRACE("ways: " + ran);
    std::printf("ways: %s\n", ran.c_str());

    const TranslationTables defaults = defaultCodePages();
    std::vector<Bytes> tables(3, Bytes(defaults.ebcdicToAscii, defaults.ebcdicToAscii + 256));
    tables[1][0xC1] = ' ';  // two bytes become the blank
    for (int b = 0; b < 256; ++b) tables[2][static_cast<std::size_t>(b)] = static_cast<std::uint8_t>(b ^ 0x80);
    tables[2][0x20] = 'Z';  // and none

    std::vector<std::uint32_t> lengths;
    for (std::uint32_t n = 0; n <= 300; ++n) lengths.push_back(n);
    for (std::uint32_t n : {1023u, 1024u, 1025u, 1100u}) lengths.push_back(n);
    std::uint32_t seed = 4711;
    const auto next = [&seed] { return seed = seed * 1103515245u + 12345u, seed >> 16; };
    // Bytes kept behind the room for the line, to catch a vector store that runs past its end.
    constexpr std::size_t GUARD = 8;
    for (const Bytes& table : tables) {
        const PreparedTable prepared(table.data());
        // The one record byte that translates to a blank, or -1 when there is no single one. While
        // scanning, -2 marks a second find, so that a third cannot look like a first. With C1
        // added to the default table, X'40' sets 64, X'C1' turns it into -2, and the line after
        // the loop makes that -1.
        int blankSource = -1;
        // The 256 record bytes sorted by what they become: the blank, something else at or below
        // X'20', or a byte the strip must keep.
        Bytes blanks, controls, others;
        for (int b = 0; b < 256; ++b) {
            const std::uint8_t to = table[static_cast<std::size_t>(b)];
            (to == ' ' ? blanks : to <= 0x20 ? controls : others).push_back(static_cast<std::uint8_t>(b));
            if (to == ' ') blankSource = blankSource == -1 ? b : -2;
        }
        if (blankSource < 0) blankSource = -1;
        // An empty class would make the modulo by from.size() below divide by zero.
        if (blanks.empty()) blanks = controls;
        for (std::uint32_t length : lengths) {
            for (int round = 0; round < 4; ++round) {
                Bytes record(length);
                for (std::uint8_t& b : record) {
                    const std::uint32_t pick = next() % 100;
                    // The share of blanks grows by 20 percent a round, with 10 percent controls
                    // throughout. Round 0 has no blanks and 90 percent others; round 3 has 60
                    // percent blanks and 30 percent others.
                    const Bytes& from = pick < 20u * round ? blanks : pick < 20u * round + 10 ? controls : others;
                    b = from[next() % from.size()];
                }
                for (bool strip : {false, true}) {
                    for (std::uint32_t width : {0u, 3u, 4u, 8u}) {
                        // The first maximum is beyond the longest record of 1100. The second is
                        // three quarters of the length, 75 for 100 bytes, so an unstripped line is
                        // too long, and a stripped one fits if enough came off its end.
                        for (std::uint32_t maximum : {100000u, length * 3 / 4}) {
                            bool tooLong = false;
                            const std::string want = plainAsciiLine(record, table.data(), strip, width, maximum, tooLong);
                            const text_line_paths::AsciiLine how{&prepared, maximum,
                                                                 static_cast<std::int16_t>(blankSource),
                                                                 static_cast<std::uint8_t>(width), strip};
                            for (const auto& [name, way] : ways) {
                                Bytes line(length + GUARD, 0xEE);
                                const std::uint32_t n = way(line.data(), record.data(), length, how);
                                const auto context = ::testing::Message()
                                                     << name << " length " << length << " round " << round
                                                     << (strip ? " strip" : "") << " width " << width << " maximum "
                                                     << maximum << " blank source " << blankSource;
                                // A way reports a line that is too long by returning more than the
                                // maximum. The bytes it left in the buffer are then not compared.
                                ASSERT_EQ(n > maximum, tooLong) << context;
                                if (!tooLong) {
                                    ASSERT_EQ(std::string(line.begin(), line.begin() + n), want) << context;
                                }
                                // Starts at length and not at n: a way may leave scratch bytes
                                // behind a shortened line, but must not write beyond the size of
                                // the record.
                                for (std::size_t i = length; i < line.size(); ++i) ASSERT_EQ(line[i], 0xEE) << context;
                            }
                        }
                    }
                }
            }
        }
    }
}

// Stripping takes off what is X'20' or below at the end, whatever the length, and
// only there; every byte value is tried at the last position kept.
TEST(TrailingControls, OnlyAtTheEnd) {
    for (std::uint32_t length = 0; length <= 70; ++length) {
        for (int last = 0; last < 256; ++last) {
            // The step gives at most five positions for a length; for 70 it is 15, so 0, 15, 30,
            // 45 and 60 are tried.
            for (std::uint32_t at = 0; at < length; at += length / 5 + 1) {
                Bytes line(length, 0x20);
                // Puts X'00' between the letters, so that a strip which also removed controls
                // inside the line would be noticed.
                for (std::uint32_t i = 0; i < at; ++i) line[i] = static_cast<std::uint8_t>(i % 2 == 0 ? 0x41 : 0x00);
                line[at] = static_cast<std::uint8_t>(last);
                // Fills the tail with values from X'00' to X'20', the whole range that the strip
                // takes off.
                for (std::uint32_t i = at + 1; i < length; ++i) line[i] = static_cast<std::uint8_t>(i % 0x21);
                // Found byte by byte from the end. With length 70 and the byte at 30, X'21' gives
                // 31. X'20' is stripped too, as is the X'00' at 29, and the letter at 28 gives 29.
                std::uint32_t want = length;
                while (want > 0 && line[want - 1] <= 0x20) --want;
                ASSERT_EQ(lengthWithoutTrailingControls(line.data(), length), want)
                    << "length " << length << " byte " << last << " at " << at;
            }
        }
    }
}

// Every byte value goes through the active EBCDIC-to-ASCII table, whatever it is:
// nothing is filtered or escaped, and no carriage control is interpreted.
class TextTranslation : public ::testing::Test {
protected:
    // Position and value agree, so out[X] in the tests below is the translation of byte X.
    static Bytes allBytes() {
        Bytes b(256);
        for (int i = 0; i < 256; ++i) b[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
        return b;
    }
    static std::string lineOf(const TranslationTables& t, const Bytes& record) {
        std::string s;
        for (std::uint8_t b : record) s += static_cast<char>(t.ebcdicToAscii[b]);
        return s;
    }
    // The file is opened with the built-in pair; `tables` is active while it is extracted.
    static Bytes extract(const TranslationTables& tables, const std::vector<Bytes>& records, std::uint8_t options,
                         std::uint8_t tabs = 0, std::uint8_t recfm = RECFM_F | RECFM_B) {
        TempDir dir;
        // A maximum of 300 lets the 256-byte record through uncut.
        ExtractRequest r = textRequest(options, tabs, LINE_END_UNIX, 300);
        auto file = openSpec(dir, oneDataSet(rawSequential(recfm, 300, 3000, records)));
        ActiveTables active(tables);
        const Extracted x = runExtract(dir, *file, r, false);
        EXPECT_EQ(x.last.returnCode, 0u) << x.last.message;
        // A missing file gives an empty result, which fails the caller's comparison instead of
        // throwing from at().
        return x.files.count("") != 0 ? x.files.at("") : Bytes{};
    }
};

TEST_F(TextTranslation, EveryByteWithTheDefaultCodePages) {
    const TranslationTables t = defaultCodePages();
    const Bytes out = extract(t, {allBytes()}, 0);
    // 256 translated bytes and one line feed. The check has to stop the test, since the lines
    // below index into the output.
    ASSERT_EQ(out.size(), 257u);
    EXPECT_EQ(stringOf(out), lineOf(t, allBytes()) + "\n");
    // Landmarks of the 819/1047 pair.
    EXPECT_EQ(out[0xC1], 0x41);
    EXPECT_EQ(out[0x40], 0x20);
    EXPECT_EQ(out[0x15], 0x85);
    // This line feed comes from the record and stands inside the line, so counting line feeds in
    // the output does not count records.
    EXPECT_EQ(out[0x25], 0x0A);
    EXPECT_EQ(out[0xAD], 0x5B);
    EXPECT_EQ(out[0xBD], 0x5D);
    EXPECT_EQ(out[0x5F], 0x5E);
    EXPECT_EQ(out[0x05], 0x09);
    EXPECT_EQ(out[0x00], 0x00);
}

// A table that is no code page at all shows that nothing but the active table decides.
TranslationTables flippedTables() {
    TranslationTables t{};
    for (int i = 0; i < 256; ++i) {
        t.ebcdicToAscii[i] = static_cast<std::uint8_t>(i ^ 0x80);
        // Keeps the two tables inverse to each other: X'C1' goes to X'41' and X'41' back to X'C1'.
        t.asciiToEbcdic[i ^ 0x80] = static_cast<std::uint8_t>(i);
    }
    return t;
}

TEST_F(TextTranslation, EveryByteThroughAnotherTable) {
    const Bytes out = extract(flippedTables(), {allBytes()}, 0);
    ASSERT_EQ(out.size(), 257u);
    for (int i = 0; i < 256; ++i) EXPECT_EQ(out[static_cast<std::size_t>(i)], i ^ 0x80) << i;
    // The line end is added after translation and does not pass through the table, which gives
    // X'0A' for X'8A' alone.
    EXPECT_EQ(out[256], '\n');
}

TEST_F(TextTranslation, StripAndTabsJudgeTheTranslatedBytes) {
    // X'A0' becomes a blank here and X'40' becomes X'C0'.
    const Bytes trailing = extract(flippedTables(), {{0xC1, 0xC2, 0x40, 0xA0, 0xA0}}, OPT_STRIP);
    EXPECT_EQ(trailing, (Bytes{0x41, 0x42, 0xC0, '\n'}));
    // In the first record the six X'A0' fill columns 2 to 7 and become one tab. The second has
    // X'40' in the same columns, which are no blanks after translation and stay six bytes.
    const Bytes tabs = extract(flippedTables(), {{0xC1, 0xC2, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xA0, 0xC3, 0xC4},
                                {0xC1, 0xC2, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0xC3, 0xC4}},
                               OPT_STRIP, 8);
    EXPECT_EQ(tabs, (Bytes{0x41, 0x42, '\t', 0x43, 0x44, '\n', 0x41, 0x42, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0xC0, 0x43,
                           0x44, '\n'}));
}

// Two extracts of one open file, each translating with the code pages it is handed (the
// file's when none): the member names and the lines the writer pool makes.
TEST(CodePagesHandedDown, EachExtractTranslatesWithItsOwn) {
    PdsSpec pds = pdsSpec("USER1.PDS", RECFM_F | RECFM_B, 80, 800);
    PdsMember first;
    first.name = "ABC";
    first.records = {ebcdicPadded("HI", 80)};
    PdsMember second;
    second.name = "DEF";
    second.records = {ebcdicPadded("HA", 80)};
    pds.members = {first, second};
    TempDir in;
    auto file = openPds(in, pds);
    ASSERT_NE(file, nullptr);
    // The request holds a pointer to this object, so it must outlive the extracts below.
    ActiveCodePages flipped;
    flipped.tables = flippedTables();
    struct Case {
        const char* name;
        const ActiveCodePages* pages;
        const TranslationTables& expected;
    };
    const Case cases[] = {{"handed", &flipped, flipped.tables}, {"the file's", nullptr, defaultTranslationTables()}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        ExtractRequest r = textRequest();
        r.codePages = c.pages;
        const Extracted x = runExtract(dir, *file, r, true);
        EXPECT_EQ(x.last.returnCode, 0u) << x.last.message;
        std::string name;
        for (const std::uint8_t b : ebcdic("ABC")) name += static_cast<char>(c.expected.ebcdicToAscii[b]);
        EXPECT_EQ(x.events.at(0).memberName, name);
        for (const PdsMember& m : pds.members) {
            std::string shown;
            for (const std::uint8_t b : ebcdic(m.name)) shown += static_cast<char>(c.expected.ebcdicToAscii[b]);
            ASSERT_EQ(x.files.count(shown), 1u) << shown;
            std::string line;
            for (const std::uint8_t b : m.records[0]) line += static_cast<char>(c.expected.ebcdicToAscii[b]);
            EXPECT_EQ(stringOf(x.files.at(shown)), line + "\n");
        }
    }
}

TEST_F(TextTranslation, CarriageControlIsAnOrdinaryByte) {
    // As a carriage control, 1 would mean a new page. It must come out as the first character of
    // the line.
    const Bytes record = concat({ebcdic("1"), ebcdic("PAGE ONE")});
    EXPECT_EQ(stringOf(extract(defaultCodePages(), {record}, OPT_STRIP, 0, RECFM_F | RECFM_B | RECFM_A)), "1PAGE ONE\n");
}

// The maximum line length of a variable-length data set leaves out the RDW.
TEST_F(TextTranslation, VariableDataSetDefaultLengthIsLreclLessFour) {
    ActiveTables active(defaultCodePages());
    TempDir dir;
    // The data set has an LRECL of 84, which leaves 80 after the four bytes of the RDW: 80 letters
    // fit and 81 fail.
    ExtractRequest fits = textRequest();
    const Extracted ok =
        extractSequential(dir, oneDataSet(rawSequential(RECFM_V | RECFM_B, 84, 3000, {letters(80)})), fits);
    EXPECT_EQ(ok.last.returnCode, 0u) << ok.last.message;
    TempDir other;
    ExtractRequest tooLong = textRequest();
    const Extracted bad =
        extractSequential(other, oneDataSet(rawSequential(RECFM_V | RECFM_B, 84, 3000, {letters(81)})), tooLong);
    EXPECT_EQ(bad.last.returnCode, RC_TRUNCATED);
    EXPECT_EQ(bad.last.message, "Record would be truncated");
}

// A RECFM byte with none of the F, V and U bits gives no letter: the records carry no RDW,
// so the line length is the whole LRECL, as for F.
TEST_F(TextTranslation, DataSetWithoutFormatLetterDefaultLengthIsLrecl) {
    ActiveTables active(defaultCodePages());
    TempDir dir;
    ExtractRequest r = textRequest();
    const Bytes record = ebcdic(std::string(80, 'X'));
    const Extracted x = extractSequential(dir, oneDataSet(rawSequential(RECFM_B, 80, 3200, {record, record})), r);
    EXPECT_EQ(x.last.returnCode, 0u) << x.last.message;
    // After the extract the request must hold the length that was used, the full 80 and not 76.
    EXPECT_EQ(r.recordLength, 80u);
    ASSERT_EQ(x.files.count(""), 1u);
    EXPECT_EQ(stringOf(x.files.at("")), std::string(80, 'X') + "\n" + std::string(80, 'X') + "\n");
}

// Records of length 0 exist only in variable-length members (an RDW of 4).
class TextOfMembers : public DefaultCodePages {};

TEST_F(TextOfMembers, EmptyRecordsAreLineEndsOnly) {
    PdsSpec pds = pdsSpec("USER1.VB", RECFM_V | RECFM_B, 84, 800);
    PdsMember m;
    m.name = "EMPTY";
    // The third record is not empty but blank. Stripped, it cannot be told from the empty ones;
    // unstripped, its 20 blanks remain.
    m.records = {Bytes{}, ebcdic("X"), ebcdicPadded("", 20), Bytes{}};
    pds.members = {m};
    TempDir dir;
    ExtractRequest stripped = textRequest(OPT_STRIP, 0, LINE_END_DOS);
    const Extracted a = extractPds(dir, pds, stripped);
    EXPECT_EQ(a.last.returnCode, 0u) << a.last.message;
    ASSERT_EQ(a.files.count("EMPTY"), 1u);
    EXPECT_EQ(stringOf(a.files.at("EMPTY")), "\r\nX\r\n\r\n\r\n");
    // Records that give an empty line are counted like the others.
    EXPECT_EQ(a.events.at(1).recordCount, 4u);

    TempDir other;
    ExtractRequest kept = textRequest(0, 0, LINE_END_DOS);
    const Extracted b = extractPds(other, pds, kept);
    ASSERT_EQ(b.files.count("EMPTY"), 1u);
    EXPECT_EQ(stringOf(b.files.at("EMPTY")), "\r\nX\r\n" + std::string(20, ' ') + "\r\n\r\n");
}

// A member that fails leaves no file behind, and the members before it stay.
TEST_F(TextOfMembers, TruncationStopsTheMemberAndRemovesItsFile) {
    PdsSpec pds = pdsSpec("USER1.VB", RECFM_V | RECFM_B, 255, 3000);
    PdsMember good;
    good.name = "GOOD";
    good.records = {letters(40)};
    PdsMember bad;
    bad.name = "BAD";
    // The first record fits, so the failure comes after a good line. The LRECL of 255 allows the
    // 100 bytes; the requested maximum of 80 does not.
    bad.records = {ebcdic("FIRST"), letters(100)};
    pds.members = {good, bad};
    TempDir dir;
    ExtractRequest r = textRequest(0, 0, LINE_END_UNIX, 80);
    const Extracted x = extractPds(dir, pds, r);
    EXPECT_EQ(x.last.returnCode, RC_TRUNCATED);
    EXPECT_EQ(x.last.message, "Record would be truncated");
    EXPECT_EQ(x.directory, std::vector<std::string>{"GOOD"});
    EXPECT_EQ(stringOf(x.files.at("GOOD")), asciiLetters(40) + "\n");
    // The count covers just the file that stayed.
    EXPECT_EQ(r.filesCreated, 1u);
}

}  // namespace
}  // namespace opl
