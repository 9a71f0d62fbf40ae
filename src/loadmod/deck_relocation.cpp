#include "loadmod/deck_relocation.h"

#include <algorithm>
#include <cstdint>

#include "common/byte_view.h"
#include "common/string_format.h"
#include "loadmod/rld_flags.h"

namespace opl {

namespace {

bool isPrivateCode(std::uint8_t type) { return type == CESD_PC || type == CESD_PC_QUAD; }

// Resolved A-type, V-type and relative-immediate constants may refer to a section of the
// deck; unresolved, Q-type and CXD constants always refer to an external symbol.
bool relocationLooksAtSections(std::uint8_t flag) {
    return (flag & (RLD_UNRESOLVED | RLD_KIND_Q)) == 0 || isRelativeImmediate(flag);
}
// On the RLD card a V-type constant names an external symbol too: one that referred to
// private code of the deck has become A-type by then.
bool cardLooksAtSections(std::uint8_t flag) {
    return (flag & (RLD_UNRESOLVED | RLD_KIND)) == 0 || isRelativeImmediate(flag);
}

std::optional<std::size_t> findItem(const std::unordered_map<std::uint16_t, std::size_t>& map, std::uint16_t esdid) {
    const auto found = map.find(esdid);
    if (found == map.end()) return std::nullopt;
    return found->second;
}

// Adds the CESD entry as the deck's next external symbol and answers its position.
Result<std::size_t> addExternal(LoadModule& m, ObjectDeck& deck, std::size_t entry) {
    const std::size_t externals = deck.items.size() - deck.sectionCount - deck.labelCount;
    if (deck.sectionCount + externals + 1 > MAX_DECK_ESDID)
        return Result<std::size_t>::failure(
            RC_REFUSED, formatText("Load module deck of section ESID value %.4X has too many symbols",
                                   unsigned{m.cesd[deck.root].esdid}));
    DeckItem item;
    item.entry = entry;
    item.kind = DeckItemKind::external;
    item.deckEsdid = deck.nextDeckEsdid();
    // A pseudo register lives in the deck that refers to it, not in a deck of its own.
    if (m.cesd[entry].type() == CESD_PR) m.cesd[entry].ownerEsdid = CESD_PLACED;
    deck.externalByEsdid.emplace(m.cesd[entry].esdid, deck.items.size());
    deck.items.push_back(item);
    return deck.items.size() - 1;
}

// The field of a constant that relocation reads and writes: 2- and 3-byte constants whole,
// longer ones by their last 4 bytes; 1-byte constants are left as they are.
struct ConstantField {
    std::size_t position = 0;
    std::size_t width = 0;
};
std::optional<ConstantField> constantField(std::uint32_t address, std::uint8_t flag) {
    const std::uint32_t length = rldConstantLength(flag);
    if (length == 1) return std::nullopt;
    if (length <= 3) return ConstantField{address, length};
    return ConstantField{std::size_t{address} + length - 4, 4};
}

Status rewriteConstant(LoadModule& m, const RldItem& item, std::uint32_t targetAddress, std::uint32_t targetOffset) {
    const std::uint8_t flag = item.flag();
    const std::optional<ConstantField> field = constantField(item.address(), flag);
    if (!field) return Status::success();
    const ByteView text(m.text.data(), m.text.size());
    const MutableByteView out(m.text.data(), m.text.size());
    std::optional<std::uint32_t> read;
    switch (field->width) {
        case 2: read = text.u16(field->position); break;
        case 3: read = text.u24(field->position); break;
        default: read = text.u32(field->position); break;
    }
    if (!read)
        return Status::failure(RC_REFUSED, formatText("Load module address constant at %.6X reaches beyond the text",
                                                      unsigned{item.address()}));
    std::uint32_t value = *read;
    const bool negative = (flag & RLD_NEGATIVE) != 0;
    if (isRelativeImmediate(flag)) {
        // Halfwords from the instruction (2 bytes before the constant) to the target: the
        // distance is halved without its sign, and the sign applied afterwards.
        const std::int64_t distance = std::int64_t{item.address()} - 2 - std::int64_t{targetAddress};
        const std::uint32_t half = static_cast<std::uint32_t>((distance < 0 ? -distance : distance) / 2);
        const bool add = (distance < 0) == negative;
        value = add ? value + half : value - half;
    } else if ((flag & RLD_KIND) == RLD_KIND_A) {
        value = negative ? value + targetAddress - targetOffset : value - targetAddress + targetOffset;
    } else if ((flag & RLD_KIND) == RLD_KIND_Q) {
        value -= targetAddress;
    } else {
        value = 0;  // V-type and CXD constants are filled in by the binder
    }
    bool written = false;
    switch (field->width) {
        case 2: written = out.put16(field->position, value); break;
        case 3: written = out.put24(field->position, value); break;
        default: written = out.put32(field->position, value); break;
    }
    if (!written)
        return Status::failure(RC_REFUSED, formatText("Load module address constant at %.6X reaches beyond the text",
                                                      unsigned{item.address()}));
    return Status::success();
}

}  // namespace

Status relocateDeck(LoadModule& m, ObjectDeck& deck, const CesdLookup& lookup) {
    for (std::size_t s = 0; s < deck.sectionCount; ++s) {
        const std::size_t sectionEntry = deck.items[s].entry;
        std::vector<RldItem>& items = m.cesd[sectionEntry].rld;
        std::sort(items.begin(), items.end(), [](const RldItem& a, const RldItem& b) { return a.raw < b.raw; });
        for (RldItem& item : m.cesd[sectionEntry].rld) {
            const std::uint16_t r = item.rPointer();
            std::optional<std::size_t> target;
            bool targetIsSection = false;
            if (r != 0 && relocationLooksAtSections(item.flag())) {
                if (const std::optional<std::size_t> section = findItem(deck.sectionByEsdid, r)) {
                    if (rldKind(item.flag()) != RLD_KIND_V) {
                        target = section;
                    } else if (isPrivateCode(m.cesd[deck.items[*section].entry].type())) {
                        // Private code has no name an external reference could use: the
                        // constant becomes A-type.
                        item.raw[2] = static_cast<std::uint8_t>(item.flag() & ~(RLD_UNRESOLVED | RLD_KIND));
                        target = section;
                    }
                    targetIsSection = target.has_value();
                }
            }
            if (r != 0 && !target) {
                target = findItem(deck.externalByEsdid, r);
                if (!target) {
                    const std::optional<std::size_t> entry = lookup.find(r);
                    if (!entry)
                        return Status::failure(RC_REFUSED, formatText("Load module RLD relocation ESID value %.4X is "
                                                                      "not defined",
                                                                      unsigned{r}));
                    Result<std::size_t> added = addExternal(m, deck, *entry);
                    if (added.failed()) return added.status();
                    target = added.value();
                }
            }
            if (item.flag() & RLD_UNRESOLVED) continue;
            if (!target && !isCxd(item.flag()))
                return Status::failure(RC_REFUSED, "Load module RLD relocation ESID value 0000 is not defined");
            const std::uint32_t targetAddress = target ? m.cesd[deck.items[*target].entry].address : 0;
            const std::uint32_t targetOffset = targetIsSection ? deck.items[*target].offset : 0;
            if (Status st = rewriteConstant(m, item, targetAddress, targetOffset); st.failed()) return st;
        }
    }
    return Status::success();
}

std::optional<std::uint16_t> rldCardRPointer(const ObjectDeck& deck, const RldItem& item) {
    const std::uint16_t r = item.rPointer();
    if (r == 0) return 0;
    if (cardLooksAtSections(item.flag()))
        if (const std::optional<std::size_t> section = findItem(deck.sectionByEsdid, r))
            return deck.items[*section].deckEsdid;
    if (const std::optional<std::size_t> external = findItem(deck.externalByEsdid, r))
        return deck.items[*external].deckEsdid;
    return std::nullopt;
}

}  // namespace opl
