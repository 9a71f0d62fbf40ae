#include "extract/text_lines.h"

#include <cstring>

#include "extract/ascii_translation.h"

namespace opl {

std::uint32_t compressTabs(std::uint8_t* line, std::uint32_t length, std::uint32_t tabWidth) {
    std::uint32_t in = 0;
    std::uint32_t out = 0;
    while (in < length) {
        const std::uint8_t c = line[in];
        if (c == ' ') {
            std::uint32_t stop = (in + tabWidth) / tabWidth * tabWidth;
            if (stop > length) stop = length;
            std::uint32_t blanks = 1;
            while (in + blanks < stop && line[in + blanks] == ' ') ++blanks;
            if (blanks >= 2 && in + blanks == stop) {
                line[out++] = '\t';
                in = stop;
                continue;
            }
            // The blanks in front of the first non-blank stay as they are.
            std::memmove(line + out, line + in, blanks);
            out += blanks;
            in += blanks;
            continue;
        }
        line[out++] = c;
        ++in;
    }
    return out;
}

bool writeTextLine(ExtractRequest& request, OutputWriter& writer, const std::uint8_t* data, std::uint32_t length) {
    std::uint8_t* line = writerBuffer(writer, length + writer.lineEndLength);
    std::memcpy(line, data, length);
    if ((request.options & OPT_ASCII) != 0) translateToAscii(line, length);
    if (request.tabWidth != 0 && length > request.tabWidth) length = compressTabs(line, length, request.tabWidth);
    std::memcpy(line + length, writer.lineEnd, writer.lineEndLength);
    return writeBuffer(request, writer, length + writer.lineEndLength);
}

}  // namespace opl
