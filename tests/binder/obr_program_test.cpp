// obr as a user runs it: options, the module written as a transmitted load library that
// opl reads, the listing, and the return codes.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <map>
#include <sstream>

#include "deck_builder.h"
#include "load_library_reader.h"
#include "loadmod/load_module_attributes.h"
#include "program_runner.h"

namespace opl::obr {
namespace {

using namespace fixture;

Bytes sampleDeck(bool resolved = true) {
    DeckBuilder d;
    // MAIN refers to ESDID 2, the external name, since the label INNER takes no ESDID of its own.
    // The RLD item, flag X'1C', makes the word at 0 a 4-byte V-type constant. With `resolved`
    // false the name is NOWHERE, which no section defines, so the same deck gives an unresolved
    // reference.
    d.esd(1, {sd("MAIN", 0, 0x20), ld("INNER", 0x10, 1), er(resolved ? "SUB" : "NOWHERE")})
        .txt(1, 0, concat({word(0), Bytes(0x1C, 0x47)}))
        .rld({{2, 1, 0x1C, 0}})
        .end(1, 0);
    d.esd(1, {sd("SUB", 0, 0x10)}).txt(1, 0, Bytes(0x10, 0x58)).end();
    // NAME has to stay the last card: ReturnCodesAndWhatIsWritten cuts bytes off the end of this
    // deck to lose it.
    d.statement(" MODE RMODE(ANY),AMODE(31)").statement(" ALIAS INNER").statement(" NAME MOD(R)");
    return d.bytes();
}

std::string slurp(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(ObrProgram, WritesTheModuleOplReadsAndTheListing) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("deck.obj"), sampleDeck()));
    // The case of the variable decides the case of the file name: &m makes mod.xmi out of member
    // MOD, where &M in the other tests makes MOD.xmi. The unknown word FROB stands beside two good
    // ones, which must still take effect.
    const RunResult r = runObr({"-asa", "-sysprint", dir.file("out.map"), "-parm", "MAP,XREF,FROB", "-syslmod",
                                dir.path() + "/&m.xmi", dir.file("deck.obj")});
    EXPECT_EQ(r.status, 4) << r.err;  // the unknown PARM word
    EXPECT_NE(r.err.find("PARM word FROB is not known"), std::string::npos) << r.err;

    std::string error;
    const std::vector<ReadModule> modules = readLoadLibrary(dir.file("mod.xmi"), error);
    ASSERT_EQ(error, "");
    ASSERT_EQ(modules.size(), 1u);
    const LoadModule& m = modules[0].module;
    EXPECT_EQ(modules[0].name, "MOD");
    // MAIN's X'20' bytes and SUB's X'10' right behind them.
    EXPECT_EQ(m.attributes.moduleSize, 0x30u);
    EXPECT_EQ(m.attributes.amode, 2);
    EXPECT_TRUE(m.attributes.rmodeAny);
    // The V-type constant in MAIN holds SUB's address, X'20'.
    EXPECT_EQ((Bytes(m.text.begin(), m.text.begin() + 4)), word(0x20));
    EXPECT_EQ((Bytes(m.text.begin() + 0x20, m.text.end())), Bytes(0x10, 0x58));
    ASSERT_EQ(m.aliases.size(), 1u);
    // The alias INNER is a label of MAIN, so it enters the module at the label's offset.
    EXPECT_EQ(decodeLoadModuleAttributes(m.aliases[0]).entryPoint, 0x10u);

    const RunResult list = runOpl({"-l", dir.file("mod.xmi")});
    EXPECT_EQ(list.status, 0) << list.err;
    EXPECT_NE(list.out.find("MOD"), std::string::npos);
    EXPECT_NE(list.out.find("INNER"), std::string::npos);

    const std::string listing = slurp(dir.file("out.map"));
    for (const char* part : {"CONTROL STATEMENTS", " NAME MOD(R)", "MODULE MAP", "INNER", "CROSS-REFERENCE",
                             "MODULE MOD WRITTEN TO", "RETURN CODE 4"})
        EXPECT_NE(listing.find(part), std::string::npos) << part << "\n" << listing;
    // Asserted, since the next line reads the first character.
    ASSERT_FALSE(listing.empty());
    // With -asa the first column of each line is a carriage control character: 1 starts a page, 0
    // leaves a blank line before the text, a blank goes to the next line. An empty line would have
    // no control character, so none is allowed.
    EXPECT_EQ(listing[0], '1');
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);)
        EXPECT_TRUE(!line.empty() && (line[0] == '1' || line[0] == '0' || line[0] == ' ')) << line;
}

// A cross-reference far longer than the part of the listing held in memory goes out whole
// and in order, blank lines before the spaced headings included (without -asa).
TEST(ObrProgram, LongListingIsWrittenWhole) {
    // Two modules of 12000 items at about 48 bytes come to some 1,150,000 bytes, which is why the
    // size check below can ask for more than 1,000,000. A smaller count could leave the listing
    // too short for that check.
    constexpr std::uint32_t ITEMS = 12000;  // about 48 bytes of listing each
    const DeckBuilder d = selfRelocatingModules({"BIGA", "BIGB"}, ITEMS);
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("deck.obj"), d.bytes()));
    // One run writes two modules, each to a file of its own through &M, and both into the same
    // listing.
    const RunResult r = runObr({"-sysprint", dir.file("out.lst"), "-parm", "XREF", "-syslmod", dir.path() + "/&M.xmi",
                                dir.file("deck.obj")});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string listing = slurp(dir.file("out.lst"));
    ASSERT_GT(listing.size(), 1000000u);  // four times what the listing holds in memory
    std::istringstream lines(listing);
    std::vector<std::string> all;
    for (std::string line; std::getline(lines, line);) all.push_back(line);
    std::map<std::string, std::uint32_t> items;  // cross-reference lines per section
    std::vector<std::string> spaced;             // the lines after a blank one
    for (std::size_t i = 0; i < all.size(); ++i) {
        std::istringstream fields(all[i]);
        // A cross-reference line is known by its first field, exactly six hexadecimal digits, with
        // the section in the second. Headings do not pass: MODULE has six characters too, but M is
        // no hexadecimal digit.
        std::string location, section;
        if (fields >> location >> section && location.size() == 6 &&
            location.find_first_not_of("0123456789ABCDEF") == std::string::npos)
            ++items[section];
        // Collects whatever follows a blank line. Two blank lines in a row would put an empty
        // string here and fail the comparison below.
        if (i > 0 && all[i - 1].empty()) spaced.push_back(all[i]);
    }
    // A line lost or written twice changes a count. The counts say nothing about order; the
    // sequence of headings compared below does.
    EXPECT_EQ(items, (std::map<std::string, std::uint32_t>{{"BIGA", ITEMS}, {"BIGB", ITEMS}}));
    const std::string attributes = "ATTRIBUTES   AMODE 24   RMODE 24   AC 0   EXECUTABLE";
    const std::vector<std::string> expected{"CONTROL STATEMENTS", "DECKS", attributes, "CROSS-REFERENCE",
                                            "MODULE BIGA WRITTEN TO " + dir.path() + "/BIGA.xmi",
                                            "CONTROL STATEMENTS", "DECKS", attributes, "CROSS-REFERENCE",
                                            "MODULE BIGB WRITTEN TO " + dir.path() + "/BIGB.xmi"};
    EXPECT_EQ(spaced, expected);
}

// As relink runs it: a parameter file, one listing shared by the runs ("+").
TEST(ObrProgram, ParameterFileAndSharedListing) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("deck.obj"), sampleDeck()));
    // In the parameter file blanks and line ends both separate words. The -parm here has an empty
    // value, shown by the two blanks, and must not take -syslmod as its words; otherwise the
    // module would not be written under the name checked below.
    const std::string parms = "-asa -sysprint+ " + dir.file("all.lst") + "\n-parm  -syslmod " + dir.path() +
                              "/&M.xmi\n" + dir.file("deck.obj") + "\n";
    ASSERT_TRUE(writeFile(dir.file("parms"), Bytes(parms.begin(), parms.end())));
    // The second run finds both the module and the listing of the first one in place.
    for (int run = 0; run < 2; ++run) {
        const RunResult r = runObr({"-@" + dir.file("parms")});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_TRUE(fileExists(dir.file("MOD.xmi")));
    const std::string listing = slurp(dir.file("all.lst"));
    std::size_t pages = 0;
    // The title is counted once per run, so two of them mean the second run appended to the
    // listing and did not replace it.
    for (std::size_t at = listing.find("OBR BINDER"); at != std::string::npos; at = listing.find("OBR BINDER", at + 1)) ++pages;
    EXPECT_EQ(pages, 2u);
}

// The listing is written like every output: never through a symbolic link, a listing of
// its own put in place by a rename (a link there is replaced as a link), "+" appending
// only to a regular file that is not a link.
TEST(ObrProgram, ListingNeverWrittenThroughALink) {
    // What stands at the listing's path before obr starts. Both links point to precious.txt; for
    // the dangling one that file is not made.
    enum Planted { nothing, linkToFile, danglingLink, fifo, oldListing };
    struct Case {
        const char* what;
        bool append;
        Planted planted;
        int status;
        const char* message;  // on standard error, when refused
    };
    const Case cases[] = {
        {"own listing over a link", false, linkToFile, 0, nullptr},
        {"own listing over a dangling link", false, danglingLink, 0, nullptr},
        {"own listing over an old one", false, oldListing, 0, nullptr},
        {"shared listing made", true, nothing, 0, nullptr},
        {"shared listing appended to", true, oldListing, 0, nullptr},
        {"shared listing through a link", true, linkToFile, 12, "it is a symbolic link"},
        {"shared listing through a dangling link", true, danglingLink, 12, "it is a symbolic link"},
        {"shared listing a FIFO", true, fifo, 12, "it is not a regular file"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(writeFile(dir.file("deck.obj"), sampleDeck()));
        const std::string precious = dir.file("precious.txt");
        const std::string listing = dir.file("out.map");
        // The stream is a temporary, closed at the end of the statement, so the text is on disk
        // before obr runs.
        if (c.planted != danglingLink) std::ofstream(precious) << "precious\n";
        if (c.planted == linkToFile || c.planted == danglingLink) {
            // The link's target is relative, so it is looked up in the link's own directory, where
            // precious.txt is.
            ASSERT_EQ(::symlink("precious.txt", listing.c_str()), 0);
        }
        if (c.planted == fifo) {
            // Opening a FIFO for writing normally waits for a reader, and there is none here: obr
            // has to refuse it without such an open, or the test would hang.
            ASSERT_EQ(::mkfifo(listing.c_str(), 0600), 0);
        }
        if (c.planted == oldListing) std::ofstream(listing) << "old listing\n";
        const RunResult r = runObr({c.append ? "-sysprint+" : "-sysprint", listing, "-syslmod", dir.path() + "/&M.xmi",
                                    dir.file("deck.obj")});
        EXPECT_EQ(r.status, c.status) << r.err;
        struct stat st {};
        // lstat and not stat: the question is what stands at the path itself, and stat would
        // follow a link.
        ASSERT_EQ(::lstat(listing.c_str(), &st), 0);
        if (c.planted == danglingLink) {
            EXPECT_FALSE(fileExists(precious));  // not made through the link
        } else if (c.planted != fifo) {
            EXPECT_EQ(slurp(precious), "precious\n");
        }
        if (c.message != nullptr) {
            EXPECT_NE(r.err.find("cannot append to listing " + listing + ": " + c.message), std::string::npos) << r.err;
            // A listing that cannot be appended to stops the run before the module is written.
            EXPECT_FALSE(fileExists(dir.file("MOD.xmi")));
            // What was planted is still there after the refusal: the link as a link, the FIFO not
            // as one.
            EXPECT_EQ(S_ISLNK(st.st_mode), c.planted != fifo);
            // Goes on before the listing is read, since reading a FIFO without a writer would
            // block.
            continue;
        }
        // In the cases with a link and no append, the link is gone and a regular file stands in
        // its place.
        EXPECT_TRUE(S_ISREG(st.st_mode));
        const std::string text = slurp(listing);
        // Only an append to an old listing keeps the old text in front; in all other accepted
        // cases the file starts with the binder's own title.
        EXPECT_EQ(text.rfind(c.append && c.planted == oldListing ? "old listing\n" : "OBR BINDER", 0), 0u) << text;
        EXPECT_NE(text.find("MODULE MOD WRITTEN TO"), std::string::npos) << text;
        // Nothing left beside it: the listing's temporary file went into place.
        std::vector<std::string> names = {"MOD.xmi", "deck.obj", "out.map"};
        if (c.planted != danglingLink) names.push_back("precious.txt");
        // The sort compares bytes, so MOD.xmi comes before the lower-case names, the order the
        // directory listing is compared in.
        std::sort(names.begin(), names.end());
        EXPECT_EQ(listDirectory(dir.path()), names);
    }
}

// Severe: nothing is written and an old module stays as it was; errors: the module is
// written, not executable unless LET.
TEST(ObrProgram, ReturnCodesAndWhatIsWritten) {
    // `extra` goes ahead of the common arguments. `executable` is looked at only when `written` is
    // true, as there is no module to read otherwise.
    struct Case {
        const char* what;
        Bytes deck;
        std::vector<std::string> extra;
        int status;
        bool written;
        bool executable;
        const char* message;
    };
    Bytes cut = sampleDeck();
    // Cards are 80 bytes. Taking off 81 removes the NAME card and the last byte of the ALIAS card
    // before it, so the deck ends in a record of 79 bytes.
    cut.resize(cut.size() - 81);
    Bytes noName = sampleDeck();
    // Taking off exactly 80 removes the NAME card alone: every record left is whole, but the
    // module is never named.
    noName.resize(noName.size() - 80);
    // LET changes whether the module is marked executable, not the return code: an unresolved
    // reference gives 8 with it and without it.
    const Case cases[] = {
        {"clean", sampleDeck(), {}, 0, true, true, nullptr},
        {"unresolved", sampleDeck(false), {}, 8, true, false, "reference to NOWHERE is unresolved"},
        {"unresolved with LET", sampleDeck(false), {"-parm", "LET"}, 8, true, true, "unresolved"},
        {"cut short", cut, {}, 12, false, false, "is cut short"},
        {"no NAME", noName, {}, 12, false, false, "without a NAME statement"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        ASSERT_TRUE(writeFile(dir.file("deck.obj"), c.deck));
        // The old file is three EBCDIC letters and no load library. With &M the module has this
        // file to itself, so the old contents need not be readable to be replaced.
        ASSERT_TRUE(writeFile(dir.file("MOD.xmi"), ebcdic("OLD")));
        std::vector<std::string> args = c.extra;
        for (const std::string& a : {std::string("-syslmod"), dir.path() + "/&M.xmi", dir.file("deck.obj")}) args.push_back(a);
        const RunResult r = runObr(args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.message != nullptr) {
            EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
        }
        const std::string now = slurp(dir.file("MOD.xmi"));
        // The bytes are OLD in EBCDIC, as written above. Finding them unchanged means the run
        // wrote nothing.
        EXPECT_EQ(now != "\xD6\xD3\xC4", c.written);
        EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"MOD.xmi", "deck.obj"}));  // no leftover
        if (!c.written) continue;
        std::string error;
        const std::vector<ReadModule> modules = readLoadLibrary(dir.file("MOD.xmi"), error);
        ASSERT_EQ(modules.size(), 1u) << error;
        // Return code 8 still writes the module, so the mark in its attributes is what keeps it
        // from being run.
        EXPECT_EQ(modules[0].module.attributes.notExecutable, !c.executable);
    }
}

TEST(ObrProgram, UnwritableTargetAndBadCommandLine) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("deck.obj"), sampleDeck()));
    // The folders on the way to the target are not made by obr; the message has to name the path
    // that failed.
    const RunResult missingFolder = runObr({"-syslmod", dir.path() + "/no/such/&M.xmi", dir.file("deck.obj")});
    EXPECT_EQ(missingFolder.status, 12);
    EXPECT_NE(missingFolder.err.find("no/such"), std::string::npos) << missingFolder.err;
    // A command line without an input deck is answered with the usage text and the same code, 12.
    const RunResult noInput = runObr({"-syslmod", "x"});
    EXPECT_EQ(noInput.status, 12);
    EXPECT_NE(noInput.err.find("usage: obr"), std::string::npos);
    const RunResult unreadable = runObr({"-syslmod", dir.path() + "/&M.xmi", dir.file("absent.obj")});
    EXPECT_EQ(unreadable.status, 12);
    EXPECT_NE(unreadable.err.find("absent.obj"), std::string::npos) << unreadable.err;
    // After the three failed runs only the deck is left: no module, no temporary file and no new
    // folder.
    EXPECT_EQ(listDirectory(dir.path()), (std::vector<std::string>{"deck.obj"}));
}

}  // namespace
}  // namespace opl::obr
