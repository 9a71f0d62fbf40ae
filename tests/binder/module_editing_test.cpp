// Editing a module as it is bound: REPLACE leaves a section of the next member or deck
// out for a later one, CHANGE renames what the next member or deck holds; INSERT and
// OVERLAY are refused.
#include <gtest/gtest.h>

#include "codepage/translation_tables.h"

#include <sys/stat.h>

#include "binder_test_support.h"
#include "deck_builder.h"
#include "line_collector.h"
#include "load_library_reader.h"
#include "loadmod/delink.h"
#include "program_runner.h"

namespace opl::obr {
namespace {

using namespace fixture;
using testing::allMessages;
using testing::findEntry;
using testing::hasMessage;
using testing::textWord;

// A section with a label "<name>L" at offset 4 and a V-type constant to each of `refs`
// after 8 bytes of `fill`.
void section(DeckBuilder& d, const std::string& name, const std::vector<std::string>& refs, std::uint8_t fill) {
    // The text is 8 fill bytes and then 4 bytes for each reference: one reference makes X'0C'
    // bytes, two make X'10'. The tests count on the first constant being at offset 8 and the
    // second at 12.
    const std::uint32_t length = 8 + 4 * static_cast<std::uint32_t>(refs.size());
    // The section has ESD number 1. The label takes no number of its own, so the references that
    // follow count from 2, which is what the RLD items below use.
    std::vector<EsdItem> items{sd(name, 0, length), ld(name + "L", 4, 1)};
    for (const std::string& r : refs) items.push_back(er(r));
    d.esd(1, items);
    Bytes text(8, fill);
    // The constants start as zero, so after binding each holds the plain address of its target and
    // the tests can compare it directly with an entry's address.
    text.resize(length, 0);
    d.txt(1, 0, text);
    std::vector<DeckRldEntry> rld;
    for (std::size_t i = 0; i < refs.size(); ++i)
        rld.push_back({static_cast<std::uint16_t>(2 + i), 1, 0x1C, static_cast<std::uint32_t>(8 + 4 * i)});
    // A section without references gets no RLD card at all.
    if (!rld.empty()) d.rld(rld);
    d.end();
}

// A temporary directory for one test: obj holds the members that INCLUDE finds, main.obj is the
// primary input and out.xmi the library the program writes. The usual order is put, then bind,
// then module, which reads what the last bind left.
struct Folder {
    TempDir dir;
    Folder() { ::mkdir(dir.file("obj").c_str(), 0755); }
    std::string obj() const { return "OBJ=" + dir.file("obj"); }
    void put(const std::string& member, const Bytes& deck) { EXPECT_TRUE(writeFile(dir.file("obj/" + member + ".obj"), deck)); }
    // Runs the binder as a program and not in process, so exit status and error text are tested
    // too. The output of an earlier bind is deleted first; otherwise module() could read an old
    // result after a run that wrote nothing.
    RunResult bind(const Bytes& main, const std::vector<std::string>& libs) {
        EXPECT_TRUE(writeFile(dir.file("main.obj"), main));
        std::vector<std::string> args;
        for (const std::string& l : libs) args.insert(args.end(), {"-lib", l});
        args.insert(args.end(), {"-syslmod", dir.file("out.xmi"), dir.file("main.obj")});
        ::unlink(dir.file("out.xmi").c_str());
        return runObr(args);
    }
    // Gives nothing if the library cannot be read or does not hold exactly one module, so the
    // tests must check the result before they use it.
    std::optional<LoadModule> module() const {
        std::string error;
        std::vector<ReadModule> m = readLoadLibrary(dir.file("out.xmi"), error);
        if (!error.empty() || m.size() != 1) return std::nullopt;
        return std::move(m[0].module);
    }
};

TEST(ModuleEditing, ReplaceTakesTheLaterSectionForTheIncludedOne) {
    Folder f;
    // The member: A calls B, B calls A.
    DeckBuilder member;
    // Different fill bytes tell the copies apart: X'22' is the B of the member, X'33' the later
    // one that has to take its place.
    section(member, "A", {"B"}, 0x11);
    section(member, "B", {"A"}, 0x22);
    f.put("MEM", member.bytes());
    DeckBuilder main;
    // REPLACE stands before the INCLUDE because it acts on what is read next. The B that follows
    // the INCLUDE is then a deck of its own and no longer subject to it.
    main.statement(" REPLACE B").statement(" INCLUDE OBJ(MEM)");
    section(main, "B", {"A", "A"}, 0x33);  // the edited B, longer
    main.statement(" ENTRY A").statement(" NAME OUT");
    const RunResult r = f.bind(main.bytes(), {f.obj()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto m = f.module();
    ASSERT_TRUE(m);
    const CesdEntry* a = findEntry(*m, "A", CESD_SD);
    const CesdEntry* b = findEntry(*m, "B", CESD_SD);
    ASSERT_NE(a, nullptr);
    ASSERT_NE(b, nullptr);
    // Two references make the new B 8 + 8 = 16 bytes; the old one with a single reference had 12.
    // Length and fill together show which B was kept.
    EXPECT_EQ(b->length, 16u);
    EXPECT_EQ(m->text.at(b->address), 0x33);
    EXPECT_EQ(textWord(*m, a->address + 8), b->address);  // A's constant reaches the new B
    EXPECT_EQ(textWord(*m, b->address + 8), a->address);
    EXPECT_EQ(textWord(*m, b->address + 12), a->address);
    EXPECT_EQ(m->attributes.moduleSize, 0x20u);  // A (0x0C, to 0x10) and the new B: no room for the old one
}

TEST(ModuleEditing, ReplaceAndChangeOnADeckOfTheInput) {
    Folder f;
    DeckBuilder main;
    // MAIN refers to the new names, which exist only if CHANGE works. It is bound first and lies
    // at address 0, so its constants are read below at 8 and 12.
    section(main, "MAIN", {"NEWL", "NEWER"}, 0x44);
    // One CHANGE covers the three kinds of name a deck holds: a section, a label in it and a
    // reference to something outside it.
    main.statement(" CHANGE OLD(NEW),OLDL(NEWL),OLDER(NEWER)");
    section(main, "OLD", {"OLDER"}, 0x55);  // renamed: NEW, label NEWL, and a reference to NEWER
    main.statement(" REPLACE GONE,NONE");
    section(main, "GONE", {}, 0x66);  // left out: a later GONE is missing, so NEWER's GONE is unresolved
    section(main, "NEWER", {"GONE"}, 0x77);
    main.statement(" NAME OUT");
    const RunResult r = f.bind(main.bytes(), {});
    // The unresolved GONE makes the status 8, above the 4 of the warning for NONE. A module is
    // written nevertheless, and the checks below read it.
    EXPECT_EQ(r.status, 8) << r.err;
    EXPECT_NE(r.err.find("reference to GONE is unresolved"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("OBR226W statement \" REPLACE GONE,NONE\": REPLACE NONE: the deck holds no section of that name"),
              std::string::npos)
        << r.err;
    const auto m = f.module();
    ASSERT_TRUE(m);
    EXPECT_EQ(findEntry(*m, "OLD", CESD_SD), nullptr);
    EXPECT_EQ(findEntry(*m, "GONE", CESD_SD), nullptr);
    const CesdEntry* newSection = findEntry(*m, "NEW", CESD_SD);
    const CesdEntry* newer = findEntry(*m, "NEWER", CESD_SD);
    ASSERT_NE(newSection, nullptr);
    ASSERT_NE(newer, nullptr);
    // The label stands at offset 4 of the section, and renaming must not move it.
    EXPECT_EQ(textWord(*m, 8), newSection->address + 4);  // NEWL
    EXPECT_EQ(textWord(*m, 12), newer->address);
    // The reference in the renamed deck was to OLDER, which no deck defines. That it holds the
    // address of NEWER shows the reference was renamed as well.
    EXPECT_EQ(textWord(*m, newSection->address + 8), newer->address);
}

TEST(ModuleEditing, ChangeAppliesToTheNextIncludeOnly) {
    Folder f;
    DeckBuilder sub;
    section(sub, "SUB", {}, 0x11);
    f.put("SUB", sub.bytes());
    DeckBuilder main;
    section(main, "MAIN", {"RENAMED", "SUB"}, 0x44);
    // The same member is included twice. CHANGE is used up by the first INCLUDE, so the second
    // brings SUB in under its own name. The label is renamed along with the section, or both
    // copies would define SUBL.
    main.statement(" CHANGE SUB(RENAMED),SUBL(RENAMEDL)").statement(" INCLUDE OBJ(SUB)").statement(" INCLUDE OBJ(SUB)").statement(" NAME OUT");
    const RunResult r = f.bind(main.bytes(), {f.obj()});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto m = f.module();
    ASSERT_TRUE(m);
    const CesdEntry* renamed = findEntry(*m, "RENAMED", CESD_SD);
    const CesdEntry* subEntry = findEntry(*m, "SUB", CESD_SD);
    ASSERT_NE(renamed, nullptr);
    ASSERT_NE(subEntry, nullptr);
    // MAIN's two constants must reach two different copies: the one at 8 goes to RENAMED, the one
    // at 12 to SUB.
    EXPECT_EQ(textWord(*m, 8), renamed->address);
    EXPECT_EQ(textWord(*m, 12), subEntry->address);
}

TEST(ModuleEditing, FaultyEditsAndOverlayStatements) {
    struct Case {
        const char* statement;
        ReturnCode severity;
        const char* message;
    };
    const std::vector<Case> cases = {
        {" INSERT A", RC_REFUSED, "OBR128S statement \" INSERT A\": INSERT asks for an overlay structure"},
        {" OVERLAY ONE", RC_REFUSED, "OBR128S statement \" OVERLAY ONE\": OVERLAY asks for an overlay structure"},
        {" CHANGE A", RC_TRUNCATED, "CHANGE needs OLD(NEW)"},
        {" CHANGE A(B", RC_TRUNCATED, "CHANGE needs OLD(NEW)"},
        {" CHANGE A(B) C", RC_TRUNCATED, "CHANGE is not complete"},
        {" REPLACE (A)", RC_TRUNCATED, "REPLACE needs section names"},
        {" REPLACE A", RC_WARNING, "REPLACE A: the deck holds no section of that name"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statement);
        DeckBuilder d;
        d.statement(c.statement);
        // The deck comes after the statement, so a valid edit has something to act on. It holds
        // MAIN and no A, which is why REPLACE A is well formed and yet ends in a warning.
        section(d, "MAIN", {}, 0x11);
        d.statement(" NAME OUT");
        const BoundModule bound = testing::bindDeck(d.bytes());
        EXPECT_EQ(bound.diagnostics.highest(), c.severity) << allMessages(bound);
        EXPECT_TRUE(hasMessage(bound, c.message)) << allMessages(bound);
        // Faulty CHANGE and REPLACE statements cost RC_TRUNCATED but still leave a complete
        // module. INSERT and OVERLAY reach RC_REFUSED, and the bind is then not complete.
        EXPECT_EQ(bound.complete, c.severity < RC_REFUSED);
    }
}

TEST(ModuleEditing, OrderPlacesTheNamedSectionsFirst) {
    Folder f;
    DeckBuilder main;
    section(main, "A", {"C"}, 0x11);
    section(main, "B", {"A"}, 0x22);
    section(main, "C", {"B"}, 0x33);
    // The (P) asks for a page boundary. C goes to 0, A skips ahead to X'1000', and B, which is not
    // named, follows the ordered sections. NOSUCH costs a warning, hence status 4.
    main.statement(" ORDER C,A(P),NOSUCH").statement(" ENTRY A").statement(" NAME OUT");
    const RunResult r = f.bind(main.bytes(), {});
    EXPECT_EQ(r.status, 4) << r.err;
    EXPECT_NE(r.err.find("ORDER names NOSUCH, which is no section of the module"), std::string::npos) << r.err;
    const auto m = f.module();
    ASSERT_TRUE(m);
    const CesdEntry* a = findEntry(*m, "A", CESD_SD);
    const CesdEntry* b = findEntry(*m, "B", CESD_SD);
    const CesdEntry* c = findEntry(*m, "C", CESD_SD);
    ASSERT_TRUE(a != nullptr && b != nullptr && c != nullptr);
    EXPECT_EQ(c->address, 0u);
    EXPECT_EQ(a->address, 0x1000u);
    // A is X'0C' bytes long and ends at X'100C'; B starts at the next aligned address, X'1010'.
    EXPECT_EQ(b->address, 0x1010u);
    // The entry point was given by name, so it has to move with A and cannot stay at the start of
    // the module.
    EXPECT_EQ(m->attributes.entryPoint, 0x1000u);
    // The three sections refer to each other in a ring, so moving any of them without correcting
    // the constants would show. The fill byte proves that the text moved together with the entry.
    for (const auto& [section, fill, target] : std::vector<std::tuple<const CesdEntry*, std::uint8_t, const CesdEntry*>>{
             {a, 0x11, c}, {b, 0x22, a}, {c, 0x33, b}}) {
        EXPECT_EQ(m->text.at(section->address), fill);
        EXPECT_EQ(textWord(*m, section->address + 8), target->address);
    }
    // The gap that page alignment leaves between C and A has to be filled with zeros.
    EXPECT_TRUE(std::all_of(m->text.begin() + 0x10, m->text.begin() + 0x1000, [](std::uint8_t x) { return x == 0; }));
}

// The last section of RPFBRO of the real library replaced by an edited deck: every other
// section keeps its text and relocation, the replaced one differs where it was edited.
TEST(ModuleEditing, ARealSectionReplacedByAnEditedDeck) {
    std::string problem;
    const std::optional<testing::DelinkedSample> original = testing::delinkSampleModule("RPFBRO", problem);
    // No module and no problem text means the sample is absent, and the test is skipped. No module
    // with a problem text is a real failure, caught by the ASSERT below.
    if (!original && problem.empty()) GTEST_SKIP() << "../shared/samples is not there";
    ASSERT_TRUE(original) << problem;
    const std::vector<std::string>& cards = original->cards;
    // The deck of RPFMSG: the cards from its ESD card on, up to the last END; its first
    // TXT card edited in its first text byte.
    const auto isCard = [](const std::string& c, std::uint8_t a, std::uint8_t b, std::uint8_t e) {
        // A card starts with X'02' and three EBCDIC letters. The casts are needed because char may
        // be signed, and a byte such as X'C5' would then compare as a negative number.
        return static_cast<std::uint8_t>(c[0]) == 0x02 && static_cast<std::uint8_t>(c[1]) == a &&
               static_cast<std::uint8_t>(c[2]) == b && static_cast<std::uint8_t>(c[3]) == e;
    };
    const Bytes rpfmsg = ebcdicPadded("RPFMSG", 8);
    // cards.size() stands for "not found yet" and makes the loop keep the first matching ESD card.
    // If there is none, first stays beyond last and the ASSERT after the loop stops the test.
    std::size_t first = cards.size(), last = 0;
    for (std::size_t i = 0; i < cards.size(); ++i) {
        const std::string& c = cards[i];
        if (first == cards.size() && isCard(c, 0xC5, 0xE2, 0xC4) && std::equal(rpfmsg.begin(), rpfmsg.end(), c.begin() + 16,
                                                                                      [](std::uint8_t x, char y) { return x == static_cast<std::uint8_t>(y); }))
            first = i;
        if (isCard(c, 0xC5, 0xD5, 0xC4)) last = i;
    }
    ASSERT_LT(first, last);
    Bytes edited;
    bool changed = false;
    std::uint32_t editedAt = 0;
    for (std::size_t i = first; i <= last; ++i) {
        std::string c = cards[i];
        if (!changed && isCard(c, 0xE3, 0xE7, 0xE3)) {
            // Bytes 5 to 7 of a TXT card hold the address of its text, high byte first: 00 01 20
            // would give X'120'. The value is kept as the one offset at which the replaced section
            // may differ.
            editedAt = (static_cast<std::uint8_t>(c[5]) << 16) | (static_cast<std::uint8_t>(c[6]) << 8) | static_cast<std::uint8_t>(c[7]);
            // Byte 16 is the first text byte of the card. Turning over all its bits guarantees a
            // value different from the old one, whatever that was.
            c[16] = static_cast<char>(static_cast<std::uint8_t>(c[16]) ^ 0xFF);
            changed = true;
        }
        edited.insert(edited.end(), c.begin(), c.end());
    }
    ASSERT_TRUE(changed);

    TempDir dir;
    DeckBuilder head;
    // The edited cards are put between two builders, since they are finished cards and not
    // statements. The order matters: REPLACE, the INCLUDE it acts on, then the new section.
    head.statement(" REPLACE RPFMSG").statement(" INCLUDE LOAD(RPFBRO)");
    Bytes main = head.bytes();
    main.insert(main.end(), edited.begin(), edited.end());
    DeckBuilder tail;
    tail.statement(" MODE RMODE(24),AMODE(31)").statement(" NAME RPFBRO");
    main.insert(main.end(), tail.bytes().begin(), tail.bytes().end());
    ASSERT_TRUE(writeFile(dir.file("main.obj"), main));
    const RunResult r = runObr({"-lib", "LOAD=" + samplePath("loadlib-rpf.xmi"), "-syslmod", dir.file("out.xmi"), dir.file("main.obj")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<ReadModule> relinked = readLoadLibrary(dir.file("out.xmi"), problem);
    ASSERT_EQ(problem, "");
    ASSERT_EQ(relinked.size(), 1u);
    const LoadModule& m = relinked[0].module;
    // The sizes must agree before the texts are compared, because the loop below reads both
    // modules at the same addresses.
    ASSERT_EQ(m.text.size(), original->module.text.size());
    std::size_t sections = 0;
    for (const CesdEntry& e : original->module.cesd) {
        if (e.type() != CESD_SD) continue;
        ++sections;
        // Names are compared as the raw 8 EBCDIC bytes, padding included, so nothing needs
        // translating.
        const std::string name(e.raw.begin(), e.raw.begin() + 8);
        const CesdEntry* other = nullptr;
        for (const CesdEntry& x : m.cesd)
            if (x.type() == CESD_SD && std::string(x.raw.begin(), x.raw.begin() + 8) == name) other = &x;
        ASSERT_NE(other, nullptr);
        EXPECT_EQ(other->address, e.address);
        EXPECT_EQ(other->length, e.length);
        EXPECT_EQ(other->rld.size(), e.rld.size());
        // Collects the offsets within the section where the texts differ, not just whether they
        // do. The replaced section must give exactly the edited offset, the others an empty list.
        std::vector<std::uint32_t> differences;
        for (std::uint32_t i = 0; i < e.length; ++i)
            if (original->module.text[e.address + i] != m.text[e.address + i]) differences.push_back(i);
        if (std::equal(rpfmsg.begin(), rpfmsg.end(), e.raw.begin()))
            EXPECT_EQ(differences, std::vector<std::uint32_t>{editedAt});
        else
            EXPECT_TRUE(differences.empty()) << name;
    }
    // Without this count the test would pass even if the loop had found no section to compare.
    EXPECT_EQ(sections, 5u);
}

}  // namespace
}  // namespace opl::obr
