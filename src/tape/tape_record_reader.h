#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "common/byte_view.h"
#include "common/result.h"
#include "tape/tape_image.h"

namespace opl {

// One step of a tape file: a record, or the end of the file.
struct TapeRecord {
    bool endOfFile = false;
    ByteView data;  // the record's bytes; valid until the next call of the reader
};

// Where a record starts: the first chunk of its block, and its first byte in the block (0
// before the block is read, which is also the first record of an F or U block).
struct TapeRecordPosition {
    std::int64_t blockOffset = 0;
    std::uint32_t byteInBlock = 0;
};

// The longest spanned record put together when the label gives no record length (LRECL=X).
inline constexpr std::uint32_t MAX_TAPE_SPANNED_RECORD = 16u << 20;

// Reads the records of one file on a tape, deblocked by its label's attributes: F by the
// record length (whole blocks without one), V by the block descriptor word and the record
// descriptor words, spanned records put together from their segments (by their
// segment codes, as in unloaded member data), U and unlabeled files a record per
// block. Damage is a failure (RC_DAMAGED, with the offset of the block); the reader then
// gives that failure again on every call, and after the end of the file the end again.
// Reading a file moves the image's block reader: one file's reader at a time.
class TapeRecordReader {
public:
    TapeRecordReader(TapeImage& image, const TapeFile& file);

    [[nodiscard]] Result<TapeRecord> next();
    // Where the next record starts (the end of the file, once it was reached), for seek.
    TapeRecordPosition nextPosition() const;
    // Goes back to a position that nextPosition gave for this file.
    [[nodiscard]] Status seek(TapeRecordPosition position);
    // Blocks read so far.
    std::uint64_t blocksRead() const { return blocksRead_; }

private:
    struct Piece {
        ByteView data;
        std::uint8_t segmentCode = 0;
        bool end = false;
    };
    Result<Piece> nextPiece();
    Status nextBlock();
    Result<TapeRecord> fail(const std::string& what, std::int64_t offset);
    Status start();

    TapeImage& image_;
    const TapeFile& file_;
    TapeBlockReader* reader_ = nullptr;
    ByteView block_;
    std::int64_t blockOffset_ = 0;
    std::int64_t endOffset_ = 0;  // of the tape mark that ended the file
    std::size_t position_ = 0;   // next unread byte of the block
    std::size_t blockEnd_ = 0;   // end of the block's records (a BDW may say less than the block)
    std::uint64_t blocksRead_ = 0;
    bool started_ = false;
    bool ended_ = false;
    std::optional<Failure> failure_;
    std::vector<std::uint8_t> assembled_;
};

}  // namespace opl
