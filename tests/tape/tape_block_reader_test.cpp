#include "tape/tape_block_reader.h"

#include <bzlib.h>
#include <gtest/gtest.h>
#include <zlib.h>

#include "tape/tape_image.h"
#include "tape_test_support.h"

namespace opl::fixture {
namespace {

Bytes pattern(std::size_t n) {
    Bytes out(n);
    for (std::size_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(i * 7 + i / 251);
    return out;
}

Bytes zlibOf(const Bytes& data) {
    uLongf length = compressBound(data.size());
    Bytes out(length);
    EXPECT_EQ(compress2(out.data(), &length, data.data(), data.size(), 6), Z_OK);
    out.resize(length);
    return out;
}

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
    reader.setBlockLimit(limit);
    std::vector<std::string> seen;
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
        if (blocks) blocks->emplace_back(item.value().data.data(), item.value().data.data() + item.value().data.size());
    }
    return seen;
}

TEST(TapeChunks, BlocksAndTapeMarksComeBackWholeHoweverTheyAreCut) {
    TempDir dir;
    const std::vector<TapeBlock> written = {{pattern(100)}, {{}, true}, {pattern(10000)}, {pattern(1)}, {{}, true}, {{}, true}};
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
    EXPECT_EQ(items(dir, writeAws({{zlibOf(data), false, 1}, {bzip2Of(data), false, 2}, {data}}, {500}), &blocks),
              (std::vector<std::string>{"B30000", "B30000", "B30000", "E"}));
    for (const Bytes& block : blocks) EXPECT_EQ(block, data);
}

struct DamageCase {
    const char* name;
    Bytes image;
    std::size_t limit;
    std::string message;
};

Bytes chunk(std::uint32_t length, std::uint32_t previous, std::uint8_t flags, std::size_t dataBytes) {
    Bytes out = {static_cast<std::uint8_t>(length), static_cast<std::uint8_t>(length >> 8),
                 static_cast<std::uint8_t>(previous), static_cast<std::uint8_t>(previous >> 8), flags, 0};
    out.resize(out.size() + dataBytes, 0xC1);
    return out;
}

TEST(TapeChunks, DamageIsAMessageWithTheOffset) {
    const Bytes zeros(70000, 0);
    const Bytes smallBlock = writeAws({{pattern(10)}});  // 16 bytes
    Bytes cutBlock = writeAws({{pattern(300)}}, {100});
    cutBlock.resize(cutBlock.size() - 106);  // the last chunk gone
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
        EXPECT_EQ(seen.back(), c.message);
    }
}

}  // namespace
}  // namespace opl::fixture
