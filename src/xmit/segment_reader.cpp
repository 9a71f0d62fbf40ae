#include "xmit/xmit_file.h"

#include <sanitizer/asan_interface.h>

#include <cstring>

#include "common/engine_context.h"
#include "common/string_format.h"
#include "xmit/control_records.h"

namespace opl {

namespace {
constexpr std::size_t INITIAL_RECORD_CAPACITY = 65536;
}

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
    if (fileOpen(h) != STATUS_OK) {
        file->message = std::strerror(h.errorNumber);
        return file;
    }
    if (seekXmitFile(*file, 0, 2) != STATUS_OK) return file;
    file->fileSize = h.position;
    readControlRecords(*file);
    return file;
}

void closeXmitFile(std::unique_ptr<XmitFile>& file) {
    if (!file) return;
    if (file->handle.stream != nullptr) fileClose(file->handle, false);
    file.reset();
}

std::uint32_t seekXmitFile(XmitFile& file, std::int64_t offset, int origin) {
    file.lookAhead = 0;
    const std::uint32_t status = fileSeek(file.handle, offset, origin);
    if (status != STATUS_OK) file.message = operationErrorText(file.handle);
    return status;
}

std::uint32_t tellXmitFile(XmitFile& file) {
    const std::uint32_t status = fileTell(file.handle);
    if (status != STATUS_OK) file.message = operationErrorText(file.handle);
    return status;
}

std::uint32_t readXmitBytes(XmitFile& file, std::uint8_t* buffer, std::size_t n) {
    const std::size_t got = fileRead(file.handle, buffer, 1, n);
    if (got == n) return 0;
    if (file.handle.status == STATUS_ERROR) {
        file.message = operationErrorText(file.handle);
        return 1;
    }
    // The last segment of a file has no following length byte.
    if (got >= 1 && got + 1 == n) {
        buffer[n - 1] = 0;
        file.handle.status = STATUS_OK;
        return 0;
    }
    file.message = "Unexpected end of file";
    return 2;
}

namespace {

std::uint32_t readRecordSegments(XmitFile& file) {
    file.recordLength = 0;
    if (file.record.size() < INITIAL_RECORD_CAPACITY) file.record.resize(INITIAL_RECORD_CAPACITY);
    if (file.lookAhead == 0) {
        const std::uint32_t status = readXmitBytes(file, &file.lookAhead, 1);
        if (status != 0) return status;
    }
    if (const std::uint32_t status = tellXmitFile(file); status != STATUS_OK) return status;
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
        if ((flags & 0x0F) != 0 || (file.recordLength == 0 && (flags & SEGMENT_FIRST) == 0)) {
            file.message = formatText("Invalid segment flags at offset %lld", static_cast<long long>(position + 1));
            return 2;
        }
        if (file.recordLength == 0) file.recordFlags = flags;
        position += length;
        const std::size_t needed = std::size_t{file.recordLength} + length - 2;
        if (needed > file.recordLimit) {
            file.message = formatText("Invalid TSO TRANSMIT file (logical record longer than %u bytes)", file.recordLimit);
            return 2;
        }
        if (needed > file.record.size()) {
            // Geometric growth keeps a record of hundreds of megabytes linear to read.
            std::size_t capacity = file.record.size();
            while (capacity < needed) capacity += capacity / 2 + 16384;
            file.record.resize(capacity);
        }
        std::memcpy(file.record.data() + file.recordLength, file.segment.data() + 2, length - 2);
        file.recordLength += length - 2;
        if ((flags & SEGMENT_LAST) != 0) return 0;
    }
}

}  // namespace

std::uint32_t readLogicalRecord(XmitFile& file) {
    // Under AddressSanitizer the bytes of the buffer beyond the record are poisoned, so
    // that a decoder reading past the record's end is caught even though the buffer
    // is larger than the record.
    ASAN_UNPOISON_MEMORY_REGION(file.record.data(), file.record.size());
    const std::uint32_t status = readRecordSegments(file);
    if (file.recordLength < file.record.size())
        ASAN_POISON_MEMORY_REGION(file.record.data() + file.recordLength, file.record.size() - file.recordLength);
    return status;
}

bool nextRecordOffset(XmitFile& file, std::int64_t& offset) {
    if (tellXmitFile(file) != STATUS_OK) return false;
    offset = file.handle.position - 1;
    return true;
}

}  // namespace opl
