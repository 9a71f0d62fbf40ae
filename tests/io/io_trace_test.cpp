/*
 * Tests the I/O trace in two ways. The first group calls traceDump() directly and compares the hex
 * dump caught from standard error; the second runs the program with -iotrace at levels 0 to 4 and
 * compares its standard error. TracedRun builds the input and runs the program, expectedLevel3()
 * predicts the trace from the bytes of that input, and the level 4 test uses the same prediction
 * after taking out the dump lines. A change in how the program opens or reads a file therefore
 * shows up in both levels.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <regex>
#include <sstream>

#include "pds_builder.h"
#include "program_runner.h"
#include "io/io_trace.h"
#include "xmit_builder.h"

namespace opl {
namespace {

using namespace fixture;

const std::string BANNER = "ORL010I Orvane Pelmor - version 3.0.07\n";

// A final newline does not give an extra empty line, and empty text gives no lines, so line counts
// can be compared directly.
std::vector<std::string> splitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Returns what traceDump() writes to standard error. A view of ' ' gives 16 bytes a line with a
// character column, a view of 0 gives 32 bytes a line in hex only.
std::string dumpOf(std::uint8_t view, const Bytes& data) {
    ::testing::internal::CaptureStderr();
    traceDump(view, data.data(), data.size());
    return ::testing::internal::GetCapturedStderr();
}

Bytes ascending(std::size_t n) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i);
    return b;
}

// ---- The dump ----

TEST(TraceDump, TextViewOf20Bytes) {
    const std::string text = "ABCDEFGHIJKLMNOPQRST";
    const std::string out = dumpOf(' ', Bytes(text.begin(), text.end()));
    // The short last line is padded so that its bar stands under the one above. The offset takes 5
    // characters, four groups of 8 digits with their blanks 36 and one more blank follows, which
    // puts the bar at 42; after 16 characters the closing bar is at 59.
    const std::string second = "+0010 51525354";
    EXPECT_EQ(out, "+0000 41424344 45464748 494A4B4C 4D4E4F50 |ABCDEFGHIJKLMNOP|\n" + second +
                       std::string(42 - second.size(), ' ') + "|QRST            |\n");
    const auto lines = splitLines(out);
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[1].find('|'), 42u);
    EXPECT_EQ(lines[1].rfind('|'), 59u);
}

TEST(TraceDump, CharacterColumnShowsPrintableAsciiOnly) {
    // The bytes sit on both sides of the printable range: X'1F' and X'7F' show as blanks, X'7E' as
    // itself. X'C1' is a letter in EBCDIC but stays blank, since nothing is translated. A bar in
    // the data is shown as it is.
    const Bytes data = {0x00, 0x1F, 0x20, 0x7E, 0x7F, 0xC1, 'a', '|'};
    const std::string head = "+0000 001F207E 7FC1617C";
    EXPECT_EQ(dumpOf(' ', data), head + std::string(42 - head.size(), ' ') + "|   ~  a|        |\n");
}

TEST(TraceDump, BinaryViewHas32BytesALineAndNoCharacters) {
    EXPECT_EQ(dumpOf(0, ascending(40)),
              "+0000 00010203 04050607 08090A0B 0C0D0E0F 10111213 14151617 18191A1B 1C1D1E1F\n"
              "+0020 20212223 24252627\n");
    // No data gives no output at all, not even a line with offset 0.
    EXPECT_EQ(dumpOf(0, {}), "");
    EXPECT_EQ(dumpOf(0, {0xAB}), "+0000 AB\n");
}

// The width comes from the highest offset, length - 1, with at least four digits, and is the same
// on each line of a dump. 65536 bytes end at FFFF and need four digits; one byte more brings
// offset 10000, so even the first line gets five. For 70000 bytes the last line starts at 2187 *
// 32 = 69984, X'11160'.
TEST(TraceDump, OffsetWidthFollowsTheLength) {
    struct Case {
        std::size_t length;
        const char* first;
        const char* last;
    };
    const Case cases[] = {
        {65536, "+0000 ", "+FFE0 "},
        {65537, "+00000 ", "+10000 "},
        {70000, "+00000 ", "+11160 "},
        {1048576, "+00000 ", "+FFFE0 "},
        {1048577, "+000000 ", "+100000 "},
    };
    for (const Case& c : cases) {
        const auto lines = splitLines(dumpOf(0, Bytes(c.length, 0x5A)));
        // Rounds up, as a last line that is not full still counts.
        ASSERT_EQ(lines.size(), (c.length + 31) / 32) << c.length;
        EXPECT_EQ(lines.front().rfind(c.first, 0), 0u) << c.length << ": " << lines.front();
        EXPECT_EQ(lines.back().rfind(c.last, 0), 0u) << c.length << ": " << lines.back();
    }
    // A text view line keeps its bar at offset width + 38.
    const auto lines = splitLines(dumpOf(' ', Bytes(70000, 0x41)));
    EXPECT_EQ(lines.front(), "+00000 41414141 41414141 41414141 41414141 |AAAAAAAAAAAAAAAA|");
    EXPECT_EQ(lines.back().find('|'), 5u + 38u);
}

// ---- The trace of a run ----

struct TracedRun {
    TempDir dir;
    std::string path;
    Bytes bytes;
    RunResult result;
    // Builds the file and runs the summary in one go, so a test only has to look at the result.
    // With create false the bytes are made but not written, and the program meets a path that does
    // not exist.
    TracedRun(int level, bool create) {
        path = dir.file("t.xmi");
        XmitSpec x;
        x.dataSets.push_back(sequentialDataSet("USER1.SEQ", RECFM_F | RECFM_B, 80, 3120, {"A", "B"}));
        bytes = buildXmit(x);
        if (create) {
            // EXPECT and not ASSERT, because ASSERT returns from the function and cannot be used
            // in a constructor.
            EXPECT_TRUE(writeFile(path, bytes));
        }
        result = runOpl({"-s", "-iotrace", std::to_string(level), path});
    }
    // The end of the file that is read to see that it is whole: eight cards at most.
    std::size_t tailLength() const { return std::min<std::size_t>(bytes.size(), 8 * 80); }
    // Lengths of the first n segments, read from the bytes.
    std::vector<std::size_t> segmentLengths(std::size_t n) const {
        std::vector<std::size_t> lengths;
        // A segment starts with its length, which counts the length byte itself, so adding it
        // leads to the next segment. The limit n also ends the loop if a length is zero.
        for (std::size_t at = 0; lengths.size() < n && at < bytes.size(); at += bytes[at]) lengths.push_back(bytes[at]);
        return lengths;
    }
};

// Level 0 silences the trace but not the program's own error message, nor does it change the
// status.
TEST(TraceLevels, Level0WritesNoTrace) {
    TracedRun missing(0, false);
    EXPECT_EQ(missing.result.status, 16);
    EXPECT_EQ(missing.result.err, BANNER + missing.path + ": No such file or directory\n");
    TracedRun present(0, true);
    EXPECT_EQ(present.result.status, 0);
    EXPECT_EQ(present.result.err, BANNER);
}

// The missing file is reported twice, first by the trace and then by the program itself. A run
// without failures shows nothing beyond the banner.
TEST(TraceLevels, Level1ShowsFailuresOnly) {
    TracedRun missing(1, false);
    EXPECT_EQ(missing.result.err, BANNER + "Error opening \"" + missing.path + "\": No such file or directory\n" +
                                      missing.path + ": No such file or directory\n");
    TracedRun present(1, true);
    EXPECT_EQ(present.result.err, BANNER);
}

TEST(TraceLevels, Level2ShowsOpenAndClose) {
    TracedRun run(2, true);
    EXPECT_EQ(run.result.status, 0);
    EXPECT_EQ(run.result.err, BANNER + "File \"" + run.path + "\" opened for rb.\n" + "File \"" + run.path + "\" closed.\n");
}

// The open sequence of a sequential data set: the size, then INMR01, INMR02 and INMR03,
// one read per segment after a one-byte read of the first length.
std::vector<std::string> expectedLevel3(const TracedRun& run) {
    // In the seeks 2 means from the end and 0 from the start, as for SEEK_END and SEEK_SET: the
    // program learns the size by going to the end and asking for the position.
    const std::string q = "\"" + run.path + "\"";
    std::vector<std::string> lines = {"File " + q + " opened for rb.", "fseeko64(" + q + ",0,2)",
                                      "ftello64(" + q + "): " + std::to_string(run.bytes.size()), "fseeko64(" + q + ",0,0)",
                                      "fread(@,1,1," + q + ")", "ftello64(" + q + "): 1"};
    std::size_t position = 1;
    for (std::size_t length : run.segmentLengths(3)) {
        // Each read takes the rest of its segment and the length byte of the next one. If the
        // first length were 50, the read would start at 1, take 50 bytes and end at 51, where the
        // byte at 50 is already the next length.
        lines.push_back("fread(@,1," + std::to_string(length) + "," + q + ")");
        position += length;
        lines.push_back("ftello64(" + q + "): " + std::to_string(position));
    }
    // After the summary, the last cards, where the INMR06 record must be.
    lines.push_back("fseeko64(" + q + "," + std::to_string(run.bytes.size() - run.tailLength()) + ",0)");
    lines.push_back("fread(@,1," + std::to_string(run.tailLength()) + "," + q + ")");
    lines.push_back("File " + q + " closed.");
    return lines;
}

// The buffer address is whatever %p made of it.
std::string maskAddresses(const std::string& line) {
    // Tied to the start of the line, so only the address in a read line is replaced and a path is
    // left alone.
    static const std::regex address("^fread\\(0x[0-9a-f]+,");
    return std::regex_replace(line, address, "fread(@,");
}

TEST(TraceLevels, Level3ShowsEveryReadSeekAndTell) {
    TracedRun run(3, true);
    EXPECT_EQ(run.result.status, 0);
    std::vector<std::string> lines = splitLines(run.result.err);
    ASSERT_FALSE(lines.empty());
    // splitLines() drops the newline that BANNER ends with, so it is put back for the comparison.
    EXPECT_EQ(lines.front() + "\n", BANNER);
    lines.erase(lines.begin());
    for (std::string& l : lines) l = maskAddresses(l);
    EXPECT_EQ(lines, expectedLevel3(run));
}

TEST(TraceLevels, Level4DumpsEveryReadWithoutCharacterColumn) {
    TracedRun run(4, true);
    EXPECT_EQ(run.result.status, 0);
    std::vector<std::string> lines = splitLines(run.result.err);
    lines.erase(lines.begin());
    // Without the dump lines the trace is that of level 3.
    std::vector<std::string> traceLines;
    // Four offset digits are enough because no read here is long: a segment has at most 255 bytes,
    // the tail at most 640. The last group may hold fewer than 4 bytes, hence 2 to 8 digits.
    static const std::regex dumpLine("^\\+[0-9A-F]{4}( [0-9A-F]{2,8})+$");
    for (const std::string& l : lines)
        if (!std::regex_match(l, dumpLine)) traceLines.push_back(maskAddresses(l));
    EXPECT_EQ(traceLines, expectedLevel3(run));
    // The dumps after the reads show the bytes of the file in order, 32 to a line.
    std::string dumped;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (lines[i].rfind("fread(", 0) != 0) continue;
        std::size_t k = i + 1;
        // Takes only the dump lines directly after the read, and the check after the loop demands
        // at least one for it.
        for (; k < lines.size() && std::regex_match(lines[k], dumpLine); ++k) {
            EXPECT_EQ(lines[k].find('|'), std::string::npos);
            // Skips the plus sign, four offset digits and a blank.
            const std::string hex = lines[k].substr(6);
            for (char c : hex)
                if (c != ' ') dumped.push_back(c);
        }
        EXPECT_GT(k, i + 1) << "no dump after " << lines[i];
    }
    std::string expected;
    char two[3];
    // The bytes read at the start: the single length byte and then the three segments. The tail is
    // added after them, and where it overlaps the start of a short file those bytes are expected
    // twice, just as they are read twice.
    const std::size_t readBytes = 1 + [&] {
        std::size_t n = 0;
        for (std::size_t l : run.segmentLengths(3)) n += l;
        return n;
    }();
    for (std::size_t i = 0; i < readBytes; ++i) {
        std::snprintf(two, sizeof two, "%02X", run.bytes[i]);
        expected += two;
    }
    for (std::size_t i = run.bytes.size() - run.tailLength(); i < run.bytes.size(); ++i) {
        std::snprintf(two, sizeof two, "%02X", run.bytes[i]);
        expected += two;
    }
    EXPECT_EQ(dumped, expected);
}

// The existence test of each member's file shows from level 2 on, with what it found:
// first nothing, then the file the first run made.
TEST(TraceLevels, Level2ShowsTheExistenceTestOfEachOutput) {
    TempDir dir;
    PdsSpec pds = pdsSpec();
    pds.members = {textMember("ALPHA", {"A1"})};
    const std::string path = dir.file("pds.xmi");
    ASSERT_TRUE(writeFile(path, buildPdsXmit(pds)));
    const std::string target = dir.file("ALPHA.txt");
    // &M in the output name becomes the member name, so the member ALPHA is written to the target
    // checked below.
    const auto run = [&](const std::string& level) {
        return runOpl({"-e", "-all", "-type", "text", "-lrecl", "80", "-strip", "-tabs", "0", "-unix", "-replace",
                       "-iotrace", level, "-out", dir.file("&M.txt"), path})
            .err;
    };
    const std::string first = run("2");
    EXPECT_NE(first.find("access(" + target + ",0): No such file or directory\n"), std::string::npos) << first;
    // The file exists by now and nothing fails, so level 1 has nothing to show. The order of the
    // three runs matters, because the first one has to find no file.
    EXPECT_EQ(run("1"), BANNER);
    const std::string again = run("2");
    EXPECT_NE(again.find("access(" + target + ",0): 0\n"), std::string::npos) << again;
}

}  // namespace
}  // namespace opl
