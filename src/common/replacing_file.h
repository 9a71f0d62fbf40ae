#pragma once
// A file written under no name and given its target's name only once it is complete, so
// that the name only ever shows a complete file, the old one or the new one, however the
// program ends (a signal, a crash, SIGKILL, a full disk). The file is made unnamed in the
// target's folder (O_TMPFILE); a file system that cannot make one gets a hidden temporary
// name instead (`.NAME.<random>.tmp`), removed by a signal that ends the program.
//
// Whether the target exists is decided when the file takes its name, in one step that
// fails on an existing name: a file that another process put there in the meantime is
// never overwritten unless replacing was asked for.
#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_view.h"
#include "common/result.h"
#include "common/signal_removal.h"

namespace opl {

// What placing the file did with its target's name.
enum class Placement { created, replaced, kept };

class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    // A file not placed is dropped.
    ~ReplacingFile();

    // Makes the file in the target's folder, with permissions from the umask, or those of
    // the target when it is a regular file, as truncating it would have kept. A target
    // that is a folder, or a regular file that may not be written, is refused here, before
    // anything is written.
    [[nodiscard]] Status open(const std::string& targetPath);
    // A descriptor of its own on the file, for a writer with a stream of its own (the
    // caller closes it); -1 when none can be had (errorNumber() says why). The file stays
    // this object's, to place() or discard().
    int streamDescriptor();
    // Buffered; the first failure is kept and reported again by every later call.
    [[nodiscard]] Status write(ByteView bytes);
    // Flushes and syncs the file, then places it, replacing what is under the name.
    [[nodiscard]] Status commit();
    // Gives the complete file its name, without a sync: a member file of an extract is put
    // in place atomically, not made durable at once. A name that exists is replaced when
    // `replaceExisting` (a symbolic link as a link, never written through; the old file's
    // blocks are freed in the background), else kept as it is and the file dropped. A name
    // that holds a folder, a device, a FIFO or a socket is never replaced: that fails.
    [[nodiscard]] Result<Placement> place(bool replaceExisting);
    // Drops the file.
    void discard();

    bool isOpen() const { return fd_ >= 0; }
    std::uint64_t bytesWritten() const { return written_; }
    // The system's error number of the first failure, 0 before one.
    int errorNumber() const { return errorNumber_; }
    // The hidden name, where the file system could not make an unnamed file; else empty.
    const std::string& temporaryPath() const { return temporaryPath_; }

private:
    [[nodiscard]] Status flush();
    [[nodiscard]] Status linkUnder(const std::string& name, int& error);
    [[nodiscard]] Result<Placement> replaceTarget();
    [[nodiscard]] Status exchangeWithTarget(const std::string& named);
    Status fail(const char* operation, int error);
    Result<Placement> failPlacement(const char* operation, int error);
    void forgetTemporary();

    std::string targetPath_;
    std::string temporaryPath_;  // the fallback's hidden name
    int signalSlot_ = NO_SLOT;   // removes the hidden name when a signal ends the program
    int fd_ = -1;
    std::uint32_t mode_ = 0;     // the target's permissions, or 0 to keep the umask's
    std::vector<std::uint8_t> buffer_;
    std::uint64_t written_ = 0;
    bool failed_ = false;
    int errorNumber_ = 0;
    std::string failure_;
};

}  // namespace opl
