/*
 * Wraps C streams and descriptors so that their errors come back as a Status or Result and their
 * calls are traced according to a level. fileOpen and fileAdopt both finish in streamOpened, and
 * the read, write, seek and tell operations need the stream these set, since they do not test for
 * null. On a failure errno is copied before anything is traced, because the calls made for the
 * trace may change it. fileClose clears the stream, which tells the destructor that nothing is
 * left to close.
 */
#include "io/file_handle.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>
#include <unistd.h>

#include "io/io_trace.h"

namespace opl {

namespace {

Status streamOpened(FileHandle& h, const std::string& mode) {
    // Large buffers keep one read call per segment cheap.
    constexpr std::size_t STREAM_BUFFER_SIZE = 1 << 16;
    // Allocated at the first open and reused when the same handle is opened again; its content
    // needs no initial value.
    if (!h.streamBuffer) h.streamBuffer = std::make_unique_for_overwrite<char[]>(STREAM_BUFFER_SIZE);
    // The C library accepts a buffer only before the first other operation on a stream, so this
    // has to follow the open directly.
    std::setvbuf(h.stream, h.streamBuffer.get(), _IOFBF, STREAM_BUFFER_SIZE);
    h.position = 0;
    if (h.traceLevel >= TRACE_OPENS) traceLine("File \"%s\" opened for %s.\n", h.path.c_str(), mode.c_str());
    return Status::success();
}

}  // namespace

Status systemFailure(int error) { return Status::failure(RC_REFUSED, std::strerror(error)); }

// Closes a stream left open and drops any error, so a caller that must know whether the buffered
// data was written calls fileClose itself. This body runs before the members are destroyed, so the
// last flush still finds streamBuffer alive.
FileHandle::~FileHandle() {
    if (stream != nullptr) std::fclose(stream);
}

// Update builds on "r", so the file must already exist: a binary handle gives "rb+", a text handle
// "r+".
std::string openModeString(const FileHandle& handle) {
    std::string mode = handle.openMode == MODE_APPEND ? "a" : handle.openMode == MODE_WRITE ? "w" : "r";
    if (handle.binary) mode += 'b';
    if (handle.openMode == MODE_UPDATE) mode += '+';
    return mode;
}

Status fileAccess(const std::string& path, int accessMode, std::uint32_t traceLevel) {
    if (access(path.c_str(), accessMode) == 0) {
        if (traceLevel >= TRACE_OPENS) traceLine("access(%s,%d): 0\n", path.c_str(), accessMode);
        return Status::success();
    }
    const int error = errno;
    if (traceLevel >= TRACE_OPENS) traceLine("access(%s,%d): %s\n", path.c_str(), accessMode, std::strerror(error));
    return systemFailure(error);
}

Status fileOpen(FileHandle& h) {
    const std::string mode = openModeString(h);
    h.dumpView = h.binary ? 0 : ' ';
    h.stream = std::fopen(h.path.c_str(), mode.c_str());
    if (h.stream == nullptr) {
        const int error = errno;
        if (h.traceLevel >= TRACE_FAILURES)
            traceLine(h.openMode == MODE_WRITE ? "Error creating \"%s\": %s\n" : "Error opening \"%s\": %s\n",
                      h.path.c_str(), std::strerror(error));
        return systemFailure(error);
    }
    return streamOpened(h, mode);
}

Status fileAdopt(FileHandle& h, int fd) {
    // Overrides whatever mode the handle held, which makes the string "w" or "wb". Unlike fopen,
    // fdopen does not truncate the file for these.
    h.openMode = MODE_WRITE;
    const std::string mode = openModeString(h);
    h.dumpView = h.binary ? 0 : ' ';
    h.stream = ::fdopen(fd, mode.c_str());
    if (h.stream == nullptr) {
        // The descriptor belongs to this function from the call on: it is closed here on failure,
        // and together with the stream otherwise. The copy of errno comes first because close may
        // change it.
        const int error = errno;
        ::close(fd);
        if (h.traceLevel >= TRACE_FAILURES) traceLine("Error creating \"%s\": %s\n", h.path.c_str(), std::strerror(error));
        return systemFailure(error);
    }
    return streamOpened(h, mode);
}

Status fileClose(FileHandle& h, bool remove) {
    // Without an open stream nothing happens, not even the removal that `remove` asks for.
    if (h.stream == nullptr) return Status::success();
    Status status = Status::success();
    const int rc = std::fclose(h.stream);
    // After fclose the stream may not be used again even if the call failed, so the pointer is
    // cleared before the result is examined; otherwise the destructor would close it a second
    // time.
    h.stream = nullptr;
    if (rc != 0) {
        const int error = errno;
        status = systemFailure(error);
        if (h.traceLevel >= TRACE_FAILURES) traceLine("Error closing \"%s\": %s\n", h.path.c_str(), std::strerror(error));
        // When the file is to be removed, a failed close does not stop the removal. The close
        // error is still returned if the removal works; a failing removal puts its own error in
        // its place.
        if (!remove) return status;
    } else if (h.traceLevel >= TRACE_OPENS) {
        traceLine("File \"%s\" closed.\n", h.path.c_str());
    }
    if (remove) {
        if (std::remove(h.path.c_str()) != 0) {
            const int error = errno;
            status = systemFailure(error);
            if (h.traceLevel >= TRACE_FAILURES) traceLine("Error removing \"%s\": %s\n", h.path.c_str(), std::strerror(error));
        } else if (h.traceLevel >= TRACE_OPENS) {
            traceLine("File \"%s\" removed.\n", h.path.c_str());
        }
    }
    return status;
}

Status fileRemove(const std::string& path, std::uint32_t traceLevel) {
    if (std::remove(path.c_str()) != 0) {
        const int error = errno;
        if (traceLevel >= TRACE_FAILURES) traceLine("Error removing \"%s\": %s\n", path.c_str(), std::strerror(error));
        return systemFailure(error);
    }
    if (traceLevel >= TRACE_OPENS) traceLine("File \"%s\" removed.\n", path.c_str());
    return Status::success();
}

Result<std::size_t> fileRead(FileHandle& h, void* buffer, std::size_t itemSize, std::size_t itemCount) {
    // One process, one thread: the stream lock would only cost time on every segment.
    const std::size_t got = fread_unlocked(buffer, itemSize, itemCount, h.stream);
    if (got == itemCount) {
        if (h.traceLevel >= TRACE_EVERY_CALL)
            traceLine("fread(%p,%lu,%lu,\"%s\")\n", buffer, static_cast<unsigned long>(itemSize),
                      static_cast<unsigned long>(got), h.path.c_str());
    } else if (std::ferror(h.stream)) {
        const int error = errno;
        std::clearerr(h.stream);
        if (h.traceLevel >= TRACE_FAILURES) traceLine("Error reading \"%s\": %s\n", h.path.c_str(), std::strerror(error));
        if (h.traceLevel >= TRACE_DUMPS && got > 0) traceDump(h.dumpView, buffer, itemSize * got);
        return systemFailure(error).failureValue();
    } else {
        // The end-of-file mark stays on a stream until cleared; without this a later read could
        // stop at once, even if the file had grown.
        std::clearerr(h.stream);
        if (h.traceLevel >= TRACE_EVERY_CALL)
            traceLine("fread(%p,%lu,%lu,\"%s\"): %lu\n", buffer, static_cast<unsigned long>(itemSize),
                      static_cast<unsigned long>(itemCount), h.path.c_str(), static_cast<unsigned long>(got));
    }
    if (h.traceLevel >= TRACE_DUMPS && got > 0) traceDump(h.dumpView, buffer, itemSize * got);
    return got;
}

Result<std::int64_t> fileTell(FileHandle& h) {
    const off_t where = ftello(h.stream);
    if (where < 0) {
        const int error = errno;
        if (h.traceLevel >= TRACE_FAILURES) traceLine("ftello64(\"%s\"): %s\n", h.path.c_str(), std::strerror(error));
        return systemFailure(error).failureValue();
    }
    h.position = where;
    if (h.traceLevel >= TRACE_EVERY_CALL) traceLine("ftello64(\"%s\"): %lld\n", h.path.c_str(), static_cast<long long>(where));
    return std::int64_t{where};
}

Status fileSeek(FileHandle& h, std::int64_t offset, int origin) {
    // An origin other than 0 or 1 counts from the end of the file.
    const int whence = origin == 0 ? SEEK_SET : origin == 1 ? SEEK_CUR : SEEK_END;
    if (fseeko(h.stream, static_cast<off_t>(offset), whence) != 0) {
        const int error = errno;
        if (h.traceLevel >= TRACE_FAILURES)
            traceLine("fseeko64(\"%s\",%lld,%d): %s\n", h.path.c_str(), static_cast<long long>(offset), origin,
                      std::strerror(error));
        return systemFailure(error);
    }
    if (h.traceLevel >= TRACE_EVERY_CALL)
        traceLine("fseeko64(\"%s\",%lld,%d)\n", h.path.c_str(), static_cast<long long>(offset), origin);
    // fseeko does not return the resulting offset, so only a seek from the start can record it.
    if (origin == 0) h.position = offset;
    return Status::success();
}

Status fileWrite(FileHandle& h, const void* buffer, std::size_t itemSize, std::size_t itemCount) {
    const std::size_t put = std::fwrite(buffer, itemSize, itemCount, h.stream);
    Status status = Status::success();
    if (put == itemCount) {
        if (h.traceLevel >= TRACE_EVERY_CALL)
            traceLine("fwrite(%p,%lu,%lu,\"%s\")\n", buffer, static_cast<unsigned long>(itemSize),
                      static_cast<unsigned long>(put), h.path.c_str());
    } else {
        // A short write may leave errno at zero, which has no error text of use; EIO stands in for
        // it.
        const int error = errno != 0 ? errno : EIO;
        status = systemFailure(error);
        if (h.traceLevel >= TRACE_FAILURES) traceLine("Error writing \"%s\": %s\n", h.path.c_str(), std::strerror(error));
    }
    // Dumps the data as requested, including the part that a failed write did not take.
    if (h.traceLevel >= TRACE_DUMPS && itemSize * itemCount > 0) traceDump(h.dumpView, buffer, itemSize * itemCount);
    return status;
}

Status fileWriteThrough(FileHandle& h, const void* buffer, std::size_t length) {
    const int fd = fileno(h.stream);
    const auto* bytes = static_cast<const std::uint8_t*>(buffer);
    while (length > 0) {
        const ssize_t put = ::write(fd, bytes, length);
        // A signal interrupted the call before any byte was written, so the same bytes are offered
        // again.
        if (put < 0 && errno == EINTR) continue;
        if (put <= 0) {
            // A result of 0 sets no errno; it is reported as EIO, since repeating the call might
            // never make progress.
            const int error = put < 0 ? errno : EIO;
            if (h.traceLevel >= TRACE_FAILURES) traceLine("Error writing \"%s\": %s\n", h.path.c_str(), std::strerror(error));
            return systemFailure(error);
        }
        // One call may take only part of the data: if 60 of 100 bytes went out, the next round
        // offers the remaining 40.
        bytes += put;
        length -= static_cast<std::size_t>(put);
    }
    return Status::success();
}

Status fileWriteString(FileHandle& h, const std::string& text) {
    // The text is written as one item of its own size. An empty one would make fwrite return 0
    // instead of 1, which fileWrite takes for a failure.
    if (text.empty()) return Status::success();
    return fileWrite(h, text.data(), text.size(), 1);
}

}  // namespace opl
