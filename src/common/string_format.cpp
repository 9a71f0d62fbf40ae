/*
 * Formats printf-style text into strings of any length and reads two-digit hexadecimal bytes.
 * formatText is a thin wrapper over formatInto, which tries a stack buffer first and formats a
 * second time only when the text did not fit.
 */
#include "common/string_format.h"

#include <cstdio>

namespace opl {

void formatInto(std::string& out, const char* format, va_list args) {
    char small[256];
    va_list copy;
    // The first vsnprintf uses up args, so the second pass needs its own copy.
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, args);
    if (n < 0) {
        out.clear();
    } else if (static_cast<std::size_t>(n) < sizeof small) {
        out.assign(small, static_cast<std::size_t>(n));
    } else {
        out.resize(static_cast<std::size_t>(n));
        // The size grows by one for the terminating null, which lands on the string's own
        // terminator.
        std::vsnprintf(out.data(), out.size() + 1, format, copy);
    }
    va_end(copy);
}

std::string formatText(const char* format, ...) {
    std::string out;
    va_list args;
    va_start(args, format);
    formatInto(out, format, args);
    va_end(args);
    return out;
}

namespace {

std::optional<int> hexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return std::nullopt;
}

}  // namespace

std::optional<std::uint8_t> parseHexByte(std::string_view text) {
    if (text.size() != 2) return std::nullopt;
    const std::optional<int> high = hexDigitValue(text[0]), low = hexDigitValue(text[1]);
    if (!high || !low) return std::nullopt;
    return static_cast<std::uint8_t>(*high * 16 + *low);
}

}  // namespace opl
