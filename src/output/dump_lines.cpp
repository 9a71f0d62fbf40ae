#include "output/dump_lines.h"

#include <charconv>
#include <cstring>
#include <string>

#include "common/hex_pairs.h"
#include "output/output_writer.h"

namespace opl {

namespace {

constexpr std::uint32_t LINES_AT_ONCE = 32;  // lines formatted into one room of the stage
constexpr std::uint32_t HEADING_ROOM = 64;   // "Record 4294967295  length 4294967295" and two line ends
constexpr std::uint32_t LINE_SLACK = sizeof(LineFormat::empty);  // see putLines()

// The hexadecimal digits of 16 bytes, four groups of eight digits at their columns.
void putHex16(std::uint8_t* line, const std::uint8_t* bytes) {
    putHexGroups16(reinterpret_cast<char*>(line) + dumpHexColumn(0), bytes);
}

// The line's offset and the hexadecimal digits of its PER_LINE bytes, into a line that
// starts as the empty one.
template <std::uint32_t PER_LINE>
void putOffsetAndHex(std::uint8_t* line, const std::uint8_t* bytes, std::uint32_t offset) {
    putHexWord(reinterpret_cast<char*>(line), offset);
    putHex16(line, bytes);
    if constexpr (PER_LINE == 32) putHex16(line + (dumpHexColumn(16) - dumpHexColumn(0)), bytes + 16);
}

// `count` bytes from `bytes` as lines (the last may be short) into `out`, which has room
// for them and LINE_SLACK bytes more; returns the end of what was written. `shown` holds
// the bytes as the character column shows them, and PER_LINE blanks after them. Each line starts as a copy of the whole
// empty line array, a fixed-size copy: what goes beyond the line is overwritten by the
// next one or left in the slack.
template <std::uint32_t PER_LINE>
std::uint8_t* putLines(std::uint8_t* out, const LineFormat& format, const std::uint8_t* bytes, std::uint32_t count,
                       std::uint32_t offset, const std::uint8_t* shown) {
    constexpr std::uint32_t FIRST_BAR = PER_LINE == 16 ? 49 : 86;
    const std::uint32_t lineLength = format.lineLength;
    std::uint32_t i = 0;
    for (; i + PER_LINE <= count; i += PER_LINE) {
        std::memcpy(out, format.empty.data(), LINE_SLACK);
        putOffsetAndHex<PER_LINE>(out, bytes + i, offset + i);
        std::memcpy(out + FIRST_BAR + 1, shown + i, PER_LINE);
        out += lineLength;
    }
    if (i < count) {
        // The short last line goes the same way from a copy padded with zeros; what the
        // padding put in is then blanked again.
        const std::uint32_t rest = count - i;
        std::uint8_t padded[PER_LINE] = {};
        std::memcpy(padded, bytes + i, rest);
        std::memcpy(out, format.empty.data(), LINE_SLACK);
        putOffsetAndHex<PER_LINE>(out, padded, offset + i);
        std::memset(out + dumpHexColumn(rest), ' ', FIRST_BAR - dumpHexColumn(rest));
        std::memcpy(out + FIRST_BAR + 1, shown + i, PER_LINE);  // blanks after the bytes
        out += lineLength;
    }
    return out;
}

// UTF-8 character column: it keeps its width in characters, so the bar and the line
// end move with the bytes of the characters shown.
std::uint8_t* putUtf8Lines(std::uint8_t* out, const LineFormat& format, ByteView lineEnd, const std::uint8_t* bytes,
                           std::uint32_t count, std::uint32_t offset) {
    const std::uint32_t perLine = format.perLine;
    for (std::uint32_t i = 0; i < count; i += perLine) {
        const std::uint32_t n = count - i < perLine ? count - i : perLine;
        std::uint8_t padded[32] = {};
        std::memcpy(padded, bytes + i, n);
        std::memcpy(out, format.empty.data(), format.firstBar + 1);
        if (perLine == 32) {
            putOffsetAndHex<32>(out, padded, offset + i);
        } else {
            putOffsetAndHex<16>(out, padded, offset + i);
        }
        if (n < perLine) std::memset(out + dumpHexColumn(n), ' ', format.firstBar - dumpHexColumn(n));
        std::uint8_t* at = out + format.firstBar + 1;
        for (std::uint32_t j = 0; j < n; ++j) {
            const auto& code = format.shownUtf8[bytes[i + j]];
            std::memcpy(at, code.data() + 1, 3);  // the room has three bytes for each
            at += code[0];
        }
        for (std::uint32_t j = n; j < perLine; ++j) *at++ = ' ';
        *at++ = '|';
        std::memcpy(at, lineEnd.data(), lineEnd.size());
        out = at + lineEnd.size();
    }
    return out;
}

// Appends `text` and the decimal digits of `value`.
std::uint8_t* putText(std::uint8_t* at, const char* text, std::size_t length) {
    std::memcpy(at, text, length);
    return at + length;
}
std::uint8_t* putNumber(std::uint8_t* at, std::uint32_t value) {
    char* start = reinterpret_cast<char*>(at);
    return at + (std::to_chars(start, start + 10, value).ptr - start);
}

}  // namespace

Status writeDumpHeading(OutputWriter& writer) {
    const std::string heading = "Dump of " + writer.settings().dumpTitle;
    const ByteView lineEnd = writer.lineEnd();
    const auto total = static_cast<std::uint32_t>(heading.size() + lineEnd.size());
    std::uint8_t* at = nullptr;
    if (Status s = writer.lineRoom(total, at); s.failed()) return s;
    std::memcpy(at, heading.data(), heading.size());
    std::memcpy(at + heading.size(), lineEnd.data(), lineEnd.size());
    return writer.lineDone(total);
}

// The heading (after a line end), then the lines, formatted straight into the stage a
// number of lines at a time; where lines are not gathered (the I/O trace shows every
// write), the heading and each line are written on their own.
Status dumpRecord(OutputWriter& writer, ByteView record, std::uint32_t recordNumber) {
    const LineFormat& format = writer.lineFormat();
    const ByteView lineEnd = writer.lineEnd();
    const std::uint8_t* data = record.data();
    const auto length = static_cast<std::uint32_t>(record.size());
    const std::uint32_t perLine = format.perLine;
    // UTF-8 characters take up to three bytes.
    const std::uint32_t lineRoom = format.lineLength + (format.utf8 ? 2 * perLine : 0);
    const std::uint32_t linesAtOnce = writer.gathersLines() ? LINES_AT_ONCE : 1;
    bool headingDone = false;
    std::uint32_t offset = 0;
    do {
        std::uint32_t bytes = length - offset;
        if (bytes > linesAtOnce * perLine) bytes = linesAtOnce * perLine;
        if (!headingDone && !writer.gathersLines()) bytes = 0;
        const std::uint32_t lines = (bytes + perLine - 1) / perLine;
        std::uint8_t* room = nullptr;
        if (Status s = writer.lineRoom((headingDone ? 0 : HEADING_ROOM) + lines * lineRoom + LINE_SLACK, room);
            s.failed())
            return s;
        std::uint8_t* at = room;
        if (!headingDone) {
            at = putText(at, reinterpret_cast<const char*>(lineEnd.data()), lineEnd.size());
            if (recordNumber == 0) {
                at = putText(at, "Directory entry  length ", 24);
            } else {
                at = putText(at, "Record ", 7);
                at = putNumber(at, recordNumber);
                at = putText(at, "  length ", 9);
            }
            at = putNumber(at, length);
            at = putText(at, reinterpret_cast<const char*>(lineEnd.data()), lineEnd.size());
            headingDone = true;
        }
        if (bytes != 0) {
            if (format.utf8) {
                at = putUtf8Lines(at, format, lineEnd, data + offset, bytes, offset);
            } else {
                std::uint8_t shown[LINES_AT_ONCE * 32 + 32];
                format.table.translate(shown, data + offset, bytes);
                std::memset(shown + bytes, ' ', 32);
                at = perLine == 32 ? putLines<32>(at, format, data + offset, bytes, offset, shown)
                                   : putLines<16>(at, format, data + offset, bytes, offset, shown);
            }
        }
        if (Status s = writer.lineDone(static_cast<std::uint32_t>(at - room)); s.failed()) return s;
        offset += bytes;
    } while (offset < length);
    return Status::success();
}

}  // namespace opl
