/*
 * Writes tape images with known records to temporary files, opens them and checks what the record
 * reader gives back for fixed, variable, spanned and undefined formats. Sound files are compared
 * record by record with the specification they were built from. Damaged ones replace the data
 * blocks with hand-made bytes; they must still open, and the failure must come from the reader,
 * with an exact message and offset, and come again on the next call. Readers of several files
 * share one open image, so the order in which the files are read must not matter.
 */
#include "tape/tape_record_reader.h"

#include <gtest/gtest.h>

#include "tape/tape_file_content.h"
#include "tape_test_support.h"

namespace opl::fixture {
namespace {

// Records of varied lengths, with the i-th byte of each telling where it came from.
std::vector<Bytes> records(std::size_t count, std::size_t shortest, std::size_t longest) {
    // Record i is shortest + (i * 37) % (longest - shortest + 1) bytes long, so lengths stay
    // within both bounds: for 1 to 251, record 7 has 1 + 259 % 251 = 9 bytes. Equal bounds give a
    // modulus of 1 and one fixed length. The longest must not be below the shortest, since the
    // subtraction is unsigned.
    std::vector<Bytes> out;
    for (std::size_t i = 0; i < count; ++i) {
        Bytes record(shortest + (i * 37) % (longest - shortest + 1));
        for (std::size_t j = 0; j < record.size(); ++j) record[j] = static_cast<std::uint8_t>(i + j);
        out.push_back(record);
    }
    return out;
}

struct FormatCase {
    const char* recfm;
    std::uint32_t lrecl, blksize;
    std::vector<Bytes> records;
    // A 0 leaves the count unchecked. For FB, 25 records of 80 bytes at ten to an 800-byte block
    // make 3.
    std::size_t blocks;  // data blocks the writer makes
};

TEST(TapeRecords, EveryRecordFormatComesBackAsWritten) {
    const std::vector<FormatCase> cases = {
        {"F", 80, 80, records(5, 80, 80), 5},
        {"FB", 80, 800, records(25, 80, 80), 3},
        {"V", 104, 108, records(6, 0, 100), 6},
        {"VB", 255, 1000, records(40, 1, 251), 0},
        {"VS", 3000, 400, records(8, 100, 2990), 0},
        {"VBS", 3000, 400, records(12, 1, 2000), 0},
        {"U", 0, 6144, records(7, 1, 6144), 7},
    };
    TempDir dir;
    for (const FormatCase& c : cases) {
        SCOPED_TRACE(c.recfm);
        TapeSpec tape;
        tape.files = {tapeFile("USER1.FILE", c.recfm, c.lrecl, c.blksize, c.records)};
        // The file in chunks of 100 bytes, so that blocks go over several.
        auto image = openTape(dir, buildAwsTape(tape, {100}));
        ASSERT_TRUE(image.ok()) << image.message();
        const TapeFile& file = image.value()->files()[0];
        if (c.blocks != 0) {
            EXPECT_EQ(file.blocksRead, c.blocks);
        }
        EXPECT_EQ(file.recordFormatLetters(), c.recfm);
        const ReadBack back = readTapeFile(*image.value(), file);
        EXPECT_EQ(back.failure, "");
        EXPECT_EQ(back.records, c.records);
        Result<TapeContent> content = identifyTapeFile(*image.value(), file);
        ASSERT_TRUE(content.ok());
        EXPECT_EQ(content.value(), TapeContent::SEQUENTIAL);
    }
}

TEST(TapeRecords, SpannedRecordsReallySpanBlocks) {
    // Guards the case above against a writer that never splits: one 2,990-byte record in
    // 400-byte blocks must take eight of them.
    TapeSpec tape;
    // A 400-byte block loses 4 bytes to its block descriptor and 4 to the segment descriptor,
    // which leaves 392 for data: seven blocks hold 2,744 bytes, and the rest of the 2,990 needs an
    // eighth.
    tape.files = {tapeFile("USER1.FILE", "VS", 3000, 400, records(1, 2990, 2990))};
    TempDir dir;
    auto image = openTape(dir, buildAwsTape(tape));
    ASSERT_TRUE(image.ok()) << image.message();
    EXPECT_EQ(image.value()->files()[0].blocksRead, 8u);
}

struct BlockDamage {
    const char* name;
    const char* recfm;
    std::uint32_t lrecl;
    std::vector<Bytes> blocks;
    std::string message;
};

// LRECL counts the 4-byte descriptor too: in the last case two segments of 4 data bytes make 8 + 4
// = 12 against an LRECL of 10. Its offset is that of the second block, 264 + 6 bytes of header +
// 12 of data = 282.
TEST(TapeRecords, DamagedBlocksAreMessagesNeverReadsOutside) {
    // The data block is the fifth item: behind VOL1, HDR1 and HDR2 (86 bytes each) and a mark.
    const std::vector<BlockDamage> cases = {
        {"F block not a multiple", "F", 80, {Bytes(120, 0x40)},
         "Invalid tape image (block of 120 bytes not a multiple of the record length in file 1 at offset 264)"},
        {"BDW beyond the block", "V", 100, {Bytes{0x00, 0x40, 0, 0, 0, 8, 0, 0, 1, 2, 3, 4}},
         "Invalid tape image (bad block descriptor word in file 1 at offset 264)"},
        {"BDW below 4", "V", 100, {Bytes{0x00, 0x02, 0, 0}},
         "Invalid tape image (bad block descriptor word in file 1 at offset 264)"},
        {"RDW beyond the block", "V", 100, {Bytes{0x00, 0x0A, 0, 0, 0x00, 0x20, 0, 0, 1, 2}},
         "Invalid tape image (bad record descriptor word in file 1 at offset 264)"},
        {"RDW beyond LRECL", "V", 8, {Bytes{0x00, 0x0E, 0, 0, 0x00, 0x0A, 0, 0, 1, 2, 3, 4, 5, 6}},
         "Invalid tape image (bad record descriptor word in file 1 at offset 264)"},
        {"spanned record starting with a last segment", "VS", 100, {Bytes{0x00, 0x0A, 0, 0, 0x00, 0x06, 3, 0, 1, 2}},
         "Invalid tape image (bad segment descriptor word in file 1 at offset 264)"},
        {"spanned record never finished", "VS", 100, {Bytes{0x00, 0x0A, 0, 0, 0x00, 0x06, 1, 0, 1, 2}},
         "Invalid tape image (end of the data set inside a spanned record in file 1 at offset 264)"},
        {"spanned record beyond LRECL", "VS", 10,
         {Bytes{0x00, 0x0C, 0, 0, 0x00, 0x08, 1, 0, 1, 2, 3, 4}, Bytes{0x00, 0x0C, 0, 0, 0x00, 0x08, 3, 0, 1, 2, 3, 4}},
         "Invalid tape image (bad segment descriptor word in file 1 at offset 282)"},
    };
    TempDir dir;
    for (const BlockDamage& c : cases) {
        SCOPED_TRACE(c.name);
        TapeSpec tape;
        tape.files = {tapeFile("USER1.FILE", c.recfm, c.lrecl, 1000, {})};
        // The blocks are given as they stand, with no records to format, so that wrong descriptor
        // words reach the reader.
        tape.files[0].blocks = c.blocks;
        auto image = openTape(dir, buildAwsTape(tape));
        ASSERT_TRUE(image.ok()) << image.message();
        TapeRecordReader reader(*image.value(), image.value()->files()[0]);
        Result<TapeRecord> record = reader.next();
        while (record.ok() && !record.value().endOfFile) record = reader.next();
        // The loop also stops at a regular end of the file, so damage that went unnoticed fails
        // here.
        ASSERT_TRUE(record.failed());
        EXPECT_EQ(record.severity(), RC_DAMAGED);
        EXPECT_EQ(record.message(), c.message);
        // And the same failure again, never a read past it.
        EXPECT_EQ(reader.next().message(), c.message);
    }
}

TEST(TapeRecords, EachFileOfSeveralReadsItsOwnRecordsInAnyOrder) {
    TapeSpec tape;
    tape.files = {tapeFile("A.FIRST", "FB", 80, 160, records(5, 80, 80)), tapeFile("B.SECOND", "VB", 50, 120, records(9, 1, 46)),
                  tapeFile("C.THIRD", "U", 0, 300, records(3, 1, 300))};
    TempDir dir;
    auto image = openTape(dir, buildAwsTape(tape));
    ASSERT_TRUE(image.ok()) << image.message();
    // The last file is read first and once more at the end, so a reader that relied on where the
    // one before it had stopped would be caught.
    for (std::size_t i : {2u, 0u, 1u, 2u}) {
        SCOPED_TRACE(i);
        EXPECT_EQ(readTapeFile(*image.value(), image.value()->files()[i]).records, tape.files[i].records);
    }
}

}  // namespace
}  // namespace opl::fixture
