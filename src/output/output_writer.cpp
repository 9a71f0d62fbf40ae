#include "output/output_writer.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "common/segment_codes.h"
#include "common/signal_removal.h"
#include "output/ascii_translation.h"
#include "output/dump_lines.h"
#include "output/record_log.h"
#include "output/text_lines.h"
#include "io/io_trace.h"

namespace opl {

namespace {

constexpr std::uint32_t NO_LIMIT_DATA = 2147483647u;  // format 0 without a record length
constexpr std::uint32_t NO_LIMIT_CHUNK = 32768u;      // ... is written in pieces of this size
constexpr std::uint32_t FIRST_ALLOCATION = 65536u;
constexpr std::size_t STAGE_SIZE = 256u * 1024u;  // a member up to this size goes to the file in one write
constexpr std::size_t SMALL_WRITE = 4096u;  // shorter unblocked records are framed in the stage
constexpr std::uint32_t PAD_PIECE = 65536u;  // longer padding is written in pieces
const char* const TRUNCATED = "Record would be truncated";

// The stored BDW, RDW or SDW: its length, the segment code, then X'00'.
void storeDescriptor(std::uint8_t* at, std::uint32_t length, std::uint8_t code) {
    const MutableByteView word(at, 4);
    (void)word.put16(0, length);
    (void)word.put8(2, code);
    (void)word.put8(3, 0);
}

}  // namespace

OutputWriter::~OutputWriter() {
    if (isOpen()) discard();
    removeUncommitted();
}

std::uint8_t* OutputWriter::workBuffer(std::uint32_t size) {
    if (buffer_.size() < size) {
        // Grown with the records actually written, never beyond what the format builds.
        std::size_t grown = buffer_.size() * 2;
        if (grown < FIRST_ALLOCATION) grown = FIRST_ALLOCATION;
        if (grown < size) grown = size;
        if (grown > bufferSize_ && bufferSize_ >= size) grown = bufferSize_;
        buffer_.resize(grown);
    }
    return buffer_.data();
}

Status OutputWriter::writeItem(const std::uint8_t* bytes, std::size_t length) {
    if (image_ != nullptr) {
        if (image_->size() + length <= imageLimit_) {
            image_->insert(image_->end(), bytes, bytes + length);
            return Status::success();
        }
        if (Status s = spill(); s.failed()) return s;
    }
    // The stage already gathers the pieces: a second copy into the stream's buffer would
    // gain nothing.
    if (staging_) {
        return fileWriteThrough(file_, bytes, length);
    }
    return fileWrite(file_, bytes, length, 1);
}

Status OutputWriter::flushStaged() {
    const std::size_t length = stagedLength_;
    stagedLength_ = 0;
    if (length == 0) return Status::success();
    return writeItem(staged_.get(), length);
}

// Room for `length` more bytes in the stage (length at most STAGE_SIZE).
Status OutputWriter::stageSpace(std::size_t length, std::uint8_t*& at) {
    if (stagedLength_ + length > STAGE_SIZE) {
        if (Status s = flushStaged(); s.failed()) return s;
    }
    // Not zeroed: every byte is written before it is handed on.
    if (!staged_) staged_ = std::make_unique_for_overwrite<std::uint8_t[]>(STAGE_SIZE);
    stageCapacity_ = STAGE_SIZE;
    at = staged_.get() + stagedLength_;
    return Status::success();
}

Status OutputWriter::lineRoomElsewhere(std::uint32_t size, std::uint8_t*& at) {
    if (staging_ && size <= STAGE_SIZE) {
        lineInWorkBuffer_ = false;
        return stageSpace(size, at);
    }
    lineInWorkBuffer_ = true;
    at = workBuffer(size);
    return Status::success();
}

Status OutputWriter::recordTooLong() { return Status::failure(RC_TRUNCATED, TRUNCATED); }

// Finished pieces are gathered, so that the file sees few large writes, one for a member
// that fits, instead of one call per record or block.
Status OutputWriter::stagePiece(const std::uint8_t* bytes, std::size_t length) {
    // In memory the image itself gathers the pieces.
    if (length >= STAGE_SIZE || image_ != nullptr) {
        if (Status s = flushStaged(); s.failed()) return s;
        return writeItem(bytes, length);
    }
    std::uint8_t* at = nullptr;
    if (Status s = stageSpace(length, at); s.failed()) return s;
    std::memcpy(at, bytes, length);
    stagedLength_ += length;
    return Status::success();
}

Status OutputWriter::writeWorkBuffer(std::uint32_t length) {
    if (length == 0) return Status::success();
    if (!staging_) return writeItem(buffer_.data(), length);
    return stagePiece(buffer_.data(), length);
}

// Where the block being filled is built: in the stage right after what waits there, so
// that a finished block is not copied again, or in the work buffer while the trace shows
// each write.
std::uint8_t* OutputWriter::blockBuffer() { return blocksInStage_ ? staged_.get() + stagedLength_ : buffer_.data(); }

// Before a block is begun: room in the stage for the largest one.
Status OutputWriter::reserveBlock() {
    if (!blocksInStage_ || STAGE_SIZE - stagedLength_ >= bufferSize_) return Status::success();
    return flushStaged();
}

Status OutputWriter::flushBlock() {
    const std::uint32_t length = fill_;
    fill_ = 4;
    storeDescriptor(blockBuffer(), length, 0);
    if (!blocksInStage_) return writeWorkBuffer(length);
    stagedLength_ += length;
    return reserveBlock();
}

// One segment of a spanned record: n data bytes with its segment code.
Status OutputWriter::writeSegment(const std::uint8_t* data, std::uint32_t n, std::uint8_t code) {
    std::uint8_t* at = (blocksInStage_ ? blockBuffer() : workBuffer(fill_ + 4 + n)) + fill_;
    storeDescriptor(at, n + 4, code);
    std::memcpy(at + 4, data, n);
    if ((settings_.options & OPT_ASCII) != 0) translateToAscii(at + 4, n);
    if ((settings_.options & OPT_BLOCKED) != 0) {
        fill_ += n + 4;
        return code != SEGMENT_LAST_PART ? flushBlock() : Status::success();
    }
    if (bdwWidth_ == 4) {
        storeDescriptor(buffer_.data(), n + 8, 0);
        return writeWorkBuffer(n + 8);
    }
    return writeWorkBuffer(n + 4);
}

Status OutputWriter::writeSpanned(const std::uint8_t* data, std::uint32_t length, std::uint32_t room) {
    if (Status s = writeSegment(data, room, SEGMENT_FIRST_PART); s.failed()) return s;
    data += room;
    length -= room;
    const std::uint32_t middle = bufferSize_ - bdwWidth_ - 4;
    while (length > middle) {
        if (Status s = writeSegment(data, middle, SEGMENT_MIDDLE_PART); s.failed()) return s;
        data += middle;
        length -= middle;
    }
    return writeSegment(data, length, SEGMENT_LAST_PART);
}

// A fixed-length record whose padding is longer than a piece: the data, then the pad
// bytes a piece at a time, so that a declared record length of megabytes never sizes
// a buffer that the data does not fill.
Status OutputWriter::writeLongPadding(const std::uint8_t* data, std::uint32_t n, std::uint32_t total) {
    const bool ascii = (settings_.options & OPT_ASCII) != 0;
    std::uint8_t* out = workBuffer(n);
    std::memcpy(out, data, n);
    if (ascii) translateToAscii(out, n);
    if (Status s = writeWorkBuffer(n); s.failed()) return s;
    for (std::uint32_t left = total - n; left > 0;) {
        const std::uint32_t piece = left < PAD_PIECE ? left : PAD_PIECE;
        out = workBuffer(piece);
        std::memset(out, settings_.padChar, piece);
        if (ascii) translateToAscii(out, piece);
        if (Status s = writeWorkBuffer(piece); s.failed()) return s;
        left -= piece;
    }
    return Status::success();
}

// The file is made under no name and takes its target's name only when it is complete
// (close(), or commit() for a pool), so that a member that fails leaves the old file as it
// was, a signal or a kill leaves no half-written file under a member's name, and a
// symbolic link under the member's name is replaced, never written through. A character
// device or a FIFO named as the target of a sequential data set is written into instead.
Status OutputWriter::create() {
    FileHandle& h = file_;
    placement_ = Placement::created;
    intoDevice_ = false;
    const auto refuse = [&](int error) {
        if (h.traceLevel >= TRACE_FAILURES) traceLine("Error creating \"%s\": %s\n", h.path.c_str(), std::strerror(error));
        return systemFailure(error);
    };
    struct stat target;
    if (settings_.intoDevice && ::stat(h.path.c_str(), &target) == 0 &&
        (S_ISCHR(target.st_mode) || S_ISFIFO(target.st_mode))) {
        if (Status opened = fileOpen(h); opened.failed()) return opened;
        intoDevice_ = true;
        placement_ = Placement::replaced;
        return Status::success();
    }
    if (replacing_.open(h.path).failed()) return refuse(replacing_.errorNumber());
    const int fd = replacing_.streamDescriptor();
    if (fd < 0) {
        const int error = replacing_.errorNumber();
        replacing_.discard();
        return refuse(error);
    }
    if (Status adopted = fileAdopt(h, fd); adopted.failed()) {
        replacing_.discard();
        return adopted;
    }
    return Status::success();
}

// The complete file takes its name; what is under it by then decides, not what was there
// when the member was announced.
Status OutputWriter::placeFile() {
    if (!replacing_.isOpen()) return Status::success();
    Result<Placement> placed = replacing_.place(settings_.replaceExisting);
    if (placed.failed()) {
        const int error = replacing_.errorNumber();
        if (file_.traceLevel >= TRACE_FAILURES) traceLine("Error naming \"%s\": %s\n", settings_.path.c_str(), placed.message().c_str());
        return error != 0 ? systemFailure(error) : placed.status();
    }
    placement_ = placed.value();
    if (file_.traceLevel >= TRACE_OPENS)
        traceLine(placement_ == Placement::kept       ? "File \"%s\" kept, the new one dropped.\n"
                  : placement_ == Placement::created ? "File \"%s\" created.\n"
                                                     : "File \"%s\" replaced.\n",
                  settings_.path.c_str());
    return Status::success();
}

Status OutputWriter::open(const OutputSettings& settings) {
    if (isOpen()) discard();
    removeUncommitted();
    deferCommit_ = false;
    logRecords_ = false;
    return start(settings);
}

Status OutputWriter::openInMemory(const OutputSettings& settings, std::vector<std::uint8_t>& image,
                                  std::size_t limit, bool logRecords) {
    if (isOpen()) discard();
    removeUncommitted();
    deferCommit_ = true;
    logRecords_ = logRecords;
    memoryOnly_ = false;
    image.clear();
    image_ = &image;
    imageLimit_ = limit;
    return start(settings);
}

Status OutputWriter::openMemoryOnly(const OutputSettings& settings, std::vector<std::uint8_t>& image,
                                    std::size_t limit) {
    Status opened = openInMemory(settings, image, limit);
    memoryOnly_ = true;
    return opened;
}

Status OutputWriter::spill() {
    std::vector<std::uint8_t>* image = image_;
    if (image == nullptr) return Status::success();
    if (memoryOnly_) return Status::failure(RC_REFUSED, std::strerror(EFBIG));
    image_ = nullptr;
    const bool logged = logRecords_;
    logRecords_ = false;
    if (Status created = create(); created.failed()) return created;
    if (logged) {
        if (Status s = startLines(); s.failed()) return s;
        // The logged records are numbered afresh as they go through.
        recordsWritten_ = 0;
        if (Status s = record_log::replay(ByteView(image->data(), image->size()), *this); s.failed()) return s;
    } else if (!image->empty()) {
        if (Status written = fileWriteThrough(file_, image->data(), image->size()); written.failed()) return written;
    }
    image->clear();
    return Status::success();
}

// A record kept in the log, or, where the log is full, the file created and the log
// written: the record then goes to the file like those before it.
Status OutputWriter::logEntry(ByteView bytes, bool directoryEntry) {
    if (record_log::append(*image_, imageLimit_, bytes, directoryEntry)) return Status::success();
    return spill();
}

Status OutputWriter::logRun(ByteView records, std::uint32_t count) {
    if (record_log::appendRun(*image_, imageLimit_, records, count)) return Status::success();
    return spill();
}

// The heading of a dump, before its first line.
Status OutputWriter::startLines() {
    if (settings_.form != OutputForm::dump) return Status::success();
    return writeDumpHeading(*this);
}

Status OutputWriter::writeImage(const OutputSettings& settings, ByteView image, ImageStep& failedStep, bool logged) {
    if (isOpen()) discard();
    removeUncommitted();
    failedStep = ImageStep::none;
    settings_ = settings;
    deferCommit_ = true;
    logRecords_ = false;
    if (logged) {
        // The lines are made here: the file is opened as open() does it, dump heading first.
        if (Status opened = start(settings); opened.failed()) {
            failedStep = ImageStep::creation;
            return opened;
        }
        if (Status s = record_log::replay(image, *this); s.failed()) {
            failedStep = ImageStep::writing;
            discard();
            return s;
        }
        Status closed = close();
        if (closed.failed()) failedStep = ImageStep::writing;
        return closed;
    }
    FileHandle& h = file_;
    h.path = settings_.path;
    h.openMode = MODE_WRITE;
    h.traceLevel = settings_.traceLevel;
    h.binary = settings_.form == OutputForm::binary || settings_.lineEnd != LINE_END_DEFAULT;
    if (Status created = create(); created.failed()) {
        failedStep = ImageStep::creation;
        reset();
        return created;
    }
    if (!image.empty()) {
        if (Status failed = fileWriteThrough(h, image.data(), image.size()); failed.failed()) {
            failedStep = ImageStep::writing;
            discard();
            return failed;
        }
    }
    Status closed = close();
    if (closed.failed()) failedStep = ImageStep::writing;
    return closed;
}

Status OutputWriter::commit() {
    if (!commitPending_) return Status::success();
    commitPending_ = false;
    return placeFile();
}

void OutputWriter::removeUncommitted() {
    if (!commitPending_) return;
    commitPending_ = false;
    replacing_.discard();
}

Status OutputWriter::start(const OutputSettings& settings) {
    settings_ = settings;
    recordsWritten_ = 0;
    FileHandle& h = file_;
    h.path = settings_.path;
    h.openMode = MODE_WRITE;
    h.traceLevel = settings_.traceLevel;
    prefixWidth_ = 0;
    bdwWidth_ = 0;
    const std::uint32_t lrecl = settings_.recordLength;
    const std::uint32_t blksize = settings_.blockSize;
    maxData_ = lrecl;
    bufferSize_ = lrecl;
    if (settings_.form != OutputForm::binary) {
        switch (settings_.lineEnd) {
            case LINE_END_CR: lineEnd_[0] = '\r'; lineEndLength_ = 1; break;
            case LINE_END_DOS: lineEnd_[0] = '\r'; lineEnd_[1] = '\n'; lineEndLength_ = 2; break;
            default: lineEnd_[0] = '\n'; lineEndLength_ = 1; break;
        }
        bufferSize_ = lrecl + lineEndLength_;
        h.binary = settings_.lineEnd != LINE_END_DEFAULT;
    } else {
        h.binary = true;
        switch (settings_.format) {
            case FORMAT_NONE:
                if (lrecl == 0) {
                    maxData_ = NO_LIMIT_DATA;
                    bufferSize_ = NO_LIMIT_CHUNK;
                }
                break;
            case FORMAT_2E:
            case FORMAT_2I:
                prefixWidth_ = 2;
                bufferSize_ = lrecl + 2;
                break;
            case FORMAT_4:
                prefixWidth_ = 4;
                maxData_ = lrecl - 4;
                if ((settings_.options & OPT_SPANNED) != 0) bufferSize_ = blksize - 4;
                break;
            case FORMAT_V:
                prefixWidth_ = 4;
                bdwWidth_ = 4;
                maxData_ = lrecl - 4;
                bufferSize_ = blksize;
                break;
            default: break;  // FORMAT_F
        }
    }
    if (image_ == nullptr) {
        if (Status created = create(); created.failed()) {
            reset();
            return created;
        }
    }
    fill_ = bdwWidth_;
    staging_ = h.traceLevel < TRACE_EVERY_CALL;
    appendsToBlock_ = settings_.form == OutputForm::binary && settings_.format == FORMAT_V &&
                      (settings_.options & (OPT_BLOCKED | OPT_SPANNED | OPT_ASCII)) == OPT_BLOCKED;
    stagedLength_ = 0;
    if (bdwWidth_ != 0) workBuffer(bufferSize_);
    if (settings_.form != OutputForm::binary) prepareLineFormat(lineFormat_, settings_, lineEnd());
    blocksInStage_ = staging_ && bdwWidth_ == 4 && (settings_.options & OPT_BLOCKED) != 0 && bufferSize_ <= STAGE_SIZE;
    if (blocksInStage_) {
        if (!staged_) staged_ = std::make_unique_for_overwrite<std::uint8_t[]>(STAGE_SIZE);
        stageCapacity_ = STAGE_SIZE;
    }
    if (!logRecords_) {
        if (Status s = startLines(); s.failed()) {
            discard();
            return s;
        }
    }
    return Status::success();
}

Status OutputWriter::writeDirectoryEntry(ByteView entry) {
    if (settings_.form != OutputForm::dump) return Status::success();
    if (logRecords_ && image_ != nullptr) {
        if (Status s = logEntry(entry, true); s.failed() || logRecords_) return s;
    }
    return dumpRecord(*this, entry, 0);
}

Status OutputWriter::writeRecord(ByteView record) {
    if (logRecords_ && image_ != nullptr) {
        if (Status s = logEntry(record, false); s.failed()) return s;
        if (logRecords_) {
            ++recordsWritten_;
            return Status::success();
        }
        // Spilled: the record goes to the file like those before it.
    }
    // The line forms return their status as it is (no copy of it per record).
    if (settings_.form != OutputForm::binary) {
        Status line = settings_.form == OutputForm::text ? writeTextLine(*this, record)
                                                         : dumpRecord(*this, record, recordsWritten_ + 1);
        if (line.ok()) ++recordsWritten_;
        return line;
    }
    const std::uint8_t options = settings_.options;
    const std::uint8_t* data = record.data();
    std::uint32_t n = static_cast<std::uint32_t>(record.size());
    if ((options & OPT_STRIP) != 0) {
        if (n > maxData_ && (options & OPT_TRUNCATE) != 0) n = maxData_;
        while (n > 0 && data[n - 1] == settings_.padChar) --n;
    }
    if (n > maxData_) {
        if ((options & OPT_TRUNCATE) == 0) return Status::failure(RC_TRUNCATED, TRUNCATED);
        n = maxData_;
    }
    // Most records of a blocked variable format just join the block being filled.
    if (appendsToBlock_ && n != 0 && n + 4 <= bufferSize_ - fill_) {
        std::uint8_t* at = blockBuffer() + fill_;
        storeDescriptor(at, n + 4, 0);
        std::memcpy(at + 4, data, n);
        fill_ += n + 4;
        ++recordsWritten_;
        return Status::success();
    }
    Status status = writeBinary(data, n);
    if (status.ok()) ++recordsWritten_;
    return status;
}

bool OutputWriter::copiesRecordsOf(std::uint32_t length) const {
    // Stripping changes nothing here: the pad bytes it takes away are put back.
    return isOpen() && staging_ && settings_.form == OutputForm::binary && settings_.format == FORMAT_F &&
           length != 0 && settings_.recordLength == length &&
           (settings_.options & (OPT_ASCII | OPT_BLOCKED | OPT_SPANNED)) == 0;
}

bool OutputWriter::takesTextLinesAsIs() const {
    return isOpen() && settings_.form == OutputForm::text && settings_.tabWidth == 0 &&
           (settings_.options & (OPT_ASCII | OPT_STRIP)) == 0 && !(logRecords_ && image_ != nullptr);
}

Status OutputWriter::writeRecords(ByteView records, std::uint32_t count) {
    if (count == 0) return Status::success();
    const std::size_t length = records.size() / count;
    if (logRecords_ && image_ != nullptr) {
        if (Status s = logRun(records, count); s.failed()) return s;
        if (logRecords_) {
            recordsWritten_ += count;
            return Status::success();
        }
    }
    if (!copiesRecordsOf(static_cast<std::uint32_t>(length))) {
        // Framed, translated or made into lines: one by one, as they would have come.
        for (std::uint32_t i = 0; i < count; ++i) {
            if (Status s = writeRecord(ByteView(records.data() + i * length, length)); s.failed()) return s;
        }
        return Status::success();
    }
    if (Status s = stagePiece(records.data(), records.size()); s.failed()) return s;
    recordsWritten_ += count;
    return Status::success();
}

Status OutputWriter::writeBinary(const std::uint8_t* data, std::uint32_t n) {
    const std::uint8_t options = settings_.options;
    if (n == 0) {
        data = &settings_.padChar;
        n = 1;
        // A format that takes no data at all cannot hold even the pad byte.
        if (n > maxData_) return Status::failure(RC_TRUNCATED, TRUNCATED);
    }
    std::uint32_t room = bufferSize_ - fill_;
    if ((options & OPT_BLOCKED) != 0 && (room <= 4 || ((options & OPT_SPANNED) == 0 && n + 4 > room))) {
        if (fill_ > 4) {
            if (Status s = flushBlock(); s.failed()) return s;
        }
        fill_ = 4;
        room = bufferSize_ - 4;
    }
    room -= prefixWidth_;
    if (n > room) {
        if ((options & OPT_SPANNED) != 0) return writeSpanned(data, n, room);
        while (n > room) {
            std::uint8_t* out = workBuffer(room);
            std::memcpy(out, data, room);
            if ((options & OPT_ASCII) != 0) translateToAscii(out, room);
            if (Status s = writeWorkBuffer(room); s.failed()) return s;
            data += room;
            n -= room;
        }
        // The pieces went into the stage where the empty block was to begin.
        if (Status s = reserveBlock(); s.failed()) return s;
    }
    const std::uint32_t start = fill_;
    std::uint32_t total = n;
    if (settings_.format == FORMAT_F && total < bufferSize_) total = bufferSize_;
    if (total - n > PAD_PIECE) return writeLongPadding(data, n, total);
    // A short unblocked record is framed right where it waits to be written.
    const std::uint32_t frameLength = start + prefixWidth_ + total;
    const bool staged = staging_ && (options & OPT_BLOCKED) == 0 && frameLength < SMALL_WRITE;
    std::uint8_t* buffer = nullptr;
    if (!staged) {
        buffer = blocksInStage_ ? blockBuffer() : workBuffer(frameLength);
    } else if (Status s = stageSpace(frameLength, buffer); s.failed()) {
        return s;
    }
    if (prefixWidth_ == 2) {
        (void)MutableByteView(buffer, 2).put16(0, settings_.format == FORMAT_2I ? n + 2 : n);
    } else if (prefixWidth_ == 4) {
        storeDescriptor(buffer + start, n + 4, 0);
    }
    std::uint8_t* out = buffer + start + prefixWidth_;
    std::memcpy(out, data, n);
    if (total > n) std::memset(out + n, settings_.padChar, total - n);
    if ((options & OPT_ASCII) != 0) translateToAscii(out, total);
    total += prefixWidth_;
    if ((options & OPT_BLOCKED) != 0) {
        fill_ += total;
        return Status::success();
    }
    if (bdwWidth_ == 4) {
        total += 4;
        storeDescriptor(buffer, total, 0);
    }
    if (staged) {
        stagedLength_ += total;
        return Status::success();
    }
    return writeWorkBuffer(total);
}

Status OutputWriter::close() {
    Status status = Status::success();
    if (isOpen()) {
        if (bdwWidth_ == 4 && fill_ > 4) status = flushBlock();
        if (status.ok()) status = flushStaged();
        // Buffered data that cannot be written shows up only at the close; the file is
        // incomplete then, and dropped.
        if (Status closed = fileClose(file_, false); closed.failed() && status.ok()) status = closed;
        if (status.failed()) {
            replacing_.discard();
        } else if (deferCommit_) {
            // The caller decides, in member order, whether the file stays.
            commitPending_ = image_ == nullptr;
        } else {
            status = placeFile();
        }
    }
    reset();
    return status;
}

void OutputWriter::discard() {
    if (file_.stream != nullptr) (void)fileClose(file_, false);
    replacing_.discard();
    reset();
}

// The work buffer and the stage stay for the next file the writer opens.
void OutputWriter::reset() {
    if (!commitPending_) replacing_.discard();
    image_ = nullptr;
    stagedLength_ = 0;
    stageCapacity_ = 0;
    lineInWorkBuffer_ = false;
    staging_ = false;
    appendsToBlock_ = false;
    blocksInStage_ = false;
    bufferSize_ = maxData_ = fill_ = prefixWidth_ = bdwWidth_ = 0;
    lineEndLength_ = 0;
    file_.path.clear();
}

}  // namespace opl
