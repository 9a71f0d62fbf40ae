#pragma once
#include <cstddef>
#include <cstdint>

#include "codepage/table_translation.h"
#include "common/engine_context.h"

namespace opl {

// Translates bytes in place through the active EBCDIC-to-ASCII table.
inline void translateToAscii(std::uint8_t* bytes, std::size_t count) {
    translateBytes(bytes, bytes, count, engineContext().tables.ebcdicToAscii);
}

}  // namespace opl
