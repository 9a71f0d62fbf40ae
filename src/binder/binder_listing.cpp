/*
 * Lists a bound load module as text: its map, cross-reference, attributes, aliases and the origins
 * of its decks. The functions for these tables only read the module and hand finished lines to a
 * Listing, which counts the lines of a page, repeats headings and passes text on when much has
 * gathered. For a paged listing, start() comes before a module's tables, since it sets the heading
 * that its pages carry. The tables follow references through ESDIDs, taking CESD entry n to stand
 * at index n - 1.
 */
#include "binder/binder_listing.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "binder/deck_reader.h"
#include "loadmod/load_module_attributes.h"
#include "loadmod/rld_flags.h"

namespace opl::obr {

namespace {

// The attribute lets the compiler check the arguments against the format. A result is cut at 255
// characters, so text without a length limit must be appended by the caller.
std::string format(const char* fmt, ...) __attribute__((format(printf, 1, 2)));
std::string format(const char* fmt, ...) {
    char buffer[256];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(buffer, sizeof buffer, fmt, args);
    va_end(args);
    return buffer;
}

// The name is the first 8 of the 16 bytes. A blank one gets a word, so that its column is not left
// empty.
std::string rawName(const std::array<std::uint8_t, 16>& raw) {
    Name n;
    std::memcpy(n.data(), raw.data(), 8);
    const std::string text = nameText(n);
    return text.empty() ? "(blank)" : text;
}

// Relative immediate items are recognized before the kind is looked at, because the switch would
// list them under another name.
const char* kindName(std::uint8_t flag) {
    if (isRelativeImmediate(flag)) return "RI";
    switch (rldKind(flag)) {
    case RLD_KIND_A: return "A";
    case RLD_KIND_V: return "V";
    case RLD_KIND_Q: return "Q";
    default: return "CXD";
    }
}

}  // namespace

const char* typeName(std::uint8_t type) {
    switch (type) {
    case 0: return "SD";
    case 2: return "ER";
    case 3: return "LR";
    case 4: return "PC";
    case 5: return "CM";
    case 6: return "PR";
    case 10: return "WX";
    case 13: return "SDQ";
    case 14: return "PCQ";
    case 15: return "CMQ";
    default: return "??";
    }
}

// Counts itself as the first line of the page. It does not write the column headings: add() does,
// as it knows which line comes next.
void Listing::heading() {
    ++page_;
    text_.push_back('1');
    text_ += (heading_.empty() ? std::string("OBR BINDER") : heading_) + "   PAGE " + std::to_string(page_);
    text_.push_back('\n');
    onPage_ = 1;
    started_ = true;
}

void Listing::start(const std::string& title, const std::string& module, const std::string& first) {
    // Without ASA control characters there are no pages: the title is an ordinary line and the
    // module name is not used.
    if (!asa_) {
        add('1', first.empty() ? title : title + "   " + first);
        return;
    }
    heading_ = title + "   MODULE " + module;
    // The columns of the previous module's last table must not appear on the new module's first
    // page.
    columns_.clear();
    heading();
    if (!first.empty()) add(' ', first);
}

void Listing::add(char control, const std::string& line) {
    // With '0' the printer leaves a blank line first, so such a line takes two. It moves to a new
    // page when only one is left, and the page count stays true to the paper.
    if (asa_) {
        // A new page is its heading; the line goes under it.
        const bool newPage = control == '1' || page_ == 0;
        if (control == '1') control = ' ';
        const std::uint32_t lines = control == '0' ? 2 : 1;
        if (newPage || onPage_ + lines > PAGE_LINES) {
            heading();
            // Only a line that continues a table gets the column headings again; a '0' line starts
            // something new, under which the old columns would be wrong.
            if (control == ' ' && !columns_.empty()) {
                text_ += " " + columns_ + "\n";
                ++onPage_;
            }
        }
        text_.push_back(control);
        // A '1' has become ' ' by now, since heading() has already made the new page.
        onPage_ += lines;
    } else if (control != ' ' && started_) {
        // In plain text an empty line stands for the spacing or page control, except before the
        // very first line.
        text_.push_back('\n');
    }
    started_ = true;
    text_ += line;
    text_.push_back('\n');
    // Tested after a whole line, so that a spilled piece ends with a line feed. Text below
    // SPILL_SIZE stays in text_, and without a spill function all of it does.
    if (spill_ && text_.size() >= SPILL_SIZE) {
        spill_(text_);
        text_.clear();
    }
}

// `deckOf` is indexed by ESDID; an entry beyond its end is listed with deck 0. Labels are indented
// under the sections and show the deck of their owner.
void listModuleMap(Listing& listing, const std::vector<std::uint32_t>& deckOf, const LoadModule& module) {
    listing.spaced("MODULE MAP");
    listing.columns(format("  %-8s %-4s %-8s %-8s %s", "NAME", "TYPE", "ADDRESS", "LENGTH", "DECK"));
    for (const CesdEntry& e : module.cesd) {
        const std::uint8_t t = e.type();
        if (isSectionType(t)) {
            listing.line(format("  %-8s %-4s %06X   %06X   %u", rawName(e.raw).c_str(), typeName(t), e.address, e.length,
                                e.esdid < deckOf.size() ? deckOf[e.esdid] : 0));
        } else if (t == CESD_LR) {
            listing.line(format("    %-8s %-2s %06X            %u", rawName(e.raw).c_str(), typeName(t), e.address,
                                e.ownerEsdid < deckOf.size() ? deckOf[e.ownerEsdid] : 0));
        }
    }
    // The heading is written at the first match, so a module without pseudo registers gets no
    // empty table. The unresolved references below work alike.
    bool heading = false;
    for (const CesdEntry& e : module.cesd) {
        if (e.type() != CESD_PR) continue;
        if (!heading) {
            listing.spaced("PSEUDO REGISTERS");
            listing.columns(format("  %-8s %-8s %-8s %s", "NAME", "DISPL", "LENGTH", "ALIGN"));
            heading = true;
        }
        // Byte 12 holds the alignment less one: 7 is listed as 8.
        listing.line(format("  %-8s %06X   %06X   %u", rawName(e.raw).c_str(), e.address, e.length, e.raw[12] + 1u));
    }
    heading = false;
    for (const CesdEntry& e : module.cesd) {
        if (e.type() != CESD_ER && e.type() != CESD_WX) continue;
        if (!heading) {
            listing.spaced("UNRESOLVED REFERENCES");
            heading = true;
        }
        listing.line(format("  %-8s %-2s%s", rawName(e.raw).c_str(), typeName(e.type()), e.raw[13] == 6 ? " never-call" : ""));
    }
    listing.spaced(format("ENTRY POINT %06X   MODULE SIZE %06X", module.attributes.entryPoint, module.attributes.moduleSize));
}

namespace {

// The section (SD, PC or common) whose extent holds `address`, or null.
const CesdEntry* sectionAt(const LoadModule& module, std::uint32_t address) {
    // A section of length 0 counts as one byte long, so an address equal to its start is still
    // found in it. With start X'100' and length X'20', X'11F' is inside and X'120' is not.
    // Subtracting after the comparison keeps the unsigned difference from wrapping.
    for (const CesdEntry& e : module.cesd)
        if (isSectionType(e.type()) && address >= e.address && address - e.address < std::max<std::uint32_t>(e.length, 1))
            return &e;
    return nullptr;
}

const CesdEntry* byEsdid(const LoadModule& module, std::uint16_t esdid) {
    // ESDIDs count from 1; 0 refers to nothing.
    return esdid != 0 && esdid <= module.cesd.size() ? &module.cesd[esdid - 1] : nullptr;
}

// The section in which the symbol an item refers to is defined, or the mark of why none.
std::string definingSection(const LoadModule& module, const CesdEntry& target, std::uint8_t flag) {
    // The item's own flag is enough to make it unresolved, whatever its target's type. The marks
    // begin with '$' to set them apart from section names.
    const std::uint8_t t = target.type();
    if ((flag & RLD_UNRESOLVED) != 0 || t == CESD_ER || t == CESD_WX) {
        if (target.raw[13] == 6) return "$NEVERCALL";
        return t == CESD_WX ? "$UNRESOLVED(W)" : "$UNRESOLVED";
    }
    if (isSectionType(t)) return rawName(target.raw);
    if (t == CESD_LR) {
        // A label has no extent of its own, so the section that owns it is named.
        const CesdEntry* owner = byEsdid(module, target.ownerEsdid);
        return owner != nullptr ? rawName(owner->raw) : "?";
    }
    if (t == CESD_PR) return "$PSEUDO";
    return "?";
}

}  // namespace

void listCrossReference(Listing& listing, const LoadModule& module) {
    listing.spaced("CROSS-REFERENCE");
    listing.columns(format("  %-8s %-8s %-4s %-6s %-8s %-10s %s", "LOCATION", "SECTION", "KIND", "LENGTH", "TARGET", "ADDRESS",
                        "IN SECTION"));
    // By location: the sections in address order, each one's items in address order.
    // Only indexes are sorted, a section at a time, so that a module of millions of
    // items is not copied.
    std::vector<std::size_t> sections;
    // Entries without relocation items are left out here and need no sorting.
    for (std::size_t i = 0; i < module.cesd.size(); ++i)
        if (!module.cesd[i].rld.empty()) sections.push_back(i);
    // Stable, so that sections at equal addresses keep their CESD order and the listing is the
    // same on each run.
    std::stable_sort(sections.begin(), sections.end(),
                     [&](std::size_t a, std::size_t b) { return module.cesd[a].address < module.cesd[b].address; });
    std::vector<std::uint32_t> order;
    for (std::size_t at : sections) {
        const CesdEntry& section = module.cesd[at];
        // The index vector is reused from section to section and keeps its memory.
        order.resize(section.rld.size());
        for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
        std::stable_sort(order.begin(), order.end(),
                         [&](std::uint32_t a, std::uint32_t b) { return section.rld[a].address() < section.rld[b].address(); });
        for (std::uint32_t i : order) {
            const RldItem& item = section.rld[i];
            std::string target = "(none)";
            std::string address;
            std::string in;
            // An item whose pointer is 0 or past the CESD keeps "(none)" and empty columns.
            if (const CesdEntry* t = byEsdid(module, item.rPointer())) {
                target = rawName(t->raw);
                address = (item.flag() & RLD_UNRESOLVED) != 0 ? "unresolved" : format("%06X", t->address);
                in = definingSection(module, *t, item.flag());
            }
            listing.line(format("  %06X   %-8s %-4s %-6u %-8s %-10s %s", item.address(), rawName(section.raw).c_str(),
                                kindName(item.flag()), rldConstantLength(item.flag()), target.c_str(), address.c_str(),
                                in.c_str()));
        }
    }
}

void listAttributes(Listing& listing, const LoadModule& module) {
    const LoadModuleAttributes& a = module.attributes;
    static const char* const AMODES[] = {"24", "64", "31", "ANY"};
    // The mask keeps the index within the four names.
    std::string text = std::string("ATTRIBUTES   AMODE ") + AMODES[a.amode & 3] + "   RMODE " + (a.rmodeAny ? "ANY" : "24");
    if (a.acPresent) text += "   AC " + std::to_string(a.authorizationCode);
    std::string flags;
    const std::pair<bool, const char*> named[] = {{a.reentrant, "RENT"}, {a.reusable, "REUS"}, {a.refreshable, "REFR"},
                                                  {a.onlyLoadable, "OL"}, {a.test, "TEST"}, {a.pageAlign, "PAGE"}};
    // Joined by single blanks, as in "RENT REUS"; with none set, the text gets no extra gap.
    for (const auto& [set, word] : named)
        if (set) flags += (flags.empty() ? "" : " ") + std::string(word);
    if (!flags.empty()) text += "   " + flags;
    text += a.notExecutable ? "   NOT EXECUTABLE" : "   EXECUTABLE";
    listing.spaced(text);
}

void listAliases(Listing& listing, const LoadModule& module) {
    if (module.aliases.empty()) return;
    listing.spaced("ALIASES");
    listing.columns(format("  %-8s %-8s %-8s %-8s %s", "NAME", "ENTRY", "SECTION", "OFFSET", "LABEL"));
    for (const MemberEntry& alias : module.aliases) {
        // Widened to the 16 bytes rawName takes; only the first 8 are read.
        std::array<std::uint8_t, 16> raw{};
        std::memcpy(raw.data(), alias.name(), 8);
        // The entry point comes from the alias's own directory entry and may differ from the
        // module's.
        const std::uint32_t entry = decodeLoadModuleAttributes(alias).entryPoint;
        const CesdEntry* section = sectionAt(module, entry);
        std::string label;
        // The label must belong to the section found and lie exactly at the entry point; the first
        // such one is taken. An entry point inside a section without a label there shows only its
        // offset: X'120' in a section at X'100' gives 000020.
        if (section != nullptr)
            for (const CesdEntry& e : module.cesd)
                if (e.type() == CESD_LR && e.ownerEsdid == section->esdid && e.address == entry) {
                    label = rawName(e.raw);
                    break;
                }
        listing.line(format("  %-8s %06X   %-8s %-8s %s", rawName(raw).c_str(), entry,
                            section != nullptr ? rawName(section->raw).c_str() : "(none)",
                            section != nullptr ? format("%06X", entry - section->address).c_str() : "",
                            label.c_str()));
    }
}

void listDeckOrigins(Listing& listing, const std::vector<DeckOrigin>& origins) {
    if (origins.empty()) return;
    listing.spaced("DECKS");
    for (const DeckOrigin& o : origins) {
        // One deck is shown as "3", a run as "3-5".
        const std::string decks = o.first == o.last ? std::to_string(o.first) : std::to_string(o.first) + "-" + std::to_string(o.last);
        // A path may be longer than a formatted line holds.
        listing.line(format("  %-11s ", decks.c_str()) + o.from);
    }
}

}  // namespace opl::obr
