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
            ASSERT_TRUE(fixture::fileExists(path));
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

}  // namespace
}  // namespace opl
