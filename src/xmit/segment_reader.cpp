#include "xmit/xmit_file.h"

#include <sanitizer/asan_interface.h>

#include <cstring>

#include "common/string_format.h"
#include "io/io_trace.h"
#include "xmit/control_records.h"
#include "io/read_ahead.h"
#include "xmit/tape_record_source.h"

namespace opl {

namespace {

constexpr std::size_t INITIAL_RECORD_CAPACITY = 65536;

// Under AddressSanitizer every record is copied into the record buffer, whose bytes
// beyond the record are poisoned (see readRecord); elsewhere a record of one
// segment is used where it lies in the read-ahead buffer.
#if defined(__SANITIZE_ADDRESS__)
#define OPL_POISONED_RECORDS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define OPL_POISONED_RECORDS 1
#endif
#endif
#ifdef OPL_POISONED_RECORDS
constexpr bool COPY_EVERY_RECORD = true;
#else
constexpr bool COPY_EVERY_RECORD = false;
#endif

}  // namespace

// From TRACE_EVERY_CALL on the trace shows every read, seek and tell of the transmitted
// file as the C library calls they are, one read per segment: the file is then read that way.
bool XmitFile::readsInPlace() const { return handle_.traceLevel < TRACE_EVERY_CALL; }

const char* dataSetTypeName(std::uint32_t type) {
    static const char* const names[] = {"unknown", "Messages", "Sequential", "PDS", "PDSE"};
    return type < 5 ? names[type] : names[0];
}

Result<std::unique_ptr<XmitFile>> XmitFile::openFile(const std::string& path, std::uint32_t traceLevel,
                                                     const ActiveCodePages& codePages) {
    std::unique_ptr<XmitFile> file(new XmitFile());
    file->codePages_ = &codePages;
    const auto slash = path.rfind('/');
    file->directoryLength_ = slash == std::string::npos ? 0 : static_cast<std::uint32_t>(slash + 1);
    FileHandle& h = file->handle_;
    h.path = path;
    h.openMode = MODE_READ;
    h.binary = true;
    h.traceLevel = traceLevel;
    if (Status opened = fileOpen(h); opened.failed()) return Failure{RC_DAMAGED, opened.message()};
    return file;
}

Status XmitFile::readOpenSequence() {
    if (Status sought = seek(0, 2); sought.failed()) return sought;
    fileSize_ = handle_.position;
    Result<Transmission> read = readControlRecords(*this);
    if (read.failed()) return read.status();
    transmission_ = std::move(read).value();
    return Status::success();
}

Result<std::unique_ptr<XmitFile>> XmitFile::open(const std::string& path, std::uint32_t traceLevel,
                                                 const ActiveCodePages& codePages) {
    Result<std::unique_ptr<XmitFile>> opened = openFile(path, traceLevel, codePages);
    if (opened.failed()) return opened;
    if (Status read = opened.value()->readOpenSequence(); read.failed()) return read.failureValue();
    return opened;
}

Result<std::unique_ptr<XmitFile>> XmitFile::openTape(TapeImage& image, const ActiveCodePages& codePages) {
    return openTape(std::make_unique<TapeRecordSource>(image), codePages);
}

Result<std::unique_ptr<XmitFile>> XmitFile::openTape(std::unique_ptr<TapeImage> image, const ActiveCodePages& codePages) {
    return openTape(std::make_unique<TapeRecordSource>(std::move(image)), codePages);
}

Result<std::unique_ptr<XmitFile>> XmitFile::openTape(std::unique_ptr<TapeRecordSource> source,
                                                     const ActiveCodePages& codePages) {
    std::unique_ptr<XmitFile> file(new XmitFile());
    file->codePages_ = &codePages;
    const std::string& path = source->image().path();
    const auto slash = path.rfind('/');
    file->directoryLength_ = slash == std::string::npos ? 0 : static_cast<std::uint32_t>(slash + 1);
    file->handle_.path = path;
    file->fileSize_ = source->image().fileSize();
    file->tape_ = std::move(source);
    Result<Transmission> read = file->tape_->readDataSets(*file);
    if (read.failed()) return read.failureValue();
    file->transmission_ = std::move(read).value();
    return file;
}

XmitFile::XmitFile() = default;
XmitFile::~XmitFile() { close(); }

void XmitFile::close() {
    // Nothing was written: a failed close loses nothing.
    if (handle_.stream != nullptr) (void)fileClose(handle_, false);
    tape_.reset();
}

const FileHandle& XmitFile::handle() const { return tape_ ? tape_->image().handle() : handle_; }

Status XmitFile::inputFailure(const char* operation, const std::string& systemText) {
    inputFailed_ = true;
    return Status::failure(RC_DAMAGED, std::string(operation) + " error: " + systemText);
}

Status XmitFile::contentFailure(std::string message) {
    inputFailed_ = false;
    return Status::failure(RC_DAMAGED, std::move(message));
}

Status XmitFile::seek(std::int64_t offset, int origin) {
    lookAhead_ = 0;
    if (tape_) {
        if (origin != 0) return contentFailure("SEEK error: a tape is read from positions of its records");
        if (Status sought = tape_->seek(offset); sought.failed()) return contentFailure(sought.message());
        handle_.position = offset;
        return Status::success();
    }
    FileHandle& h = handle_;
    if (readsInPlace() && origin == 0 && offset >= 0) {
        input_.seek(offset);
        h.position = offset;
        return Status::success();
    }
    if (Status sought = fileSeek(h, offset, origin); sought.failed()) return inputFailure("SEEK", sought.message());
    if (origin != 0) {
        if (Result<std::int64_t> told = fileTell(h); told.failed()) return inputFailure("TELL", told.message());
    }
    input_.seek(h.position);
    return Status::success();
}

Status XmitFile::tell() {
    if (readsInPlace()) {
        handle_.position = input_.offset();
        return Status::success();
    }
    if (Result<std::int64_t> told = fileTell(handle_); told.failed()) return inputFailure("TELL", told.message());
    return Status::success();
}

Status XmitFile::readBytes(std::uint8_t* buffer, std::size_t n) {
    const Result<std::size_t> read = fileRead(handle_, buffer, 1, n);
    if (read.failed()) return inputFailure("READ", read.message());
    const std::size_t got = read.value();
    if (got == n) return Status::success();
    // The last segment of a file has no following length byte.
    if (got >= 1 && got + 1 == n) {
        buffer[n - 1] = 0;
        return Status::success();
    }
    return contentFailure("Unexpected end of file");
}

// Appends a segment's data to the record. The length is hidden from the optimizer on
// purpose: knowing it is below 256, the compiler inlines a string instruction that is
// several times slower for these few hundred bytes than the library's vector copy.
void XmitFile::appendSegmentData(const std::uint8_t* data, std::size_t length) {
    __asm__("" : "+r"(length));
    std::memcpy(record_.data() + recordLength_, data, length);
    recordLength_ += static_cast<std::uint32_t>(length);
}

// The record buffer holds at least `needed` bytes; the bytes it holds stay.
void XmitFile::reserveRecord(std::size_t needed) {
    if (needed <= record_.size()) return;
    // Geometric growth keeps a record of hundreds of megabytes linear to read.
    std::size_t capacity = record_.size() < INITIAL_RECORD_CAPACITY ? INITIAL_RECORD_CAPACITY : record_.size();
    while (capacity < needed) capacity += capacity / 2 + 16384;
    record_.resize(capacity);
    recordData_ = record_.data();
}

// The checks of one segment of `length` bytes at `position`, for both ways of reading:
// its flags, and the record's length with its data. Moves `position` past the segment and
// gives the record length it makes in `needed`.
Status XmitFile::takeSegment(std::uint8_t flags, std::uint32_t length, std::int64_t& position, std::size_t& needed) {
    if ((flags & 0x0F) != 0 || (recordLength_ == 0 && (flags & SEGMENT_FIRST) == 0))
        return contentFailure(formatText("Invalid segment flags at offset %lld", static_cast<long long>(position + 1)));
    if (recordLength_ == 0) recordFlags_ = flags;
    position += length;
    needed = std::size_t{recordLength_} + length - 2;
    if (needed > recordLimit_)
        return contentFailure(
            formatText("Invalid TSO TRANSMIT file (logical record longer than %u bytes)", recordLimit_));
    return Status::success();
}

// The segments one C library read at a time, as the trace shows them.
Status XmitFile::readTracedSegments() {
    recordLength_ = 0;
    reserveRecord(INITIAL_RECORD_CAPACITY);
    recordData_ = record_.data();  // the record is always gathered there
    if (lookAhead_ == 0) {
        if (Status read = readBytes(&lookAhead_, 1); read.failed()) return read;
    }
    if (Status told = tell(); told.failed()) return told;
    std::int64_t& position = handle_.position;
    position -= 1;
    for (;;) {
        const std::uint32_t length = lookAhead_;
        if (length < 3)
            return contentFailure(formatText("Invalid segment length at offset %lld", static_cast<long long>(position)));
        if (Status read = readBytes(segment_.data() + 1, length); read.failed()) return read;
        segment_[0] = static_cast<std::uint8_t>(length);
        lookAhead_ = segment_[length];
        const std::uint8_t flags = segment_[1];
        std::size_t needed = 0;
        if (Status taken = takeSegment(flags, length, position, needed); taken.failed()) return taken;
        reserveRecord(needed);
        appendSegmentData(segment_.data() + 2, length - 2);
        if ((flags & SEGMENT_LAST) != 0) return Status::success();
    }
}

// The same steps on the bytes of the read-ahead buffer: no library call per segment, and
// a record of one segment is not copied.
Status XmitFile::readBufferedSegments() {
    ReadAhead& input = input_;
    FileHandle& h = handle_;
    // Most records are one whole segment, held already: the steps below, shortened.
    if (const std::uint32_t length = lookAhead_; !COPY_EVERY_RECORD && length >= 3 && input.available() >= length) {
        const std::uint8_t* segment = input.next();
        const std::uint8_t flags = segment[0];
        if ((flags & (SEGMENT_FIRST | SEGMENT_LAST | 0x0F)) == (SEGMENT_FIRST | SEGMENT_LAST) &&
            length - 2 <= recordLimit_) {
            h.position = input.offset() - 1 + length;
            lookAhead_ = segment[length - 1];
            input.advance(length);
            recordFlags_ = flags;
            recordData_ = segment + 1;
            recordLength_ = length - 2;
            return Status::success();
        }
    }
    recordLength_ = 0;
    recordData_ = record_.data();
    if (lookAhead_ == 0) {
        const Result<std::size_t> filled = input.fill(h, 1);
        if (filled.failed()) return inputFailure("READ", filled.message());
        if (filled.value() == 0) return contentFailure("Unexpected end of file");
        lookAhead_ = *input.next();
        input.advance(1);
    }
    std::int64_t& position = h.position;
    position = input.offset() - 1;
    for (;;) {
        const std::uint32_t length = lookAhead_;
        if (length < 3)
            return contentFailure(formatText("Invalid segment length at offset %lld", static_cast<long long>(position)));
        // The flags, the data and the next segment's length byte, which the last segment
        // of the file does not have.
        std::size_t held = length;
        if (input.available() < length) {
            const Result<std::size_t> filled = input.fill(h, length);
            if (filled.failed()) return inputFailure("READ", filled.message());
            held = filled.value() > length ? length : filled.value();
            if (held < length && held + 1 != length) return contentFailure("Unexpected end of file");
        }
        const std::uint8_t* segment = input.next();
        lookAhead_ = held == length ? segment[length - 1] : 0;
        input.advance(held);
        const std::uint8_t flags = segment[0];
        std::size_t needed = 0;
        if (Status taken = takeSegment(flags, length, position, needed); taken.failed()) return taken;
        if (!COPY_EVERY_RECORD && recordLength_ == 0 && (flags & SEGMENT_LAST) != 0) {
            // Valid until the next read, as the record buffer is.
            recordData_ = segment + 1;
            recordLength_ = length - 2;
            return Status::success();
        }
        if (needed > record_.size()) reserveRecord(needed);
        appendSegmentData(segment + 1, length - 2);
        if ((flags & SEGMENT_LAST) != 0) return Status::success();
    }
}

// A record of a tape's file, used where the tape reader holds it.
Status XmitFile::readTapeRecord() {
    ByteView record;
    bool control = false;
    if (Status read = tape_->read(record, control); read.failed()) return contentFailure(read.message());
    recordFlags_ = control ? static_cast<std::uint8_t>(SEGMENT_FIRST | SEGMENT_LAST | SEGMENT_CONTROL)
                           : static_cast<std::uint8_t>(SEGMENT_FIRST | SEGMENT_LAST);
    if (record.size() > recordLimit_)
        return contentFailure(formatText("Invalid TSO TRANSMIT file (logical record longer than %u bytes)", recordLimit_));
    recordLength_ = static_cast<std::uint32_t>(record.size());
    recordData_ = record.data();
    if (COPY_EVERY_RECORD) {
        reserveRecord(record.size());
        if (!record.empty()) std::memcpy(record_.data(), record.data(), record.size());
        recordData_ = record_.data();
    }
    return Status::success();
}

Status XmitFile::readRecord() {
    // Under AddressSanitizer the bytes of the buffer beyond the record are poisoned, so
    // that a decoder reading past the record's end is caught even though the buffer
    // is larger than the record.
    ASAN_UNPOISON_MEMORY_REGION(record_.data(), record_.size());
    Status status = tape_ ? readTapeRecord() : readsInPlace() ? readBufferedSegments() : readTracedSegments();
    if (recordLength_ < record_.size())
        ASAN_POISON_MEMORY_REGION(record_.data() + recordLength_, record_.size() - recordLength_);
    return status;
}

Status XmitFile::readBytesAt(std::int64_t offset, std::uint8_t* buffer, std::size_t length) {
    if (tape_) return contentFailure("READ error: a tape holds no bytes outside its records");
    if (Status sought = fileSeek(handle_, offset, 0); sought.failed()) return inputFailure("SEEK", sought.message());
    const Result<std::size_t> read = fileRead(handle_, buffer, 1, length);
    if (read.failed()) return inputFailure("READ", read.message());
    if (read.value() != length) return contentFailure("Unexpected end of file");
    return Status::success();
}

Result<std::int64_t> XmitFile::nextRecordOffset() {
    if (tape_) return tape_->nextRecordOffset();
    if (Status told = tell(); told.failed()) return told.failureValue();
    return handle_.position - 1;
}

}  // namespace opl
