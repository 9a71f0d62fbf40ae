#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "common/byte_view.h"
#include "common/replacing_file.h"
#include "common/result.h"
#include "output/line_format.h"
#include "output/output_settings.h"
#include "output/record_sink.h"
#include "io/file_handle.h"

namespace opl {

// The step of OutputWriter::writeImage that failed: none, the creation of the file, or a
// write or the close.
enum class ImageStep : std::uint8_t { none, creation, writing };

// One output file being written. Records are framed in the settings' format, gathered
// into blocks where the format is blocked and split into segments where it is spanned;
// the text and dump forms turn them into lines.
//
// Failures: "Record would be truncated" (RC_TRUNCATED) for a record longer than the
// output record length without OPT_TRUNCATE; the system's error text (RC_REFUSED) when
// the file cannot be created or written.
//
// One writer serves one file at a time and may open the next one after close() or
// discard(): its buffers are kept for it.
class OutputWriter final : public RecordSink {
public:
    OutputWriter() = default;
    OutputWriter(const OutputWriter&) = delete;
    OutputWriter& operator=(const OutputWriter&) = delete;
    // A file that is still open when the writer goes is incomplete: it is removed.
    ~OutputWriter() override;

    // Creates the file; an existing one is replaced only by close(), when the file is
    // complete. A dump starts with its heading.
    [[nodiscard]] Status open(const OutputSettings& settings);
    // Writes or buffers one record.
    [[nodiscard]] Status writeRecord(ByteView record) override;
    // True when records of exactly `length` bytes go to the file unchanged: fixed-length
    // binary output of that record length, untranslated, one write per piece allowed.
    bool copiesRecordsOf(std::uint32_t length) const;
    // `count` records of one length, back to back: written in one piece where
    // copiesRecordsOf() that length, logged as one run in memory (openInMemory), else
    // written one by one. When one fails, recordsWritten() tells how many went before.
    [[nodiscard]] Status writeRecords(ByteView records, std::uint32_t count);
    // A member's directory entry, in front of its records; only a dump shows it.
    [[nodiscard]] Status writeDirectoryEntry(ByteView entry);
    // Finishes the file: a pending block and the gathered records are written and the
    // file is closed. When that fails the incomplete file is removed.
    [[nodiscard]] Status close();
    // Closes and removes the file, for an extraction that failed.
    void discard();

    // For a writer pool. The file is formatted into `image` and nothing is created, until
    // the image would grow beyond `limit` bytes: the file is then created (spill) and
    // written from then on. close() keeps a replacement beside its target, and a created
    // file counts as not yet committed: commit() or removeUncommitted() decides.
    // With `logRecords` the records are kept as they come (the text and dump lines are made
    // by writeImage(), on the thread that writes the file); a record that would be truncated
    // is then found there.
    [[nodiscard]] Status openInMemory(const OutputSettings& settings, std::vector<std::uint8_t>& image,
                                      std::size_t limit, bool logRecords = false);
    // The same, for files that are never to exist: beyond `limit` bytes the write fails
    // as a file too large would (EFBIG) instead of creating the file.
    [[nodiscard]] Status openMemoryOnly(const OutputSettings& settings, std::vector<std::uint8_t>& image,
                                        std::size_t limit);
    bool inMemory() const { return image_ != nullptr; }
    // Creates the file and writes what the image holds (not the records still gathered);
    // the writer goes on with the file.
    [[nodiscard]] Status spill();
    // Writes a whole file formatted by openInMemory() and closes it, uncommitted; on failure
    // nothing of it is left, and `failedStep` tells which step failed.
    [[nodiscard]] Status writeImage(const OutputSettings& settings, ByteView image, ImageStep& failedStep,
                                    bool logged = false);
    // The image holds records (openInMemory with logRecords), not yet the file's bytes.
    bool logsRecords() const { return logRecords_; }
    // Puts a closed uncommitted file in place: a replacement is renamed over its target.
    [[nodiscard]] Status commit();
    // Removes a closed uncommitted file (a new one, or the replacement beside its target)
    // without a trace: it belongs to a member whose file must not exist.
    void removeUncommitted();
    // Closed and neither committed nor removed yet.
    bool uncommitted() const { return commitPending_; }
    // What the last file placed did with its target's name (a device written into counts
    // as replaced).
    Placement placement() const { return placement_; }

    bool isOpen() const { return file_.stream != nullptr || image_ != nullptr; }
    const OutputSettings& settings() const { return settings_; }
    // Records accepted since open (the directory entry is not one).
    std::uint32_t recordsWritten() const { return recordsWritten_; }
    // Bytes the writer holds for building blocks and lines.
    std::size_t bufferCapacity() const { return buffer_.size(); }

    // For the line forms: the first `size` bytes of the work buffer, then the writing
    // of its first `length` bytes, and the line end the settings ask for.
    std::uint8_t* workBuffer(std::uint32_t size);
    [[nodiscard]] Status writeWorkBuffer(std::uint32_t length);
    ByteView lineEnd() const { return ByteView(lineEnd_, lineEndLength_); }

    // The line forms build their lines where they wait to be written: room for `size`
    // bytes (in the stage; in the work buffer where lines are not gathered or the room
    // is larger than the stage), then the handing-on of the first `length` of them.
    [[nodiscard]] Status lineRoom(std::uint32_t size, std::uint8_t*& at) {
        if (stagedLength_ + size <= stageCapacity_) {
            at = staged_.get() + stagedLength_;
            return Status::success();
        }
        return lineRoomElsewhere(size, at);
    }
    [[nodiscard]] Status lineDone(std::uint32_t length) {
        if (!lineInWorkBuffer_) {
            stagedLength_ += length;
            return Status::success();
        }
        lineInWorkBuffer_ = false;
        return writeWorkBuffer(length);
    }
    // True when each text line is its record as it is, with the line end (a longer record
    // than the record length is refused or cut as for any line): the text form without
    // translation, stripping or tab stops, and the lines not logged for a pool. The maker
    // of lines that are ASCII already (ReportLines) then builds them in lineRoom() itself
    // and hands them on with textLinesDone().
    bool takesTextLinesAsIs() const;
    OutputWriter* textLinesAsIs() override { return takesTextLinesAsIs() ? this : nullptr; }
    // `lines` whole text lines made in the room of the last lineRoom(), `length` bytes
    // with their line ends; each counts as a record written.
    [[nodiscard]] Status textLinesDone(std::uint32_t length, std::uint32_t lines) {
        Status done = lineDone(length);
        if (done.ok()) recordsWritten_ += lines;
        return done;
    }
    // False when the I/O trace shows every write: each line is then written on its own.
    bool gathersLines() const { return staging_; }
    const LineFormat& lineFormat() const { return lineFormat_; }
    // "Record would be truncated" (RC_TRUNCATED).
    static Status recordTooLong();

private:
    Status create();
    Status start(const OutputSettings& settings);
    Status logEntry(ByteView bytes, bool directoryEntry);
    Status logRun(ByteView records, std::uint32_t count);
    Status startLines();
    Status writeItem(const std::uint8_t* bytes, std::size_t length);
    Status flushStaged();
    Status stageSpace(std::size_t length, std::uint8_t*& at);
    Status stagePiece(const std::uint8_t* bytes, std::size_t length);
    Status lineRoomElsewhere(std::uint32_t size, std::uint8_t*& at);
    std::uint8_t* blockBuffer();
    Status reserveBlock();
    Status flushBlock();
    Status writeSegment(const std::uint8_t* data, std::uint32_t n, std::uint8_t code);
    Status writeSpanned(const std::uint8_t* data, std::uint32_t length, std::uint32_t room);
    Status writeLongPadding(const std::uint8_t* data, std::uint32_t n, std::uint32_t total);
    Status writeBinary(const std::uint8_t* data, std::uint32_t n);
    void reset();
    Status placeFile();

    OutputSettings settings_;
    FileHandle file_;
    ReplacingFile replacing_;  // the file, unnamed until it is complete
    std::unique_ptr<std::uint8_t[]> staged_;  // finished records waiting to be handed to the file in one piece
    std::size_t stagedLength_ = 0;
    std::size_t stageCapacity_ = 0;     // the stage's size once it is there, for lineRoom()
    bool lineInWorkBuffer_ = false;     // the room lineRoom() gave is in the work buffer
    LineFormat lineFormat_;             // text and dump
    bool staging_ = false;              // off when the I/O trace shows every write
    bool appendsToBlock_ = false;       // blocked V: a record that fits goes straight into the block
    bool blocksInStage_ = false;        // blocks are built in the stage (see blockBuffer)
    std::vector<std::uint8_t> buffer_;  // grows on demand up to bufferSize_
    std::uint32_t bufferSize_ = 0;      // the largest block or record the format builds
    std::uint32_t maxData_ = 0;         // the longest record data accepted
    std::uint32_t fill_ = 0;            // bytes of the block in use; starts at bdwWidth_
    std::uint32_t prefixWidth_ = 0;     // 0, 2 or 4: length prefix in front of each record
    std::uint32_t bdwWidth_ = 0;        // 0 or 4: block descriptor
    std::uint32_t lineEndLength_ = 0;   // text and dump: 1 or 2
    std::uint8_t lineEnd_[2] = {};
    std::uint32_t recordsWritten_ = 0;
    std::vector<std::uint8_t>* image_ = nullptr;  // openInMemory: the file's bytes so far
    std::size_t imageLimit_ = 0;
    bool deferCommit_ = false;     // close() leaves the file uncommitted
    bool logRecords_ = false;      // the image holds the records (see logEntry and logRun)
    bool memoryOnly_ = false;      // openMemoryOnly: the image never spills into a file
    bool commitPending_ = false;   // closed, uncommitted
    Placement placement_ = Placement::created;
    bool intoDevice_ = false;      // a device or FIFO written into: nothing to place
};

}  // namespace opl
