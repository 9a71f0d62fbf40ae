#include "module_comparison.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <tuple>
#include <vector>

#include "loadmod/load_module_attributes.h"

namespace opl::fixture {

namespace {

std::string entryName(const CesdEntry& e) { return std::string(e.raw.begin(), e.raw.begin() + 8); }

// What a relocation item means, independent of ESDID numbering: its place, its flag and
// the name and type of what it points at.
using Relocation = std::tuple<std::uint32_t, std::uint8_t, std::string, std::uint8_t>;

std::map<std::uint16_t, const CesdEntry*> byEsdid(const LoadModule& m) {
    std::map<std::uint16_t, const CesdEntry*> out;
    for (const CesdEntry& e : m.cesd) out.emplace(e.esdid, &e);  // the first of an ESDID, as the reader takes it
    return out;
}

std::vector<Relocation> relocations(const LoadModule& m, const CesdEntry& section) {
    const auto index = byEsdid(m);
    std::vector<Relocation> out;
    for (const RldItem& item : section.rld) {
        const auto t = index.find(item.rPointer());
        out.emplace_back(item.address(), item.flag(), t == index.end() ? std::string() : entryName(*t->second),
                         t == index.end() ? 0xFF : t->second->type());
    }
    // Allowed difference: delink writes each section's items sorted, so their order
    // within a section is not the module's own.
    std::sort(out.begin(), out.end());
    return out;
}

}  // namespace

void compareModules(const LoadModule& original, const LoadModule& relinked) {
    // Sections: names, types, addresses, lengths, and byte 12 (AMODE, RMODE, read-only).
    std::set<std::tuple<std::string, std::uint8_t, std::uint32_t, std::uint32_t, std::uint8_t>> a, b;
    std::set<std::pair<std::string, std::uint32_t>> la, lb;
    for (const CesdEntry& e : original.cesd) {
        if (isSectionType(e.type())) a.emplace(entryName(e), e.type(), e.address, e.length, e.raw[12]);
        if (e.type() == CESD_LR) la.emplace(entryName(e), e.address);
    }
    for (const CesdEntry& e : relinked.cesd) {
        if (isSectionType(e.type())) b.emplace(entryName(e), e.type(), e.address, e.length, e.raw[12]);
        if (e.type() == CESD_LR) lb.emplace(entryName(e), e.address);
    }
    EXPECT_EQ(a, b) << "sections";
    EXPECT_EQ(la, lb) << "labels";

    // Attributes, entry point, AMODE and RMODE.
    const LoadModuleAttributes& x = original.attributes;
    const LoadModuleAttributes& y = relinked.attributes;
    EXPECT_EQ(x.moduleSize, y.moduleSize);
    EXPECT_EQ(x.entryPoint, y.entryPoint);
    EXPECT_EQ(x.amode, y.amode);
    EXPECT_EQ(x.rmodeAny, y.rmodeAny);
    EXPECT_EQ(x.acPresent, y.acPresent);
    EXPECT_EQ(x.authorizationCode, y.authorizationCode);
    EXPECT_EQ(x.ssiPresent, y.ssiPresent);
    EXPECT_EQ(x.ssi, y.ssi);
    EXPECT_EQ(x.refreshable, y.refreshable);
    EXPECT_EQ(x.reentrant, y.reentrant);
    EXPECT_EQ(x.reusable, y.reusable);
    EXPECT_EQ(x.test, y.test);
    EXPECT_EQ(x.onlyLoadable, y.onlyLoadable);
    EXPECT_EQ(x.notExecutable, y.notExecutable);
    EXPECT_EQ(x.pageAlign, y.pageAlign);

    // Aliases: names and entry points.
    std::vector<std::pair<std::string, std::uint32_t>> aa, ab;
    for (const MemberEntry& e : original.aliases)
        aa.emplace_back(std::string(e.bytes.begin(), e.bytes.begin() + 8), decodeLoadModuleAttributes(e).entryPoint);
    for (const MemberEntry& e : relinked.aliases)
        ab.emplace_back(std::string(e.bytes.begin(), e.bytes.begin() + 8), decodeLoadModuleAttributes(e).entryPoint);
    std::sort(aa.begin(), aa.end());
    std::sort(ab.begin(), ab.end());
    EXPECT_EQ(aa, ab) << "aliases";

    // Text of every section, byte for byte. Allowed difference: the bytes between a
    // section's end and the next doubleword, which are often not zero in the original
    // and which no deck carries.
    ASSERT_EQ(original.text.size(), relinked.text.size());
    for (const CesdEntry& e : original.cesd) {
        if (!isSectionType(e.type()) || e.type() == CESD_CM || e.type() == CESD_CM_QUAD || e.length == 0) continue;
        const auto from = original.text.begin() + e.address;
        EXPECT_TRUE(std::equal(from, from + e.length, relinked.text.begin() + e.address))
            << "text of section " << entryName(e);
    }

    // Relocation items of every section; translator data of every SD.
    const auto other = [&](const CesdEntry& e) -> const CesdEntry* {
        for (const CesdEntry& r : relinked.cesd)
            if (r.type() == e.type() && r.address == e.address && entryName(r) == entryName(e)) return &r;
        return nullptr;
    };
    for (const CesdEntry& e : original.cesd) {
        if (!isSectionType(e.type())) continue;
        const CesdEntry* r = other(e);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(relocations(original, e), relocations(relinked, *r)) << "RLD of " << entryName(e);
        EXPECT_EQ(e.translatorCount, r->translatorCount) << "translator of " << entryName(e);
        EXPECT_TRUE(std::equal(e.translator.begin(), e.translator.begin() + 15 * e.translatorCount, r->translator.begin()));
    }
    // Allowed differences not checked: the linkage editor IDR (this binder and the day of
    // the run), the CESD's order and ESDIDs (null entries and alias-only entries are not
    // made again), byte 12 of label entries, and the record layout.
}

}  // namespace opl::fixture
