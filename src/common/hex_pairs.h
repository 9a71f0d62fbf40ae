#pragma once
#include <cstdint>
#include <cstring>

namespace opl {

// The two upper-case hexadecimal digits of every byte value, for the dumps: one table
// lookup and one two-byte store per byte instead of two digit computations.
struct HexPairs {
    char digits[256][2];
    constexpr HexPairs() : digits() {
        constexpr char HEX[] = "0123456789ABCDEF";
        for (int b = 0; b < 256; ++b) {
            digits[b][0] = HEX[b >> 4];
            digits[b][1] = HEX[b & 0x0F];
        }
    }
};
inline constexpr HexPairs HEX_PAIRS;

// The eight digits of a 32-bit value (an offset or an address), most significant first.
inline void putHexWord(char* at, std::uint32_t value) {
    std::memcpy(at, HEX_PAIRS.digits[value >> 24], 2);
    std::memcpy(at + 2, HEX_PAIRS.digits[(value >> 16) & 0xFF], 2);
    std::memcpy(at + 4, HEX_PAIRS.digits[(value >> 8) & 0xFF], 2);
    std::memcpy(at + 6, HEX_PAIRS.digits[value & 0xFF], 2);
}

}  // namespace opl
