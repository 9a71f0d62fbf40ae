#pragma once
#include <array>
#include <cstdint>

#include "codepage/translation_tables.h"

namespace opl {

// The code pages a run translates with: set up once from the environment by the front
// end, then handed down, read only, to the open file, the extract, each output file
// (the writer pool's jobs copy the settings that point to them) and the creation.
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

    std::uint8_t toAscii(std::uint8_t b) const { return tables.ebcdicToAscii[b]; }
    std::uint8_t toEbcdic(std::uint8_t b) const { return tables.asciiToEbcdic[b]; }
};

// The built-in pair (ISO 8859-1 and EBCDIC 1047, the line ends exchanged) without UTF-8,
// as before any set-up: what is used where no run's code pages were handed down (obr,
// which reads no CODEPAGE_*, and tests). A constant, never changed.
const ActiveCodePages& builtInCodePages();

}  // namespace opl
