#pragma once
// A file written beside its target and put in the target's place only when it is complete,
// so that a failure leaves the target as it was and no half-written file behind.
#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_view.h"
#include "common/result.h"
#include "common/signal_removal.h"

namespace opl {

class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    // A file not committed is removed.
    ~ReplacingFile();

    // Creates the temporary file in the target's folder: a new name (O_EXCL, so never an
    // existing file or a symbolic link planted under that name), permissions from the umask,
    // or those of the target when it is a regular file, as truncating it would have kept.
    [[nodiscard]] Status open(const std::string& targetPath);
    // For a writer with a stream of its own: the descriptor is the caller's to write and
    // close; the temporary file stays this object's, renamed by renameOverTarget() or
    // removed by discard().
    int releaseDescriptor();
    // Renames the closed temporary file over the target, without a sync: a member file of
    // an extract is replaced atomically, not made durable at once. The old file is removed
    // in the background (finishBackgroundRemovals() waits for it). On failure the
    // temporary file is removed.
    [[nodiscard]] Status renameOverTarget();
    // Buffered; the first failure is kept and reported again by every later call.
    [[nodiscard]] Status write(ByteView bytes);
    // Flushes, syncs and closes the file, then renames it over the target. A target that
    // is a symbolic link is replaced as a link, never written through.
    [[nodiscard]] Status commit();
    // Closes and removes the temporary file.
    void discard();

    std::uint64_t bytesWritten() const { return written_; }
    // The temporary file is an old file of an earlier replacement, written over from its
    // start: a writer of its own must cut it to what it wrote (finishReuse) before it
    // closes the descriptor.
    bool reused() const { return reused_; }
    // Cuts a reused file, whose descriptor is `fd`, at `length` when it was longer.
    [[nodiscard]] Status finishReuse(int fd, std::uint64_t length);
    // The system's error number of the first failure, 0 before one.
    int errorNumber() const { return errorNumber_; }
    const std::string& temporaryPath() const { return temporaryPath_; }

private:
    [[nodiscard]] Status flush();
    bool reuseOldFile(const struct stat& target);
    [[nodiscard]] Status putInPlace(bool removeOldLater);
    Status fail(const char* operation, int error);
    // The temporary name is no longer this object's (removed, renamed, or handed over).
    void forgetTemporary();

    std::string targetPath_;
    std::string temporaryPath_;
    int signalSlot_ = NO_SLOT;  // removes the temporary file when a signal ends the program
    int fd_ = -1;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t written_ = 0;
    std::uint64_t reusedSize_ = 0;  // of the old file taken as the temporary one
    bool reused_ = false;
    bool failed_ = false;
    int errorNumber_ = 0;
    std::string failure_;
};

}  // namespace opl
