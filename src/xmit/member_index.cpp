/*
 * Answers which directory entries share a TTR and whether a member name exists. The constructor
 * builds sorted tables once, and the lookups are binary searches over them.
 */
#include "xmit/member_index.h"

#include <algorithm>

namespace opl {

namespace {

// Sorting by TTR and then index keeps entries with equal TTRs in directory order: (5,0), (3,1),
// (5,2) become TTRs 3, 5, 5 and indices 1, 0, 2.
void fill(std::vector<std::pair<std::uint32_t, std::uint32_t>>& pairs, std::vector<std::uint32_t>& ttrs,
          std::vector<std::uint32_t>& indices) {
    std::sort(pairs.begin(), pairs.end());
    ttrs.reserve(pairs.size());
    indices.reserve(pairs.size());
    for (const auto& [ttr, index] : pairs) {
        ttrs.push_back(ttr);
        indices.push_back(index);
    }
}

}  // namespace

MemberIndex::MemberIndex(const std::vector<MemberEntry>& directory) {
    std::vector<std::pair<std::uint32_t, std::uint32_t>> mains, aliases;
    names_.reserve(directory.size());
    for (std::size_t i = 0; i < directory.size(); ++i) {
        const MemberEntry& entry = directory[i];
        (entry.isAlias() ? aliases : mains).emplace_back(entryTtr(entry), static_cast<std::uint32_t>(i));
        names_.push_back(memberNameOf(entry));
    }
    fill(mains, mains_.ttrs, mains_.indices);
    fill(aliases, aliases_.ttrs, aliases_.indices);
    std::sort(names_.begin(), names_.end());
}

// With those tables, TTR 5 yields indices 0 and 2; an unknown TTR yields an empty span. The span
// points into the table and must not outlive it.
std::span<const std::uint32_t> MemberIndex::find(const ByTtr& table, std::uint32_t ttr) {
    const auto range = std::equal_range(table.ttrs.begin(), table.ttrs.end(), ttr);
    const auto first = static_cast<std::size_t>(range.first - table.ttrs.begin());
    const auto count = static_cast<std::size_t>(range.second - range.first);
    return std::span<const std::uint32_t>(table.indices).subspan(first, count);
}

// Relies on the constructor having sorted names_.
bool MemberIndex::hasName(const MemberName& name) const {
    return std::binary_search(names_.begin(), names_.end(), name);
}

}  // namespace opl
