// The binder's listing: where each deck came from.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "deck_builder.h"
#include "program_runner.h"

namespace opl::obr {
namespace {

using namespace fixture;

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

}  // namespace
}  // namespace opl::obr
