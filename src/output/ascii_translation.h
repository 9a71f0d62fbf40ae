#pragma once
#include <cstddef>
#include <cstdint>

#include "codepage/table_translation.h"
#include "codepage/translation_tables.h"

namespace opl {

// Translates bytes in place through the EBCDIC-to-ASCII table of `tables`.
inline void translateToAscii(const TranslationTables& tables, std::uint8_t* bytes, std::size_t count) {
    translateBytes(bytes, bytes, count, tables.ebcdicToAscii);
}

}  // namespace opl
