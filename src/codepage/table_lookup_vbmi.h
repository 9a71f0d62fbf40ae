#pragma once
// The 256-entry table lookup of 64 bytes with AVX-512 VBMI, for the functions compiled
// for it (OPL_TARGET_VBMI) and called only where translation_paths::hasVbmi() holds.
#if defined(__GNUC__) && defined(__x86_64__)
#define OPL_HAS_VBMI_PATH 1
#include <immintrin.h>

#include <cstdint>

#define OPL_TARGET_VBMI __attribute__((target("avx512f,avx512bw,avx512vbmi")))

namespace opl::vbmi_lookup {

// The table in four registers of 64 entries.
struct Quarters {
    __m512i q0, q1, q2, q3;
};

OPL_TARGET_VBMI inline Quarters quarters(const std::uint8_t* table) {
    return {_mm512_loadu_si512(table), _mm512_loadu_si512(table + 64), _mm512_loadu_si512(table + 128),
            _mm512_loadu_si512(table + 192)};
}

// A permute of two registers looks up 128 entries by the low seven bits of each byte:
// one permute for each half of the table, and the top bit picks between them.
OPL_TARGET_VBMI inline __m512i lookup64(const Quarters& t, __m512i bytes) {
    const __m512i low = _mm512_permutex2var_epi8(t.q0, bytes, t.q1);
    const __m512i high = _mm512_permutex2var_epi8(t.q2, bytes, t.q3);
    return _mm512_mask_blend_epi8(_mm512_movepi8_mask(bytes), low, high);
}

// Bit i set for the first `count` bytes (at most 64).
inline std::uint64_t firstBytes(std::uint32_t count) {
    return count >= 64 ? ~std::uint64_t{0} : (std::uint64_t{1} << count) - 1;
}

}  // namespace opl::vbmi_lookup
#endif
