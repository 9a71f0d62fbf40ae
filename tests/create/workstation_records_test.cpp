// The records of a workstation file: lines whose CR LF, tab or long run falls across the
// pieces the file is read in, and the count of the first reading, which must agree with
// the records the second one makes.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "creation_test_support.h"
#include "program_runner.h"
#include "codepage/translation_tables.h"
#include "create/workstation_records.h"

namespace opl::fixture {
namespace {

constexpr std::size_t PIECE = 1 << 16;  // the reading's piece

class CollectingSink final : public RecordSink {
public:
    Status writeRecord(ByteView record) override {
        std::string line;
        for (std::size_t i = 0; i < record.size(); ++i) line.push_back(static_cast<char>(defaultTranslationTables().ebcdicToAscii[record.data()[i]]));
        lines.push_back(line);
        return Status::success();
    }
    std::vector<std::string> lines;
};

RecordRules rulesFor(RecordKind kind, std::uint32_t lrecl, bool truncate = false) {
    RecordRules r;
    r.shape = RecordShape{kind, true, lrecl, kind == RecordKind::variable ? 27998u : 27920u};
    r.truncate = truncate;
    return r;
}

// Lines of 60 and a last one whose end lands at `at`: its CR at `at`, its LF behind.
std::string filledUpTo(std::size_t at, std::vector<std::string>& lines) {
    std::string text;
    while (at - text.size() > 70) {
        lines.push_back(std::string(60, static_cast<char>('A' + lines.size() % 26)));
        text += lines.back() + "\r\n";
    }
    lines.push_back(std::string(at - text.size(), 'Z'));
    text += lines.back();
    return text;
}

struct LineCase {
    const char* name;
    std::string tail;  // after the filler, its first byte the last of the first piece
    std::function<std::string(const std::string&)> lastLine;  // what the filler's last line becomes
    std::vector<std::string> more;                            // the records after it
};

class PieceBoundary : public ::testing::TestWithParam<LineCase> {};

TEST_P(PieceBoundary, LinesComeOutAsIfReadWhole) {
    TempDir dir;
    std::vector<std::string> expected;
    std::string text = filledUpTo(PIECE - 1, expected);
    text += GetParam().tail;
    expected.back() = GetParam().lastLine(expected.back());
    expected.insert(expected.end(), GetParam().more.begin(), GetParam().more.end());
    writeText(dir.file("f.txt"), text);
    const Result<EbcdicEncoder> encoder = EbcdicEncoder::fromCodePages(builtInCodePages());
    ASSERT_TRUE(encoder.ok());
    CollectingSink sink;
    const Result<FileRecords> read = readWorkstationRecords(dir.file("f.txt"), rulesFor(RecordKind::variable, 255), encoder.value(), sink);
    ASSERT_TRUE(read.ok()) << read.failureValue().message;
    EXPECT_EQ(sink.lines, expected);
    EXPECT_EQ(read.value().records, expected.size());
    const Result<FileRecords> counted = countWorkstationRecords(dir.file("f.txt"), rulesFor(RecordKind::variable, 255));
    ASSERT_TRUE(counted.ok());
    EXPECT_EQ(counted.value().records, expected.size());
}

std::string same(const std::string& line) {
    return line;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PieceBoundary,
    ::testing::Values(LineCase{"CrLfAcross", "\r\nNEXT\n", same, {"NEXT"}},
                      // A CR but before LF is a character of the line.
                      LineCase{"CrAloneAcross", "\rX\n", [](const std::string& l) { return l + "\rX"; }, {}},
                      LineCase{"CrAtFileEnd", "\r", [](const std::string& l) { return l + "\r"; }, {}},
                      LineCase{"TabAcross", "\tT\n", [](const std::string& l) { return l + std::string(8 - l.size() % 8, ' ') + "T"; }, {}},
                      LineCase{"EmptyLinesAfter", "\n\n\r\n", same, {"", ""}}),
    [](const ::testing::TestParamInfo<LineCase>& info) { return std::string(info.param.name); });

// Characters after a tab and a CR inside a line, the tab just before the boundary.
TEST(PieceBoundary, CharactersAcrossKeepTheirColumns) {
    TempDir dir;
    std::vector<std::string> lines;
    std::string text = filledUpTo(PIECE - 3, lines);  // 3 more bytes fit before the boundary
    text += "ab\tcd\rxy\n";
    writeText(dir.file("f.txt"), text);
    const Result<EbcdicEncoder> encoder = EbcdicEncoder::fromCodePages(builtInCodePages());
    ASSERT_TRUE(encoder.ok());
    CollectingSink sink;
    ASSERT_TRUE(readWorkstationRecords(dir.file("f.txt"), rulesFor(RecordKind::variable, 255), encoder.value(), sink).ok());
    const std::string last = lines.back() + "ab";
    std::string expected = last + std::string(8 - last.size() % 8, ' ') + "cd\rxy";
    expected[expected.find('\r')] = static_cast<char>(defaultTranslationTables().ebcdicToAscii[defaultTranslationTables().asciiToEbcdic[static_cast<std::uint8_t>('\r')]]);
    EXPECT_EQ(sink.lines.back(), expected);
}

// A line too long is refused at its number, or cut with -trunc, across the boundary too.
TEST(LongLines, RefusedAtTheirLineOrCut) {
    TempDir dir;
    std::vector<std::string> lines;
    std::string text = filledUpTo(PIECE - 10, lines);
    text += std::string(100, 'L') + "\nshort\n";  // the filler's last line goes on, to 100 + its length
    writeText(dir.file("f.txt"), text);
    const Result<EbcdicEncoder> encoder = EbcdicEncoder::fromCodePages(builtInCodePages());
    ASSERT_TRUE(encoder.ok());
    CollectingSink refusedSink;
    const Result<FileRecords> refused = readWorkstationRecords(dir.file("f.txt"), rulesFor(RecordKind::fixed, 80), encoder.value(), refusedSink);
    ASSERT_TRUE(refused.failed());
    EXPECT_EQ(refused.failureValue().message,
              dir.file("f.txt") + ":" + std::to_string(lines.size()) + ": the line is longer than the 80 bytes of a record (-trunc cuts it)");
    CollectingSink cut;
    ASSERT_TRUE(readWorkstationRecords(dir.file("f.txt"), rulesFor(RecordKind::fixed, 80, true), encoder.value(), cut).ok());
    ASSERT_EQ(cut.lines.size(), lines.size() + 1);
    EXPECT_EQ(cut.lines[lines.size() - 1], (lines.back() + std::string(100, 'L')).substr(0, 80));
    EXPECT_EQ(cut.lines.back(), "short" + std::string(75, ' '));
}

// The count of the first reading and the records of the second, for text and binary.
TEST(RecordCount, AgreesWithTheRecordsMade) {
    const std::vector<std::string> texts = {"", "A", "A\n", "\n\n", "A\r\n", "A\r", "A\nB", "\r\n\r\nx", std::string(200000, '\n') + "end",
                                            std::string(PIECE, 'b')};
    const Result<EbcdicEncoder> encoder = EbcdicEncoder::fromCodePages(builtInCodePages());
    ASSERT_TRUE(encoder.ok());
    for (const bool binary : {false, true}) {
        for (const std::string& t : texts) {
            TempDir dir;
            writeText(dir.file("f"), t);
            RecordRules rules = rulesFor(RecordKind::fixed, 80, true);
            rules.binary = binary;
            CollectingSink sink;
            const Result<FileRecords> made = readWorkstationRecords(dir.file("f"), rules, encoder.value(), sink);
            const Result<FileRecords> counted = countWorkstationRecords(dir.file("f"), rules);
            ASSERT_TRUE(made.ok() && counted.ok());
            EXPECT_EQ(counted.value().records, sink.lines.size()) << binary << " " << t.size();
            EXPECT_EQ(counted.value().records, made.value().records);
            EXPECT_EQ(counted.value().bytes, t.size());
        }
    }
}

}  // namespace
}  // namespace opl::fixture
