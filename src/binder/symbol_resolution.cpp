/*
 * Collects the defined names in one hash table, sections first, then commons, then labels, and
 * looks up the external references and the IDENTIFY and PAGE requests in it. The order of filling
 * sets the precedence, because emplace leaves an entry that is already there alone. Besides
 * returning the names, it changes the input: labels are compacted, references get their target,
 * and sections and commons get the marks that layoutModule reads later.
 */
#include "binder/symbol_resolution.h"

#include <unordered_map>
#include <unordered_set>

#include "loadmod/load_module.h"

namespace opl::obr {

SymbolTable resolveSymbols(BindInput& input, const BinderParms& parms, Diagnostics& d) {
    std::unordered_map<Name, SymbolRef, NameHash> table;
    for (std::uint32_t i = 0; i < input.sections.size(); ++i) {
        const InputSection& s = input.sections[i];
        // Blank names stay out of the table, so a blank common can never be taken for a section.
        if ((s.type == CESD_SD || s.type == CESD_SD_QUAD) && !isBlankName(s.name))
            table.emplace(s.name, SymbolRef{SymbolKind::section, i});
    }
    for (std::uint32_t i = 0; i < input.commons.size(); ++i) {
        InputCommon& c = input.commons[i];
        if (auto it = table.find(c.name); it != table.end() && it->second.kind == SymbolKind::section) {
            c.section = it->second.index;  // the section's text serves as the common
            continue;
        }
        if (!isBlankName(c.name)) table.emplace(c.name, SymbolRef{SymbolKind::common, i});
    }
    // The labels that stand are moved up in place: a copy would hold them twice.
    std::uint32_t kept = 0;
    for (const InputLabel& l : input.labels) {
        // The index is the label's place after compaction, not its place as read: of A, A, B the
        // second A is dropped and B gets index 1. It holds because kept goes up only when the
        // label is stored below.
        auto [it, fresh] = table.emplace(l.name, SymbolRef{SymbolKind::label, kept});
        if (!fresh) {
            if (it->second.kind == SymbolKind::label) {
                d.report(RC_WARNING, 301, cardOf(input, l.where), "label " + nameText(l.name) + " is defined twice; the first stands");
                continue;
            }
            // A label named as a section keeps its place in the module, but the name means
            // the section; at the section's own start that is the same place.
            const bool sameAsSection = it->second.kind == SymbolKind::section && it->second.index == l.section && l.offset == 0;
            if (!sameAsSection)
                d.report(RC_WARNING, 301, cardOf(input, l.where), "label " + nameText(l.name) + " has the name of a section; references mean the section");
        }
        input.labels[kept++] = l;
    }
    input.labels.resize(kept);

    std::unordered_set<Name, NameHash> neverCall;
    for (const NamedRequest& n : input.statements.neverCall) neverCall.insert(n.name);
    std::unordered_set<Name, NameHash> noCall;
    for (const NamedRequest& n : input.statements.noCall) noCall.insert(n.name);

    std::unordered_set<Name, NameHash> reported;
    for (InputExternal& e : input.externals) {
        // Called only where a message is made, so a resolved reference costs no card lookup.
        const auto where = [&] { return cardOf(input, e.where); };
        if (auto it = table.find(e.name); it != table.end()) {
            e.resolved = it->second;
            continue;
        }
        // Set before the check for repeats: each unresolved reference carries the flag, though
        // only the first of its name gets a message.
        e.neverCall = neverCall.count(e.name) != 0;
        if (!reported.insert(e.name).second) continue;
        const std::string name = nameText(e.name);
        // The first case that fits decides: a never-call name under NCAL gets 302, not 304, and a
        // weak reference stays a note even under NCAL.
        if (e.neverCall) d.report(RC_WARNING, 302, where(), "reference to " + name + " stays unresolved by intent (never-call)");
        else if (noCall.count(e.name) != 0)
            d.report(RC_WARNING, 306, where(), "reference to " + name + " stays unresolved by intent (LIBRARY, not searched for)");
        else if (e.type == CESD_WX) d.report(RC_OK, 303, where(), "weak reference to " + name + " is unresolved");
        else if (parms.ncal) d.report(RC_WARNING, 304, where(), "reference to " + name + " is unresolved (NCAL)");
        else d.report(RC_TRUNCATED, 305, where(), "reference to " + name + " is unresolved");
    }

    for (const IdentifyRequest& r : input.statements.identify) {
        auto it = table.find(r.name);
        InputSection* s = it != table.end() && it->second.kind == SymbolKind::section ? &input.sections[it->second.index] : nullptr;
        if (s == nullptr) {
            d.report(RC_WARNING, 306, r.where, "IDENTIFY names " + nameText(r.name) + ", which is no control section of the module");
            continue;
        }
        // Stores the request's position counted from 1, so the first request gives 1. The
        // subtraction needs r to be a reference into the list itself; a copy would have an
        // unrelated address. When two requests name one section, the later one stands.
        s->identify = static_cast<std::uint32_t>(&r - input.statements.identify.data()) + 1;
    }
    for (const NamedRequest& r : input.statements.page) {
        auto it = table.find(r.name);
        // A common replaced by a section is found here as that section, which then takes the page
        // boundary.
        if (it != table.end() && it->second.kind == SymbolKind::section) input.sections[it->second.index].pageAlign = true;
        else if (it != table.end() && it->second.kind == SymbolKind::common) input.commons[it->second.index].pageAlign = true;
        else d.report(RC_WARNING, 307, r.where, "PAGE names " + nameText(r.name) + ", which is no section of the module");
    }
    std::vector<SymbolTable::Entry> names(table.begin(), table.end());
    // Frees the map's nodes before the array is trimmed and sorted, which lowers the peak memory.
    table = {};
    return SymbolTable(std::move(names));
}

}  // namespace opl::obr
