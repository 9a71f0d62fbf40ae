/*
 * Keeps a window of a file's bytes in memory. seek moves inside the window or empties it, and fill
 * shifts the unread rest to the front and tops the window up through readAt, which also serves
 * direct reads.
 */
#include "io/read_ahead.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "io/io_trace.h"

namespace opl {

void ReadAhead::seek(std::int64_t to) {
    // The end of the window counts as inside: with 500 bytes held from offset 1000, a seek to 1500
    // leaves none available, and the next fill continues there.
    if (to >= start_ && to <= start_ + static_cast<std::int64_t>(end_)) {
        next_ = static_cast<std::size_t>(to - start_);
        return;
    }
    start_ = to;
    next_ = end_ = 0;
}

Result<std::size_t> ReadAhead::fill(FileHandle& h, std::size_t wanted) {
    if (available() >= wanted) return available();
    // Not zeroed: only bytes read from the file are ever looked at.
    if (!bytes_) bytes_ = std::make_unique_for_overwrite<std::uint8_t[]>(CAPACITY);
    // What is left moves to the front (less than one segment), and the rest of the buffer fills.
    const std::size_t left = available();
    if (next_ != 0) {
        std::memmove(bytes_.get(), bytes_.get() + next_, left);
        // start_ grows by what next_ loses, so offset() stays the same across the move.
        start_ += static_cast<std::int64_t>(next_);
        next_ = 0;
        end_ = left;
    }
    if (end_ < wanted && end_ < CAPACITY) {
        // Asks for all the free space rather than just `wanted`, so that later calls find their
        // bytes already here.
        Result<std::size_t> got = readAt(h, bytes_.get() + end_, CAPACITY - end_, start_ + static_cast<std::int64_t>(end_));
        if (got.failed()) return got.failureValue();
        end_ += got.value();
    }
    return available();
}

Result<std::size_t> readAt(FileHandle& h, std::uint8_t* into, std::size_t n, std::int64_t offset) {
    const int fd = fileno(h.stream);
    std::size_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(fd, into + done, n - done, offset + static_cast<std::int64_t>(done));
        if (got > 0) {
            done += static_cast<std::size_t>(got);
            continue;
        }
        if (got < 0 && errno == EINTR) continue;
        if (got == 0) return done;
        const int error = errno;
        if (h.traceLevel >= TRACE_FAILURES) traceLine("Error reading \"%s\": %s\n", h.path.c_str(), std::strerror(error));
        return systemFailure(error).failureValue();
    }
    return done;
}

}  // namespace opl
