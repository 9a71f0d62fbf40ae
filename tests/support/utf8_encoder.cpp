/*
 * Encodes code points as UTF-8, choosing one to four bytes by the size of the value; the string
 * functions both go through appendUtf8Of.
 */
#include "utf8_encoder.h"

namespace opl::fixture {

void appendUtf8Of(std::string& out, char32_t c) {
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | (c >> 6)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else if (c < 0x10000) {
        // The lead byte takes the top 4 bits and two bytes take 6 each: U+20AC becomes E2 82 AC.
        out.push_back(static_cast<char>(0xE0 | (c >> 12)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xF0 | (c >> 18)));
        out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
}

std::string utf8Of(char32_t c) {
    std::string out;
    appendUtf8Of(out, c);
    return out;
}

std::string latin1ToUtf8(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Without the cast, a signed char such as 0xE9 would turn into a huge code point; with it the
    // result is C3 A9.
    for (const char c : text) appendUtf8Of(out, static_cast<unsigned char>(c));
    return out;
}

}  // namespace opl::fixture
