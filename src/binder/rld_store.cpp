/*
 * Packs RLD items into 48-bit entries and unpacks what was packed. add numbers the target, finds
 * or opens the run for the item's section and card, and appends the item to the current block.
 * Runs, pieces and blocks share one input order, so walking the pieces in step with the items
 * gives back each item's section and card. Place rebuilds the card number and sequence field from
 * the run's first card.
 */
#include "binder/rld_store.h"

#include <algorithm>

#include "binder/deck_reader.h"

namespace opl::obr {

namespace {

constexpr std::uint8_t EBCDIC_ZERO = 0xF0, EBCDIC_NINE = 0xF9;

bool isDigit(std::uint8_t b) { return b >= EBCDIC_ZERO && b <= EBCDIC_NINE; }

// The digits that end a sequence field: where they start (8 when there are none).
std::size_t digitsStart(const std::array<std::uint8_t, 8>& sequence) {
    std::size_t i = sequence.size();
    while (i > 0 && isDigit(sequence[i - 1])) --i;
    return i;
}

// The field `steps` cards on: its closing number counted up, in the same width. A field
// without closing digits (blank, for instance) stays as it is. False when the number
// would overflow its width.
bool countUp(std::array<std::uint8_t, 8>& sequence, std::uint32_t steps) {
    const std::size_t start = digitsStart(sequence);
    if (start == sequence.size()) return true;
    std::uint64_t number = 0, limit = 1;
    for (std::size_t i = start; i < sequence.size(); ++i) {
        number = number * 10 + (sequence[i] - EBCDIC_ZERO);
        limit *= 10;
    }
    number += steps;
    // With closing digits 99 the limit is 100, so one step fails and leaves the field untouched;
    // 099 has limit 1000 and becomes 100.
    if (number >= limit) return false;
    for (std::size_t i = sequence.size(); i > start; --i, number /= 10)
        sequence[i - 1] = static_cast<std::uint8_t>(EBCDIC_ZERO + number % 10);
    return true;
}

// The kind takes the top 3 bits and the index the low 29: kind 2 with index 5 gives X'40000005'.
std::uint32_t packed(SymbolRef ref) { return static_cast<std::uint32_t>(ref.kind) << 29 | ref.index; }

}  // namespace

std::optional<std::uint32_t> RldStore::targetNumber(SymbolRef target) {
    const auto [it, added] = numbers_.try_emplace(packed(target), static_cast<std::uint32_t>(targets_.size()));
    if (added) {
        if (targets_.size() >= MAX_TARGETS || target.index >= 1u << 29) {
            // The entry just made is taken back, so that numbers_ and targets_ keep describing the
            // same targets.
            numbers_.erase(it);
            return std::nullopt;
        }
        targets_.push_back(packed(target));
    }
    return it->second;
}

SymbolRef RldStore::targetOf(std::uint32_t number) const {
    const std::uint32_t v = targets_[number];
    return SymbolRef{static_cast<SymbolKind>(v >> 29), v & ((1u << 29) - 1)};
}

bool RldStore::add(std::uint32_t section, std::uint32_t offset, std::uint8_t flag, SymbolRef target, std::uint32_t card,
                   const std::uint8_t* sequence) {
    // Done first, so that a refused item leaves the runs, pieces and blocks unchanged.
    const std::optional<std::uint32_t> found = targetNumber(target);
    if (!found) return false;
    const std::uint32_t number = *found;
    std::array<std::uint8_t, 8> columns{};
    std::copy(sequence, sequence + columns.size(), columns.begin());
    const bool sameCard = !runs_.empty() && card == lastCard_;
    if (!(sameCard && runs_.back().section == section)) {
        // The next card of the run: the following card, its sequence field one on.
        std::array<std::uint8_t, 8> expected = lastSequence_;
        // countUp changes `expected` before it is compared, so the order of these tests matters. A
        // gap in the cards, another section or a sequence field that does not count up starts a
        // new run.
        const bool follows = !runs_.empty() && !sameCard && runs_.back().section == section && card == lastCard_ + 1 &&
                             countUp(expected, 1) && expected == columns && pieces_.size() < 0xFFFFFFFFu;
        if (!follows) runs_.push_back(Run{section, static_cast<std::uint32_t>(pieces_.size()), card, columns});
        pieces_.push_back(0);
        lastCard_ = card;
        lastSequence_ = columns;
    }
    ++pieces_.back();
    if (count_ % BLOCK == 0) blocks_.emplace_back(new Item[BLOCK]);
    // 24 bits of offset, 7 of flag and 17 of target number. Offset X'10', flag X'0C' and target 3
    // give X'100C0003'. The flag's lowest bit is not kept and comes back as zero.
    const std::uint64_t v = std::uint64_t{offset & 0xFFFFFF} << 24 | std::uint64_t{static_cast<std::uint8_t>(flag >> 1)} << 17 | number;
    blocks_.back()[count_ % BLOCK] = Item{{static_cast<std::uint16_t>(v >> 32), static_cast<std::uint16_t>(v >> 16),
                                           static_cast<std::uint16_t>(v)}};
    ++count_;
    return true;
}

std::vector<std::uint32_t> RldStore::countsBySection() const {
    std::vector<std::uint32_t> counts;
    for (std::uint32_t r = 0; r < runs_.size(); ++r) {
        // A run's pieces end where the next run's begin; the last run ends with pieces_. A section
        // may have several runs, whose counts add up. Call this before drain, which empties the
        // runs.
        const std::uint32_t end = r + 1 < runs_.size() ? runs_[r + 1].firstPiece : static_cast<std::uint32_t>(pieces_.size());
        const std::uint32_t section = runs_[r].section;
        if (section >= counts.size()) counts.resize(section + 1, 0);
        for (std::uint32_t p = runs_[r].firstPiece; p < end; ++p) counts[section] += pieces_[p];
    }
    return counts;
}

CardRef RldStore::Place::card() const {
    // The runs are read from the store itself, so a Place is good only during the visit: drain
    // discards them at its end.
    const Run& run = store_.runs_[run_];
    const std::uint32_t steps = piece_ - run.firstPiece;
    std::array<std::uint8_t, 8> sequence = run.sequence;
    // The run was only extended while the field counted up without overflow.
    (void)countUp(sequence, steps);
    return CardRef{run.firstCard + steps, sequenceText(sequence.data()), {}, {}};
}

}  // namespace opl::obr
