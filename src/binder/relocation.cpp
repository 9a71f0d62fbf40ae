/*
 * Adjusts the address constants in the module's text. relocateModule drains the input's RLD store,
 * so the items are gone afterwards; for each one targetOf finds the target's address, an output
 * RLD item is appended to the section's CESD entry, and the constant is read, changed and written
 * back in place. Module addresses, output ESDIDs and the copied text must therefore be ready
 * before it runs.
 */
#include "binder/relocation.h"

#include <cstdio>

#include "binder/deck_reader.h"
#include "loadmod/rld_flags.h"

namespace opl::obr {

namespace {

struct Target {
    bool resolved = true;
    std::int64_t address = 0;   // module address, displacement of a pseudo register
    std::int64_t deckBase = 0;  // the section's address in its own deck, for a local section
    std::uint16_t esdid = 0;
};

Target targetOf(const BindInput& input, SymbolRef ref, bool viaExternal) {
    Target t;
    switch (ref.kind) {
    case SymbolKind::none:
        break;
    case SymbolKind::section: {
        const InputSection& s = input.sections[ref.index];
        t.address = s.moduleAddress;
        // A constant naming a section of its own deck already contains that section's deck
        // address, which has to come off. With deck address X'100' and module address X'500',
        // X'108' becomes X'508'. Through an external reference the constant holds only the offset,
        // so nothing is taken off.
        t.deckBase = viaExternal ? 0 : s.deckAddress;
        t.esdid = s.outputEsdid;
        break;
    }
    case SymbolKind::common: {
        const InputCommon& c = input.commons[ref.index];
        // A common with a section behind it takes that section's address and ESDID.
        if (c.section) {
            t.address = input.sections[*c.section].moduleAddress;
            t.esdid = input.sections[*c.section].outputEsdid;
        } else {
            t.address = c.moduleAddress;
            t.esdid = c.outputEsdid;
        }
        break;
    }
    case SymbolKind::pseudoRegister:
        t.address = input.pseudoRegisters[ref.index].displacement;
        t.esdid = input.pseudoRegisters[ref.index].outputEsdid;
        break;
    case SymbolKind::label: {
        const InputLabel& l = input.labels[ref.index];
        t.address = std::int64_t{input.sections[l.section].moduleAddress} + l.offset;
        t.esdid = l.outputEsdid;
        break;
    }
    case SymbolKind::external: {
        const InputExternal& e = input.externals[ref.index];
        // An external that leads only to another external counts as unresolved, so the recursion
        // goes one level deep at most.
        if (e.resolved.kind != SymbolKind::none && e.resolved.kind != SymbolKind::external)
            return targetOf(input, e.resolved, true);
        t.resolved = false;
        t.esdid = e.outputEsdid;
        break;
    }
    }
    return t;
}

std::string hex(std::int64_t value) {
    char buffer[24];
    // The sign is written apart: -16 gives "-10", not a 16-digit two's complement.
    if (value < 0) std::snprintf(buffer, sizeof buffer, "-%llX", static_cast<unsigned long long>(-value));
    else std::snprintf(buffer, sizeof buffer, "%llX", static_cast<unsigned long long>(value));
    return buffer;
}

}  // namespace

void relocateModule(BindInput& input, const ModuleLayout& layout, LoadModule& module, Diagnostics& d) {
    // Each section's items counted first, so that its list is made at its size, when its
    // first item comes: the lists grow as the read items are released.
    std::vector<std::uint32_t> counts = input.rld.countsBySection();
    input.rld.drain([&](std::uint32_t section, std::uint32_t offset, std::uint8_t itemFlag, SymbolRef target,
                        const RldStore::Place& place) {
        const InputSection& s = input.sections[section];
        // ESDIDs count from 1 and the vector from 0, so the section must have its outputEsdid by
        // now.
        std::vector<RldItem>& list = module.cesd[s.outputEsdid - 1].rld;
        if (list.capacity() == 0) list.reserve(counts[section]);
        const std::uint32_t address = s.moduleAddress + offset;
        const Target t = targetOf(input, target, false);
        std::uint8_t flag = itemFlag;
        if (!t.resolved) flag |= RLD_UNRESOLVED;

        RldItem out;
        out.raw = {static_cast<std::uint8_t>(t.esdid >> 8), static_cast<std::uint8_t>(t.esdid), flag,
                   static_cast<std::uint8_t>(address >> 16), static_cast<std::uint8_t>(address >> 8),
                   static_cast<std::uint8_t>(address)};
        list.push_back(out);

        const std::uint32_t length = rldConstantLength(itemFlag);
        // The RLD item is already in the list, so returning here skips only the change to the
        // text.
        if (!t.resolved || length == 1) return;
        const std::uint32_t width = length < 4 ? length : 4;
        // The field is the constant's low-order end: 8 bytes at X'100' give width 4 at X'104',
        // while 3 bytes are taken whole.
        const std::uint32_t at = address + length - width;
        if (at + width > module.text.size()) return;  // cannot happen: the reader checked the section's bounds
        std::uint8_t* field = module.text.data() + at;
        std::uint64_t raw = 0;
        for (std::uint32_t i = 0; i < width; ++i) raw = (raw << 8) | field[i];
        const std::uint64_t signBit = 1ull << (8 * width - 1);
        // Sign extension from `width` bytes: for X'FFFE' the sign bit is X'8000', the XOR gives
        // X'7FFE', and subtracting X'8000' leaves -2.
        const std::int64_t addend = static_cast<std::int64_t>(raw ^ signBit) - static_cast<std::int64_t>(signBit);

        const bool relative = isRelativeImmediate(itemFlag);
        const bool negative = (itemFlag & RLD_NEGATIVE) != 0;
        std::int64_t delta = 0;
        if (relative) {
            // For a constant at X'102' the instruction is at X'100'; a target at X'200' is X'100'
            // bytes away, so delta is X'80' halfwords.
            const std::int64_t distance = t.address - (std::int64_t{address} - 2);
            const std::int64_t half = (distance < 0 ? -distance : distance) / 2;
            delta = distance < 0 ? -half : half;
        } else {
            switch (rldKind(itemFlag)) {
            case RLD_KIND_A:
            case RLD_KIND_V: delta = t.address - t.deckBase; break;
            case RLD_KIND_Q: delta = t.address; break;
            default: delta = layout.vectorLength; break;
            }
        }
        if (negative) delta = -delta;
        const std::int64_t value = addend + delta;

        // An absolute field may hold a signed or an unsigned value, so 2 bytes take -X'8000' to
        // X'FFFF'. A relative one is signed only and stops at X'7FFF'.
        const std::int64_t low = -static_cast<std::int64_t>(signBit);
        const std::int64_t high = relative ? static_cast<std::int64_t>(signBit) - 1
                                           : static_cast<std::int64_t>((signBit << 1) - 1);
        if (value < low || value > high) {
            d.reportLoss(501, place.card(),
                         "the value " + hex(value) + " of the " + std::to_string(length) + "-byte constant at " +
                             hex(address) + " in section " + nameText(s.name) + " does not fit its field");
        }
        // A value that did not fit is reported but still stored, cut to its low-order bytes.
        const std::uint64_t stored = static_cast<std::uint64_t>(value);
        for (std::uint32_t i = 0; i < width; ++i) field[i] = static_cast<std::uint8_t>(stored >> (8 * (width - 1 - i)));
    });
}

}  // namespace opl::obr
