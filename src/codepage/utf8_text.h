#pragma once
#include <string>
#include <string_view>

#include "codepage/active_code_pages.h"

namespace opl {

// Appends the UTF-8 encoding of a code point (U+FFFD for one that cannot be encoded).
void appendUtf8(std::string& out, char32_t codePoint);

// Text in the ASCII code page of `pages` (what the EBCDIC-to-ASCII table gives) as UTF-8,
// each byte through that page's published table; a byte without a character is U+FFFD.
std::string asciiTextToUtf8(const ActiveCodePages& pages, std::string_view text);

// A report's text (bytes of the ASCII page of `pages`) as it is printed: unchanged, or in
// UTF-8 when the ASCII side is 1208.
std::string reportText(const ActiveCodePages& pages, std::string_view text);

// A character of an EBCDIC record as the dump's character column shows it in UTF-8:
// every character but blanks, controls and U+FFFD.
bool isShownInDump(char32_t codePoint);

// A member name as typed, in the single bytes of the tables: under 1208 a UTF-8
// sequence of a character up to U+00FF becomes its ISO 8859-1 byte (others stay as
// they are); otherwise the text itself.
std::string typedMemberName(const ActiveCodePages& pages, const char* typed);

// The text with every byte that is not part of a well-formed UTF-8 sequence replaced
// by U+FFFD (file names from the command line may be in any encoding).
std::string wellFormedUtf8(std::string_view text);

}  // namespace opl
