#pragma once
// UTF-8 encoding of the tests' own, so that what they expect of the program's UTF-8
// output is made by code that shares nothing with the program's encoder.
#include <string>
#include <string_view>

namespace opl::fixture {

// Appends the UTF-8 sequence of a code point up to U+10FFFF.
void appendUtf8Of(std::string& out, char32_t codePoint);

// The UTF-8 sequence of a code point up to U+10FFFF.
std::string utf8Of(char32_t codePoint);

// ISO 8859-1 text as UTF-8: each byte is the code point of the same number.
std::string latin1ToUtf8(std::string_view text);

}  // namespace opl::fixture
