#pragma once
#include <array>
#include <cstdint>

#include "codepage/translation_tables.h"

namespace opl {

// The code pages the program translates with, set up once from the environment before
// any extract starts and only read after that (also by the writer pool's threads).
struct ActiveCodePages {
    TranslationTables tables = defaultTranslationTables();
    bool tablesBuilt = false;        // set-up from the environment has run
    std::uint32_t asciiCodePage = 819;    // the pages the active tables were built from
    std::uint32_t ebcdicCodePage = 1047;
    // CODEPAGE_ASCII=1208: text, dumps and reports are written in UTF-8. The tables above
    // are then those of 819, for what must stay one byte per character (-ascii, names).
    bool utf8 = false;
    // Per EBCDIC byte: its character's UTF-8 encoding, length in [0], bytes in [1..3].
    std::array<std::array<std::uint8_t, 4>, 256> ebcdicUtf8{};
};

ActiveCodePages& activeCodePages();

// Shorthands for the active tables.
inline std::uint8_t ebcdicToAscii(std::uint8_t b) { return activeCodePages().tables.ebcdicToAscii[b]; }
inline std::uint8_t asciiToEbcdic(std::uint8_t b) { return activeCodePages().tables.asciiToEbcdic[b]; }

}  // namespace opl
