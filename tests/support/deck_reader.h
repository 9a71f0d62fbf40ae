#pragma once
// An independent reader of object decks with binder control statements, for tests: it
// parses 80-byte EBCDIC card images from the card layouts (ESD, TXT, RLD, END and SYM
// cards with sequence numbers in columns 73-80, then the control statements) and checks
// what a binder relies on. It shares no code with the engine's deck writer, and it is the
// contract between the delink and the binder that reads its output.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace deck_reader {

struct EsdSymbol {
    std::array<std::uint8_t, 8> name{};  // EBCDIC
    std::string asciiName;                // decoded, trailing blanks removed
    std::uint8_t type = 0;
    std::uint32_t address = 0;
    std::uint8_t flags = 0;       // byte 12 of the item
    std::uint32_t length = 0;     // bytes 13-15
    std::uint32_t lastWord = 0;   // bytes 12-15 (the owner of a label definition)
    std::uint16_t esdid = 0;      // 0 for a label definition
    bool blankTail = false;       // bytes 12-15 are EBCDIC blanks
};

struct TextCard {
    std::uint32_t address = 0;
    std::uint16_t esdid = 0;
    std::vector<std::uint8_t> bytes;
};

struct RldEntry {
    std::uint16_t r = 0;
    std::uint16_t p = 0;
    std::uint8_t flag = 0;
    std::uint32_t address = 0;
    bool longForm = false;
    std::size_t card = 0;  // which RLD card of the deck it is on
};

struct EndCard {
    std::optional<std::uint32_t> entryAddress;
    std::optional<std::uint16_t> entryEsdid;
    std::string translatorCount;  // "", "1" or "2"
    std::vector<std::array<std::uint8_t, 10>> translatorIds;
    std::vector<std::string> translatorDigits;  // 9 hexadecimal digits each
};

struct Deck {
    std::vector<std::array<std::uint8_t, 72>> symCards;
    std::vector<EsdSymbol> symbols;
    std::vector<TextCard> text;
    std::vector<RldEntry> rld;
    std::size_t rldCards = 0;
    std::vector<std::size_t> rldCardBytes;  // byte count of each RLD card
    EndCard end;

    const EsdSymbol* symbol(std::uint16_t esdid) const;
    const EsdSymbol* symbolNamed(const std::string& asciiName) const;
};

struct DeckFile {
    std::vector<std::string> leadingStatements;  // before the first deck
    std::vector<Deck> decks;
    std::vector<std::string> statements;         // after the decks, decoded, trailing blanks removed
    std::vector<std::uint32_t> sequenceNumbers;  // of the numbered cards, in order
    std::vector<std::string> problems;           // what did not parse
};

// Decodes EBCDIC (code page 1047) text for the characters that cards use.
std::string decodeEbcdic(const std::uint8_t* bytes, std::size_t length);

DeckFile readDeckFile(const std::vector<std::uint8_t>& bytes);

// The checks of the contract, as readable problems (none when the file passes):
// every ESDID named by a TXT, RLD or END card (and every label's owner) is defined on an
// ESD card of its deck, every TXT card lies inside its section, every address constant of
// an RLD card lies inside its section, sequence numbers run from 00000001 without gaps,
// the decks come before the statements (but a SETOPT) and the statements come in their
// order: SETOPT, LIBRARY/IDENTIFY/PAGE, SETSSI, SETCODE, MODE, ENTRY, ALIAS, NAME.
std::vector<std::string> checkDeckFile(const DeckFile& file);

}  // namespace deck_reader
