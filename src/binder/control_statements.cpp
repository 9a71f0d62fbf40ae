/*
 * Parses linkage control statements, one 80-byte card at a time, and records what they ask for in
 * a ModuleStatements. The card is translated to ASCII so that its syntax can be tested, while
 * names and quoted data are copied from the card's own bytes at the same positions. The keyword
 * picks a parser, which moves a cursor over the operands. Parsers such as those of MODE and ALIAS
 * collect their operands in local values and hand them over only after the last one was accepted,
 * so a fault leaves earlier requests as they were.
 */
#include "binder/control_statements.h"

#include <cctype>

#include "codepage/translation_tables.h"

namespace opl::obr {

namespace {

// A cursor over one statement: `text` is the ASCII translation used for the syntax, the
// card's bytes give names and data.
struct Cursor {
    // Held by reference, so the card must outlive the cursor. `pos` indexes both the card and
    // `text`; that works because the translation gives one character per byte and drops blanks
    // only at the end.
    const Card& card;
    std::string text;
    std::size_t pos = 0;

    bool atEnd() const { return pos >= text.size(); }
    // The zero given past the end matches none of the characters the parsers test for, so they can
    // peek and take without asking atEnd first.
    char peek() const { return atEnd() ? '\0' : text[pos]; }
    // Moves on only when the character matches. A failed take leaves the position alone, which
    // lets callers try an optional parenthesis or comma.
    bool take(char c) {
        if (peek() != c) return false;
        ++pos;
        return true;
    }
    void skipBlanks() {
        while (!atEnd() && text[pos] == ' ') ++pos;
    }
    // A word of letters and digits, upper-cased.
    std::string word() {
        // Stops at the first other character without consuming it, and stays empty when the cursor
        // is not on a letter or digit. For AMODE(31) one call gives AMODE and, once the
        // parenthesis is taken, the next gives 31.
        std::string w;
        while (!atEnd() && std::isalnum(static_cast<unsigned char>(text[pos])))
            w.push_back(static_cast<char>(std::toupper(static_cast<unsigned char>(text[pos++]))));
        return w;
    }
    // A name: the card's bytes up to a blank, comma or parenthesis; empty when none or too long.
    std::optional<Name> name() {
        const std::size_t start = pos;
        while (!atEnd() && text[pos] != ' ' && text[pos] != ',' && text[pos] != '(' && text[pos] != ')' &&
               text[pos] != '\'')
            ++pos;
        // The cursor has already moved past a name that is too long; callers give the statement up
        // in that case.
        if (pos == start || pos - start > 8) return std::nullopt;
        Name n;
        // Short names are filled up with EBCDIC blanks, since names are compared over all eight
        // bytes: AB is stored as its two bytes and six times X'40'.
        n.fill(0x40);
        // Copied from the card and not from `text`, so the case of letters and bytes without an
        // ASCII form survive.
        for (std::size_t i = start; i < pos; ++i) n[i - start] = card[i];
        return n;
    }
};

std::string translated(const Card& card) {
    std::string text(card.size(), ' ');
    for (std::size_t i = 0; i < card.size(); ++i) {
        const std::uint8_t a = defaultTranslationTables().ebcdicToAscii[card[i]];
        // A byte without a printable ASCII form becomes X'01', which equals no blank or delimiter.
        // It can stand inside a name or quoted data without ending it.
        text[i] = a >= 0x20 && a < 0x7F ? static_cast<char>(a) : '\x01';
    }
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

// Returns nothing, so that the parsers, which are void too, can report and leave with one `return
// bad(...)`.
void bad(Diagnostics& d, const CardRef& where, const std::string& what) {
    d.report(RC_TRUNCATED, 120, where, what + "; the statement is ignored");
}

// Name lists such as PAGE A,B and LIBRARY *(A,B).
bool nameList(Cursor& c, std::vector<NamedRequest>& out, const CardRef& where, bool parenthesised) {
    if (parenthesised && !c.take('(')) return false;
    // Gathered apart from `out`, so that a fault in the middle of the list adds nothing. Each
    // comma must be followed directly by a name: both A,,B and A, B fail.
    std::vector<NamedRequest> names;
    do {
        const auto n = c.name();
        if (!n) return false;
        names.push_back(NamedRequest{*n, where});
    } while (c.take(','));
    if (parenthesised && !c.take(')')) return false;
    out.insert(out.end(), names.begin(), names.end());
    return true;
}

// Only blanks may follow the last operand. A remark, as in ENTRY MAIN START, makes the statement
// faulty.
bool endOfOperands(Cursor& c) {
    c.skipBlanks();
    return c.atEnd();
}

void setopt(Cursor& c, ModuleStatements& st, const CardRef& where, Diagnostics& d) {
    if (c.word() != "PARM" || !c.take('(')) return bad(d, where, "SETOPT needs PARM(...)");
    // Options are set in a copy that replaces the original only after the closing parenthesis.
    // With REUS=RENT,XYZ the second option fails and RENT is not kept either.
    ModuleStatements next = st;
    next.optionsGiven = true;
    do {
        const std::string key = c.word();
        if (key == "REUS") {
            if (!c.take('=')) return bad(d, where, "REUS needs a value");
            const std::string value = c.word();
            // Cleared first, so that a later REUS replaces an earlier one and does not add to it:
            // REUS=REFR followed by REUS=SERIAL leaves only `reusable` set.
            next.refreshable = next.reentrant = next.reusable = false;
            next.reusabilityGiven = true;
            // Each level implies the ones below it, as the module attributes do.
            if (value == "REFR") next.refreshable = next.reentrant = next.reusable = true;
            else if (value == "RENT") next.reentrant = next.reusable = true;
            else if (value == "SERIAL") next.reusable = true;
            else if (value != "NONE") return bad(d, where, "REUS=" + value + " is not known");
        } else if (key == "TEST") {
            next.test = true;
        } else if (key == "OL") {
            next.onlyLoadable = true;
        } else if (key == "SCTR") {
            // Only a warning: the other options of the statement still take effect.
            d.report(RC_WARNING, 121, where, "scatter format is not made; SCTR is ignored");
        } else {
            return bad(d, where, "SETOPT option " + (key.empty() ? std::string(1, c.peek()) : key) + " is not known");
        }
    } while (c.take(','));
    if (!c.take(')') || !endOfOperands(c)) return bad(d, where, "SETOPT is not complete");
    st = next;
}

void identify(Cursor& c, ModuleStatements& st, const CardRef& where, Diagnostics& d) {
    std::vector<IdentifyRequest> items;
    do {
        const auto n = c.name();
        if (!n || !c.take('(') || !c.take('\'')) return bad(d, where, "IDENTIFY needs name('data')");
        IdentifyRequest item{*n, {}, where};
        for (;;) {
            // Trailing blanks are not part of the text, so a string without its closing apostrophe
            // ends here and not at column 80.
            if (c.atEnd()) return bad(d, where, "IDENTIFY data is not closed");
            if (c.peek() == '\'') {
                // Steps over the apostrophe and looks at what follows. A second one is stored as
                // data below, anything else closes the string: 'A''B' gives the three bytes A'B.
                ++c.pos;
                if (c.peek() != '\'') break;  // a doubled apostrophe stands for one
            }
            item.data.push_back(c.card[c.pos++]);
        }
        if (!c.take(')')) return bad(d, where, "IDENTIFY data must be followed by )");
        if (item.data.size() > 40) {
            d.report(RC_WARNING, 122, where, "IDENTIFY data of " + std::to_string(item.data.size()) +
                                                 " bytes is cut to 40");
            // Applies to the stored bytes, after doubled apostrophes have become one. The request
            // itself is kept.
            item.data.resize(40);
        }
        items.push_back(std::move(item));
    } while (c.take(','));
    if (!endOfOperands(c)) return bad(d, where, "IDENTIFY has more after its operands");
    st.identify.insert(st.identify.end(), items.begin(), items.end());
}

void setssi(Cursor& c, ModuleStatements& st, const CardRef& where, Diagnostics& d) {
    std::array<std::uint8_t, 4> ssi{};
    for (int i = 0; i < 8; ++i) {
        const char h = c.peek();
        if (!std::isxdigit(static_cast<unsigned char>(h))) return bad(d, where, "SETSSI needs 8 hexadecimal digits");
        ++c.pos;
        const int v = std::isdigit(static_cast<unsigned char>(h)) ? h - '0' : std::toupper(h) - 'A' + 10;
        // Two digits make one byte, the high half first: for C1 the byte is X'0C' after the first
        // digit and X'C1' after the second.
        ssi[i / 2] = static_cast<std::uint8_t>((ssi[i / 2] << 4) | v);
    }
    if (!endOfOperands(c)) return bad(d, where, "SETSSI needs 8 hexadecimal digits");
    st.ssi = ssi;
}

void setcode(Cursor& c, ModuleStatements& st, const CardRef& where, Diagnostics& d) {
    if (c.word() != "AC" || !c.take('(')) return bad(d, where, "SETCODE needs AC(n)");
    const std::string digits = c.word();
    // The tests for length and digits come before std::stoi, so that it sees one to three digits
    // and cannot throw. 255 passes, 256 is refused, and 007 counts as 7.
    if (digits.empty() || digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(digits) > 255 || !c.take(')') || !endOfOperands(c))
        return bad(d, where, "SETCODE needs AC(n) with n from 0 to 255");
    st.authorizationCode = static_cast<std::uint8_t>(std::stoi(digits));
}

void mode(Cursor& c, ModuleStatements& st, const CardRef& where, Diagnostics& d) {
    // A copy, as in setopt: AMODE(31),RMODE(99) changes nothing. The operands may come in either
    // order, and when one is repeated its last value stands.
    ModuleStatements next = st;
    do {
        const std::string key = c.word();
        if (!c.take('(')) return bad(d, where, "MODE needs AMODE(...) or RMODE(...)");
        const std::string value = c.word();
        if (!c.take(')')) return bad(d, where, "MODE value is not closed");
        if (key == "RMODE") {
            if (value == "24") next.rmodeAny = false;
            else if (value == "ANY" || value == "31") next.rmodeAny = true;
            else return bad(d, where, "RMODE(" + value + ") is not known");
        } else if (key == "AMODE") {
            if (value == "24") next.amode = 0;
            else if (value == "64") next.amode = 1;
            else if (value == "31") next.amode = 2;
            else if (value == "ANY") next.amode = 3;
            else return bad(d, where, "AMODE(" + value + ") is not known");
        } else {
            return bad(d, where, "MODE operand " + key + " is not known");
        }
    } while (c.take(','));
    if (!endOfOperands(c)) return bad(d, where, "MODE has more after its operands");
    next.modeGiven = true;
    next.modeWhere = where;
    st = next;
}

void alias(Cursor& c, ModuleStatements& st, const CardRef& where, Diagnostics& d) {
    std::vector<AliasRequest> items;
    do {
        const auto n = c.name();
        if (!n) return bad(d, where, "ALIAS needs a name of 1 to 8 characters");
        // The entry stays unset unless a name in parentheses follows: ALIAS A(B),C gives A with
        // entry B, and C without one.
        AliasRequest item{*n, std::nullopt, where};
        if (c.take('(')) {
            const auto e = c.name();
            if (!e || !c.take(')')) return bad(d, where, "ALIAS entry name is not valid");
            item.entry = *e;
        }
        items.push_back(item);
    } while (c.take(','));
    if (!endOfOperands(c)) return bad(d, where, "ALIAS has more after its operands");
    st.aliases.insert(st.aliases.end(), items.begin(), items.end());
}

// INCLUDE DDNAME(MEMBER,...),DDNAME,...: the libraries and files are read by the reader.
void include(Cursor& c, ModuleStatements& st, const CardRef& where, Diagnostics& d) {
    std::vector<IncludeRequest> requests;
    do {
        const auto dd = c.name();
        if (!dd) return bad(d, where, "INCLUDE needs DDNAME(MEMBER,...) or DDNAME");
        IncludeRequest request{nameText(*dd), {}, where};
        for (char& ch : request.ddname) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
        // Without a parenthesis `members` stays empty, which DeckReader::takeIncludes reads as a
        // request for the whole file. DD() is refused, because nameList needs at least one name.
        if (c.peek() == '(') {
            std::vector<NamedRequest> members;
            if (!nameList(c, members, where, true)) return bad(d, where, "INCLUDE " + request.ddname + "( needs member names");
            for (const NamedRequest& m : members) request.members.push_back(nameText(m.name));
        }
        requests.push_back(std::move(request));
    } while (c.take(','));
    if (!endOfOperands(c)) return bad(d, where, "INCLUDE is not complete");
    st.includes.insert(st.includes.end(), requests.begin(), requests.end());
}

// CHANGE OLD(NEW),...: names of the next INCLUDE or deck renamed as they are read.
void change(Cursor& c, ModuleStatements& st, const CardRef& where, Diagnostics& d) {
    // Kept in the order written. DeckReader::readCard moves the pairs into a map right after the
    // statement, so when an old name occurs twice its later pair wins.
    std::vector<std::pair<NamedRequest, Name>> changes;
    do {
        const auto from = c.name();
        if (!from || !c.take('(')) return bad(d, where, "CHANGE needs OLD(NEW),...");
        const auto to = c.name();
        if (!to || !c.take(')')) return bad(d, where, "CHANGE needs OLD(NEW),...");
        changes.emplace_back(NamedRequest{*from, where}, *to);
    } while (c.take(','));
    if (!endOfOperands(c)) return bad(d, where, "CHANGE is not complete");
    st.changes.insert(st.changes.end(), changes.begin(), changes.end());
}

// ORDER NAME[(P)],...: sections placed first, in this order; (P) starts one on a page.
void order(Cursor& c, ModuleStatements& st, const CardRef& where, Diagnostics& d) {
    // A name with (P) goes into both lists: ORDER A(P),B adds A and B to the order and A to the
    // pages.
    std::vector<NamedRequest> names, pages;
    do {
        const auto n = c.name();
        if (!n) return bad(d, where, "ORDER needs section names");
        if (c.take('(')) {
            if (c.word() != "P" || !c.take(')')) return bad(d, where, "ORDER takes only (P) after a name");
            pages.push_back(NamedRequest{*n, where});
        }
        names.push_back(NamedRequest{*n, where});
    } while (c.take(','));
    if (!endOfOperands(c)) return bad(d, where, "ORDER is not complete");
    st.order.insert(st.order.end(), names.begin(), names.end());
    st.page.insert(st.page.end(), pages.begin(), pages.end());
}

}  // namespace

std::string statementText(const Card& card) {
    std::string text = translated(card);
    for (char& ch : text)
        if (ch == '\x01') ch = '.';
    const std::size_t first = text.find_first_not_of(' ');
    return first == std::string::npos ? std::string() : text;
}

bool isControlStatement(const Card& card) {
    // The blank is the EBCDIC one, X'40', so an object card, which starts with X'02', fails at
    // once. A statement in ASCII must be translated beforehand, as DeckReader::readCard does.
    if (card[0] != 0x40) return false;
    const std::string text = translated(card);
    const std::size_t first = text.find_first_not_of(' ');
    return first != std::string::npos && std::isalpha(static_cast<unsigned char>(text[first]));
}

void applyControlStatement(const Card& card, const CardRef& where, ModuleStatements& st, Diagnostics& d) {
    Cursor c{card, translated(card)};
    // The keyword may start in any column after the first. The blanks behind it are skipped here
    // too, so each parser starts at its first operand.
    c.skipBlanks();
    const std::string keyword = c.word();
    c.skipBlanks();
    if (keyword == "SETOPT") {
        setopt(c, st, where, d);
    } else if (keyword == "LIBRARY") {
        // LIBRARY *(names): never to be resolved. LIBRARY (names): not searched for in
        // this module; both stay unresolved as a warning.
        const bool never = c.take('*');
        std::vector<NamedRequest> names;
        if (!nameList(c, names, where, true) || !endOfOperands(c))
            return bad(d, where, "LIBRARY needs *(names) or (names)");
        std::vector<NamedRequest>& list = never ? st.neverCall : st.noCall;
        list.insert(list.end(), names.begin(), names.end());
    } else if (keyword == "IDENTIFY") {
        identify(c, st, where, d);
    } else if (keyword == "PAGE") {
        if (!nameList(c, st.page, where, false) || !endOfOperands(c)) bad(d, where, "PAGE needs names");
    } else if (keyword == "SETSSI") {
        setssi(c, st, where, d);
    } else if (keyword == "SETCODE") {
        setcode(c, st, where, d);
    } else if (keyword == "MODE") {
        mode(c, st, where, d);
    } else if (keyword == "ENTRY") {
        const auto n = c.name();
        if (!n || !endOfOperands(c)) return bad(d, where, "ENTRY needs one name");
        if (st.entry) d.report(RC_WARNING, 124, where, "a second ENTRY statement replaces the first");
        st.entry = NamedRequest{*n, where};
    } else if (keyword == "ALIAS") {
        alias(c, st, where, d);
    } else if (keyword == "NAME") {
        const auto n = c.name();
        bool ok = n.has_value();
        bool replace = false;
        // Both variables get the same result: (R) makes them true, while any other text in
        // parentheses makes the statement faulty. Without a parenthesis they keep the values set
        // above.
        if (ok && c.take('(')) ok = replace = c.word() == "R" && c.take(')');
        if (!ok || !endOfOperands(c)) {
            d.report(RC_REFUSED, 125, where, "NAME needs a name of 1 to 8 characters");
            // A name is set even for a faulty operand, because a set moduleName is what makes
            // DeckReader::readCard end the module. Otherwise the next module's cards would be read
            // into this one.
            st.moduleName = NamedRequest{nameFromText(""), where};
            return;
        }
        st.moduleName = NamedRequest{*n, where};
        st.replaceMember = replace;
    } else if (keyword == "INCLUDE") {
        include(c, st, where, d);
    } else if (keyword == "REPLACE") {
        std::vector<NamedRequest> names;
        if (!nameList(c, names, where, false) || !endOfOperands(c)) return bad(d, where, "REPLACE needs section names");
        st.replace.insert(st.replace.end(), names.begin(), names.end());
    } else if (keyword == "CHANGE") {
        change(c, st, where, d);
    } else if (keyword == "INSERT" || keyword == "OVERLAY") {
        d.report(RC_REFUSED, 128, where, keyword + " asks for an overlay structure, which this binder does not make; no module is written");
    } else if (keyword == "ORDER") {
        order(c, st, where, d);
    } else if (keyword == "ALIGN2") {
        d.report(RC_TRUNCATED, 126, where, keyword + " is not supported; the statement is ignored");
    } else {
        d.report(RC_TRUNCATED, 127, where, "unknown control statement; it is ignored");
    }
}

}  // namespace opl::obr
