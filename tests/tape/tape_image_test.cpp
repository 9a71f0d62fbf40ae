/*
 * Checks what opening a tape image finds: the volume, the list of files with their label fields
 * and block counts, and the warnings or the failure when labels and data disagree. Each test
 * describes a tape, lets the fixtures turn it into blocks, changes those blocks where damage is
 * wanted, and opens the result from a temporary directory. A wrong block count still leaves a
 * usable tape with a warning, while damaged labels make the opening fail.
 */
#include "tape/tape_image.h"

#include <gtest/gtest.h>

#include <functional>

#include "tape_test_support.h"

namespace opl::fixture {
namespace {

std::vector<Bytes> cards(int n, std::size_t width = 80) {
    std::vector<Bytes> out;
    for (int i = 0; i < n; ++i) out.push_back(ebcdicPadded("RECORD " + std::to_string(i), width));
    return out;
}

TEST(TapeFiles, LabeledTapeGivesTheVolumeAndEveryFileWithItsLabels) {
    TapeSpec tape;
    // 25 cards at ten to a block make three blocks (10, 10 and 5), the count expected below both
    // as read and from the labels. The U file has one block for each of its two records.
    tape.files = {tapeFile("SYS1.LONG.QUALIFIED.NAME.DATA", "FB", 80, 800, cards(25)),
                  tapeFile("USER1.EMPTY", "VB", 255, 6233, {}),
                  tapeFile("USER1.LOAD", "U", 0, 6144, {Bytes(100, 1), Bytes(6144, 2)})};
    // A creation date with a century digit instead of the blank, here the 31st day of 2124. It
    // must come back as written, without conversion.
    tape.files[1].created = "124031";
    TempDir dir;
    auto image = openTape(dir, buildAwsTape(tape));
    ASSERT_TRUE(image.ok()) << image.message();
    const TapeImage& t = *image.value();
    EXPECT_TRUE(t.volume().labeled);
    EXPECT_EQ(t.volume().serial, "PELTAP");
    EXPECT_EQ(t.volume().owner, "PELMOR");
    EXPECT_EQ(t.severity(), RC_OK);
    ASSERT_EQ(t.files().size(), 3u);
    const TapeFile& first = t.files()[0];
    EXPECT_EQ(first.number, 1u);
    EXPECT_EQ(first.name, "ALIFIED.NAME.DATA");  // HDR1 keeps the last 17 characters
    EXPECT_EQ(first.sequence, 1u);
    EXPECT_EQ(first.created, " 24031");
    EXPECT_EQ(first.recordFormatLetters(), "FB");
    EXPECT_EQ(first.blockSize, 800u);
    EXPECT_EQ(first.recordLength, 80u);
    EXPECT_EQ(first.blocksRead, 3u);
    EXPECT_EQ(first.labelBlockCount, 3);
    EXPECT_EQ(t.files()[1].recordFormatLetters(), "VB");
    EXPECT_EQ(t.files()[1].blocksRead, 0u);
    EXPECT_EQ(t.files()[1].created, "124031");
    EXPECT_EQ(t.files()[1].sequence, 2u);
    EXPECT_EQ(t.files()[2].recordFormatLetters(), "U");
    EXPECT_EQ(t.files()[2].blocksRead, 2u);
}

TEST(TapeFiles, UnlabeledTapeGivesEachFileBetweenTapeMarksInOrder) {
    TapeSpec tape;
    tape.labeled = false;
    tape.files = {tapeFile("", "U", 0, 0, {Bytes(10, 1), Bytes(20, 2)}), tapeFile("", "U", 0, 0, {Bytes(30, 3)})};
    TempDir dir;
    // The second round drops both closing tape marks, leaving two blocks, a mark and one block.
    // The last file must then be closed by the end of the image and still be counted and readable.
    for (bool endMarks : {true, false}) {
        SCOPED_TRACE(endMarks);
        std::vector<TapeBlock> blocks = tapeBlocks(tape);
        if (!endMarks) blocks.resize(blocks.size() - 2);  // the image just ends after the last block
        auto image = openTape(dir, writeAws(blocks));
        ASSERT_TRUE(image.ok()) << image.message();
        TapeImage& t = *image.value();
        EXPECT_FALSE(t.volume().labeled);
        ASSERT_EQ(t.files().size(), 2u);
        EXPECT_EQ(t.files()[0].recordFormatLetters(), "U");
        EXPECT_EQ(t.files()[0].blocksRead, 2u);
        // Without labels the number can only come from the order on the tape.
        EXPECT_EQ(t.files()[1].number, 2u);
        EXPECT_EQ(t.files()[1].blocksRead, 1u);
        const ReadBack back = readTapeFile(t, t.files()[1]);
        EXPECT_EQ(back.records, std::vector<Bytes>{Bytes(30, 3)});
    }
}

TEST(TapeFiles, ABlockCountThatDiffersFromTheBlocksReadIsAWarning) {
    TapeSpec tape;
    tape.files = {tapeFile("USER1.DATA", "F", 80, 80, cards(4))};
    // At 80 bytes to a block the four cards are four blocks, so the label claims one too many. The
    // tape opens all the same, and the warning names the file and both counts.
    tape.files[0].eof1BlockCount = 5;
    TempDir dir;
    auto image = openTape(dir, buildAwsTape(tape));
    ASSERT_TRUE(image.ok()) << image.message();
    EXPECT_EQ(image.value()->severity(), RC_WARNING);
    ASSERT_EQ(image.value()->warnings().size(), 1u);
    EXPECT_EQ(image.value()->warnings()[0].message, "File 1 (USER1.DATA): the trailer labels count 5 blocks, 4 were read");
    EXPECT_EQ(image.value()->warnings()[0].severity, RC_WARNING);
}

TEST(TapeFiles, DamagedLabelsAreMessagesWithTheOffset) {
    TapeSpec tape;
    tape.files = {tapeFile("USER1.DATA", "FB", 80, 800, cards(3))};
    // Items: 0 VOL1, 1 HDR1, 2 HDR2, 3 mark, 4 data, 5 mark, 6 EOF1, 7 EOF2, 8 mark, 9 mark.
    // Each label chunk is 86 bytes, so HDR1 is at 86, HDR2 at 172, the mark at 258, the data at 264.
    struct Case {
        const char* name;
        // Changes the blocks before they are written, so the chunk headers always fit the damaged
        // content and only the tape's structure or labels are wrong.
        std::function<void(std::vector<TapeBlock>&)> damage;
        std::string message;
    };
    // The three cards make one block of 240 bytes, so the chunk at 264 ends at 510. The mark there
    // takes 6 bytes, which puts EOF1 at 516 and EOF2 at 602. Where the image is cut decides the
    // message: before the mark at 510 the data has no end, after it EOF1 is missing, and after
    // EOF1 the label group is incomplete. The bytes put in are EBCDIC: C1 is A, 40 a blank, 4B a
    // period and E7 an X, none of them a digit.
    const std::vector<Case> cases = {
        {"bad digits in HDR1", [](auto& b) { b[1].data[33] = 0xC1; },
         "Invalid tape image (bad digits in the data set sequence of the HDR1 label at offset 86)"},
        {"bad digits in HDR2", [](auto& b) { b[2].data[7] = 0x40; },
         "Invalid tape image (bad digits in the block length of the HDR2 label at offset 172)"},
        {"bad digits in EOF1", [](auto& b) { b[6].data[58] = 0x4B; },
         "Invalid tape image (bad digits in the block count of the EOF1 label at offset 516)"},
        {"tape mark inside the header group", [](auto& b) { b[2] = {{}, true}; },
         "Invalid tape image (tape mark inside a label group at offset 172)"},
        {"tape mark inside the trailer group", [](auto& b) { b[7] = {{}, true}; },
         "Invalid tape image (tape mark inside a label group at offset 602)"},
        {"no HDR1", [](auto& b) { b[1].data = ebcdicPadded("XYZ1", 80); },
         "Invalid tape image (expected a HDR1 label at offset 86)"},
        {"no trailer", [](auto& b) { b.erase(b.begin() + 6, b.end()); },
         "Invalid tape image (expected an EOF1 label at offset 516)"},
        {"end of the file in the data", [](auto& b) { b.erase(b.begin() + 5, b.end()); },
         "Invalid tape image (end of the file before the trailer labels of file 1 at offset 510)"},
        {"end of the file in the trailer labels", [](auto& b) { b.erase(b.begin() + 7, b.end()); },
         "Invalid tape image (end of the file inside a label group at offset 602)"},
        {"a block longer than the label's block size", [](auto& b) { b[4].data.resize(801, 0x40); },
         "Invalid tape image (block longer than 800 bytes at offset 264)"},
        {"bad record format", [](auto& b) { b[2].data[4] = 0xE7; },
         "Invalid tape image (bad record format in the HDR2 label at offset 172)"},
    };
    TempDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each case, since the damage changes the blocks in place.
        std::vector<TapeBlock> blocks = tapeBlocks(tape);
        c.damage(blocks);
        auto image = openTape(dir, writeAws(blocks));
        ASSERT_TRUE(image.failed());
        EXPECT_EQ(image.severity(), RC_DAMAGED);
        EXPECT_EQ(image.message(), c.message);
    }
}

// A large-block label may claim up to 2 GiB; buffers are sized by the limit, and a record's
// position names a byte of its block in 20 bits, so no label takes the limit past a MiB.
TEST(TapeFiles, BlockLimitFollowsTheLabelUpToAMiB) {
    // A block size of 0 says nothing about the length, so 65535 applies, with labels or without.
    // 1048575 is the highest value that 20 bits can hold; 1048576 is the first to be cut back to
    // it.
    const struct {
        bool labeled;
        std::uint32_t blockSize;
        std::size_t limit;
    } cases[] = {
        {false, 0, 65535},       {true, 0, 65535},          {true, 800, 800},
        {true, 262144, 262144},  {true, 1048575, 1048575},  {true, 1048576, 1048575},
        {true, 2000000000u, 1048575},
    };
    for (const auto& c : cases) {
        TapeFile file;
        file.labeled = c.labeled;
        file.blockSize = c.blockSize;
        EXPECT_EQ(tapeFileBlockLimit(file), c.limit) << c.blockSize;
    }
}

TEST(TapeFiles, AnEmptyImageIsNoTape) {
    TempDir dir;
    // An image without a single block is a failure, not a tape with an empty list of files.
    auto image = openTape(dir, {});
    ASSERT_TRUE(image.failed());
    EXPECT_EQ(image.message(), "Invalid tape image (no tape blocks at offset 0)");
}

}  // namespace
}  // namespace opl::fixture
