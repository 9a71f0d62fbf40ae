/*
 * Finds catalogue rows by binary search, which needs them in ascending order of number.
 */
#include "codepage/code_page_catalogue.h"

#include <algorithm>

namespace opl {

const CodePageEntry* findCodePageEntry(std::uint32_t number) {
    const std::span<const CodePageEntry> rows = codePageCatalogue();
    const auto it = std::lower_bound(rows.begin(), rows.end(), number,
        [](const CodePageEntry& row, std::uint32_t n) { return row.number < n; });
    // The search stops at the first row not below the number, so a missing number lands on the
    // next row.
    if (it == rows.end() || it->number != number) return nullptr;
    return &*it;
}

std::uint32_t codePageKind(std::uint32_t number) {
    const CodePageEntry* entry = findCodePageEntry(number);
    return entry == nullptr ? CODE_PAGE_NONE : entry->kind;
}

}  // namespace opl
