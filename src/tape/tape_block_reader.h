#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/byte_view.h"
#include "common/result.h"
#include "io/file_handle.h"
#include "tape/block_inflation.h"
#include "io/read_ahead.h"

namespace opl {

class TapeBlockQueue;

// AWS and HET images are a sequence of chunks, each behind a 6-byte header: this chunk's
// data length and the previous chunk's (both little endian), a flags byte and one more
// byte that is not examined. A block takes one or more chunks; HET compresses a block as
// a whole and says how in the low two bits of every chunk's flags.
inline constexpr std::size_t CHUNK_HEADER_LENGTH = 6;
inline constexpr std::uint8_t CHUNK_START_OF_BLOCK = 0x80;
inline constexpr std::uint8_t CHUNK_TAPE_MARK = 0x40;
inline constexpr std::uint8_t CHUNK_END_OF_BLOCK = 0x20;
inline constexpr std::uint8_t CHUNK_COMPRESSION = 0x03;

// The longest block a tape drive writes without a label saying otherwise.
inline constexpr std::size_t TAPE_BLOCK_LIMIT = 65535;
// The longest block taken at all, whatever a label says: a byte of a block is then
// named by 20 bits in a record's position.
inline constexpr std::size_t TAPE_LARGE_BLOCK_LIMIT = (std::size_t{1} << 20) - 1;

// Where a chunk starts, with the length of the chunk before it, which that chunk's
// header must repeat.
struct TapePosition {
    std::int64_t offset = 0;
    std::uint32_t previousLength = 0;
};

struct TapeItem {
    enum Kind { BLOCK, TAPE_MARK, END_OF_IMAGE };
    Kind kind = END_OF_IMAGE;
    ByteView data;             // a block's bytes, inflated; valid until the next call
    std::int64_t offset = 0;   // of the block's first chunk header (or of the end)
};

// Reads blocks and tape marks from an opened image. Every length is checked against the
// file's size and the block limit before it is used; damage is a failure (RC_DAMAGED)
// that names the offset of the chunk at fault.
class TapeBlockReader {
public:
    TapeBlockReader(FileHandle& handle, std::int64_t fileSize);

    [[nodiscard]] Result<TapeItem> next();
    // The next item as next() gives it, but a block's data is neither kept nor inflated
    // (its data is empty): for counting blocks. Every chunk header is checked all the same.
    [[nodiscard]] Result<TapeItem> skip();
    // Goes back (or ahead) to a position that an earlier read returned.
    [[nodiscard]] Status seek(TapePosition position);
    // Goes back to a chunk an earlier read started at, taking the previous length from
    // that chunk's own header (already checked when it was first read).
    [[nodiscard]] Status seekToChunk(std::int64_t offset);
    // Where the next chunk starts.
    TapePosition position() const { return queue_ ? taken_ : TapePosition{offset_, previousLength_}; }
    // The longest block accepted from now on, inflated or stored.
    void setBlockLimit(std::size_t limit);
    std::size_t blockLimit() const { return blockLimit_; }
    // Whether next() reads the following blocks on a thread, ahead of their use: for
    // compressed blocks while other threads write the output. Every other call waits for
    // that thread to stop first; the items, failures and positions are the same.
    void setReadAhead(bool on);
    // Whether a compressed block has been read or passed over.
    bool sawCompressed() const { return sawCompressed_; }

    TapeBlockReader(const TapeBlockReader&) = delete;
    TapeBlockReader& operator=(const TapeBlockReader&) = delete;
    ~TapeBlockReader();

private:
    Result<TapeItem> read(bool keep);
    Result<TapeItem> nextAhead();
    // Ends the reading ahead, the reader standing after the last item handed out.
    void stopReadingAhead();
    Result<TapeItem> fail(const std::string& what, std::int64_t offset) const;

    FileHandle& handle_;
    std::int64_t fileSize_;
    std::int64_t offset_ = 0;
    std::uint32_t previousLength_ = 0;
    std::size_t blockLimit_ = TAPE_BLOCK_LIMIT;
    // The image's bytes from offset_ on: a block in one chunk is used where it lies.
    ReadAhead ahead_;
    std::vector<std::uint8_t> raw_;  // a block of several chunks put together
    TapeBlockInflater inflater_;
    bool sawCompressed_ = false;
    bool readAhead_ = false;
    std::unique_ptr<TapeBlockQueue> queue_;
    TapePosition taken_;  // with the queue: where the reader stands for its caller
};

// The message of a damaged image: "Invalid tape image (<what> at offset <n>)".
std::string tapeDamage(const std::string& what, std::int64_t offset);

}  // namespace opl
