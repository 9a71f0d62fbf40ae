/*
 * Places the sections and then the commons along one running offset, and the pseudo registers
 * along a second one that starts again at 0. resolveSymbols has to run first: it marks the commons
 * that a section replaces and sets the flags for PAGE, and both change the offsets worked out
 * here. Addresses go into the input's own records, totals into the returned ModuleLayout, whose
 * sizes count only while fits is true.
 */
#include "binder/section_layout.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "binder/deck_reader.h"
#include "loadmod/load_module.h"

namespace opl::obr {

namespace {

// The boundary must not be 0. With 8, 13 becomes 20 / 8 * 8 = 16, and 16 stays 16.
std::uint64_t alignUp(std::uint64_t value, std::uint64_t boundary) { return (value + boundary - 1) / boundary * boundary; }

}  // namespace

ModuleLayout layoutModule(BindInput& input, Diagnostics& d) {
    ModuleLayout layout;
    std::uint64_t at = 0;
    std::vector<std::uint32_t> order;
    order.reserve(input.sections.size());
    std::vector<bool> placed(input.sections.size(), false);
    for (const NamedRequest& n : input.statements.order) {
        std::optional<std::uint32_t> found;
        // The search ends at the first hit, so a later section of the same name keeps its input
        // place.
        for (std::uint32_t i = 0; i < input.sections.size() && !found; ++i)
            if (input.sections[i].name == n.name && (input.sections[i].type == CESD_SD || input.sections[i].type == CESD_SD_QUAD))
                found = i;
        if (!found) {
            d.report(RC_WARNING, 403, n.where, "ORDER names " + nameText(n.name) + ", which is no section of the module");
        } else if (placed[*found]) {
            d.report(RC_WARNING, 404, n.where, "ORDER names " + nameText(n.name) + " twice; the first stands");
        } else {
            placed[*found] = true;
            order.push_back(*found);
        }
    }
    for (std::uint32_t i = 0; i < input.sections.size(); ++i)
        if (!placed[i]) order.push_back(i);
    // With three sections, ORDER naming the third gives 2, 0, 1 and sets the flag; naming the
    // first gives 0, 1, 2 and does not.
    for (std::size_t k = 0; k < order.size(); ++k) layout.reordered = layout.reordered || order[k] != k;
    for (const std::uint32_t i : order) {
        InputSection& s = input.sections[i];
        const bool quad = s.type == CESD_SD_QUAD || s.type == CESD_PC_QUAD;
        // PAGE outranks the quadword type: from offset 20 the next start is 4096, 32 or 24.
        at = alignUp(at, s.pageAlign ? 4096 : quad ? 16 : 8);
        layout.pageAligned = layout.pageAligned || s.pageAlign;
        s.moduleAddress = static_cast<std::uint32_t>(at < MAX_MODULE_SIZE ? at : 0);
        at += s.length;
        // Offsets only grow, so the size check below is sure to refuse the module and the sections
        // left need no address.
        if (at > MAX_MODULE_SIZE) break;
    }
    for (InputCommon& c : input.commons) {
        if (c.section) continue;
        at = alignUp(at, c.pageAlign ? 4096 : c.quad ? 16 : 8);
        layout.pageAligned = layout.pageAligned || c.pageAlign;
        c.moduleAddress = static_cast<std::uint32_t>(at < MAX_MODULE_SIZE ? at : 0);
        at += c.length;
        if (at > MAX_MODULE_SIZE) break;
    }
    // The linkage editor's module size covers whole doublewords, at least one: a module of
    // empty sections still has a place to enter.
    at = std::max<std::uint64_t>(alignUp(at, 8), input.sections.empty() && input.commons.empty() ? 0 : 8);
    if (at > MAX_MODULE_SIZE) {
        d.report(RC_REFUSED, 401, "the module is larger than 16 MiB, the largest that 24-bit addresses reach");
        layout.fits = false;
        return layout;
    }
    layout.moduleSize = static_cast<std::uint32_t>(at);
    std::uint64_t displacement = 0;
    for (InputPseudoRegister& p : input.pseudoRegisters) {
        displacement = alignUp(displacement, p.alignment);
        // Lengths 1 and 4 at alignments 1 and 4 get displacements 0 and 4, for a vector of 8.
        p.displacement = static_cast<std::uint32_t>(displacement);
        displacement += p.length;
    }
    if (displacement > MAX_MODULE_SIZE) {
        d.report(RC_REFUSED, 402, "the pseudo register vector is longer than 16 MiB");
        layout.fits = false;
        return layout;
    }
    layout.vectorLength = static_cast<std::uint32_t>(displacement);
    return layout;
}

}  // namespace opl::obr
