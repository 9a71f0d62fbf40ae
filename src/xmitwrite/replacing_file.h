#pragma once
// A file written beside its target and put in the target's place only when it is complete,
// so that a failure leaves the target as it was and no half-written file behind.
#include <cstdint>
#include <string>
#include <vector>

#include "common/byte_view.h"
#include "common/result.h"

namespace opl {

class ReplacingFile {
public:
    ReplacingFile() = default;
    ReplacingFile(const ReplacingFile&) = delete;
    ReplacingFile& operator=(const ReplacingFile&) = delete;
    // A file not committed is removed.
    ~ReplacingFile();

    // Creates the temporary file in the target's folder: a new name (O_EXCL, so never an
    // existing file or a symbolic link planted under that name), permissions from the umask.
    [[nodiscard]] Status open(const std::string& targetPath);
    // Buffered; the first failure is kept and reported again by every later call.
    [[nodiscard]] Status write(ByteView bytes);
    // Flushes, syncs and closes the file, then renames it over the target. A target that
    // is a symbolic link is replaced as a link, never written through.
    [[nodiscard]] Status commit();
    // Closes and removes the temporary file.
    void discard();

    std::uint64_t bytesWritten() const { return written_; }
    const std::string& temporaryPath() const { return temporaryPath_; }

private:
    [[nodiscard]] Status flush();
    Status fail(const char* operation, int error);

    std::string targetPath_;
    std::string temporaryPath_;
    int fd_ = -1;
    std::vector<std::uint8_t> buffer_;
    std::uint64_t written_ = 0;
    bool failed_ = false;
    std::string failure_;
};

}  // namespace opl
