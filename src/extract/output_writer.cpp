/*
 * Writes extracted records to an output file in the layout the request asks for: text lines, a
 * dump, plain or padded data, or records with length prefixes, optionally blocked and spanned.
 * openOutput derives the sizes, writeRecord strips, cuts and frames one record, and closeOutput
 * writes out what is still held. Records or blocks are built in the writer's buffer, and short
 * pieces are gathered in a separate stage before they reach the file. The bool results report
 * failure with true, and the caller then passes that on to closeOutput so that the incomplete file
 * is removed.
 */
#include "extract/output_writer.h"

#include <cstring>

#include "common/big_endian.h"
#include "common/engine_context.h"
#include "extract/ascii_translation.h"
#include "extract/dump_lines.h"
#include "extract/text_lines.h"

namespace opl {

namespace {

constexpr std::uint32_t NO_LIMIT_DATA = 2147483647u;  // format 0 without a record length
constexpr std::uint32_t NO_LIMIT_CHUNK = 32768u;      // ... is written in pieces of this size
constexpr std::uint32_t FIRST_ALLOCATION = 65536u;
// Must stay larger than SMALL_WRITE, because stageSpace counts on one flush making enough room.
constexpr std::size_t STAGE_SIZE = 65536u;
constexpr std::size_t SMALL_WRITE = 4096u;  // smaller pieces are gathered in the stage
constexpr std::uint32_t TRACE_WRITES = 3;  // the trace level that shows each write
constexpr std::uint32_t PAD_PIECE = 65536u;  // longer padding is written in pieces

bool isTextOrDump(const ExtractRequest& request) {
    return request.extractType == EXTRACT_TEXT || request.extractType == EXTRACT_DUMP;
}

bool failWrite(ExtractRequest& request, const OutputWriter& writer) {
    // The constant result lets a caller report the error and fail in a single return.
    request.returnCode = RC_REFUSED;
    request.message = std::strerror(writer.file.errorNumber);
    return true;
}

void setLineEnd(const ExtractRequest& request, OutputWriter& writer) {
    switch (request.lineEnd) {
        case LINE_END_CR: writer.lineEnd[0] = '\r'; writer.lineEndLength = 1; break;
        case LINE_END_DOS: writer.lineEnd[0] = '\r'; writer.lineEnd[1] = '\n'; writer.lineEndLength = 2; break;
        default: writer.lineEnd[0] = '\n'; writer.lineEndLength = 1; break;
    }
}

// The stored BDW of a block: its length, then X'0000'.
void storeDescriptor(std::uint8_t* at, std::uint32_t length, std::uint8_t code) {
    // Record and segment descriptors have the same form, with the segment code in the third byte.
    // The length includes the four descriptor bytes: 80 data bytes are stored as 84, X'0054'.
    putBE16(at, length);
    at[2] = code;
    at[3] = 0;
}

bool flushBlock(ExtractRequest& request, OutputWriter& writer) {
    storeDescriptor(writer.buffer.data(), writer.fill, 0);
    const std::uint32_t length = writer.fill;
    // The next block starts behind its own descriptor. The old bytes stay in the buffer until the
    // write below has taken them.
    writer.fill = 4;
    return writeBuffer(request, writer, length);
}

// One segment of a spanned record: n data bytes with segment code 1, 2 or 3.
bool writeSegment(ExtractRequest& request, OutputWriter& writer, const std::uint8_t* data, std::uint32_t n,
                  std::uint8_t code) {
    // writerBuffer may move the storage, so the address is computed from its result. Bytes already
    // collected in the block are kept.
    std::uint8_t* at = writerBuffer(writer, writer.fill + 4 + n) + writer.fill;
    storeDescriptor(at, n + 4, code);
    std::memcpy(at + 4, data, n);
    if ((request.options & OPT_ASCII) != 0) translateToAscii(at + 4, n);
    if ((request.options & OPT_BLOCKED) != 0) {
        writer.fill += n + 4;
        // A first or middle segment fills its block, which therefore goes out at once. After the
        // last segment the block stays open for further records.
        return code != 3 && flushBlock(request, writer);
    }
    if (writer.bdwWidth == 4) {
        // An unblocked segment forms a block of its own: n data bytes, 4 for the segment
        // descriptor and 4 for the block descriptor.
        storeDescriptor(writer.buffer.data(), n + 8, 0);
        return writeBuffer(request, writer, n + 8);
    }
    return writeBuffer(request, writer, n + 4);
}

bool writeSpanned(ExtractRequest& request, OutputWriter& writer, const std::uint8_t* data, std::uint32_t length,
                  std::uint32_t room) {
    // The caller has already taken the segment descriptor off `room` and made sure that the record
    // is longer. With a buffer of 100 and an empty block, room is 92, so 200 bytes are split into
    // 92, 92 and 16 with codes 1, 2 and 3.
    if (writeSegment(request, writer, data, room, 1)) return true;
    data += room;
    length -= room;
    const std::uint32_t middle = writer.bufferSize - writer.bdwWidth - 4;
    // Stops while at least one byte is left, so the closing segment is never empty.
    while (length > middle) {
        if (writeSegment(request, writer, data, middle, 2)) return true;
        data += middle;
        length -= middle;
    }
    return writeSegment(request, writer, data, length, 3);
}

bool writeItem(ExtractRequest& request, OutputWriter& writer, const std::uint8_t* bytes, std::size_t length) {
    if (fileWrite(writer.file, bytes, length, 1) != 1) return failWrite(request, writer);
    return false;
}

bool flushStaged(ExtractRequest& request, OutputWriter& writer) {
    const std::size_t length = writer.stagedLength;
    writer.stagedLength = 0;
    // An empty stage counts as success and causes no write.
    return length != 0 && writeItem(request, writer, writer.staged.get(), length);
}

// Room for `length` more bytes in the stage (length below SMALL_WRITE).
bool stageSpace(ExtractRequest& request, OutputWriter& writer, std::size_t length, std::uint8_t*& at) {
    if (writer.stagedLength + length > STAGE_SIZE && flushStaged(request, writer)) return true;
    // Not zeroed: every byte is written before it is handed on.
    if (!writer.staged) writer.staged = std::make_unique_for_overwrite<std::uint8_t[]>(STAGE_SIZE);
    // stagedLength is not advanced here; the caller adds the length once the bytes are in place.
    at = writer.staged.get() + writer.stagedLength;
    return false;
}

// A fixed-length record whose padding is longer than a piece: the data, then the pad
// bytes a piece at a time, so that a declared record length of megabytes never sizes
// a buffer that the data does not fill.
bool writeLongPadding(ExtractRequest& request, OutputWriter& writer, const std::uint8_t* data, std::uint32_t n,
                      std::uint32_t total) {
    // Only FORMAT_F pads, and it has no prefix, so data and padding can go out as separate pieces.
    // With 80 data bytes and a record length of 200000, 199920 pad bytes follow as three pieces of
    // 65536 and one of 3312.
    const bool ascii = (request.options & OPT_ASCII) != 0;
    std::uint8_t* out = writerBuffer(writer, n);
    std::memcpy(out, data, n);
    if (ascii) translateToAscii(out, n);
    if (writeBuffer(request, writer, n)) return true;
    for (std::uint32_t left = total - n; left > 0;) {
        const std::uint32_t piece = left < PAD_PIECE ? left : PAD_PIECE;
        out = writerBuffer(writer, piece);
        // Filled again for each piece, because the translation below changes the bytes in place.
        std::memset(out, request.padChar, piece);
        if (ascii) translateToAscii(out, piece);
        if (writeBuffer(request, writer, piece)) return true;
        left -= piece;
    }
    return false;
}

}  // namespace

std::uint8_t* writerBuffer(OutputWriter& writer, std::uint32_t size) {
    if (writer.buffer.size() < size) {
        // Grown with the records actually written, never beyond what the format builds.
        std::size_t grown = writer.buffer.size() * 2;
        // A first request for 84 bytes would allocate 65536, but with a bufferSize of 32760 the
        // cap below brings it down to that. Growing can move the storage, so a pointer from an
        // earlier call must not be used afterwards.
        if (grown < FIRST_ALLOCATION) grown = FIRST_ALLOCATION;
        if (grown < size) grown = size;
        if (grown > writer.bufferSize && writer.bufferSize >= size) grown = writer.bufferSize;
        writer.buffer.resize(grown);
    }
    return writer.buffer.data();
}

bool writeBuffer(ExtractRequest& request, OutputWriter& writer, std::uint32_t length) {
    if (length == 0) return false;
    if (!writer.staging) return writeItem(request, writer, writer.buffer.data(), length);
    // Short records are gathered, so that the file sees few large writes instead of
    // one call per record.
    if (length >= SMALL_WRITE) {
        // What is staged is older than this piece and must reach the file first, or the records
        // would change order.
        if (flushStaged(request, writer)) return true;
        return writeItem(request, writer, writer.buffer.data(), length);
    }
    std::uint8_t* at = nullptr;
    if (stageSpace(request, writer, length, at)) return true;
    std::memcpy(at, writer.buffer.data(), length);
    writer.stagedLength += length;
    return false;
}

bool openOutput(ExtractRequest& request, const DataSetEntry* dataSet, OutputWriter& writer) {
    FileHandle& h = writer.file;
    h.path = request.fileName != nullptr ? request.fileName : "";
    h.openMode = MODE_WRITE;
    h.traceLevel = engineContext().ioTraceLevel;
    writer.prefixWidth = 0;
    writer.bdwWidth = 0;
    const std::uint32_t lrecl = request.recordLength;
    const std::uint32_t blksize = request.blockSize;
    // These defaults hold for FORMAT_F, where buffer size and data limit both equal the record
    // length.
    writer.maxData = lrecl;
    writer.bufferSize = lrecl;
    if (isTextOrDump(request)) {
        setLineEnd(request, writer);
        writer.bufferSize = lrecl + writer.lineEndLength;
        h.binary = request.lineEnd != LINE_END_DEFAULT;
    } else {
        h.binary = true;
        switch (request.outputFormat) {
            case FORMAT_NONE:
                if (lrecl == 0) {
                    // No record is cut in this case, but it is written in chunks: 70000 bytes go
                    // out as 32768, 32768 and 4464.
                    writer.maxData = NO_LIMIT_DATA;
                    writer.bufferSize = NO_LIMIT_CHUNK;
                }
                break;
            case FORMAT_2E:
            case FORMAT_2I:
                writer.prefixWidth = 2;
                // The prefix comes on top of the record length, so maxData stays at lrecl.
                writer.bufferSize = lrecl + 2;
                break;
            case FORMAT_4:
                writer.prefixWidth = 4;
                // Here lrecl includes the descriptor: 255 leaves 251 data bytes. An lrecl of 4
                // leaves none, a case that writeRecord refuses.
                writer.maxData = lrecl - 4;
                // No block descriptor is written in this format, but its 4 bytes are still
                // deducted, which makes the segments as long as those of FORMAT_V.
                if ((request.options & OPT_SPANNED) != 0) writer.bufferSize = blksize - 4;
                break;
            case FORMAT_V:
                writer.prefixWidth = 4;
                writer.bdwWidth = 4;
                writer.maxData = lrecl - 4;
                writer.bufferSize = blksize;
                break;
            default: break;  // FORMAT_F
        }
    }
    if (fileOpen(h) != STATUS_OK) {
        request.returnCode = RC_REFUSED;
        request.message = std::strerror(h.errorNumber);
        return true;
    }
    writer.fill = writer.bdwWidth;
    // From TRACE_WRITES on nothing is gathered, so the trace shows the individual writes.
    writer.staging = h.traceLevel < TRACE_WRITES;
    writer.stagedLength = 0;
    if (writer.bdwWidth != 0) writerBuffer(writer, writer.bufferSize);
    if (request.extractType == EXTRACT_DUMP && writeDumpHeading(request, writer, dataSet)) {
        // The file is already open at this point, so it is closed and removed before the failure
        // is reported.
        closeOutput(request, writer, true);
        return true;
    }
    return false;
}

bool writeRecord(ExtractRequest& request, OutputWriter& writer, const std::uint8_t* data, std::uint32_t length) {
    if (request.extractType == EXTRACT_DUMP) return dumpRecord(request, writer, data, length, request.recordCount + 1);
    const bool text = request.extractType == EXTRACT_TEXT;
    const std::uint8_t options = request.options;
    std::uint32_t n = length;
    if ((options & OPT_STRIP) != 0) {
        // Cutting before stripping also removes blanks that the cut exposes: with a limit of 10,
        // "ABC", ten blanks and "X" shrink to 3 bytes. Without OPT_TRUNCATE the whole record is
        // stripped first and is refused only if it is still too long.
        if (n > writer.maxData && (options & OPT_TRUNCATE) != 0) n = writer.maxData;
        if (text) {
            while (n > 0 && ebcdicToAscii(data[n - 1]) <= 0x20) --n;
        } else {
            while (n > 0 && data[n - 1] == request.padChar) --n;
        }
    }
    if (n > writer.maxData) {
        if ((options & OPT_TRUNCATE) == 0) {
            request.returnCode = RC_TRUNCATED;
            request.message = "Record would be truncated";
            request.fileName = nullptr;
            return true;
        }
        n = writer.maxData;
    }
    if (text) return writeTextLine(request, writer, data, n);
    if (n == 0) {
        // An empty record is written as a single pad byte, except in text output, where
        // writeTextLine receives length 0.
        data = &request.padChar;
        n = 1;
        // A format that takes no data at all cannot hold even the pad byte.
        if (n > writer.maxData) {
            request.returnCode = RC_TRUNCATED;
            request.message = "Record would be truncated";
            request.fileName = nullptr;
            return true;
        }
    }
    std::uint32_t room = writer.bufferSize - writer.fill;
    // A spanned record may start in any block that has room for a descriptor and at least one data
    // byte; otherwise the record must fit whole. With 16 bytes left, 20 data bytes need 24 and
    // open a new block.
    if ((options & OPT_BLOCKED) != 0 && (room <= 4 || ((options & OPT_SPANNED) == 0 && n + 4 > room))) {
        // The test on fill avoids writing a block that holds nothing but its descriptor.
        if (writer.fill > 4 && flushBlock(request, writer)) return true;
        writer.fill = 4;
        room = writer.bufferSize - 4;
    }
    // From here on `room` counts data bytes only.
    room -= writer.prefixWidth;
    if (n > room) {
        if ((options & OPT_SPANNED) != 0) return writeSpanned(request, writer, data, n, room);
        // Full pieces go out without framing; the rest, at least one byte long, takes the common
        // path below.
        while (n > room) {
            std::uint8_t* out = writerBuffer(writer, room);
            std::memcpy(out, data, room);
            if ((options & OPT_ASCII) != 0) translateToAscii(out, room);
            if (writeBuffer(request, writer, room)) return true;
            data += room;
            n -= room;
        }
    }
    const std::uint32_t start = writer.fill;
    std::uint32_t total = n;
    if (request.outputFormat == FORMAT_F && total < writer.bufferSize)
        total = writer.bufferSize;
    if (total - n > PAD_PIECE) return writeLongPadding(request, writer, data, n, total);
    // A short unblocked record is framed right where it waits to be written.
    const std::uint32_t frameLength = start + writer.prefixWidth + total;
    const bool staged = writer.staging && (options & OPT_BLOCKED) == 0 && frameLength < SMALL_WRITE;
    std::uint8_t* buffer = nullptr;
    if (!staged) {
        buffer = writerBuffer(writer, frameLength);
    } else if (stageSpace(request, writer, frameLength, buffer)) {
        return true;
    }
    if (writer.prefixWidth == 2) {
        // FORMAT_2I counts the prefix itself and FORMAT_2E does not: 80 data bytes are stored as
        // 82 or 80.
        putBE16(buffer, request.outputFormat == FORMAT_2I ? n + 2 : n);
    } else if (writer.prefixWidth == 4) {
        storeDescriptor(buffer + start, n + 4, 0);
    }
    std::uint8_t* out = buffer + start + writer.prefixWidth;
    std::memcpy(out, data, n);
    // Padding comes before the translation, so that the pad bytes are converted together with the
    // data.
    if (total > n) std::memset(out + n, request.padChar, total - n);
    if ((options & OPT_ASCII) != 0) translateToAscii(out, total);
    total += writer.prefixWidth;
    if ((options & OPT_BLOCKED) != 0) {
        // The record only waits in the block here; a later flushBlock writes it.
        writer.fill += total;
        return false;
    }
    if (writer.bdwWidth == 4) {
        // Without blocking, the record is a block by itself: 80 data bytes give a record length of
        // 84 and a block length of 88.
        total += 4;
        storeDescriptor(buffer, total, 0);
    }
    if (staged) {
        // Only now do the framed bytes count as part of the stage.
        writer.stagedLength += total;
        return false;
    }
    return writeBuffer(request, writer, total);
}

bool closeOutput(ExtractRequest& request, OutputWriter& writer, bool failed) {
    bool lastWriteFailed = false;
    if (writer.file.stream != nullptr) {
        // The open block goes first because flushBlock may place it in the stage, which is emptied
        // next. After a failure neither is written, since the file is removed.
        if (!failed && writer.bdwWidth == 4 && writer.fill > 4) lastWriteFailed = flushBlock(request, writer);
        if (!failed && !lastWriteFailed) lastWriteFailed = flushStaged(request, writer);
        const bool remove = failed || lastWriteFailed;
        // The path is copied before the handle is closed, because the removal below still needs
        // it.
        const std::string path = writer.file.path;
        if (fileClose(writer.file, remove) != STATUS_OK && !remove) {
            // Buffered data that cannot be written shows up only here; the file is incomplete.
            failWrite(request, writer);
            fileRemove(path, writer.file.traceLevel);
            lastWriteFailed = true;
        }
    }
    // Resets the writer even when no file was open, so that openOutput can use it again.
    writer.buffer = {};
    writer.staged.reset();
    writer.stagedLength = 0;
    writer.staging = false;
    writer.bufferSize = writer.maxData = writer.fill = writer.prefixWidth = writer.bdwWidth = 0;
    writer.lineEndLength = 0;
    writer.file.path.clear();
    writer.file.status = STATUS_OK;
    writer.file.errorNumber = 0;
    // Reports only failures found while closing; when the caller passed `failed`, the result is
    // false.
    return lastWriteFailed;
}

}  // namespace opl
