#pragma once
#include <cstdint>

namespace opl {

// The active pair of translation tables through which every conversion between
// EBCDIC and ASCII goes.
struct TranslationTables {
    std::uint8_t asciiToEbcdic[256];
    std::uint8_t ebcdicToAscii[256];
};

// The built-in pair (ISO 8859-1 and EBCDIC 1047) that is active until the set-up runs.
const TranslationTables& defaultTranslationTables();

}  // namespace opl
