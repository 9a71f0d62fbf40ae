#pragma once
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

namespace opl {

inline constexpr std::uint32_t MODE_READ = 0;
inline constexpr std::uint32_t MODE_UPDATE = 1;
inline constexpr std::uint32_t MODE_APPEND = 2;
inline constexpr std::uint32_t MODE_WRITE = 3;

inline constexpr std::uint32_t STATUS_OK = 0;
inline constexpr std::uint32_t STATUS_ERROR = 1;
inline constexpr std::uint32_t STATUS_EOF = 2;

// Every file the program opens itself goes through these operations; they keep the
// outcome of the last one so that callers can build their messages.
struct FileHandle {
    std::string path;
    std::FILE* stream = nullptr;
    std::uint32_t openMode = MODE_READ;
    std::uint32_t traceLevel = 0;
    std::uint32_t status = STATUS_OK;
    std::int32_t errorNumber = 0;
    std::int64_t position = 0;
    bool binary = false;
    std::uint8_t dumpView = 0;
    std::string operationName;
    std::unique_ptr<char[]> streamBuffer;  // the stream's buffer; the C library ignores a size without one

    FileHandle() = default;
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    ~FileHandle();
};

// The fopen mode string for a handle: "r", "a" or "w", then "b", then "+" for update.
std::string openModeString(const FileHandle& handle);

int fileAccess(const std::string& path, int accessMode, std::uint32_t traceLevel);
std::uint32_t fileOpen(FileHandle& handle);
// Creates a new file for writing, never through a symbolic link. An existing name fails
// with EEXIST, untraced: the caller replaces it instead.
std::uint32_t fileCreateNew(FileHandle& handle);
// A stream for writing on a descriptor the caller opened; traced as an open of the path.
std::uint32_t fileAdopt(FileHandle& handle, int fd);
std::uint32_t fileClose(FileHandle& handle, bool remove);
int fileRemove(const std::string& path, std::uint32_t traceLevel);
std::size_t fileRead(FileHandle& handle, void* buffer, std::size_t itemSize, std::size_t itemCount);
std::uint32_t fileTell(FileHandle& handle);
std::uint32_t fileSeek(FileHandle& handle, std::int64_t offset, int origin);
std::size_t fileWrite(FileHandle& handle, const void* buffer, std::size_t itemSize, std::size_t itemCount);
// Writes straight to the descriptor behind the stream, for a writer that gathers its own
// pieces and never uses the stream's buffer. Failures as fileWrite's; only they are
// traced, so a caller that the trace shows every write of uses fileWrite.
std::uint32_t fileWriteThrough(FileHandle& handle, const void* buffer, std::size_t length);
std::uint32_t fileWriteString(FileHandle& handle, const std::string& text);

// "%s error: %s" with the handle's failed operation and the system's text.
std::string operationErrorText(const FileHandle& handle);

}  // namespace opl
