/*
 * Parses a deck file and then checks it, in two separate steps. `readDeckFile` feeds 80-byte cards
 * to a Reader, which keeps the open deck, its phase and its next ESDID from card to card until an
 * END card moves the deck into the result. `checkDeckFile` works on that result alone and tests
 * what needs a view across cards: ESDID references, section bounds, numbering and statement order.
 * A format fault does not stop the reading; it is recorded as a problem, and the checker's list
 * begins with those problems.
 */
#include "deck_reader.h"

#include <algorithm>
#include <cstdio>
#include <map>

namespace deck_reader {

namespace {

constexpr std::size_t CARD = 80;

// `n` may be at most 4; with more, the leading bytes would be shifted out of the result.
std::uint32_t be(const std::uint8_t* p, std::size_t n) {
    std::uint32_t v = 0;
    for (std::size_t i = 0; i < n; ++i) v = (v << 8) | p[i];
    return v;
}

bool blanks(const std::uint8_t* p, std::size_t n) {
    return std::all_of(p, p + n, [](std::uint8_t b) { return b == 0x40; });
}

// EBCDIC letters come in runs of nine, nine and eight with gaps between them, so each case needs
// three ranges: 0xD3 is 'J' + 2, or 'L'. An unknown byte becomes X'7F', which is neither a blank
// nor a digit and so survives trimming and fails the sequence number test.
char ebcdicChar(std::uint8_t b) {
    static const std::map<std::uint8_t, char> punctuation = {
        {0x40, ' '}, {0x4B, '.'}, {0x4C, '<'}, {0x4D, '('}, {0x4E, '+'}, {0x50, '&'}, {0x5B, '$'},
        {0x5C, '*'}, {0x5D, ')'}, {0x5E, ';'}, {0x60, '-'}, {0x61, '/'}, {0x6B, ','}, {0x6C, '%'},
        {0x6D, '_'}, {0x6E, '>'}, {0x6F, '?'}, {0x7A, ':'}, {0x7B, '#'}, {0x7C, '@'}, {0x7D, '\''},
        {0x7E, '='}, {0x7F, '"'}};
    if (b >= 0xC1 && b <= 0xC9) return static_cast<char>('A' + (b - 0xC1));
    if (b >= 0xD1 && b <= 0xD9) return static_cast<char>('J' + (b - 0xD1));
    if (b >= 0xE2 && b <= 0xE9) return static_cast<char>('S' + (b - 0xE2));
    if (b >= 0x81 && b <= 0x89) return static_cast<char>('a' + (b - 0x81));
    if (b >= 0x91 && b <= 0x99) return static_cast<char>('j' + (b - 0x91));
    if (b >= 0xA2 && b <= 0xA9) return static_cast<char>('s' + (b - 0xA2));
    if (b >= 0xF0 && b <= 0xF9) return static_cast<char>('0' + (b - 0xF0));
    const auto found = punctuation.find(b);
    return found == punctuation.end() ? '\x7f' : found->second;
}

std::string trimRight(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

// The card's kind from its first four bytes: X'02' and an EBCDIC identifier.
std::string deckCardKind(const std::uint8_t* card) {
    // An empty kind makes the caller treat the card as a control statement, and that includes a
    // card with X'02' but an unknown identifier.
    if (card[0] != 0x02) return "";
    const std::string id = decodeEbcdic(card + 1, 3);
    for (const char* kind : {"SYM", "ESD", "TXT", "RLD", "END"})
        if (id == kind) return id;
    return "";
}

int phaseOf(const std::string& kind) {
    if (kind == "SYM") return 0;
    if (kind == "ESD") return 1;
    if (kind == "TXT") return 2;
    if (kind == "RLD") return 3;
    return 4;
}

// `phase` and `nextEsdid` belong to the open deck and start afresh with each one, while
// `cardNumber` runs through the whole file. `deck` is empty between decks, which is how `card`
// knows that a new one begins.
struct Reader {
    DeckFile file;
    std::optional<Deck> deck;
    int phase = -1;
    std::uint16_t nextEsdid = 1;
    std::size_t cardNumber = 0;

    void problem(const std::string& text) {
        file.problems.push_back("card " + std::to_string(cardNumber + 1) + ": " + text);
    }

    void sequence(const std::uint8_t* card) {
        const std::string digits = decodeEbcdic(card + 72, 8);
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) {
            problem("sequence number is not 8 digits: '" + digits + "'");
            // A bad number is left out of the list, so a good card after it also shows up as a gap
            // in `checkDeckFile`: 1, bad, 3 leaves 1, 3.
            return;
        }
        // The digit test above keeps `stoul` from throwing, and eight digits fit in 32 bits.
        file.sequenceNumbers.push_back(static_cast<std::uint32_t>(std::stoul(digits)));
    }

    std::size_t byteCount(const std::uint8_t* card) {
        // The high byte still counts in the result, so a nonzero one also fails the caller's range
        // check.
        if (card[10] != 0) problem("byte 10 is not X'00'");
        return be(card + 10, 2);
    }

    void esd(const std::uint8_t* card) {
        const std::size_t count = byteCount(card);
        if (count != 16 && count != 32 && count != 48) {
            problem("ESD byte count " + std::to_string(count));
            return;
        }
        std::optional<std::uint16_t> cardEsdid;
        // Blanks must be tested first, or an absent field would read as ESDID 0x4040.
        if (!blanks(card + 14, 2)) cardEsdid = static_cast<std::uint16_t>(be(card + 14, 2));
        bool numbered = false;
        for (std::size_t j = 0; j < count / 16; ++j) {
            const std::uint8_t* item = card + 16 + 16 * j;
            EsdSymbol s;
            std::copy_n(item, 8, s.name.begin());
            s.asciiName = trimRight(decodeEbcdic(item, 8));
            s.type = item[8];
            s.address = be(item + 9, 3);
            s.flags = item[12];
            s.length = be(item + 13, 3);
            // Bytes 12-15 are kept in several readings because their meaning depends on the type:
            // flags and length for a section, the owner for a label, blanks for a reference.
            s.lastWord = be(item + 12, 4);
            s.blankTail = blanks(item + 12, 4);
            // An absent card ESDID compares unequal to any number, so it is reported too. For SD,
            // LD, ER on the first card the field must be 1, the items get 1, 0 and 2, and the next
            // card must carry on at 3.
            if (s.type != 1) {
                // Items are numbered on from the card's ESDID; label definitions take none.
                if (!numbered && cardEsdid != nextEsdid)
                    problem("ESD card ESDID field does not continue the numbering at " + std::to_string(nextEsdid));
                numbered = true;
                s.esdid = nextEsdid++;
            }
            deck->symbols.push_back(s);
        }
        if (!numbered && cardEsdid) problem("ESD card of label definitions only has an ESDID");
        // The rest of the card up to the sequence number must be blank: 40 bytes after one item, 8
        // after three.
        if (!blanks(card + 16 + count, 72 - 16 - count)) problem("ESD card has bytes after its items");
    }

    void txt(const std::uint8_t* card) {
        const std::size_t count = byteCount(card);
        // The limit is also what keeps the copy below inside bytes 16-71, ahead of the sequence
        // number.
        if (count < 1 || count > 56) {
            problem("TXT byte count " + std::to_string(count));
            return;
        }
        TextCard t;
        t.address = be(card + 5, 3);
        t.esdid = static_cast<std::uint16_t>(be(card + 14, 2));
        t.bytes.assign(card + 16, card + 16 + count);
        deck->text.push_back(t);
    }

    void rld(const std::uint8_t* card) {
        const std::size_t count = byteCount(card);
        if (count > 56 || count == 0) {
            problem("RLD byte count " + std::to_string(count));
            return;
        }
        std::size_t pos = 16;
        const std::size_t end = 16 + count;
        // Reset for each card, so its first entry must bring its own R and P.
        bool sameAsBefore = false;
        std::uint16_t r = 0, p = 0;
        while (pos < end) {
            RldEntry e;
            e.card = deck->rldCards;
            e.longForm = !sameAsBefore;
            if (e.longForm) {
                // A long entry needs 8 bytes and a short one 4. On a cut the entries already read
                // stay in the deck, but the card is not added to `rldCards` or `rldCardBytes`.
                if (end - pos < 8) {
                    problem("RLD entry cut short");
                    return;
                }
                r = static_cast<std::uint16_t>(be(card + pos, 2));
                p = static_cast<std::uint16_t>(be(card + pos + 2, 2));
                pos += 4;
            } else if (end - pos < 4) {
                problem("RLD entry cut short");
                return;
            }
            e.r = r;
            e.p = p;
            e.flag = card[pos];
            e.address = be(card + pos + 1, 3);
            pos += 4;
            // X'01' says that the next entry leaves out R and P and reuses these. A count of 12
            // thus holds one long entry with the bit set and one short entry.
            sameAsBefore = (e.flag & 0x01) != 0;
            deck->rld.push_back(e);
        }
        if (sameAsBefore) problem("last RLD entry of a card announces a continuation");
        ++deck->rldCards;
        deck->rldCardBytes.push_back(count);
    }

    // Blank entry fields stay unset, and `checkDeckFile` reports one without the other. Each
    // translator block is 19 bytes, a 10-byte identifier and 9 digits, so the blocks start at
    // bytes 33 and 52.
    void endCard(const std::uint8_t* card) {
        EndCard& e = deck->end;
        if (!blanks(card + 5, 3)) e.entryAddress = be(card + 5, 3);
        if (!blanks(card + 14, 2)) e.entryEsdid = static_cast<std::uint16_t>(be(card + 14, 2));
        e.translatorCount = trimRight(decodeEbcdic(card + 32, 1));
        const std::size_t n = e.translatorCount == "1" ? 1 : e.translatorCount == "2" ? 2 : 0;
        if (n == 0 && !e.translatorCount.empty()) problem("END translator count '" + e.translatorCount + "'");
        for (std::size_t j = 0; j < n; ++j) {
            std::array<std::uint8_t, 10> id{};
            std::copy_n(card + 33 + 19 * j, 10, id.begin());
            e.translatorIds.push_back(id);
            e.translatorDigits.push_back(decodeEbcdic(card + 43 + 19 * j, 9));
        }
    }

    void card(const std::uint8_t* c) {
        const std::string kind = deckCardKind(c);
        if (kind.empty()) {
            const std::string text = trimRight(decodeEbcdic(c, CARD));
            if (deck) problem("statement inside a deck: " + text);
            // Until the first END card stores a deck, statements count as leading, even one found
            // inside that first deck while it is open.
            if (file.decks.empty() && file.statements.empty())
                file.leadingStatements.push_back(text);
            else
                file.statements.push_back(text);
            return;
        }
        sequence(c);
        if (!file.statements.empty()) problem(kind + " card after the statements");
        if (!deck) {
            deck.emplace();
            phase = -1;
            nextEsdid = 1;
        }
        const int p = phaseOf(kind);
        if (p < phase) problem(kind + " card out of order");
        // The phase is set even after a card out of order, so in TXT, ESD, ESD only the first ESD
        // is reported. Repeats of a kind are in order.
        phase = p;
        if (kind == "SYM") {
            std::array<std::uint8_t, 72> stored{};
            // The sequence number columns are left out of the stored image.
            std::copy_n(c, 72, stored.begin());
            deck->symCards.push_back(stored);
        } else if (kind == "ESD") {
            esd(c);
        } else if (kind == "TXT") {
            txt(c);
        } else if (kind == "RLD") {
            rld(c);
        } else {
            endCard(c);
            file.decks.push_back(std::move(*deck));
            // Moving from the optional does not empty it; without the reset the next card would
            // join the finished deck.
            deck.reset();
        }
    }
};

// The mask leaves out X'08', which `constantLength` uses to choose between 2 and 4 bytes.
bool isRelativeImmediate(std::uint8_t flag) { return (flag & 0x74) == 0x70; }
std::uint32_t constantLength(std::uint8_t flag) {
    // This case must come first because its flags also have X'40' set: 0x78 means 4 bytes here,
    // but the general formula would give 7. By that formula 0x0C gives 4 and 0x4C gives 8.
    if (isRelativeImmediate(flag)) return (flag & 0x08) ? 4 : 2;
    return 1 + ((flag & 0x0C) >> 2) + ((flag & 0x40) ? 4 : 0);
}
bool withText(std::uint8_t type) { return type == 0 || type == 4 || type == 13 || type == 14; }

std::string hex(std::uint32_t v) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "%X", v);
    return buffer;
}

// Gives the place of a statement in the required order, or -1 if unknown. The verb must follow one
// blank and be followed by another, and since trailing blanks are already trimmed, a verb without
// an operand is unknown.
int statementRank(const std::string& s) {
    static const std::vector<std::pair<std::string, int>> verbs = {
        {" SETOPT ", 0}, {" LIBRARY ", 1}, {" IDENTIFY ", 1}, {" PAGE ", 1}, {" SETSSI ", 2},
        {" SETCODE ", 3}, {" MODE ", 4},   {" ENTRY ", 5},    {" ALIAS ", 6}, {" NAME ", 7}};
    for (const auto& [verb, rank] : verbs)
        if (s.compare(0, verb.size(), verb) == 0) return rank;
    return -1;
}

}  // namespace

std::string decodeEbcdic(const std::uint8_t* bytes, std::size_t length) {
    std::string out;
    for (std::size_t i = 0; i < length; ++i) out.push_back(ebcdicChar(bytes[i]));
    return out;
}

// Labels are stored with ESDID 0, so 0 must not match or it would find the first label. The
// pointer leads into `symbols` and lasts until that vector changes.
const EsdSymbol* Deck::symbol(std::uint16_t esdid) const {
    for (const EsdSymbol& s : symbols)
        if (s.esdid == esdid && esdid != 0) return &s;
    return nullptr;
}

const EsdSymbol* Deck::symbolNamed(const std::string& asciiName) const {
    for (const EsdSymbol& s : symbols)
        if (s.asciiName == asciiName) return &s;
    return nullptr;
}

DeckFile readDeckFile(const std::vector<std::uint8_t>& bytes) {
    Reader reader;
    if (bytes.size() % CARD != 0) reader.file.problems.push_back("length is not a multiple of 80");
    // A trailing part of a card is reported above but not parsed: 170 bytes give two cards and 10
    // bytes left over.
    for (std::size_t at = 0; at + CARD <= bytes.size(); at += CARD, ++reader.cardNumber) reader.card(bytes.data() + at);
    // An unfinished deck is reported but does not get into `decks`, so the checks on decks do not
    // see it.
    if (reader.deck) reader.file.problems.push_back("last deck has no END card");
    return reader.file;
}

std::vector<std::string> checkDeckFile(const DeckFile& file) {
    std::vector<std::string> out = file.problems;
    for (std::size_t i = 0; i < file.sequenceNumbers.size(); ++i)
        if (file.sequenceNumbers[i] != i + 1) {
            out.push_back("sequence number " + std::to_string(file.sequenceNumbers[i]) + " where " +
                          std::to_string(i + 1) + " belongs");
            // One gap would put the numbers after it out of step as well, so the first is enough.
            break;
        }
    if (file.decks.empty()) out.push_back("no object deck");

    for (std::size_t d = 0; d < file.decks.size(); ++d) {
        const Deck& deck = file.decks[d];
        const std::string where = "deck " + std::to_string(d + 1) + ": ";
        if (deck.symbols.empty()) out.push_back(where + "no ESD card");
        // Finds the section that an ESDID names, or reports why it cannot hold text and returns
        // null. Callers skip their bounds check on null, so one bad reference gives one problem.
        auto section = [&](std::uint16_t esdid, const std::string& what) -> const EsdSymbol* {
            const EsdSymbol* s = deck.symbol(esdid);
            if (!s) {
                out.push_back(where + what + " names ESDID " + std::to_string(esdid) + ", which no ESD item defines");
                return nullptr;
            }
            if (!withText(s->type)) {
                out.push_back(where + what + " names ESDID " + std::to_string(esdid) + " of type " +
                              std::to_string(s->type));
                return nullptr;
            }
            return s;
        };
        for (const EsdSymbol& s : deck.symbols)
            if (s.type == 1) section(static_cast<std::uint16_t>(s.lastWord), "label " + s.asciiName);
        for (const TextCard& t : deck.text) {
            const EsdSymbol* s = section(t.esdid, "TXT card");
            // The end may touch the section's end: for a section at 0x100 of length 0x20, 16 bytes
            // at 0x110 pass and 17 do not.
            if (s && (t.address < s->address || t.address + t.bytes.size() > std::uint64_t{s->address} + s->length))
                out.push_back(where + "TXT card at " + hex(t.address) + " lies outside its section");
        }
        for (const RldEntry& e : deck.rld) {
            // R may be 0 only for entries with both X'30' bits that are not relative immediate.
            // Otherwise R may name any numbered item, external references included, while P must
            // name a section that holds text.
            const bool cxd = (e.flag & 0x30) == 0x30 && !isRelativeImmediate(e.flag);
            if (!(e.r == 0 && cxd) && !deck.symbol(e.r))
                out.push_back(where + "RLD R pointer " + std::to_string(e.r) + " is not defined");
            const EsdSymbol* s = section(e.p, "RLD P pointer");
            if (s && (e.address < s->address ||
                      e.address + constantLength(e.flag) > std::uint64_t{s->address} + s->length))
                out.push_back(where + "RLD address " + hex(e.address) + " lies outside its section");
        }
        // An entry point needs both halves or neither. Its address must be below the section's
        // end, not at it, because a byte has to exist there.
        if (deck.end.entryEsdid || deck.end.entryAddress) {
            const EsdSymbol* s =
                deck.end.entryEsdid ? section(*deck.end.entryEsdid, "END card") : nullptr;
            if (!deck.end.entryEsdid || !deck.end.entryAddress)
                out.push_back(where + "END card has only half of an entry point");
            else if (s && (*deck.end.entryAddress < s->address ||
                           *deck.end.entryAddress >= std::uint64_t{s->address} + s->length))
                out.push_back(where + "END entry point lies outside its section");
        }
    }

    for (const std::string& s : file.leadingStatements)
        if (statementRank(s) != 0) out.push_back("statement before the decks: " + s);
    if (file.leadingStatements.size() > 1) out.push_back("more than one SETOPT statement");
    int last = 0;
    std::map<int, int> seen;
    for (const std::string& s : file.statements) {
        const int rank = statementRank(s);
        // Rank 0 is refused along with unknown statements, since SETOPT belongs before the decks.
        // Skipped statements do not affect the order check.
        if (rank <= 0) {
            out.push_back("unexpected statement after the decks: " + s);
            continue;
        }
        // Equal ranks pass, so LIBRARY, IDENTIFY and PAGE may be mixed and ALIAS may repeat.
        // `last` keeps the highest rank so far, so after NAME each lower-ranked statement is
        // reported.
        if (rank < last) out.push_back("statement out of order: " + s);
        last = std::max(last, rank);
        ++seen[rank];
    }
    // SETSSI, SETCODE and ENTRY may be absent; a missing rank reads as 0 from the map.
    for (const int once : {2, 3, 5})
        if (seen[once] > 1) out.push_back("statement of rank " + std::to_string(once) + " more than once");
    if (seen[4] != 1) out.push_back("not exactly one MODE statement");
    // Counting NAME is not enough: an unknown statement after it has no rank to break the order,
    // so the last statement is looked at as well.
    if (seen[7] != 1 || file.statements.empty() || statementRank(file.statements.back()) != 7)
        out.push_back("NAME is not the one last statement");
    return out;
}

}  // namespace deck_reader
