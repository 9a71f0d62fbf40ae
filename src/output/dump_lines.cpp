#include "output/dump_lines.h"

#include <charconv>
#include <cstring>
#include <string>

#include "codepage/utf8_text.h"
#include "common/engine_context.h"
#include "output/output_writer.h"

namespace opl {

namespace {

constexpr std::uint32_t WIDE_DUMP_LRECL = 120;  // from this output LRECL on, 32 bytes a line
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";
constexpr std::uint32_t FIRST_HEX_COLUMN = 11;
constexpr std::uint32_t WIDE_LINE = 120;  // characters of a 32-byte line, without the line end

// Byte i of a line goes to column 11 + 2i + i/4 + i/16: groups of four bytes with one
// blank between them and a second blank after sixteen.
constexpr std::uint32_t hexColumn(std::uint32_t i) { return FIRST_HEX_COLUMN + 2 * i + i / 4 + i / 16; }

// The two hexadecimal digits of every byte value.
struct HexPairs {
    char digits[256][2];
    constexpr HexPairs() : digits() {
        for (int b = 0; b < 256; ++b) {
            digits[b][0] = HEX_DIGITS[b >> 4];
            digits[b][1] = HEX_DIGITS[b & 0x0F];
        }
    }
};
constexpr HexPairs HEX_PAIRS;

// The code point of a table entry (length in [0], at most three bytes).
char32_t decodeUtf8(const std::array<std::uint8_t, 4>& code) {
    if (code[0] == 1) return code[1];
    if (code[0] == 2) return (char32_t{code[1] & 0x1Fu} << 6) | (code[2] & 0x3Fu);
    return (char32_t{code[1] & 0x0Fu} << 12) | (char32_t{code[2] & 0x3Fu} << 6) | (code[3] & 0x3Fu);
}

void putOffset(std::uint8_t* at, std::uint32_t offset) {
    for (int digit = 7; digit >= 0; --digit) {
        at[digit] = static_cast<std::uint8_t>(HEX_DIGITS[offset & 0x0F]);
        offset >>= 4;
    }
}

// Appends the decimal digits of `value` to `text` at `length`, which it advances.
void putNumber(char* text, std::uint32_t& length, std::uint64_t value) {
    char* end = std::to_chars(text + length, text + length + 20, value).ptr;
    length = static_cast<std::uint32_t>(end - text);
}

// Writes `text` framed as the heading asks: an optional leading line end, the text
// and a closing line end.
Status writeHeadingLine(OutputWriter& writer, const char* text, std::uint32_t textLength, bool leadingLineEnd) {
    const ByteView lineEnd = writer.lineEnd();
    const auto endLength = static_cast<std::uint32_t>(lineEnd.size());
    const std::uint32_t lead = leadingLineEnd ? endLength : 0;
    const std::uint32_t total = lead + textLength + endLength;
    std::uint8_t* out = writer.workBuffer(total);
    std::memcpy(out, lineEnd.data(), lead);
    std::memcpy(out + lead, text, textLength);
    std::memcpy(out + lead + textLength, lineEnd.data(), endLength);
    return writer.writeWorkBuffer(total);
}

// Dump lines whose character column is UTF-8: the column keeps its width in characters,
// so the bar and the line end move with the bytes of the characters shown.
Status dumpUtf8Lines(OutputWriter& writer, ByteView record, std::uint32_t perLine, std::uint32_t firstBar,
                     const std::uint8_t* empty, std::uint32_t lineLength) {
    const EngineContext& ctx = engineContext();
    const ByteView lineEnd = writer.lineEnd();
    const auto length = static_cast<std::uint32_t>(record.size());
    for (std::uint32_t offset = 0; offset < length;) {
        std::uint8_t* line = writer.workBuffer(lineLength + 2 * perLine);
        std::memcpy(line, empty, firstBar + 1);
        putOffset(line, offset);
        const std::uint32_t count = length - offset < perLine ? length - offset : perLine;
        std::uint32_t at = firstBar + 1;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t b = record.data()[offset + i];
            std::memcpy(line + hexColumn(i), HEX_PAIRS.digits[b], 2);
            const auto& code = ctx.ebcdicUtf8[b];
            if (isShownInDump(decodeUtf8(code))) {
                std::memcpy(line + at, code.data() + 1, code[0]);
                at += code[0];
            } else {
                line[at++] = ' ';
            }
        }
        for (std::uint32_t i = count; i < perLine; ++i) line[at++] = ' ';
        line[at++] = '|';
        std::memcpy(line + at, lineEnd.data(), lineEnd.size());
        if (Status s = writer.writeWorkBuffer(at + static_cast<std::uint32_t>(lineEnd.size())); s.failed()) return s;
        offset += count;
    }
    return Status::success();
}

}  // namespace

Status writeDumpHeading(OutputWriter& writer) {
    const std::string heading = "Dump of " + writer.settings().dumpTitle;
    return writeHeadingLine(writer, heading.data(), static_cast<std::uint32_t>(heading.size()), false);
}

Status dumpRecord(OutputWriter& writer, ByteView record, std::uint32_t recordNumber) {
    const std::uint8_t* data = record.data();
    const auto length = static_cast<std::uint32_t>(record.size());
    char heading[64];
    std::uint32_t headingLength = 0;
    const auto put = [&](const char* text) {
        const std::size_t n = std::strlen(text);
        std::memcpy(heading + headingLength, text, n);
        headingLength += static_cast<std::uint32_t>(n);
    };
    if (recordNumber == 0) {
        put("Directory entry  length ");
    } else {
        put("Record ");
        putNumber(heading, headingLength, recordNumber);
        put("  length ");
    }
    putNumber(heading, headingLength, length);
    if (Status s = writeHeadingLine(writer, heading, headingLength, true); s.failed()) return s;

    const std::uint32_t perLine = writer.settings().recordLength >= WIDE_DUMP_LRECL ? 32 : 16;
    const std::uint32_t firstBar = perLine == 16 ? 49 : 86;
    const std::uint32_t secondBar = firstBar + perLine + 1;
    const std::uint32_t lineLength = secondBar + 1 + static_cast<std::uint32_t>(writer.lineEnd().size());
    const std::uint8_t* table = engineContext().tables.ebcdicToAscii;

    // Every line starts as blanks with the two bars and the line end.
    std::uint8_t empty[WIDE_LINE + 2];
    std::memset(empty, ' ', secondBar);
    empty[firstBar] = '|';
    empty[secondBar] = '|';
    std::memcpy(empty + secondBar + 1, writer.lineEnd().data(), static_cast<std::uint32_t>(writer.lineEnd().size()));

    if (engineContext().utf8) return dumpUtf8Lines(writer, record, perLine, firstBar, empty, lineLength);
    for (std::uint32_t offset = 0; offset < length;) {
        std::uint8_t* line = writer.workBuffer(lineLength);
        std::memcpy(line, empty, lineLength);
        putOffset(line, offset);
        const std::uint32_t count = length - offset < perLine ? length - offset : perLine;
        const std::uint8_t* bytes = data + offset;
        std::uint8_t* chars = line + firstBar + 1;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t b = bytes[i];
            std::memcpy(line + hexColumn(i), HEX_PAIRS.digits[b], 2);
            const std::uint8_t shown = table[b];
            chars[i] = shown >= 0x21 && shown <= 0x7E ? shown : ' ';
        }
        if (Status s = writer.writeWorkBuffer(lineLength); s.failed()) return s;
        offset += count;
    }
    return Status::success();
}

}  // namespace opl
