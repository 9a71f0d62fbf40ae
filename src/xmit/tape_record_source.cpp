/*
 * Presents the files of a tape image as records addressed by one int64 position, and builds the
 * data set table from the tape's labels and unload headers. A seek picks the file from the
 * position and opens a reader on it; reads then deliver that file's records, followed by an end
 * marker. The reader and the pointer to its file persist between calls, so a seek inside the same
 * file reuses the reader. Nothing here moves on to the next file by itself: that takes another
 * seek.
 */
#include "xmit/tape_record_source.h"

#include <algorithm>
#include <cstdlib>

#include "output/writer_pool.h"
#include "tape/tape_block_reader.h"
#include "tape/tape_file_content.h"
#include "xmit/control_records.h"
#include "xmit/unload_header.h"

namespace opl {

namespace {

// A byte in a block takes the low bits of a position; the block offset the rest, which
// leaves room for images of several terabytes.
constexpr int BYTE_BITS = 20;
// Block offset 5 with byte 3 packs into 5 * 1,048,576 + 3 = 5,242,883. A byte number of 2^20 or
// more would spill into the block offset, and a seek would land in another block.
static_assert(TAPE_LARGE_BLOCK_LIMIT < (std::size_t{1} << BYTE_BITS), "a byte of any block fits its bits");
// 42 bits of block offset and 20 of byte number keep a position below 2^62, so a packed position
// is never negative.
constexpr std::int64_t LARGEST_BLOCK_OFFSET = (std::int64_t{1} << (62 - BYTE_BITS)) - 1;

// What ends a data set's records: an INMR06 record, as in a transmitted file.
constexpr std::uint8_t END_OF_DATA_SET[] = {0xC9, 0xD5, 0xD4, 0xD9, 0xF0, 0xF6};

// Rebuilds a RECFM byte from the label's separate attributes: F blocked gives 0x80 + 0x10 = 0x90,
// V blocked spanned gives 0x58. A format other than F or V becomes 0xC0.
std::uint8_t labelRecfmByte(const TapeFile& file) {
    std::uint8_t byte = file.recordFormat == 'F' ? 0x80 : file.recordFormat == 'V' ? 0x40 : 0xC0;
    if (file.blocked) byte |= 0x10;
    if (file.spanned) byte |= 0x08;
    if (file.controlCharacter == 'A') byte |= 0x04;
    if (file.controlCharacter == 'M') byte |= 0x02;
    return byte;
}

// A zero in the label means no length, which DataSetEntry expresses as -1.
std::int32_t labelLength(std::uint32_t value) { return value == 0 ? -1 : static_cast<std::int32_t>(value); }

}  // namespace

// The image is borrowed here and must outlive this object.
TapeRecordSource::TapeRecordSource(TapeImage& image) : image_(image) {
    image_.setInflateAhead(writerThreadCount(std::getenv("OPL_THREADS")) > 1);
}

// image_ refers to what owned_ holds, so owned_ has to stay declared before image_: members are
// initialized in declaration order.
TapeRecordSource::TapeRecordSource(std::unique_ptr<TapeImage> image) : owned_(std::move(image)), image_(*owned_) {
    image_.setInflateAhead(writerThreadCount(std::getenv("OPL_THREADS")) > 1);
}

Status TapeRecordSource::startFile(const TapeFile& file) {
    // Replaces any earlier reader. current_ keeps the address of the file, not a copy, because
    // seek compares addresses to tell whether the file is already open.
    reader_.emplace(image_, file);
    current_ = &file;
    return Status::success();
}

Result<Transmission> TapeRecordSource::readDataSets(XmitFile& file) {
    Transmission transmission;
    const std::vector<TapeFile>& files = image_.files();
    transmission.dataSetCount = static_cast<std::uint32_t>(files.size());
    transmission.dataSets.reserve(files.size());
    for (const TapeFile& tapeFile : files) {
        if (tapeFile.dataOffset > LARGEST_BLOCK_OFFSET)
            return Failure{RC_DAMAGED, tapeDamage("data beyond the largest offset read", tapeFile.dataOffset)};
        Result<TapeContent> content = identifyTapeFile(image_, tapeFile);
        if (content.failed()) return content.failureValue();
        DataSetEntry entry;
        entry.fileNumber = tapeFile.number;
        entry.dsn = tapeFile.name;
        entry.type = TYPE_SEQUENTIAL;
        entry.recfmByte = labelRecfmByte(tapeFile);
        entry.lrecl = labelLength(tapeFile.recordLength);
        entry.blksize = labelLength(tapeFile.blockSize);
        entry.transmittedLrecl = entry.lrecl;
        entry.transmittedBlksize = entry.blksize;
        entry.dataOffset = tapeFile.data.offset << BYTE_BITS;
        if (content.value() == TapeContent::UNLOAD) {
            // read continues wherever the reader stands, so the unload's own start has to be
            // sought first.
            if (Status sought = seek(entry.dataOffset); sought.failed()) return sought.failureValue();
            // The library's own attributes are in COPYR1 (BLKSIZE at 6, LRECL at 8, RECFM at
            // 10); the label describes the unload's spanned records.
            ByteView first;
            bool control = false;
            if (Status read = this->read(first, control); read.failed()) return read.failureValue();
            // The control flag is not examined here: an empty file yields the six-byte end marker,
            // these offsets lie beyond it and give 0, and readUnloadHeader then reports the
            // missing record.
            entry.recfmByte = first.u8(10).value_or(0);
            entry.blksize = first.u16(6).value_or(0);
            entry.lrecl = first.u16(8).value_or(0);
            entry.transmittedLrecl = entry.lrecl;
            entry.transmittedBlksize = entry.blksize;
            entry.type = TYPE_PDS;
            entry.dataOffset = 0;
            // COPYR1 was consumed just above. Without this second seek readUnloadHeader would take
            // COPYR2 for COPYR1 and fail on its ID.
            if (Status sought = seek(tapeFile.data.offset << BYTE_BITS); sought.failed()) return sought.failureValue();
            if (Status header = readUnloadHeader(file, entry); header.failed()) return header.failureValue();
        }
        // The letters are derived last because an unload has replaced the label's RECFM byte by
        // now.
        entry.recfm = recfmLetters(entry.recfmByte);
        transmission.dataSets.push_back(std::move(entry));
    }
    // Dropping the reader makes a later read without a seek begin at the first file, not after the
    // last header read here.
    reader_.reset();
    current_ = nullptr;
    return transmission;
}

Status TapeRecordSource::seek(std::int64_t position) {
    const TapeRecordPosition at{position >> BYTE_BITS,
                                static_cast<std::uint32_t>(position & ((std::int64_t{1} << BYTE_BITS) - 1))};
    const std::vector<TapeFile>& files = image_.files();
    // Needs the files in ascending order of data offset. With files starting at 100, 500 and 900,
    // block offset 500 finds 900 as the first later start, and the file before it is the one
    // wanted. When even the first file starts later there is no file before it, hence the check
    // below.
    const auto after = std::upper_bound(files.begin(), files.end(), at.blockOffset,
                                        [](std::int64_t offset, const TapeFile& f) { return offset < f.data.offset; });
    if (position < 0 || after == files.begin())
        return Status::failure(RC_DAMAGED, tapeDamage("position before the first file", at.blockOffset));
    const TapeFile& file = *(after - 1);
    if (current_ != &file || !reader_) {
        if (Status started = startFile(file); started.failed()) return started;
    }
    return reader_->seek(at);
}

Result<std::int64_t> TapeRecordSource::nextRecordOffset() const {
    if (!reader_) return Failure{RC_DAMAGED, "Unexpected end of file"};
    const TapeRecordPosition at = reader_->nextPosition();
    // The byte number stays below 2^20, so the OR cannot disturb the block offset, and seek can
    // split the result again.
    return (at.blockOffset << BYTE_BITS) | at.byteInBlock;
}

Status TapeRecordSource::read(ByteView& record, bool& control) {
    if (!reader_) {
        if (image_.files().empty()) return Status::failure(RC_DAMAGED, "Unexpected end of file");
        if (Status started = startFile(image_.files().front()); started.failed()) return started;
    }
    Result<TapeRecord> next = reader_->next();
    if (next.failed()) return next.status();
    control = next.value().endOfFile;
    // The end marker is a view of a static array, while a data record is a view of what the reader
    // returned.
    record = control ? ByteView(END_OF_DATA_SET, sizeof END_OF_DATA_SET) : next.value().data;
    return Status::success();
}

}  // namespace opl
