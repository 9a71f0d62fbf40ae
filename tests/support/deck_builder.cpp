#include "deck_builder.h"

#include <algorithm>
#include <cstdio>

namespace opl::fixture {

namespace {

// Stores the low `width` bytes, highest first, and drops the bits above them: 0x1234 in 3 bytes
// becomes 00 12 34. The vector must already reach `at + width`.
void putBE(Bytes& b, std::size_t at, std::uint32_t value, int width) {
    for (int i = 0; i < width; ++i) b[at + i] = static_cast<std::uint8_t>(value >> (8 * (width - 1 - i)));
}

}  // namespace

EsdItem sd(const std::string& name, std::uint32_t address, std::uint32_t length, std::uint8_t flags) {
    return EsdItem{name, 0x00, address, flags, length};
}
EsdItem pc(std::uint32_t address, std::uint32_t length) { return EsdItem{"", 0x04, address, 0, length}; }
EsdItem ld(const std::string& name, std::uint32_t address, std::uint16_t owner) {
    return EsdItem{name, 0x01, address, 0, owner};
}
// The flags and length together fill item bytes 12-15 with X'40', the EBCDIC blank, because a
// reference has no length of its own.
EsdItem er(const std::string& name) { return EsdItem{name, 0x02, 0, 0x40, 0x404040}; }
EsdItem wx(const std::string& name) { return EsdItem{name, 0x0A, 0, 0x40, 0x404040}; }
EsdItem cm(const std::string& name, std::uint32_t length) { return EsdItem{name, 0x05, 0, 0, length}; }
EsdItem pr(const std::string& name, std::uint32_t length, std::uint8_t alignmentCode) {
    return EsdItem{name, 0x06, 0, alignmentCode, length};
}

Bytes word(std::uint32_t value, int width) { return be(value, width); }

Bytes DeckBuilder::newCard(const char* id) {
    // Starting from blanks matters: a field that no one sets then reads as absent rather than as
    // zero.
    Bytes card(80, 0x40);
    card[0] = 0x02;
    const Bytes text = ebcdic(id);
    std::copy(text.begin(), text.end(), card.begin() + 1);
    return card;
}

void DeckBuilder::put(Bytes card, bool numbered) {
    card.resize(80, 0x40);
    if (numbered) {
        char seq[16];
        // The increment comes first, so the first numbered card is 00000001. The number overwrites
        // whatever stood in bytes 72-79.
        std::snprintf(seq, sizeof seq, "%08u", ++sequence_);
        const Bytes text = ebcdic(seq);
        std::copy(text.begin(), text.end(), card.begin() + 72);
    }
    bytes_.insert(bytes_.end(), card.begin(), card.end());
}

DeckBuilder& DeckBuilder::esd(std::uint16_t firstEsdid, const std::vector<EsdItem>& items) {
    std::uint16_t esdid = firstEsdid;
    for (std::size_t first = 0; first < items.size(); first += 3) {
        Bytes card = newCard("ESD");
        const std::size_t n = std::min<std::size_t>(3, items.size() - first);
        putBE(card, 10, static_cast<std::uint32_t>(16 * n), 2);
        bool numbered = false;
        for (std::size_t i = 0; i < n; ++i) {
            const EsdItem& item = items[first + i];
            const std::size_t at = 16 + 16 * i;
            const Bytes name = ebcdicPadded(item.name, 8);
            std::copy(name.begin(), name.end(), card.begin() + at);
            card[at + 8] = item.type;
            putBE(card, at + 9, item.address, 3);
            // A label's owner takes all four bytes 12-15; other types split them into a flag byte
            // and a 3-byte length.
            if (item.type == 0x01) {
                putBE(card, at + 12, item.length, 4);
            } else {
                card[at + 12] = item.flags;
                putBE(card, at + 13, item.length, 3);
                // The card's ESDID field names its first item that takes a number. Items SD, LD,
                // ER, PC from ESDID 1 give a first card with 1 (SD is 1, ER is 2) and a second
                // with 3. A card of labels alone keeps the field blank.
                if (!numbered) putBE(card, 14, esdid, 2);
                numbered = true;
                ++esdid;
            }
        }
        put(card, true);
    }
    return *this;
}

DeckBuilder& DeckBuilder::txt(std::uint16_t esdid, std::uint32_t address, const Bytes& data) {
    // 130 bytes from address 0x100 become cards of 56, 56 and 18 bytes at 0x100, 0x138 and 0x170.
    // Empty data writes no card.
    for (std::size_t at = 0; at < data.size(); at += 56) {
        const std::size_t n = std::min<std::size_t>(56, data.size() - at);
        Bytes card = newCard("TXT");
        putBE(card, 5, address + static_cast<std::uint32_t>(at), 3);
        putBE(card, 10, static_cast<std::uint32_t>(n), 2);
        putBE(card, 14, esdid, 2);
        std::copy(data.begin() + at, data.begin() + at + n, card.begin() + 16);
        put(card, true);
    }
    return *this;
}

DeckBuilder& DeckBuilder::rld(const std::vector<DeckRldEntry>& entries) {
    Bytes card = newCard("RLD");
    std::size_t used = 0;
    std::size_t lastFlag = 0;
    const DeckRldEntry* previous = nullptr;
    // Forgetting `previous` here makes the first entry of the next card a long one, since R and P
    // do not carry over between cards.
    auto flush = [&] {
        putBE(card, 10, static_cast<std::uint32_t>(used), 2);
        put(card, true);
        card = newCard("RLD");
        used = 0;
        previous = nullptr;
    };
    for (const DeckRldEntry& e : entries) {
        bool same = previous != nullptr && previous->r == e.r && previous->p == e.p;
        // A long entry takes 8 bytes and a short one 4. With one R and P throughout, a card holds
        // 13 entries: 8 + 12 * 4 = 56.
        if (used + (same ? 4 : 8) > 56) {
            flush();
            same = false;
        }
        if (same) {
            // The earlier entry is marked only once this one is known to fit on the same card;
            // marking it sooner could leave a card whose last entry announces a follower.
            card[lastFlag] |= 0x01;
        } else {
            putBE(card, 16 + used, e.r, 2);
            putBE(card, 18 + used, e.p, 2);
            used += 4;
        }
        lastFlag = 16 + used;
        card[16 + used] = e.flag;
        putBE(card, 17 + used, e.address, 3);
        used += 4;
        previous = &e;
    }
    if (used > 0) flush();
    return *this;
}

DeckBuilder& DeckBuilder::end(std::uint16_t esdid, std::uint32_t address,
                              std::optional<std::pair<std::string, std::string>> translator) {
    Bytes card = newCard("END");
    // With ESDID 0 both entry point fields stay blank and `address` is ignored.
    if (esdid != 0) {
        putBE(card, 5, address, 3);
        putBE(card, 14, esdid, 2);
    }
    if (translator) {
        card[32] = ebcdic("1")[0];
        const Bytes id = ebcdicPadded(translator->first, 10);
        std::copy(id.begin(), id.end(), card.begin() + 33);
        const Bytes digits = ebcdicPadded(translator->second, 9);
        std::copy(digits.begin(), digits.end(), card.begin() + 43);
    }
    put(card, true);
    return *this;
}

DeckBuilder& DeckBuilder::sym(const Bytes& data) {
    Bytes card = newCard("SYM");
    putBE(card, 10, static_cast<std::uint32_t>(data.size()), 2);
    std::copy(data.begin(), data.end(), card.begin() + 16);
    put(card, true);
    return *this;
}

DeckBuilder& DeckBuilder::statement(const std::string& text) {
    put(ebcdicPadded(text, 80), false);
    return *this;
}

// Neither padded nor numbered, and not counted by `cards()`. A card of another length shifts all
// later cards off the 80-byte grid.
DeckBuilder& DeckBuilder::card(Bytes card) {
    bytes_.insert(bytes_.end(), card.begin(), card.end());
    return *this;
}

DeckBuilder selfRelocatingModules(const std::vector<std::string>& names, std::uint32_t items) {
    DeckBuilder d;
    for (const std::string& name : names) {
        d.esd(1, {sd(name, 0, 4 * items)});
        std::vector<DeckRldEntry> rld;
        for (std::uint32_t i = 0; i < items; ++i) rld.push_back({1, 1, 0x0C, 4 * i});
        d.rld(rld).end().statement(" NAME " + name);
    }
    return d;
}

}  // namespace opl::fixture
