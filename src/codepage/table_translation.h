#pragma once
#include <cstddef>
#include <cstdint>

namespace opl {

// Every byte through a 256-entry table: out[i] = table[in[i]]. `out` may be `in` (in
// place); otherwise the two must not overlap. Uses the processor's vector instructions
// where it has them (AVX-512 VBMI, else AVX2; chosenWay()), else a scalar loop.
void translateBytes(std::uint8_t* out, const std::uint8_t* in, std::size_t length, const std::uint8_t* table);

// The ways a translation can go, for the tests that hold them against each other.
namespace translation_paths {
enum class Way : std::uint8_t { scalar, vector, vbmi };
void scalar(std::uint8_t* out, const std::uint8_t* in, std::size_t length, const std::uint8_t* table);
// True when this processor runs vector() (AVX2); vector() must not be called otherwise.
bool hasVector();
// `differences` as PreparedTable keeps them (prepareDifferences).
void vector(std::uint8_t* out, const std::uint8_t* in, std::size_t length, const std::uint8_t* differences);
void prepareDifferences(std::uint8_t* differences, const std::uint8_t* table);
// True when this processor runs vbmi() (AVX-512 F, BW and VBMI); vbmi() must not be
// called otherwise. vbmi() takes the table itself, and reads and writes no byte
// outside the `length` given, whatever the length.
bool hasVbmi();
void vbmi(std::uint8_t* out, const std::uint8_t* in, std::size_t length, const std::uint8_t* table);
// The way the translations take: the fastest this processor has, no wider than OPL_SIMD
// allows (widestWayAllowed); chosen once, at the first call.
Way chosenWay();
// From this length on vbmi() costs less than the scalar loop (measured: the same near
// eight bytes, a quarter at 80).
inline constexpr std::size_t VBMI_FROM = 10;
}  // namespace translation_paths

// A table made ready once for many short translations (one per line of a file): the
// vector path's set-up is done here instead of at every call. Keeps a copy of the table.
class PreparedTable {
public:
    PreparedTable();  // the identity
    explicit PreparedTable(const std::uint8_t* table);
    void translate(std::uint8_t* out, const std::uint8_t* in, std::size_t length) const;  // defined below
    const std::uint8_t* table() const { return table_; }
    translation_paths::Way way() const { return way_; }

private:
    alignas(64) std::uint8_t table_[256];        // in the cache lines that vbmi() reads
    alignas(32) std::uint8_t differences_[256];  // the AVX2 path's form of the table
    translation_paths::Way way_;                 // chosenWay()
};

inline void PreparedTable::translate(std::uint8_t* out, const std::uint8_t* in, std::size_t length) const {
    if (way_ == translation_paths::Way::vbmi && length >= translation_paths::VBMI_FROM) {
        translation_paths::vbmi(out, in, length, table_);
    } else if (way_ == translation_paths::Way::vector && length >= 32) {
        // Below 32 bytes the AVX2 path costs more than it saves.
        translation_paths::vector(out, in, length, differences_);
    } else {
        translation_paths::scalar(out, in, length, table_);
    }
}

}  // namespace opl
