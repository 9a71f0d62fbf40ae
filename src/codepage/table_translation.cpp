#include "codepage/table_translation.h"

#include <bit>
#include <cstdlib>
#include <cstring>

#include "codepage/table_lookup_vbmi.h"
#include "codepage/vector_choice.h"

#if defined(__GNUC__) && (defined(__x86_64__) || defined(__i386__))
#define OPL_TRANSLATE_AVX2 1
#include <immintrin.h>
#endif

namespace opl {

namespace translation_paths {

// Four bytes are read at once where the byte order lets their values be taken from the
// low end; the table lookups then no longer wait on the stores before them.
void scalar(std::uint8_t* out, const std::uint8_t* in, std::size_t length, const std::uint8_t* table) {
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        for (; i + 4 <= length; i += 4) {
            std::uint32_t four;
            std::memcpy(&four, in + i, 4);
            out[i] = table[four & 0xFF];
            out[i + 1] = table[(four >> 8) & 0xFF];
            out[i + 2] = table[(four >> 16) & 0xFF];
            out[i + 3] = table[four >> 24];
        }
    }
    for (; i < length; ++i) out[i] = table[in[i]];
}

// The vector path looks the table up as 16 rows of 16 entries, in two halves of eight
// rows (bytes 0-127 and 128-255). A byte shuffle looks up 16 entries by the low half of
// each byte, and gives 0 where the byte's top bit is set. In a half, byte x is looked up
// in row differences (row k exclusive-or row k - 1, row 0 as it is) with x - 16k for
// k = 0..7: the lookups where x - 16k fell below 0 give 0, the others add up, by
// exclusive or, to row x / 16 itself.
void prepareDifferences(std::uint8_t* __restrict differences, const std::uint8_t* __restrict table) {
    for (int half = 0; half < 256; half += 128) {
        std::memcpy(differences + half, table + half, 16);
        for (int i = half + 16; i < half + 128; ++i) differences[i] = table[i] ^ table[i - 16];
    }
}

#ifdef OPL_TRANSLATE_AVX2

namespace {

// Each row of differences is read where it is used: held in registers, all sixteen
// would be spilled and copied at every call, which costs short lines more than the loads.
__attribute__((target("avx2"))) inline __m256i row(const std::uint8_t* differences, int k) {
    return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(differences + 16 * k)));
}

__attribute__((target("avx2"))) inline __m256i lookupHalf(const std::uint8_t* differences, __m256i index) {
    const __m256i sixteen = _mm256_set1_epi8(16);
    __m256i result = _mm256_shuffle_epi8(row(differences, 0), index);
#pragma GCC unroll 8
    for (int k = 1; k < 8; ++k) {
        // Saturating: a byte that went below 0 stays there.
        index = _mm256_subs_epi8(index, sixteen);
        result = _mm256_xor_si256(result, _mm256_shuffle_epi8(row(differences, k), index));
    }
    return result;
}

__attribute__((target("avx2"))) inline __m256i lookup32(const std::uint8_t* differences, __m256i bytes) {
    // The second half sees bytes 128-255 with the top bit turned off, the others with it on.
    const __m256i other = _mm256_xor_si256(bytes, _mm256_set1_epi8(static_cast<char>(0x80)));
    return _mm256_xor_si256(lookupHalf(differences, bytes), lookupHalf(differences + 128, other));
}

__attribute__((target("avx2"))) inline __m128i lookup16(const std::uint8_t* differences, __m128i bytes) {
    return _mm256_castsi256_si128(lookup32(differences, _mm256_castsi128_si256(bytes)));
}

}  // namespace

__attribute__((target("avx2"))) void vector(std::uint8_t* out, const std::uint8_t* in, std::size_t length,
                                            const std::uint8_t* differences) {
    std::size_t i = 0;
    for (; i + 32 <= length; i += 32) {
        const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), lookup32(differences, bytes));
    }
    if (i + 16 <= length) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), lookup16(differences, bytes));
        i += 16;
    }
    const std::size_t rest = length - i;
    if (rest == 0) return;
    if (out != in && length >= 16) {
        // The last 16 bytes again: those done twice get the same value twice.
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + length - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + length - 16), lookup16(differences, bytes));
        return;
    }
    // A short piece goes through a buffer of its own: nothing is read or written
    // beyond the bytes given.
    alignas(16) std::uint8_t piece[16] = {};
    std::memcpy(piece, in + i, rest);
    _mm_store_si128(reinterpret_cast<__m128i*>(piece),
                    lookup16(differences, _mm_load_si128(reinterpret_cast<const __m128i*>(piece))));
    std::memcpy(out + i, piece, rest);
}

bool hasVector() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") != 0;
    }();
    return has;
}

#else

bool hasVector() { return false; }
void vector(std::uint8_t*, const std::uint8_t*, std::size_t, const std::uint8_t*) {}

#endif

#ifdef OPL_HAS_VBMI_PATH

OPL_TARGET_VBMI void vbmi(std::uint8_t* out, const std::uint8_t* in, std::size_t length, const std::uint8_t* table) {
    const vbmi_lookup::Quarters quarters = vbmi_lookup::quarters(table);
    std::size_t i = 0;
    for (; i + 64 <= length; i += 64) {
        const __m512i bytes = _mm512_loadu_si512(in + i);
        _mm512_storeu_si512(out + i, vbmi_lookup::lookup64(quarters, bytes));
    }
    if (i == length) return;
    // The rest under a mask: the bytes outside it are neither read nor written.
    const __mmask64 rest = vbmi_lookup::firstBytes(static_cast<std::uint32_t>(length - i));
    const __m512i bytes = _mm512_maskz_loadu_epi8(rest, in + i);
    _mm512_mask_storeu_epi8(out + i, rest, vbmi_lookup::lookup64(quarters, bytes));
}

bool hasVbmi() {
    static const bool has = [] {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx512f") != 0 && __builtin_cpu_supports("avx512bw") != 0 &&
               __builtin_cpu_supports("avx512vbmi") != 0;
    }();
    return has;
}

#else

bool hasVbmi() { return false; }
void vbmi(std::uint8_t*, const std::uint8_t*, std::size_t, const std::uint8_t*) {}

#endif

}  // namespace translation_paths

namespace {
// Where the differences are made at every call, only from this many bytes on.
constexpr std::size_t UNPREPARED_VECTOR_FROM = 256;

translation_paths::Way fastestWay() {
    if (translation_paths::hasVbmi()) return translation_paths::Way::vbmi;
    if (translation_paths::hasVector()) return translation_paths::Way::vector;
    return translation_paths::Way::scalar;
}
}  // namespace

translation_paths::Way translation_paths::chosenWay() {
    static const Way way = [] {
        const Way fastest = fastestWay();
        const Way allowed = widestWayAllowed(std::getenv("OPL_SIMD"));
        return allowed < fastest ? allowed : fastest;
    }();
    return way;
}

void translateBytes(std::uint8_t* out, const std::uint8_t* in, std::size_t length, const std::uint8_t* table) {
    const translation_paths::Way way = translation_paths::chosenWay();
    // The permute path takes the table as it is: nothing to make ready.
    if (length >= translation_paths::VBMI_FROM && way == translation_paths::Way::vbmi) {
        translation_paths::vbmi(out, in, length, table);
    } else if (length >= UNPREPARED_VECTOR_FROM && way >= translation_paths::Way::vector) {
        alignas(32) std::uint8_t differences[256];
        translation_paths::prepareDifferences(differences, table);
        translation_paths::vector(out, in, length, differences);
    } else {
        translation_paths::scalar(out, in, length, table);
    }
}

PreparedTable::PreparedTable() : way_(translation_paths::chosenWay()) {
    for (int i = 0; i < 256; ++i) table_[i] = static_cast<std::uint8_t>(i);
    translation_paths::prepareDifferences(differences_, table_);
}

PreparedTable::PreparedTable(const std::uint8_t* table) : way_(translation_paths::chosenWay()) {
    std::memcpy(table_, table, sizeof table_);
    translation_paths::prepareDifferences(differences_, table_);
}

}  // namespace opl
