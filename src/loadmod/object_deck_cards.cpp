#include "loadmod/object_deck_cards.h"

#include <algorithm>
#include <cstdio>

#include "codepage/active_code_pages.h"
#include "common/string_format.h"
#include "loadmod/deck_relocation.h"
#include "loadmod/rld_flags.h"

namespace opl {

namespace {

constexpr std::uint8_t EBCDIC_BLANK = 0x40;
constexpr std::uint8_t CARD_MARK = 0x02;  // byte 0 of every card of an object deck
constexpr std::size_t ESD_ITEMS_PER_CARD = 3;
constexpr std::size_t TEXT_PER_CARD = 56;
constexpr std::size_t RLD_DATA_PER_CARD = 56;
// The highest number that the eight digits of columns 73-80 can show.
constexpr std::uint32_t LAST_SEQUENCE = 99999999;

MutableByteView viewOf(Card& card) { return MutableByteView(card.data(), card.size()); }

// A card with its mark and its three-letter identifier.
Card deckCard(const TranslationTables& tables, std::string_view identifier) {
    Card card = blankCard();
    card[0] = CARD_MARK;
    putEbcdicText(tables, card, 1, identifier);
    return card;
}

Status cardFault() { return Status::failure(RC_REFUSED, "Load module object deck could not be built"); }

// The 16-byte ESD item of a deck symbol.
std::array<std::uint8_t, 16> esdItem(const LoadModule& m, const DeckItem& item) {
    const CesdEntry& e = m.cesd[item.entry];
    std::array<std::uint8_t, 16> out{};
    // The name is copied as stored, without the ASCII-to-EBCDIC table.
    std::copy_n(e.raw.begin(), 8, out.begin());
    switch (item.kind) {
        case DeckItemKind::section:
            out[8] = e.type();
            putBE24(out.data() + 9, item.offset);
            // These four bytes, length included, come from the raw entry, while writeTxtCards goes
            // by e.length, so the two have to agree.
            std::copy_n(e.raw.begin() + 12, 4, out.begin() + 12);
            break;
        case DeckItemKind::label:
            out[8] = CESD_LD;
            putBE24(out.data() + 9, item.offset);
            // The 2-byte ESDID ends up right-aligned in the 4-byte field: 5 becomes X'00000005'.
            putBE32(out.data() + 12, item.ownerDeckEsdid);
            break;
        case DeckItemKind::external:
            // Address 0; a pseudo register keeps its length and alignment.
            if (e.type() == CESD_PR) {
                out[8] = CESD_PR;
                std::copy_n(e.raw.begin() + 12, 4, out.begin() + 12);
            } else {
                // A weak reference stays weak, so that leaving it unresolved is no error in a
                // later link; all other types become a plain ER.
                out[8] = e.type() == CESD_WX ? CESD_WX : CESD_ER;
                std::fill_n(out.begin() + 12, 4, EBCDIC_BLANK);
            }
            break;
    }
    return out;
}

// Commons and pseudo registers reserve storage without contents, so they get an ESD item but no
// TXT cards.
bool carriesText(std::uint8_t type) { return type != CESD_CM && type != CESD_PR && type != CESD_CM_QUAD; }

}  // namespace

Card blankCard() {
    Card card;
    card.fill(EBCDIC_BLANK);
    return card;
}

void putEbcdicText(const TranslationTables& tables, Card& card, std::size_t offset, std::string_view ascii) {
    if (offset > card.size() || ascii.size() > card.size() - offset) return;
    for (std::size_t i = 0; i < ascii.size(); ++i)
        card[offset + i] = tables.asciiToEbcdic[static_cast<std::uint8_t>(ascii[i])];
}

Status DeckCardWriter::writeNumbered(Card& card) {
    if (sequence_ == LAST_SEQUENCE)
        return Status::failure(RC_REFUSED, "Load module object deck has more than 99999999 cards");
    ++sequence_;
    char digits[9];
    std::snprintf(digits, sizeof digits, "%08u", static_cast<unsigned>(sequence_));
    putEbcdicText(tables_, card, 72, std::string_view(digits, 8));
    return sink_.writeRecord(ByteView(card.data(), card.size()));
}

// The ESD cards go ahead of TXT and RLD because those refer to symbols by the ESDIDs defined
// there; END closes the deck.
Status DeckCardWriter::writeDeck(const LoadModule& m, const ObjectDeck& deck) {
    if (Status s = writeSymCards(m, deck); s.failed()) return s;
    if (Status s = writeEsdCards(m, deck); s.failed()) return s;
    if (Status s = writeTxtCards(m, deck); s.failed()) return s;
    if (Status s = writeRldCards(m, deck); s.failed()) return s;
    return writeEndCard(m, deck);
}

Status DeckCardWriter::writeSymCards(const LoadModule& m, const ObjectDeck& deck) {
    const ByteView sym(m.symData.data(), m.symData.size());
    for (std::size_t k = 0; k < deck.sectionCount; ++k) {
        // Each value is a byte offset into symData, not a card number. 72 bytes are taken, so the
        // old columns 73-80 give way to the new sequence number.
        for (const std::uint32_t at : m.cesd[deck.items[k].entry].symCards) {
            const std::optional<ByteView> stored = sym.sub(at, 72);
            if (!stored) return cardFault();
            Card card = blankCard();
            std::copy_n(stored->data(), 72, card.begin());
            if (Status s = writeNumbered(card); s.failed()) return s;
        }
    }
    return Status::success();
}

Status DeckCardWriter::writeEsdCards(const LoadModule& m, const ObjectDeck& deck) {
    for (std::size_t first = 0; first < deck.items.size(); first += ESD_ITEMS_PER_CARD) {
        const std::size_t count = std::min(ESD_ITEMS_PER_CARD, deck.items.size() - first);
        Card card = deckCard(tables_, "ESD");
        const MutableByteView out = viewOf(card);
        bool ok = out.put16(10, 16 * count);
        // The card's ESDID is that of its first item that has one: label definitions have none.
        for (std::size_t j = 0; j < count; ++j) {
            if (deck.items[first + j].kind == DeckItemKind::label) continue;
            ok = ok && out.put16(14, deck.items[first + j].deckEsdid);
            break;
        }
        for (std::size_t j = 0; j < count; ++j) {
            const std::array<std::uint8_t, 16> item = esdItem(m, deck.items[first + j]);
            std::copy(item.begin(), item.end(), card.begin() + 16 + 16 * j);
        }
        if (!ok) return cardFault();
        if (Status s = writeNumbered(card); s.failed()) return s;
    }
    return Status::success();
}

Status DeckCardWriter::writeTxtCards(const LoadModule& m, const ObjectDeck& deck) {
    const ByteView text(m.text.data(), m.text.size());
    for (std::size_t k = 0; k < deck.sectionCount; ++k) {
        const DeckItem& section = deck.items[k];
        const CesdEntry& e = m.cesd[section.entry];
        if (!carriesText(e.type()) || e.length == 0) continue;
        const std::optional<ByteView> bytes = text.sub(e.address, e.length);
        if (!bytes) return cardFault();
        for (std::size_t pos = 0; pos < bytes->size(); pos += TEXT_PER_CARD) {
            const std::size_t count = std::min(TEXT_PER_CARD, bytes->size() - pos);
            Card card = deckCard(tables_, "TXT");
            const MutableByteView out = viewOf(card);
            if (!out.put24(5, section.offset + pos) || !out.put16(10, count) || !out.put16(14, section.deckEsdid))
                return cardFault();
            std::copy_n(bytes->data() + pos, count, card.begin() + 16);
            if (Status s = writeNumbered(card); s.failed()) return s;
        }
    }
    return Status::success();
}

// Items of one section, in their sorted order. An item that has the R pointer and kind of
// the one before it on the same card is written short (flag and address) and sets the
// continuation bit in the flag before it; the first entry of a card is always long.
Status DeckCardWriter::writeRldCards(const LoadModule& m, const ObjectDeck& deck) {
    for (std::size_t k = 0; k < deck.sectionCount; ++k) {
        const DeckItem& section = deck.items[k];
        const CesdEntry& e = m.cesd[section.entry];
        if (e.rld.empty()) continue;
        Card card = deckCard(tables_, "RLD");
        std::size_t used = 0;
        std::size_t previousFlag = 0;
        std::uint16_t previousR = 0;
        std::uint8_t previousKind = 0;
        auto flush = [&]() -> Status {
            if (!viewOf(card).put16(10, used)) return cardFault();
            Status s = writeNumbered(card);
            card = deckCard(tables_, "RLD");
            used = 0;
            return s;
        };
        for (const RldItem& item : e.rld) {
            const std::optional<std::uint16_t> r = rldCardRPointer(deck, item);
            if (!r || item.address() < e.address) return cardFault();
            const std::uint8_t kind = rldKind(item.flag());
            bool isShort = used != 0 && *r == previousR && kind == previousKind;
            if (used + (isShort ? 4 : 8) > RLD_DATA_PER_CARD) {
                if (Status s = flush(); s.failed()) return s;
                isShort = false;
            }
            MutableByteView data = *viewOf(card).sub(16, RLD_DATA_PER_CARD);
            if (isShort) {
                card[16 + previousFlag] |= RLD_CONTINUED;
            } else {
                if (!data.put16(used, *r) || !data.put16(used + 2, section.deckEsdid)) return cardFault();
                used += 4;
            }
            previousFlag = used;
            if (!data.put8(used, item.flag() & ~RLD_UNRESOLVED & 0xFF) ||
                !data.put24(used + 1, item.address() - e.address + section.offset))
                return cardFault();
            used += 4;
            previousR = *r;
            previousKind = kind;
        }
        if (Status s = flush(); s.failed()) return s;
    }
    return Status::success();
}

Status DeckCardWriter::writeEndCard(const LoadModule& m, const ObjectDeck& deck) {
    Card card = deckCard(tables_, "END");
    const MutableByteView out = viewOf(card);
    if (deck.carriesEntry && (!out.put24(5, deck.entryOffset) || !out.put16(14, deck.entryDeckEsdid)))
        return cardFault();
    // Translator data of the root: count, then per entry its identifier as stored and the
    // first 9 hexadecimal digits of version, modification level and date (the date's sign
    // digit is left out).
    const CesdEntry& root = m.cesd[deck.root];
    const ByteView translator(root.translator.data(), root.translator.size());
    if (root.translatorCount > 0) {
        if (root.translatorCount > 2) return cardFault();
        putEbcdicText(tables_, card, 32, root.translatorCount == 1 ? "1" : "2");
        for (std::size_t j = 0; j < root.translatorCount; ++j) {
            const std::optional<ByteView> entry = translator.sub(15 * j, 15);
            if (!entry) return cardFault();
            std::copy_n(entry->data(), 10, card.begin() + 33 + 19 * j);
            char digits[11];
            std::snprintf(digits, sizeof digits, "%02X%02X%02X%02X%02X", entry->data()[10], entry->data()[11],
                          entry->data()[12], entry->data()[13], entry->data()[14]);
            putEbcdicText(tables_, card, 43 + 19 * j, std::string_view(digits, 9));
        }
    }
    return writeNumbered(card);
}

}  // namespace opl
