#pragma once
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/result.h"
#include "io/file_handle.h"
#include "tape/tape_block_reader.h"

namespace opl {

// One file on the tape, that is one data set: with standard labels as its HDR1/HDR2 say,
// without labels a data set of undefined-length records.
struct TapeFile {
    std::uint32_t number = 0;        // 1, 2, ... in the order on the tape
    bool labeled = false;
    std::string name;                // HDR1: the data set name's last 17 characters
    std::uint32_t sequence = 0;      // HDR1's data set sequence; without labels the number
    std::string created;             // HDR1's date as written (" 21068"), empty without labels
    char recordFormat = 'U';         // F, V, U (D)
    bool blocked = false;
    bool spanned = false;
    char controlCharacter = ' ';     // A, M or blank
    std::uint32_t blockSize = 0;     // 0 when no label gives it
    std::uint32_t recordLength = 0;
    std::string jobAndStep;
    std::int64_t labelBlockCount = -1;  // EOF1's block count, -1 without labels
    std::uint64_t blocksRead = 0;
    TapePosition data;               // the file's first data chunk
    std::int64_t dataOffset = 0;     // the same offset, for messages

    // "FB", "VBS", "U", "FBA", ...
    std::string recordFormatLetters() const;
};

struct TapeVolume {
    bool labeled = false;
    std::string serial;
    std::string owner;
};

// An AWS or HET image, opened and walked once: the volume label, and each file with its
// labels and block count (the blocks themselves are read again by the file's readers, so
// memory does not grow with the tape).
class TapeImage {
public:
    // The image, or the failure that makes it unusable: RC_DAMAGED with a message that
    // names the offset for a damaged image, or the open's failure.
    [[nodiscard]] static Result<std::unique_ptr<TapeImage>> open(const std::string& path);

    const std::string& path() const { return handle_.path; }
    const FileHandle& handle() const { return handle_; }
    std::int64_t fileSize() const { return fileSize_; }
    const TapeVolume& volume() const { return volume_; }
    const std::vector<TapeFile>& files() const { return files_; }
    // Things a reader should hear of that do not stop it (RC_WARNING): a block count in
    // the trailer labels that is not the number of blocks read.
    const std::vector<Failure>& warnings() const { return warnings_; }
    // The highest severity of the warnings, RC_OK without any.
    ReturnCode severity() const { return warnings_.empty() ? RC_OK : RC_WARNING; }

    // The reader of the image's blocks, positioned at a file's data with that file's block
    // limit; it stays valid as long as the image.
    [[nodiscard]] Result<TapeBlockReader*> startFile(const TapeFile& file);
    // Whether the files' blocks, where the image compresses them, are inflated on a thread
    // of their own ahead of their use (for a reader beside writer threads).
    void setInflateAhead(bool on) { inflateAhead_ = on; }

    TapeImage(const TapeImage&) = delete;
    TapeImage& operator=(const TapeImage&) = delete;

private:
    TapeImage() = default;
    Status walk();
    Status walkLabeled(TapeItem first);
    Status walkUnlabeled(TapeItem first, TapePosition firstPosition);

    FileHandle handle_;
    std::int64_t fileSize_ = 0;
    std::unique_ptr<TapeBlockReader> reader_;
    TapeVolume volume_;
    std::vector<TapeFile> files_;
    std::vector<Failure> warnings_;
    bool inflateAhead_ = false;
};

// The block limit of a file's data: the label's block size, or the drive's limit.
std::size_t tapeFileBlockLimit(const TapeFile& file);

}  // namespace opl
