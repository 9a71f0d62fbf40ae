#pragma once
#include <cstddef>
#include <cstdint>

#include "common/engine_context.h"

namespace opl {

// Translates bytes in place through the active EBCDIC-to-ASCII table.
inline void translateToAscii(std::uint8_t* bytes, std::size_t count) {
    const std::uint8_t* table = engineContext().tables.ebcdicToAscii;
    for (std::size_t i = 0; i < count; ++i) bytes[i] = table[bytes[i]];
}

}  // namespace opl
