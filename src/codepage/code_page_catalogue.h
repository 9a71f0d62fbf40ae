#pragma once
#include <cstdint>
#include <span>

namespace opl {

inline constexpr std::uint32_t CODE_PAGE_NONE = 0;
inline constexpr std::uint32_t CODE_PAGE_ASCII = 1;
inline constexpr std::uint32_t CODE_PAGE_EBCDIC = 2;

// Code point that marks a byte without a character.
inline constexpr std::uint16_t NO_CHARACTER = 0xFFFD;

// One row of the built-in code page catalogue.
struct CodePageEntry {
    std::uint16_t number;
    std::uint32_t kind;                // CODE_PAGE_ASCII or CODE_PAGE_EBCDIC
    const std::uint16_t* toUnicode;    // 256 code points; nullptr when no published table exists
    const std::uint8_t* subsetMask;    // 256 flags, non-zero = undefined here; nullptr when unrestricted
    const char* name;
};

// Every row, in ascending order of number (generated from the published tables).
std::span<const CodePageEntry> codePageCatalogue();

// The row that a number selects, or nullptr.
const CodePageEntry* findCodePageEntry(std::uint32_t number);

// CODE_PAGE_ASCII or CODE_PAGE_EBCDIC for a catalogue row, CODE_PAGE_NONE otherwise.
std::uint32_t codePageKind(std::uint32_t number);

}  // namespace opl
