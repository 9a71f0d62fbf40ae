#include "xmit/xmit_file.h"

#include <sanitizer/asan_interface.h>

#include <cstring>

#include "common/engine_context.h"
#include "common/string_format.h"
#include "io/io_trace.h"
#include "xmit/control_records.h"
#include "xmit/read_ahead.h"

namespace opl {

namespace {

constexpr std::size_t INITIAL_RECORD_CAPACITY = 65536;

// Under AddressSanitizer every record is copied into the record buffer, whose bytes
// beyond the record are poisoned (see readLogicalRecord); elsewhere a record of one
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

// From TRACE_EVERY_CALL on the trace shows every read, seek and tell of the transmitted
// file as the C library calls they are, one read per segment: the file is then read that way.
bool readsInPlace(const XmitFile& file) { return file.handle.traceLevel < TRACE_EVERY_CALL; }

}  // namespace

const char* dataSetTypeName(std::uint32_t type) {
    static const char* const names[] = {"unknown", "Messages", "Sequential", "PDS", "PDSE"};
    return type < 5 ? names[type] : names[0];
}

std::unique_ptr<XmitFile> openXmitFile(const std::string& path) {
    auto file = std::make_unique<XmitFile>();
    const auto slash = path.rfind('/');
    file->directoryLength = slash == std::string::npos ? 0 : static_cast<std::uint32_t>(slash + 1);
    FileHandle& h = file->handle;
    h.path = path;
    h.openMode = MODE_READ;
    h.binary = true;
    h.traceLevel = engineContext().ioTraceLevel;
    if (Status opened = fileOpen(h); opened.failed()) {
        file->message = opened.message();
        return file;
    }
    if (seekXmitFile(*file, 0, 2).failed()) return file;
    file->fileSize = h.position;
    readControlRecords(*file);
    return file;
}

void closeXmitFile(std::unique_ptr<XmitFile>& file) {
    if (!file) return;
    // Nothing was written: a failed close loses nothing.
    if (file->handle.stream != nullptr) (void)fileClose(file->handle, false);
    file.reset();
}

Status seekXmitFile(XmitFile& file, std::int64_t offset, int origin) {
    file.lookAhead = 0;
    FileHandle& h = file.handle;
    if (readsInPlace(file) && origin == 0 && offset >= 0) {
        file.input.seek(offset);
        h.position = offset;
        return Status::success();
    }
    if (Status sought = fileSeek(h, offset, origin); sought.failed()) {
        file.message = "SEEK error: " + sought.message();
        return Status::failure(RC_DAMAGED, file.message);
    }
    if (origin != 0) {
        if (Result<std::int64_t> told = fileTell(h); told.failed()) {
            file.message = "TELL error: " + told.message();
            return Status::failure(RC_DAMAGED, file.message);
        }
    }
    file.input.seek(h.position);
    return Status::success();
}

Status tellXmitFile(XmitFile& file) {
    if (readsInPlace(file)) {
        file.handle.position = file.input.offset();
        return Status::success();
    }
    if (Result<std::int64_t> told = fileTell(file.handle); told.failed()) {
        file.message = "TELL error: " + told.message();
        return Status::failure(RC_DAMAGED, file.message);
    }
    return Status::success();
}

std::uint32_t readXmitBytes(XmitFile& file, std::uint8_t* buffer, std::size_t n) {
    const Result<std::size_t> read = fileRead(file.handle, buffer, 1, n);
    if (read.failed()) {
        file.message = "READ error: " + read.message();
        return 1;
    }
    const std::size_t got = read.value();
    if (got == n) return 0;
    // The last segment of a file has no following length byte.
    if (got >= 1 && got + 1 == n) {
        buffer[n - 1] = 0;
        return 0;
    }
    file.message = "Unexpected end of file";
    return 2;
}

namespace {

// Appends a segment's data to the record. The length is hidden from the optimizer on
// purpose: knowing it is below 256, the compiler inlines a string instruction that is
// several times slower for these few hundred bytes than the library's vector copy.
void appendSegmentData(XmitFile& file, const std::uint8_t* data, std::size_t length) {
    __asm__("" : "+r"(length));
    std::memcpy(file.record.data() + file.recordLength, data, length);
    file.recordLength += static_cast<std::uint32_t>(length);
}

// The record buffer holds at least `needed` bytes; the bytes it holds stay.
void reserveRecord(XmitFile& file, std::size_t needed) {
    if (needed <= file.record.size()) return;
    // Geometric growth keeps a record of hundreds of megabytes linear to read.
    std::size_t capacity = file.record.size() < INITIAL_RECORD_CAPACITY ? INITIAL_RECORD_CAPACITY : file.record.size();
    while (capacity < needed) capacity += capacity / 2 + 16384;
    file.record.resize(capacity);
    file.recordData = file.record.data();
}

// The checks of one segment of `length` bytes at `position`, for both ways of reading:
// its flags, and the record's length with its data. Moves `position` past the segment and
// gives the record length it makes in `needed`; 2 with the message when it is invalid.
std::uint32_t takeSegment(XmitFile& file, std::uint8_t flags, std::uint32_t length, std::int64_t& position,
                          std::size_t& needed) {
    if ((flags & 0x0F) != 0 || (file.recordLength == 0 && (flags & SEGMENT_FIRST) == 0)) {
        file.message = formatText("Invalid segment flags at offset %lld", static_cast<long long>(position + 1));
        return 2;
    }
    if (file.recordLength == 0) file.recordFlags = flags;
    position += length;
    needed = std::size_t{file.recordLength} + length - 2;
    if (needed > file.recordLimit) {
        file.message = formatText("Invalid TSO TRANSMIT file (logical record longer than %u bytes)", file.recordLimit);
        return 2;
    }
    return 0;
}

// The segments one C library read at a time, as the trace shows them.
std::uint32_t readTracedSegments(XmitFile& file) {
    file.recordLength = 0;
    reserveRecord(file, INITIAL_RECORD_CAPACITY);
    file.recordData = file.record.data();  // the record is always gathered there
    if (file.lookAhead == 0) {
        const std::uint32_t status = readXmitBytes(file, &file.lookAhead, 1);
        if (status != 0) return status;
    }
    if (tellXmitFile(file).failed()) return 1;
    std::int64_t& position = file.handle.position;
    position -= 1;
    for (;;) {
        const std::uint32_t length = file.lookAhead;
        if (length < 3) {
            file.message = formatText("Invalid segment length at offset %lld", static_cast<long long>(position));
            return 2;
        }
        if (const std::uint32_t status = readXmitBytes(file, file.segment.data() + 1, length); status != 0)
            return status;
        file.segment[0] = static_cast<std::uint8_t>(length);
        file.lookAhead = file.segment[length];
        const std::uint8_t flags = file.segment[1];
        std::size_t needed = 0;
        if (const std::uint32_t status = takeSegment(file, flags, length, position, needed); status != 0) return status;
        reserveRecord(file, needed);
        appendSegmentData(file, file.segment.data() + 2, length - 2);
        if ((flags & SEGMENT_LAST) != 0) return 0;
    }
}

// The same steps on the bytes of the read-ahead buffer: no library call per segment, and
// a record of one segment is not copied.
std::uint32_t readBufferedSegments(XmitFile& file) {
    ReadAhead& input = file.input;
    FileHandle& h = file.handle;
    // Most records are one whole segment, held already: the steps below, shortened.
    if (const std::uint32_t length = file.lookAhead; !COPY_EVERY_RECORD && length >= 3 && input.available() >= length) {
        const std::uint8_t* segment = input.next();
        const std::uint8_t flags = segment[0];
        if ((flags & (SEGMENT_FIRST | SEGMENT_LAST | 0x0F)) == (SEGMENT_FIRST | SEGMENT_LAST) &&
            length - 2 <= file.recordLimit) {
            h.position = input.offset() - 1 + length;
            file.lookAhead = segment[length - 1];
            input.advance(length);
            file.recordFlags = flags;
            file.recordData = segment + 1;
            file.recordLength = length - 2;
            return 0;
        }
    }
    file.recordLength = 0;
    file.recordData = file.record.data();
    if (file.lookAhead == 0) {
        const Result<std::size_t> filled = input.fill(h, 1);
        if (filled.failed()) {
            file.message = "READ error: " + filled.message();
            return 1;
        }
        if (filled.value() == 0) {
            file.message = "Unexpected end of file";
            return 2;
        }
        file.lookAhead = *input.next();
        input.advance(1);
    }
    std::int64_t& position = h.position;
    position = input.offset() - 1;
    for (;;) {
        const std::uint32_t length = file.lookAhead;
        if (length < 3) {
            file.message = formatText("Invalid segment length at offset %lld", static_cast<long long>(position));
            return 2;
        }
        // The flags, the data and the next segment's length byte, which the last segment
        // of the file does not have.
        std::size_t held = length;
        if (input.available() < length) {
            const Result<std::size_t> filled = input.fill(h, length);
            if (filled.failed()) {
                file.message = "READ error: " + filled.message();
                return 1;
            }
            held = filled.value() > length ? length : filled.value();
            if (held < length && held + 1 != length) {
                file.message = "Unexpected end of file";
                return 2;
            }
        }
        const std::uint8_t* segment = input.next();
        file.lookAhead = held == length ? segment[length - 1] : 0;
        input.advance(held);
        const std::uint8_t flags = segment[0];
        std::size_t needed = 0;
        if (const std::uint32_t status = takeSegment(file, flags, length, position, needed); status != 0) return status;
        if (!COPY_EVERY_RECORD && file.recordLength == 0 && (flags & SEGMENT_LAST) != 0) {
            // Valid until the next read, as the record buffer is.
            file.recordData = segment + 1;
            file.recordLength = length - 2;
            return 0;
        }
        if (needed > file.record.size()) reserveRecord(file, needed);
        appendSegmentData(file, segment + 1, length - 2);
        if ((flags & SEGMENT_LAST) != 0) return 0;
    }
}

}  // namespace

std::uint32_t readLogicalRecord(XmitFile& file) {
    // Under AddressSanitizer the bytes of the buffer beyond the record are poisoned, so
    // that a decoder reading past the record's end is caught even though the buffer
    // is larger than the record.
    ASAN_UNPOISON_MEMORY_REGION(file.record.data(), file.record.size());
    const std::uint32_t status = readsInPlace(file) ? readBufferedSegments(file) : readTracedSegments(file);
    if (file.recordLength < file.record.size())
        ASAN_POISON_MEMORY_REGION(file.record.data() + file.recordLength, file.record.size() - file.recordLength);
    return status;
}

bool nextRecordOffset(XmitFile& file, std::int64_t& offset) {
    if (tellXmitFile(file).failed()) return false;
    offset = file.handle.position - 1;
    return true;
}

}  // namespace opl
