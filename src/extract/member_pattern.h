#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

#include "codepage/translation_tables.h"

namespace opl {

// ISPF member patterns: "*" stands for any string (also empty), "%" for one character.
// Names hold neither, so a selection with either is a pattern.
bool isMemberPattern(const char* text);

// A pattern ready for matching directory names: each character upper-cased and put
// through the active ASCII-to-EBCDIC table; the wildcards kept apart from the bytes.
struct MemberPattern8 {
    static constexpr int ANY_STRING = -1;
    static constexpr int ANY_CHARACTER = -2;
    std::vector<int> items;  // EBCDIC bytes, ANY_STRING or ANY_CHARACTER
};

MemberPattern8 compileMemberPattern(const TranslationTables& tables, const char* text);

// Whether the 8-byte EBCDIC directory name (padded with X'40') matches.
bool matchesMemberPattern(const MemberPattern8& pattern, const std::uint8_t* name);

}  // namespace opl
