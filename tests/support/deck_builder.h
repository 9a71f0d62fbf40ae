#pragma once
// Writes object decks card by card (ESD, TXT, RLD, END, SYM and control statements), so
// that each binder test makes exactly the deck it needs. Cards get sequence numbers in
// columns 73-80 as a translator would write them; statements get none.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "xmit_builder.h"

namespace opl::fixture {

struct EsdItem {
    std::string name;  // ASCII, padded with blanks; empty for private code
    std::uint8_t type = 0;
    std::uint32_t address = 0;
    std::uint8_t flags = 0;   // byte 12; for LD the owner's ESDID goes in bytes 12-15
    std::uint32_t length = 0;  // for LD: the owner's ESDID
};
EsdItem sd(const std::string& name, std::uint32_t address, std::uint32_t length, std::uint8_t flags = 0);
EsdItem pc(std::uint32_t address, std::uint32_t length);
EsdItem ld(const std::string& name, std::uint32_t address, std::uint16_t owner);
EsdItem er(const std::string& name);
EsdItem wx(const std::string& name);
EsdItem cm(const std::string& name, std::uint32_t length);
EsdItem pr(const std::string& name, std::uint32_t length, std::uint8_t alignmentCode);

struct DeckRldEntry {
    std::uint16_t r = 0;
    std::uint16_t p = 0;
    std::uint8_t flag = 0x0C;  // A-type, 4 bytes
    std::uint32_t address = 0;
};

class DeckBuilder {
public:
    // ESD cards, three items to a card, ESDIDs counted from `firstEsdid` (LD items take none).
    DeckBuilder& esd(std::uint16_t firstEsdid, const std::vector<EsdItem>& items);
    // TXT cards of at most 56 bytes from `address` for section `esdid`.
    DeckBuilder& txt(std::uint16_t esdid, std::uint32_t address, const Bytes& data);
    // RLD cards: an entry with the R and P of the one before it is written short, the
    // one before getting X'01'; each card starts with a long entry.
    DeckBuilder& rld(const std::vector<DeckRldEntry>& entries);
    // END card, with an entry point when `esdid` is not 0, and translator data
    // ("identifier", 9 digits) when given.
    DeckBuilder& end(std::uint16_t esdid = 0, std::uint32_t address = 0,
                     std::optional<std::pair<std::string, std::string>> translator = std::nullopt);
    DeckBuilder& sym(const Bytes& data);
    DeckBuilder& statement(const std::string& text);  // e.g. " NAME MOD(R)"
    DeckBuilder& card(Bytes card);                    // taken as it is (cut short, damaged)

    const Bytes& bytes() const { return bytes_; }
    std::uint32_t cards() const { return sequence_; }

private:
    Bytes newCard(const char* id);
    void put(Bytes card, bool numbered);

    Bytes bytes_;
    std::uint32_t sequence_ = 0;
};

// One module per name, each a section holding `items` address constants to itself and
// ended by its NAME statement: listings as long as a test needs.
DeckBuilder selfRelocatingModules(const std::vector<std::string>& names, std::uint32_t items);

// The bytes of big-endian `value` in `width` bytes.
Bytes word(std::uint32_t value, int width = 4);

}  // namespace opl::fixture
