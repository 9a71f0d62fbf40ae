#pragma once
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// The digits of 16 bytes as the dumps show them: four groups of eight digits, one blank
// between them (at + 0, 9, 18 and 27; the blanks are left as they are).
inline void putHexGroups16(char* at, const std::uint8_t* bytes) {
#if defined(__SSE2__)
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i nibble = _mm_set1_epi8(0x0F);
    const __m128i high = _mm_and_si128(_mm_srli_epi16(x, 4), nibble);
    const __m128i low = _mm_and_si128(x, nibble);
    // Digit values in line order, then as characters: '0' + d, and 7 more from 'A' on.
    const auto characters = [](__m128i digits) {
        const __m128i letter = _mm_and_si128(_mm_cmpgt_epi8(digits, _mm_set1_epi8(9)), _mm_set1_epi8(7));
        return _mm_add_epi8(_mm_add_epi8(digits, _mm_set1_epi8('0')), letter);
    };
    const __m128i first = characters(_mm_unpacklo_epi8(high, low));   // bytes 0-7
    const __m128i second = characters(_mm_unpackhi_epi8(high, low));  // bytes 8-15
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at), first);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 9), _mm_srli_si128(first, 8));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 18), second);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(at + 27), _mm_srli_si128(second, 8));
#else
    for (int i = 0; i < 16; ++i) std::memcpy(at + 2 * i + i / 4, HEX_PAIRS.digits[bytes[i]], 2);
#endif
}

}  // namespace opl
