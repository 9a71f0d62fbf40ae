#include "loadmod/deck_forming.h"

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "common/string_format.h"
#include "loadmod/cesd_lookup.h"
#include "loadmod/deck_relocation.h"

namespace opl {

namespace {

bool isPrivateCode(std::uint8_t type) { return type == CESD_PC || type == CESD_PC_QUAD; }
bool isControlSection(std::uint8_t type) {
    return type == CESD_SD || type == CESD_SD_QUAD || isPrivateCode(type);
}
bool startsDeck(std::uint8_t type) { return isSectionType(type) || type == CESD_PR; }
bool isPlaced(const CesdEntry& e) { return e.ownerEsdid != 0; }

using EntryLists = std::unordered_map<std::uint16_t, std::vector<std::size_t>>;

// What the decks are formed from, found once per module.
struct ModuleIndex {
    explicit ModuleIndex(const LoadModule& m) : lookup(m) {
        for (std::size_t i = 0; i < m.cesd.size(); ++i) {
            const CesdEntry& e = m.cesd[i];
            if (e.type() == CESD_LR) labelsByOwner[e.ownerEsdid].push_back(i);
            if (!isControlSection(e.type())) continue;
            for (const RldItem& item : e.rld) {
                const std::uint16_t r = item.rPointer();
                if (r == 0 || r == e.esdid) continue;
                const std::optional<std::size_t> target = lookup.find(r);
                if (!target || !isPrivateCode(m.cesd[*target].type())) continue;
                std::vector<std::size_t>& list = referrers[r];
                if (list.empty() || list.back() != i) list.push_back(i);
            }
        }
    }
    CesdLookup lookup;
    EntryLists labelsByOwner;  // label references by owning ESDID, in CESD order
    EntryLists referrers;      // control sections by the private code they refer to, in CESD order
};

Failure deckTooLarge(const LoadModule& m, const ObjectDeck& deck) {
    return Failure{RC_REFUSED, formatText("Load module deck of section ESID value %.4X exceeds 16 MB",
                                          unsigned{m.cesd[deck.root].esdid})};
}

// The root, and the closure of private code: a control section pulls in the private code
// it refers to, private code pulls in the control sections that refer to it. (Private code
// that refers to other private code pulls it in as well: it has no name under which
// another deck could resolve the reference.)
std::vector<std::size_t> gatherSections(LoadModule& m, const ModuleIndex& index, std::size_t root) {
    std::vector<std::size_t> members{root};
    m.cesd[root].ownerEsdid = CESD_PLACED;
    auto pull = [&](std::size_t entry) {
        if (isPlaced(m.cesd[entry])) return;
        m.cesd[entry].ownerEsdid = CESD_PLACED;
        members.push_back(entry);
    };
    for (std::size_t k = 0; k < members.size(); ++k) {
        const CesdEntry& e = m.cesd[members[k]];
        if (!isControlSection(e.type())) continue;
        const std::uint16_t own = e.esdid;
        const bool privateCode = isPrivateCode(e.type());
        for (const RldItem& item : e.rld) {
            const std::uint16_t r = item.rPointer();
            if (r == 0 || r == own) continue;
            const std::optional<std::size_t> target = index.lookup.find(r);
            if (target && isPrivateCode(m.cesd[*target].type())) pull(*target);
        }
        if (!privateCode) continue;
        if (const auto found = index.referrers.find(own); found != index.referrers.end())
            for (const std::size_t referrer : found->second) pull(referrer);
    }
    return members;
}

Result<ObjectDeck> formDeck(LoadModule& m, const ModuleIndex& index, std::size_t root) {
    ObjectDeck deck;
    deck.root = root;
    std::vector<std::size_t> sections = gatherSections(m, index, root);
    std::stable_sort(sections.begin(), sections.end(),
                     [&](std::size_t a, std::size_t b) { return m.cesd[a].address < m.cesd[b].address; });
    if (sections.size() > MAX_DECK_ESDID)
        return Result<ObjectDeck>::failure(
            RC_REFUSED, formatText("Load module deck of section ESID value %.4X has too many symbols",
                                   unsigned{m.cesd[root].esdid}));

    // Numbered in address order so that the consecutive numbering of the ESD cards agrees
    // with the ESDIDs on the TXT, RLD and END cards; each next section at the previous end
    // rounded up to a doubleword.
    std::uint64_t offset = 0;
    for (std::size_t k = 0; k < sections.size(); ++k) {
        const CesdEntry& e = m.cesd[sections[k]];
        if (offset + e.length > DECK_ADDRESS_LIMIT) return deckTooLarge(m, deck);
        DeckItem item;
        item.entry = sections[k];
        item.kind = DeckItemKind::section;
        item.offset = static_cast<std::uint32_t>(offset);
        item.deckEsdid = static_cast<std::uint16_t>(k + 1);
        deck.sectionByEsdid.emplace(e.esdid, deck.items.size());
        deck.items.push_back(item);
        offset = (offset + e.length + 7) & ~std::uint64_t{7};
    }
    deck.sectionCount = deck.items.size();

    for (std::size_t k = 0; k < deck.sectionCount; ++k) {
        const DeckItem section = deck.items[k];
        const CesdEntry& s = m.cesd[section.entry];
        const auto labels = index.labelsByOwner.find(s.esdid);
        if (labels == index.labelsByOwner.end()) continue;
        for (const std::size_t label : labels->second) {
            const std::uint64_t at = std::uint64_t{m.cesd[label].address} - s.address + section.offset;
            if (m.cesd[label].address < s.address || at >= DECK_ADDRESS_LIMIT)
                return deckTooLarge(m, deck);
            DeckItem item;
            item.entry = label;
            item.kind = DeckItemKind::label;
            item.offset = static_cast<std::uint32_t>(at);
            item.ownerDeckEsdid = section.deckEsdid;
            deck.items.push_back(item);
            ++deck.labelCount;
        }
    }
    return deck;
}

// The entry point goes on the END card of the first deck, rooted in a control section,
// one of whose sections holds it.
void placeEntryPoint(const LoadModule& m, ObjectDeck& deck, DelinkPlan& plan) {
    if (plan.entryOnEndCard || !isControlSection(m.cesd[deck.root].type())) return;
    const std::uint32_t entryPoint = m.attributes.entryPoint;
    for (std::size_t k = 0; k < deck.sectionCount; ++k) {
        const CesdEntry& s = m.cesd[deck.items[k].entry];
        if (s.length == 0 || entryPoint < s.address || entryPoint - s.address >= s.length) continue;
        deck.carriesEntry = true;
        deck.entryOffset = entryPoint - s.address + deck.items[k].offset;
        deck.entryDeckEsdid = deck.items[k].deckEsdid;
        plan.entryOnEndCard = true;
        return;
    }
}

}  // namespace

Result<DelinkPlan> formDecks(LoadModule& m) {
    const ModuleIndex index(m);
    DelinkPlan plan;
    for (std::size_t root = 0; root < m.cesd.size(); ++root) {
        if (!startsDeck(m.cesd[root].type()) || isPlaced(m.cesd[root])) continue;
        Result<ObjectDeck> deck = formDeck(m, index, root);
        if (deck.failed()) return deck.failureValue();
        if (Status s = relocateDeck(m, deck.value(), index.lookup); s.failed()) return s.failureValue();
        placeEntryPoint(m, deck.value(), plan);
        plan.decks.push_back(std::move(deck).value());
    }
    return plan;
}

}  // namespace opl
