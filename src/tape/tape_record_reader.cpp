/*
 * Turns the blocks of one tape file into records, one for each call of next(). next() asks
 * nextPiece() for a record or a segment, and nextPiece() asks nextBlock() for a block when the
 * current one has nothing left. They share position_ and blockEnd_, the unread range of block_,
 * and ended_, set at the tape mark. nextPosition() and seek() save and restore a place in that
 * walk. A failure met by next() stays in failure_ and is repeated until seek() clears it.
 */
#include "tape/tape_record_reader.h"

#include "common/segment_codes.h"

namespace opl {

// Image and file are held by reference, so both must outlive the reader. The image is first
// touched by next() or seek(), through start().
TapeRecordReader::TapeRecordReader(TapeImage& image, const TapeFile& file) : image_(image), file_(file) {}

// Stores the failure as well as returning it, so that later calls of next() repeat it. nextPiece()
// and nextBlock() do not store theirs; next() does that for them.
Result<TapeRecord> TapeRecordReader::fail(const std::string& what, std::int64_t offset) {
    failure_ = Failure{RC_DAMAGED, tapeDamage(what + " in file " + std::to_string(file_.number), offset)};
    return *failure_;
}

// Loads the next block and sets the range of its records. A tape mark is a success that sets
// ended_, so callers must test ended_ before they use block_.
Status TapeRecordReader::nextBlock() {
    Result<TapeItem> item = reader_->next();
    if (item.failed()) return item.status();
    const TapeItem& got = item.value();
    if (got.kind == TapeItem::END_OF_IMAGE)
        return Status::failure(RC_DAMAGED, tapeDamage("end of the file inside a data set", got.offset));
    if (got.kind == TapeItem::TAPE_MARK) {
        block_ = {};
        position_ = blockEnd_ = 0;
        endOffset_ = got.offset;
        ended_ = true;
        return Status::success();
    }
    // Counts reads, not distinct blocks: a block read again after a seek counts again.
    ++blocksRead_;
    block_ = got.data;
    blockOffset_ = got.offset;
    position_ = 0;
    blockEnd_ = block_.size();
    if (file_.recordFormat != 'V') return Status::success();
    // The block descriptor word counts the whole block with itself; its top bit says that
    // the length takes all four bytes (blocks beyond 32,767 bytes).
    std::optional<std::uint32_t> length = block_.u16(0);
    if (length && (*length & 0x8000) != 0) {
        // With the top bit set the length is read again from four bytes: X'80010000' gives 65536
        // once the bit is masked off.
        length = block_.u32(0);
        if (length) *length &= 0x7FFFFFFF;
    }
    if (!length || *length < 4 || *length > block_.size())
        return Status::failure(RC_DAMAGED, tapeDamage("bad block descriptor word in file " + std::to_string(file_.number),
                                                      blockOffset_));
    // Records begin behind the four-byte descriptor word. A block whose word says 4 holds no
    // records, and nextPiece() goes on to the next one.
    position_ = 4;
    blockEnd_ = *length;
    return Status::success();
}

Status TapeRecordReader::start() {
    Result<TapeBlockReader*> reader = image_.startFile(file_);
    if (reader.failed()) return reader.status();
    reader_ = reader.value();
    started_ = true;
    position_ = blockEnd_ = 0;
    return Status::success();
}

// A position inside a block is given only while unread bytes remain there. Once the block is used
// up, the answer is the block reader's own position with byte 0, so that a seek need not load the
// finished block again.
TapeRecordPosition TapeRecordReader::nextPosition() const {
    if (!started_) return {file_.data.offset, 0};
    if (ended_) return {endOffset_, 0};
    if (position_ < blockEnd_) return {blockOffset_, static_cast<std::uint32_t>(position_)};
    return {reader_->position().offset, 0};
}

// Clearing failure_ and ended_ makes the reader usable again after damage or the end of the file.
Status TapeRecordReader::seek(TapeRecordPosition position) {
    failure_.reset();
    ended_ = false;
    // The image's block reader may have read another file since: its limit is set again.
    if (Status started = start(); started.failed()) return started;
    if (Status sought = reader_->seekToChunk(position.blockOffset); sought.failed()) return sought;
    if (position.byteInBlock == 0) return Status::success();
    // A byte other than 0 refers to a loaded block, so the block is read here and its descriptor
    // word checked again before position_ is moved.
    if (Status read = nextBlock(); read.failed()) return read;
    if (ended_ || position.byteInBlock > blockEnd_)
        return Status::failure(RC_DAMAGED, tapeDamage("record position outside its block in file " +
                                                          std::to_string(file_.number),
                                                      position.blockOffset));
    position_ = position.byteInBlock;
    return Status::success();
}

// Gives the next record, or for spanned files the next segment, as a view into block_ without
// copying. The end of the file comes back as a piece with `end` set.
Result<TapeRecordReader::Piece> TapeRecordReader::nextPiece() {
    if (!started_) {
        if (Status started = start(); started.failed()) return started.failureValue();
    }
    const char format = file_.recordFormat;
    const bool whole = format != 'F' && format != 'V';
    // A fixed-length or variable-length block without records left is passed over.
    if (whole || position_ >= blockEnd_) {
        // Formats other than F and V take a new block on each call and may give an empty record.
        // For F and V the loop runs on until a block has bytes left or the file ends.
        do {
            if (Status read = nextBlock(); read.failed()) return read.failureValue();
            if (ended_) return Piece{{}, 0, true};
        } while (!whole && position_ >= blockEnd_);
    }
    Piece piece;
    if (whole) {
        piece.data = block_;
        position_ = blockEnd_;
        return piece;
    }
    const std::size_t left = blockEnd_ - position_;
    if (format == 'F') {
        // With a record length of 80, a block of 800 bytes gives ten records; one of 810 gives ten
        // and then fails, as 10 bytes are left.
        const std::size_t lrecl = file_.recordLength;
        if (lrecl == 0) {
            piece.data = *block_.sub(position_, left);
            position_ = blockEnd_;
        } else if (left < lrecl) {
            return Failure{RC_DAMAGED, tapeDamage("block of " + std::to_string(block_.size()) +
                                                      " bytes not a multiple of the record length in file " +
                                                      std::to_string(file_.number),
                                                  blockOffset_)};
        } else {
            piece.data = *block_.sub(position_, lrecl);
            position_ += lrecl;
        }
        return piece;
    }
    // The descriptor word counts its own four bytes: a value of 84 gives 80 bytes of data and
    // moves position_ by 84. The record length is not applied to single segments, because next()
    // checks the assembled record against it.
    const std::optional<std::uint32_t> rdw = block_.u16(position_);
    const bool tooLong = !file_.spanned && file_.recordLength > 0 && rdw && *rdw > file_.recordLength;
    if (left < 4 || !rdw || *rdw < 4 || *rdw > left || tooLong)
        return Failure{RC_DAMAGED,
                       tapeDamage(std::string(file_.spanned ? "bad segment descriptor word" : "bad record descriptor word") +
                                      " in file " + std::to_string(file_.number),
                                  blockOffset_)};
    piece.data = *block_.sub(position_ + 4, *rdw - 4);
    piece.segmentCode = *block_.u8(position_ + 2);
    position_ += *rdw;
    return piece;
}

Result<TapeRecord> TapeRecordReader::next() {
    if (failure_) return *failure_;
    if (ended_) return TapeRecord{true, {}};
    Result<Piece> first = nextPiece();
    if (first.failed()) {
        failure_ = first.failureValue();
        return *failure_;
    }
    if (first.value().end) return TapeRecord{true, {}};
    if (file_.recordFormat != 'V' || !file_.spanned || first.value().segmentCode == SEGMENT_WHOLE_RECORD)
        return TapeRecord{false, first.value().data};

    // A spanned record: its segments are gathered, never beyond the record length.
    const std::size_t limit = file_.recordLength > 4 ? file_.recordLength - 4 : MAX_TAPE_SPANNED_RECORD;
    const std::int64_t start = blockOffset_;
    if (first.value().segmentCode != SEGMENT_FIRST_PART || first.value().data.size() > limit)
        return fail("bad segment descriptor word", start);
    // The first segment has to be copied: block_ is replaced when a later segment comes from
    // another block.
    assembled_.assign(first.value().data.data(), first.value().data.data() + first.value().data.size());
    for (;;) {
        Result<Piece> part = nextPiece();
        if (part.failed()) {
            failure_ = part.failureValue();
            return *failure_;
        }
        const Piece& segment = part.value();
        if (segment.end) return fail("end of the data set inside a spanned record", start);
        // assembled_ never exceeds limit, so the subtraction cannot wrap. A new first segment or a
        // whole record here means that the last part is missing.
        if ((segment.segmentCode != SEGMENT_MIDDLE_PART && segment.segmentCode != SEGMENT_LAST_PART) || segment.data.size() > limit - assembled_.size())
            return fail("bad segment descriptor word", blockOffset_);
        assembled_.insert(assembled_.end(), segment.data.data(), segment.data.data() + segment.data.size());
        if (segment.segmentCode == SEGMENT_LAST_PART) break;
    }
    return TapeRecord{false, ByteView(assembled_.data(), assembled_.size())};
}

}  // namespace opl
