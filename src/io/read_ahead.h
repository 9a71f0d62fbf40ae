#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "io/file_handle.h"

namespace opl {

// A file's bytes read in large pieces into a buffer of its own, so that the transmitted
// file's segment reader and the tape's block reader parse them in place instead of asking
// the C library for every segment or chunk.
// It reads by offset (pread), so that the stream's own position never matters; a seek
// inside the bytes it holds costs nothing.
//
// Failures are those of fileRead: the system's text, and the level-1 trace line.
class ReadAhead {
public:
    static constexpr std::size_t CAPACITY = 256 * 1024;

    // Offset of the next byte to be taken.
    std::int64_t offset() const { return start_ + static_cast<std::int64_t>(next_); }
    // The next byte to be taken; `available()` of them follow in the buffer.
    const std::uint8_t* next() const { return bytes_.get() + next_; }
    std::size_t available() const { return end_ - next_; }
    void advance(std::size_t n) { next_ += n; }
    // Moves to `to` (not negative); the bytes held are kept when they reach it.
    void seek(std::int64_t to);
    // Makes at least `wanted` bytes (at most CAPACITY) available, fewer only where the file
    // ends. Returns available(), or the failure of a read.
    [[nodiscard]] Result<std::size_t> fill(FileHandle& handle, std::size_t wanted);

private:
    std::unique_ptr<std::uint8_t[]> bytes_;
    std::int64_t start_ = 0;  // file offset of bytes_[0]
    std::size_t next_ = 0;
    std::size_t end_ = 0;     // bytes_[next_, end_) are the file's bytes from offset() on
};

// Reads `n` bytes at `offset` into `into` (by pread, past any buffer): fewer only where the
// file ends. Failures as those of ReadAhead::fill.
[[nodiscard]] Result<std::size_t> readAt(FileHandle& handle, std::uint8_t* into, std::size_t n, std::int64_t offset);

}  // namespace opl
