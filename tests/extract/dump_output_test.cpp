// Dump listings, byte for byte: the heading, a member's directory entry, record headings,
// the 16- and 32-byte layouts and the chosen line end.
#include <cstdio>
#include <ostream>

#include "text_dump_fixture.h"

namespace opl {
namespace {

using namespace fixture;
using namespace extracttest;
using namespace textdumptest;

// A dump line from its offset-and-hexadecimal part and its characters: the bars stand at
// columns 49 and 66 (16 bytes a line) or 86 and 119 (32 bytes a line).
std::string line16(const std::string& hex, const std::string& chars) {
    // The bars are placed by padding, so hex may hold at most 49 characters and chars at most 16.
    // A longer one makes the unsigned subtraction wrap, and the string constructor throws.
    // "00000010   F0F1F2F3" has 19 characters and gets 30 blanks.
    return hex + std::string(49 - hex.size(), ' ') + "|" + chars + std::string(16 - chars.size(), ' ') + "|";
}
// The same for 32 bytes: a full hexadecimal part ends after 83 characters, so 3 blanks stand
// before the bar at column 86, and the whole line is 86 + 1 + 32 + 1 = 120 characters.
std::string line32(const std::string& hex, const std::string& chars) {
    return hex + std::string(86 - hex.size(), ' ') + "|" + chars + std::string(32 - chars.size(), ' ') + "|";
}
// The line end also follows the last line, so the end of a dump is part of the comparison.
std::string joinLines(const std::vector<std::string>& lines, const std::string& lineEnd) {
    std::string s;
    for (const std::string& l : lines) s += l + lineEnd;
    return s;
}

// 20 bytes: letters, a blank, digits, control bytes, lower case and punctuation.
const Bytes R20 = {0xC1, 0x40, 0xF1, 0xC2, 0x00, 0x01, 0x02, 0x03, 0x81, 0x82,
                   0x83, 0x84, 0x5A, 0x5B, 0x5C, 0x5D, 0xF0, 0xF1, 0xF2, 0xF3};
// 40 characters give two full lines and a half one at 16 bytes a line, and one full line and a
// quarter of one at 32.
const Bytes R40 = ebcdic("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789abcd");

// In the character column X'40' and the controls X'00' to X'03' are all blanks, so "A 1B    abcd"
// has one blank for X'40' and four for the controls.
std::vector<std::string> narrowR20() {
    return {line16("00000000   C140F1C2 00010203 81828384 5A5B5C5D", "A 1B    abcd!$*)"),
            line16("00000010   F0F1F2F3", "0123")};
}
// The same 20 bytes on one line: two blanks, not one, part the sixteenth byte from the
// seventeenth.
std::vector<std::string> wideR20() {
    return {line32("00000000   C140F1C2 00010203 81828384 5A5B5C5D  F0F1F2F3", "A 1B    abcd!$*)0123")};
}
std::vector<std::string> narrowR40() {
    return {line16("00000000   C1C2C3C4 C5C6C7C8 C9D1D2D3 D4D5D6D7", "ABCDEFGHIJKLMNOP"),
            line16("00000010   D8D9E2E3 E4E5E6E7 E8E9F0F1 F2F3F4F5", "QRSTUVWXYZ012345"),
            line16("00000020   F6F7F8F9 81828384", "6789abcd")};
}
std::vector<std::string> wideR40() {
    return {line32("00000000   C1C2C3C4 C5C6C7C8 C9D1D2D3 D4D5D6D7  D8D9E2E3 E4E5E6E7 E8E9F0F1 F2F3F4F5",
                   "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345"),
            line32("00000020   F6F7F8F9 81828384", "6789abcd")};
}

// A blank line stands before each record heading and none after the last record. The headings give
// the stored lengths 20 and 40, not the data set's record length of 80.
std::vector<std::string> sequentialDump(bool wide) {
    std::vector<std::string> lines = {"Dump of USER1.SEQ", "", "Record 1  length 20"};
    for (const std::string& l : wide ? wideR20() : narrowR20()) lines.push_back(l);
    lines.push_back("");
    lines.push_back("Record 2  length 40");
    for (const std::string& l : wide ? wideR40() : narrowR40()) lines.push_back(l);
    return lines;
}

struct SequentialDumpCase {
    const char* name;
    std::uint32_t recordLength;
    // The code put into the request; lineEndBytes below holds the characters it must produce,
    // given separately so that the test does not derive one from the other.
    std::uint32_t lineEnd;
    bool wide;
    std::string lineEndBytes;
};
// GoogleTest finds this through the parameter's namespace and shows the case name in its messages
// instead of the bytes of the struct.
void PrintTo(const SequentialDumpCase& c, std::ostream* os) { *os << c.name; }

class SequentialDump : public DefaultCodePages, public ::testing::WithParamInterface<SequentialDumpCase> {};

TEST_P(SequentialDump, WholeFile) {
    const SequentialDumpCase& c = GetParam();
    TempDir dir;
    ExtractRequest r = dumpRequest(c.recordLength, c.lineEnd);
    const Extracted x = extractSequential(dir, oneDataSet(rawSequential(RECFM_F | RECFM_B, 80, 3200, {R20, R40})), r);
    EXPECT_EQ(x.last.returnCode, 0u) << x.last.message;
    // A sequential data set has no member name, so its output is looked up under the empty one.
    // The ASSERT keeps at() below from throwing when there is none.
    ASSERT_EQ(x.files.count(""), 1u);
    EXPECT_EQ(stringOf(x.files.at("")), joinLines(sequentialDump(c.wide), c.lineEndBytes));
    EXPECT_EQ(x.last.recordCount, 2u);
}

// The widths stand at the borders: 67 is the length of a 16-byte line (49 + 1 + 16 + 1) and 120
// that of a 32-byte line, so 119 must still give the narrow layout. Width 0 chooses the wide one.
INSTANTIATE_TEST_SUITE_P(
    Cases, SequentialDump,
    ::testing::ValuesIn(std::vector<SequentialDumpCase>{
        {"DefaultWidthIsWide", 0, LINE_END_UNIX, true, "\n"},
        {"NarrowestWidth", 67, LINE_END_UNIX, false, "\n"},
        {"Width119IsNarrow", 119, LINE_END_DOS, false, "\r\n"},
        {"Width120IsWide", 120, LINE_END_DOS, true, "\r\n"},
        {"VeryWideStaysAt32", 5000, LINE_END_CR, true, "\r"},
        {"DefaultLineEnd", 0, LINE_END_DEFAULT, true, "\n"},
    }),
    [](const ::testing::TestParamInfo<SequentialDumpCase>& info) { return std::string(info.param.name); });

// Every line, the short last ones included, against a plain formatter: records of
// every length up to 70 and a few longer, every byte value at every position of a line.
std::string plainDumpLine(const TranslationTables& tables, const Bytes& record, std::size_t offset, std::size_t perLine) {
    // The line starts as blanks at its full length, so a short last line needs no padding:
    // whatever the loop does not reach stays blank.
    const std::size_t firstBar = perLine == 16 ? 49 : 86;
    std::string line(firstBar + perLine + 2, ' ');
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08X", static_cast<unsigned>(offset));
    line.replace(0, 8, digits);
    const std::uint8_t* table = tables.ebcdicToAscii;
    for (std::size_t i = 0; i < perLine && offset + i < record.size(); ++i) {
        const std::uint8_t b = record[offset + i];
        std::snprintf(digits, sizeof digits, "%02X", b);
        // Column 11 follows the offset and three blanks; i / 4 adds a blank after every fourth
        // byte and i / 16 a second one in the middle of a wide line. Byte 16 lands at 11 + 32 + 4
        // + 1 = 48.
        line.replace(11 + 2 * i + i / 4 + i / 16, 2, digits);
        line[firstBar + 1 + i] = table[b] >= 0x21 && table[b] <= 0x7E ? static_cast<char>(table[b]) : ' ';
    }
    line[firstBar] = '|';
    line[firstBar + perLine + 1] = '|';
    return line;
}

TEST(DumpLines, AgreeWithAPlainFormatter) {
    const TranslationTables tables = defaultCodePages();
    // The extract and plainDumpLine get the same tables, so a difference in the character column
    // comes from the formatting and not from the translation.
    ActiveTables active(tables);
    std::vector<Bytes> records;
    // Up to 70 bytes means as many as five narrow or three wide lines, the last one of every
    // possible length.
    for (std::size_t length = 1; length <= 70; ++length) {
        Bytes r(length);
        // The cast keeps the value modulo 256. As 7 is odd, no value repeats within a record, so a
        // byte shown at the wrong place is noticed.
        for (std::size_t i = 0; i < length; ++i) r[i] = static_cast<std::uint8_t>(length * 31 + i * 7);
        records.push_back(r);
    }
    // 96 is a multiple of both 16 and 32, with one byte less and one more beside it. 256 holds
    // each byte value once, and 300 is the longest record that fits 304 with its 4-byte descriptor
    // word.
    for (std::size_t length : {95u, 96u, 97u, 256u, 300u}) {
        Bytes r(length);
        for (std::size_t i = 0; i < length; ++i) r[i] = static_cast<std::uint8_t>(i + length);
        records.push_back(r);
    }
    for (const auto& [recordLength, perLine] : {std::pair<std::uint32_t, std::size_t>{67, 16}, {0, 32}}) {
        for (const auto& [lineEnd, endBytes] : {std::pair<std::uint32_t, std::string>{LINE_END_UNIX, "\n"},
                                                {LINE_END_DOS, "\r\n"}}) {
            TempDir dir;
            ExtractRequest r = dumpRequest(recordLength, lineEnd);
            const Extracted x =
                extractSequential(dir, oneDataSet(rawSequential(RECFM_V | RECFM_B, 304, 6000, records)), r);
            ASSERT_EQ(x.last.returnCode, 0u) << x.last.message;
            std::string want = "Dump of USER1.SEQ" + endBytes;
            for (std::size_t n = 0; n < records.size(); ++n) {
                // The line end in front makes the blank line before the heading.
                want += endBytes + "Record " + std::to_string(n + 1) + "  length " +
                        std::to_string(records[n].size()) + endBytes;
                // A length that is a multiple of perLine gets no empty line at the end: 96 bytes
                // at 32 a line stop after offset 64.
                for (std::size_t offset = 0; offset < records[n].size(); offset += perLine)
                    want += plainDumpLine(tables, records[n], offset, perLine) + endBytes;
            }
            ASSERT_EQ(x.files.count(""), 1u);
            EXPECT_EQ(stringOf(x.files.at("")), want) << perLine << " bytes a line";
        }
    }
}

// The character column shows what the active table makes of a byte, and only when
// that is printable ASCII (X'21' to X'7E').
TEST(DumpCharacters, FollowTheActiveTable) {
    Bytes all(256);
    for (int i = 0; i < 256; ++i) all[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(i);
    TempDir dir;
    // Opened before the flipped tables are made active; the heading checked below must still read
    // USER1.SEQ.
    auto file = openSpec(dir, oneDataSet(rawSequential(RECFM_F | RECFM_B, 256, 2560, {all})));
    TranslationTables flipped{};
    // Flipping the top bit is its own inverse, so the two tables undo each other. X'C1' becomes
    // X'41', an A.
    for (int i = 0; i < 256; ++i) {
        flipped.ebcdicToAscii[i] = static_cast<std::uint8_t>(i ^ 0x80);
        flipped.asciiToEbcdic[i ^ 0x80] = static_cast<std::uint8_t>(i);
    }
    ActiveTables active(flipped);
    ExtractRequest r = dumpRequest(67);
    const Extracted x = runExtract(dir, *file, r, false);
    ASSERT_EQ(x.files.count(""), 1u);
    const std::string dump = stringOf(x.files.at(""));
    const std::string head = "Dump of USER1.SEQ\n\nRecord 1  length 256\n";
    ASSERT_EQ(dump.substr(0, head.size()), head);
    // ASSERT, since the substr calls below throw when the dump is too short for them.
    ASSERT_EQ(dump.size(), head.size() + 16 * 68);  // 67 characters and the line end
    for (int lineNo = 0; lineNo < 16; ++lineNo) {
        const std::string line = dump.substr(head.size() + static_cast<std::size_t>(lineNo) * 68, 68);
        std::string chars;
        for (int i = 0; i < 16; ++i) {
            // Through X ^ X'80', bytes X'A1' to X'FE' land on printable ASCII.
            const int b = lineNo * 16 + i;
            // Just outside the range, X'A0' becomes X'20', which is a blank anyway, and X'FF'
            // becomes X'7F', which must be shown as one.
            chars += b >= 0xA1 && b <= 0xFE ? static_cast<char>(b ^ 0x80) : ' ';
        }
        EXPECT_EQ(line.substr(49), "|" + chars + "|\n") << "line " << lineNo;
        char offset[9];
        std::snprintf(offset, sizeof offset, "%.8X", lineNo * 16);
        EXPECT_EQ(line.substr(0, 11), std::string(offset) + "   ");
    }
    // The hexadecimal part never goes through a table.
    EXPECT_EQ(dump.substr(head.size() + 15 * 68, 49), "000000F0   F0F1F2F3 F4F5F6F7 F8F9FAFB FCFDFEFF   ");
}

// Members: the heading names the member, the directory entry comes first, and every
// member's records are numbered from 1.
class MemberDump : public DefaultCodePages {};

TEST_F(MemberDump, DirectoryEntryAndRecords) {
    PdsSpec pds = pdsSpec("USER1.SOURCE", RECFM_F | RECFM_B, 80, 3120);
    PdsMember alpha = textMember("ALPHA", {"//ALPHA JOB"});
    // Four bytes of user data make the entry 8 (name) + 3 (TTR) + 1 + 4 = 16 bytes long. The
    // single byte counts the user data in halfwords, hence the X'02' expected below.
    alpha.userData = Bytes{0x01, 0x02, 0x03, 0x04};
    PdsMember beta = textMember("BETA", {"ONE", "TWO"}, IspfStats{});
    pds.members = {alpha, beta};
    // Built here rather than inside openPds, so that the TTR can be read from the layout and the
    // same image then goes into the file.
    const PdsImage image = buildPdsImage(pds);
    ASSERT_EQ(image.layout.size(), 2u);
    const std::uint32_t ttr = image.layout[0].ttr;
    // The TTR's bytes are EBCDIC controls here, so its characters are blanks.
    ASSERT_LT(ttr >> 16, 0x40u);
    ASSERT_LT((ttr >> 8) & 0xFF, 0x40u);
    ASSERT_LT(ttr & 0xFF, 0x40u);
    char ttrHex[7];
    std::snprintf(ttrHex, sizeof ttrHex, "%.6X", ttr);

    TempDir dir;
    auto file = openPds(dir, pds, image);
    ExtractRequest r = dumpRequest(0, LINE_END_DOS);
    const Extracted x = runExtract(dir, *file, r, true);
    EXPECT_EQ(x.last.returnCode, 0u) << x.last.message;
    ASSERT_EQ(x.files.count("ALPHA"), 1u);
    // The 80-byte record takes lines of 32, 32 and 16 bytes; those without text still show their
    // X'40' bytes, with an empty character column.
    const std::vector<std::string> expected = {
        "Dump of USER1.SOURCE(ALPHA)",
        "",
        "Directory entry  length 16",
        line32("00000000   C1D3D7C8 C1404040 " + std::string(ttrHex) + "02 01020304", "ALPHA"),
        "",
        "Record 1  length 80",
        line32("00000000   6161C1D3 D7C8C140 D1D6C240 40404040  40404040 40404040 40404040 40404040",
               "//ALPHA JOB"),
        line32("00000020   40404040 40404040 40404040 40404040  40404040 40404040 40404040 40404040", ""),
        line32("00000040   40404040 40404040 40404040 40404040", ""),
    };
    EXPECT_EQ(stringOf(x.files.at("ALPHA")), joinLines(expected, "\r\n"));

    // ISPF statistics make a 42-byte entry: one full line and one of 10 bytes.
    ASSERT_EQ(x.files.count("BETA"), 1u);
    const std::string beta0 = stringOf(x.files.at("BETA"));
    const std::string betaHead = "Dump of USER1.SOURCE(BETA)\r\n\r\nDirectory entry  length 42\r\n";
    ASSERT_EQ(beta0.substr(0, betaHead.size()), betaHead);
    const std::size_t wideLine = 120 + 2;
    const std::string entryLine2 = beta0.substr(betaHead.size() + wideLine, wideLine);
    EXPECT_EQ(entryLine2.substr(0, 11), "00000020   ");
    // Ten bytes take 20 digits and 2 group blanks after column 11, so they end at column 33. From
    // there to the bar at column 86 all must be blank.
    EXPECT_EQ(entryLine2.substr(11 + 2 * 10 + 2, 86 - 33), std::string(86 - 33, ' '));
    const std::string records = beta0.substr(betaHead.size() + 2 * wideLine);
    EXPECT_EQ(records.substr(0, 23), "\r\nRecord 1  length 80\r\n");
    EXPECT_NE(records.find("\r\nRecord 2  length 80\r\n"), std::string::npos);
    EXPECT_EQ(records.find("Record 3"), std::string::npos);
    // Two records, each with 23 characters of blank line and heading and three lines of 122: 2 *
    // (23 + 366) = 778. Anything extra after the last record would show here.
    EXPECT_EQ(records.size(), 2 * (23 + 3 * wideLine));
}

TEST_F(MemberDump, EmptyRecordAndEmptyMember) {
    PdsSpec pds = pdsSpec("USER1.VB", RECFM_V | RECFM_B, 84, 800);
    PdsMember empty;
    empty.name = "NOTHING";
    // Without user data the entry is just name, TTR and count byte, 12 bytes.
    empty.userData = Bytes{};
    PdsMember zero;
    zero.name = "ZERO";
    zero.userData = Bytes{};
    zero.records = {Bytes{}, {0xC1}};
    pds.members = {empty, zero};
    TempDir dir;
    ExtractRequest r = dumpRequest(67);
    const Extracted x = extractPds(dir, pds, r);
    EXPECT_EQ(x.last.returnCode, 0u) << x.last.message;
    ASSERT_EQ(x.files.count("NOTHING"), 1u);
    ASSERT_EQ(x.files.count("ZERO"), 1u);
    const std::string head = "Dump of USER1.VB(NOTHING)\n\nDirectory entry  length 12\n";
    // The comparison ends with the name, padded with X'40' to 8 bytes, as the TTR after it depends
    // on the layout.
    const std::string entryStart = "00000000   D5D6E3C8 C9D5C740 ";
    const std::string nothing = stringOf(x.files.at("NOTHING"));
    ASSERT_EQ(nothing.substr(0, head.size()), head);
    EXPECT_EQ(nothing.substr(head.size(), entryStart.size()), entryStart);
    EXPECT_EQ(nothing.size(), head.size() + 68u) << "the heading and the directory entry only";
    const std::string zeroDump = stringOf(x.files.at("ZERO"));
    // A record of length 0 has a heading and no dump line, yet it is counted: the next one is
    // record 2.
    const std::string tail = "\nRecord 1  length 0\n\nRecord 2  length 1\n" + line16("00000000   C1", "A") + "\n";
    // Guards the subtraction below, which would wrap for a dump shorter than the tail.
    ASSERT_GE(zeroDump.size(), tail.size());
    EXPECT_EQ(zeroDump.substr(zeroDump.size() - tail.size()), tail);
}

}  // namespace
}  // namespace opl
