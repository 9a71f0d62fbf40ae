/*
 * Checks how tape images in chunked form are turned into blocks and tape marks, with and without
 * compression, on sound and on damaged input. The helpers build an image in memory, write it to a
 * temporary directory and read it back through TapeBlockReader, reducing each item to a short
 * string that can be compared. One group stops at the first failure and checks its message.
 * Another reads on past failures and also records the reader's position, so that a plain reader
 * can serve as the reference for one that reads ahead on a thread. The last test goes one level up
 * and reads the records of a labeled tape file.
 */
#include "tape/tape_block_reader.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "tape/tape_image.h"
#include "tape_test_support.h"

namespace opl::fixture {
namespace {

// Repeatable data without a short period: 7i alone would repeat after 256 bytes, and i / 251
// shifts it. Byte 0 is 0, byte 256 is (1792 + 1) mod 256 = 1, so a chunk that is lost, doubled or
// swapped changes the content. A shorter pattern is a prefix of a longer one.
Bytes pattern(std::size_t n) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return out;
}

// compress2 takes the room in length and gives back the size used, so the buffer starts at
// compressBound, the worst case, and is cut down after the call.
Bytes zlibOf(const Bytes& data) {
    uLongf length = compressBound(data.size());
    Bytes out(length);
    EXPECT_EQ(compress2(out.data(), &length, data.data(), data.size(), 6), Z_OK);
    out.resize(length);
    return out;
}

// One percent plus 600 bytes over the input is the room bzip2 asks for so that even data that does
// not compress fits. The source parameter is not const in its interface, hence the cast; the data
// is only read.
Bytes bzip2Of(const Bytes& data) {
    unsigned int length = static_cast<unsigned int>(data.size() + data.size() / 100 + 600);
    Bytes out(length);
    EXPECT_EQ(BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &length,
                                       reinterpret_cast<char*>(const_cast<std::uint8_t*>(data.data())),
                                       static_cast<unsigned int>(data.size()), 9, 0, 0),
              BZ_OK);
    out.resize(length);
    return out;
}

// Items read straight from an image file: "B<size>" per block, "M" per tape mark, then
// "E", or the failure's message.
std::vector<std::string> items(const TempDir& dir, const Bytes& image, std::vector<Bytes>* blocks = nullptr,
                               std::size_t limit = TAPE_BLOCK_LIMIT) {
    const std::string path = dir.file("chunks.aws");
    EXPECT_TRUE(writeFile(path, image));
    FileHandle handle;
    handle.path = path;
    handle.binary = true;
    EXPECT_TRUE(fileOpen(handle).ok());
    TapeBlockReader reader(handle, static_cast<std::int64_t>(image.size()));
    // The limit has to be in place before the first read, as the damage cases expect it to hold
    // from the first block on.
    reader.setBlockLimit(limit);
    std::vector<std::string> seen;
    // The guard ends the test if the reader never reaches the end or a failure; the expected lists
    // then differ, as the last entry is neither.
    for (int guard = 0; guard < 1000; ++guard) {
        Result<TapeItem> item = reader.next();
        if (item.failed()) {
            EXPECT_EQ(item.severity(), RC_DAMAGED);
            seen.push_back(item.message());
            break;
        }
        if (item.value().kind == TapeItem::END_OF_IMAGE) {
            seen.push_back("E");
            break;
        }
        if (item.value().kind == TapeItem::TAPE_MARK) {
            seen.push_back("M");
            continue;
        }
        seen.push_back("B" + std::to_string(item.value().data.size()));
        // The bytes are copied out, so the caller can compare them after the reader and its handle
        // are gone.
        if (blocks) blocks->emplace_back(item.value().data.data(), item.value().data.data() + item.value().data.size());
    }
    return seen;
}

TEST(TapeChunks, BlocksAndTapeMarksComeBackWholeHoweverTheyAreCut) {
    TempDir dir;
    const std::vector<TapeBlock> written = {{pattern(100)}, {{}, true}, {pattern(10000)}, {pattern(1)}, {{}, true}, {{}, true}};
    // The sizes cover one byte per chunk up to 65535, the most that the 16-bit length field can
    // tell. With 4096 the block of 10000 bytes is cut into 4096, 4096 and 1808; with 65535 each
    // block is a single chunk.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{4096}, std::size_t{65535}}) {
        SCOPED_TRACE(chunk);
        std::vector<Bytes> blocks;
        EXPECT_EQ(items(dir, writeAws(written, {chunk}), &blocks),
                  (std::vector<std::string>{"B100", "M", "B10000", "B1", "M", "M", "E"}));
        ASSERT_EQ(blocks.size(), 3u);
        EXPECT_EQ(blocks[1], pattern(10000));
    }
}

TEST(TapeChunks, CompressedBlocksInflateWithZlibAndBzip2) {
    TempDir dir;
    const Bytes data = pattern(30000);
    std::vector<Bytes> blocks;
    // The third block has no method and is stored as it is, which takes 60 chunks of 500 bytes.
    // The item sizes are those after inflation, so all three read as 30000.
    EXPECT_EQ(items(dir, writeAws({{zlibOf(data), false, 1}, {bzip2Of(data), false, 2}, {data}}, {500}), &blocks),
              (std::vector<std::string>{"B30000", "B30000", "B30000", "E"}));
    for (const Bytes& block : blocks) EXPECT_EQ(block, data);
}

struct DamageCase {
    const char* name;
    Bytes image;
    // Block limit given to the reader for this case.
    std::size_t limit;
    std::string message;
};

// Builds one chunk by hand: length and previous length with the low byte first, the flags, a zero
// byte, then filler. The length in the header and dataBytes are independent, so a header can claim
// more than follows: chunk(200, 10, 0xA0, 20) starts with C8 00 0A 00 and has only 20 bytes. In
// the flags 0x80 opens a block, 0x20 closes it and 0x40 is a tape mark.
Bytes chunk(std::uint32_t length, std::uint32_t previous, std::uint8_t flags, std::size_t dataBytes) {
    Bytes out = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                 static_cast<std::uint8_t>(previous), static_cast<std::uint8_t>(previous >> 8), flags, 0};
    out.resize(out.size() + dataBytes, 0xC1);
    return out;
}

// Failures of the chunk structure name the offset of the chunk at fault, while those of a block's
// size or compression name the offset where the block begins. The block of 801 bytes passes its
// limit of 800 only in its third chunk (300 + 300 + 201), yet the message says offset 0.
TEST(TapeChunks, DamageIsAMessageWithTheOffset) {
    const Bytes zeros(70000, 0);
    const Bytes smallBlock = writeAws({{pattern(10)}});  // 16 bytes
    // Three chunks of 6 + 100 bytes make 318; without the last, 212 are left, which is the offset
    // the message must give. The two chunks that remain are sound, but none of them closes the
    // block.
    Bytes cutBlock = writeAws({{pattern(300)}}, {100});
    cutBlock.resize(cutBlock.size() - 106);  // the last chunk gone
    // The pattern starts with the bytes 0 and 7. A zlib stream needs 8 in the low half of its
    // first byte, so inflation fails at once.
    Bytes badZlib = pattern(50);
    const std::vector<DamageCase> cases = {
        {"length beyond the file", concat({smallBlock, chunk(200, 10, 0xA0, 20)}), TAPE_BLOCK_LIMIT,
         "Invalid tape image (chunk length 200 beyond the end of the file at offset 16)"},
        {"previous length mismatch", concat({smallBlock, chunk(5, 9, 0xA0, 5)}), TAPE_BLOCK_LIMIT,
         "Invalid tape image (previous chunk length 9 where the chunk before has 10 at offset 16)"},
        {"end in the middle of a block", cutBlock, TAPE_BLOCK_LIMIT,
         "Invalid tape image (end of the file in the middle of a block at offset 212)"},
        {"header cut short", concat({smallBlock, Bytes{1, 2, 3}}), TAPE_BLOCK_LIMIT,
         "Invalid tape image (chunk header cut short by the end of the file at offset 16)"},
        {"chunk without a block", chunk(4, 0, 0x20, 4), TAPE_BLOCK_LIMIT,
         "Invalid tape image (chunk continues no block at offset 0)"},
        {"tape mark inside a block", concat({chunk(4, 0, 0x80, 4), chunk(0, 4, 0x40, 0)}), TAPE_BLOCK_LIMIT,
         "Invalid tape image (tape mark in the middle of a block at offset 10)"},
        {"block beyond the limit", writeAws({{pattern(801)}}, {300}), 800,
         "Invalid tape image (block longer than 800 bytes at offset 0)"},
        {"does not inflate", writeAws({{badZlib, false, 1}}), TAPE_BLOCK_LIMIT,
         "Invalid tape image (compressed block does not inflate at offset 0)"},
        {"zlib bomb", writeAws({{zlibOf(zeros), false, 1}}), TAPE_BLOCK_LIMIT,
         "Invalid tape image (compressed block inflates beyond its limit at offset 0)"},
        {"bzip2 bomb", writeAws({{bzip2Of(zeros), false, 2}}), TAPE_BLOCK_LIMIT,
         "Invalid tape image (compressed block inflates beyond its limit at offset 0)"},
        {"bomb beyond the label's block size", writeAws({{zlibOf(pattern(900)), false, 1}}), 800,
         "Invalid tape image (compressed block inflates beyond its limit at offset 0)"},
        {"unknown compression", writeAws({{pattern(5), false, 3}}), TAPE_BLOCK_LIMIT,
         "Invalid tape image (unknown compression method at offset 0)"},
        {"data after the stream", writeAws({{concat({zlibOf(pattern(40)), Bytes{1, 2}}), false, 1}}), TAPE_BLOCK_LIMIT,
         "Invalid tape image (data after the compressed block at offset 0)"},
    };
    TempDir dir;
    for (const DamageCase& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<std::string> seen = items(dir, c.image, nullptr, c.limit);
        // Only the last entry counts, because sound blocks may come before the damage: the first
        // case gives "B10" and then the message.
        EXPECT_EQ(seen.back(), c.message);
    }
}

}  // namespace
}  // namespace opl::fixture

namespace opl::fixture {
namespace {

// An item as the reader gives it, with where the reader stands after it.
struct Seen {
    // The kind and offset, such as "B@0", or the message of a failure, which carries its own
    // offset.
    std::string what;
    Bytes data;
    // Where the next read begins, and the length that the chunk there must give as its previous
    // one. Both are needed to go back to this place with seek.
    std::int64_t after = 0;
    std::uint32_t afterPrevious = 0;
    bool operator==(const Seen&) const = default;
};

// Lets a failed comparison print a line for each item instead of its raw bytes.
std::ostream& operator<<(std::ostream& out, const Seen& s) {
    return out << s.what << " (" << s.data.size() << " bytes, then " << s.after << "/" << s.afterPrevious << ")";
}

// Reads on past failures (a damaged block is passed over by the next read) up to the end.
std::vector<Seen> readAll(TapeBlockReader& reader, std::size_t most = 1000) {
    std::vector<Seen> seen;
    // Failures and tape marks count toward most as well as blocks. The bound also ends the loop if
    // a failure should leave the reader where it was.
    while (seen.size() < most) {
        Result<TapeItem> item = reader.next();
        Seen s;
        if (item.failed()) {
            s.what = item.message();
        } else {
            const TapeItem& got = item.value();
            s.what = std::string(got.kind == TapeItem::BLOCK ? "B" : got.kind == TapeItem::TAPE_MARK ? "M" : "E") + "@" +
                     std::to_string(got.offset);
            s.data.assign(got.data.data(), got.data.data() + got.data.size());
        }
        // Taken after failures too. For a reader with a thread this must be the place after the
        // item just handed out, not the place the thread has got to, or the comparison with the
        // plain reader fails.
        s.after = reader.position().offset;
        s.afterPrevious = reader.position().previousLength;
        seen.push_back(s);
        if (item.ok() && item.value().kind == TapeItem::END_OF_IMAGE) break;
    }
    return seen;
}

struct OpenedImage {
    // Kept together with the size so that several readers can be made on the same open image.
    FileHandle handle;
    std::int64_t size = 0;
    OpenedImage(const TempDir& dir, const Bytes& image) : size(static_cast<std::int64_t>(image.size())) {
        handle.path = dir.file("ahead.het");
        handle.binary = true;
        EXPECT_TRUE(writeFile(handle.path, image));
        EXPECT_TRUE(fileOpen(handle).ok());
    }
};

// Compressed blocks of both methods, stored ones, tape marks, and damage of every kind
// that leaves the chunks sound, among more blocks than the thread reads ahead.
Bytes mixedImage() {
    std::vector<TapeBlock> blocks;
    // Of every five blocks three are zlib, one is stored and one is bzip2. Tape marks go before
    // blocks 5, 16 and 27, and the damaged blocks are extra ones put before 9, 14 and 20, so the
    // 30 good blocks keep their numbers. With the two marks at the end and the end itself a reader
    // gives 39 items.
    for (int i = 0; i < 30; ++i) {
        const Bytes data = pattern(static_cast<std::size_t>(200 + i * 97));
        if (i % 11 == 5) blocks.push_back({{}, true});
        if (i == 9) blocks.push_back({pattern(50), false, 1});                          // does not inflate
        if (i == 14) blocks.push_back({zlibOf(Bytes(70000, 0)), false, 1});            // a bomb
        if (i == 20) blocks.push_back({concat({zlibOf(data), Bytes{1}}), false, 1});  // data after it
        blocks.push_back({i % 5 == 3 ? data : i % 5 == 4 ? bzip2Of(data) : zlibOf(data), false,
                          static_cast<std::uint8_t>(i % 5 == 3 ? 0 : i % 5 == 4 ? 2 : 1)});
    }
    blocks.push_back({{}, true});
    blocks.push_back({{}, true});
    return writeAws(blocks, {700});
}

TEST(TapeChunks, DamageInOneCompressedBlockLeavesTheNextWhole) {
    TempDir dir;
    OpenedImage opened(dir, mixedImage());
    TapeBlockReader reader(opened.handle, opened.size);
    const std::vector<Seen> seen = readAll(reader);
    std::size_t blocks = 0, failures = 0;
    for (const Seen& s : seen) {
        if (s.what[0] == 'B') {
            // The expected length follows the count of good blocks, not of items: failures and
            // tape marks do not raise it. A failure that swallowed the block after it would shift
            // the lengths from there on.
            EXPECT_EQ(s.data, pattern(static_cast<std::size_t>(200 + blocks * 97))) << s;
            ++blocks;
        } else if (s.what[0] == 'I') {
            ++failures;
        }
    }
    EXPECT_EQ(blocks, 30u);
    EXPECT_EQ(failures, 3u);
    EXPECT_EQ(seen.back().what[0], 'E');
}

TEST(TapeChunks, ReadingAheadGivesTheSameItemsFailuresAndPositions) {
    TempDir dir;
    OpenedImage opened(dir, mixedImage());
    TapeBlockReader plain(opened.handle, opened.size);
    const std::vector<Seen> expected = readAll(plain);
    ASSERT_GT(expected.size(), 2 * 8u);

    TapeBlockReader ahead(opened.handle, opened.size);
    ahead.setReadAhead(true);
    EXPECT_EQ(readAll(ahead), expected);

    // Stopped anywhere by a seek (back, or to where it stands), it reads on from there.
    for (const std::size_t stop : {std::size_t{0}, std::size_t{3}, std::size_t{12}, expected.size() - 2}) {
        SCOPED_TRACE(stop);
        ASSERT_TRUE(ahead.seek({}).ok());
        const std::vector<Seen> first = readAll(ahead, stop + 1);
        ASSERT_EQ(first.back(), expected[stop]);
        // Going on from the item's end must give the items from stop + 1, and going to 0 must give
        // all of them. seekToChunk gets no previous length, yet afterPrevious is compared in what
        // follows.
        for (const std::int64_t back : {expected[stop].after, std::int64_t{0}}) {
            ASSERT_TRUE(ahead.seekToChunk(back).ok());
            const std::vector<Seen> rest = readAll(ahead);
            const std::size_t from = back == 0 ? 0 : stop + 1;
            EXPECT_EQ(rest, std::vector<Seen>(expected.begin() + static_cast<std::ptrdiff_t>(from), expected.end()));
        }
    }
    // A change of the block limit stops the thread too, and holds for the blocks after it.
    ASSERT_TRUE(ahead.seek({}).ok());
    ASSERT_EQ(readAll(ahead, 2).back(), expected[1]);
    // Items 0 and 1 have 200 and 297 bytes and fit in 300, but item 2 has 394. A block that the
    // thread had inflated under the old limit must not be handed out now; the plain reader, set to
    // the same place and limit, shows what is expected.
    ahead.setBlockLimit(300);
    plain.setBlockLimit(300);
    ASSERT_TRUE(plain.seek({expected[1].after, expected[1].afterPrevious}).ok());
    EXPECT_EQ(readAll(ahead), readAll(plain));
}

TEST(TapeFiles, DamageInsideACompressedDataBlockIsFoundWhenItsRecordsAreRead) {
    TapeSpec tape;
    std::vector<Bytes> records;
    for (int i = 0; i < 30; ++i) records.push_back(pattern(80));
    tape.files = {tapeFile("USER1.CARDS", "FB", 80, 800, records)};
    std::vector<TapeBlock> blocks = tapeBlocks(tape);
    // The third data block (after VOL1, HDR1, HDR2 and a tape mark) does not inflate; the
    // others are compressed as they should be.
    std::int64_t damagedAt = 0;
    int data = 0;
    // Thirty records of 80 bytes at 800 per block make three data blocks, at 4, 5 and 6. The loop
    // stops at the tape mark behind them, so the labels stay uncompressed.
    for (std::size_t i = 4; i < blocks.size() && !blocks[i].tapeMark; ++i, ++data) {
        blocks[i] = {data == 2 ? pattern(60) : zlibOf(blocks[i].data), false, 1};
    }
    ASSERT_EQ(data, 3);
    const Bytes image = writeAws(blocks);
    // Adds up the chunks before block 6. This relies on each block being written as one chunk,
    // with a single header.
    for (std::size_t i = 0, at = 0; i < blocks.size(); ++i) {
        if (i == 6) damagedAt = static_cast<std::int64_t>(at);
        at += CHUNK_HEADER_LENGTH + blocks[i].data.size();
    }
    TempDir dir;
    auto opened = openTape(dir, image, "tape.het");
    ASSERT_TRUE(opened.ok()) << opened.message();
    ASSERT_EQ(opened.value()->files().size(), 1u);
    // Opening counts the damaged block like the others and gives no warning. The failure comes
    // only with the records, after the 20 from the two blocks before it.
    EXPECT_EQ(opened.value()->files()[0].blocksRead, 3u);
    EXPECT_EQ(opened.value()->severity(), RC_OK);
    const ReadBack back = readTapeFile(*opened.value(), opened.value()->files()[0]);
    EXPECT_EQ(back.records.size(), 20u);
    EXPECT_EQ(back.failure, "Invalid tape image (compressed block does not inflate at offset " +
                                std::to_string(damagedAt) + ")");
}

}  // namespace
}  // namespace opl::fixture
