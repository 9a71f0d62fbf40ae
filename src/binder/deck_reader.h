#pragma once
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "binder/bind_input.h"
#include "binder/card_source.h"
#include "binder/diagnostics.h"
#include "binder/include_libraries.h"

namespace opl::obr {

// Columns 73-80 of a card (EBCDIC) as ASCII for messages, blanks around them dropped.
std::string sequenceText(const std::uint8_t* columns);

// Largest module: addresses are 24 bits.
inline constexpr std::uint32_t MAX_MODULE_SIZE = 0x1000000;

struct NameHash {
    std::size_t operator()(const Name& n) const {
        std::size_t h = 1469598103934665603ull;
        for (std::uint8_t b : n) h = (h ^ b) * 1099511628211ull;
        return h;
    }
};

// Reads the cards of the input into the model of one module at a time: object decks (ESD,
// TXT, RLD, END, SYM cards, with ESDIDs of their own) one after the other and the control
// statements, up to and with a NAME statement. Every fault is a message naming its card.
class DeckReader {
public:
    explicit DeckReader(CardSource& source) : source_(source) {}
    // With the libraries that INCLUDE names; with `autoCall`, the strong references still
    // unresolved at NAME are searched in the SYSLIB libraries, again for what the members
    // found bring in, until nothing new resolves.
    DeckReader(CardSource& source, IncludeLibraries* libraries, bool autoCall)
        : source_(source), libraries_(libraries), autoCall_(autoCall) {}

    // Fills `input` with the next module. False when the input holds nothing more (or
    // only blank cards). A module without NAME statement at the end of the input is
    // returned with a severe message; so is one cut off by a read failure.
    bool nextModule(BindInput& input, Diagnostics& diagnostics);

private:
    struct DeckSymbol {
        SymbolRef ref;
        bool defined = false;
        bool discarded = false;  // a second section of a name already bound
    };
    struct PendingLabel {
        Name name;
        std::uint32_t address;
        std::uint32_t ownerEsdid;
        CardMark where;
    };

    // REPLACE and CHANGE for one included member or one deck of the input.
    struct Edits {
        std::unordered_map<Name, Name, NameHash> change;
        std::vector<NamedRequest> replace;
        std::vector<bool> replaced;
        bool empty() const { return change.empty() && replace.empty(); }
    };
    struct Included {
        IncludedDeck deck;
        Edits edits;
        CardRef statement;  // the INCLUDE statement, or the reference that called the member
        std::uint32_t origin = 0;  // its number among BindInput::included, from 1
    };
    bool nextCard(Card& card, CardRef& where, bool includedOnly);
    bool readCard(Card& card, const CardRef& where);  // true when a NAME statement ends the module
    void takeIncludes(const CardRef& where);
    void include(IncludedDeck deck, const CardRef& statement);
    void callFromLibraries();
    Edits* activeEdits();
    void endEdits(Edits& edits, const std::string& origin);
    std::uint32_t externalIndex(const Name& name, std::uint8_t type, const CardMark& where);
    CardMark markOf(const Card& card, const CardRef& where) const;

    void esdCard(const Card& card, const CardRef& where);
    void txtCard(const Card& card, const CardRef& where);
    void rldCard(const Card& card, const CardRef& where);
    void endCard(const Card& card, const CardRef& where);
    void startDeck();
    void endModule();
    void finishDeck(const CardRef& where, bool ended);
    void define(std::uint32_t esdid, SymbolRef ref, bool discarded, const CardRef& where);
    const DeckSymbol* lookup(std::uint32_t esdid) const;

    CardSource& source_;
    IncludeLibraries* libraries_ = nullptr;
    bool autoCall_ = false;
    std::vector<Included> included_;  // the decks being included, innermost last
    Edits nextEdits_;  // waiting for the next INCLUDE or deck
    Edits deckEdits_;  // for the input's current deck
    CardRef lastCard_;
    BindInput* input_ = nullptr;
    Diagnostics* d_ = nullptr;
    bool inDeck_ = false;
    bool abandoned_ = false;
    bool anything_ = false;  // a card that is not blank was read for this module  // a severe fault: the rest up to NAME is passed over
    bool failureReported_ = false;
    std::vector<DeckSymbol> esdids_;
    std::vector<PendingLabel> pendingLabels_;
    bool continued_ = false;  // the last RLD entry had X'01': the next is short
    std::uint32_t lastR_ = 0, lastP_ = 0;
    std::uint64_t sectionTotal_ = 0;
    std::unordered_map<Name, std::uint32_t, NameHash> sectionsByName_, commonsByName_, prsByName_, externalsByName_;
};

}  // namespace opl::obr
