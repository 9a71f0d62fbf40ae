#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <unordered_map>
#include <vector>

#include "binder/diagnostics.h"
#include "binder/symbol_ref.h"

namespace opl::obr {

// The RLD items of one module as read from its decks, in input order. A module may have
// millions, so each takes 6 bytes: its offset in the section, its flag and the number of
// its target among the targets the module's items name. The section and the card are kept
// once per run of items; the cards of a run are consecutive, with sequence fields that
// count up, so only the first is kept. The items are handed out once, and their storage is
// given back as they go, so that the relocated items never lie in memory beside them.
class RldStore {
public:
    // Largest number of distinct targets.
    static constexpr std::uint32_t MAX_TARGETS = 1u << 17;

    // Adds an item of section `section`, read from card `card` (columns 73-80 at
    // `sequence`). False when the item would name more targets than the store holds.
    [[nodiscard]] bool add(std::uint32_t section, std::uint32_t offset, std::uint8_t flag, SymbolRef target,
                           std::uint32_t card, const std::uint8_t* sequence);

    std::size_t size() const { return count_; }
    bool empty() const { return count_ == 0; }
    // Items of each section, by section index (sized to the highest section with items).
    std::vector<std::uint32_t> countsBySection() const;

    // Where an item handed out by `drain` was read: asked only for a message.
    class Place {
    public:
        CardRef card() const;

    private:
        friend class RldStore;
        Place(const RldStore& store, std::uint32_t run, std::uint32_t piece) : store_(store), run_(run), piece_(piece) {}
        const RldStore& store_;
        std::uint32_t run_, piece_;
    };

    // Hands every item to `visit(section, offset, flag, target, place)` in input order and
    // empties the store; each block of items is released once passed.
    template <class Visit>
    void drain(Visit&& visit);

private:
    struct Item {  // offset << 24 | flag >> 1 << 17 | target, in three halfwords
        std::uint16_t w[3];
    };
    struct Run {
        std::uint32_t section = 0;
        std::uint32_t firstPiece = 0;  // index in pieces_
        std::uint32_t firstCard = 0;
        std::array<std::uint8_t, 8> sequence{};  // of the first card
    };
    // Items per block: 192 KiB, above the allocator's mapping threshold (binder_run), so
    // that each block goes back once relocated; the relocated items grow as the read ones
    // go, and the two overlap by about one block.
    static constexpr std::size_t BLOCK = 1u << 15;

    // The target's number, given on first sight; none when the store holds no more targets.
    std::optional<std::uint32_t> targetNumber(SymbolRef target);
    SymbolRef targetOf(std::uint32_t number) const;

    std::vector<std::unique_ptr<Item[]>> blocks_;
    std::size_t count_ = 0;
    std::vector<Run> runs_;
    std::vector<std::uint8_t> pieces_;  // items of each card of a run, one card after the other
    std::uint32_t lastCard_ = 0;
    std::array<std::uint8_t, 8> lastSequence_{};
    std::vector<std::uint32_t> targets_;  // kind << 29 | index, by number
    std::unordered_map<std::uint32_t, std::uint32_t> numbers_;
};

template <class Visit>
void RldStore::drain(Visit&& visit) {
    std::size_t k = 0;
    for (std::uint32_t r = 0; r < runs_.size(); ++r) {
        const std::uint32_t pieceEnd = r + 1 < runs_.size() ? runs_[r + 1].firstPiece : static_cast<std::uint32_t>(pieces_.size());
        for (std::uint32_t p = runs_[r].firstPiece; p < pieceEnd; ++p) {
            for (std::uint32_t i = 0; i < pieces_[p]; ++i, ++k) {
                const Item& item = blocks_[k / BLOCK][k % BLOCK];
                const std::uint64_t v = std::uint64_t{item.w[0]} << 32 | std::uint32_t{item.w[1]} << 16 | item.w[2];
                visit(runs_[r].section, static_cast<std::uint32_t>(v >> 24), static_cast<std::uint8_t>((v >> 17 & 0x7F) << 1),
                      targetOf(static_cast<std::uint32_t>(v & (MAX_TARGETS - 1))), Place(*this, r, p));
                if ((k + 1) % BLOCK == 0) blocks_[k / BLOCK].reset();
            }
        }
    }
    blocks_.clear();
    count_ = 0;
    std::vector<Run>().swap(runs_);
    std::vector<std::uint8_t>().swap(pieces_);
}

}  // namespace opl::obr
