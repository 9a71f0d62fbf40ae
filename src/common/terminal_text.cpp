/*
 * Replaces control characters in text with '?' while keeping valid UTF-8 characters whole.
 * terminalText walks the text and asks utf8SequenceLength at each byte from X'80' up how far to
 * advance.
 */
#include "common/terminal_text.h"

#include <cstdint>

namespace opl {

namespace {

// Length of the well-formed UTF-8 sequence at `at`, 0 when there is none.
std::size_t utf8SequenceLength(std::string_view text, std::size_t at) {
    const auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(text[i]); };
    const std::uint8_t lead = byte(at);
    std::size_t length = 0;
    // Narrowed below for four lead bytes: E0 and F0 would otherwise allow overlong forms, ED
    // surrogates and F4 code points above U+10FFFF.
    std::uint8_t low = 0x80, high = 0xBF;  // range of the second byte
    if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0) low = 0xA0;
        if (lead == 0xED) high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0) low = 0x90;
        if (lead == 0xF4) high = 0x8F;
    }
    // Must come before the reads below, which would run past the end on a sequence cut off by the
    // end of the text.
    if (length == 0 || at + length > text.size()) return 0;
    if (byte(at + 1) < low || byte(at + 1) > high) return 0;
    for (std::size_t i = 2; i < length; ++i)
        if ((byte(at + i) & 0xC0) != 0x80) return 0;
    return length;
}

}  // namespace

std::string terminalText(std::string_view text) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<std::uint8_t>(text[i]);
        if (b < 0x80) {
            shown.push_back((b < 0x20 && b != '\n') || b == 0x7F ? '?' : static_cast<char>(b));
            ++i;
            continue;
        }
        const std::size_t length = utf8SequenceLength(text, i);
        if (length == 0) {
            // A stray byte such as X'E9' (a Latin-1 letter) stays as it is.
            shown.push_back(b <= 0x9F ? '?' : static_cast<char>(b));
            ++i;
        } else if (b == 0xC2 && static_cast<std::uint8_t>(text[i + 1]) <= 0x9F) {
            shown.push_back('?');  // U+0080 to U+009F
            i += 2;
        } else {
            shown.append(text.substr(i, length));
            i += length;
        }
    }
    return shown;
}

}  // namespace opl
