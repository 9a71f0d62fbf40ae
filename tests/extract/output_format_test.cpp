// The binary record formats, byte for byte: each case extracts a sequential data set
// of the given records and compares the whole output file with frames built here.
#include <cstring>

#include "extract_fixture.h"

namespace opl {
namespace {

using namespace fixture;
using namespace extracttest;

// n distinct non-blank bytes, starting at `seed`.
Bytes run(std::size_t n, std::uint8_t seed) {
    Bytes b(n);
    // Values cycle through 0x41 to 0x70, so neither 0x40 nor 0x00, the pad bytes of the cases,
    // turns up in the data by chance. run(10, 5) starts at 0x46. The cycle is 48 bytes long, so
    // segments cut at multiples of 92 start on different values and a swapped one shows.
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(0x41 + (seed + i) % 0x30);
    return b;
}
Bytes filled(std::size_t n, std::uint8_t byte) { return Bytes(n, byte); }
// Stops at the terminating zero, which is not copied, so it suits text only and not data that may
// hold X'00'.
Bytes ascii(const char* s) { return Bytes(s, s + std::strlen(s)); }

// Filled by position in the case table, so a new field belongs at the end with a default, or every
// row has to change.
struct FormatCase {
    const char* name;
    std::vector<Bytes> records;
    std::uint32_t format;
    std::uint8_t options;
    std::uint32_t recordLength;
    std::uint32_t blockSize;
    std::uint8_t padChar;
    Bytes expected;            // the whole output file
    ReturnCode returnCode = 0;  // a failure leaves no file
    // Null marks a case that must succeed; WholeFile picks its checks by this pointer, not by
    // returnCode, so a failing case needs both set.
    const char* message = nullptr;
};

// VS leaves out OPT_BLOCKED: records are split into segments, but the cases expect no block shared
// between records.
constexpr std::uint8_t VB = OPT_BLOCKED, VS = OPT_SPANNED, VBS = OPT_BLOCKED | OPT_SPANNED;

// The lengths are chosen for a block size of 100, where a segment holds 92 data bytes: 150 splits
// into 92 + 58, 250 into 92 + 92 + 66, and 300 into three times 92 + 24.
const Bytes R150 = run(150, 0);
const Bytes R300 = run(300, 7);
const Bytes R250 = run(250, 3);
const Bytes R70000 = run(70000, 1);
// Same length but different seeds, so records written in the wrong order change the file.
const Bytes R40a = run(40, 1), R40b = run(40, 2), R40c = run(40, 3);
const Bytes R10 = run(10, 5);

// Each dw length counts its own four bytes, and its second argument is the segment code: 1 first,
// 2 last, 3 middle, none for a whole record. In FORMAT_V an outer dw for the block comes before
// the inner ones, so a block of 100 leaves 100 - 4 - 4 = 92 data bytes. In VariableBlocked two
// records of 44 make 4 + 44 + 44 = 92; a third would need 136, so it opens a new block.
std::vector<FormatCase> cases() {
    // The record length includes the four-byte descriptor for FORMAT_V and FORMAT_4, but not the
    // two-byte prefix of FORMAT_2E: 14 admits 10 data bytes in VariableOneOver, while 4 admits 4
    // in TruncateCuts. Stripping keeps one pad byte of an all-pad record. Cutting comes before
    // stripping: StripAfterCut reduces C1 C2 40 40 C3 to four bytes, then drops the blanks; the
    // other order would leave them in.
    return {
        {"FixedPads", {ebcdic("ABC")}, FORMAT_F, 0, 10, 0, 0x40, concat({ebcdic("ABC"), filled(7, 0x40)})},
        {"FixedExact", {R10}, FORMAT_F, 0, 10, 0, 0x40, R10},
        {"FixedAsciiTranslatesPad", {ebcdic("HELLOWORLD")}, FORMAT_F, OPT_ASCII, 80, 0, 0x40,
         concat({ascii("HELLOWORLD"), filled(70, 0x20)})},
        {"FixedLongPaddingInPieces", {R10, R40a}, FORMAT_F, 0, 150000, 0, 0x00,
         concat({R10, filled(149990, 0x00), R40a, filled(149960, 0x00)})},
        {"FixedLongPaddingTranslated", {ebcdic("HI")}, FORMAT_F, OPT_ASCII, 100000, 0, 0x40,
         concat({ascii("HI"), filled(99998, 0x20)})},
        {"NoneConcatenates", {R10, R40a}, FORMAT_NONE, 0, 80, 0, 0, concat({R10, R40a})},
        {"NoneWithoutLength", {R70000}, FORMAT_NONE, 0, 0, 0, 0, R70000},
        {"NoneMixedSizesKeepOrder", {R10, R70000, R40a, R10}, FORMAT_NONE, 0, 0, 0, 0, concat({R10, R70000, R40a, R10})},
        {"TwoByteExclusive", {run(3, 0)}, FORMAT_2E, 0, 80, 0, 0, concat({{0x00, 0x03}, run(3, 0)})},
        {"TwoByteInclusive", {run(3, 0)}, FORMAT_2I, 0, 80, 0, 0, concat({{0x00, 0x05}, run(3, 0)})},
        {"FourByte", {R10}, FORMAT_4, 0, 80, 0, 0, concat({dw(14), R10})},
        {"FourByteSpanned", {R150}, FORMAT_4, VS, 200, 100, 0,
         concat({dw(96, 1), slice(R150, 0, 92), dw(62, 2), slice(R150, 92, 58)})},
        {"FourByteSpannedFits", {R40a}, FORMAT_4, VS, 200, 100, 0, concat({dw(44), R40a})},
        {"FourByteSpannedMiddle", {R250}, FORMAT_4, VS, 300, 100, 0,
         concat({dw(96, 1), slice(R250, 0, 92), dw(96, 3), slice(R250, 92, 92), dw(70, 2), slice(R250, 184, 66)})},
        {"Variable", {R10}, FORMAT_V, 0, 84, 3200, 0, concat({dw(18), dw(14), R10})},
        {"VariableBlockPerRecord", {R10, R40a}, FORMAT_V, 0, 84, 3200, 0,
         concat({dw(18), dw(14), R10, dw(48), dw(44), R40a})},
        {"VariableBlocked", {R40a, R40b, R40c}, FORMAT_V, VB, 96, 100, 0,
         concat({dw(92), dw(44), R40a, dw(44), R40b, dw(48), dw(44), R40c})},
        {"VariableBlockedExactFill", {run(44, 1), run(44, 2), run(1, 3)}, FORMAT_V, VB, 96, 100, 0,
         concat({dw(100), dw(48), run(44, 1), dw(48), run(44, 2), dw(9), dw(5), run(1, 3)})},
        {"SpannedBlocked", {R150}, FORMAT_V, VBS, 200, 100, 0,
         concat({dw(100), dw(96, 1), slice(R150, 0, 92), dw(66), dw(62, 2), slice(R150, 92, 58)})},
        {"SpannedBlockedNextRecordJoins", {R150, run(20, 9)}, FORMAT_V, VBS, 200, 100, 0,
         concat({dw(100), dw(96, 1), slice(R150, 0, 92), dw(90), dw(62, 2), slice(R150, 92, 58), dw(24),
                 run(20, 9)})},
        // Four bytes left: the block is written and the record starts the next one.
        {"SpannedBlockedFullBlock", {run(88, 1), run(10, 2)}, FORMAT_V, VBS, 200, 100, 0,
         concat({dw(96), dw(92), run(88, 1), dw(18), dw(14), run(10, 2)})},
        // Five bytes left: a first segment of one byte still goes into the block.
        {"SpannedBlockedFiveBytesFree", {run(87, 1), run(20, 2)}, FORMAT_V, VBS, 200, 100, 0,
         concat({dw(100), dw(91), run(87, 1), dw(5, 1), slice(run(20, 2), 0, 1), dw(27), dw(23, 2),
                 slice(run(20, 2), 1, 19)})},
        {"SpannedBlockedMiddleSegments", {R300}, FORMAT_V, VBS, 400, 100, 0,
         concat({dw(100), dw(96, 1), slice(R300, 0, 92), dw(100), dw(96, 3), slice(R300, 92, 92), dw(100),
                 dw(96, 3), slice(R300, 184, 92), dw(32), dw(28, 2), slice(R300, 276, 24)})},
        {"SpannedBlockedAscii", {ebcdic("ABCDEFGHIJKLMNOP")}, FORMAT_V, VBS | OPT_ASCII, 100, 20, 0,
         concat({dw(20), dw(16, 1), ascii("ABCDEFGHIJKL"), dw(12), dw(8, 2), ascii("MNOP")})},
        {"Spanned", {R150}, FORMAT_V, VS, 200, 100, 0,
         concat({dw(100), dw(96, 1), slice(R150, 0, 92), dw(66), dw(62, 2), slice(R150, 92, 58)})},
        {"SpannedSmallRecord", {R10}, FORMAT_V, VS, 200, 100, 0, concat({dw(18), dw(14), R10})},

        // Padding, stripping and truncation.
        {"StrippedEmptyVariable", {filled(5, 0x40)}, FORMAT_V, OPT_STRIP, 84, 3200, 0x40,
         concat({dw(9), dw(5), {0x40}})},
        {"StrippedEmpty2e", {filled(5, 0x40)}, FORMAT_2E, OPT_STRIP, 80, 0, 0x40, {0x00, 0x01, 0x40}},
        {"StrippedEmptyFixed", {filled(5, 0x40)}, FORMAT_F, OPT_STRIP, 6, 0, 0x40, filled(6, 0x40)},
        {"StripZeroPadNone", {{0x41, 0x42, 0x00, 0x00}, {0x00, 0x00, 0x00}}, FORMAT_NONE, OPT_STRIP, 80, 0, 0x00,
         {0x41, 0x42, 0x00}},
        {"StripPad2e", {concat({ebcdic("AB"), filled(3, 0x40)})}, FORMAT_2E, OPT_STRIP, 80, 0, 0x40,
         concat({{0x00, 0x02}, ebcdic("AB")})},
        {"StripAfterCut", {{0xC1, 0xC2, 0x40, 0x40, 0xC3}}, FORMAT_2E, OPT_STRIP | OPT_TRUNCATE, 4, 0, 0x40,
         {0x00, 0x02, 0xC1, 0xC2}},
        {"TruncateCuts", {run(5, 0)}, FORMAT_2E, OPT_TRUNCATE, 4, 0, 0, concat({{0x00, 0x04}, run(4, 0)})},
        {"TooLong", {run(5, 0)}, FORMAT_2E, 0, 4, 0, 0, {}, 8, "Record would be truncated"},
        {"VariableOneOver", {run(11, 0)}, FORMAT_V, 0, 14, 3200, 0, {}, 8, "Record would be truncated"},
        {"VariableOneOverTruncated", {run(11, 0)}, FORMAT_V, OPT_TRUNCATE, 14, 3200, 0,
         concat({dw(18), dw(14), run(10, 0)})},
        {"TooLongAfterGoodRecords", {run(4, 0), run(5, 0)}, FORMAT_2E, 0, 4, 0, 0, {}, 8,
         "Record would be truncated"},
        // A record length of 0 leaves no room for data, not even the pad byte of an empty record.
        {"FixedNoRoom", {filled(3, 0x40)}, FORMAT_F, OPT_STRIP, 0, 0, 0x40, {}, 8, "Record would be truncated"},
        {"FourByteNoRoom", {run(1, 0)}, FORMAT_4, 0, 4, 0, 0, {}, 8, "Record would be truncated"},
    };
}

// Found by GoogleTest through the argument's namespace; a failure then shows the case name instead
// of the raw struct.
void PrintTo(const FormatCase& c, std::ostream* os) { *os << c.name; }

class OutputFormat : public ::testing::TestWithParam<FormatCase> {};

TEST_P(OutputFormat, WholeFile) {
    const FormatCase& c = GetParam();
    TempDir dir;
    // A data set of undefined records with no lengths, so that every record reaches the writer.
    auto file = openSpec(dir, oneDataSet(rawSequential(RECFM_U, 0, 0, c.records)));
    const std::string out = dir.file("out.bin");
    ExtractRequest r;
    r.extractType = EXTRACT_CONVERT;
    r.outputFormat = c.format;
    r.options = c.options;
    r.recordLength = c.recordLength;
    r.blockSize = c.blockSize;
    r.padChar = c.padChar;
    r.dataSetNumber = 1;
    // The request holds a bare pointer into `out`, so the string must stay alive and unchanged
    // through the last call.
    r.outputPath = out.c_str();
    // The first call only announces the target, for failing cases too: a record that is too long
    // is found when the next call writes. Later calls pass no file and carry on from the state
    // kept with the request.
    ASSERT_EQ(extractDataSet(proceed, file.get(), &r), targetNew) << text(r.message);
    // A failed extract also ends with finished; only returnCode and the message tell it from a
    // good one.
    EXPECT_EQ(extractDataSet(proceed, nullptr, &r), finished);
    EXPECT_EQ(r.returnCode, c.returnCode);
    EXPECT_EQ(text(r.message), text(c.message));
    // Counted only when complete and in place.
    EXPECT_EQ(r.filesCreated, c.message == nullptr ? 1u : 0u);
    if (c.message == nullptr) {
        EXPECT_EQ(text(r.fileName), out);
        // Counts input records, not segments or blocks: SpannedBlocked writes two segments and
        // still expects 1.
        EXPECT_EQ(r.recordCount, c.records.size());
        EXPECT_EQ(readBytes(out), c.expected);
    } else {
        EXPECT_EQ(r.fileName, nullptr);
        // Holds for TooLongAfterGoodRecords as well, where the first record fits and only the
        // second fails.
        EXPECT_FALSE(fileExists(out));
    }
    EXPECT_EQ(extractDataSet(stop, nullptr, &r), finished);
}

// With the I/O trace at write level every record is one write of its own; below it,
// short records are gathered. The bytes are the same either way.
TEST(OutputWrites, OneWritePerRecordWhenTraced) {
    // Level 3 is the one expected to trace writes, level 0 the one that gathers them.
    for (const std::uint32_t level : {0u, 3u}) {
        SCOPED_TRACE(level);
        TempDir dir;
        auto file = openSpec(dir, oneDataSet(rawSequential(RECFM_U, 0, 0, {R10, R40a, R40b})));
        const std::string out = dir.file("out.bin");
        ExtractRequest r;
        r.extractType = EXTRACT_CONVERT;
        r.outputFormat = FORMAT_2E;
        r.recordLength = 100;
        r.dataSetNumber = 1;
        r.outputPath = out.c_str();
        ASSERT_EQ(extractDataSet(proceed, file.get(), &r), targetNew);
        // Set between the calls, so the writing call must take the level from the request as it
        // stands then.
        r.traceLevel = level;
        ::testing::internal::CaptureStderr();
        EXPECT_EQ(extractDataSet(proceed, nullptr, &r), finished);
        // Ends the capture before the stop call, whose output therefore cannot add to the count.
        const std::string trace = ::testing::internal::GetCapturedStderr();
        extractDataSet(stop, nullptr, &r);
        std::size_t writes = 0;
        // Stepping `at` by one keeps find from returning the same match again. A call counts only
        // if the first quoted text after it starts with the output path. If neither is found, npos
        // is compared with npos + 1, which is 0, and nothing is counted.
        for (std::size_t at = 0; (at = trace.find("fwrite(", at)) != std::string::npos; ++at)
            if (trace.find(out, at) == trace.find('"', at) + 1) ++writes;
        EXPECT_EQ(writes, level == 3 ? 3u : 0u);
        // Two-byte lengths, high byte first, that leave themselves out: 12 + 42 + 42 = 96 bytes at
        // both levels.
        EXPECT_EQ(readBytes(out), concat({{0, 10}, R10, {0, 40}, R40a, {0, 40}, R40b}));
    }
}

// The case name becomes the end of the test name, so it must be unique and hold only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Frames, OutputFormat, ::testing::ValuesIn(cases()),
                         [](const ::testing::TestParamInfo<FormatCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace opl
