#pragma once
#include <optional>
#include <utility>
#include <vector>

#include "binder/bind_input.h"
#include "binder/symbol_ref.h"

namespace opl::obr {

// The names a module defines, looked up by name: 16 bytes a name in one sorted array, as
// a module may define tens of thousands and the table lives beside its relocation.
class SymbolTable {
public:
    using Entry = std::pair<Name, SymbolRef>;

    SymbolTable() = default;
    // From names in any order, each once.
    explicit SymbolTable(std::vector<Entry> names);

    std::optional<SymbolRef> find(const Name& name) const;
    std::size_t size() const { return entries_.size(); }

private:
    std::vector<Entry> entries_;
};

}  // namespace opl::obr
