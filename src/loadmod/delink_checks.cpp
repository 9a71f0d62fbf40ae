#include "loadmod/delink_checks.h"

#include <algorithm>
#include <cstdint>
#include <vector>

#include "common/string_format.h"
#include "loadmod/rld_flags.h"

namespace opl {

namespace {

constexpr std::uint32_t NO_ENTRY = UINT32_MAX;

bool carriesText(std::uint8_t type) {
    return type == CESD_SD || type == CESD_PC || type == CESD_SD_QUAD || type == CESD_PC_QUAD;
}

Status refuse(std::string message) { return Status::failure(RC_REFUSED, std::move(message)); }

// ESDIDs identify the symbols of the RLD, of the labels and of the IDR data: a module in
// which two entries share one cannot be delinked without guessing which is meant.
Status checkEsdids(const LoadModule& m, std::vector<std::uint32_t>& byEsdid) {
    byEsdid.assign(0x10000, NO_ENTRY);
    for (std::size_t i = 0; i < m.cesd.size(); ++i) {
        const CesdEntry& e = m.cesd[i];
        if (byEsdid[e.esdid] != NO_ENTRY)
            return refuse(formatText("Load module CESD ESID value %.4X is defined twice", unsigned{e.esdid}));
        byEsdid[e.esdid] = static_cast<std::uint32_t>(i);
        if (e.translatorCount > 2 || e.identifyLength > e.identify.size())
            return refuse(formatText("Load module IDR data of ESID value %.4X is invalid", unsigned{e.esdid}));
    }
    return Status::success();
}

// A deck starts at a section or pseudo register: without one there would be statements
// and nothing for them to bind.
Status checkSomethingToBind(const LoadModule& m) {
    for (const CesdEntry& e : m.cesd)
        if (isSectionType(e.type()) || e.type() == CESD_PR) return Status::success();
    return refuse("Load module contains no sections");
}

// Sections with text must lie in the text buffer and not share bytes: the deck writes
// each section's text once, so overlapping sections would duplicate bytes in the relinked
// module (and a few CESD entries could multiply the output).
Status checkSections(const LoadModule& m) {
    std::vector<std::size_t> withText;
    for (std::size_t i = 0; i < m.cesd.size(); ++i) {
        const CesdEntry& e = m.cesd[i];
        if (!carriesText(e.type()) || e.length == 0) continue;
        if (std::uint64_t{e.address} + e.length > m.text.size())
            return refuse(
                formatText("Load module section ESID value %.4X reaches beyond the text", unsigned{e.esdid}));
        withText.push_back(i);
    }
    std::stable_sort(withText.begin(), withText.end(),
                     [&](std::size_t a, std::size_t b) { return m.cesd[a].address < m.cesd[b].address; });
    for (std::size_t k = 1; k < withText.size(); ++k) {
        const CesdEntry& before = m.cesd[withText[k - 1]];
        const CesdEntry& e = m.cesd[withText[k]];
        if (e.address < std::uint64_t{before.address} + before.length)
            return refuse(formatText("Load module section ESID value %.4X overlaps section ESID value %.4X",
                                     unsigned{e.esdid}, unsigned{before.esdid}));
    }
    return Status::success();
}

// A label definition's deck offset is its distance from its section's start.
Status checkLabels(const LoadModule& m, const std::vector<std::uint32_t>& byEsdid) {
    for (const CesdEntry& e : m.cesd) {
        if (e.type() != CESD_LR) continue;
        const std::uint32_t owner = byEsdid[e.ownerEsdid];
        if (owner == NO_ENTRY || (!isSectionType(m.cesd[owner].type()) && m.cesd[owner].type() != CESD_PR)) continue;
        const CesdEntry& s = m.cesd[owner];
        // A label definition belongs to code: common and pseudo registers hold none.
        if (!carriesText(s.type()))
            return refuse(formatText("Load module label ESID value %.4X is not in a control section", unsigned{e.esdid}));
        if (e.address < s.address || e.address > std::uint64_t{s.address} + s.length)
            return refuse(
                formatText("Load module label ESID value %.4X lies outside its section", unsigned{e.esdid}));
    }
    return Status::success();
}

// Every address constant is read and rewritten in the text and described on an RLD card
// relative to its section; every R pointer must name a symbol (only CXD items name none).
Status checkRelocation(const LoadModule& m, const std::vector<std::uint32_t>& byEsdid) {
    for (const CesdEntry& s : m.cesd) {
        // Address constants lie in control sections; the reader puts them nowhere else.
        if (!s.rld.empty() && !carriesText(s.type()))
            return refuse(formatText("Load module RLD position ESID value %.4X is not defined", unsigned{s.esdid}));
        for (const RldItem& item : s.rld) {
            const std::uint16_t r = item.rPointer();
            if (r == 0 ? !isCxd(item.flag()) : byEsdid[r] == NO_ENTRY)
                return refuse(formatText("Load module RLD relocation ESID value %.4X is not defined", unsigned{r}));
            const std::uint64_t end = std::uint64_t{item.address()} + rldConstantLength(item.flag());
            if (end > m.text.size())
                return refuse(formatText("Load module address constant at %.6X reaches beyond the text",
                                         unsigned{item.address()}));
            if (item.address() < s.address || end > std::uint64_t{s.address} + s.length)
                return refuse(formatText("Load module address constant at %.6X lies outside section ESID value %.4X",
                                         unsigned{item.address()}, unsigned{s.esdid}));
        }
    }
    return Status::success();
}

Status checkSymCards(const LoadModule& m) {
    for (const CesdEntry& e : m.cesd)
        for (const std::uint32_t card : e.symCards)
            if (std::uint64_t{card} + 80 > m.symData.size()) return refuse("Load module SYM data is invalid");
    return Status::success();
}

}  // namespace

Status checkDelinkInput(const LoadModule& module) {
    std::vector<std::uint32_t> byEsdid;
    if (Status s = checkEsdids(module, byEsdid); s.failed()) return s;
    if (Status s = checkSomethingToBind(module); s.failed()) return s;
    if (Status s = checkSections(module); s.failed()) return s;
    if (Status s = checkLabels(module, byEsdid); s.failed()) return s;
    if (Status s = checkRelocation(module, byEsdid); s.failed()) return s;
    return checkSymCards(module);
}

}  // namespace opl
