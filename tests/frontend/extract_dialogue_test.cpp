/*
 * Drives the extract dialogue, checking which questions are asked, in what order and with what
 * defaults, and the status a run ends with. DialogueTest writes a small transmitted file and runs
 * opl beside it with a block of text as its answers, one line per question; the menu test uses a
 * terminal session instead, to see each prompt before it answers. The later table-driven tests put
 * odd record and block sizes in the file header. An option given on the command line replaces its
 * question. Status 12 goes with quitting or a refused request, 16 with input that ends too early.
 */
#include <gtest/gtest.h>

#include "load_module_builder.h"
#include "pds_builder.h"
#include "program_runner.h"
#include "pty_session.h"
#include "xmit_builder.h"

namespace opl {
namespace {

using namespace fixture;

const std::string BANNER = "ORL010I Orvane Pelmor - version 3.0.07\n";

// A transmitted file in a fresh folder, and a way to run opl on it with answers.
class DialogueTest : public ::testing::Test {
protected:
    std::string write(const XmitSpec& spec, const std::string& name = "f.xmi") {
        const std::string path = dir_.file(name);
        EXPECT_TRUE(writeFile(path, buildXmit(spec)));
        return path;
    }
    // Each call writes f.xmi with the same three records; only the format and sizes differ.
    std::string seqFile(std::uint8_t recfm = RECFM_F | RECFM_B, std::int32_t lrecl = 80, std::int32_t blksize = 3200) {
        XmitSpec spec;
        spec.dataSets.push_back(sequentialDataSet("A.B", recfm, lrecl, blksize, {"ONE", "TWO", "THREE"}));
        return write(spec);
    }
    // input is all that the program can read. With the default empty text, a question that should
    // not be asked meets end of input and shows up in the output or status. Relative output names
    // land in dir_, where the tests look for them.
    RunResult run(std::vector<std::string> args, const std::string& input = "") {
        RunSettings settings;
        settings.input = input;
        settings.workingDirectory = dir_.path();
        return runOpl(args, settings);
    }
    // googletest builds a new fixture for each test, so files such as o and out.bin never carry
    // over from one test to another.
    TempDir dir_;
};

TEST_F(DialogueTest, FullCommandLineAsksNothing) {
    const std::string f = seqFile();
    const RunResult r = run({"-e", "-type", "convert", "-format", "f", "-lrecl", "80", "-char", "40", "-noascii",
                             "-out", "out.bin", f});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.err, BANNER);
    EXPECT_EQ(r.out, "out.bin created with 3 records\nFiles created:  1\nFiles replaced: 0\nFiles skipped:  0\n");
    // Three records padded to 80 bytes: 3 x 80 = 240, with no delimiters between them.
    EXPECT_EQ(readFileText(dir_.file("out.bin")).size(), 240u);
}

TEST_F(DialogueTest, BareExtractAsksInOrder) {
    const std::string f = seqFile();
    // path (empty repeats), type (Text refused), format (? shows help), record length, truncate not asked
    // (80 fits), pad, strip, ascii.
    const RunResult r = run({"-e", f}, "\nout.bin\nText\nconvert\n?\nv\n\n4A\ny\nn\n");
    EXPECT_EQ(r.status, 0) << r.err;
    // The prompts follow one another without line breaks because the answers come from input and
    // aren't echoed. The first empty line repeats the path question, Text fails because the type
    // names are matched by case, and the record length default is 80 + 4 = 84, the data plus its
    // RDW.
    const std::string expected =
        "Output file path name? Output file path name? "
        "Extract type? (text,dump,tos,ibm,convert,Q[uit]): Extract type? (text,dump,tos,ibm,convert,Q[uit]): "
        "Output file format? (f,v,vb,vs,vbs,0,2e,2i,4,4s,?,Q[uit]): "
        "  f:   fixed length records\n  v:   variable unblocked records\n  vb:  variable blocked records\n"
        "  vs:  spanned unblocked records\n  vbs: spanned blocked records\n  0:   no record delimiters\n"
        "  2e:  2-byte exclusive RDW\n  2i:  2-byte inclusive RDW\n  4:   4-byte standard RDW\n"
        "  4s:  4-byte spanned RDW\n"
        "Output file format? (f,v,vb,vs,vbs,0,2e,2i,4,4s,?,Q[uit]): "
        "Maximum record length with RDW? (5-32763) [84]: "
        "Strip/pad character? (2 hex digits) [00] : "
        "Strip trailing X'4A' characters? (y,n,Q): "
        "Translate data to ASCII? (y,n,Q): "
        "out.bin created with 3 records\nFiles created:  1\nFiles replaced: 0\nFiles skipped:  0\n";
    EXPECT_EQ(r.out, expected);
}

TEST_F(DialogueTest, QuitAndEndOfInput) {
    const std::string f = seqFile();
    // Q at a question ends the run with 12 and no file counts, while running out of answers gives
    // 16.
    const RunResult quit = run({"-e", f}, "out.bin\nQ\n");
    EXPECT_EQ(quit.status, 12);
    EXPECT_EQ(quit.out.find("Files created"), std::string::npos);
    const RunResult eof = run({"-e", f}, "out.bin\n");
    EXPECT_EQ(eof.status, 16);
    EXPECT_FALSE(fileExists(dir_.file("out.bin")));
}

TEST_F(DialogueTest, DataSetNumberPrompt) {
    XmitSpec spec;
    for (int i = 0; i < 3; ++i) spec.dataSets.push_back(sequentialDataSet("A.B", RECFM_F, 80, 80, {"X"}));
    const std::string f = write(spec);
    // The file holds data sets 1 to 3, so 0 and 4 are asked again and the empty line takes the
    // default of 1.
    const RunResult r = run({"-e", "-type", "ibm", "-out", "o", f}, "0\n4\n\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Transmitted data set number? [1]: Transmitted data set number? [1]: "
                          "Transmitted data set number? [1]: o created with 1 records\n", 0), 0u) << r.out;
    const RunResult q = run({"-e", "-type", "ibm", "-out", "o", f}, "Q\n");
    EXPECT_EQ(q.status, 12);
    // Given as an option, the same 4 isn't asked again: the run ends with the message and without
    // a prompt.
    const RunResult high = run({"-e", "-file", "4", "-out", "o", f});
    EXPECT_EQ(high.status, 12);
    EXPECT_EQ(high.err, BANNER + "Data set 4 not transmitted!\n");
    EXPECT_EQ(high.out, "");
}

TEST_F(DialogueTest, TextOptionsOnVariableDataSet) {
    const std::string f = seqFile(RECFM_V | RECFM_B, 255, 800);
    // The default of 251 is the record length of 255 less the 4-byte RDW. Of the answers, 2 is no
    // valid tab width and is asked again, and the empty line then takes 0.
    const RunResult r = run({"-e", "-type", "text", "-out", "t.txt", f}, "80\ny\n2\n\ndos\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Maximum output record size? [251]: Strip ending blanks? (y,n,Q): "
                          "Tab compression? (0,4,8) [0]: Tab compression? (0,4,8) [0]: "
                          "Text line end characters? (unix,dos,Q[uit]) [unix]: t.txt created", 0), 0u) << r.out;
}

// Lines ending in CR LF: how many lines, how many of them so.
std::pair<std::size_t, std::size_t> lineEnds(const std::string& text) {
    std::size_t lines = 0, crlf = 0;
    for (std::size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n') {
            ++lines;
            if (i > 0 && text[i - 1] == '\r') ++crlf;
        }
    // Equal counts mean that every line ends in CR LF. Text after the last newline isn't counted,
    // and empty text gives 0 and 0, so callers also check that there are lines at all.
    return {lines, crlf};
}

// The load-module report asks nothing more, but its lines end as -dos or -unix say.
TEST_F(DialogueTest, LoadModuleReportTakesTheLineEndFromTheCommandLine) {
    PdsSpec lib = loadLibrarySpec();
    LoadModuleSpec m;
    m.cesd = {sdEntry("PROGA", 0, 0x40)};
    m.text = {{0, Bytes(0x40, 0x47)}};
    lib.members.push_back(loadModuleMember("PROGA", loadModuleRecords(m), moduleStats(m)));
    const std::string path = dir_.file("lib.xmi");
    ASSERT_TRUE(writeFile(path, buildPdsXmit(lib)));
    // A null option stands for a run with neither -dos nor -unix, which must give the same line
    // ends as -unix.
    const struct {
        const char* option;
        bool crlf;
    } cases[] = {{"-dos", true}, {"-unix", false}, {nullptr, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option ? c.option : "none");
        // Each pass writes PROGA.txt to the same folder. Without -replace, the second pass would
        // stop to ask about the existing file.
        std::vector<std::string> args = {"-e", "-all", "-type", "text", "-replace", "-out", "&M.txt", path};
        if (c.option) args.insert(args.begin() + 1, c.option);
        const RunResult r = run(args);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out.rfind("PROGA.txt ", 0), 0u) << r.out;  // no question before it
        const auto [lines, crlf] = lineEnds(readFileText(dir_.file("PROGA.txt")));
        EXPECT_GE(lines, 5u);
        EXPECT_EQ(crlf, c.crlf ? lines : 0u);
    }
}

TEST_F(DialogueTest, DumpTakesLineEndAndWidthFromTheCommandLine) {
    const std::string f = seqFile();
    const RunResult dos = run({"-e", "-type", "dump", "-dos", "-lrecl", "0", "-out", "d.txt", f});
    EXPECT_EQ(dos.status, 0) << dos.err;
    EXPECT_EQ(dos.out.find("Wide listing"), std::string::npos);
    const std::string text = readFileText(dir_.file("d.txt"));
    ASSERT_FALSE(text.empty());
    const auto [lines, crlf] = lineEnds(text);
    EXPECT_GT(lines, 3u);
    EXPECT_EQ(crlf, lines);
    const RunResult narrow = run({"-e", "-type", "dump", "-replace", "-out", "d.txt", f}, "n\n");
    EXPECT_EQ(narrow.out.rfind("Wide listing format? (y,n,Q): d.txt replaced", 0), 0u) << narrow.out;
    // end is the newline, so end - start is the line's width without it. The file was rewritten
    // with n as the answer, and no line may pass 67 characters.
    for (std::size_t start = 0, end; (end = readFileText(dir_.file("d.txt")).find('\n', start)) != std::string::npos;
         start = end + 1)
        EXPECT_LE(end - start, 67u);
}

TEST_F(DialogueTest, SpannedBlockedDefaults) {
    const std::string f = seqFile(RECFM_V | RECFM_B, 255, 800);
    // The two empty answers take the defaults. The input is variable, so its 255 already counts
    // the RDW and nothing is added, unlike the 84 offered for fixed 80-byte records. The block
    // minimum is 9: the smallest record of 5 plus a 4-byte block descriptor.
    const RunResult r = run({"-e", "-type", "convert", "-format", "vbs", "-out", "o", "-char", "00", "-strip",
                             "-ascii", f}, "\n\n");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.rfind("Maximum record length with RDW? (5-16777211) [255]: Block size? (9-32767) [800]: ", 0), 0u)
        << r.out;
}

TEST_F(DialogueTest, BlockSizeMinimumFollowsRecordLength) {
    const std::string f = seqFile(RECFM_V | RECFM_B, 255, 800);
    // Without spanning, a block must hold a whole record: 84 plus the 4-byte block descriptor
    // gives a minimum of 88.
    const RunResult r = run({"-e", "-type", "convert", "-format", "vb", "-lrecl", "84", "-out", "o", "-char", "00",
                             "-strip", "-ascii", "-trunc", f}, "\n");
    EXPECT_EQ(r.out.rfind("Block size? (88-32767) [800]: ", 0), 0u) << r.out;
}

// A variable output that isn't stripped has no use for the character, so it isn't asked. Fixed
// records may need padding, so -nostrip alone doesn't drop the question. It wants exactly two hex
// digits: 4 and 4AB are refused, 4a is taken in lower case.
TEST_F(DialogueTest, PadQuestionDependsOnStripAndFormat) {
    const std::string f = seqFile();
    const RunResult v = run({"-e", "-type", "convert", "-format", "v", "-lrecl", "0", "-nostrip", "-noascii", "-out",
                             "o", f});
    EXPECT_EQ(v.status, 0) << v.err;
    EXPECT_EQ(v.out.find("Strip/pad"), std::string::npos);
    const RunResult fixed = run({"-e", "-type", "convert", "-format", "f", "-lrecl", "0", "-nostrip", "-noascii",
                                 "-replace", "-out", "o", f}, "4\n4AB\n4a\n");
    EXPECT_EQ(fixed.out.rfind("Strip/pad character? (2 hex digits) [00] : Strip/pad character? (2 hex digits) [00] : "
                              "Strip/pad character? (2 hex digits) [00] : o replaced", 0), 0u) << fixed.out;
}

TEST_F(DialogueTest, BinderQuestionsAskedEvenWhenTheEngineRefuses) {
    const std::string f = seqFile();
    // One line per prompt: an empty listing path is accepted, bogus is refused, and the last empty
    // line takes nomap. The refusal with 12 comes only afterwards.
    const RunResult r = run({"-e", "-type", "relink", "-out", "o", f}, "\nbogus\n\n");
    EXPECT_EQ(r.out.rfind("Binder listing path name or pattern? "
                          "Binder parameters? (nomap,map,xref,Q[uit]) [nomap]: "
                          "Binder parameters? (nomap,map,xref,Q[uit]) [nomap]: ", 0), 0u) << r.out;
    EXPECT_EQ(r.status, 12);
}

TEST_F(DialogueTest, ExistingFiles) {
    const std::string f = seqFile();
    const std::vector<std::string> base{"-e", "-type", "ibm", "-out", "o", f};
    ASSERT_EQ(run(base).status, 0);
    std::vector<std::string> noreplace = base;
    noreplace.insert(noreplace.begin() + 1, "-noreplace");
    const RunResult skipped = run(noreplace);
    EXPECT_EQ(skipped.out, "o exists, skipped\nFiles created:  0\nFiles replaced: 0\nFiles skipped:  1\n");
    std::vector<std::string> replace = base;
    replace.insert(replace.begin() + 1, "-replace");
    const RunResult replaced = run(replace);
    EXPECT_EQ(replaced.out, "o replaced with 3 records\nFiles created:  0\nFiles replaced: 1\nFiles skipped:  0\n");
    // Case counts here, as r and R differ in scope. x is unknown, q isn't Q, and an empty line has
    // no default, so the question comes four times before r is taken.
    const RunResult asked = run(base, "x\nq\n\nr\n");
    const std::string prompt = "Answer r[eplace], s[kip], R[eplace all], S[kip all], Q[uit]: ";
    EXPECT_EQ(asked.out, "o exists ...\n" + prompt + prompt + prompt + prompt +
                             "o replaced with 3 records\nFiles created:  0\nFiles replaced: 1\nFiles skipped:  0\n");
}

TEST_F(DialogueTest, MenuShowsEachPromptBeforeWaiting) {
    const std::string f = seqFile();
    // Waiting for a prompt before each send keeps the session in step. Through a plain pipe, a
    // prompt held back in a buffer would go unnoticed until the end.
    PtySession s({f});
    ASSERT_TRUE(s.expect("\nWhat do you want to do with " + f + "?\n")) << s.screen();
    ASSERT_TRUE(s.expect("Valid answers are: s[ummary], l[ist], e[xtract] and q[uit]: ")) << s.screen();
    // An unknown answer repeats just the list of answers, while a finished command shows the whole
    // menu again.
    s.send("x");
    ASSERT_TRUE(s.expect("Valid answers are: s[ummary], l[ist], e[xtract] and q[uit]: ")) << s.screen();
    s.send("S");
    ASSERT_TRUE(s.expect("Type:      Sequential\n")) << s.screen();
    ASSERT_TRUE(s.expect("What do you want to do with")) << s.screen();
    ASSERT_TRUE(s.expect("Valid answers are")) << s.screen();
    s.send("E");
    ASSERT_TRUE(s.expect("Output file path name? ")) << s.screen();
    s.send(dir_.file("menu.bin"));
    ASSERT_TRUE(s.expect("Extract type? (text,dump,tos,ibm,convert,Q[uit]): ")) << s.screen();
    s.send("ibm");
    ASSERT_TRUE(s.expect("Files skipped:  0\n")) << s.screen();
    ASSERT_TRUE(s.expect("Valid answers are")) << s.screen();
    s.send("q");
    EXPECT_EQ(s.wait(), 0);
    EXPECT_TRUE(fileExists(dir_.file("menu.bin")));
}

TEST_F(DialogueTest, MenuEndsOnEndOfInputAndOnAFailedExtract) {
    const std::string f = seqFile();
    EXPECT_EQ(run({f}, "s\n").status, 16);
    // o answers the path question and the input ends at the type question. The search below starts
    // there, to show that the menu doesn't come back after the failed extract.
    const RunResult r = run({f}, "e\no\n");  // end of input inside the extract dialogue
    EXPECT_EQ(r.status, 16);
    EXPECT_EQ(r.out.find("What do you want to do with", r.out.find("Extract type")), std::string::npos);
}

}  // namespace
}  // namespace opl

namespace opl {
namespace {

using namespace fixture;

// A data set whose INMLRECL and INMBLKSZ carry the given 4-byte numbers.
std::string headerNumbersFile(const TempDir& dir, std::uint8_t recfm, std::uint32_t lrecl, std::uint32_t blksize) {
    XmitSpec spec;
    // The sizes passed here are -1; the numbers under test travel in extraUnits, written as 4-byte
    // values that can reach past the signed 32-bit range.
    DataSetSpec d = sequentialDataSet("A.B", recfm, -1, -1, {"ONE"});
    d.extraUnits = {numberUnit(INMLRECL, lrecl, 4), numberUnit(INMBLKSZ, blksize, 4)};
    spec.dataSets.push_back(d);
    const std::string path = dir.file("n.xmi");
    EXPECT_TRUE(writeFile(path, buildXmit(spec)));
    return path;
}

RunResult runIn(const TempDir& dir, const std::vector<std::string>& args) {
    RunSettings settings;
    settings.inputSource = InputSource::devNull;
    settings.workingDirectory = dir.path();
    return runOpl(args, settings);
}

// Header numbers beyond the engine's signed fields: shown as they are, absent for the extract,
// and no default computed from them overflows.
TEST(HeaderNumbers, TooLargeForTheEngine) {
    const std::string banner = "ORL010I Orvane Pelmor - version 3.0.07\n";
    const std::vector<std::string> textOptions{"-e", "-type", "text", "-lrecl", "0", "-strip", "-tabs", "0", "-unix",
                                               "-out", "o"};
    // 0x80000000 is 2147483648, one more than a signed 32-bit field holds. 0x7FFFFFFF still fits,
    // but adding 4 for the RDW would overflow, so its default stays at 2147483647. An empty
    // outStart matches any output, since rfind of an empty string at 0 gives 0.
    const struct {
        const char* name;
        std::uint8_t recfm;
        std::uint32_t lrecl, blksize;
        std::vector<std::string> args;
        int status;
        std::string err;  // after the banner
        std::string outStart;
    } cases[] = {
        {"summaryLrecl", RECFM_V, 0x80000000u, 800, {"-s"}, 0, "", ""},
        {"summaryBlksize", RECFM_V, 255, 0x80000000u, {"-s"}, 0, "", ""},
        {"lreclUnknown", RECFM_V, 0x80000000u, 800, textOptions, 12, "Data set LRECL is unknown\n", ""},
        {"blksizeUnknown", RECFM_V, 255, 0xFFFFFFFEu, textOptions, 12, "Data set BLKSIZE is unknown\n", ""},
        {"textDefault", RECFM_V, 0x80000000u, 800, {"-e", "-type", "text", "-out", "o"}, 16,
         "No answer to \"Maximum output record size?\" (end of input): give -lrecl\n",
         "Maximum output record size? [32768]: "},
        {"convertDefault", RECFM_F, 0x7FFFFFFFu, 800, {"-e", "-type", "convert", "-format", "v", "-out", "o"}, 16,
         "No answer to \"Maximum record length with RDW?\" (end of input): give -lrecl\n",
         "Maximum record length with RDW? (5-32763) [2147483647]: "},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::vector<std::string> args = c.args;
        args.push_back(headerNumbersFile(dir, c.recfm, c.lrecl, c.blksize));
        const RunResult r = runIn(dir, args);
        EXPECT_EQ(r.status, c.status) << c.name;
        EXPECT_EQ(r.err, banner + c.err) << c.name;
        EXPECT_EQ(r.out.rfind(c.outStart, 0), 0u) << c.name << ": " << r.out;
        if (c.args[0] == "-s") {
            // The summary must print the number as unsigned: 2147483648 and not a negative value.
            EXPECT_NE(r.out.find("LRECL:     " + std::to_string(c.lrecl) + "\n"), std::string::npos) << r.out;
            EXPECT_NE(r.out.find("BLKSIZE:   " + std::to_string(c.blksize) + "\n"), std::string::npos) << r.out;
        }
    }
}

// A question whose range holds no answer is not asked; the extract ends as the request check would.
TEST(EmptyRanges, EndTheExtractWithTheRequestMessage) {
    const std::string banner = "ORL010I Orvane Pelmor - version 3.0.07\n";
    // A variable length of 4 leaves 4 - 4 = 0 bytes of data, and 2 leaves less than none, so no
    // output size is possible. With blocks, 32764 + 4 = 32768 lies one above the 32767 limit. The
    // -defaults rows show that taking defaults ends the same way.
    const struct {
        const char* name;
        std::uint8_t recfm;
        std::uint32_t lrecl;
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {"variableLrecl4", RECFM_V, 4, {"-e", "-type", "text", "-out", "o"}, "Output LRECL parameter is invalid"},
        {"variableLrecl2", RECFM_V | RECFM_B, 2, {"-e", "-type", "text", "-out", "o"}, "Output LRECL parameter is invalid"},
        {"variableLrecl4Defaults", RECFM_V, 4, {"-e", "-defaults", "-type", "text", "-out", "o"},
         "Output LRECL parameter is invalid"},
        {"blockedBeyond32763", RECFM_V | RECFM_B, 255,
         {"-e", "-type", "convert", "-format", "vb", "-lrecl", "32764", "-out", "o"}, "Output block size is invalid"},
        {"blockedBeyond32763Defaults", RECFM_V | RECFM_B, 255,
         {"-e", "-defaults", "-type", "convert", "-format", "vb", "-lrecl", "32764", "-out", "o"},
         "Output block size is invalid"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        std::vector<std::string> args = c.args;
        args.push_back(headerNumbersFile(dir, c.recfm, c.lrecl, 800));
        const RunResult r = runIn(dir, args);
        EXPECT_EQ(r.status, 12) << c.name;
        EXPECT_EQ(r.err, banner + c.message + "\n") << c.name;
        EXPECT_EQ(r.out, "") << c.name;
        EXPECT_FALSE(fileExists(dir.file("o"))) << c.name;
    }
}

}  // namespace
}  // namespace opl
