/*
 * Turns records into a readable hexadecimal dump: a heading line, then lines holding the offset,
 * the bytes in groups of four and their characters between two bars. Each line is laid out
 * directly in the buffer that writerBuffer hands out and is passed on by writeBuffer, so the two
 * calls come in pairs with the same length. A true result means failure and ends the dump at once.
 * A directory entry takes the same path as a record, under number 0.
 */
#include "extract/dump_lines.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "common/engine_context.h"

namespace opl {

namespace {

constexpr std::uint32_t WIDE_DUMP_LRECL = 120;  // from this output LRECL on, 32 bytes a line
constexpr char HEX_DIGITS[] = "0123456789ABCDEF";

// Writes `text` framed as the heading asks: an optional leading line end, the text
// and a closing line end.
bool writeHeadingLine(ExtractRequest& request, OutputWriter& writer, const char* text, std::uint32_t textLength,
                      bool leadingLineEnd) {
    const std::uint32_t lineEnd = writer.lineEndLength;
    const std::uint32_t lead = leadingLineEnd ? lineEnd : 0;
    const std::uint32_t total = lead + textLength + lineEnd;
    std::uint8_t* out = writerBuffer(writer, total);
    std::memcpy(out, writer.lineEnd, lead);
    std::memcpy(out + lead, text, textLength);
    std::memcpy(out + lead + textLength, writer.lineEnd, lineEnd);
    return writeBuffer(request, writer, total);
}

}  // namespace

bool writeDumpHeading(ExtractRequest& request, OutputWriter& writer, const DataSetEntry* dataSet) {
    std::string heading = "Dump of ";
    if (dataSet != nullptr) heading += dataSet->dsn;
    if (request.memberName[0] != '\0') {
        heading += '(';
        heading.append(request.memberName, strnlen(request.memberName, sizeof request.memberName));
        heading += ')';
    }
    return writeHeadingLine(request, writer, heading.data(), static_cast<std::uint32_t>(heading.size()), false);
}

bool dumpRecord(ExtractRequest& request, OutputWriter& writer, const std::uint8_t* data, std::uint32_t length,
                std::uint32_t recordNumber) {
    char heading[64];
    const int headingLength =
        recordNumber == 0
            ? std::snprintf(heading, sizeof heading, "Directory entry  length %u", length)
            : std::snprintf(heading, sizeof heading, "Record %lu  length %u", static_cast<unsigned long>(recordNumber),
                            length);
    if (writeHeadingLine(request, writer, heading, static_cast<std::uint32_t>(headingLength), true)) return true;

    // With 16 bytes a line the bars stand in columns 49 and 66, with 32 bytes in columns 86 and
    // 119. The wide line is thus 120 characters long before its line end, just what
    // WIDE_DUMP_LRECL allows.
    const std::uint32_t perLine = request.recordLength >= WIDE_DUMP_LRECL ? 32 : 16;
    const std::uint32_t firstBar = perLine == 16 ? 49 : 86;
    const std::uint32_t secondBar = firstBar + perLine + 1;
    const std::uint32_t lineLength = secondBar + 1 + writer.lineEndLength;
    const std::uint8_t* table = engineContext().tables.ebcdicToAscii;

    for (std::uint32_t offset = 0; offset < length;) {
        std::uint8_t* line = writerBuffer(writer, lineLength);
        char digits[9];
        std::snprintf(digits, sizeof digits, "%.8X", static_cast<unsigned>(offset));
        std::memcpy(line, digits, 8);
        // The blanks are the gaps between groups, the unused rest of a short last line and the
        // place of each character that is not shown.
        std::memset(line + 8, ' ', secondBar - 8);
        line[firstBar] = '|';
        line[secondBar] = '|';
        std::memcpy(line + secondBar + 1, writer.lineEnd, writer.lineEndLength);
        const std::uint32_t count = length - offset < perLine ? length - offset : perLine;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t b = data[offset + i];
            // One extra column after every four bytes and another after sixteen: byte 4 starts in
            // column 11 + 8 + 1 = 20, byte 16 in column 11 + 32 + 4 + 1 = 48.
            std::uint8_t* hex = line + 11 + 2 * i + i / 4 + i / 16;
            hex[0] = static_cast<std::uint8_t>(HEX_DIGITS[b >> 4]);
            hex[1] = static_cast<std::uint8_t>(HEX_DIGITS[b & 0x0F]);
            const std::uint8_t shown = table[b];
            // Other codes stay blank, so that a control character in the data cannot break the
            // line.
            if (shown >= 0x21 && shown <= 0x7E) line[firstBar + 1 + i] = shown;
        }
        if (writeBuffer(request, writer, lineLength)) return true;
        offset += count;
    }
    return false;
}

bool writeDirectoryEntry(ExtractRequest& request, OutputWriter& writer, const std::uint8_t* entry,
                         std::uint32_t length) {
    if (request.extractType != EXTRACT_DUMP) return false;
    return dumpRecord(request, writer, entry, length, 0);
}

}  // namespace opl
