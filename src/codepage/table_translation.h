#pragma once
#include <cstddef>
#include <cstdint>

namespace opl {

// Every byte through a 256-entry table: out[i] = table[in[i]]. `out` may be `in` (in
// place); otherwise the two must not overlap. Uses the processor's vector instructions
// where it has them (chosen once, at the first call), else a scalar loop.
void translateBytes(std::uint8_t* out, const std::uint8_t* in, std::size_t length, const std::uint8_t* table);

// A table made ready once for many short translations (one per line of a file): the
// vector path's set-up is done here instead of at every call. Keeps a copy of the table.
class PreparedTable {
public:
    PreparedTable();  // the identity
    explicit PreparedTable(const std::uint8_t* table);
    void translate(std::uint8_t* out, const std::uint8_t* in, std::size_t length) const;  // defined below
    const std::uint8_t* table() const { return table_; }

private:
    alignas(32) std::uint8_t table_[256];
    alignas(32) std::uint8_t differences_[256];  // the vector path's form of the table
    bool vector_ = false;                        // this processor has the vector path
};

// The two ways a translation can go, for the tests that hold them against each other.
namespace translation_paths {
void scalar(std::uint8_t* out, const std::uint8_t* in, std::size_t length, const std::uint8_t* table);
// True when this processor runs vector(); vector() must not be called otherwise.
bool hasVector();
// `differences` as PreparedTable keeps them (prepareDifferences).
void vector(std::uint8_t* out, const std::uint8_t* in, std::size_t length, const std::uint8_t* differences);
void prepareDifferences(std::uint8_t* differences, const std::uint8_t* table);
}  // namespace translation_paths

inline void PreparedTable::translate(std::uint8_t* out, const std::uint8_t* in, std::size_t length) const {
    // Below 32 bytes the vector path costs more than it saves.
    if (length >= 32 && vector_) {
        translation_paths::vector(out, in, length, differences_);
    } else {
        translation_paths::scalar(out, in, length, table_);
    }
}

}  // namespace opl
