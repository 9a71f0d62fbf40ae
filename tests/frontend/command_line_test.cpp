/*
 * Turns argument lists into run options and compares the stored values, the exact error text and
 * the exit status with what is expected. Two routes lead to the parser. parse() calls it
 * in-process, so a test can read RunOptions and gets 0 or 1 as the result. runOpl() goes through
 * the whole program, where the banner precedes the messages and a command line error ends with
 * status 16. The code page variables are set on the second route only.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "frontend/command_line.h"
#include "program_runner.h"
#include "xmit_builder.h"

namespace opl {
namespace {

using namespace fixture;

// Expected in front of the messages of runOpl() only; text captured by parse() starts with the
// parser's own first message.
const std::string BANNER = "ORL010I Orvane Pelmor - version 3.0.07\n";

// Parses in-process; returns the result and what the parser wrote to standard error.
struct Parsed {
    // 0 when the arguments were accepted, 1 when a message and the usage text were written.
    int result;
    RunOptions options;
    std::string err;
    // The words with the program name in front. The parser is not given pointers into this copy
    // but into the one in keepText.
    std::vector<std::string> storage;
};

// The options are read after this function has returned, so the argument text must not be local to
// it. Each call therefore adds its words and its pointer array to static lists that are never
// emptied.
Parsed parse(std::vector<std::string> args) {
    Parsed p;
    p.storage = std::move(args);
    p.storage.insert(p.storage.begin(), "opl");
    static std::vector<std::vector<char*>> keep;  // argv must outlive the options
    // One inner vector per call matters: when the outer list grows, the inner vectors are moved
    // and their strings stay where they are. In one flat list of strings, growth could move the
    // characters of short strings and leave earlier options dangling.
    static std::vector<std::vector<std::string>> keepText;
    keepText.push_back(p.storage);
    std::vector<char*> argv;
    // The pointers are taken from the kept copy, after it is in place, and not from args or
    // p.storage.
    for (auto& a : keepText.back()) argv.push_back(a.data());
    argv.push_back(nullptr);
    keep.push_back(argv);
    // The closing null pointer is in the array but not in the count, as for main(): one argument
    // gives three entries and an argc of 2.
    int argc = static_cast<int>(argv.size() - 1);
    char** v = keep.back().data();
    ::testing::internal::CaptureStderr();
    // Nothing else runs between the start and the end of the capture, so p.err holds just the
    // parser's output.
    p.result = parseCommandLine(argc, v, p.options);
    p.err = ::testing::internal::GetCapturedStderr();
    return p;
}

TEST(CommandLine, NoArgumentsAtAll) {
    const RunResult r = runOpl({});
    EXPECT_EQ(r.status, 16);
    EXPECT_EQ(r.err, BANNER + "No TSO TRANSMIT file name specified.\n" + USAGE_TEXT);
    EXPECT_EQ(r.out, "");
}

struct ErrorCase {
    // Becomes the last part of the test's name, so it must be unique in the list and made of
    // letters, digits or underscores.
    const char* name;
    std::vector<std::string> args;
    std::string messages;  // before the usage text
};

class CommandLineErrors : public ::testing::TestWithParam<ErrorCase> {};

// The whole text is compared, so a missing, additional or reordered message fails, and the usage
// text must come once, at the end.
TEST_P(CommandLineErrors, PrintMessagesThenUsage) {
    const Parsed p = parse(GetParam().args);
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.err, GetParam().messages + USAGE_TEXT);
}

// Several cases turn on which word is left to be the file name. In "-m A B DATA" all three words
// are valid member names, so none is left. In "-trtab x f.xmi" the unknown option takes no value,
// x becomes the file name and f.xmi is one word too many. In everyMultiple, "text" after the
// second -type becomes the file name, which is why v, b and A are reported later.
INSTANTIATE_TEST_SUITE_P(
    Cases, CommandLineErrors,
    ::testing::Values(
        ErrorCase{"twoModes", {"-s", "-l", "f.xmi"}, "Multiple -s, -l or -x options!\n"},
        ErrorCase{"extraWordWithoutExtract", {"-s", "f.xmi", "a", "b"}, "Invalid command line argument: a\n"
                                                                          "Invalid command line argument: b\n"},
        ErrorCase{"membersSwallowFileName", {"-m", "A", "B", "DATA"}, "No TSO TRANSMIT file name specified.\n"},
        ErrorCase{"memberStartsWithDigit", {"-m", "1ABC", "f.xmi"}, "Invalid member name: 1ABC\n"},
        ErrorCase{"memberNineCharacters", {"-m", "ABCDEFGHI", "f.xmi"}, "Invalid member name: ABCDEFGHI\n"},
        ErrorCase{"lreclTooLarge", {"-lrecl", "16777212", "f.xmi"}, "Invalid -lrecl option: 16777212\n"},
        ErrorCase{"blksizeZero", {"-blksize", "0", "f.xmi"}, "Invalid -blksize option: 0\n"},
        ErrorCase{"blksizeTooLarge", {"-blksize", "32768", "f.xmi"}, "Invalid -blksize option: 32768\n"},
        ErrorCase{"fileZero", {"-file", "0", "f.xmi"}, "Invalid -file option: 0\n"},
        ErrorCase{"tabsTwoDigits", {"-tabs", "08", "f.xmi"}, "Invalid -tabs option: 08\n"},
        ErrorCase{"charOneDigit", {"-char", "7", "f.xmi"}, "Invalid -char option: 7\n"},
        ErrorCase{"typeLast", {"f.xmi", "-type"}, "Missing -type option value!\n"},
        ErrorCase{"typeUnknown", {"-type", "Text", "f.xmi"}, "Invalid -type option: Text\n"},
        ErrorCase{"trtabIsUnknown", {"-trtab", "x", "f.xmi"}, "Invalid command line argument: -trtab\n"
                                                               "Invalid command line argument: f.xmi\n"},
        ErrorCase{"xIsUnknown", {"-x", "f.xmi"}, "Invalid command line argument: -x\n"},
        ErrorCase{"missingValuePassesOverNext", {"-out", "-s", "f.xmi"}, "Missing -out option value!\n"},
        ErrorCase{"numberWithTrailingText", {"-iotrace", "3x", "f.xmi"}, "Invalid -iotrace option: 3x\n"},
        // A repeated option does not take its value: the value is examined as an argument
        // (the first such word becomes the file name, later ones are invalid).
        ErrorCase{"everyMultiple",
                  {"-type", "dump", "-type", "text", "-format", "f", "-format", "v", "-out", "a", "-out", "b",
                   "-sysprint", "p", "-nosysprint", "-replace", "-noreplace", "-strip", "-nostrip", "-dos", "-unix",
                   "-all", "-m", "A", "-s", "-e"},
                  "Multiple -type options!\nMultiple -format options!\nInvalid command line argument: v\n"
                  "Multiple -out options!\nInvalid command line argument: b\n"
                  "Multiple -sysprint or -nosysprint options!\nMultiple -replace or -noreplace options!\n"
                  "Multiple -strip or -nostrip options!\nMultiple -dos or -unix options!\n"
                  "Multiple -all or -m options!\nInvalid command line argument: A\n"
                  "Multiple -s, -l or -x options!\n"},
        ErrorCase{"badChoices", {"-format", "x", "-bindparm", "MAP, LET", "-char", "zz", "f.xmi"},
                  "Invalid -format option: x\nInvalid -bindparm option: MAP, LET\nInvalid -char option: zz\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CommandLine, ExtractStopsParsingAtSecondWord) {
    const Parsed p = parse({"-e", "f.xmi", "-bogus", "more"});
    // -bogus begins with "-": it is examined; only a second plain word stops parsing.
    EXPECT_EQ(p.result, 1);
    // With -e the word "two" ends parsing, so the unknown option behind it is never reported. With
    // -s a second plain word is an error instead.
    const Parsed q = parse({"-e", "f.xmi", "two", "-bogus"});
    EXPECT_EQ(q.result, 0) << q.err;
    EXPECT_EQ(q.err, "");
    EXPECT_STREQ(q.options.fileName, "f.xmi");
}

// The three words keep their meaning; any other value is a binder PARM list, as it is.
TEST(CommandLine, BindparmTakesABinderParmList) {
    // "MAP" in capitals passes through unchanged and so equals the result of "map". A list with a
    // blank in it, such as "MAP, LET", is rejected in badChoices.
    const struct {
        const char* value;
        const char* bindParm;
    } cases[] = {{"nomap", "NOMAP"}, {"map", "MAP"}, {"xref", "MAP,XREF"}, {"MAP,NCAL,LET", "MAP,NCAL,LET"},
                 {"'RENT,AC=1'", "'RENT,AC=1'"}, {"MAP", "MAP"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        const Parsed p = parse({"-bindparm", c.value, "f.xmi"});
        ASSERT_EQ(p.result, 0) << p.err;
        EXPECT_STREQ(p.options.bindParm, c.bindParm);
    }
}

TEST(CommandLine, MemberListEndsAtFirstInvalidName) {
    // The period makes data.xmi invalid as a member name, so the list closes after B and the word
    // is free to be the file name. This holds only after a valid name: an invalid word directly
    // after -m is an error.
    const Parsed p = parse({"-m", "A", "B", "data.xmi"});
    ASSERT_EQ(p.result, 0) << p.err;
    EXPECT_EQ(p.options.memberCount, 2);
    EXPECT_STREQ(p.options.memberNames[0], "A");
    EXPECT_STREQ(p.options.memberNames[1], "B");
    EXPECT_STREQ(p.options.fileName, "data.xmi");
}

TEST(CommandLine, ValuesAreStored) {
    // 32767 is the largest block size accepted, as 32768 is refused above. -iotrace may be
    // repeated without a "Multiple" message.
    const Parsed p = parse({"-lrecl", "0", "-char", "a0", "-format", "VBS", "-iotrace", "3", "-iotrace", "1", "-type",
                            "relink", "-bindparm", "xref", "-tabs", "8", "-file", "2", "-blksize", "32767", "-unix",
                            "-noreplace", "-nostrip", "-trunc", "-ascii", "-nosysprint", "-all", "-e", "f.xmi"});
    ASSERT_EQ(p.result, 0) << p.err;
    const RunOptions& o = p.options;
    // Zero is a real value here and must stay distinct from -1, which means not given.
    EXPECT_EQ(o.lrecl, 0);
    // The value of -char is two hexadecimal digits: a0 is 10 * 16 + 0 = 160.
    EXPECT_EQ(o.padChar, 160);
    EXPECT_EQ(o.formatIndex, 4);
    // The last -iotrace wins: 3, then 1.
    EXPECT_EQ(o.ioTraceLevel, 1u);
    EXPECT_EQ(o.extractType, 6);
    EXPECT_STREQ(o.bindParm, "MAP,XREF");
    EXPECT_EQ(o.tabs, 8);
    EXPECT_EQ(o.dataSetNumber, 2u);
    EXPECT_EQ(o.blksize, 32767u);
    EXPECT_EQ(o.lineEnd, 2u);
    EXPECT_EQ(o.replaceMode, 1u);
    EXPECT_EQ(o.strip, 0);
    EXPECT_EQ(o.trunc, 1);
    EXPECT_EQ(o.ascii, 1);
    // -nosysprint is kept as "given" together with a null path.
    EXPECT_EQ(o.sysprintGiven, 1u);
    EXPECT_EQ(o.sysprintPath, nullptr);
    // -all is stored as a count of 0; a positive count means a list from -m, and -1 means neither
    // was given.
    EXPECT_EQ(o.memberCount, 0);
    EXPECT_EQ(o.runMode, RUN_EXTRACT);
}

TEST(CommandLine, NotGivenValues) {
    const Parsed p = parse({"f.xmi"});
    ASSERT_EQ(p.result, 0);
    const RunOptions& o = p.options;
    EXPECT_EQ(o.memberCount, -1);
    EXPECT_EQ(o.lrecl, -1);
    EXPECT_EQ(o.extractType, -1);
    EXPECT_EQ(o.tabs, -1);
    EXPECT_EQ(o.padChar, -1);
    EXPECT_EQ(o.strip, -1);
    EXPECT_EQ(o.trunc, -1);
    EXPECT_EQ(o.ascii, -1);
    EXPECT_EQ(o.formatIndex, -1);
    EXPECT_EQ(o.runMode, RUN_INTERACTIVE);
    // Zero can stand for "not given" because -file 0 is rejected as a value.
    EXPECT_EQ(o.dataSetNumber, 0u);
    EXPECT_EQ(o.outputPath, nullptr);
}

TEST(MemberNames, DefaultNationalCharacters) {
    // Eight characters is the longest name. A brace is accepted after the first character but not
    // as the first, as "{AB" below shows.
    for (const char* good : {"A", "ABCDEFGH", "$ABC", "#1", "@X", "A{B", "a1b2"}) EXPECT_TRUE(isValidMemberName(builtInCodePages(), good)) << good;
    for (const char* bad : {"", "ABCDEFGHI", "1ABC", "{AB", "A.B", "A B", "A-B", "A/B"})
        EXPECT_FALSE(isValidMemberName(builtInCodePages(), bad)) << bad;
}

TEST(MemberNames, PatternsInTheMemberList) {
    // A pattern character may come first and a digit may follow it, as in "%1", while "1*" still
    // fails on its leading digit. The limit of eight counts the pattern characters too:
    // "A*B*C*D*E" has nine.
    for (const char* good : {"*", "%", "RPF*", "A%B", "*$*", "%1", "a*", "ABCDEFG*", "**"})
        EXPECT_TRUE(isValidMemberSelection(builtInCodePages(), good)) << good;
    for (const char* bad : {"", "1*", "{*", "A*B*C*D*E", "*.xmi", "A *", "A-%"})
        EXPECT_FALSE(isValidMemberSelection(builtInCodePages(), bad)) << bad;
    // Patterns are valid only for selecting members, not as a member's name.
    EXPECT_FALSE(isValidMemberName(builtInCodePages(), "A*"));

    const Parsed p = parse({"-m", "RPF*", "A%", "PLAIN", "f.xmi"});
    ASSERT_EQ(p.result, 0) << p.err;
    EXPECT_EQ(p.options.memberCount, 3);
    EXPECT_STREQ(p.options.memberNames[0], "RPF*");
    EXPECT_STREQ(p.options.fileName, "f.xmi");
    EXPECT_EQ(parse({"-m", "1*", "f.xmi"}).err, "Invalid member name: 1*\n" + std::string(USAGE_TEXT));
}

TEST(ParameterFiles, QuotedPathBecomesOneArgument) {
    TempDir dir;
    ASSERT_TRUE(writeFile(dir.file("p"), ebcdic("")) );
    {
        // Mode "w" discards what writeFile() put there.
        std::FILE* f = std::fopen(dir.file("p").c_str(), "w");
        // Line ends, blanks and tabs separate the words, and the quotes keep the blank inside "my
        // file.xmi" and are themselves removed.
        std::fputs("-l\n  \"my file.xmi\"\t\"\" -all\n", f);
        // Closing flushes the text; it must happen before parse() reads the file.
        std::fclose(f);
    }
    const Parsed p = parse({"-@" + dir.file("p")});
    ASSERT_EQ(p.result, 0) << p.err;
    EXPECT_EQ(p.options.runMode, RUN_LIST);
    EXPECT_STREQ(p.options.fileName, "my file.xmi");
    EXPECT_EQ(p.options.memberCount, 0);
}

TEST(ParameterFiles, NestedReferenceIsAnOrdinaryArgument) {
    TempDir dir;
    {
        std::FILE* f = std::fopen(dir.file("p").c_str(), "w");
        // Were the reference followed, an open failure would be expected; instead the word is
        // reported like any unknown option.
        std::fputs("-@other f.xmi", f);
        std::fclose(f);
    }
    const Parsed p = parse({"-@" + dir.file("p")});
    EXPECT_EQ(p.result, 1);
    EXPECT_EQ(p.err, std::string("Invalid command line argument: -@other\n") + USAGE_TEXT);
}

TEST(ParameterFiles, MissingFileStopsWithoutUsage) {
    const RunResult r = runOpl({"-@/nonexistent/params", "f.xmi"});
    EXPECT_EQ(r.status, 16);
    EXPECT_EQ(r.err, BANNER + "Open failed for \"/nonexistent/params\": No such file or directory\n");
}

TEST(ProgramEntry, BannerComesFirstEvenOnErrors) {
    for (const auto& args : std::vector<std::vector<std::string>>{{"-bad"}, {"-s", "/nonexistent"}, {"-l", "x", "y"}}) {
        const RunResult r = runOpl(args);
        // Searching backwards from position 0 can only match at the very start, so this tests for
        // a prefix.
        EXPECT_EQ(r.err.rfind(BANNER, 0), 0u);
        EXPECT_EQ(r.status, 16);
    }
}

}  // namespace
}  // namespace opl

namespace opl {
namespace {

using namespace fixture;

// The arguments themselves are well formed, so the failure comes from the environment alone, yet
// it ends like a parser error with the usage text and status 16.
TEST(CodePageSetUp, FailureIsACommandLineError) {
    struct Case {
        const char* variable;
        const char* value;
        const char* message;
    };
    for (const Case& c : {Case{"CODEPAGE_EBCDIC", "290", "ORF804E ASCII code page 819 and EBCDIC code page 290 are incompatible.\n"},
                          Case{"CODEPAGE_ASCII", "1139", "ORF803E 1139 is not a valid ASCII code page number.\n"}}) {
        RunSettings settings;
        settings.env = {{c.variable, c.value}};
        const RunResult r = runOpl({"-s", "f.xmi"}, settings);
        EXPECT_EQ(r.status, 16);
        EXPECT_EQ(r.err, BANNER + c.message + USAGE_TEXT);
    }
}

TEST(CodePageSetUp, NationalCharactersOfMemberNamesFollowTheEbcdicPage) {
    TempDir dir;
    XmitSpec spec;
    // A readable data set is needed for the first run to end with 0; otherwise it would fail
    // whatever the member name.
    spec.dataSets.push_back(sequentialDataSet("A.B", RECFM_F, 80, 80, {"X"}));
    ASSERT_TRUE(writeFile(dir.file("f.xmi"), buildXmit(spec)));
    const std::string danish = "\xC5\xC6\xD8";  // EBCDIC X'5B', X'7B', X'7C' under 277 and 819
    RunSettings settings;
    settings.env = {{"CODEPAGE_EBCDIC", "277"}};
    const RunResult ok = runOpl({"-s", dir.file("f.xmi"), "-m", danish}, settings);
    EXPECT_EQ(ok.status, 0) << ok.err;
    // The same arguments without the variable: the default page does not accept these characters,
    // so the outcome depends on the page alone.
    const RunResult bad = runOpl({"-s", dir.file("f.xmi"), "-m", danish});
    EXPECT_EQ(bad.status, 16);
    EXPECT_NE(bad.err.find("Invalid member name: " + danish + "\n"), std::string::npos);
    // The reverse check: these three are accepted in member names under the built-in pages.
    const RunResult dollar = runOpl({"-s", dir.file("f.xmi"), "-m", "$#@"}, settings);
    EXPECT_EQ(dollar.status, 16) << "$, # and @ are not national characters under 277";
}

}  // namespace
}  // namespace opl
