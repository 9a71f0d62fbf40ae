// The binder's listing: the attributes line, the aliases with their entry points, the
// cross-reference by location, where each deck came from, and the numbered pages of -asa.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "binder/binder_listing.h"
#include "binder_test_support.h"
#include "deck_builder.h"
#include "program_runner.h"

namespace opl::obr {
namespace {

using namespace fixture;
using testing::bindDeck;

std::vector<std::string> linesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// The lines after `heading` (a line of its own) up to the next blank line or the end.
std::vector<std::string> sectionOf(const std::string& text, const std::string& heading) {
    const std::vector<std::string> all = linesOf(text);
    std::vector<std::string> lines;
    bool in = false;
    for (const std::string& line : all) {
        if (in && line.empty()) break;
        if (in) lines.push_back(line);
        if (line == heading) in = true;
    }
    return lines;
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// MAIN (X'20' bytes) with the references `refs` to what ESDIDs 2.. name, then SUB (X'10'
// bytes) with label INNER at +4 and an A-type constant at +8 to MAIN.
Bytes twoSections(const std::vector<EsdItem>& refs, const std::vector<DeckRldEntry>& rld,
                  const std::vector<std::string>& statements) {
    DeckBuilder d;
    std::vector<EsdItem> items{sd("MAIN", 0, 0x20)};
    items.insert(items.end(), refs.begin(), refs.end());
    d.esd(1, items).txt(1, 0, Bytes(0x20, 0));
    if (!rld.empty()) d.rld(rld);
    d.end(1, 0);
    d.esd(1, {sd("SUB", 0, 0x10), ld("INNER", 4, 1), er("MAIN")}).txt(1, 0, Bytes(0x10, 0)).rld({{2, 1, 0x0C, 8}}).end();
    for (const std::string& s : statements) d.statement(s);
    return d.bytes();
}

TEST(BinderListing, AttributesInOneLine) {
    struct Case {
        const char* what;
        std::string parm;
        std::vector<std::string> statements;
        std::vector<EsdItem> refs;
        const char* line;
    };
    const Case cases[] = {
        {"plain", "", {}, {}, "ATTRIBUTES   AMODE 24   RMODE 24   AC 0   EXECUTABLE"},
        {"PARM words", "RENT,AC=1,AMODE=31,RMODE=ANY", {}, {},
         "ATTRIBUTES   AMODE 31   RMODE ANY   AC 1   RENT REUS   EXECUTABLE"},
        {"REFR, OL and TEST", "REFR,OL,TEST,AMODE=ANY", {}, {},
         "ATTRIBUTES   AMODE ANY   RMODE 24   AC 0   RENT REUS REFR OL TEST   EXECUTABLE"},
        {"NE", "NE", {}, {}, "ATTRIBUTES   AMODE 24   RMODE 24   AC 0   NOT EXECUTABLE"},
        {"MODE and SETCODE", "", {" MODE AMODE(31),RMODE(ANY)", " SETCODE AC(1)"}, {},
         "ATTRIBUTES   AMODE 31   RMODE ANY   AC 1   EXECUTABLE"},
        {"an unresolved reference", "", {}, {er("NOWHERE")}, "ATTRIBUTES   AMODE 24   RMODE 24   AC 0   NOT EXECUTABLE"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> statements = c.statements;
        statements.push_back(" NAME MOD");
        const BoundModule bound = bindDeck(twoSections(c.refs, {}, statements), c.parm);
        ASSERT_TRUE(bound.built) << testing::allMessages(bound);
        Listing listing(false);
        listAttributes(listing, bound.module);
        EXPECT_EQ(listing.text(), std::string(c.line) + "\n");
    }
}

TEST(BinderListing, AliasesWithTheirEntryPoints) {
    // INNER at a label of SUB, SUBENT at SUB itself, OTHER at the module's entry (MAIN),
    // LATE at the label through another alias.
    const BoundModule bound =
        bindDeck(twoSections({}, {}, {" ALIAS INNER,SUBENT(SUB),OTHER", " ALIAS LATE(INNER)", " NAME MOD"}));
    ASSERT_TRUE(bound.built) << testing::allMessages(bound);
    Listing listing(false);
    listAliases(listing, bound.module);
    EXPECT_EQ(listing.text(), "ALIASES\n"
                              "  NAME     ENTRY    SECTION  OFFSET   LABEL\n"
                              "  INNER    000024   SUB      000004   INNER\n"
                              "  SUBENT   000020   SUB      000000   \n"
                              "  OTHER    000000   MAIN     000000   \n"
                              "  LATE     000024   SUB      000004   INNER\n");
    Listing none(false);
    listAliases(none, bindDeck(twoSections({}, {}, {" NAME MOD"})).module);
    EXPECT_EQ(none.text(), "");
}

TEST(BinderListing, CrossReferenceByLocationNamesTheTargetsSection) {
    // MAIN's items come out of address order on the RLD card; ORDER puts SUB first, so
    // that its item comes before MAIN's although MAIN is read first.
    const std::vector<EsdItem> refs{er("SUB"), er("INNER"), er("NOWHERE"), wx("WEAK")};
    const std::vector<DeckRldEntry> rld{{2, 1, 0x1C, 0x10}, {3, 1, 0x0C, 0}, {4, 1, 0x1C, 8}, {5, 1, 0x1C, 4}};
    const BoundModule bound = bindDeck(twoSections(refs, rld, {" ORDER SUB", " NAME MOD"}), "XREF,NCAL");
    ASSERT_TRUE(bound.built) << testing::allMessages(bound);
    Listing listing(false);
    listCrossReference(listing, bound.module);
    EXPECT_EQ(listing.text(), "CROSS-REFERENCE\n"
                              "  LOCATION SECTION  KIND LENGTH TARGET   ADDRESS    IN SECTION\n"
                              "  000008   SUB      A    4      MAIN     000010     MAIN\n"
                              "  000010   MAIN     A    4      INNER    000004     SUB\n"
                              "  000014   MAIN     V    4      WEAK     unresolved $UNRESOLVED(W)\n"
                              "  000018   MAIN     V    4      NOWHERE  unresolved $UNRESOLVED\n"
                              "  000020   MAIN     V    4      SUB      000000     SUB\n");
}

TEST(BinderListing, NeverCalledReferenceIsMarked) {
    const BoundModule bound =
        bindDeck(twoSections({er("NOWHERE")}, {{2, 1, 0x1C, 0}}, {" LIBRARY *(NOWHERE)", " NAME MOD"}), "XREF");
    ASSERT_TRUE(bound.built) << testing::allMessages(bound);
    Listing listing(false);
    listCrossReference(listing, bound.module);
    EXPECT_NE(listing.text().find("  000000   MAIN     V    4      NOWHERE  unresolved $NEVERCALL\n"), std::string::npos)
        << listing.text();
}

// Each deck of the module with the file or the included member it came from, numbered
// as the module map numbers them: decks of the input files, a member of a folder of
// decks, a module of a load library that the automatic call brings in.
TEST(BinderListing, WhereEachDeckCameFrom) {
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.file("obj").c_str(), 0755), 0);
    DeckBuilder first;
    first.esd(1, {sd("MAIN", 0, 8), er("CALLED")}).txt(1, 0, Bytes(8, 0)).rld({{2, 1, 0x1C, 0}}).end();
    first.esd(1, {sd("SECOND", 0, 8)}).txt(1, 0, Bytes(8, 0)).end();
    first.statement(" INCLUDE OBJ(PART)");
    DeckBuilder part;
    part.esd(1, {sd("PART", 0, 8)}).txt(1, 0, Bytes(8, 0)).end();
    DeckBuilder called;
    called.esd(1, {sd("CALLED", 0, 8)}).txt(1, 0, Bytes(8, 0)).end().statement(" NAME CALLED");
    DeckBuilder last;
    last.esd(1, {sd("LAST", 0, 8)}).txt(1, 0, Bytes(8, 0)).end().statement(" NAME MOD");
    ASSERT_TRUE(writeFile(dir.file("first.obj"), first.bytes()));
    ASSERT_TRUE(writeFile(dir.file("obj/PART.obj"), part.bytes()));
    ASSERT_TRUE(writeFile(dir.file("called.obj"), called.bytes()));
    const RunResult library = runObr({"-syslmod", dir.file("lib.xmi"), dir.file("called.obj")});
    ASSERT_EQ(library.status, 0) << library.err;
    ASSERT_TRUE(writeFile(dir.file("last.obj"), last.bytes()));
    const RunResult r = runObr({"-sysprint", dir.file("out.lst"), "-parm", "MAP", "-lib", "OBJ=" + dir.file("obj"),
                                "-syslib", dir.file("lib.xmi"), "-syslmod", dir.file("out.xmi"), dir.file("first.obj"),
                                dir.file("last.obj")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string listing = slurp(dir.file("out.lst"));
    EXPECT_EQ(sectionOf(listing, "INCLUDED DECKS"),
              (std::vector<std::string>{"OBJ(PART) FROM " + dir.file("obj/PART.obj"),
                                        "SYSLIB(CALLED) FROM " + dir.file("lib.xmi")}))
        << listing;
    EXPECT_EQ(sectionOf(listing, "DECKS"), (std::vector<std::string>{"  1-2         " + dir.file("first.obj"),
                                                                     "  3           OBJ(PART) FROM " + dir.file("obj/PART.obj"),
                                                                     "  4           " + dir.file("last.obj"),
                                                                     "  5           SYSLIB(CALLED) FROM " + dir.file("lib.xmi")}))
        << listing;
    // The map's deck numbers are those.
    const std::vector<std::string> map = sectionOf(listing, "MODULE MAP");
    for (const auto& [name, deck] : std::vector<std::pair<std::string, std::string>>{
             {"MAIN", "1"}, {"SECOND", "2"}, {"PART", "3"}, {"LAST", "4"}, {"CALLED", "5"}}) {
        const bool found = std::any_of(map.begin(), map.end(), [&](const std::string& line) {
            std::istringstream fields(line);
            std::string n, type, address, length, d;
            fields >> n >> type >> address >> length >> d;
            return n == name && d == deck;
        });
        EXPECT_TRUE(found) << name << "\n" << listing;
    }
}

// Under -asa: pages of at most 60 lines, each begun by a heading with the module's name
// and its number, counted over the run; a page is only begun early for a new module.
TEST(BinderListing, AsaPagesAreNumberedWithTheModuleName) {
    constexpr std::uint32_t ITEMS = 150;
    const DeckBuilder d = selfRelocatingModules({"BIGA", "BIGB"}, ITEMS);
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("deck.obj"), d.bytes()));
    const RunResult r = runObr({"-asa", "-sysprint", dir.file("out.lst"), "-parm", "XREF", "-syslmod",
                                dir.path() + "/&M.xmi", dir.file("deck.obj")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::vector<std::string> lines = linesOf(slurp(dir.file("out.lst")));
    ASSERT_FALSE(lines.empty());
    struct Page {
        std::string heading;
        std::uint32_t lines = 0;  // a "0" line counts two
        bool startsModule = false;
        std::uint32_t nextCost = 0;  // of the first line of the page after it
        std::string second;          // the line under the heading
    };
    std::vector<Page> pages;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        const std::string& line = lines[i];
        ASSERT_FALSE(line.empty());
        ASSERT_TRUE(line[0] == '1' || line[0] == '0' || line[0] == ' ') << line;
        if (line[0] == '1') {
            pages.push_back(Page{line.substr(1), 1, i + 1 < lines.size() && lines[i + 1].rfind(" PARM XREF", 0) == 0, 0, {}});
            continue;
        }
        ASSERT_FALSE(pages.empty()) << "a line before the first heading";
        const std::uint32_t cost = line[0] == '0' ? 2 : 1;
        if (pages.back().lines == 1) {
            pages.back().second = line;
            if (pages.size() >= 2) pages[pages.size() - 2].nextCost = cost;
        }
        pages.back().lines += cost;
    }
    // 150 cross-reference lines a module: three pages each.
    ASSERT_EQ(pages.size(), 6u);
    for (std::size_t p = 0; p < pages.size(); ++p) {
        SCOPED_TRACE(pages[p].heading);
        const std::string module = p < 3 ? "BIGA" : "BIGB";
        const std::string tail = "   MODULE " + module + "   PAGE " + std::to_string(p + 1);
        EXPECT_EQ(pages[p].heading.rfind("OBR BINDER   ", 0), 0u);
        ASSERT_GE(pages[p].heading.size(), tail.size());
        EXPECT_EQ(pages[p].heading.substr(pages[p].heading.size() - tail.size()), tail);
        EXPECT_LE(pages[p].lines, Listing::PAGE_LINES);
        EXPECT_EQ(pages[p].startsModule, p % 3 == 0);
        // A page followed by one of the same module is full: its next line did not fit.
        if (p + 1 < pages.size() && !pages[p + 1].startsModule) {
            EXPECT_GT(pages[p].lines + pages[p].nextCost, Listing::PAGE_LINES);
        }
        // The cross-reference runs on under its column heading.
        if (!pages[p].startsModule) {
            EXPECT_EQ(pages[p].second, "   LOCATION SECTION  KIND LENGTH TARGET   ADDRESS    IN SECTION");
        }
    }

    // Without -asa the listing has no pages to number: one title line a module.
    const RunResult plain = runObr({"-sysprint", dir.file("plain.lst"), "-parm", "XREF", "-syslmod",
                                    dir.path() + "/&M.xmi", dir.file("deck.obj")});
    ASSERT_EQ(plain.status, 0) << plain.err;
    std::vector<std::string> titles;
    for (const std::string& line : linesOf(slurp(dir.file("plain.lst"))))
        if (line.rfind("OBR BINDER", 0) == 0) titles.push_back(line.substr(line.size() - 12));
    EXPECT_EQ(titles, (std::vector<std::string>{"   PARM XREF", "   PARM XREF"}));
}

}  // namespace
}  // namespace opl::obr
