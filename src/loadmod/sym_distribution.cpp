#include "loadmod/sym_distribution.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <utility>
#include <vector>

#include "common/byte_view.h"

namespace opl {

namespace {

constexpr std::size_t CARD = 80;

// The data parts of the SYM cards as one stream, remembering the card of every byte.
struct SymStream {
    std::vector<std::uint8_t> bytes;
    std::vector<std::uint32_t> cardOf;  // card number of each byte
    std::size_t countingCards = 0;      // the first card that does not count ends the stream
};

// A card takes part when it is a well-formed SYM card: X'02', "SYM" in EBCDIC, and a data
// length of 1 to 56 in bytes 10-11.
std::optional<ByteView> symCardData(ByteView card) {
    static constexpr std::uint8_t SYM[] = {0x02, 0xE2, 0xE8, 0xD4};
    for (std::size_t i = 0; i < 4; ++i)
        if (card.u8(i) != SYM[i]) return std::nullopt;
    const std::optional<std::uint8_t> high = card.u8(10), length = card.u8(11);
    if (high != 0 || !length || *length < 1 || *length > 56) return std::nullopt;
    return card.sub(16, *length);
}

SymStream readStream(const LoadModule& m) {
    SymStream s;
    const ByteView all(m.symData.data(), m.symData.size());
    for (std::size_t card = 0; card * CARD + CARD <= all.size(); ++card) {
        const std::optional<ByteView> data = symCardData(*all.sub(card * CARD, CARD));
        if (!data) break;
        s.bytes.insert(s.bytes.end(), data->data(), data->data() + data->size());
        s.cardOf.insert(s.cardOf.end(), data->size(), static_cast<std::uint32_t>(card));
        ++s.countingCards;
    }
    return s;
}

enum class SymKind { none, namedControl, unnamedControl, common };

// One item of the stream: its kind, its name (8 bytes, blank padded) and where it ends.
struct SymItem {
    SymKind kind = SymKind::none;
    std::array<std::uint8_t, 8> name{};
    std::size_t lastByte = 0;
};

// Parses the item at `pos`; absent when the stream ends inside it.
std::optional<SymItem> parseItem(const ByteView stream, std::size_t& pos) {
    const std::optional<std::uint8_t> organisation = stream.u8(pos);
    if (!organisation) return std::nullopt;
    const std::uint8_t o = *organisation;
    const std::size_t nameLength = (o & 0x08) ? 0 : (o & 0x07) + 1u;
    SymItem item;
    switch (o & 0xF0) {
        case 0x10: item.kind = nameLength == 0 ? SymKind::unnamedControl : SymKind::namedControl; break;
        case 0x30: item.kind = SymKind::common; break;
        default: item.kind = SymKind::none; break;
    }
    std::size_t next = pos + 1 + 3;  // organisation byte, then 3 address bytes
    const std::optional<ByteView> name = stream.sub(next, nameLength);
    if (!name) return std::nullopt;
    item.name.fill(0x40);
    for (std::size_t i = 0; i < nameLength; ++i) item.name[i] = name->data()[i];
    next += nameLength;
    if (o & 0x80) {
        const std::optional<std::uint8_t> b = stream.u8(next);
        if (!b) return std::nullopt;
        std::size_t skip = *b < 0x10 ? 2 : 1;
        if (o & 0x40) skip += 3;
        if (o & 0x10) skip += 2;
        next += 1 + skip;
    } else if ((o & 0xF0) == 0) {
        next += 1;
    }
    if (next > stream.size()) return std::nullopt;
    item.lastByte = next - 1;
    pos = next;
    return item;
}

std::optional<SymKind> kindOfType(std::uint8_t type) {
    switch (type) {
        case CESD_SD:
        case CESD_SD_QUAD: return SymKind::namedControl;
        case CESD_PC:
        case CESD_PC_QUAD: return SymKind::unnamedControl;
        case CESD_CM:
        case CESD_CM_QUAD: return SymKind::common;
        default: return std::nullopt;
    }
}

// The entries that a SYM item can name, by kind and name, in CESD order; `next` passes
// over the ones already matched, so each lookup costs no walk through the CESD.
struct Candidates {
    std::vector<std::size_t> entries;
    std::size_t next = 0;
};
using CandidateMap = std::map<std::pair<SymKind, std::array<std::uint8_t, 8>>, Candidates>;

void assignCards(CesdEntry& e, std::size_t from, std::size_t to) {
    e.symCards.clear();
    for (std::size_t c = from; c < to; ++c) e.symCards.push_back(static_cast<std::uint32_t>(c * CARD));
}

}  // namespace

void distributeSymCards(LoadModule& m) {
    if (m.symDistributed) return;
    m.symDistributed = true;
    const std::size_t cardCount = m.symData.size() / CARD;
    if (cardCount == 0) return;

    const SymStream s = readStream(m);
    const ByteView stream(s.bytes.data(), s.bytes.size());
    CandidateMap candidates;
    for (std::size_t i = 0; i < m.cesd.size(); ++i) {
        const CesdEntry& e = m.cesd[i];
        const std::optional<SymKind> kind = kindOfType(e.type());
        if (!kind || !e.symCards.empty()) continue;
        std::array<std::uint8_t, 8> name{};
        std::copy_n(e.raw.begin(), 8, name.begin());
        candidates[{*kind, name}].entries.push_back(i);
    }

    // Each match takes the cards from its start to the start of the next match; the first
    // match starts at the first card, a later one at the card holding its item's last byte.
    std::optional<std::size_t> current;
    std::size_t currentStart = 0;
    std::size_t pos = 0;
    while (pos < stream.size()) {
        const std::optional<SymItem> item = parseItem(stream, pos);
        if (!item) break;
        if (item->kind == SymKind::none) continue;
        const auto found = candidates.find({item->kind, item->name});
        if (found == candidates.end() || found->second.next == found->second.entries.size()) continue;
        const std::size_t i = found->second.entries[found->second.next++];
        const std::size_t start = current ? s.cardOf[item->lastByte] : 0;
        if (current) assignCards(m.cesd[*current], currentStart, start);
        current = i;
        currentStart = start;
    }
    if (current) {
        // The last match ends where the stream ended: the cards that did not count are nobody's.
        assignCards(m.cesd[*current], currentStart, s.countingCards);
        return;
    }
    // Nothing matched: the SYM cards go to the first section, but only those that count. A
    // card that is no SYM card (a damaged module's data) would make a deck no binder reads.
    if (s.countingCards == 0) return;
    for (CesdEntry& e : m.cesd) {
        if (e.type() == CESD_SD || e.type() == CESD_PC || e.type() == CESD_CM) {
            assignCards(e, 0, s.countingCards);
            return;
        }
    }
}

}  // namespace opl
