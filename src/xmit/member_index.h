#pragma once
#include <array>
#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "xmit/xmit_file.h"

namespace opl {

// A member name as the directory holds it: 8 EBCDIC bytes, blank-padded.
using MemberName = std::array<std::uint8_t, 8>;

inline MemberName memberNameOf(const MemberEntry& entry) {
    MemberName name;
    for (std::size_t i = 0; i < name.size(); ++i) name[i] = entry.bytes[i];
    return name;
}
// The TTR of an entry's first block, as the count fields give it.
inline std::uint32_t entryTtr(const MemberEntry& entry) {
    return (std::uint32_t{entry.bytes[8]} << 16) | (std::uint32_t{entry.bytes[9]} << 8) | entry.bytes[10];
}

// Lookups in a PDS directory by TTR and by name, sorted once, so that finding the entry
// of every member (and the main member of every alias) stays near-linear in the number
// of members. Holds indices into the directory it was built from, which must not change.
class MemberIndex {
public:
    MemberIndex() = default;
    explicit MemberIndex(const std::vector<MemberEntry>& directory);

    // Directory indices of the main entries (not aliases) with this TTR, in directory order.
    std::span<const std::uint32_t> mainEntries(std::uint32_t ttr) const { return find(mains_, ttr); }
    // Directory indices of the aliases with this TTR, in directory order.
    std::span<const std::uint32_t> aliasEntries(std::uint32_t ttr) const { return find(aliases_, ttr); }
    // True when a main entry or an alias has this name.
    bool hasName(const MemberName& name) const;

private:
    // TTRs and directory indices, sorted by TTR, then index; `indices` in the same order.
    struct ByTtr {
        std::vector<std::uint32_t> ttrs;
        std::vector<std::uint32_t> indices;
    };
    static std::span<const std::uint32_t> find(const ByTtr& table, std::uint32_t ttr);

    ByTtr mains_;
    ByTtr aliases_;
    std::vector<MemberName> names_;  // sorted
};

}  // namespace opl
