// The writer on its own, as the reports and decks see it: through the record sink,
// with its failures as values.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "output/output_writer.h"
#include "program_runner.h"

namespace opl {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes fileBytes(const std::string& path) {
    const std::string text = fixture::readFileText(path);
    return Bytes(text.begin(), text.end());
}

OutputSettings binary(const std::string& path, std::uint32_t format, std::uint32_t lrecl,
                      std::uint32_t blksize = 0, std::uint8_t options = 0) {
    OutputSettings s;
    s.path = path;
    s.format = format;
    s.recordLength = lrecl;
    s.blockSize = blksize;
    s.options = options;
    s.padChar = 0x40;
    return s;
}

struct FrameCase {
    const char* name;
    std::uint32_t format;
    std::uint32_t lrecl;
    std::uint32_t blksize;
    Bytes expected;  // the file after the records "AB" and "C" (EBCDIC bytes as given)
};

// Every frame spelled out byte by byte: fixed records padded, 2-byte prefixes that do
// or do not count themselves, and unblocked V records with their BDW and RDW.
TEST(OutputWriterSink, FramesRecordsHandedThroughTheSink) {
    const std::uint8_t a = 0xC1, b = 0xC2, c = 0xC3, p = 0x40;
    const FrameCase cases[] = {
        {"f", FORMAT_F, 3, 0, {a, b, p, c, p, p}},
        {"2e", FORMAT_2E, 10, 0, {0, 2, a, b, 0, 1, c}},
        {"2i", FORMAT_2I, 10, 0, {0, 4, a, b, 0, 3, c}},
        {"v", FORMAT_V, 20, 100, {0, 10, 0, 0, 0, 6, 0, 0, a, b, 0, 9, 0, 0, 0, 5, 0, 0, c}},
        {"0", FORMAT_NONE, 0, 0, {a, b, c}},
    };
    fixture::TempDir dir;
    for (const FrameCase& fc : cases) {
        SCOPED_TRACE(fc.name);
        const std::string path = dir.file(fc.name);
        OutputWriter writer;
        ASSERT_TRUE(writer.open(binary(path, fc.format, fc.lrecl, fc.blksize)).ok());
        RecordSink& sink = writer;
        const std::uint8_t first[] = {a, b}, second[] = {c};
        ASSERT_TRUE(sink.writeRecord(ByteView(first, 2)).ok());
        ASSERT_TRUE(sink.writeRecord(ByteView(second, 1)).ok());
        EXPECT_EQ(writer.recordsWritten(), 2u);
        ASSERT_TRUE(writer.close().ok());
        EXPECT_EQ(fileBytes(path), fc.expected);
    }
}

// Each failure is a value with its severity and text, and leaves no file behind.
TEST(OutputWriterFailures, SeverityMessageAndNoFileLeft) {
    fixture::TempDir dir;
    {
        OutputWriter writer;
        const Status opened = writer.open(binary(dir.file("missing/x.bin"), FORMAT_F, 80));
        ASSERT_TRUE(opened.failed());
        EXPECT_EQ(opened.severity(), RC_REFUSED);
        EXPECT_EQ(opened.message(), std::strerror(ENOENT));
        EXPECT_FALSE(writer.isOpen());
    }
    {
        const std::string path = dir.file("long.bin");
        OutputWriter writer;
        ASSERT_TRUE(writer.open(binary(path, FORMAT_2E, 2)).ok());
        const std::uint8_t three[] = {1, 2, 3};
        const Status written = writer.writeRecord(ByteView(three, 3));
        ASSERT_TRUE(written.failed());
        EXPECT_EQ(written.severity(), RC_TRUNCATED);
        EXPECT_EQ(written.message(), "Record would be truncated");
        writer.discard();
        EXPECT_FALSE(fixture::fileExists(path));
    }
    {
        // A writer that goes without being closed leaves no half-written file.
        const std::string path = dir.file("abandoned.bin");
        {
            OutputWriter writer;
            ASSERT_TRUE(writer.open(binary(path, FORMAT_F, 80)).ok());
            ASSERT_TRUE(writer.writeRecord(ByteView(std::vector<std::uint8_t>(80, 1).data(), 80)).ok());
        }
        EXPECT_FALSE(fixture::fileExists(path));
    }
}

// A declared record length of megabytes must not size the writer's buffer: the
// padding is written a piece at a time.
TEST(OutputWriterMemory, HugeFixedRecordLengthKeepsTheBufferSmall) {
    fixture::TempDir dir;
    const std::string path = dir.file("huge.bin");
    OutputWriter writer;
    ASSERT_TRUE(writer.open(binary(path, FORMAT_F, 16000000)).ok());
    const std::uint8_t data[3] = {0xC1, 0xC2, 0xC3};
    ASSERT_TRUE(writer.writeRecord(ByteView(data, 3)).ok());
    EXPECT_LT(writer.bufferCapacity(), 1u << 20);
    ASSERT_TRUE(writer.close().ok());
    const std::string written = fixture::readFileText(path);
    ASSERT_EQ(written.size(), 16000000u);
    EXPECT_EQ(written.substr(0, 3), "\xC1\xC2\xC3");
    EXPECT_EQ(written.find_first_not_of('\x40', 3), std::string::npos);
}

// Blocked variable output of several megabytes, far beyond what the writer gathers before
// it writes, read back block by block: every record in order, no block longer than the
// block size, and (unspanned) a block ended only when the next record does not fit. The
// same writer makes both files, one after the other.
TEST(OutputWriterBlocks, VariableBlocksOfLongOutputReadBack) {
    struct Case {
        const char* name;
        std::uint8_t options;
        std::uint32_t lrecl;
        std::uint32_t longest;
    };
    const Case cases[] = {{"vb", OPT_BLOCKED, 304, 300}, {"vbs", OPT_BLOCKED | OPT_SPANNED, 32760, 20000}};
    const std::uint32_t blksize = 6160;
    fixture::TempDir dir;
    OutputWriter writer;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Bytes> records;
        std::uint32_t seed = 99;
        std::size_t total = 0;
        while (total < 3u * 1024 * 1024) {
            seed = seed * 1103515245u + 12345u;
            Bytes r(1 + (seed >> 8) % c.longest);
            for (std::size_t i = 0; i < r.size(); ++i) r[i] = static_cast<std::uint8_t>(seed + i);
            total += r.size();
            records.push_back(std::move(r));
        }
        const std::string path = dir.file(c.name);
        ASSERT_TRUE(writer.open(binary(path, FORMAT_V, c.lrecl, blksize, c.options)).ok());
        for (const Bytes& r : records) ASSERT_TRUE(writer.writeRecord(ByteView(r.data(), r.size())).ok());
        ASSERT_TRUE(writer.close().ok());

        const Bytes file = fileBytes(path);
        const auto u16 = [&](std::size_t at) { return std::size_t{file[at]} << 8 | file[at + 1]; };
        std::vector<Bytes> read;
        bool open = false;  // a spanned record is being put together
        std::size_t at = 0;
        while (at < file.size()) {
            ASSERT_LE(at + 8, file.size());
            const std::size_t blockLength = u16(at);
            ASSERT_GE(blockLength, 8u);
            ASSERT_LE(blockLength, blksize);
            ASSERT_LE(at + blockLength, file.size());
            ASSERT_EQ(file[at + 2], 0);
            ASSERT_EQ(file[at + 3], 0);
            for (std::size_t r = at + 4; r < at + blockLength;) {
                const std::size_t length = u16(r);
                ASSERT_GE(length, 5u);
                ASSERT_LE(r + length, at + blockLength);
                const std::uint8_t code = file[r + 2];
                const Bytes data(file.begin() + static_cast<std::ptrdiff_t>(r + 4),
                                 file.begin() + static_cast<std::ptrdiff_t>(r + length));
                ASSERT_EQ(code == 0 || code == 1, !open) << "segment code " << int{code};
                if (code == 0 || code == 1) {
                    read.push_back(data);
                } else {
                    read.back().insert(read.back().end(), data.begin(), data.end());
                }
                open = code == 1 || code == 3;  // first or middle: more to come; 2 is the last
                r += length;
            }
            at += blockLength;
            // Unspanned, a block ends only where the next record would not fit.
            if ((c.options & OPT_SPANNED) == 0 && read.size() < records.size()) {
                EXPECT_GT(blockLength + records[read.size()].size() + 4, blksize);
            }
        }
        EXPECT_FALSE(open);
        ASSERT_EQ(read.size(), records.size());
        for (std::size_t i = 0; i < records.size(); ++i) ASSERT_EQ(read[i], records[i]) << "record " << i;
    }
}

}  // namespace
}  // namespace opl
