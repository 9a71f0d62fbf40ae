#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include "common/byte_view.h"
#include "common/result.h"

namespace opl {

// How a HET chunk's block is stored: the low two bits of the chunk's flags.
inline constexpr std::uint8_t TAPE_STORED = 0;
inline constexpr std::uint8_t TAPE_ZLIB = 1;
inline constexpr std::uint8_t TAPE_BZIP2 = 2;

// Inflates compressed tape blocks, one at a time. A block must be one whole stream with
// nothing after it and at most `limit` bytes once inflated; more is damage, never memory.
// The zlib stream and the output buffer are kept from block to block: starting zlib anew
// and clearing a fresh buffer for every block cost as much as the inflation itself.
class TapeBlockInflater {
public:
    TapeBlockInflater();
    ~TapeBlockInflater();
    TapeBlockInflater(const TapeBlockInflater&) = delete;
    TapeBlockInflater& operator=(const TapeBlockInflater&) = delete;

    // A failure says what went wrong (the caller adds the offset).
    [[nodiscard]] Status inflate(std::uint8_t method, ByteView compressed, std::size_t limit);
    // The last block inflated; valid until the next inflate.
    ByteView data() const { return ByteView(out_.get(), length_); }

private:
    Status inflateZlib(ByteView compressed, std::size_t limit);
    Status inflateBzip2(ByteView compressed, std::size_t limit);
    std::uint8_t* output(std::size_t capacity);

    struct Zlib;
    std::unique_ptr<Zlib> zlib_;
    std::unique_ptr<std::uint8_t[]> out_;
    std::size_t capacity_ = 0;
    std::size_t length_ = 0;
};

}  // namespace opl
