// INCLUDE, the libraries it names (-lib), the automatic call (-syslib) and the LIBRARY
// statement; and a real module split into decks and libraries that links back equal.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "binder_test_support.h"
#include "codepage/translation_tables.h"
#include "deck_builder.h"
#include "line_collector.h"
#include "loadmod/delink.h"
#include "load_library_reader.h"
#include "loadmod/load_module_attributes.h"
#include "module_comparison.h"
#include "pds_builder.h"
#include "program_runner.h"

namespace opl::obr {
namespace {

using namespace fixture;
using testing::findEntry;
using testing::textWord;

// A section of 4 bytes per reference, each word a V-type constant to one of `refs`, then
// 8 bytes of `fill`; with labels "<name>L" at the fill.
void section(DeckBuilder& d, const std::string& name, const std::vector<std::string>& refs, std::uint8_t fill = 0x47) {
    // With two references the length is 4 * 2 + 8 = 16: constants at 0 and 4, the label and the
    // fill at 8.
    const std::uint32_t length = 4 * static_cast<std::uint32_t>(refs.size()) + 8;
    std::vector<EsdItem> items{sd(name, 0, length), ld(name + "L", length - 8, 1)};
    for (const std::string& r : refs) items.push_back(er(r));
    d.esd(1, items);
    // The constants start as zero, so a bound word holds the target's address and nothing added to
    // it; expectAddressOf relies on that.
    Bytes text(4 * refs.size(), 0);
    text.insert(text.end(), 8, fill);
    d.txt(1, 0, text);
    // The section is ESDID 1 and the label takes no number, so reference i is ESDID 2 + i and its
    // word lies at 4 * i.
    std::vector<DeckRldEntry> rld;
    for (std::size_t i = 0; i < refs.size(); ++i)
        rld.push_back({static_cast<std::uint16_t>(2 + i), 1, 0x1C, static_cast<std::uint32_t>(4 * i)});
    if (!rld.empty()) d.rld(rld);
    d.end();
}

// Without statements the result is a bare deck, fit for a library folder. A main deck gets its
// control statements here, with NAME last because it closes the module.
Bytes deck(const std::string& name, const std::vector<std::string>& refs, const std::vector<std::string>& statements = {}) {
    DeckBuilder d;
    section(d, name, refs);
    for (const std::string& s : statements) d.statement(s);
    return d.bytes();
}

// A file that cannot be opened gives an empty string, so a caller's search in the listing fails
// there and needs no check of its own.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The folders and files of one test. The options name paths inside dir, and each call of bind
// leaves its listing in out.lst and its module in out.xmi.
struct Workspace {
    TempDir dir;
    Workspace() {
        ::mkdir(dir.file("obj").c_str(), 0755);
        ::mkdir(dir.file("auto").c_str(), 0755);
    }
    void put(const std::string& name, const Bytes& bytes) { EXPECT_TRUE(writeFile(dir.file(name), bytes)); }
    // Binds `main` with the options; the module is read back from out.xmi.
    RunResult bind(const Bytes& main, std::vector<std::string> options) {
        put("main.obj", main);
        // The fixed options go after the test's own. The old out.xmi is then removed before the
        // run, so module() cannot pick up the result of an earlier bind; tests that expect no
        // module depend on it.
        options.insert(options.end(), {"-sysprint", dir.file("out.lst"), "-syslmod", dir.file("out.xmi"), dir.file("main.obj")});
        ::unlink(dir.file("out.xmi").c_str());
        return runObr(options);
    }
    // Gives nothing when the file is missing or unreadable, or when it does not hold exactly one
    // module.
    std::optional<LoadModule> module() {
        std::string error;
        std::vector<ReadModule> m = readLoadLibrary(dir.file("out.xmi"), error);
        if (!error.empty() || m.size() != 1) return std::nullopt;
        return std::move(m[0].module);
    }
};

// The word at `at` holds the address of section or label `target`.
void expectAddressOf(const LoadModule& m, std::uint32_t at, const std::string& target, std::uint8_t type = CESD_SD) {
    const CesdEntry* e = findEntry(m, target, type);
    // ASSERT here leaves only this helper: the failure is recorded, the null entry is not read,
    // and the calling test goes on.
    ASSERT_NE(e, nullptr) << target;
    EXPECT_EQ(textWord(m, at), e->address) << target;
}

TEST(LibrarySearch, IncludeFromAFolderAndAWholeDeckFile) {
    Workspace w;
    w.put("obj/SUB1.obj", deck("SUB1", {}));
    w.put("obj/sub3.obj", deck("SUB3", {}));  // a member name is also looked for in lower case
    w.put("two.obj", deck("SUB2", {"SUB1"}));
    // The verb and the DDNAME are also given in lower case, and the listing is expected to show
    // ONE. The first INCLUDE picks members of a folder, the second takes a whole file without
    // naming any.
    const RunResult r = w.bind(deck("MAIN", {"SUB1", "SUB2", "SUB3"}, {" INCLUDE OBJ(SUB1,SUB3)", " include one", " NAME MAIN"}),
                               {"-lib", "OBJ=" + w.dir.file("obj"), "-lib", "one=" + w.dir.file("two.obj")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto m = w.module();
    ASSERT_TRUE(m);
    // In the order of the statements: MAIN, SUB1, SUB3, then SUB2.
    EXPECT_EQ(findEntry(*m, "SUB1", CESD_SD)->address, 0x18u);
    // MAIN is 3 * 4 + 8 = X'14' bytes long, so SUB1 starts on the next doubleword, X'18'. SUB1 and
    // SUB3 are 8 bytes each, which puts SUB3 at X'20' and SUB2 at X'28'.
    EXPECT_EQ(findEntry(*m, "SUB3", CESD_SD)->address, 0x20u);
    EXPECT_EQ(findEntry(*m, "SUB2", CESD_SD)->address, 0x28u);
    // MAIN's words follow the order of its own references, not the order in which the sections
    // were included.
    expectAddressOf(*m, 0, "SUB1");
    expectAddressOf(*m, 4, "SUB2");
    expectAddressOf(*m, 8, "SUB3");
    expectAddressOf(*m, 0x28, "SUB1");  // SUB2's own reference
    EXPECT_FALSE(m->attributes.notExecutable);
    const std::string listing = slurp(w.dir.file("out.lst"));
    for (const char* part : {"INCLUDED DECKS", "OBJ(SUB1)", "OBJ(SUB3)", "ONE"})
        EXPECT_NE(listing.find(part), std::string::npos) << part << "\n" << listing;
}

TEST(LibrarySearch, AutomaticCallUntilNothingNewResolves) {
    Workspace w;
    // A calls B, B calls CL (a label of C): three rounds of the call. DL, a label of D,
    // names module DMOD of the load library as its alias; E is in both, and the first -syslib holds the one taken.
    w.put("auto/A.obj", deck("A", {"B"}));
    // The call looks for a member by the name of the open reference, here the label CL, so C's
    // deck is stored under the label's name and not under its section's.
    w.put("auto/B.obj", deck("B", {"CL"}));
    w.put("auto/CL.obj", deck("C", {}));
    // The two copies of E differ only in their fill, X'11' in the folder and X'22' in the load
    // library, so the bound text tells which one was taken.
    DeckBuilder e1;
    section(e1, "E", {}, 0x11);
    w.put("auto/E.obj", e1.bytes());
    DeckBuilder lib;
    section(lib, "D", {});
    // ALIAS has to come before NAME, which closes DMOD; the section after it belongs to the next
    // module, E.
    lib.statement(" ALIAS DL").statement(" NAME DMOD");
    section(lib, "E", {}, 0x22);
    lib.statement(" NAME E");
    w.put("lib.obj", lib.bytes());
    // The output name has no &M, so both modules go into the one file lib.xmi.
    const RunResult made = runObr({"-syslmod", w.dir.file("lib.xmi"), w.dir.file("lib.obj")});
    ASSERT_EQ(made.status, 0) << made.err;

    const RunResult r = w.bind(deck("MAIN", {"A", "DL", "E"}, {" NAME MAIN"}),
                               {"-syslib", w.dir.file("auto"), "-syslib", w.dir.file("lib.xmi")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto m = w.module();
    ASSERT_TRUE(m);
    expectAddressOf(*m, 0, "A");
    expectAddressOf(*m, 4, "DL", CESD_LR);
    expectAddressOf(*m, 8, "E");
    // A's reference to B is its first word, so it lies at A's own address in the module. That
    // address has to be looked up first, and the same goes for B below.
    const CesdEntry* a = findEntry(*m, "A", CESD_SD);
    ASSERT_NE(a, nullptr);
    expectAddressOf(*m, a->address, "B");
    const CesdEntry* b = findEntry(*m, "B", CESD_SD);
    ASSERT_NE(b, nullptr);
    expectAddressOf(*m, b->address, "CL", CESD_LR);
    // E has no references, so its fill starts right at its address.
    EXPECT_EQ(m->text.at(findEntry(*m, "E", CESD_SD)->address), 0x11);
    const std::string listing = slurp(w.dir.file("out.lst"));
    for (const char* part : {"SYSLIB(A)", "SYSLIB(B)", "SYSLIB(CL)", "SYSLIB(DL)", "SYSLIB(E)"})
        EXPECT_NE(listing.find(part), std::string::npos) << part << "\n" << listing;
}

// MAIN needs A, and the -syslib folder has it in every row. A statement or NCAL must keep the call
// from taking it, which costs a warning and status 4, but the module is still written.
TEST(LibrarySearch, LibraryStatementsAndNcalKeepNamesFromTheCall) {
    struct Case {
        const char* what;
        std::vector<std::string> statements;
        std::string parm;
        int status;
        const char* message;  // empty: A is called
    };
    const std::vector<Case> cases = {
        {"no statement", {}, "", 0, ""},
        {"LIBRARY (A)", {" LIBRARY (A)"}, "", 4, "OBR306W"},
        {"LIBRARY *(A)", {" LIBRARY *(A)"}, "", 4, "OBR302W"},
        {"NCAL", {}, "NCAL", 4, "OBR304W"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Workspace w;
        w.put("auto/A.obj", deck("A", {}));
        std::vector<std::string> statements = c.statements;
        statements.push_back(" NAME MAIN");
        std::vector<std::string> options{"-syslib", w.dir.file("auto")};
        // The option is left out altogether when the row has no PARM, so the first row shows the
        // default behaviour.
        if (!c.parm.empty()) options.insert(options.end(), {"-parm", c.parm});
        const RunResult r = w.bind(deck("MAIN", {"A"}, statements), options);
        EXPECT_EQ(r.status, c.status) << r.err;
        const auto m = w.module();
        ASSERT_TRUE(m);
        // A is in the module exactly when the row expects no message.
        EXPECT_EQ(findEntry(*m, "A", CESD_SD) != nullptr, std::string(c.message).empty());
        if (*c.message != '\0') {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
    }
}

// Two outcomes are told apart. With status 8, for an absent member or a malformed statement, the
// module is written but marked not executable. With status 12, where the library or its member
// cannot be used at all, no module is written.
TEST(LibrarySearch, DamagedIncludeTargetsNameTheStatement) {
    Workspace w;
    w.put("obj/SUB.obj", deck("SUB", {}));
    w.put("notes.txt", Bytes{'h', 'e', 'l', 'l', 'o', '\n'});
    // A load library whose member holds records no load module has.
    PdsSpec bad = pdsSpec("USER.LOAD", RECFM_U, 0, 6144);
    bad.members = {loadModuleMember("PROG", {Bytes(40, 0x99)})};
    w.put("bad.xmi", buildPdsXmit(bad));
    struct Case {
        const char* statement;
        int status;
        const char* message;
    };
    const std::vector<Case> cases = {
        {" INCLUDE NODD(SUB)", 12, "no library is given for NODD (-lib NODD=PATH)"},
        {" INCLUDE OBJ(ABSENT)", 8, "member ABSENT is not in library OBJ"},
        {" INCLUDE OBJ", 12, "is no deck file; INCLUDE OBJ(MEMBER) takes members"},
        {" INCLUDE TEXT(SUB)", 12, "is neither a folder of decks nor a transmitted load library"},
        {" INCLUDE BAD(PROG)", 12, "member PROG is not a usable load module"},
        {" INCLUDE GONE(SUB)", 12, "No such file or directory"},
        {" INCLUDE OBJ(SUB,", 8, "INCLUDE OBJ( needs member names"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        // Every row gets the same four libraries, so NODD is the one name without a path, while
        // GONE has a path at which nothing exists.
        const RunResult r = w.bind(deck("MAIN", {}, {c.statement, " NAME MAIN"}),
                                   {"-lib", "OBJ=" + w.dir.file("obj"), "-lib", "TEXT=" + w.dir.file("notes.txt"), "-lib",
                                    "BAD=" + w.dir.file("bad.xmi"), "-lib", "GONE=" + w.dir.file("gone")});
        EXPECT_EQ(r.status, c.status) << r.err;
        // The statement is quoted as typed, with its leading blank, so the user can find it among
        // several.
        EXPECT_NE(r.err.find(std::string("statement \"") + c.statement + "\": "), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        const auto m = w.module();
        if (c.status == 12) {
            EXPECT_FALSE(m) << "written";
        } else {
            ASSERT_TRUE(m);
            EXPECT_TRUE(m->attributes.notExecutable);
        }
    }
}

// A delink's output taken apart: each deck up to its END card, and the statements.
struct DelinkParts {
    std::vector<Bytes> decks;
    std::vector<std::string> statements;  // ASCII
};

// An object card starts with X'02', followed by its three-letter identifier in EBCDIC. The casts
// matter because char may be signed, and X'C5' would then compare as a negative number. An
// identifier that is not in the map makes at() throw.
bool cardKind(const std::string& card, const char* id) {
    static const std::map<std::string, Bytes> ids = {{"ESD", {0xC5, 0xE2, 0xC4}}, {"END", {0xC5, 0xD5, 0xC4}}};
    const Bytes& b = ids.at(id);
    return static_cast<std::uint8_t>(card[0]) == 0x02 && std::equal(b.begin(), b.end(), card.begin() + 1,
                                                                    [](std::uint8_t x, char y) { return x == static_cast<std::uint8_t>(y); });
}

// Trailing blanks are cut after the translation, so a padded 8-byte name or an 80-byte card comes
// back as its bare text.
std::string ebcdicText(const std::string& bytes) {
    std::string s;
    for (char c : bytes) s.push_back(static_cast<char>(defaultTranslationTables().ebcdicToAscii[static_cast<std::uint8_t>(c)]));
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

DelinkParts splitDelink(const std::vector<std::string>& cards) {
    DelinkParts parts;
    Bytes current;
    for (const std::string& card : cards) {
        // X'40' is the EBCDIC blank: a card that starts with it is a statement, and any other
        // belongs to the deck being collected.
        if (card[0] == static_cast<char>(0x40)) {
            parts.statements.push_back(ebcdicText(card));
            continue;
        }
        current.insert(current.end(), card.begin(), card.end());
        // The END card is already in the deck when it is closed. A vector that was moved from has
        // no promised content, so clear() is needed before the next deck is collected.
        if (cardKind(card, "END")) parts.decks.push_back(std::move(current)), current.clear();
    }
    return parts;
}

// The names of the items of type `type` on the deck's ESD cards (SD 0, LD 1).
std::vector<std::string> esdNames(const Bytes& deck, std::uint8_t type) {
    std::vector<std::string> names;
    for (std::size_t at = 0; at + 80 <= deck.size(); at += 80) {
        const std::string card(deck.begin() + at, deck.begin() + at + 80);
        if (!cardKind(card, "ESD")) continue;
        // Bytes 10 and 11 hold the length of the items, high byte first, and an item takes 16
        // bytes: X'0030' is 48, so 3 items. They start at byte 16 of the card, each with its name
        // in the first 8 bytes and its type in the next.
        const std::size_t count = (static_cast<std::uint8_t>(card[10]) << 8 | static_cast<std::uint8_t>(card[11])) / 16;
        for (std::size_t i = 0; i < count; ++i)
            if (static_cast<std::uint8_t>(card[16 + 16 * i + 8]) == type) names.push_back(ebcdicText(card.substr(16 + 16 * i, 8)));
    }
    return names;
}

Bytes withStatements(Bytes deck, const std::vector<std::string>& statements) {
    DeckBuilder d;
    for (const std::string& s : statements) d.statement(s);
    deck.insert(deck.end(), d.bytes().begin(), d.bytes().end());
    return deck;
}

// RPFBRO of the real library: its main deck bound with two decks from a folder and one
// module from a load library named by INCLUDE, and its last section called from a
// SYSLIB load library through the aliases of its labels. The result equals the original.
TEST(LibrarySearch, ARealModuleSplitIntoDecksAndLibrariesLinksBackEqual) {
    std::string problem;
    const std::optional<testing::DelinkedSample> original = testing::delinkSampleModule("RPFBRO", problem);
    // An absent sample leaves the problem empty and skips the test; a sample that is there but
    // cannot be read fails it on the next line.
    if (!original && problem.empty()) GTEST_SKIP() << "../shared/samples is not there";
    ASSERT_TRUE(original) << problem;
    const std::vector<std::string>& cards = original->cards;
    const DelinkParts parts = splitDelink(cards);
    ASSERT_EQ(parts.decks.size(), 5u);
    const std::vector<std::string> sections = {"RPFBRO", "RECFMU", "RCTOSBA", "SCR5TXT", "RPFMSG"};
    // The steps below pick decks by index, so the order is pinned here first. Type 0 selects the
    // section names, and at(0) throws if a deck has none.
    for (std::size_t i = 0; i < sections.size(); ++i) ASSERT_EQ(esdNames(parts.decks[i], 0).at(0), sections[i]);

    Workspace w;
    w.put("obj/RECFMU.obj", parts.decks[1]);
    w.put("obj/RCTOSBA.obj", parts.decks[2]);
    w.put("scr5txt.obj", withStatements(parts.decks[3], {" NAME SCR5TXT"}));
    // Bound alone, this deck may refer to sections that are not there. NCAL keeps the call from
    // looking for them, and a status up to 4 lets the warnings pass.
    RunResult made = runObr({"-parm", "NCAL", "-syslmod", w.dir.file("load.xmi"), w.dir.file("scr5txt.obj")});
    ASSERT_LE(made.status, 4) << made.err;
    std::vector<std::string> aliases;
    // The main module asks for RPFMSG's labels, so each label becomes an alias under which the
    // call can find the module. The NAME statement follows because it closes the module.
    for (const std::string& label : esdNames(parts.decks[4], 1)) aliases.push_back(" ALIAS " + label);
    aliases.push_back(" NAME RPFMSG");
    // The list includes the NAME statement, so more than 3 entries means at least three aliases.
    ASSERT_GT(aliases.size(), 3u);
    w.put("rpfmsg.obj", withStatements(parts.decks[4], aliases));
    made = runObr({"-parm", "NCAL", "-syslmod", w.dir.file("syslib.xmi"), w.dir.file("rpfmsg.obj")});
    ASSERT_LE(made.status, 4) << made.err;

    // The INCLUDE statements come before those from the delink, so the decks are in before the
    // module is closed. They also set the order RECFMU, RCTOSBA, SCR5TXT after the main deck, with
    // RPFMSG last through the call, which is the order of the original's sections.
    std::vector<std::string> statements = {" INCLUDE OBJ(RECFMU,RCTOSBA)", " INCLUDE LOAD(SCR5TXT)"};
    // Each statement is brought to exactly one leading blank, whatever the delink put before it.
    for (const std::string& s : parts.statements) statements.push_back(" " + s.substr(s.find_first_not_of(' ')));
    const RunResult r = w.bind(withStatements(parts.decks[0], statements),
                               {"-lib", "OBJ=" + w.dir.file("obj"), "-lib", "LOAD=" + w.dir.file("load.xmi"), "-syslib",
                                w.dir.file("syslib.xmi")});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto relinked = w.module();
    ASSERT_TRUE(relinked);
    // A status of 0 shows only that nothing was left open; this comparison is what proves the
    // split lost nothing.
    compareModules(original->module, *relinked);
    const std::string listing = slurp(w.dir.file("out.lst"));
    // The last part stops at the parenthesis because the name after it is whichever label the call
    // looked up.
    for (const char* part : {"OBJ(RECFMU)", "OBJ(RCTOSBA)", "LOAD(SCR5TXT)", "SYSLIB("})
        EXPECT_NE(listing.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace opl::obr
