#pragma once
#include <cstdint>
#include <span>

#include "codepage/code_page.h"
#include "codepage/translation_tables.h"

namespace opl {

// The look-alike group that holds a code point, or an empty span.
std::span<const std::uint16_t> lookAlikeGroup(std::uint16_t codePoint);

// Pairs the bytes of an ASCII and an EBCDIC code page that stand for the same
// character, then for look-alike characters; the rest gets the other side's
// substitution byte.
TranslationTables buildTranslationTables(const CodePage& ascii, const CodePage& ebcdic);

}  // namespace opl
