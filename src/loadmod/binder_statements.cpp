/*
 * Builds the control statements that recreate a load module's attributes, names and aliases in the
 * binder, each as one EBCDIC card. optionsStatement yields a SETOPT card or none.
 * closingStatements walks the CESD entries for LIBRARY, IDENTIFY and PAGE, then adds the cards for
 * the module as a whole, the aliases and finally NAME. Each card is composed in a Statement, whose
 * length check can fail; the first failure is returned in place of the whole list.
 */
#include "loadmod/binder_statements.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_map>

#include "common/byte_view.h"
#include "common/string_format.h"

namespace opl {

namespace {

constexpr std::uint8_t EBCDIC_BLANK = 0x40;

// A statement being put together in EBCDIC: its own words translated from ASCII, names
// and IDENTIFY data as the module holds them.
class Statement {
public:
    // Only a reference to the tables is kept, so they must outlive the statement.
    explicit Statement(const TranslationTables& tables) : tables_(tables) {}
    Statement& text(std::string_view ascii) {
        // The cast matters where char is signed: a character from 0x80 up would otherwise give a
        // negative index.
        for (const char c : ascii) bytes_.push_back(tables_.asciiToEbcdic[static_cast<std::uint8_t>(c)]);
        return *this;
    }
    Statement& raw(ByteView bytes) {
        bytes_.insert(bytes_.end(), bytes.data(), bytes.data() + bytes.size());
        return *this;
    }
    Statement& byte(std::uint8_t b) {
        bytes_.push_back(b);
        return *this;
    }
    // The statement padded with blanks to a card; `tooLong` says why not when it is
    // longer than one (made only then).
    template <class TooLong>
    Result<Card> card(TooLong tooLong) const {
        // No continuation cards are made, and nothing is cut off: a statement one byte too long
        // fails as a whole.
        if (bytes_.size() > CARD_LENGTH) return tooLong();
        Card out = blankCard();
        std::copy(bytes_.begin(), bytes_.end(), out.begin());
        return out;
    }

private:
    const TranslationTables& tables_;
    std::vector<std::uint8_t> bytes_;
};

// All eight bytes, trailing blanks included. Like the two functions below, it returns a view into
// bytes owned elsewhere and copies nothing.
ByteView nameOf(const CesdEntry& e) { return ByteView(e.raw.data(), 8); }

// The name up to its first blank.
ByteView nameToBlank(const CesdEntry& e) {
    // A name that fills all eight bytes has no blank; find then returns the end of the range, and
    // the whole name is taken.
    const auto end = std::find(e.raw.begin(), e.raw.begin() + 8, EBCDIC_BLANK);
    return ByteView(e.raw.data(), static_cast<std::size_t>(end - e.raw.begin()));
}

// The name without the trailing bytes for which `drop` holds.
template <class Drop>
ByteView trimmed(const std::uint8_t* name, Drop drop) {
    // Reaches 0 when all eight bytes are dropped, which gives an empty view.
    std::size_t length = 8;
    while (length > 0 && drop(name[length - 1])) --length;
    return ByteView(name, length);
}

bool sameName(const std::uint8_t* a, const std::uint8_t* b) { return std::equal(a, a + 8, b); }

// The first byte must be above the EBCDIC blank, so blank names and names starting with a byte
// such as 00 do not count: there is nothing a statement could call them by.
bool isNamedSection(const CesdEntry& e) {
    const std::uint8_t t = e.type();
    return (t == CESD_SD || t == CESD_CM || t == CESD_SD_QUAD || t == CESD_CM_QUAD) && e.raw[0] > EBCDIC_BLANK;
}
bool isSd(std::uint8_t type) { return type == CESD_SD || type == CESD_SD_QUAD; }

Failure doesNotFit(const char* what, std::uint16_t esdid) {
    return Failure{RC_REFUSED, formatText("Load module %s of ESID value %.4X does not fit its statement", what,
                                          unsigned{esdid})};
}

// For the statements made only of the module's attributes, which are shorter than a card.
auto attributesDoNotFit(const char* statement) {
    // The lambda keeps only the pointer, which works because the callers pass string literals.
    return [statement] { return Failure{RC_REFUSED, formatText("The %s statement does not fit a card", statement)}; };
}

// The entries an alias statement can name, found once for all aliases of the module:
// by name the first entry of any type, by address the first label or SD with a length,
// and the first SD.
struct AliasTargets {
    explicit AliasTargets(const LoadModule& m) {
        for (const CesdEntry& e : m.cesd) {
            // try_emplace does not replace an existing key, so the first entry in CESD order wins
            // for a name or an address. The maps point into m.cesd, which must not change or go
            // away while they are used.
            byName.try_emplace(std::string(reinterpret_cast<const char*>(e.raw.data()), 8), &e);
            if (e.type() == CESD_LR || (isSd(e.type()) && e.length != 0)) labelOrSection.try_emplace(e.address, &e);
            if (isSd(e.type())) anySection.try_emplace(e.address, &e);
        }
    }
    // The first entry with the alias's own name is taken if it is a label or SD at the entry
    // point. Otherwise the address alone decides, and an SD without length comes last: with an
    // empty section A and a label B both at 100, alias C entering at 100 gets B. Null means that
    // neither map has that address.
    const CesdEntry* find(const std::uint8_t* aliasName, std::uint32_t entryPoint) const {
        if (const auto named = byName.find(std::string(reinterpret_cast<const char*>(aliasName), 8));
            named != byName.end()) {
            const CesdEntry& e = *named->second;
            if ((e.type() == CESD_LR || isSd(e.type())) && e.address == entryPoint) return &e;
        }
        if (const auto at = labelOrSection.find(entryPoint); at != labelOrSection.end()) return at->second;
        if (const auto at = anySection.find(entryPoint); at != anySection.end()) return at->second;
        return nullptr;
    }
    std::unordered_map<std::string, const CesdEntry*> byName;
    std::unordered_map<std::uint32_t, const CesdEntry*> labelOrSection;
    std::unordered_map<std::uint32_t, const CesdEntry*> anySection;
};

Result<Card> aliasStatement(const TranslationTables& tables, const AliasTargets& targets, const MemberEntry& alias) {
    const std::uint8_t* name = alias.bytes.data();
    Statement s(tables);
    s.text(" ALIAS ").raw(trimmed(name, [](std::uint8_t b) { return b <= EBCDIC_BLANK; }));
    const std::uint32_t entryPoint = decodeLoadModuleAttributes(alias).entryPoint;
    // The target goes in parentheses only if it differs from the alias: alias RUN entering at
    // section MAIN gives " ALIAS RUN(MAIN)", while an alias that is itself the label there, or has
    // no target, stands alone.
    if (const CesdEntry* target = targets.find(name, entryPoint); target && !sameName(target->raw.data(), name))
        s.text("(").raw(trimmed(target->raw.data(), [](std::uint8_t b) { return b == EBCDIC_BLANK; })).text(")");
    return s.card([] { return Failure{RC_REFUSED, "Load module alias does not fit its statement"}; });
}

}  // namespace

Result<std::optional<Card>> optionsStatement(const TranslationTables& tables, const LoadModuleAttributes& a) {
    // With none of these attributes set no card is needed; the empty optional is a success, not a
    // failure.
    if (!a.refreshable && !a.reentrant && !a.reusable && !a.test && !a.onlyLoadable && !a.scatter)
        return std::optional<Card>();
    Statement s(tables);
    s.text(" SETOPT PARM(REUS=");
    // REUS takes one value, so the first attribute that holds in this order decides: a module both
    // refreshable and reentrant gets REFR. NONE appears when only test, scatter or onlyLoadable
    // called for the card. Reentrant with test gives " SETOPT PARM(REUS=RENT,TEST)".
    s.text(a.refreshable ? "REFR" : a.reentrant ? "RENT" : a.reusable ? "SERIAL" : "NONE");
    if (a.test) s.text(",TEST");
    if (a.scatter) s.text(",SCTR");
    if (a.onlyLoadable) s.text(",OL");
    Result<Card> card = s.text(")").card(attributesDoNotFit("SETOPT"));
    if (card.failed()) return card.failureValue();
    return std::optional<Card>(card.value());
}

Result<std::vector<Card>> closingStatements(const TranslationTables& tables, const LoadModule& m, const std::string& memberName, bool entryOnEndCard) {
    std::vector<Card> out;
    // Stores a good card and hands the status back, so that each step below can stop at the first
    // failure.
    const auto add = [&out](Result<Card> card) {
        if (card.ok()) out.push_back(card.value());
        return card.status();
    };
    const LoadModuleAttributes& a = m.attributes;
    for (const CesdEntry& e : m.cesd) {
        if ((e.type() == CESD_ER || e.type() == CESD_WX) && e.raw[13] == 6) {
            // A reference that is never to be resolved.
            if (Status s = add(Statement(tables).text(" LIBRARY *(").raw(nameToBlank(e)).text(")").card(
                    [&e] { return doesNotFit("reference", e.esdid); }));
                s.failed())
                return s.failureValue();
        }
        // The statements that follow refer to a section by its name, so entries without a usable
        // one are passed over.
        if (!isNamedSection(e)) continue;
        if (e.identifyLength > 0) {
            // The recorded length is checked against the stored bytes before any are copied.
            const std::optional<ByteView> data = ByteView(e.identify.data(), e.identify.size()).sub(0, e.identifyLength);
            if (!data) return Failure{RC_REFUSED, formatText("Load module IDR data of ESID value %.4X is invalid",
                                                             unsigned{e.esdid})};
            Statement s(tables);
            s.text(" IDENTIFY ").raw(nameToBlank(e)).text("('");
            for (const std::uint8_t b : data->span()) {
                s.byte(b);
                // Inside the quotes an apostrophe is written twice, or it would end the operand:
                // IT'S becomes IT''S. It is recognized through the translation table, so the test
                // follows the code page in use, and the added byte counts toward the card's
                // length.
                if (tables.ebcdicToAscii[b] == '\'') s.byte(b);
            }
            if (Status added = add(s.text("')").card([&e] { return doesNotFit("IDENTIFY data", e.esdid); }));
                added.failed())
                return added.failureValue();
        }
        // Address 0 qualifies as well: sections at 0 and 8192 get a PAGE statement, one at 4100
        // does not.
        if (a.pageAlign && e.address % 4096 == 0) {
            if (Status s = add(Statement(tables).text(" PAGE ").raw(nameOf(e)).card(
                    [&e] { return doesNotFit("section", e.esdid); }));
                s.failed())
                return s.failureValue();
        }
    }
    // Each byte is printed as exactly two digits, so 01 23 AB CD gives " SETSSI 0123ABCD", leading
    // zero included.
    if (a.ssiPresent)
        if (Status s = add(Statement(tables)
                               .text(formatText(" SETSSI %.2X%.2X%.2X%.2X", unsigned{a.ssi[0]}, unsigned{a.ssi[1]},
                                                unsigned{a.ssi[2]}, unsigned{a.ssi[3]}))
                               .card(attributesDoNotFit("SETSSI")));
            s.failed())
            return s.failureValue();
    if (a.acPresent)
        if (Status s = add(Statement(tables)
                               .text(formatText(" SETCODE AC(%u)", unsigned{a.authorizationCode}))
                               .card(attributesDoNotFit("SETCODE")));
            s.failed())
            return s.failureValue();

    Statement mode(tables);
    mode.text(" MODE RMODE(").text(a.rmodeAny ? "ANY)" : "24)");
    static constexpr const char* AMODES[] = {nullptr, "64)", "31)", "ANY)"};
    // The low two bits select the text, and 0 adds no operand, so the null entry is never used.
    // The value 2 with rmodeAny gives " MODE RMODE(ANY),AMODE(31)".
    if ((a.amode & 3) != 0) mode.text(",AMODE(").text(AMODES[a.amode & 3]);
    if (Status s = add(mode.card(attributesDoNotFit("MODE"))); s.failed()) return s.failureValue();

    if (!entryOnEndCard) {
        for (const CesdEntry& e : m.cesd) {
            // Only an SD that starts exactly at the entry point can be named; a label there does
            // not count. If there is none, no ENTRY card is written.
            if (!isSd(e.type()) || e.address != a.entryPoint) continue;
            if (Status s = add(Statement(tables).text(" ENTRY ").raw(nameOf(e)).card(attributesDoNotFit("ENTRY")));
                s.failed())
                return s.failureValue();
            break;
        }
    }
    const AliasTargets targets(m);
    for (const MemberEntry& alias : m.aliases)
        if (Status s = add(aliasStatement(tables, targets, alias)); s.failed()) return s.failureValue();
    // NAME has to be last, since the binder ends the module at this statement and would count
    // later ones toward the next. The (R) lets it replace a member of the same name. The member
    // name arrives as ASCII and is translated, unlike the names copied from the module.
    if (Status s = add(Statement(tables).text(" NAME ").text(memberName).text("(R)").card([&memberName] {
            return Failure{RC_REFUSED,
                           formatText("Member name %s does not fit the NAME statement", memberName.c_str())};
        }));
        s.failed())
        return s.failureValue();
    return out;
}

}  // namespace opl
