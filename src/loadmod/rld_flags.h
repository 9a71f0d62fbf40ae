#pragma once
// The RLD flag byte of load modules and object decks, decoded here for the reader, the
// writer, the report, delink and the binder alike.
#include <cstdint>

namespace opl {

inline constexpr std::uint8_t RLD_UNRESOLVED = 0x80;
inline constexpr std::uint8_t RLD_KIND = 0x30;
inline constexpr std::uint8_t RLD_NEGATIVE = 0x02;
inline constexpr std::uint8_t RLD_CONTINUED = 0x01;  // the next item has the same R and P pointers

// The kinds of an RLD flag byte (its X'30' bits).
inline constexpr std::uint8_t RLD_KIND_A = 0x00;
inline constexpr std::uint8_t RLD_KIND_V = 0x10;
inline constexpr std::uint8_t RLD_KIND_Q = 0x20;
inline constexpr std::uint8_t RLD_KIND_CXD = 0x30;

// RLD_KIND_A to RLD_KIND_CXD; a relative-immediate constant has the bits of CXD.
inline std::uint8_t rldKind(std::uint8_t flag) { return flag & RLD_KIND; }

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
inline bool isCxd(std::uint8_t flag) { return rldKind(flag) == RLD_KIND_CXD && !isRelativeImmediate(flag); }

// A Q-type constant (the offset of a pseudo register).
inline bool isQType(std::uint8_t flag) { return rldKind(flag) == RLD_KIND_Q && !isRelativeImmediate(flag); }

}  // namespace opl
