/*
 * Reads object cards and control statements and gathers them into one BindInput per module.
 * nextModule draws cards through nextCard, which serves a stack of included decks before the main
 * input, and readCard passes each card to its handler. ESD cards fill a table of the deck's ESDIDs
 * that TXT, RLD and END cards look up, so they must come before them. Names are merged across
 * decks through maps that last for one module. At a NAME statement the open deck is closed first
 * and the libraries are searched after that, since labels are known only once their deck is
 * closed.
 */
#include "binder/deck_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <unordered_set>

#include "binder/control_statements.h"
#include "common/big_endian.h"
#include "codepage/translation_tables.h"
#include "loadmod/load_module.h"
#include "loadmod/rld_flags.h"

namespace opl::obr {

namespace {

constexpr std::uint8_t CARD_MARK = 0x02;
// The card kinds in EBCDIC, as isKind compares them with columns 2 to 4.
constexpr std::uint8_t ESD[3] = {0xC5, 0xE2, 0xC4};
constexpr std::uint8_t TXT[3] = {0xE3, 0xE7, 0xE3};
constexpr std::uint8_t RLD[3] = {0xD9, 0xD3, 0xC4};
constexpr std::uint8_t END[3] = {0xC5, 0xD5, 0xC4};
constexpr std::uint8_t SYM[3] = {0xE2, 0xE8, 0xD4};

bool isKind(const Card& card, const std::uint8_t (&id)[3]) {
    return card[0] == CARD_MARK && std::memcmp(card.data() + 1, id, 3) == 0;
}

// `digits` is the least width, filled with zeros; a larger value is printed in full. Eight digits
// are the most 32 bits need, so the buffer is large enough.
std::string hex(std::uint32_t value, int digits) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
    return buffer;
}

std::string sequenceField(const Card& card) { return sequenceText(card.data() + 72); }

bool blankCard(const Card& card) {
    return std::all_of(card.begin(), card.end(), [](std::uint8_t b) { return b == 0x40; });
}

bool asciiBlankCard(const Card& card) {
    return std::all_of(card.begin(), card.end(), [](std::uint8_t b) { return b == 0x20; });
}

// Printable ASCII behind a blank in column 1: no object card or EBCDIC statement is that.
bool asciiStatement(const Card& card) {
    return card[0] == 0x20 && std::all_of(card.begin(), card.end(), [](std::uint8_t b) { return b >= 0x20 && b < 0x7F; });
}

// The value of one hexadecimal digit in EBCDIC; none for another byte.
std::optional<std::uint8_t> hexDigit(std::uint8_t b) {
    if (b >= 0xF0 && b <= 0xF9) return static_cast<std::uint8_t>(b - 0xF0);
    if (b >= 0xC1 && b <= 0xC6) return static_cast<std::uint8_t>(b - 0xC1 + 10);
    return std::nullopt;
}

}  // namespace

// Reads exactly eight bytes from `columns`. Blanks are cut at both ends and unprintable bytes
// become periods; a blank field gives an empty string.
std::string sequenceText(const std::uint8_t* columns) {
    std::string s;
    for (int i = 0; i < 8; ++i) {
        const std::uint8_t a = defaultTranslationTables().ebcdicToAscii[columns[i]];
        s.push_back(a >= 0x20 && a < 0x7F ? static_cast<char>(a) : '.');
    }
    const std::size_t last = s.find_last_not_of(' ');
    if (last == std::string::npos) return {};
    return s.substr(s.find_first_not_of(' '), last + 1 - s.find_first_not_of(' '));
}


// Null for an ESDID the open deck has not defined. The pointer leads into a vector that define may
// enlarge, so it must not be kept across a call of define.
const DeckReader::DeckSymbol* DeckReader::lookup(std::uint32_t esdid) const {
    if (esdid >= esdids_.size() || !esdids_[esdid].defined) return nullptr;
    return &esdids_[esdid];
}

// Enters one ESDID of the open deck. A discarded symbol is still entered, so that the cards naming
// it are recognised and dropped without a message, while references to it still find their target.
void DeckReader::define(std::uint32_t esdid, SymbolRef ref, bool discarded, const CardRef& where) {
    if (esdid == 0 || esdid > 0xFFFF) {
        d_->report(RC_TRUNCATED, 210, where, "ESDID " + std::to_string(esdid) + " is out of range; the item is ignored");
        return;
    }
    // The table is indexed by ESDID and may have gaps: defining 5 first leaves 0 to 4 undefined,
    // and lookup gives null for them.
    if (esdid >= esdids_.size()) esdids_.resize(esdid + 1);
    if (esdids_[esdid].defined) {
        d_->report(RC_TRUNCATED, 211, where, "ESDID " + std::to_string(esdid) + " is defined twice in deck " +
                                                 std::to_string(input_->deckCount) + "; the first stands");
        return;
    }
    esdids_[esdid] = DeckSymbol{ref, true, discarded};
}

// The innermost included deck has its own edits, and only those apply while it is read; edits
// meant for a deck of the main input do not reach into it. Null when there is nothing to change or
// replace.
DeckReader::Edits* DeckReader::activeEdits() {
    if (!included_.empty()) return included_.back().edits.empty() ? nullptr : &included_.back().edits;
    return deckEdits_.empty() ? nullptr : &deckEdits_;
}

// `replaced` runs parallel to `replace`, one flag for each request, and esdCard sets the flag when
// it leaves a section out. What is still false at the end matched nothing. A CHANGE that matched
// nothing is not reported.
void DeckReader::endEdits(Edits& edits, const std::string& origin) {
    for (std::size_t i = 0; i < edits.replace.size(); ++i)
        if (!edits.replaced[i])
            d_->report(RC_WARNING, 226, edits.replace[i].where, "REPLACE " + nameText(edits.replace[i].name) + ": " + origin +
                                                                    " holds no section of that name");
    edits = Edits{};
}

void DeckReader::startDeck() {
    // Waiting edits go to the next deck of the main input. An included deck does not take them
    // here, as takeIncludes has already given it its own.
    if (included_.empty() && !nextEdits_.empty()) deckEdits_ = std::move(nextEdits_), nextEdits_ = Edits{};
    inDeck_ = true;
    ++input_->deckCount;
    std::string from = !included_.empty() ? included_.back().deck.describe()
                       : source_.path().empty() ? std::string("(input)")
                                                : source_.path();
    // Decks in a row from one place share an entry: decks 1 to 3 of one file make a single entry 1
    // to 3. If deck 4 is included from elsewhere and deck 5 comes from that file again, each gets
    // a new entry.
    std::vector<DeckOrigin>& origins = input_->deckOrigins;
    if (!origins.empty() && origins.back().from == from && origins.back().last + 1 == input_->deckCount)
        origins.back().last = input_->deckCount;
    else
        origins.push_back(DeckOrigin{input_->deckCount, input_->deckCount, std::move(from)});
    // ESDIDs count only within their deck, so nothing of the deck before may be found through
    // them. An RLD continuation does not run across decks either.
    esdids_.clear();
    pendingLabels_.clear();
    continued_ = false;
}

// Closes the open deck and does nothing when none is open, so callers need not check. `ended` is
// false when something other than an END card closes it, which earns a warning.
void DeckReader::finishDeck(const CardRef& where, bool ended) {
    if (!inDeck_) return;
    if (!ended) d_->report(RC_WARNING, 212, where, "deck " + std::to_string(input_->deckCount) + " has no END card");
    // Labels may precede the section that holds them on the deck's ESD cards.
    for (const PendingLabel& p : pendingLabels_) {
        // Discarded is tested before the kind: a section left out by REPLACE is entered as an
        // external, and its labels would otherwise be reported as naming no section.
        const DeckSymbol* owner = lookup(p.ownerEsdid);
        if (owner != nullptr && owner->discarded) continue;
        if (owner == nullptr || owner->ref.kind != SymbolKind::section) {
            d_->report(RC_TRUNCATED, 213, cardOf(*input_, p.where), "label " + nameText(p.name) + " names ESDID " +
                                                       std::to_string(p.ownerEsdid) + ", which is no section of its deck");
            continue;
        }
        if (owner->discarded) continue;
        const InputSection& s = input_->sections[owner->ref.index];
        // The first test keeps the subtraction from wrapping round. A label may stand right behind
        // the last byte: in a section at 000100 of length 20 (hex), 000120 is accepted and 000121
        // is not.
        if (p.address < s.deckAddress || p.address - s.deckAddress > s.length) {
            d_->report(RC_TRUNCATED, 214, cardOf(*input_, p.where), "label " + nameText(p.name) + " at " + hex(p.address, 6) +
                                                       " lies outside section " + nameText(s.name));
            continue;
        }
        // The address becomes an offset from the section's start, because the deck's own addresses
        // mean nothing once sections are laid out together.
        input_->labels.push_back(InputLabel{p.name, owner->ref.index, p.address - s.deckAddress, p.where});
    }
    pendingLabels_.clear();
    esdids_.clear();
    inDeck_ = false;
    // Edits for a deck of the main input end with that deck. Those of an included one end in
    // nextCard, when its cards run out, as it may hold several decks.
    if (included_.empty() && !deckEdits_.empty()) endEdits(deckEdits_, "the deck");
    continued_ = false;
}

void DeckReader::esdCard(const Card& card, const CardRef& where) {
    if (!inDeck_) startDeck();
    const std::uint32_t count = getBE16(card.data() + 10);
    if (count == 0 || count > 48 || count % 16 != 0) {
        d_->report(RC_TRUNCATED, 220, where, "ESD byte count " + std::to_string(count) + " is not 16, 32 or 48; the card is ignored");
        return;
    }
    const bool esdidBlank = card[14] == 0x40 && card[15] == 0x40;
    // A blank field would read as X'4040', that is ESDID 16448, so it is turned into 0, which
    // means none.
    std::uint32_t esdid = esdidBlank ? 0 : getBE16(card.data() + 14);
    const CardMark mark = markOf(card, where);
    for (std::uint32_t at = 16; at < 16 + count; at += 16) {
        const std::uint8_t* item = card.data() + at;
        Name name;
        std::memcpy(name.data(), item, 8);
        const std::uint8_t type = item[8];
        const std::uint32_t address = getBE24(item + 9);
        const std::uint32_t length = getBE24(item + 13);
        Edits* edits = activeEdits();
        if (edits != nullptr)
            if (const auto it = edits->change.find(name); it != edits->change.end()) name = it->second;
        if (type == CESD_LD) {
            // A label takes no ESDID of its own. If the card's field is 3 and its items are a
            // section, a label and a reference, the section gets 3 and the reference 4.
            pendingLabels_.push_back(PendingLabel{name, address, getBE16(item + 14), mark});
            continue;
        }
        if (esdid == 0) {
            d_->report(RC_TRUNCATED, 221, where, "ESD item " + nameText(name) + " has no ESDID (the card's field is " +
                                                     (esdidBlank ? "blank" : "0") + "); the card is ignored");
            // Ends the card, not just the item: without a first number the items behind it cannot
            // be numbered. Labels ahead of it on the card are kept.
            return;
        }
        const std::uint32_t id = esdid++;
        switch (type) {
        case CESD_SD:
        case CESD_PC:
        case CESD_SD_QUAD:
        case CESD_PC_QUAD: {
            // Private code and sections with a blank name are not compared by name, so any number
            // of them can be read side by side.
            const bool named = (type == CESD_SD || type == CESD_SD_QUAD) && !isBlankName(name);
            if (named && edits != nullptr) {
                const auto r = std::find_if(edits->replace.begin(), edits->replace.end(),
                                            [&](const NamedRequest& n) { return n.name == name; });
                if (r != edits->replace.end()) {
                    // Left out: its references, here and in other decks, go to the section
                    // of that name that comes later.
                    edits->replaced[static_cast<std::size_t>(r - edits->replace.begin())] = true;
                    // Entered as an external and discarded: text, labels and relocation positions
                    // in it are dropped, while address constants that refer to it are resolved by
                    // name.
                    define(id, SymbolRef{SymbolKind::external, externalIndex(name, CESD_ER, mark)}, true, where);
                    break;
                }
            }
            if (named) {
                if (auto it = sectionsByName_.find(name); it != sectionsByName_.end()) {
                    d_->report(RC_WARNING, 222, where, "section " + nameText(name) + " was already read (" +
                                                           cardOf(*input_, input_->sections[it->second].where).describe() +
                                                           "); this one is left out");
                    // The ESDID leads to the section read first, so that this deck's references
                    // reach that copy; being discarded keeps this deck's text out of it.
                    define(id, SymbolRef{SymbolKind::section, it->second}, true, where);
                    break;
                }
            }
            // Each length counts rounded up to 16 (X'11' as X'20'), which covers the largest gap
            // the alignment below can leave. The total is therefore at least as large as textEnd.
            sectionTotal_ += (length + 15) & ~15ull;
            if (sectionTotal_ > MAX_MODULE_SIZE) {
                d_->report(RC_REFUSED, 223, where, "the sections read so far exceed 16 MiB, the largest module");
                // From here on object cards are skipped, but statements are still read, so that
                // NAME ends this module and the next one starts at its proper card.
                abandoned_ = true;
                return;
            }
            InputSection s;
            s.name = name;
            s.type = type;
            s.flags = item[12];
            s.length = length;
            s.deckAddress = address;
            s.deck = input_->deckCount;
            s.where = mark;
            const std::uint32_t boundary = type == CESD_SD_QUAD || type == CESD_PC_QUAD ? 16 : 8;
            // Rounds up to the boundary: with textEnd at X'13' a section starts at X'18', or at
            // X'20' when it asks for a quadword.
            s.textOffset = (input_->textEnd + boundary - 1) / boundary * boundary;
            input_->textEnd = s.textOffset + length;
            const auto index = static_cast<std::uint32_t>(input_->sections.size());
            input_->sections.push_back(std::move(s));
            if (named) sectionsByName_.emplace(name, index);
            define(id, SymbolRef{SymbolKind::section, index}, false, where);
            break;
        }
        case CESD_CM:
        case CESD_CM_QUAD: {
            // All commons of one name become one entry, with the greatest length any deck gives,
            // the first flags that are not zero, and quadword alignment once any deck asks for it.
            auto [it, fresh] = commonsByName_.emplace(name, static_cast<std::uint32_t>(input_->commons.size()));
            if (fresh) {
                InputCommon c;
                c.name = name;
                c.deck = input_->deckCount;
                c.where = mark;
                input_->commons.push_back(c);
            }
            InputCommon& c = input_->commons[it->second];
            if (c.flags == 0) c.flags = item[12];
            c.length = std::max(c.length, length);
            c.quad = c.quad || type == CESD_CM_QUAD;
            if (c.length > MAX_MODULE_SIZE - 1) {
                d_->report(RC_REFUSED, 223, where, "common " + nameText(name) + " exceeds 16 MiB");
                abandoned_ = true;
                return;
            }
            define(id, SymbolRef{SymbolKind::common, it->second}, false, where);
            break;
        }
        case CESD_PR: {
            const std::uint8_t code = item[12];
            if (code != 0 && code != 1 && code != 3 && code != 7) {
                d_->report(RC_TRUNCATED, 224, where, "pseudo register " + nameText(name) + " has alignment code " +
                                                         hex(code, 2) + "; 8-byte alignment is used");
            }
            // The codes 0, 1, 3 and 7 stand for an alignment of 1, 2, 4 and 8 bytes, so adding 1
            // gives it; other codes have been reported above and get 8.
            const std::uint8_t alignment = (code == 0 || code == 1 || code == 3) ? code + 1 : 8;
            auto [it, fresh] = prsByName_.emplace(name, static_cast<std::uint32_t>(input_->pseudoRegisters.size()));
            if (fresh) {
                InputPseudoRegister p;
                p.name = name;
                p.where = mark;
                input_->pseudoRegisters.push_back(p);
            }
            InputPseudoRegister& p = input_->pseudoRegisters[it->second];
            // As with commons, decks that name the same pseudo register share it, and the greatest
            // length and strictest alignment win.
            p.length = std::max(p.length, length);
            p.alignment = std::max(p.alignment, alignment);
            define(id, SymbolRef{SymbolKind::pseudoRegister, it->second}, false, where);
            break;
        }
        case CESD_ER:
        case CESD_WX: {
            // One entry per name: the decks refer to it through their own ESDIDs, and a
            // name resolves, is reported and enters the CESD once, as its first reference
            // gives it; but one strong reference makes it strong, and it is that card an
            // unresolved reference is reported against.
            define(id, SymbolRef{SymbolKind::external, externalIndex(name, type, mark)}, false, where);
            break;
        }
        default:
            d_->report(RC_TRUNCATED, 225, where, "ESD item " + nameText(name) + " has type " + hex(type, 2) +
                                                     ", which an object deck does not hold; it is ignored");
            break;
        }
    }
}

CardMark DeckReader::markOf(const Card& card, const CardRef& where) const {
    // The origin is a number and not a text: 0 for the main input, otherwise the position in
    // input_->included counted from 1. cardOf needs the BindInput to turn the mark into a card
    // reference for messages.
    CardMark mark{where.ordinal, {}, included_.empty() ? 0 : included_.back().origin};
    std::copy(card.begin() + 72, card.end(), mark.sequence.begin());
    return mark;
}

// Finds or makes the one entry for a name. A weak reference becomes strong when a strong one
// follows, and takes over that card's position; a strong one does not become weak again.
std::uint32_t DeckReader::externalIndex(const Name& name, std::uint8_t type, const CardMark& where) {
    auto [it, fresh] = externalsByName_.emplace(name, static_cast<std::uint32_t>(input_->externals.size()));
    if (fresh) {
        InputExternal e;
        e.name = name;
        e.type = type;
        e.deck = input_->deckCount;
        e.where = where;
        input_->externals.push_back(e);
    } else if (InputExternal& e = input_->externals[it->second]; e.type == CESD_WX && type == CESD_ER) {
        e.type = CESD_ER;
        e.deck = input_->deckCount;
        e.where = where;
    }
    return it->second;
}

// Copies the card's bytes into the text of their section. The section must already be known from
// an ESD card of the same deck, and the bytes must lie wholly inside it.
void DeckReader::txtCard(const Card& card, const CardRef& where) {
    if (!inDeck_) startDeck();
    const std::uint32_t address = getBE24(card.data() + 5);
    const std::uint32_t count = getBE16(card.data() + 10);
    const std::uint32_t esdid = getBE16(card.data() + 14);
    if (count == 0 || count > 56) {
        d_->reportLoss(230, where, "TXT byte count " + std::to_string(count) + " is not 1 to 56; the card is ignored");
        return;
    }
    const DeckSymbol* sym = lookup(esdid);
    if (sym == nullptr) {
        d_->reportLoss(231, where, "TXT names ESDID " + std::to_string(esdid) + ", which its deck does not define");
        return;
    }
    // Tested ahead of the kind, since a section left out by REPLACE is entered as an external and
    // would be reported below.
    if (sym->discarded) return;
    if (sym->ref.kind != SymbolKind::section) {
        d_->reportLoss(232, where, "TXT names ESDID " + std::to_string(esdid) + ", which is no control section");
        return;
    }
    if (sym->discarded) return;
    InputSection& s = input_->sections[sym->ref.index];
    // Compares against what is left of the section, so no sum can overflow. In a section at 000100
    // of length 20 (hex), 8 bytes at 000118 just fit and 9 do not.
    if (address < s.deckAddress || address - s.deckAddress > s.length || count > s.length - (address - s.deckAddress)) {
        d_->reportLoss(233, where, "TXT at " + hex(address, 6) + " for " + std::to_string(count) +
                                                 " bytes lies beyond section " + nameText(s.name) + " (" +
                                                 hex(s.deckAddress, 6) + ", length " + hex(s.length, 6) + ")");
        return;
    }
    // Grown to the section's end, which the 16 MiB total of all sections bounds.
    if (input_->text.capacity() == 0) input_->text.reserve(MAX_MODULE_SIZE);
    // Sections need not get their text in order, so the buffer grows only when this one ends
    // beyond it. It can stay shorter than textEnd when the last sections have no text.
    if (input_->text.size() < std::size_t{s.textOffset} + s.length) input_->text.resize(std::size_t{s.textOffset} + s.length);
    // Where two cards cover the same bytes, the later one stands.
    std::memcpy(input_->text.data() + s.textOffset + (address - s.deckAddress), card.data() + 16, count);
}

// An entry is R and P (two bytes each), a flag and a three-byte address. When the flag has
// RLD_CONTINUED, the next entry leaves out R and P and takes those before it: 12 bytes can thus
// hold an entry of 8 and one of 4. `continued_`, `lastR_` and `lastP_` are members because the run
// may go on to the next card.
void DeckReader::rldCard(const Card& card, const CardRef& where) {
    if (!inDeck_) startDeck();
    const std::uint32_t count = getBE16(card.data() + 10);
    if (count == 0 || count > 56) {
        d_->reportLoss(240, where, "RLD byte count " + std::to_string(count) + " is not 1 to 56; the card is ignored");
        continued_ = false;
        return;
    }
    const std::uint8_t* data = card.data() + 16;
    std::uint32_t at = 0;
    while (at < count) {
        if (!continued_) {
            if (count - at < 8) {
                d_->reportLoss(241, where, "RLD entry at byte " + std::to_string(16 + at) + " is cut short");
                return;
            }
            lastR_ = getBE16(data + at);
            lastP_ = getBE16(data + at + 2);
            at += 4;
        } else if (count - at < 4) {
            d_->reportLoss(241, where, "RLD entry at byte " + std::to_string(16 + at) + " is cut short");
            continued_ = false;
            return;
        }
        const std::uint8_t flag = data[at];
        const std::uint32_t address = getBE24(data + at + 1);
        at += 4;
        // Set before any test that can drop the item, so that the entry behind a faulty one is
        // still read with the right length.
        continued_ = (flag & RLD_CONTINUED) != 0;
        const DeckSymbol* p = lookup(lastP_);
        // An address constant inside a section that was left out has no text to be relocated, so
        // it is dropped without a message.
        if (p != nullptr && p->discarded) continue;
        if (p == nullptr || p->ref.kind != SymbolKind::section) {
            d_->reportLoss(242, where, "RLD position ESDID " + std::to_string(lastP_) +
                                                     (p == nullptr ? " is not defined in its deck" : " is no control section"));
            continue;
        }
        if (p->discarded) continue;
        SymbolRef target;
        // R may be 0 only for a CXD item, which refers to no symbol; `target` then keeps its
        // default value.
        if (lastR_ != 0) {
            const DeckSymbol* r = lookup(lastR_);
            if (r == nullptr) {
                d_->reportLoss(243, where, "RLD ESDID " + std::to_string(lastR_) + " is not defined in its deck");
                continue;
            }
            // A discarded R is accepted on purpose: its entry points to the section read first, or
            // to the external that stands for a replaced one.
            target = r->ref;
        } else if (!isCxd(flag)) {
            d_->reportLoss(244, where, "RLD item at " + hex(address, 6) + " refers to ESDID 0");
            continue;
        }
        if (isQType(flag) && target.kind != SymbolKind::pseudoRegister) {
            d_->reportLoss(245, where, "Q-type constant at " + hex(address, 6) + " refers to no pseudo register");
            continue;
        }
        const InputSection& s = input_->sections[p->ref.index];
        // The constant must lie inside the section to its last byte: with a length of X'20', four
        // bytes at offset X'1C' fit and at X'1D' they do not.
        const std::uint32_t length = rldConstantLength(flag);
        if (address < s.deckAddress || address - s.deckAddress > s.length ||
            length > s.length - (address - s.deckAddress)) {
            d_->reportLoss(246, where, "RLD address " + hex(address, 6) + " (" + std::to_string(length) +
                                                     " bytes) lies outside section " + nameText(s.name));
            continue;
        }
        // Each item is stored with its own R and P, so the continuation flag has lost its meaning
        // and is taken off.
        if (!input_->rld.add(p->ref.index, address - s.deckAddress, static_cast<std::uint8_t>(flag & ~RLD_CONTINUED), target,
                             where.ordinal, card.data() + 72))
            d_->reportLoss(247, where, "RLD item at " + hex(address, 6) + " refers to more symbols than a module may hold");
    }
}

// Takes the entry point and the translator data from the card and closes the deck. The first END
// card that gives an entry decides for the whole module; later ones do not change it.
void DeckReader::endCard(const Card& card, const CardRef& where) {
    if (!inDeck_) startDeck();
    const bool esdidBlank = card[14] == 0x40 && card[15] == 0x40;
    const std::uint32_t esdid = getBE16(card.data() + 14);
    if (!esdidBlank && esdid != 0) {
        const std::uint32_t address = getBE24(card.data() + 5);
        const DeckSymbol* sym = lookup(esdid);
        if (sym == nullptr) {
            d_->report(RC_TRUNCATED, 250, where, "END entry ESDID " + std::to_string(esdid) + " is not defined in its deck");
        } else if (sym->ref.kind == SymbolKind::section) {
            const InputSection& s = input_->sections[sym->ref.index];
            // An entry in a section that was left out is passed over, so that a later deck may
            // still give one.
            if (address < s.deckAddress || address - s.deckAddress > s.length)
                d_->report(RC_TRUNCATED, 251, where, "END entry " + hex(address, 6) + " lies outside section " + nameText(s.name));
            else if (!input_->endEntry && !sym->discarded)
                input_->endEntry = EndEntry{sym->ref, address - s.deckAddress, std::nullopt, where};
        } else if (sym->ref.kind == SymbolKind::external) {
            // The address is not used here: the entry is the external itself, kept with its name.
            if (!input_->endEntry) input_->endEntry = EndEntry{sym->ref, 0, input_->externals[sym->ref.index].name, where};
        } else {
            d_->report(RC_TRUNCATED, 252, where, "END entry ESDID " + std::to_string(esdid) + " is no section");
        }
    } else {
        Name name;
        std::memcpy(name.data(), card.data() + 16, 8);
        // Without an ESDID the entry may be given as a name in columns 17 to 24. Its SymbolRef
        // stays at the default, as the name need not be known in this deck.
        if (!isBlankName(name) && !input_->endEntry) input_->endEntry = EndEntry{SymbolRef{}, 0, name, where};
    }
    // Translator identification: count "1" or "2" in column 33, then per entry 10 bytes
    // of identifier and 9 digits (version, modification level, date yyddd).
    std::uint8_t count = 0;
    TranslatorData t;
    std::array<std::uint8_t, 30>& translator = t.data;
    if (card[32] == 0xF1 || card[32] == 0xF2) {
        count = card[32] == 0xF1 ? 1 : 2;
        for (int e = 0; e < count; ++e) {
            // An entry takes 19 columns on the card and 15 bytes in the result: the 10 of the
            // identifier as they are, the 9 digits packed into 5.
            const std::uint8_t* field = card.data() + 33 + 19 * e;
            std::uint8_t* out = translator.data() + 15 * e;
            std::memcpy(out, field, 10);
            std::uint8_t digits[10];
            for (int i = 0; i < 9; ++i) {
                const std::optional<std::uint8_t> v = hexDigit(field[10 + i]);
                if (!v) {
                    d_->report(RC_WARNING, 253, where, "translator data in columns " + std::to_string(44 + 19 * e) +
                                                           "-" + std::to_string(52 + 19 * e) + " is not hexadecimal; it is left out");
                    // Drops the translator data of the whole card, including a first entry that
                    // was good. The rest of the END card still counts.
                    count = 0;
                    break;
                }
                digits[i] = *v;
            }
            if (count == 0) break;
            digits[9] = 0x0F;  // the date's sign, which the card leaves out
            // Two digits go into each byte: 01, 00 and 23123 become X'01', X'00', X'23', X'12' and
            // X'3F', the last half being the sign.
            for (int i = 0; i < 5; ++i) out[10 + i] = static_cast<std::uint8_t>((digits[2 * i] << 4) | digits[2 * i + 1]);
        }
    } else if (card[32] != 0x40) {
        d_->report(RC_WARNING, 254, where, "translator count in column 33 is not 1 or 2; it is left out");
    }
    // The deck's sections are the last ones read: only those are visited, so that the
    // END cards of many decks do not make the reading quadratic.
    if (count > 0) {
        // Decks of one compiler run share theirs: kept once for a row of them.
        t.count = count;
        // Only the last entry is compared, so equal data that comes back after other data is
        // stored again. The number given to sections is its position counted from 1.
        if (input_->translators.empty() || !(input_->translators.back() == t)) input_->translators.push_back(t);
        const auto number = static_cast<std::uint32_t>(input_->translators.size());
        // Runs backwards and stops at the first section of another deck. Private code gets no
        // translator number.
        for (auto s = input_->sections.rbegin(); s != input_->sections.rend() && s->deck == input_->deckCount; ++s)
            if (s->type == CESD_SD || s->type == CESD_SD_QUAD) s->translator = number;
    }
    // Comes last, because closing the deck empties the ESDID table that the entry point is looked
    // up in.
    finishDeck(where, true);
}

// Gives the next card from the top of the include stack, and from the main input once the stack is
// empty. With `includedOnly` it stops there, so that an automatic call does not eat cards behind
// the NAME statement.
bool DeckReader::nextCard(Card& card, CardRef& where, bool includedOnly) {
    while (!included_.empty()) {
        Included& top = included_.back();
        if (top.deck.cards->next(card)) {
            where = CardRef{top.deck.cards->ordinal(), sequenceField(card), {}, top.deck.origin};
            return true;
        }
        if (top.deck.cards->failure().failed())
            d_->report(RC_REFUSED, 215, top.statement, top.deck.origin + ": " + top.deck.cards->failure().message());
        // Must come before the pop: finishDeck and activeEdits tell by the stack whether an
        // included deck is being read.
        if (inDeck_) finishDeck(lastCard_, false);
        endEdits(top.edits, top.deck.origin);
        included_.pop_back();
    }
    if (includedOnly || !source_.next(card)) return false;
    where = CardRef{source_.ordinal(), sequenceField(card), {}, {}};
    return true;
}

void DeckReader::include(IncludedDeck deck, const CardRef& statement) {
    // A deck that includes itself, directly or not, would never end.
    constexpr std::size_t MAX_DEPTH = 16;
    if (included_.size() >= MAX_DEPTH) {
        d_->report(RC_REFUSED, 216, statement, "INCLUDE nested more than " + std::to_string(MAX_DEPTH) + " deep; " +
                                                   deck.origin + " is not included");
        return;
    }
    // Entered before the deck is moved from, and before the stack entry takes the list's new size
    // as its origin number, the one markOf puts into card marks.
    input_->included.push_back(deck.describe());
    included_.push_back(Included{std::move(deck), Edits{}, statement, static_cast<std::uint32_t>(input_->included.size())});
}

void DeckReader::takeIncludes(const CardRef& where) {
    // Taken out of the statements first, so that the next control statement does not include the
    // same decks again.
    std::vector<IncludeRequest> requests = std::move(input_->statements.includes);
    input_->statements.includes.clear();
    // All members are looked up before any goes on the stack. One that is missing or cannot be
    // read is reported, and the others are still included.
    std::vector<IncludedDeck> decks;
    for (const IncludeRequest& r : requests) {
        if (libraries_ == nullptr) {
            d_->report(RC_REFUSED, 217, where, "no library is given for " + r.ddname + " (-lib " + r.ddname + "=PATH)");
            continue;
        }
        if (r.members.empty()) {
            Result<IncludedDeck> file = libraries_->wholeFile(r.ddname);
            if (file.failed()) d_->report(RC_REFUSED, 217, where, file.message());
            else decks.push_back(std::move(file).value());
            continue;
        }
        for (const std::string& m : r.members) {
            Result<std::optional<IncludedDeck>> found = libraries_->member(r.ddname, m);
            if (found.failed()) d_->report(RC_REFUSED, 217, where, found.message());
            else if (!found.value()) d_->reportLoss(218, where, "member " + m + " is not in library " + r.ddname);
            else decks.push_back(std::move(*std::move(found).value()));
        }
    }
    // The innermost is read first: the last named goes on the stack first. REPLACE and
    // CHANGE apply to the first member named, the module that follows them.
    for (auto d = decks.rbegin(); d != decks.rend(); ++d) include(std::move(*d), where);
    // The top of the stack is now the first deck named. When no deck was found the edits go on
    // waiting for the next one.
    if (!decks.empty() && !nextEdits_.empty()) {
        included_.back().edits = std::move(nextEdits_);
        nextEdits_ = Edits{};
    }
}

// Searches the libraries for strong references that nothing read so far defines, and repeats as
// long as decks come in, because those bring references of their own. If MAIN needs A and A needs
// B, the first round reads A, the second B, and the third finds nothing to do.
void DeckReader::callFromLibraries() {
    if (!autoCall_ || libraries_ == nullptr || !libraries_->searchesSyslib()) return;
    // `excluded` starts with the names of LIBRARY statements and then takes each name searched
    // for, found or not, which is what lets the loop end. `members` holds the library members
    // already read.
    std::unordered_set<Name, NameHash> excluded, members;
    for (const NamedRequest& n : input_->statements.neverCall) excluded.insert(n.name);
    for (const NamedRequest& n : input_->statements.noCall) excluded.insert(n.name);
    for (bool more = true; more;) {
        more = false;
        // Built anew in each round, as the decks of the round before may have added labels.
        std::unordered_set<Name, NameHash> defined;
        for (const InputLabel& l : input_->labels) defined.insert(l.name);
        // Each name once: the first reference to it stands for all.
        std::vector<std::pair<Name, CardRef>> wanted;
        for (const InputExternal& e : input_->externals) {
            if (e.type != CESD_ER || excluded.count(e.name) != 0 || sectionsByName_.count(e.name) != 0 ||
                commonsByName_.count(e.name) != 0 || defined.count(e.name) != 0)
                continue;
            excluded.insert(e.name);  // searched for once
            // Collected before any deck is read: reading adds to input_->externals, which must not
            // change while it is walked through.
            wanted.emplace_back(e.name, cardOf(*input_, e.where));
        }
        for (const auto& [name, where] : wanted) {
            Result<std::optional<IncludedDeck>> found = libraries_->call(nameText(name));
            if (found.failed()) {
                d_->report(RC_REFUSED, 219, where, "automatic call of " + nameText(name) + ": " + found.message());
                continue;
            }
            if (!found.value()) continue;  // resolution reports it
            IncludedDeck deck = std::move(*std::move(found).value());
            // Another alias of a member already brought in names nothing that member lacks.
            if (!members.insert(nameFromText(deck.member)).second) continue;
            include(std::move(deck), where);
            Card card;
            CardRef at;
            while (nextCard(card, at, true)) (void)readCard(card, at);
            // Set only when a deck was read; a round that brings in nothing is the last.
            more = true;
        }
    }
}

// Handles one card and returns true only when a NAME statement has completed the module. The card
// is not const because a statement in ASCII is translated in place.
bool DeckReader::readCard(Card& card, const CardRef& at) {
    CardRef where = at;
    BindInput& input = *input_;
    Diagnostics& diagnostics = *d_;
    lastCard_ = where;
    if (input.firstCard == 0) input.firstCard = where.ordinal;
    ++input.cardCount;
    // Blank cards are counted but leave `anything_` false, so blank cards at the end of the input
    // do not pass for another module.
    if (blankCard(card) || asciiBlankCard(card)) return false;
    anything_ = true;
    // A statement in ASCII, as a workstation writes it, is read as its EBCDIC form.
    if (asciiStatement(card))
        for (std::uint8_t& b : card) b = defaultTranslationTables().asciiToEbcdic[b];
    if (isControlStatement(card)) {
        where.sequence.clear();
        where.statement = statementText(card);
        input.statementTexts.push_back(where.origin.empty() ? where.statement : where.statement + "   (" + where.origin + ")");
        // Noted before the statement is applied, to tell a name set by this very card from one
        // that was there already.
        const bool named = input.statements.moduleName.has_value();
        applyControlStatement(card, where, input.statements, diagnostics);
        // REPLACE and CHANGE are moved to the waiting edits before takeIncludes runs, since it
        // hands them to the first deck it includes. `replaced` must grow with `replace`, one flag
        // each.
        for (const NamedRequest& r : input.statements.replace) {
            nextEdits_.replace.push_back(r);
            nextEdits_.replaced.push_back(false);
        }
        for (const auto& [from, to] : input.statements.changes) nextEdits_.change[from.name] = to;
        input.statements.replace.clear();
        input.statements.changes.clear();
        if (!input.statements.includes.empty()) takeIncludes(where);
        if (!named && input.statements.moduleName && !where.origin.empty()) {
            // The included deck is part of the module that includes it, not a module.
            diagnostics.report(RC_WARNING, 220, where, "NAME in an included deck is ignored");
            input.statements.moduleName.reset();
            input.statements.replaceMember = false;
        }
        if (input.statements.moduleName) {
            // The order matters: closing the deck turns its pending labels into known ones, and
            // callFromLibraries would otherwise search for names this module defines itself.
            finishDeck(where, false);
            callFromLibraries();
            return true;
        }
        return false;
    }
    // Stands behind the handling of statements, so that an abandoned module still reaches its
    // NAME.
    if (abandoned_) return false;
    if (isKind(card, ESD)) esdCard(card, where);
    else if (isKind(card, TXT)) txtCard(card, where);
    else if (isKind(card, RLD)) rldCard(card, where);
    else if (isKind(card, END)) endCard(card, where);
    else if (isKind(card, SYM)) input.symData.insert(input.symData.end(), card.begin(), card.end());
    else diagnostics.reportLoss(201, where, "the card is neither an object card nor a control statement; it is ignored");
    if (input.symData.size() > MAX_MODULE_SIZE) {
        diagnostics.report(RC_REFUSED, 202, where, "SYM cards exceed 16 MiB");
        abandoned_ = true;
    }
    return false;
}

// Fills `input` with the next module and returns false when there is none. All state of the module
// before is reset, but the main input goes on where the last NAME left it. `input` and
// `diagnostics` are reached through pointers while cards are read, so both must live until the
// call returns.
bool DeckReader::nextModule(BindInput& input, Diagnostics& diagnostics) {
    input = BindInput{};
    if (failureReported_) return false;  // the input ended with its failure
    input_ = &input;
    d_ = &diagnostics;
    inDeck_ = false;
    abandoned_ = false;
    anything_ = false;
    included_.clear();
    nextEdits_ = Edits{};
    deckEdits_ = Edits{};
    sectionTotal_ = 0;
    sectionsByName_.clear();
    commonsByName_.clear();
    prsByName_.clear();
    externalsByName_.clear();
    Card card;
    CardRef where;
    while (nextCard(card, where, false)) {
        if (readCard(card, where)) {
            endModule();
            return true;
        }
    }
    if (source_.failure().failed()) {
        diagnostics.report(RC_REFUSED, 203, source_.failure().message());
        // A failed input still counts as a module: this call returns true so that the message
        // reaches the caller, and the next one returns false.
        failureReported_ = true;
        anything_ = true;
    }
    // The input held nothing more, or only blank cards.
    if (!anything_) {
        endModule();
        return false;
    }
    // The last deck may lack its END card. It is closed here with the last card read as its
    // position, again before the libraries are searched.
    finishDeck(lastCard_, false);
    if (!input.statements.moduleName) {
        callFromLibraries();
        diagnostics.report(RC_REFUSED, 204, "the input ends without a NAME statement; no module is written");
    }
    endModule();
    return true;
}

void DeckReader::endModule() {
    // The names are only needed while the module is read: the memory goes back before
    // the module is bound and written.
    sectionsByName_ = {};
    commonsByName_ = {};
    prsByName_ = {};
    externalsByName_ = {};
    // Swapping with an empty vector gives the memory back, which clear would not do.
    std::vector<DeckSymbol>().swap(esdids_);
    std::vector<PendingLabel>().swap(pendingLabels_);
    // The module belongs to the caller from here on; nextModule sets the pointer anew.
    input_ = nullptr;
}

}  // namespace opl::obr
