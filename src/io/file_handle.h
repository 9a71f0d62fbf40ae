#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "common/result.h"

namespace opl {

inline constexpr std::uint32_t MODE_READ = 0;
inline constexpr std::uint32_t MODE_UPDATE = 1;
inline constexpr std::uint32_t MODE_APPEND = 2;
inline constexpr std::uint32_t MODE_WRITE = 3;

// Every file the program opens itself goes through these operations. A failure carries the
// system's text for the error (strerror) as its message, severity 12; callers that report
// it in their own words put that text into them.
struct FileHandle {
    std::string path;
    std::FILE* stream = nullptr;
    std::uint32_t openMode = MODE_READ;
    std::uint32_t traceLevel = 0;
    std::int64_t position = 0;  // where the last tell, or seek from the start, left the stream
    bool binary = false;
    std::uint8_t dumpView = 0;
    std::unique_ptr<char[]> streamBuffer;  // the stream's buffer; the C library ignores a size without one

    FileHandle() = default;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();
};

// The fopen mode string for a handle: "r", "a" or "w", then "b", then "+" for update.
std::string openModeString(const FileHandle& handle);

[[nodiscard]] Status fileAccess(const std::string& path, int accessMode, std::uint32_t traceLevel);
[[nodiscard]] Status fileOpen(FileHandle& handle);
// A stream for writing on a descriptor the caller opened; traced as an open of the path.
[[nodiscard]] Status fileAdopt(FileHandle& handle, int fd);
[[nodiscard]] Status fileClose(FileHandle& handle, bool remove);
[[nodiscard]] Status fileRemove(const std::string& path, std::uint32_t traceLevel);
// The number of whole items read, fewer only where the file ends; a failure when the read fails.
[[nodiscard]] Result<std::size_t> fileRead(FileHandle& handle, void* buffer, std::size_t itemSize, std::size_t itemCount);
// The stream's offset, also kept in the handle's position.
[[nodiscard]] Result<std::int64_t> fileTell(FileHandle& handle);
// A seek from the start (origin 0) sets the handle's position; after any other, the
// caller tells where the stream is.
[[nodiscard]] Status fileSeek(FileHandle& handle, std::int64_t offset, int origin);
[[nodiscard]] Status fileWrite(FileHandle& handle, const void* buffer, std::size_t itemSize, std::size_t itemCount);
// Writes straight to the descriptor behind the stream, for a writer that gathers its own
// pieces and never uses the stream's buffer. Failures as fileWrite's; only they are
// traced, so a caller that the trace shows every write of uses fileWrite.
[[nodiscard]] Status fileWriteThrough(FileHandle& handle, const void* buffer, std::size_t length);
[[nodiscard]] Status fileWriteString(FileHandle& handle, const std::string& text);

// A failure of a file operation: the system's text for `error`.
Status systemFailure(int error);

}  // namespace opl
