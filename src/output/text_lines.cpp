#include "output/text_lines.h"

#include <bit>
#include <cstring>
#include <vector>

#include "common/engine_context.h"
#include "output/output_writer.h"

namespace opl {

namespace {

constexpr std::uint8_t EBCDIC_BLANK = 0x40;
constexpr std::uint8_t EBCDIC_TAB = 0x05;

// Translates while copying into the line. Four bytes are read at once where the byte
// order lets their values be taken from the low end; the table lookups then no
// longer wait on stores to the line.
void translateInto(std::uint8_t* __restrict out, const std::uint8_t* __restrict in, std::uint32_t length) {
    const std::uint8_t* __restrict table = engineContext().tables.ebcdicToAscii;
    std::uint32_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 4 <= length; i += 4) {
            std::uint32_t four;
            std::memcpy(&four, in + i, 4);
            out[i] = table[four & 0xFF];
            out[i + 1] = table[(four >> 8) & 0xFF];
            out[i + 2] = table[(four >> 16) & 0xFF];
            out[i + 3] = table[four >> 24];
        }
    }
    for (; i < length; ++i) out[i] = table[in[i]];
}

}  // namespace

// A tab can only stand for the blanks at the end of one stretch between two tab stops
// (the last stretch ends at the end of the line): at least two of them, and all of the
// stretch's trailing blanks. So each stretch is looked at from its end, and the bytes
// between two tabs are moved once.
std::uint32_t compressTabs(std::uint8_t* line, std::uint32_t length, std::uint32_t tabWidth, std::uint8_t blank,
                           std::uint8_t tab) {
    std::uint32_t out = 0;
    std::uint32_t pending = 0;  // first byte not yet moved to `out`
    for (std::uint32_t start = 0; start < length; start += tabWidth) {
        const std::uint32_t stop = length - start > tabWidth ? start + tabWidth : length;
        if (stop - start < 2 || line[stop - 1] != blank || line[stop - 2] != blank) continue;
        std::uint32_t run = stop - 2;
        while (run > start && line[run - 1] == blank) --run;
        std::memmove(line + out, line + pending, run - pending);
        out += run - pending;
        line[out++] = tab;
        pending = stop;
    }
    std::memmove(line + out, line + pending, length - pending);
    return out + (length - pending);
}

// UTF-8 lines: the tabs are set on the EBCDIC record, where one byte is one character
// (the stops count characters), and each byte then becomes its character's encoding.
Status writeUtf8TextLine(OutputWriter& writer, ByteView record) {
    const OutputSettings& settings = writer.settings();
    const ByteView lineEnd = writer.lineEnd();
    static std::vector<std::uint8_t> ebcdic;  // one extract at a time
    ebcdic.assign(record.data(), record.data() + record.size());
    std::uint32_t length = static_cast<std::uint32_t>(ebcdic.size());
    if (settings.tabWidth != 0 && length > settings.tabWidth)
        length = compressTabs(ebcdic.data(), length, settings.tabWidth, EBCDIC_BLANK, EBCDIC_TAB);
    const auto& utf8 = engineContext().ebcdicUtf8;
    std::uint8_t* line = writer.workBuffer(3 * length + static_cast<std::uint32_t>(lineEnd.size()));
    std::uint32_t out = 0;
    for (std::uint32_t i = 0; i < length; ++i) {
        const auto& code = utf8[ebcdic[i]];
        std::memcpy(line + out, code.data() + 1, code[0]);
        out += code[0];
    }
    std::memcpy(line + out, lineEnd.data(), lineEnd.size());
    return writer.writeWorkBuffer(out + static_cast<std::uint32_t>(lineEnd.size()));
}

Status writeTextLine(OutputWriter& writer, ByteView record) {
    const OutputSettings& settings = writer.settings();
    if ((settings.options & OPT_ASCII) != 0 && engineContext().utf8) return writeUtf8TextLine(writer, record);
    const ByteView lineEnd = writer.lineEnd();
    std::uint32_t length = static_cast<std::uint32_t>(record.size());
    std::uint8_t* line = writer.workBuffer(length + static_cast<std::uint32_t>(lineEnd.size()));
    if ((settings.options & OPT_ASCII) != 0) {
        translateInto(line, record.data(), length);
    } else if (length != 0) {
        std::memcpy(line, record.data(), length);
    }
    if (settings.tabWidth != 0 && length > settings.tabWidth) length = compressTabs(line, length, settings.tabWidth);
    std::memcpy(line + length, lineEnd.data(), lineEnd.size());
    return writer.writeWorkBuffer(length + static_cast<std::uint32_t>(lineEnd.size()));
}

}  // namespace opl
