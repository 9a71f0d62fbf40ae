#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "binder/diagnostics.h"
#include "binder/rld_store.h"
#include "binder/symbol_ref.h"

namespace opl::obr {

using Name = std::array<std::uint8_t, 8>;  // EBCDIC, padded with X'40'

// Where a record of the module was read, in 16 bytes: a module may hold tens of thousands
// of records, and a CardRef holds three strings. Made into a CardRef for a message only.
struct CardMark {
    std::uint32_t ordinal = 0;
    std::array<std::uint8_t, 8> sequence{};  // columns 73-80 as read
    std::uint32_t origin = 0;  // 0: the input; n: the included deck BindInput::included[n - 1]
};

// A control section or private code of one deck (SD, PC and their quadword forms).
struct InputSection {
    Name name{};
    std::uint8_t type = 0;       // CESD type: 0, 4, 13 or 14
    std::uint8_t flags = 0;      // byte 12 of the ESD item: AMODE and RMODE
    std::uint32_t length = 0;
    std::uint32_t deckAddress = 0;  // its address in the deck
    std::uint32_t deck = 0;         // number of the deck, from 1
    CardMark where;
    std::uint32_t textOffset = 0;   // where its text lies in BindInput::text
    std::uint32_t translator = 0;   // n: BindInput::translators[n - 1]; 0: none
    std::uint32_t identify = 0;     // n: ModuleStatements::identify[n - 1]; 0: none
    bool pageAlign = false;
    std::uint32_t moduleAddress = 0;  // given by the layout
    std::uint16_t outputEsdid = 0;    // given by the module builder
};

// A common area, merged by name over all decks (largest length, strongest alignment).
struct InputCommon {
    Name name{};
    bool quad = false;
    std::uint8_t flags = 0;  // byte 12 of the ESD item (AMODE, RMODE): the first that gives any
    std::uint32_t length = 0;
    std::uint32_t deck = 0;  // deck of its first appearance
    CardMark where;
    std::optional<std::uint32_t> section;  // a section of the same name takes its place
    bool pageAlign = false;
    std::uint32_t moduleAddress = 0;
    std::uint16_t outputEsdid = 0;
};

// A pseudo register, merged by name: its displacement in the vector is given by layout.
struct InputPseudoRegister {
    Name name{};
    std::uint32_t length = 0;
    std::uint8_t alignment = 1;  // 1, 2, 4 or 8
    CardMark where;
    std::uint32_t displacement = 0;
    std::uint16_t outputEsdid = 0;
};

// A label definition (LD) inside a section.
struct InputLabel {
    Name name{};
    std::uint32_t section = 0;
    std::uint32_t offset = 0;  // from the section's start
    CardMark where;
    std::uint16_t outputEsdid = 0;
};

// An external reference, one per name over all decks: as its first reference gives it, but
// ER (strong) when any reference is.
struct InputExternal {
    Name name{};
    std::uint8_t type = 2;  // ER 2 or WX 10
    std::uint32_t deck = 0;
    CardMark where;
    SymbolRef resolved;  // set by resolution; none when unresolved
    bool neverCall = false;
    std::uint16_t outputEsdid = 0;  // unresolved ones appear in the CESD
};

// The translator identification of an END card: 1 or 2 entries of 15 bytes.
struct TranslatorData {
    std::uint8_t count = 0;
    std::array<std::uint8_t, 30> data{};
    bool operator==(const TranslatorData&) const = default;
};

struct AliasRequest {
    Name name{};
    std::optional<Name> entry;
    CardRef where;
};

struct IdentifyRequest {
    Name name{};
    std::vector<std::uint8_t> data;
    CardRef where;
};

struct NamedRequest {
    Name name{};
    CardRef where;
};

// INCLUDE DDNAME(MEMBER,...) or INCLUDE DDNAME (members empty: the whole file).
struct IncludeRequest {
    std::string ddname;  // ASCII, upper case
    std::vector<std::string> members;
    CardRef where;
};

// What the control statements ask for.
struct ModuleStatements {
    bool optionsGiven = false;
    bool refreshable = false, reentrant = false, reusable = false, test = false, onlyLoadable = false;
    std::vector<NamedRequest> neverCall;  // LIBRARY *(names)
    std::vector<NamedRequest> noCall;     // LIBRARY (names): not searched for in this module
    std::vector<IncludeRequest> includes;  // taken by the reader as each INCLUDE is read
    // REPLACE and CHANGE, for the next INCLUDE or the next deck of the input: taken by the
    // reader as they are read.
    std::vector<NamedRequest> replace;
    std::vector<std::pair<NamedRequest, Name>> changes;  // old name, new name
    std::vector<IdentifyRequest> identify;
    std::vector<NamedRequest> page;
    std::vector<NamedRequest> order;  // ORDER: these sections first, in this order
    std::optional<std::array<std::uint8_t, 4>> ssi;
    std::optional<std::uint8_t> authorizationCode;
    bool reusabilityGiven = false;  // SETOPT named REUS=
    bool modeGiven = false;  // a MODE statement was read
    CardRef modeWhere;
    std::optional<bool> rmodeAny;  // a MODE statement named RMODE
    std::optional<std::uint8_t> amode;  // coded as in the directory: 0 24, 1 64, 2 31, 3 ANY
    std::optional<NamedRequest> entry;
    std::vector<AliasRequest> aliases;
    std::optional<NamedRequest> moduleName;  // NAME, which ends the module
    bool replaceMember = false;  // NAME X(R): X may replace a member of that name in the library
};

// The entry point an END card gives: a place in a section or a name.
struct EndEntry {
    SymbolRef symbol;  // section (with offset) or external name
    std::uint32_t offset = 0;
    std::optional<Name> name;
    CardRef where;
};

// Where a run of decks came from: decks `first` to `last` (numbered from 1) of one input
// file or one included member.
struct DeckOrigin {
    std::uint32_t first = 0;
    std::uint32_t last = 0;
    std::string from;  // the input file, or "DD(MEMBER) FROM path"
};

// Everything read for one module: the decks up to its NAME statement.
struct BindInput {
    std::vector<InputSection> sections;  // input order
    std::vector<InputCommon> commons;
    std::vector<InputPseudoRegister> pseudoRegisters;
    std::vector<InputLabel> labels;
    std::vector<InputExternal> externals;
    RldStore rld;
    std::vector<std::uint8_t> symData;  // SYM cards, 80 bytes each
    std::vector<TranslatorData> translators;  // of the END cards, each once in a row
    // The sections' text, each section at the place it would have without PAGE (input
    // order, 8- or 16-byte boundaries), so that the layout only has to move sections that
    // PAGE puts further on, and the buffer becomes the module's text: one copy in memory.
    // Its capacity is the largest module's, reserved at the first TXT card: address space,
    // of which only the pages written take memory, and the buffer never moves (a move
    // would hold the text twice).
    std::vector<std::uint8_t> text;
    std::uint32_t textEnd = 0;
    ModuleStatements statements;
    std::optional<EndEntry> endEntry;
    std::vector<std::string> statementTexts;  // for the listing, in order
    std::vector<std::string> included;  // where included decks came from ("DD(MEMBER) FROM path"), in order
    std::vector<DeckOrigin> deckOrigins;  // in deck order
    std::uint32_t deckCount = 0;
    std::uint32_t cardCount = 0;
    std::uint32_t firstCard = 0;
};

// The card a record was read from, for a message.
CardRef cardOf(const BindInput& input, const CardMark& mark);

// A name as ASCII for messages and the listing, trailing blanks dropped.
std::string nameText(const Name& name);
// An ASCII name as EBCDIC, padded to 8 bytes.
Name nameFromText(const std::string& text);
bool isBlankName(const Name& name);

}  // namespace opl::obr
