#include "extract/text_lines.h"

#include <cstring>

#include "common/engine_context.h"

namespace opl {

// A tab can only stand for the blanks at the end of one stretch between two tab stops
// (the last stretch ends at the end of the line): at least two of them, and all of the
// stretch's trailing blanks. So each stretch is looked at from its end, and the bytes
// between two tabs are moved once.
std::uint32_t compressTabs(std::uint8_t* line, std::uint32_t length, std::uint32_t tabWidth) {
    std::uint32_t out = 0;
    std::uint32_t pending = 0;  // first byte not yet moved to `out`
    for (std::uint32_t start = 0; start < length; start += tabWidth) {
        const std::uint32_t stop = length - start > tabWidth ? start + tabWidth : length;
        if (stop - start < 2 || line[stop - 1] != ' ' || line[stop - 2] != ' ') continue;
        std::uint32_t run = stop - 2;
        while (run > start && line[run - 1] == ' ') --run;
        std::memmove(line + out, line + pending, run - pending);
        out += run - pending;
        line[out++] = '\t';
        pending = stop;
    }
    std::memmove(line + out, line + pending, length - pending);
    return out + (length - pending);
}

bool writeTextLine(ExtractRequest& request, OutputWriter& writer, const std::uint8_t* data, std::uint32_t length) {
    std::uint8_t* line = writerBuffer(writer, length + writer.lineEndLength);
    if ((request.options & OPT_ASCII) != 0) {
        // Translated on the way into the buffer.
        const std::uint8_t* table = engineContext().tables.ebcdicToAscii;
        for (std::uint32_t i = 0; i < length; ++i) line[i] = table[data[i]];
    } else {
        std::memcpy(line, data, length);
    }
    if (request.tabWidth != 0 && length > request.tabWidth) length = compressTabs(line, length, request.tabWidth);
    std::memcpy(line + length, writer.lineEnd, writer.lineEndLength);
    return writeBuffer(request, writer, length + writer.lineEndLength);
}

}  // namespace opl
