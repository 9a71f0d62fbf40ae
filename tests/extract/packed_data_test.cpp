// Packed members of fixed-length libraries: recognised by their first record, expanded
// for text extraction only, and safe on any stream. The expected records are worked
// out by hand from the control bytes in each case.
#include <ostream>
#include <random>

#include "text_dump_fixture.h"

namespace opl {
namespace {

using namespace fixture;
using namespace extracttest;
using namespace textdumptest;

std::string pad(std::string s, std::size_t n, char with = ' ') {
    s.resize(n, with);
    return s;
}
std::string blanks(std::size_t n) { return std::string(n, ' '); }

// Form A: X'00' X'01' X'40' EBCDIC F, two bytes, LRECL; the stream starts at offset 8.
Bytes formA(std::uint16_t lrecl) {
    return {0x00, 0x01, 0x40, 0xC6, 0x00, 0x00, static_cast<std::uint8_t>(lrecl >> 8), static_cast<std::uint8_t>(lrecl)};
}
// Form B: EBCDIC F at offset 5, LRECL at 8; byte 3 is not F, so every record has a
// 2-byte prefix and the stream starts at offset 10.
Bytes formB(std::uint16_t lrecl) {
    return {0x00, 0x00, 0x00, 0x00, 0x00, 0xC6, 0x00, 0x00, static_cast<std::uint8_t>(lrecl >> 8),
            static_cast<std::uint8_t>(lrecl)};
}
// One stored record of exactly `lrecl` bytes; the rest of the record holds `fill`.
Bytes record(const Bytes& content, std::size_t lrecl = 80, std::uint8_t fill = 0xFF) {
    Bytes r = content;
    EXPECT_LE(r.size(), lrecl) << "the case itself is wrong";
    r.resize(lrecl, fill);
    return r;
}
Bytes repeatByte(std::size_t n, std::uint8_t b) { return Bytes(n, b); }

PdsMember packedMember(const std::string& name, const std::vector<Bytes>& records) {
    PdsMember m;
    m.name = name;
    m.blocks = {concat({})};
    for (const Bytes& r : records) m.blocks[0].insert(m.blocks[0].end(), r.begin(), r.end());
    return m;
}

// Text without stripping, so every expanded record shows whole: LRECL characters and a
// line feed.
Extracted extractText(const PdsSpec& pds, std::uint8_t options = 0, std::uint8_t tabs = 0) {
    TempDir dir;
    ExtractRequest r = textRequest(options, tabs, LINE_END_UNIX);
    return extractPds(dir, pds, r);
}
std::string linesOf(const std::vector<std::string>& lines, std::size_t lrecl) {
    std::string s;
    for (const std::string& l : lines) s += pad(l, lrecl) + "\n";
    return s;
}

const Bytes SPEC_STREAM = {0x05, 0x81, 0xC1, 0xC2, 0x7A, 0x02, 0x5C, 0xFF};
const Bytes LETTERS = ebcdic("ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ");
const std::string ASCII_LETTERS = "ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJKLMNOPQRSTUVWXYZ";
Bytes letters(std::size_t n) { return Bytes(LETTERS.begin(), LETTERS.begin() + static_cast<std::ptrdiff_t>(n)); }
std::string asciiLetters(std::size_t n) { return ASCII_LETTERS.substr(0, n); }

struct PackedCase {
    const char* name;
    std::vector<Bytes> records;       // the member as stored, LRECL 80
    std::vector<std::string> output;  // the expanded records, as ASCII before padding to 80
};
void PrintTo(const PackedCase& c, std::ostream* os) { *os << c.name; }

std::vector<PackedCase> packedCases() {
    return {
        // Six blanks, a literal run of two, a repeat of three asterisks, the end mark.
        {"FormA", {record(concat({formA(80), SPEC_STREAM}))}, {"      AB***"}},
        {"FormB", {record(concat({formB(80), SPEC_STREAM}))}, {"      AB***"}},
        // A literal run of 69 fills the first record; the second record's two prefix
        // bytes (which would be 80 blanks each as control bytes) are passed over.
        {"FormBPrefixOfLaterRecords",
         {record(concat({formB(80), {0xC4}, letters(69)})), record({0x4F, 0x4F, 0x80, 0xC2, 0xFF})},
         {asciiLetters(69) + "B"}},
        // A literal run of 80 of which 71 bytes are in the first record and 9 in the next.
        {"LiteralRunAcrossRecords",
         {record(concat({formA(80), {0xCF}, letters(71)})), record(concat({letters(9), {0x80, 0xC2, 0xFF}}))},
         {asciiLetters(71) + asciiLetters(9), "B"}},
        // X'7A' is the last byte of the record: count and character come from the next.
        {"RepeatSplitAfterTheControlByte",
         {record(concat({formA(80), repeatByte(71, 0x00), {0x7A}})), record({0x02, 0x5C, 0xFF})},
         {blanks(71) + "***"}},
        // X'7A' and the count end the record: the character comes from the next.
        {"RepeatSplitAfterTheCount",
         {record(concat({formA(80), repeatByte(70, 0x00), {0x7A, 0x03}})), record({0xC1, 0xFF})},
         {blanks(70) + "AAAA"}},
        // 75 blanks, then a repeat of 256 that only 5 fit: the rest is dropped.
        {"RepeatClippedToTheRecord", {record(concat({formA(80), {0x4A, 0x7A, 0xFF, 0x5C, 0x80, 0xC2, 0xFF}}))},
         {blanks(75) + "*****", "B"}},
        {"BlanksClippedNotCarried", {record(concat({formA(80), {0x80, 0xC1, 0x4F, 0x80, 0xC2, 0xFF}}))},
         {"A", "B"}},
        {"LargestBlankRun", {record(concat({formA(80), {0x7F, 0x80, 0xC1, 0xFF}}))}, {blanks(80), "A"}},
        {"RepeatOfOne", {record(concat({formA(80), {0x7A, 0x00, 0xC1, 0xFF}}))}, {"A"}},
        // The member ends inside a literal run: what was gathered is written, padded.
        {"EndOfMemberInsideALiteralRun", {record(concat({formA(80), {0xC7}, letters(71)}))}, {asciiLetters(71)}},
        {"EndOfMemberAfterTheRepeatByte", {record(concat({formA(80), repeatByte(71, 0x00), {0x7A}}))},
         {blanks(71)}},
        {"EndOfMemberAfterTheCount", {record(concat({formA(80), repeatByte(70, 0x00), {0x7A, 0x03}}))},
         {blanks(70)}},
        {"NothingBeforeTheEndMark", {record(concat({formA(80), {0xFF}}))}, {}},
        // An output record that starts in the last five bytes of an input record, on
        // a blank, passes over that tail.
        {"TailOfTheRecordPassedOver",
         {record(concat({formA(80), repeatByte(67, 0x00), {0x0C}, repeatByte(4, 0x40)})), record({0x80, 0xC2, 0xFF})},
         {blanks(80), "B"}},
        {"TailReadWhenItDoesNotStartWithABlank",
         {record(concat({formA(80), repeatByte(67, 0x00), {0x0C, 0x80, 0xC3, 0x40, 0x40}})),
          record({0x80, 0xC2, 0xFF})},
         {blanks(80), "C", "B"}},
        // Output records follow the stream, not the input records.
        {"ThreeOutputRecordsFromOne",
         {record(concat({formA(80), {0x7F, 0x7F, 0x80, 0xC1, 0xFF}}))}, {blanks(80), blanks(80), "A"}},
    };
}

class PackedExpansion : public DefaultCodePages, public ::testing::WithParamInterface<PackedCase> {};

TEST_P(PackedExpansion, ExpandedRecords) {
    const PackedCase& c = GetParam();
    PdsSpec pds = pdsSpec("USER1.PACKED", RECFM_F | RECFM_B, 80, 3120);
    pds.members = {packedMember("PACKED", c.records)};
    const Extracted x = extractText(pds);
    EXPECT_EQ(x.last.returnCode, 0u) << x.last.message;
    ASSERT_EQ(x.files.count("PACKED"), 1u);
    EXPECT_EQ(stringOf(x.files.at("PACKED")), linesOf(c.output, 80));
    ASSERT_GE(x.events.size(), 2u);
    EXPECT_EQ(x.events[1].status, memberWritten);
    EXPECT_EQ(x.events[1].recordCount, c.output.size());
}

INSTANTIATE_TEST_SUITE_P(Cases, PackedExpansion, ::testing::ValuesIn(packedCases()),
                         [](const ::testing::TestParamInfo<PackedCase>& info) { return std::string(info.param.name); });

class PackedMembers : public DefaultCodePages {};

// The expanded records are text records like any other: stripped, compressed, ended.
TEST_F(PackedMembers, ExpandedRecordsGoThroughTheTextRules) {
    PdsSpec pds = pdsSpec("USER1.PACKED", RECFM_F | RECFM_B, 80, 3120);
    pds.members = {packedMember("PACKED", {record(concat({formA(80), {0x0F, 0x80, 0xC1, 0x7F, 0x80, 0xC2, 0xFF}}))})};
    const Extracted x = extractText(pds, OPT_STRIP, 8);
    ASSERT_EQ(x.files.count("PACKED"), 1u);
    // 16 blanks and A, then a run of 128 blanks fills the first record; B is the second.
    // As text the 16 blanks become two tabs and the trailing blanks go.
    EXPECT_EQ(stringOf(x.files.at("PACKED")), "\t\tA\nB\n");
}

// An end mark ends the member's output; its later blocks are never expanded, and the
// members after it come out as they should, whether the later blocks share a
// logical record with the end mark or not.
TEST_F(PackedMembers, EndMarkLeavesTheRestOfTheMember) {
    for (const bool blockPerRecord : {false, true}) {
        PdsSpec pds = pdsSpec("USER1.PACKED", RECFM_F | RECFM_B, 80, 3120);
        pds.blockPerRecord = blockPerRecord;
        PdsMember packed = packedMember("PACKED", {});
        packed.blocks = {record(concat({formA(80), {0x80, 0xC1, 0xFF}})), record({0x80, 0xC2, 0xFF}),
                         record({0x80, 0xC3, 0xFF})};
        pds.members = {packed, textMember("NEXT", {"//NEXT JOB", "//S1 EXEC PGM=IEFBR14"})};
        const Extracted x = extractText(pds, OPT_STRIP);
        EXPECT_EQ(x.last.returnCode, 0u) << x.last.message;
        ASSERT_EQ(x.files.count("PACKED"), 1u) << blockPerRecord;
        ASSERT_EQ(x.files.count("NEXT"), 1u) << blockPerRecord;
        EXPECT_EQ(stringOf(x.files.at("PACKED")), "A\n");
        EXPECT_EQ(stringOf(x.files.at("NEXT")), "//NEXT JOB\n//S1 EXEC PGM=IEFBR14\n");
    }
}

// The stream runs through several blocks of the member.
TEST_F(PackedMembers, StreamAcrossBlocks) {
    PdsSpec pds = pdsSpec("USER1.PACKED", RECFM_F | RECFM_B, 80, 3120);
    PdsMember packed = packedMember("PACKED", {});
    packed.blocks = {record(concat({formA(80), {0xCF}, letters(71)})), record(concat({letters(9), {0x80, 0xC2, 0xFF}}))};
    pds.members = {packed};
    const Extracted x = extractText(pds);
    ASSERT_EQ(x.files.count("PACKED"), 1u);
    EXPECT_EQ(stringOf(x.files.at("PACKED")), linesOf({asciiLetters(71) + asciiLetters(9), "B"}, 80));
}

// Which members count as packed: only fixed-length libraries with LRECL 16 to 256 whose
// first record holds a header naming that LRECL.
struct RecognitionCase {
    const char* name;
    std::uint8_t recfm;
    std::int32_t lrecl;
    Bytes first;  // the first record (padded with X'FF' to LRECL for F)
    bool packed;
};
void PrintTo(const RecognitionCase& c, std::ostream* os) { *os << c.name; }

std::vector<RecognitionCase> recognitionCases() {
    const Bytes stream = {0x80, 0xC1, 0xFF};
    Bytes wrongLength = formA(80);
    wrongLength[7] = 0x51;
    Bytes notZero = formA(80);
    notZero[0] = 0x01;
    Bytes noBlank = formA(80);
    noBlank[2] = 0x41;
    Bytes formBWrongLength = formB(80);
    formBWrongLength[9] = 0x4F;
    Bytes formBNoF = formB(80);
    formBNoF[5] = 0xC5;
    return {
        {"FormA", RECFM_F | RECFM_B, 80, concat({formA(80), stream}), true},
        {"FormB", RECFM_F | RECFM_B, 80, concat({formB(80), stream}), true},
        {"Unblocked", RECFM_F, 80, concat({formA(80), stream}), true},
        {"SmallestLrecl", RECFM_F | RECFM_B, 16, concat({formA(16), stream}), true},
        {"LargestLrecl", RECFM_F | RECFM_B, 256, concat({formA(256), stream}), true},
        {"LreclTooSmall", RECFM_F | RECFM_B, 15, concat({formA(15), stream}), false},
        {"LreclTooLarge", RECFM_F | RECFM_B, 300, concat({formA(300), stream}), false},
        {"HeaderNamesAnotherLrecl", RECFM_F | RECFM_B, 80, concat({wrongLength, stream}), false},
        {"FirstByteNotZero", RECFM_F | RECFM_B, 80, concat({notZero, stream}), false},
        {"FormAWithoutTheBlank", RECFM_F | RECFM_B, 80, concat({noBlank, stream}), false},
        {"FormBNamesAnotherLrecl", RECFM_F | RECFM_B, 80, concat({formBWrongLength, stream}), false},
        {"FormBWithoutF", RECFM_F | RECFM_B, 80, concat({formBNoF, stream}), false},
        {"VariableLibrary", RECFM_V | RECFM_B, 84, concat({formA(84), stream}), false},
    };
}

class PackedRecognition : public DefaultCodePages, public ::testing::WithParamInterface<RecognitionCase> {};

TEST_P(PackedRecognition, TextOfTheFirstRecord) {
    const RecognitionCase& c = GetParam();
    const bool fixed = (c.recfm & 0xC0) == RECFM_F;
    const auto lrecl = static_cast<std::size_t>(c.lrecl);
    const Bytes first = fixed ? record(c.first, lrecl) : c.first;
    PdsSpec pds = pdsSpec("USER1.LIB", c.recfm, c.lrecl, fixed ? c.lrecl * 10 : 3000);
    PdsMember m;
    m.name = "FIRST";
    if (fixed) {
        m.blocks = {first};
    } else {
        m.records = {first};
    }
    pds.members = {m};
    const Extracted x = extractText(pds);
    EXPECT_EQ(x.last.returnCode, 0u) << x.last.message;
    ASSERT_EQ(x.files.count("FIRST"), 1u);
    const std::string text = stringOf(x.files.at("FIRST"));
    if (c.packed) {
        EXPECT_EQ(text, pad("A", lrecl) + "\n");
    } else {
        // The record as it stands, translated byte by byte.
        std::string plain;
        const TranslationTables tables = defaultCodePages();
        for (const std::uint8_t b : first) plain += static_cast<char>(tables.ebcdicToAscii[b]);
        EXPECT_EQ(text, plain + "\n");
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PackedRecognition, ::testing::ValuesIn(recognitionCases()),
    [](const ::testing::TestParamInfo<RecognitionCase>& info) { return std::string(info.param.name); });

// Dumps and binary extracts show the member as it is stored.
TEST_F(PackedMembers, DumpAndBinaryKeepTheStoredBytes) {
    PdsSpec pds = pdsSpec("USER1.PACKED", RECFM_F | RECFM_B, 80, 3120);
    const Bytes stored = record(concat({formA(80), SPEC_STREAM}), 80, 0x40);
    pds.members = {packedMember("PACKED", {stored})};
    {
        TempDir dir;
        ExtractRequest r;
        r.extractType = EXTRACT_IBM;
        const Extracted x = extractPds(dir, pds, r);
        ASSERT_EQ(x.files.count("PACKED"), 1u);
        EXPECT_EQ(x.files.at("PACKED"), stored);
    }
    {
        TempDir dir;
        ExtractRequest r = dumpRequest(67);
        const Extracted x = extractPds(dir, pds, r);
        ASSERT_EQ(x.files.count("PACKED"), 1u);
        const std::string dump = stringOf(x.files.at("PACKED"));
        EXPECT_NE(dump.find("\nRecord 1  length 80\n00000000   000140C6 00000050 0581C1C2 7A025CFF   |   F   & aAB: * |\n"),
                  std::string::npos)
            << dump;
        EXPECT_EQ(dump.find("Record 2"), std::string::npos);
    }
}

// Whatever the stream holds, the expansion stays inside its records and its work area,
// ends, and writes whole records of LRECL bytes. Run under the sanitizers this also
// shows that no byte outside a record is read.
TEST_F(PackedMembers, AnyStreamIsSafe) {
    std::mt19937 random(20240131);
    const std::uint8_t interesting[] = {0x7A, 0xFF, 0x7F, 0x80, 0xFE, 0x00, 0x40, 0x4F};
    for (int round = 0; round < 300; ++round) {
        const std::int32_t lrecls[] = {16, 17, 80, 133, 255, 256};
        const std::int32_t lrecl = lrecls[random() % 6];
        const auto n = static_cast<std::size_t>(lrecl);
        const bool useFormB = random() % 2 == 0;
        const std::size_t recordCount = 1 + random() % 5;
        std::vector<Bytes> records;
        for (std::size_t k = 0; k < recordCount; ++k) {
            Bytes r(n);
            for (std::uint8_t& b : r) {
                // Mostly control bytes that reach across records, with no end mark most of the time.
                const std::uint32_t pick = random() % 10;
                b = pick < 4 ? interesting[random() % 8] : static_cast<std::uint8_t>(random() % 0xFF);
            }
            records.push_back(r);
        }
        const Bytes header = useFormB ? formB(static_cast<std::uint16_t>(lrecl)) : formA(static_cast<std::uint16_t>(lrecl));
        std::copy(header.begin(), header.end(), records[0].begin());
        PdsSpec pds = pdsSpec("USER1.PACKED", RECFM_F | RECFM_B, lrecl, lrecl * 20);
        pds.members = {packedMember("PACKED", records), textMember("AFTER", {"AFTER"})};
        TempDir dir;
        ExtractRequest r = textRequest(0, 0, LINE_END_DOS);
        const Extracted x = extractPds(dir, pds, r);
        ASSERT_EQ(x.last.returnCode, 0u) << "round " << round << ": " << x.last.message;
        ASSERT_EQ(x.files.count("PACKED"), 1u) << "round " << round;
        ASSERT_GE(x.events.size(), 2u);
        const std::uint32_t written = x.events[1].recordCount;
        EXPECT_EQ(x.files.at("PACKED").size(), written * (n + 2)) << "round " << round;
        // Each input byte yields at most 256 output bytes.
        EXPECT_LE(static_cast<std::size_t>(written) * n, recordCount * n * 256 + n) << "round " << round;
        ASSERT_EQ(x.files.count("AFTER"), 1u) << "round " << round;
        EXPECT_EQ(stringOf(x.files.at("AFTER")), pad("AFTER", n) + "\r\n");
    }
}

}  // namespace
}  // namespace opl
