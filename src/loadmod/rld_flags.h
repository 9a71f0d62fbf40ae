#pragma once
#include <cstdint>

#include "loadmod/load_module.h"

namespace opl {

// The kinds of an RLD flag byte (its X'30' bits).
inline constexpr std::uint8_t RLD_KIND_A = 0x00;
inline constexpr std::uint8_t RLD_KIND_V = 0x10;
inline constexpr std::uint8_t RLD_KIND_Q = 0x20;
inline constexpr std::uint8_t RLD_KIND_CXD = 0x30;

// A relative-immediate constant (bits X'74' equal X'70') counts halfwords from its
// instruction; it is 2 bytes long, or 4 with X'08'.
inline bool isRelativeImmediate(std::uint8_t flag) { return (flag & 0x74) == 0x70; }

// Length of the address constant: for all but relative-immediate constants the X'0C' bits
// give 1 to 4 bytes and X'40' adds 4 (the 8-byte forms).
inline std::uint32_t rldConstantLength(std::uint8_t flag) {
    if (isRelativeImmediate(flag)) return (flag & 0x08) ? 4u : 2u;
    return 1u + ((flag & 0x0Cu) >> 2) + ((flag & 0x40) ? 4u : 0u);
}

// A CXD item (the cumulative length of the pseudo registers) refers to no symbol, so it
// alone may carry an R pointer of 0.
inline bool isCxd(std::uint8_t flag) { return (flag & RLD_KIND) == RLD_KIND_CXD && !isRelativeImmediate(flag); }

}  // namespace opl
