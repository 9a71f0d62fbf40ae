// One transmitted load library for every module of a run: members, aliases and
// attributes read back by opl, NAME X(R) over an existing library, duplicates refused.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "deck_builder.h"
#include "load_library_reader.h"
#include "loadmod/load_module_attributes.h"
#include "program_runner.h"

namespace opl::obr {
namespace {

using namespace fixture;

// A module of one section filled with `fill`, with the given statements before NAME.
void addModule(DeckBuilder& d, const std::string& section, std::uint8_t fill, const std::vector<std::string>& statements,
               const std::string& nameStatement) {
    // The section is X'20' bytes, all of one value, so a module's text alone tells which deck it
    // came from. The label is the section name with an E added, at offset X'10': section ONE gets
    // ONEE, which an ALIAS statement can name to get an entry point other than 0.
    d.esd(1, {sd(section, 0, 0x20), ld(section + "E", 0x10, 1)}).txt(1, 0, Bytes(0x20, fill)).end(1, 0);
    // NAME closes the module, so statements must come before it; a MODE or ALIAS after it would
    // count for the next module of the deck.
    for (const std::string& s : statements) d.statement(s);
    d.statement(nameStatement);
}

// A file that cannot be opened gives an empty string, so a search for text in it fails as an
// ordinary expectation.
std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// One temporary directory with one library in it. Successive calls of run() on the same object
// work on the library the earlier ones left, so a test that needs a fresh library makes a new
// object.
struct LibraryRun {
    TempDir dir;
    std::string library() const { return dir.file("lib.xmi"); }
    RunResult run(const Bytes& deck, std::vector<std::string> options = {}) {
        // The counter gives each run a deck file of its own: deck1.obj, then deck2.obj.
        const std::string path = dir.file("deck" + std::to_string(++runs) + ".obj");
        EXPECT_TRUE(writeFile(path, deck));
        std::vector<std::string> args = std::move(options);
        // The library name has no &M in it, so every NAME of the deck goes into this one file. The
        // listing is written with -sysprint and not -sysprint+, so out.lst holds the last run
        // only.
        args.insert(args.end(), {"-sysprint", dir.file("out.lst"), "-syslmod", library(), path});
        return runObr(args);
    }
    // Reads the library back with the test reader and keys the modules by member name. Call it
    // after run(); a read error is reported as a failed expectation, and the modules read up to
    // then are still returned.
    std::map<std::string, LoadModule> modules() const {
        std::string error;
        std::map<std::string, LoadModule> byName;
        // The name is copied into the key and only the module is moved. emplace keeps the first
        // module should a name come twice.
        for (ReadModule& m : readLoadLibrary(library(), error)) byName.emplace(m.name, std::move(m.module));
        EXPECT_EQ(error, "");
        return byName;
    }
    int runs = 0;
};

// The line of the member list that names `name` first.
std::string listLine(const std::string& list, const std::string& name) {
    std::istringstream lines(list);
    // rfind with position 0 matches at the start of the line only, and the blank added to the name
    // makes it a whole word: ONE does not match the line of ONEALIAS.
    for (std::string line; std::getline(lines, line);)
        if (line.rfind(name + " ", 0) == 0) return line;
    return "";
}

TEST(ModuleLibrary, EveryModuleOfTheRunIsAMember) {
    LibraryRun lib;
    DeckBuilder d;
    // The two aliases differ: ONEALIAS is no symbol of the deck, while ONEE is the label at X'10'
    // that addModule makes.
    addModule(d, "ONE", 0x11, {" MODE AMODE(31),RMODE(ANY)", " SETOPT PARM(REUS=RENT)", " ALIAS ONEALIAS", " ALIAS ONEE"},
              " NAME MODONE");
    addModule(d, "TWO", 0x22, {" SETCODE AC(1)"}, " NAME MODTWO");
    addModule(d, "THREE", 0x33, {}, " NAME MODTHREE");
    // The data set name is given in lower case and looked for below as USER.LOAD; the block size
    // is read back from the summary too.
    const RunResult r = lib.run(d.bytes(), {"-dsn", "user.load", "-blksize", "18432"});
    ASSERT_EQ(r.status, 0) << r.err;

    const auto modules = lib.modules();
    ASSERT_EQ(modules.size(), 3u);
    for (const auto& [name, fill] : std::vector<std::pair<std::string, std::uint8_t>>{{"MODONE", 0x11}, {"MODTWO", 0x22},
                                                                                        {"MODTHREE", 0x33}}) {
        // The count is asserted first because at() throws for a name that is not there, which
        // would hide which member was lost.
        ASSERT_EQ(modules.count(name), 1u) << name;
        EXPECT_EQ(modules.at(name).text, Bytes(0x20, fill)) << name;
    }
    const LoadModuleAttributes one = modules.at("MODONE").attributes;
    // The attribute holds the coded mode, not the number of bits: AMODE(31) is read back as 2.
    EXPECT_EQ(one.amode, 2);
    EXPECT_TRUE(one.rmodeAny);
    // REUS=RENT names reentrant alone, yet both attributes are expected, as a reentrant module is
    // reusable too. The member list shows the pair as RN RU.
    EXPECT_TRUE(one.reentrant);
    EXPECT_TRUE(one.reusable);
    ASSERT_EQ(modules.at("MODONE").aliases.size(), 2u);
    // An alias is kept as encoded attributes of its own and has to be decoded. The second one,
    // ONEE, enters at the label, X'10', and not at the start of the module.
    EXPECT_EQ(decodeLoadModuleAttributes(modules.at("MODONE").aliases[1]).entryPoint, 0x10u);
    EXPECT_EQ(modules.at("MODTWO").attributes.authorizationCode, 1);

    const RunResult summary = runOpl({"-s", lib.library()});
    EXPECT_EQ(summary.status, 0) << summary.err;
    EXPECT_NE(summary.out.find("USER.LOAD"), std::string::npos) << summary.out;
    EXPECT_NE(summary.out.find("18432"), std::string::npos) << summary.out;
    const RunResult list = runOpl({"-l", lib.library()});
    EXPECT_EQ(list.status, 0) << list.err;
    for (const char* name : {"MODONE", "MODTWO", "MODTHREE", "ONEALIAS", "ONEE"})
        EXPECT_NE(listLine(list.out, name), "") << name << "\n" << list.out;
    EXPECT_NE(listLine(list.out, "MODONE").find(" RN RU"), std::string::npos) << list.out;
    // The blanks on both sides keep the code from matching a 01 inside a longer number on the same
    // line.
    EXPECT_NE(listLine(list.out, "MODTWO").find("  01  "), std::string::npos) << list.out;
    EXPECT_NE(listLine(list.out, "ONEALIAS").find("MODONE"), std::string::npos) << list.out;
    const std::string listing = slurp(lib.dir.file("out.lst"));
    EXPECT_NE(listing.find("MODULE MODTWO ADDED TO " + lib.library()), std::string::npos) << listing;
}

// The blocks below build on each other through one library: the first run makes MODONE and MODTWO,
// the second leaves MODONE, MODTWO and MODFOUR with the alias NEWALIAS, and the refused cases then
// run against that state. Their order matters.
TEST(ModuleLibrary, ReplaceKeepsTheOtherMembersAndADuplicateIsRefused) {
    LibraryRun lib;
    {
        DeckBuilder d;
        addModule(d, "ONE", 0x11, {" ALIAS OLDALIAS"}, " NAME MODONE");
        addModule(d, "TWO", 0x22, {}, " NAME MODTWO");
        ASSERT_EQ(lib.run(d.bytes()).status, 0);
    }
    {
        // MODONE replaced (its old alias goes with it), MODFOUR added, MODTWO kept.
        DeckBuilder d;
        addModule(d, "ONE", 0x44, {" ALIAS NEWALIAS"}, " NAME MODONE(R)");
        addModule(d, "FOUR", 0x55, {}, " NAME MODFOUR");
        const RunResult r = lib.run(d.bytes());
        ASSERT_EQ(r.status, 0) << r.err;
        const auto modules = lib.modules();
        ASSERT_EQ(modules.size(), 3u);
        EXPECT_EQ(modules.at("MODONE").text, Bytes(0x20, 0x44));
        ASSERT_EQ(modules.at("MODONE").aliases.size(), 1u);
        EXPECT_EQ(modules.at("MODTWO").text, Bytes(0x20, 0x22));
        EXPECT_EQ(modules.at("MODFOUR").text, Bytes(0x20, 0x55));
        const RunResult list = runOpl({"-l", lib.library()});
        EXPECT_NE(listLine(list.out, "NEWALIAS"), "") << list.out;
        EXPECT_EQ(listLine(list.out, "OLDALIAS"), "") << list.out;
        EXPECT_NE(slurp(lib.dir.file("out.lst")).find("MODULE MODONE REPLACED IN"), std::string::npos);
    }
    struct Case {
        const char* what;
        std::vector<std::string> statements;
        const char* nameStatement;
        const char* message;
    };
    // Each way a name can clash with the library: a member without (R), a member name already used
    // by an alias, where (R) does not help, and an alias already used by a member.
    const std::vector<Case> refused = {
        {"a member without (R)", {}, " NAME MODTWO", "module MODTWO is already a member of"},
        {"an alias's name", {}, " NAME NEWALIAS(R)", "module NEWALIAS is an alias of member MODONE"},
        {"an alias that is a member", {" ALIAS MODTWO"}, " NAME MODSIX", "alias MODTWO of module MODSIX is already the member MODTWO"},
    };
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        // The refused module ends with 12; the module after it is still added.
        DeckBuilder d;
        addModule(d, "BAD", 0x66, c.statements, c.nameStatement);
        // The loop adds MODFIVE in every pass, so from the second pass on it is already a member
        // and needs (R).
        addModule(d, "FIVE", 0x77, {}, " NAME MODFIVE(R)");
        const RunResult r = lib.run(d.bytes());
        EXPECT_EQ(r.status, 12) << r.err;
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        EXPECT_NE(r.err.find(std::string("statement \"") + c.nameStatement + "\""), std::string::npos) << r.err;
        const auto modules = lib.modules();
        // MODONE, MODTWO, MODFOUR and MODFIVE: the count is 4 in every pass, as MODFIVE is added
        // once and then replaced, and the refused module adds nothing.
        ASSERT_EQ(modules.size(), 4u);
        // Still X'22' from the first run and not the X'66' of the refused module.
        EXPECT_EQ(modules.at("MODTWO").text, Bytes(0x20, 0x22));
        EXPECT_EQ(modules.at("MODFIVE").text, Bytes(0x20, 0x77));
        EXPECT_EQ(modules.count("MODSIX"), 0u);
    }
}

// The library does not exist before this run, so the clash is with a member added moments earlier
// by the same deck. The first module keeps the name, with its X'11' text.
TEST(ModuleLibrary, ADuplicateInOneRunIsRefused) {
    LibraryRun lib;
    DeckBuilder d;
    addModule(d, "ONE", 0x11, {}, " NAME MODONE");
    addModule(d, "TWO", 0x22, {}, " NAME MODONE");
    const RunResult r = lib.run(d.bytes());
    EXPECT_EQ(r.status, 12) << r.err;
    EXPECT_NE(r.err.find("module MODONE is already a member of"), std::string::npos) << r.err;
    const auto modules = lib.modules();
    ASSERT_EQ(modules.size(), 1u);
    EXPECT_EQ(modules.at("MODONE").text, Bytes(0x20, 0x11));
}

TEST(ModuleLibrary, AnExistingFileThatIsNoLoadLibraryIsLeftAlone) {
    LibraryRun lib;
    // 800 bytes of X'40' are ten 80-byte records of EBCDIC blanks: the length would suit a file of
    // card images, so it is the contents that show this is no library.
    ASSERT_TRUE(writeFile(lib.library(), Bytes(800, 0x40)));
    DeckBuilder d;
    // (R) allows a member to be replaced, but not a file that is no library to be overwritten.
    addModule(d, "ONE", 0x11, {}, " NAME MODONE(R)");
    const RunResult r = lib.run(d.bytes());
    EXPECT_EQ(r.status, 12) << r.err;
    EXPECT_NE(r.err.find("OBR704S " + lib.library()), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("nothing is written"), std::string::npos) << r.err;
    EXPECT_EQ(slurp(lib.library()), std::string(800, '\x40'));
}

}  // namespace
}  // namespace opl::obr
