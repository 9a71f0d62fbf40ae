/*
 * Reads a tape image chunk by chunk, checks how the chunks link up and joins them into blocks,
 * inflated where needed. read() does this work, either directly for next() and skip() or on the
 * queue's thread when reading ahead. While that queue exists, offset_, previousLength_ and ahead_
 * belong to its thread, and taken_ holds the caller's own position. So whatever moves the reader
 * or changes its limit must call stopReadingAhead() first.
 */
#include "tape/tape_block_reader.h"

#include <cstring>

#include "tape/tape_block_queue.h"

namespace opl {

namespace {

std::uint32_t littleEndian16(const std::uint8_t* p) { return p[0] | (static_cast<std::uint32_t>(p[1]) << 8); }

// A compressed block may be a little longer than the block itself when its data does not
// compress; HET then stores it, but a writer need not.
std::size_t compressedLimit(std::size_t limit) { return limit + limit / 8 + 1024; }

}  // namespace

std::string tapeDamage(const std::string& what, std::int64_t offset) {
    return "Invalid tape image (" + what + " at offset " + std::to_string(offset) + ")";
}

TapeBlockReader::TapeBlockReader(FileHandle& handle, std::int64_t fileSize) : handle_(handle), fileSize_(fileSize) {}

Result<TapeItem> TapeBlockReader::fail(const std::string& what, std::int64_t offset) const {
    return Result<TapeItem>::failure(RC_DAMAGED, tapeDamage(what, offset));
}

// Defined here, where TapeBlockQueue is a complete type, as destroying the queue through its
// owning pointer requires.
TapeBlockReader::~TapeBlockReader() = default;

void TapeBlockReader::setBlockLimit(std::size_t limit) {
    // Blocks already read ahead were checked against the old limit; they are dropped here and read
    // again under the new one.
    stopReadingAhead();
    blockLimit_ = limit;
}

void TapeBlockReader::setReadAhead(bool on) {
    if (!on) stopReadingAhead();
    readAhead_ = on;
}

// Destroying the queue joins its thread, so the fields below may be touched only after it. The
// thread may have run up to 32 items past the caller; going back to taken_ makes the next read
// start right behind the last item handed out.
void TapeBlockReader::stopReadingAhead() {
    if (!queue_) return;
    queue_.reset();
    offset_ = taken_.offset;
    previousLength_ = taken_.previousLength;
    ahead_.seek(offset_);
}

Result<TapeItem> TapeBlockReader::nextAhead() {
    if (!queue_) {
        taken_ = {offset_, previousLength_};
        queue_ = std::make_unique<TapeBlockQueue>([this](TapePosition& after) {
            Result<TapeItem> item = read(true);
            after = {offset_, previousLength_};
            return item;
        });
    }
    const TapeBlockQueue::Entry* entry = queue_->take();
    if (entry == nullptr) {
        // The thread stopped at the item before; the next one is read again from there.
        stopReadingAhead();
        // This goes one level deep at most: a new queue's thread puts at least one item in before
        // it ends, so its first take() is never null.
        return nextAhead();
    }
    taken_ = entry->after;
    if (entry->failure) return *entry->failure;
    TapeItem item;
    item.kind = entry->kind;
    item.offset = entry->offset;
    // The view points into the lent entry, so it ends with the following next() and with any call
    // that stops the queue, such as seek() or skip().
    item.data = ByteView(entry->data.data(), entry->data.size());
    return item;
}

Status TapeBlockReader::seek(TapePosition position) {
    stopReadingAhead();
    if (position.offset < 0 || position.offset > fileSize_)
        return Status::failure(RC_DAMAGED, tapeDamage("position beyond the end of the file", position.offset));
    ahead_.seek(position.offset);
    offset_ = position.offset;
    previousLength_ = position.previousLength;
    return Status::success();
}

Status TapeBlockReader::seekToChunk(std::int64_t offset) {
    stopReadingAhead();
    if (offset < 0 || offset > fileSize_)
        return Status::failure(RC_DAMAGED, tapeDamage("position beyond the end of the file", offset));
    std::uint32_t previous = 0;
    if (fileSize_ - offset >= static_cast<std::int64_t>(CHUNK_HEADER_LENGTH)) {
        ahead_.seek(offset);
        Result<std::size_t> read = ahead_.fill(handle_, CHUNK_HEADER_LENGTH);
        if (read.failed()) return Status::failure(RC_DAMAGED, "READ error: " + read.message());
        // A header cut short is found again, and reported, by the next read.
        if (read.value() >= CHUNK_HEADER_LENGTH) previous = littleEndian16(ahead_.next() + 2);
    }
    // The chunk's own previous length is passed on as the expected one, so the link check in
    // read() holds for this chunk and tests the chain again from the one after. With no room for a
    // header it stays 0.
    return seek({offset, previous});
}

Result<TapeItem> TapeBlockReader::next() { return readAhead_ ? nextAhead() : read(true); }

Result<TapeItem> TapeBlockReader::skip() {
    stopReadingAhead();
    return read(false);
}

// Returns one item: a tape mark, the end of the image or a whole block. With keep false only the
// headers are checked: the block's data stays empty and nothing is inflated, so damage inside
// compressed data goes unreported.
Result<TapeItem> TapeBlockReader::read(bool keep) {
    std::size_t rawLength = 0;
    bool inBlock = false;
    std::uint8_t method = TAPE_STORED;
    std::int64_t blockOffset = offset_;
    for (;;) {
        const std::int64_t here = offset_;
        if (here == fileSize_) {
            if (inBlock) return fail("end of the file in the middle of a block", here);
            TapeItem end;
            end.offset = here;
            return end;
        }
        if (fileSize_ - here < static_cast<std::int64_t>(CHUNK_HEADER_LENGTH))
            return fail("chunk header cut short by the end of the file", here);
        // Counting blocks reads their headers alone, not the data between them.
        std::uint8_t alone[CHUNK_HEADER_LENGTH];
        Result<std::size_t> read = keep || ahead_.available() >= CHUNK_HEADER_LENGTH
                                       ? ahead_.fill(handle_, CHUNK_HEADER_LENGTH)
                                       : readAt(handle_, alone, CHUNK_HEADER_LENGTH, here);
        if (read.failed()) return Result<TapeItem>::failure(RC_DAMAGED, "READ error: " + read.message());
        if (read.value() < CHUNK_HEADER_LENGTH) return fail("chunk header cut short by the end of the file", here);
        const std::uint8_t* header = keep || ahead_.available() >= CHUNK_HEADER_LENGTH ? ahead_.next() : alone;
        const std::uint32_t length = littleEndian16(header);
        const std::uint32_t previous = littleEndian16(header + 2);
        const std::uint8_t flags = header[4];
        // For example, a block in chunks of 4096 and 1000 bytes right after a tape mark needs
        // previous lengths of 0 and 4096, and the chunk behind it needs 1000.
        if (previous != previousLength_)
            return fail("previous chunk length " + std::to_string(previous) + " where the chunk before has " +
                            std::to_string(previousLength_),
                        here);
        const std::int64_t dataOffset = here + static_cast<std::int64_t>(CHUNK_HEADER_LENGTH);
        if (length > fileSize_ - dataOffset)
            return fail("chunk length " + std::to_string(length) + " beyond the end of the file", here);

        if ((flags & CHUNK_TAPE_MARK) != 0) {
            if (inBlock) return fail("tape mark in the middle of a block", here);
            if (length != 0) return fail("tape mark with data", here);
            ahead_.seek(dataOffset);
            offset_ = dataOffset;
            previousLength_ = 0;
            TapeItem mark;
            mark.kind = TapeItem::TAPE_MARK;
            mark.offset = here;
            return mark;
        }
        if ((flags & CHUNK_START_OF_BLOCK) != 0) {
            if (inBlock) return fail("block start in the middle of a block", here);
            inBlock = true;
            blockOffset = here;
            method = flags & CHUNK_COMPRESSION;
            if (method != TAPE_STORED) sawCompressed_ = true;
            if (method != TAPE_STORED && method != TAPE_ZLIB && method != TAPE_BZIP2)
                return fail("unknown compression method", here);
        } else if (!inBlock) {
            return fail("chunk continues no block", here);
        } else if ((flags & CHUNK_COMPRESSION) != method) {
            return fail("compression changes in the middle of a block", here);
        }
        // Compressed bytes get the wider limit, 37888 for a blockLimit_ of 32768; the inflated
        // size is held to blockLimit_ itself further down. The subtraction below cannot wrap, as
        // the block's earlier chunks passed the same test with the same method.
        const std::size_t limit = method == TAPE_STORED ? blockLimit_ : compressedLimit(blockLimit_);
        if (length > limit - rawLength)
            return fail("block longer than " + std::to_string(blockLimit_) + " bytes", blockOffset);
        const bool last = (flags & CHUNK_END_OF_BLOCK) != 0;
        const std::size_t before = rawLength;
        rawLength = before + length;
        ByteView whole;
        if (!keep) {
            // Counted, not read: the next header may lie beyond the bytes held.
            ahead_.seek(dataOffset + length);
        } else {
            // The header was only looked at, not advanced past, so it is counted in again here and
            // stepped over in the pointer below.
            Result<std::size_t> data = ahead_.fill(handle_, CHUNK_HEADER_LENGTH + length);
            if (data.failed()) return Result<TapeItem>::failure(RC_DAMAGED, "READ error: " + data.message());
            if (data.value() < CHUNK_HEADER_LENGTH + length) return fail("chunk cut short by the end of the file", here);
            const std::uint8_t* bytes = ahead_.next() + CHUNK_HEADER_LENGTH;
            if (before == 0 && last) {
                // The usual block of one chunk is used where it lies, valid until the next read.
                whole = ByteView(bytes, length);
            } else {
                // The buffer only grows: filling it anew for every block would cost as much as the read.
                if (raw_.size() < rawLength) raw_.resize(rawLength);
                // Empty chunks alone may leave raw_ with no memory at all, and memcpy must not be
                // given a null pointer even for 0 bytes.
                if (length != 0) std::memcpy(raw_.data() + before, bytes, length);
                whole = ByteView(raw_.data(), rawLength);
            }
            ahead_.advance(CHUNK_HEADER_LENGTH + length);
        }
        // Moved on per chunk, not per block, so a failure in a later chunk leaves the reader at
        // that chunk.
        offset_ = dataOffset + length;
        previousLength_ = length;
        if (!last) continue;

        TapeItem block;
        block.kind = TapeItem::BLOCK;
        block.offset = blockOffset;
        if (!keep || method == TAPE_STORED) {
            block.data = whole;
        } else {
            if (Status inflated = inflater_.inflate(method, whole, blockLimit_); inflated.failed())
                return fail(inflated.message(), blockOffset);
            block.data = inflater_.data();
        }
        return block;
    }
}

}  // namespace opl
