#include <gtest/gtest.h>

#include "program_runner.h"
#include "xmit/xmit_file.h"
#include "xmit_builder.h"

namespace opl {
namespace {

using namespace fixture;

// Opens raw bytes as a transmitted file handle without running the open sequence.
struct RawFile {
    TempDir dir;
    std::unique_ptr<XmitFile> file = std::make_unique<XmitFile>();
    explicit RawFile(const Bytes& bytes) {
        const std::string path = dir.file("raw.xmi");
        EXPECT_TRUE(writeFile(path, bytes));
        file->handle.path = path;
        file->handle.binary = true;
        EXPECT_EQ(fileOpen(file->handle), STATUS_OK);
    }
};

Bytes segment(std::uint8_t flags, const Bytes& data) {
    Bytes out;
    out.reserve(data.size() + 2);
    out.push_back(static_cast<std::uint8_t>(data.size() + 2));
    out.push_back(flags);
    for (std::uint8_t b : data) out.push_back(b);
    return out;
}

TEST(SegmentReader, FileEndingRightAfterLastSegmentDeliversRecordThenEnds) {
    RawFile raw(concat({segment(0xC0, {1, 2, 3}), segment(0xE0, {4, 5})}));
    XmitFile& f = *raw.file;
    ASSERT_EQ(readLogicalRecord(f), 0u);
    EXPECT_EQ(f.recordLength, 3u);
    ASSERT_EQ(readLogicalRecord(f), 0u);
    EXPECT_EQ(f.recordLength, 2u);
    EXPECT_EQ(f.recordFlags, 0xE0);
    EXPECT_EQ(f.lookAhead, 0);
    EXPECT_EQ(readLogicalRecord(f), 2u);
    EXPECT_EQ(f.message, "Unexpected end of file");
}

TEST(SegmentReader, JoinsSegmentsAndKeepsFirstSegmentFlags) {
    RawFile raw(concat({segment(0xA0, {1}), segment(0x80, {2}), segment(0x40, {3, 4})}));
    XmitFile& f = *raw.file;
    ASSERT_EQ(readLogicalRecord(f), 0u);
    ASSERT_EQ(f.recordLength, 4u);
    EXPECT_EQ(f.recordFlags, 0xA0);  // a middle X'80' counts only as a continuation
    EXPECT_EQ(Bytes(f.record.begin(), f.record.begin() + 4), (Bytes{1, 2, 3, 4}));
}

struct BadSegmentCase {
    const char* name;
    Bytes bytes;
    const char* message;
};

class SegmentReaderErrors : public ::testing::TestWithParam<BadSegmentCase> {};

TEST_P(SegmentReaderErrors, ReportTheOffsetOfTheFaultyByte) {
    RawFile raw(GetParam().bytes);
    XmitFile& f = *raw.file;
    std::uint32_t status = 0;
    while ((status = readLogicalRecord(f)) == 0) {
    }
    EXPECT_EQ(status, 2u);
    EXPECT_EQ(f.message, GetParam().message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, SegmentReaderErrors,
    ::testing::Values(
        BadSegmentCase{"length1", concat({segment(0xC0, {9}), Bytes{1, 0xC0}}), "Invalid segment length at offset 3"},
        BadSegmentCase{"length2", Bytes{2, 0xC0, 0, 0}, "Invalid segment length at offset 0"},
        BadSegmentCase{"zeroInsideRecord", concat({segment(0x80, {9}), Bytes{0, 0xC0, 1}}),
                       "Invalid segment length at offset 3"},
        BadSegmentCase{"twoZeroBytes", concat({segment(0xC0, {9}), Bytes{0, 0}, segment(0xC0, {1})}),
                       "Invalid segment length at offset 4"},
        BadSegmentCase{"firstWithoutX80", segment(0x40, {1, 2}), "Invalid segment flags at offset 1"},
        BadSegmentCase{"lowBits", concat({segment(0xC0, {7}), segment(0xC1, {1, 2})}),
                       "Invalid segment flags at offset 4"},
        BadSegmentCase{"truncatedSegment", Bytes{10, 0xC0, 1, 2}, "Unexpected end of file"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SegmentReader, OneZeroByteBetweenRecordsIsPassedOver) {
    RawFile raw(concat({segment(0xC0, {1}), Bytes{0}, segment(0xC0, {2, 3})}));
    XmitFile& f = *raw.file;
    ASSERT_EQ(readLogicalRecord(f), 0u);
    ASSERT_EQ(readLogicalRecord(f), 0u);
    EXPECT_EQ(f.recordLength, 2u);
    EXPECT_EQ(f.record[0], 2);
}

TEST(SegmentReader, LongRecordGrowsBufferPast64KiB) {
    Bytes data(300 * 253);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    RawFile raw(segmentRecords({dataRecord(data)}, {.maxSegment = 255, .padByte = 0x40, .padToCard = false}));
    XmitFile& f = *raw.file;
    ASSERT_EQ(readLogicalRecord(f), 0u);
    ASSERT_EQ(f.recordLength, data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), f.record.begin()));
}

// Segments that never carry the last-segment flag end at the record limit with a
// message, instead of growing the record until its length wraps. The limit is lowered
// here; it is 1 GiB in use.
TEST(SegmentReader, RecordWithoutLastSegmentStopsAtTheLimit) {
    Bytes stream = segment(0x80, Bytes(253, 0xC1));
    for (int i = 0; i < 20; ++i) stream = concat({stream, segment(0x00, Bytes(253, 0xC2))});
    RawFile raw(stream);
    XmitFile& f = *raw.file;
    f.recordLimit = 4000;
    EXPECT_EQ(readLogicalRecord(f), 2u);
    EXPECT_EQ(f.message, "Invalid TSO TRANSMIT file (logical record longer than 4000 bytes)");
    EXPECT_LE(f.record.size(), 65536u);
}

TEST(SegmentReader, SeekToRememberedOffsetRereadsThatRecord) {
    RawFile raw(concat({segment(0xC0, {1}), segment(0xC0, {2, 2}), segment(0xC0, {3, 3, 3})}));
    XmitFile& f = *raw.file;
    ASSERT_EQ(readLogicalRecord(f), 0u);
    std::int64_t second = 0;
    ASSERT_TRUE(nextRecordOffset(f, second));
    EXPECT_EQ(second, 3);
    ASSERT_EQ(readLogicalRecord(f), 0u);
    ASSERT_EQ(readLogicalRecord(f), 0u);
    EXPECT_EQ(f.recordLength, 3u);
    ASSERT_EQ(seekXmitFile(f, second, 0), STATUS_OK);
    ASSERT_EQ(readLogicalRecord(f), 0u);
    EXPECT_EQ(f.recordLength, 2u);
    EXPECT_EQ(f.record[0], 2);
}

}  // namespace
}  // namespace opl
