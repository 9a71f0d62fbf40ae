/*
 * Formats trace lines and hexadecimal dumps, and passes finished lines to messageSink or, for
 * traceLine, to the string the thread has set as its capture. The capture pointer and the line
 * buffer exist once per thread, so threads do not disturb each other's lines while building them.
 */
#include "io/io_trace.h"

#include <cstdarg>
#include <cstdio>

#include "common/fatal_stop.h"
#include "common/string_format.h"

namespace opl {

namespace {

// Not owned: the string must stay alive until the same thread sets another capture or null.
thread_local std::string* traceCapture = nullptr;

// The line being built, kept between lines for its capacity; each thread that traces (the
// writer pool's too) builds its own.
thread_local std::string traceBuffer;

}  // namespace

void captureTrace(std::string* capture) { traceCapture = capture; }

void traceLine(const char* format, ...) {
    if (traceCapture != nullptr) {
        std::string line;
        va_list args;
        va_start(args, format);
        formatInto(line, format, args);
        va_end(args);
        traceCapture->append(line);
        return;
    }
    std::string& buffer = traceBuffer;
    va_list args;
    va_start(args, format);
    formatInto(buffer, format, args);
    va_end(args);
    messageSink(buffer);
}

void traceDump(std::uint8_t view, const void* data, std::size_t length) {
    static const char hex[] = "0123456789ABCDEF";
    const auto* bytes = static_cast<const std::uint8_t*>(data);
    // The cap keeps each line's offset within six hexadecimal digits.
    if (length > 16777216) length = 16777216;
    // Up to 65536 bytes, the last line starts below 10000 hexadecimal and four digits are enough;
    // 70000 bytes take five.
    const int width = length > 1048576 ? 6 : length > 65536 ? 5 : 4;
    const bool characters = view != 0;
    const std::size_t perLine = characters ? 16 : 32;
    std::string& line = traceBuffer;
    for (std::size_t start = 0; start < length; start += perLine) {
        const std::size_t count = length - start < perLine ? length - start : perLine;
        char offset[24];
        std::snprintf(offset, sizeof offset, "+%0*lX", width, static_cast<unsigned long>(start));
        line.assign(offset);
        for (std::size_t i = 0; i < count; ++i) {
            if (i % 4 == 0) line.push_back(' ');
            line.push_back(hex[bytes[start + i] >> 4]);
            line.push_back(hex[bytes[start + i] & 0x0F]);
        }
        if (characters) {
            // A full line has the plus sign, `width` digits, 4 blanks and 32 hex digits, which is
            // width + 37 characters. Padding to width + 38 leaves one blank before the bar and
            // aligns a short last line.
            const std::size_t bar = static_cast<std::size_t>(width) + 38;
            line.resize(bar, ' ');
            line.push_back('|');
            for (std::size_t i = 0; i < 16; ++i) {
                std::uint8_t c = i < count ? bytes[start + i] : ' ';
                line.push_back(c >= 0x20 && c < 0x7F ? static_cast<char>(c) : ' ');
            }
            line.push_back('|');
        }
        line.push_back('\n');
        messageSink(line);
    }
}

}  // namespace opl
