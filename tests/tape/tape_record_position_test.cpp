// Positions of a tape file's records: each record read again from the position taken
// before it, in every record format, records inside blocks and across them included.
#include <gtest/gtest.h>

#include "tape_test_support.h"

namespace opl::fixture {
namespace {

// Lengths go round in fives: record i gets shortest + step * (i % 5) bytes, so 100 and 300 give
// 100, 400, 700, 1000, 1300 and then 100 again, several of them longer than the 500-byte VBS
// blocks. The resize cuts the text or fills it up with a byte that changes with i.
std::vector<Bytes> records(int n, std::size_t shortest, std::size_t step) {
    std::vector<Bytes> out;
    for (int i = 0; i < n; ++i) {
        Bytes r = ebcdic("RECORD " + std::to_string(i));
        r.resize(shortest + step * static_cast<std::size_t>(i % 5), static_cast<std::uint8_t>(0xC1 + i % 9));
        out.push_back(r);
    }
    return out;
}

struct FormatCase {
    const char* name;
    const char* recfm;
    std::uint32_t lrecl;
    std::uint32_t blksize;
    std::vector<Bytes> records;
};

class RecordPositions : public ::testing::TestWithParam<FormatCase> {};

TEST_P(RecordPositions, EachRecordReadAgainFromItsPosition) {
    const FormatCase& c = GetParam();
    TapeSpec tape;
    // A file in front keeps the tested one from starting where the tape does, so a position must
    // hold for a file further along the image.
    tape.files = {tapeFile("USER1.FIRST", "FB", 80, 800, records(3, 80, 0)),
                  tapeFile("USER1.DATA", c.recfm, c.lrecl, c.blksize, c.records)};
    TempDir dir;
    auto image = openTape(dir, buildAwsTape(tape));
    ASSERT_TRUE(image.ok()) << image.message();
    const TapeFile& file = image.value()->files()[1];
    TapeRecordReader reader(*image.value(), file);
    std::vector<TapeRecordPosition> positions;
    for (;;) {
        // Taken before every read, the one that meets the end included, so there is one position
        // more than there are records and the last stands at the end of the file.
        positions.push_back(reader.nextPosition());
        Result<TapeRecord> next = reader.next();
        ASSERT_TRUE(next.ok()) << next.message();
        if (next.value().endOfFile) break;
    }
    ASSERT_EQ(positions.size(), c.records.size() + 1);
    // Backwards, after the end, so that every seek moves the reader.
    for (std::size_t i = c.records.size(); i-- > 0;) {
        ASSERT_TRUE(reader.seek(positions[i]).ok()) << i;
        Result<TapeRecord> again = reader.next();
        ASSERT_TRUE(again.ok()) << again.message();
        ASSERT_FALSE(again.value().endOfFile) << i;
        EXPECT_EQ(Bytes(again.value().data.data(), again.value().data.data() + again.value().data.size()), c.records[i])
            << "record " << i;
    }
    // A seek to the last position must lead to the end of the file again, as a result that is ok
    // and not as a failure.
    ASSERT_TRUE(reader.seek(positions.back()).ok());
    Result<TapeRecord> end = reader.next();
    ASSERT_TRUE(end.ok()) << end.message();
    EXPECT_TRUE(end.value().endOfFile);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, RecordPositions,
    ::testing::Values(FormatCase{"FB", "FB", 80, 800, records(23, 80, 0)},
                      FormatCase{"F", "F", 80, 80, records(4, 80, 0)},
                      FormatCase{"VB", "VB", 204, 1000, records(30, 40, 40)},
                      FormatCase{"VBS", "VBS", 3000, 500, records(20, 100, 300)},
                      FormatCase{"U", "U", 0, 3000, records(6, 10, 500)}),
    [](const ::testing::TestParamInfo<FormatCase>& info) { return info.param.name; });

}  // namespace
}  // namespace opl::fixture
