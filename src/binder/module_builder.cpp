/*
 * Turns the laid-out input into a load module in two steps. buildCesdAndText numbers the output
 * entries, writes each number back into the input as outputEsdid, and moves the text to its final
 * addresses. finishModule then settles the attributes, entry point, aliases and directory entries,
 * and reads the CESD that the first step made, relocation items included. Both steps use up parts
 * of the input: the text goes in the first and the symbol data in the second, so neither can be
 * run again on the same input.
 */
#include "binder/module_builder.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <unordered_map>
#include <unordered_set>

#include "binder/addressing_modes.h"
#include "common/big_endian.h"
#include "loadmod/load_module_entry.h"
#include "loadmod/load_module_writer.h"

namespace opl::obr {

namespace {

// Fills the raw record and the decoded fields from the same values, so that the two agree: name in
// bytes 0 to 7, type in 8, address in 9 to 11, flags in 12, length in 13 to 15. Address and length
// have 24 bits in the record. A caller that changes raw afterwards must change the decoded field
// as well.
CesdEntry makeEntry(const Name& name, std::uint8_t type, std::uint32_t address, std::uint8_t flags, std::uint32_t length,
                    std::uint16_t esdid) {
    CesdEntry e;
    std::memcpy(e.raw.data(), name.data(), 8);
    e.raw[8] = type;
    putBE24(e.raw.data() + 9, address);
    e.raw[12] = flags;
    putBE24(e.raw.data() + 13, length);
    e.esdid = esdid;
    e.address = address;
    e.length = length;
    return e;
}

struct EntryPoint {
    bool found = false;
    std::uint32_t address = 0;
};

// Only sections and labels have an address that can be entered; every other kind counts as not
// found. A label at offset X'20' of a section placed at X'1000' gives X'1020'.
EntryPoint addressOf(const BindInput& input, const SymbolTable& table, const Name& name) {
    const std::optional<SymbolRef> ref = table.find(name);
    if (!ref) return {};
    switch (ref->kind) {
    case SymbolKind::section: return {true, input.sections[ref->index].moduleAddress};
    case SymbolKind::label: {
        const InputLabel& l = input.labels[ref->index];
        return {true, input.sections[l.section].moduleAddress + l.offset};
    }
    default: return {};
    }
}

}  // namespace

void buildCesdAndText(BindInput& input, const ModuleLayout& layout, LoadModule& module) {
    module.cesd.clear();
    // Made at its size at once: a module may have tens of thousands of entries, and the
    // relocated items are about to come beside them.
    std::size_t entries = input.sections.size() + input.labels.size() + input.pseudoRegisters.size();
    for (const InputCommon& c : input.commons) entries += c.section ? 0 : 1;
    // A name referred to several times is counted each time but gets one entry, so the sum may be
    // too high but not too low, and the vector does not grow while it is filled.
    for (const InputExternal& e : input.externals) entries += e.resolved.kind == SymbolKind::none ? 1 : 0;
    module.cesd.reserve(entries);
    // Grouped beforehand, so that each label can be written right after its section without
    // searching all labels for every section.
    std::vector<std::vector<std::uint32_t>> labelsOf(input.sections.size());
    for (std::uint32_t i = 0; i < input.labels.size(); ++i) labelsOf[input.labels[i].section].push_back(i);
    // An ESDID is the entry's position counted from 1: with three entries made, the next is 4.
    // Each new entry must therefore be pushed before next is called for another one.
    auto next = [&] { return static_cast<std::uint16_t>(module.cesd.size() + 1); };

    for (std::uint32_t i = 0; i < input.sections.size(); ++i) {
        InputSection& s = input.sections[i];
        s.outputEsdid = next();
        CesdEntry e = makeEntry(s.name, s.type, s.moduleAddress, s.flags, s.length, s.outputEsdid);
        // translator and identify count from 1, and 0 means that the section has none.
        if (s.translator > 0) {
            e.translatorCount = input.translators[s.translator - 1].count;
            e.translator = input.translators[s.translator - 1].data;
        }
        if (s.identify > 0) {
            const std::vector<std::uint8_t>& data = input.statements.identify[s.identify - 1].data;
            e.identifyLength = static_cast<std::uint8_t>(data.size());
            std::copy(data.begin(), data.end(), e.identify.begin());
        }
        module.cesd.push_back(std::move(e));
        for (std::uint32_t l : labelsOf[i]) {
            InputLabel& label = input.labels[l];
            label.outputEsdid = next();
            CesdEntry le = makeEntry(label.name, CESD_LR, s.moduleAddress + label.offset, 0, 0, label.outputEsdid);
            // A label has no length; bytes 14 and 15 hold the ESDID of its section instead, and
            // the 0 passed as length keeps byte 13 clear.
            putBE16(le.raw.data() + 14, s.outputEsdid);
            le.ownerEsdid = s.outputEsdid;
            module.cesd.push_back(std::move(le));
        }
    }
    for (InputCommon& c : input.commons) {
        // A common area that a section of the same module stands for gets no entry of its own but
        // shares the section's number, so the sections must have been numbered first.
        if (c.section) {
            c.outputEsdid = input.sections[*c.section].outputEsdid;
            continue;
        }
        c.outputEsdid = next();
        CesdEntry e = makeEntry(c.name, c.quad ? CESD_CM_QUAD : CESD_CM, c.moduleAddress, c.flags, c.length, c.outputEsdid);
        module.cesd.push_back(std::move(e));
    }
    for (InputPseudoRegister& p : input.pseudoRegisters) {
        p.outputEsdid = next();
        // For a pseudo register the address field holds the displacement and the flag byte the
        // alignment less one: alignment 8 is written as 7.
        module.cesd.push_back(makeEntry(p.name, CESD_PR, p.displacement, static_cast<std::uint8_t>(p.alignment - 1),
                                        p.length, p.outputEsdid));
    }
    std::unordered_map<Name, std::uint16_t, NameHash> unresolved;
    for (InputExternal& e : input.externals) {
        if (e.resolved.kind != SymbolKind::none) continue;
        // next only looks at the size, so a number offered for a name already in the map is lost
        // without leaving a gap. If X first gets 9, its second reference also gets 9 and no entry
        // is added; type and neverCall are those of the first reference.
        auto [it, fresh] = unresolved.emplace(e.name, next());
        e.outputEsdid = it->second;
        if (!fresh) continue;
        // Address 0, no flags, and X'004040' as the linkage editor leaves an unresolved
        // reference; byte 13 = 6 marks one that is never to be resolved.
        CesdEntry ce = makeEntry(e.name, e.type, 0, 0, 0, e.outputEsdid);
        ce.raw[13] = e.neverCall ? 0x06 : 0x00;
        ce.raw[14] = 0x40;
        ce.raw[15] = 0x40;
        // Bytes 13 to 15 hold marks here and no length, so the decoded length stays 0.
        ce.length = 0;
        module.cesd.push_back(std::move(ce));
    }

    // The text read becomes the module's. Sections that PAGE put further on move there,
    // the last first, so that none overwrites one not yet moved; where one was is cleared.
    if (layout.reordered) {
        // ORDER may put a section before one read earlier: moved in place it could
        // overwrite one not yet moved, so the text is put together anew.
        module.text.assign(layout.moduleSize, 0);
        for (const InputSection& s : input.sections) {
            // A section may be longer than the text read for it. With 100 bytes of text, a section
            // at offset 80 with length 40 gets 20 bytes, and the other 20 stay zero.
            const std::size_t available = input.text.size() > s.textOffset ? input.text.size() - s.textOffset : 0;
            const std::size_t n = std::min<std::size_t>(s.length, available);
            if (n > 0) std::memcpy(module.text.data() + s.moduleAddress, input.text.data() + s.textOffset, n);
        }
        // The swap gives the memory back at once, which clear would not do; until here the text is
        // held twice.
        std::vector<std::uint8_t>().swap(input.text);
        return;
    }
    module.text = std::move(input.text);
    // Gives the text its final size before the moves below, which write beyond the old end.
    module.text.resize(layout.moduleSize, 0);
    for (auto s = input.sections.rbegin(); s != input.sections.rend(); ++s) {
        if (s->moduleAddress == s->textOffset || s->length == 0) continue;
        std::uint8_t* base = module.text.data();
        // The old and new places may overlap, which memcpy does not allow.
        std::memmove(base + s->moduleAddress, base + s->textOffset, s->length);
        // Clears only what the section has left. Moved from X'100' to X'200' with length X'300',
        // it still covers X'200' to X'3FF' of its old place, so just X'100' bytes are cleared. The
        // subtraction needs moduleAddress to be above textOffset, as it is when sections only move
        // up.
        std::memset(base + s->textOffset, 0, std::min(s->length, s->moduleAddress - s->textOffset));
    }
}

void finishModule(BindInput& input, const SymbolTable& table, const ModuleLayout& layout, const BinderParms& parms,
                  std::time_t when, LoadModule& module, Diagnostics& d) {
    const ModuleStatements& st = input.statements;
    LoadModuleAttributes& a = module.attributes;
    // Starts from the defaults, so that nothing from an earlier use of the module remains.
    a = LoadModuleAttributes{};
    a.moduleSize = layout.moduleSize;
    // SETOPT's REUS= stands over the PARM's RENT, REUS and REFR.
    a.refreshable = st.reusabilityGiven ? st.refreshable : parms.refreshable;
    a.reentrant = st.reusabilityGiven ? st.reentrant : parms.reentrant;
    a.reusable = st.reusabilityGiven ? st.reusable : parms.reusable;
    a.test = st.test || parms.test;
    a.onlyLoadable = st.onlyLoadable || parms.onlyLoadable;
    a.pageAlign = layout.pageAligned;
    if (st.ssi) {
        a.ssiPresent = true;
        a.ssi = *st.ssi;
    }
    // The linkage editor always writes the authorization code, 0 unless SETCODE says.
    a.acPresent = true;
    // SETCODE stands over the PARM, and 0 is used when neither gives a code.
    a.authorizationCode = st.authorizationCode.value_or(parms.authorizationCode.value_or(0));

    // Entry point: ENTRY, else the first END card that names one, else the module's start.
    EntryPoint entry;
    const InputSection* entrySection = nullptr;
    // An ENTRY name that is not defined is reported, and the search then goes on to the END card
    // and the module's start, so the module still gets an entry point.
    if (st.entry) {
        entry = addressOf(input, table, st.entry->name);
        if (!entry.found)
            d.report(RC_TRUNCATED, 601, st.entry->where, "entry name " + nameText(st.entry->name) + " is not defined in the module");
    }
    if (!entry.found && input.endEntry) {
        const EndEntry& e = *input.endEntry;
        // An END card that points into a section gives an offset from it; one that gives a name is
        // looked up like ENTRY.
        if (e.symbol.kind == SymbolKind::section) {
            entry = {true, input.sections[e.symbol.index].moduleAddress + e.offset};
        } else if (e.name) {
            entry = addressOf(input, table, *e.name);
            if (!entry.found)
                d.report(RC_TRUNCATED, 602, e.where, "entry name " + nameText(*e.name) + " is not defined in the module");
        }
    }
    if (!entry.found && !input.sections.empty()) entry = {true, input.sections.front().moduleAddress};
    a.entryPoint = entry.address;
    // The section that holds the entry point helps to decide the addressing modes, and the pointer
    // stays null when there is none. A section of length 0 counts as one byte long, so that an
    // entry at its very address is still matched.
    for (const InputSection& s : input.sections)
        if (entry.address >= s.moduleAddress && entry.address < s.moduleAddress + std::max<std::uint32_t>(s.length, 1)) {
            entrySection = &s;
            break;
        }
    const AddressingModes modes = decideAddressingModes(input, entrySection, parms, d);
    a.amode = modes.amode;
    a.rmodeAny = modes.rmodeAny;

    bool hasRld = false;
    for (const CesdEntry& e : module.cesd) hasRld = hasRld || !e.rld.empty();
    bool textAtZero = false;
    for (const InputSection& s : input.sections)
        if (s.moduleAddress == 0 && s.length > 0) textAtZero = true;

    // Aliases, with their entry points. An alias may name another alias as its entry.
    const Name memberName = st.moduleName ? st.moduleName->name : nameFromText("");
    struct Alias {
        const AliasRequest* request;
        std::optional<std::uint32_t> entry;
    };
    std::vector<Alias> aliases;
    std::unordered_map<Name, std::size_t, NameHash> aliasIndex;
    for (const AliasRequest& r : st.aliases) {
        if (r.name == memberName) {
            d.report(RC_WARNING, 610, r.where, "alias " + nameText(r.name) + " is the module's own name; it is left out");
            continue;
        }
        // The number stored is the place the alias is about to take in aliases, so the push below
        // must follow without another in between.
        if (!aliasIndex.emplace(r.name, aliases.size()).second) {
            d.report(RC_WARNING, 611, r.where, "alias " + nameText(r.name) + " is given twice; the first stands");
            continue;
        }
        aliases.push_back(Alias{&r, std::nullopt});
    }
    // Aliases left out are marked and not erased, because aliasIndex and the walk below refer to
    // them by position.
    std::vector<bool> keep(aliases.size(), true);
    // Follows each alias to an address. If A names B as its entry, and B names a label at X'40', A
    // is walked from itself to B and both get X'40'. At each step a symbol of the module comes
    // before the module's own name, and that before another alias.
    for (std::size_t i = 0; i < aliases.size(); ++i) {
        // Holds the aliases passed on this walk, starting with the alias itself. A second visit
        // means a circle, and as each step must add a new one, the walk ends.
        std::unordered_set<std::size_t> seen{i};
        std::size_t at = i;
        for (;;) {
            const AliasRequest& r = *aliases[at].request;
            const Name& target = r.entry ? *r.entry : r.name;
            const EntryPoint p = addressOf(input, table, target);
            if (p.found) {
                aliases[i].entry = p.address;
                break;
            }
            if (!r.entry) {
                aliases[i].entry = a.entryPoint;  // an alias that is no name in the module enters at the main entry
                break;
            }
            if (*r.entry == memberName) {
                aliases[i].entry = a.entryPoint;
                break;
            }
            const auto other = aliasIndex.find(*r.entry);
            if (other == aliasIndex.end()) {
                d.report(RC_TRUNCATED, 612, aliases[i].request->where, "entry name " + nameText(*r.entry) + " of alias " +
                                                                          nameText(aliases[i].request->name) +
                                                                          " is not defined; the alias is left out");
                keep[i] = false;
                break;
            }
            if (!seen.insert(other->second).second) {
                d.report(RC_TRUNCATED, 613, aliases[i].request->where, "alias " + nameText(aliases[i].request->name) +
                                                                          " names its entry through a circle of aliases; it is left out");
                keep[i] = false;
                break;
            }
            at = other->second;
        }
    }

    // LET lets errors pass, but never a module that lacks text or relocation.
    a.notExecutable = (d.highest() >= RC_TRUNCATED && !parms.let) || d.damaged() || parms.notExecutable;

    // The entries as the model holds them; the writer of the records makes them again
    // with what only the laid-out records tell (the first text record and its TTR).
    EntryRecordFacts facts;
    facts.hasRld = hasRld;
    facts.textAtZero = textAtZero;
    // Must be read before symData is moved away at the end.
    facts.hasSym = !input.symData.empty();
    // The entries are made from the attributes, so they come after the last attribute is set; that
    // one depends on the highest severity and thus on every report above.
    module.directoryEntry = loadModuleEntry(a, memberName.data(), a.entryPoint, nullptr, facts);
    module.aliases.clear();
    // Each alias that is kept left its walk with an address, so its entry can be read without a
    // test. The member's name goes into the entry to tie the alias to its module.
    for (std::size_t i = 0; i < aliases.size(); ++i)
        if (keep[i])
            module.aliases.push_back(
                loadModuleEntry(a, aliases[i].request->name.data(), *aliases[i].entry, memberName.data(), facts));

    // The link-edit record carries the local time of the run, taken with the reentrant call, which
    // uses no shared buffer.
    std::tm local{};
    localtime_r(&when, &local);
    const std::array<std::uint8_t, 19> idr = linkEditIdrData(local);
    std::copy(idr.begin(), idr.end(), module.linkEditIdr.begin());
    module.linkEditIdrLength = 19;
    module.symData = std::move(input.symData);
}

}  // namespace opl::obr
