/*
 * Builds the directory entry of a load module from its attributes, for the member itself or for an
 * alias. Bytes are appended strictly in order, so each field's offset depends on everything pushed
 * before it. The length indicator in byte 11 is filled in last, once the size is known.
 */
#include "loadmod/load_module_entry.h"

#include <algorithm>
#include <vector>

namespace opl {

namespace {

void put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void put24(std::vector<std::uint8_t>& b, std::uint32_t v) {
    b.push_back(static_cast<std::uint8_t>(v >> 16));
    put16(b, v & 0xFFFF);
}

}  // namespace

MemberEntry loadModuleEntry(const LoadModuleAttributes& a, const std::uint8_t* name, std::uint32_t entryPoint,
                            const std::uint8_t* memberName, const EntryRecordFacts& facts) {
    // A null memberName means the entry is the member's own; otherwise both name and memberName
    // must supply 8 bytes.
    const bool alias = memberName != nullptr;
    std::vector<std::uint8_t> e(name, name + 8);
    e.resize(20, 0);  // TTR, indicator, text TTR, zero, note list TTR and count
    // X'80' and X'02' of byte 21 as every module of the linkage editor has them.
    std::uint8_t attributes1 = 0, attributes2 = 0x80 | 0x02;
    if (a.reentrant) attributes1 |= 0x80;
    if (a.reusable) attributes1 |= 0x40;
    if (a.test) attributes1 |= 0x10;
    if (a.onlyLoadable) attributes1 |= 0x08;
    if (!a.notExecutable) attributes1 |= 0x02;
    if (facts.oneTextRecordWithoutRld) attributes1 |= 0x01;
    if (facts.textAtZero) attributes2 |= 0x40;
    // The member's entry point, in an alias's entry too.
    if (a.entryPoint == 0) attributes2 |= 0x20;
    if (!facts.hasRld) attributes2 |= 0x10;
    if (a.notEditable) attributes2 |= 0x08;
    if (facts.hasSym) attributes2 |= 0x04;
    if (a.refreshable) attributes2 |= 0x01;
    e.push_back(attributes1);
    e.push_back(attributes2);
    put24(e, a.moduleSize);
    put16(e, facts.firstTextLength);
    // Lands at bytes 27 to 29, where dumpLoadModule reads an alias's entry point.
    put24(e, entryPoint);
    std::uint8_t flags1 = 0x80, flags2 = static_cast<std::uint8_t>(a.amode & 0x03);
    if (a.pageAlign) flags1 |= 0x20;
    if (a.ssiPresent) flags1 |= 0x10;
    if (a.acPresent) flags1 |= 0x08;
    if (a.rmodeAny) flags2 |= 0x10;
    // With amode 2 an alias gets X'0A' here, a member X'02'.
    if (alias) flags2 |= static_cast<std::uint8_t>((a.amode & 0x03) << 2);  // the alias entry's AMODE
    e.push_back(flags1);
    e.push_back(flags2);
    e.push_back(0);
    if (alias) {
        put24(e, a.entryPoint);
        e.insert(e.end(), memberName, memberName + 8);
    }
    if (a.ssiPresent) {
        // The fixed part ends at 33 bytes, so a member needs a pad byte before the SSI; an alias,
        // at 44, does not.
        if (e.size() % 2 != 0) e.push_back(0);
        e.insert(e.end(), a.ssi.begin(), a.ssi.end());
    }
    if (a.acPresent) e.insert(e.end(), {0x01, a.authorizationCode});
    // Byte 11 counts halfwords, so an odd size would lose its last byte.
    if (e.size() % 2 != 0) e.push_back(0);
    MemberEntry out;
    std::copy(e.begin(), e.end(), out.bytes.begin());
    out.length = static_cast<std::uint32_t>(e.size());
    // A plain member has 34 bytes, 11 halfwords, giving X'2B'; a plain alias has 44, giving X'B0'.
    out.bytes[11] = static_cast<std::uint8_t>((alias ? 0x80 : 0x00) | 0x20 | ((e.size() - 12) / 2));
    return out;
}

}  // namespace opl
