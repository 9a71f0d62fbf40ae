#pragma once
#include <cstddef>
#include <cstdint>

#include "codepage/table_translation.h"
#include "codepage/active_code_pages.h"

namespace opl {

// Translates bytes in place through the active EBCDIC-to-ASCII table.
inline void translateToAscii(std::uint8_t* bytes, std::size_t count) {
    translateBytes(bytes, bytes, count, activeCodePages().tables.ebcdicToAscii);
}

}  // namespace opl
