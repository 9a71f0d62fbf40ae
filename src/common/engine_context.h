#pragma once
#include <array>
#include <cstdint>
#include <string>

#include "codepage/translation_tables.h"

namespace opl {

// Process-wide engine state. One extract runs at a time.
struct EngineContext {
    TranslationTables tables = defaultTranslationTables();
    bool tablesBuilt = false;        // set-up from the environment has run
    std::uint32_t asciiCodePage = 819;    // the pages the active tables were built from
    std::uint32_t ebcdicCodePage = 1047;
    // CODEPAGE_ASCII=1208: text, dumps and reports are written in UTF-8. The tables above
    // are then those of 819, for what must stay one byte per character (-ascii, names).
    bool utf8 = false;
    // Per EBCDIC byte: its character's UTF-8 encoding, length in [0], bytes in [1..3].
    std::array<std::array<std::uint8_t, 4>, 256> ebcdicUtf8{};
    std::string binderWorkDirectory; // private directory of the binder work files, once made
    std::string binderInputName;     // work file #1: the object deck of the member being relinked
    std::string binderOutputName;    // work file #2: the binder's parameter file
};

EngineContext& engineContext();

// Removes the binder work files and their private directory, if they were made, and
// forgets their names. Run when the program ends (also by the fatal stop).
void removeBinderWorkDirectory();

// Shorthands for the active tables.
inline std::uint8_t ebcdicToAscii(std::uint8_t b) { return engineContext().tables.ebcdicToAscii[b]; }
inline std::uint8_t asciiToEbcdic(std::uint8_t b) { return engineContext().tables.asciiToEbcdic[b]; }

}  // namespace opl
