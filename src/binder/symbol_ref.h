#pragma once
#include <cstdint>

namespace opl::obr {

// What a deck's ESDID or a name stands for once read.
enum class SymbolKind : std::uint8_t { none, section, common, pseudoRegister, label, external };

struct SymbolRef {
    SymbolKind kind = SymbolKind::none;
    std::uint32_t index = 0;
    bool operator==(const SymbolRef&) const = default;
};

}  // namespace opl::obr
