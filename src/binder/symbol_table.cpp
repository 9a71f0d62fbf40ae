/*
 * Sorts the names once at construction, so that each lookup can be a binary search over an array
 * that stays unchanged.
 */
#include "binder/symbol_table.h"

#include <algorithm>

namespace opl::obr {

SymbolTable::SymbolTable(std::vector<Entry> names) : entries_(std::move(names)) {
    entries_.shrink_to_fit();
    std::sort(entries_.begin(), entries_.end(), [](const Entry& a, const Entry& b) { return a.first < b.first; });
}

std::optional<SymbolRef> SymbolTable::find(const Name& name) const {
    const auto it = std::lower_bound(entries_.begin(), entries_.end(), name,
                                     [](const Entry& e, const Name& n) { return e.first < n; });
    // Among B and D, a search for C stops at D, hence the comparison.
    if (it == entries_.end() || it->first != name) return std::nullopt;
    return it->second;
}

}  // namespace opl::obr
