// Input that loses the module text or relocation, modules without text of their own, and
// input as a workstation writes it: what obr makes of each.
#include <gtest/gtest.h>

#include <fstream>

#include "binder_test_support.h"
#include "load_library_reader.h"
#include "program_runner.h"

namespace opl::obr {
namespace {

using namespace fixture;
using testing::bindDeck;

// MAIN with a TXT card and an A-type constant to SUB; `damage` changes one card.
Bytes deckWith(const std::string& damage) {
    // The expected messages count on this layout: card 1 is ENTRY, 2 the ESD, 3 the TXT, 4 the RLD
    // and 5 the END, with SUB's deck after them. A damage word that matches no test below, such as
    // the empty string, gives the intact deck.
    DeckBuilder d;
    d.statement(" ENTRY MAIN");  // the cards' sequence numbers run one behind their numbers
    d.esd(1, {sd("MAIN", 0, 0x20), er("SUB")});
    // 2 + X'1E' bytes fill MAIN's X'20' exactly. ESDID 7 is not in this deck's ESD, so text given
    // to it has no section to go to. In the overflow deck the first halfword already holds
    // X'7FFF', the largest signed value, so adding any distance forward overflows it.
    d.txt(damage == "txt esdid" ? 7 : 1, 0, concat({word(damage == "overflow" ? 0x7FFF : 0x4747, 2), Bytes(0x1E, 0x47)}));
    // An entry is written as relocation ESDID, position ESDID, flag and address. The intact one
    // puts the address of ESDID 2, SUB, at offset 0 of ESDID 1, MAIN; each damaged one replaces
    // one of the two by 9, which the ESD does not have.
    if (damage == "rld r") d.rld({{9, 1, 0x0C, 0}});
    else if (damage == "rld p") d.rld({{2, 9, 0x0C, 0}});
    else if (damage == "overflow") d.rld({{2, 1, 0x70, 0}});  // relative-immediate: X'7FFF' + X'11' halfwords does not fit
    else d.rld({{2, 1, 0x0C, 0}});
    d.end(1, 0);
    // ESDIDs start again at 1 in this second deck, so its 1 is SUB and not MAIN. Without the deck,
    // MAIN's reference to SUB has no definition.
    if (damage != "unresolved") d.esd(1, {sd("SUB", 0, 8)}).txt(1, 0, Bytes(8, 0x58)).end();
    d.statement(" NAME MOD");
    return d.bytes();
}

// LET may keep a module executable despite an error, but not once text or a relocation is lost.
// The message's sequence is one below the card number: the TXT is card 3 with sequence 00000002.
TEST(DamagedInput, LetNeverMakesALosingModuleExecutable) {
    struct Case {
        const char* damage;
        const char* parm;
        bool executable;
        const char* message;
    } cases[] = {
        {"txt esdid", "MAP,LET,NCAL", false, "OBR231E card 3 (sequence 00000002): TXT names ESDID 7"},
        {"rld r", "MAP,LET,NCAL", false, "OBR243E card 4 (sequence 00000003): RLD ESDID 9"},
        {"rld p", "LET", false, "OBR242E card 4 (sequence 00000003): RLD position ESDID 9"},
        {"overflow", "LET", false, "OBR501E card 4 (sequence 00000003): the value"},
        // An error that takes nothing from the module: LET lets it pass.
        {"unresolved", "LET", true, "OBR305E card 2 (sequence 00000001): reference to SUB is unresolved"},
        {"unresolved", "", false, "OBR305E"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.damage) + " " + c.parm);
        const BoundModule b = bindDeck(deckWith(c.damage), c.parm);
        // The severity is the same in every row, with or without LET, and the module still counts
        // as complete. Only the executable mark tells the rows apart.
        EXPECT_EQ(b.diagnostics.highest(), RC_TRUNCATED) << testing::allMessages(b);
        EXPECT_TRUE(b.complete);
        EXPECT_EQ(b.module.attributes.notExecutable, !c.executable);
        // The directory entry repeats the attribute in its own bit, set when the module is
        // executable, so the two are checked separately for agreement.
        EXPECT_EQ(b.module.directoryEntry.bytes[20] & 0x02, c.executable ? 0x02 : 0);
        EXPECT_TRUE(testing::hasMessage(b, c.message)) << testing::allMessages(b);
    }
}

// A module of nothing but a common, or of one empty section, is written and read back.
TEST(DamagedInput, ModulesWithoutTextOfTheirOwnAreWritten) {
    // The size is the module size expected after reading back. The common keeps its length of
    // X'30', while the section of length 0 still makes a module of 8 bytes.
    struct Case {
        const char* what;
        EsdItem item;
        std::uint32_t size;
    } cases[] = {
        {"only a common", cm("COM", 0x30), 0x30},
        {"an empty section", sd("EMPTY", 0, 0), 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        DeckBuilder d;
        d.esd(1, {c.item}).end().statement(" NAME MOD");
        ASSERT_TRUE(writeFile(dir.file("deck.obj"), d.bytes()));
        // &M in the output pattern stands for the module's name, so NAME MOD makes the file
        // MOD.xmi that is read back below.
        const RunResult r = runObr({"-syslmod", dir.path() + "/&M.xmi", dir.file("deck.obj")});
        EXPECT_EQ(r.status, 0) << r.err;
        std::string error;
        const std::vector<ReadModule> modules = readLoadLibrary(dir.file("MOD.xmi"), error);
        ASSERT_EQ(modules.size(), 1u) << error;
        EXPECT_EQ(modules[0].module.attributes.moduleSize, c.size);
        EXPECT_FALSE(modules[0].module.attributes.notExecutable);
    }
}

TEST(DamagedInput, OutputFailureNamesTheNameStatement) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("deck.obj"), deckWith("")));
    // The deck is intact, so the missing output folder is the one thing that can fail. The message
    // quotes the statement with its leading blank.
    const RunResult r = runObr({"-syslmod", dir.path() + "/no/such/&M.xmi", dir.file("deck.obj")});
    EXPECT_EQ(r.status, 12);
    EXPECT_NE(r.err.find("OBR703S statement \" NAME MOD\": "), std::string::npos) << r.err;
}

// Statements typed on a workstation: ASCII cards, or lines of a text file.
TEST(DamagedInput, StatementsInAscii) {
    TempDir dir;
    DeckBuilder d;
    d.esd(1, {sd("MAIN", 0, 0x10), ld("INNER", 8, 1)}).txt(1, 0, Bytes(0x10, 0x47)).end(1, 0);
    ASSERT_TRUE(writeFile(dir.file("deck.obj"), d.bytes()));
    std::string card = " ALIAS INNER";
    // Padding to 80 with no line end makes the file one card image, as opposed to the lines of
    // lines.txt.
    card.resize(80, ' ');
    std::string nameCard = " NAME MOD";
    nameCard.resize(80, ' ');
    ASSERT_TRUE(writeFile(dir.file("cards.txt"), Bytes(card.begin(), card.end())));
    // An empty line, two blanks before the verb, a CR LF end and a leading tab must all be
    // accepted.
    const std::string lines = "\n  SETCODE AC(1)\r\n\tALIAS OTHER\n NAME MOD\n";
    ASSERT_TRUE(writeFile(dir.file("lines.txt"), Bytes(lines.begin(), lines.end())));
    ASSERT_TRUE(writeFile(dir.file("name.txt"), Bytes(nameCard.begin(), nameCard.end())));
    struct Case {
        const char* what;
        std::vector<std::string> inputs;
        const char* alias;
        std::uint8_t ac;
    } cases[] = {
        {"cards", {"deck.obj", "cards.txt", "name.txt"}, "INNER", 0},
        {"lines", {"deck.obj", "lines.txt"}, "OTHER", 1},
    };
    // Both rows write MOD.xmi. Since they expect different aliases, a file left by the first
    // cannot pass for the result of the second.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<std::string> args{"-syslmod", dir.path() + "/&M.xmi"};
        for (const std::string& i : c.inputs) args.push_back(dir.file(i));
        const RunResult r = runObr(args);
        EXPECT_EQ(r.status, 0) << r.err;
        std::string error;
        const std::vector<ReadModule> modules = readLoadLibrary(dir.file("MOD.xmi"), error);
        ASSERT_EQ(modules.size(), 1u) << error;
        ASSERT_EQ(modules[0].module.aliases.size(), 1u);
        // The alias name is the first 8 bytes of its directory entry, in EBCDIC and padded with
        // blanks.
        EXPECT_EQ(Bytes(modules[0].module.aliases[0].bytes.begin(), modules[0].module.aliases[0].bytes.begin() + 8),
                  ebcdicPadded(c.alias, 8));
        EXPECT_EQ(modules[0].module.attributes.authorizationCode, c.ac);
    }
    // The second line has 6 + 80 = 86 characters. The message must count lines from 1 and name the
    // file, as several inputs are read in one run.
    const std::string tooLong = " ALIAS A\n NAME " + std::string(80, 'X') + "\n";
    ASSERT_TRUE(writeFile(dir.file("long.txt"), Bytes(tooLong.begin(), tooLong.end())));
    const RunResult r = runObr({"-syslmod", dir.path() + "/&M.xmi", dir.file("deck.obj"), dir.file("long.txt")});
    EXPECT_EQ(r.status, 12);
    EXPECT_NE(r.err.find("line 2 of " + dir.file("long.txt") + " is longer than 80 characters"), std::string::npos) << r.err;
}

TEST(DamagedInput, HelpAndVersionOnStandardOutput) {
    const RunResult help = runObr({"--help"});
    EXPECT_EQ(help.status, 0) << help.err;
    // rfind with position 0 matches only at the start, so the usage text has to come first on
    // standard output.
    EXPECT_EQ(help.out.rfind("usage: obr", 0), 0u) << help.out;
    const RunResult version = runObr({"--version"});
    EXPECT_EQ(version.status, 0) << version.err;
    EXPECT_EQ(version.out, "obr (Pelmor) 3.0.07\n");
}

}  // namespace
}  // namespace opl::obr
