// Whether a transmitted file ends with its INMR06 record, judged from its last cards, and
// what -s and -l make of a file that does not.
#include <gtest/gtest.h>

#include <random>

#include "pds_builder.h"
#include "program_runner.h"
#include "xmit/closing_record.h"
#include "xmit/xmit_file.h"
#include "xmit_builder.h"

namespace opl {
namespace {

using namespace fixture;

const std::string BANNER = "ORL010I Orvane Pelmor - version 3.0.07\n";
const std::string CUT_SHORT = "Warning: the file ends before its INMR06 record: it was cut short\n";

Bytes cards(const Bytes& bytes, std::size_t count) {
    return Bytes(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(count * 80));
}

// Opens the bytes and asks; nothing when they do not open (the check is made only on
// files that do).
std::optional<bool> endsWhole(const TempDir& dir, const Bytes& bytes) {
    const std::string path = dir.file("t.xmi");
    EXPECT_TRUE(writeFile(path, bytes));
    Result<std::unique_ptr<XmitFile>> file = XmitFile::open(path);
    std::optional<bool> answer;
    if (file.ok()) answer = endsWithClosingRecord(*file.value());
    return answer;
}

XmitSpec sequential(std::size_t records) {
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < records; ++i) {
        lines.push_back("RECORD " + std::to_string(i));
        lines.back().resize(80, ' ');
    }
    XmitSpec spec;
    spec.dataSets.push_back(sequentialDataSet("USER1.SEQ", RECFM_F | RECFM_B, 80, 3200, lines));
    return spec;
}

Bytes pdsFile(const SegmentOptions& options = {}) {
    PdsSpec pds = pdsSpec();
    for (int m = 0; m < 12; ++m) {
        std::vector<std::string> lines(40, "LINE OF MEMBER " + std::to_string(m));
        pds.members.push_back(textMember("MEMBER" + std::to_string(m), lines));
    }
    return segmentRecords(logicalRecords([&] {
                              XmitSpec spec;
                              spec.dataSets.push_back(pdsDataSet(pds));
                              return spec;
                          }()),
                          options);
}

struct Shape {
    const char* name;
    Bytes bytes;
};

// Whole files of several shapes: each ends with INMR06, and none of its cuts on a card
// boundary that still opens does.
std::vector<Shape> shapes() {
    // The messages first: the open reads a message data set to its end.
    XmitSpec two = sequential(30);
    two.dataSets.insert(two.dataSets.begin(), messageDataSet({"FIRST LINE", "SECOND LINE"}));
    return {
        {"Sequential", buildXmit(sequential(40))},
        {"SmallSequential", buildXmit(sequential(1))},
        {"SegmentsOfThreeBytes", buildXmit(sequential(20), {.maxSegment = 3})},
        {"SegmentsOfSevenBytes", buildXmit(sequential(20), {.maxSegment = 7})},
        {"PaddedWithZeros", buildXmit(sequential(20), {.padByte = 0x00})},
        {"TwoDataSets", buildXmit(two)},
        {"Pds", pdsFile()},
        {"PdsInShortSegments", pdsFile({.maxSegment = 40})},
        {"PdsPaddedWithZeros", pdsFile({.padByte = 0x00})},
    };
}

TEST(ClosingRecord, FoundInWholeFilesAndMissedInEveryCut) {
    for (const Shape& shape : shapes()) {
        SCOPED_TRACE(shape.name);
        TempDir dir;
        ASSERT_EQ(endsWhole(dir, shape.bytes), std::optional<bool>(true));
        std::size_t opened = 0;
        for (std::size_t count = shape.bytes.size() / 80 - 1; count >= 2; --count) {
            const std::optional<bool> whole = endsWhole(dir, cards(shape.bytes, count));
            if (!whole) continue;
            ++opened;
            EXPECT_FALSE(*whole) << count << " cards";
        }
        EXPECT_GT(opened, 0u);
    }
}

TEST(ClosingRecord, ATrailerMissingFromTheStartIsMissed) {
    XmitSpec spec = sequential(40);
    spec.trailer = false;
    TempDir dir;
    EXPECT_EQ(endsWhole(dir, buildXmit(spec)), std::optional<bool>(false));
}

// The records of a file without its INMR06, then `last`.
Bytes endingWith(const std::vector<LogicalRecord>& last) {
    XmitSpec spec = sequential(40);
    spec.trailer = false;
    std::vector<LogicalRecord> records = logicalRecords(spec);
    records.insert(records.end(), last.begin(), last.end());
    return segmentRecords(records);
}

// The identifier alone does not make the record: it must be a control record that begins
// where a record ends, and end in the last card.
TEST(ClosingRecord, LookalikesAreNotTheRecord) {
    const Bytes id = ebcdic("INMR06");
    const Bytes segment = concat({Bytes{0x08, 0xE0}, id});
    XmitSpec inner = sequential(5);
    const Bytes innerFile = buildXmit(inner);
    XmitSpec outer = sequential(0);
    outer.trailer = false;
    for (std::size_t at = 0; at < innerFile.size(); at += 80)
        outer.dataSets[0].data.push_back(dataRecord(Bytes(innerFile.begin() + static_cast<std::ptrdiff_t>(at),
                                                          innerFile.begin() + static_cast<std::ptrdiff_t>(at + 80))));
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        // A transmitted file inside a data set, the outer file cut right after it.
        {"InnerFileOfACutFile", buildXmit(outer)},
        {"SegmentInsideADataRecord", endingWith({dataRecord(segment)})},
        {"DataRecordWithTheId", endingWith({dataRecord(id)})},
        {"AnotherControlRecord", endingWith({controlRecord("INMR03", {})})},
        {"ACardAfterIt", concat({buildXmit(sequential(40)), Bytes(80, 0x40)})},
    };
    TempDir dir;
    for (const auto& c : cases) {
        EXPECT_EQ(endsWhole(dir, c.bytes), std::optional<bool>(false)) << c.name;
    }
}

// Whatever the last cards hold, the check reads only them and ends (under the sanitizers
// any read beyond them would show).
TEST(ClosingRecord, RandomTailsAreNotTheRecord) {
    const Bytes whole = buildXmit(sequential(40));
    const Bytes head = cards(whole, whole.size() / 80 - 8);
    std::mt19937 random(24);
    TempDir dir;
    for (int round = 0; round < 300; ++round) {
        Bytes b = head;
        for (int i = 0; i < 8 * 80; ++i) b.push_back(static_cast<std::uint8_t>(random()));
        EXPECT_EQ(endsWhole(dir, b), std::optional<bool>(false)) << round;
    }
}

// -s and -l print their report as for the whole file, then the warning, and end with at
// least 4; a status of their own above it stays.
TEST(CutShortFile, ReportsWarnAndEndWithFour) {
    TempDir dir;
    const Bytes whole = pdsFile();
    const std::string wholePath = dir.file("whole.xmi"), cutPath = dir.file("cut.xmi");
    ASSERT_TRUE(writeFile(wholePath, whole));
    ASSERT_TRUE(writeFile(cutPath, cards(whole, whole.size() / 80 - 3)));
    XmitSpec seq = sequential(40);
    const Bytes seqWhole = buildXmit(seq);
    const std::string seqPath = dir.file("seq.xmi");
    ASSERT_TRUE(writeFile(seqPath, cards(seqWhole, seqWhole.size() / 80 - 2)));
    const struct {
        std::vector<std::string> args;
        int wholeStatus;
        int cutStatus;
        std::string ownError;  // before the warning
    } cases[] = {
        {{"-s"}, 0, 4, ""},
        {{"-l"}, 0, 4, ""},
        {{"-l", "-json"}, 0, 4, ""},
        {{"-s", "-file", "3"}, 12, 12, "Data set 3 not transmitted!\n"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> wholeArgs = c.args, cutArgs = c.args;
        wholeArgs.push_back(wholePath);
        cutArgs.push_back(cutPath);
        const RunResult w = runOpl(wholeArgs), cut = runOpl(cutArgs);
        SCOPED_TRACE(c.args[0] + (c.args.size() > 1 ? " " + c.args[1] : ""));
        EXPECT_EQ(w.status, c.wholeStatus);
        EXPECT_EQ(w.err, BANNER + c.ownError);
        EXPECT_EQ(cut.status, c.cutStatus);
        EXPECT_EQ(cut.err, BANNER + c.ownError + CUT_SHORT);
        // The same report, but for the file's name.
        std::string expected = w.out;
        for (std::size_t at; (at = expected.find(wholePath)) != std::string::npos;)
            expected.replace(at, wholePath.size(), cutPath);
        // The last member's data is what was cut off: what it holds is not known.
        if (c.args.size() > 1 && c.args[1] == "-json") {
            const std::size_t member = expected.find("\"name\": \"MEMBER11\"");
            const std::string known = "\"content\": \"text\"";
            const std::size_t at = member == std::string::npos ? member : expected.find(known, member);
            ASSERT_NE(at, std::string::npos);
            expected.replace(at, known.size(), "\"content\": null");
        }
        EXPECT_EQ(cut.out, expected);
    }
    // The member list of a sequential data set refuses with 12: it stays.
    const RunResult list = runOpl({"-l", seqPath});
    EXPECT_EQ(list.status, 12);
    EXPECT_NE(list.err.find(CUT_SHORT), std::string::npos) << list.err;
}

// The real files end with their INMR06 record; any of them cut on a card boundary does not.
TEST(CutShortFile, Samples) {
    for (const char* name : {"loadlib-rpf.xmi", "pds-clist.xmi", "pds-fb80.xmi", "pds-jcl.xmi", "pds-vb255.xmi",
                             "seq-fb80.xmi"}) {
        SCOPED_TRACE(name);
        const std::string path = samplePath(name);
        if (path.empty()) GTEST_SKIP() << "samples not present";
        for (const char* mode : {"-s", "-l"}) {
            const RunResult r = runOpl({mode, path});
            EXPECT_EQ(r.err.find("INMR06"), std::string::npos) << mode << ": " << r.err;
            EXPECT_LT(r.status, 16) << mode;
        }
        TempDir dir;
        const std::string whole = readFileText(path);
        const Bytes bytes(whole.begin(), whole.end());
        const std::size_t count = bytes.size() / 80;
        for (const std::size_t less : {std::size_t{1}, std::size_t{2}, count / 4, count / 2}) {
            const std::size_t kept = count - less;
            const std::string cut = dir.file("cut.xmi");
            ASSERT_TRUE(writeFile(cut, cards(bytes, kept)));
            const RunResult r = runOpl({"-s", cut});
            EXPECT_EQ(r.status, 4) << kept << " cards: " << r.err;
            EXPECT_EQ(r.err, BANNER + CUT_SHORT) << kept << " cards";
        }
    }
}

}  // namespace
}  // namespace opl
