#include <gtest/gtest.h>

#include "program_runner.h"
#include "xmit/xmit_file.h"
#include "xmit_builder.h"
#include "xmit_file_probe.h"

namespace opl {
namespace {

using namespace fixture;

// Opens raw bytes as a transmitted file handle without running the open sequence.
struct RawFile {
    TempDir dir;
    std::unique_ptr<XmitFile> file;
    explicit RawFile(const Bytes& bytes) {
        const std::string path = dir.file("raw.xmi");
        EXPECT_TRUE(writeFile(path, bytes));
        file = XmitFileProbe::openRecords(path);
        EXPECT_NE(file, nullptr);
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
    ASSERT_TRUE(f.readRecord().ok());
    EXPECT_EQ(f.recordLength(), 3u);
    ASSERT_TRUE(f.readRecord().ok());
    EXPECT_EQ(f.recordLength(), 2u);
    EXPECT_EQ(XmitFileProbe::recordFlags(f), 0xE0);
    EXPECT_EQ(XmitFileProbe::lookAhead(f), 0);
    const Status end = f.readRecord();
    ASSERT_TRUE(end.failed());
    EXPECT_FALSE(f.inputFailed());
    EXPECT_EQ(end.message(), "Unexpected end of file");
}

TEST(SegmentReader, JoinsSegmentsAndKeepsFirstSegmentFlags) {
    RawFile raw(concat({segment(0xA0, {1}), segment(0x80, {2}), segment(0x40, {3, 4})}));
    XmitFile& f = *raw.file;
    ASSERT_TRUE(f.readRecord().ok());
    ASSERT_EQ(f.recordLength(), 4u);
    EXPECT_EQ(XmitFileProbe::recordFlags(f), 0xA0);  // a middle X'80' counts only as a continuation
    EXPECT_EQ(Bytes(f.data(), f.data() + 4), (Bytes{1, 2, 3, 4}));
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
    Status read = Status::success();
    while ((read = f.readRecord()).ok()) {
    }
    EXPECT_FALSE(f.inputFailed());
    EXPECT_EQ(read.message(), GetParam().message);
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
    ASSERT_TRUE(f.readRecord().ok());
    ASSERT_TRUE(f.readRecord().ok());
    EXPECT_EQ(f.recordLength(), 2u);
    EXPECT_EQ(f.data()[0], 2);
}

TEST(SegmentReader, LongRecordGrowsBufferPast64KiB) {
    Bytes data(300 * 253);
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 7);
    RawFile raw(segmentRecords({dataRecord(data)}, {.maxSegment = 255, .padByte = 0x40, .padToCard = false}));
    XmitFile& f = *raw.file;
    ASSERT_TRUE(f.readRecord().ok());
    ASSERT_EQ(f.recordLength(), data.size());
    EXPECT_TRUE(std::equal(data.begin(), data.end(), f.data()));
}

// Segments that never carry the last-segment flag end at the record limit with a
// message, instead of growing the record until its length wraps. The limit is lowered
// here; it is 1 GiB in use.
TEST(SegmentReader, RecordWithoutLastSegmentStopsAtTheLimit) {
    Bytes stream = segment(0x80, Bytes(253, 0xC1));
    for (int i = 0; i < 20; ++i) stream = concat({stream, segment(0x00, Bytes(253, 0xC2))});
    RawFile raw(stream);
    XmitFile& f = *raw.file;
    f.limitRecordLength(4000);
    const Status read = f.readRecord();
    ASSERT_TRUE(read.failed());
    EXPECT_FALSE(f.inputFailed());
    EXPECT_EQ(read.message(), "Invalid TSO TRANSMIT file (logical record longer than 4000 bytes)");
    EXPECT_LE(XmitFileProbe::recordCapacity(f), 65536u);
}

TEST(SegmentReader, SeekToRememberedOffsetRereadsThatRecord) {
    RawFile raw(concat({segment(0xC0, {1}), segment(0xC0, {2, 2}), segment(0xC0, {3, 3, 3})}));
    XmitFile& f = *raw.file;
    ASSERT_TRUE(f.readRecord().ok());
    const Result<std::int64_t> told = f.nextRecordOffset();
    ASSERT_TRUE(told.ok());
    const std::int64_t second = told.value();
    EXPECT_EQ(second, 3);
    ASSERT_TRUE(f.readRecord().ok());
    ASSERT_TRUE(f.readRecord().ok());
    EXPECT_EQ(f.recordLength(), 3u);
    ASSERT_TRUE(f.seek(second, 0).ok());
    ASSERT_TRUE(f.readRecord().ok());
    EXPECT_EQ(f.recordLength(), 2u);
    EXPECT_EQ(f.data()[0], 2);
}

// A stream of several megabytes, cut here into segments of every length from 3 to 255,
// so that segments and records lie across every place where the reader fills its buffer
// again. Each record, and the offset of the record after it, is checked against the cut.
struct LongStream {
    Bytes bytes;
    std::vector<Bytes> records;
    std::vector<std::int64_t> offsets;  // of each record's first length byte, and the end (below)
    LongStream() {
        std::uint32_t seed = 12345;
        const auto next = [&seed](std::uint32_t bound) {
            seed = seed * 1103515245u + 12345u;
            return (seed >> 8) % bound;
        };
        for (int r = 0; r < 6000; ++r) {
            Bytes data(1 + next(1500));
            for (std::uint8_t& b : data) b = static_cast<std::uint8_t>(next(256));
            offsets.push_back(static_cast<std::int64_t>(bytes.size()));
            for (std::size_t at = 0; at < data.size();) {
                const std::size_t n = std::min<std::size_t>(data.size() - at, 1 + next(253));
                std::uint8_t flags = at == 0 ? 0x80 : 0x00;
                if (at + n == data.size()) flags |= 0x40;
                bytes.push_back(static_cast<std::uint8_t>(n + 2));
                bytes.push_back(flags);
                bytes.insert(bytes.end(), data.begin() + static_cast<std::ptrdiff_t>(at),
                             data.begin() + static_cast<std::ptrdiff_t>(at + n));
                at += n;
            }
            records.push_back(std::move(data));
        }
        // After the last record there is no next length byte: the offset told is, as after
        // every record, one before the position reached, here the end of the file.
        offsets.push_back(static_cast<std::int64_t>(bytes.size()) - 1);
    }
};

const LongStream& longStream() {
    static const LongStream stream;
    return stream;
}

void expectRecord(XmitFile& f, const Bytes& expected, std::int64_t nextOffset) {
    const Status read = f.readRecord();
    ASSERT_TRUE(read.ok()) << read.message();
    ASSERT_EQ(Bytes(f.data(), f.data() + f.recordLength()), expected);
    const Result<std::int64_t> offset = f.nextRecordOffset();
    ASSERT_TRUE(offset.ok());
    EXPECT_EQ(offset.value(), nextOffset);
}

TEST(SegmentReader, LongStreamReadsRecordByRecordAndFromRememberedOffsets) {
    const LongStream& stream = longStream();
    ASSERT_GT(stream.bytes.size(), 4u * 1024 * 1024);
    RawFile raw(stream.bytes);
    XmitFile& f = *raw.file;
    const std::size_t count = stream.records.size();
    for (std::size_t i = 0; i < count; ++i) {
        expectRecord(f, stream.records[i], stream.offsets[i + 1]);
        if (HasFatalFailure()) return;
    }
    const Status end = f.readRecord();
    ASSERT_TRUE(end.failed());
    EXPECT_FALSE(f.inputFailed());
    EXPECT_EQ(end.message(), "Unexpected end of file");
    // Back to the beginning, far from the bytes held; then a little way on, within them;
    // then back by one record.
    for (std::size_t i : {std::size_t{5}, std::size_t{9}, std::size_t{8}, count / 2, count - 1}) {
        ASSERT_TRUE(f.seek(stream.offsets[i], 0).ok());
        EXPECT_EQ(f.position(), stream.offsets[i]);
        expectRecord(f, stream.records[i], stream.offsets[i + 1]);
        if (HasFatalFailure()) return;
    }
}

// The file ends right after the last segment, which then has no look-ahead byte, or one
// byte short of it, in the middle of that segment.
TEST(SegmentReader, LongStreamEndingInItsLastSegment) {
    const LongStream& stream = longStream();
    const std::size_t count = stream.records.size();
    for (std::size_t cut : {0, 1}) {
        RawFile raw(Bytes(stream.bytes.begin(), stream.bytes.end() - static_cast<std::ptrdiff_t>(cut)));
        XmitFile& f = *raw.file;
        for (std::size_t i = 0; i + 1 < count; ++i) {
            expectRecord(f, stream.records[i], stream.offsets[i + 1]);
            if (HasFatalFailure()) return;
        }
        if (cut == 0) {
            expectRecord(f, stream.records[count - 1], stream.offsets[count]);
            EXPECT_EQ(XmitFileProbe::lookAhead(f), 0);
        }
        const Status end = f.readRecord();
        ASSERT_TRUE(end.failed());
        EXPECT_FALSE(f.inputFailed());
        EXPECT_EQ(end.message(), "Unexpected end of file");
    }
}

}  // namespace
}  // namespace opl
