/*
 * Runs opl with input that ends, or is too long, while a question is waiting, and checks the exit
 * status and the text it leaves behind. A fixture writes three small transmitted files to a
 * temporary directory, and its run helper starts opl there with a chosen source of input, so the
 * relative output name o lands in that directory. Running out of input must give status 16 and
 * name the option that would have answered, while a typed quit or a good second answer gives 0.
 * The last test repeats the end of input on a terminal session instead of through the helper.
 */
#include <gtest/gtest.h>

#include "pds_builder.h"
#include "program_runner.h"
#include "pty_session.h"
#include "xmit_builder.h"

namespace opl {
namespace {

using namespace fixture;

// Standard error is compared whole in most tests here, so this line has to match what opl writes
// first, newline included.
const std::string BANNER = "ORL010I Orvane Pelmor - version 3.0.07\n";

std::string noAnswer(const std::string& question, const std::string& option) {
    return "No answer to \"" + question + "\" (end of input): give " + option + "\n";
}

class UnansweredTest : public ::testing::Test {
protected:
    void SetUp() override {
        XmitSpec seq;
        // The 80 and 3200 here come back as the defaults the prompts offer: [80] for the text
        // record size, [3200] for the block size. The variable format's [84] is the same 80 plus
        // the 4 bytes of an RDW.
        seq.dataSets.push_back(sequentialDataSet("A.B", RECFM_F | RECFM_B, 80, 3200, {"ONE", "TWO", "THREE"}));
        seq_ = dir_.file("seq.xmi");
        ASSERT_TRUE(writeFile(seq_, buildXmit(seq)));
        PdsSpec pds = pdsSpec();
        // A library makes the missing -out ask for a member path pattern, where the sequential
        // file asks for a plain path name.
        pds.members = {textMember("ALPHA", {"A1"})};
        pds_ = dir_.file("pds.xmi");
        ASSERT_TRUE(writeFile(pds_, buildPdsXmit(pds)));
        // Two data sets in one file are what makes opl ask for a data set number; the cases with
        // the single-set files go straight to later questions.
        XmitSpec two;
        two.dataSets.push_back(sequentialDataSet("A.B", RECFM_F, 80, 80, {"X"}));
        two.dataSets.push_back(sequentialDataSet("A.C", RECFM_F, 80, 80, {"Y"}));
        two_ = dir_.file("two.xmi");
        ASSERT_TRUE(writeFile(two_, buildXmit(two)));
    }
    // With a pipe and the default empty input, opl meets the end of input at its first question.
    RunResult run(const std::vector<std::string>& args, InputSource source, const std::string& input = "") {
        RunSettings settings;
        settings.input = input;
        settings.inputSource = source;
        settings.workingDirectory = dir_.path();
        return runOpl(args, settings);
    }
    TempDir dir_;
    std::string seq_, pds_, two_;
};

// Every question met with no input left names itself and the option that answers it; the
// prompt is the last thing on standard output and the status is 16.
TEST_F(UnansweredTest, EveryQuestionNamesItsOption) {
    struct Case {
        std::vector<std::string> args;  // the file is added at the end
        std::string file;
        std::string question;
        std::string option;
        std::string prompt;
    };
    const std::string text[] = {"-e", "-type", "text", "-out", "o"};
    const std::vector<std::string> t(std::begin(text), std::end(text));
    // The vector is taken by value, so t and conv stay as they are and each case can extend them
    // anew.
    auto with = [](std::vector<std::string> a, std::initializer_list<std::string> more) {
        a.insert(a.end(), more);
        return a;
    };
    const std::vector<std::string> conv{"-e", "-type", "convert", "-out", "o"};
    // Questions come in a fixed order, so a case supplies the options for the earlier ones and
    // stops at the first left open. For example, convert alone stops at the format; adding -format
    // vb stops at the record length; adding -lrecl 84 stops at the block size, whose lower limit
    // of 88 is 84 plus a 4-byte block descriptor.
    const Case cases[] = {
        {{"-l"}, two_, "Transmitted data set number?", "-file", "Transmitted data set number? [1]: "},
        {{"-e"}, two_, "Transmitted data set number?", "-file", "Transmitted data set number? [1]: "},
        {{"-e"}, seq_, "Output file path name?", "-out", "Output file path name? "},
        {{"-e"}, pds_, "Output member path pattern?", "-out", "Output member path pattern? "},
        {{"-e", "-out", "o"}, seq_, "Extract type?", "-type", "Extract type? (text,dump,tos,ibm,convert,Q[uit]): "},
        {t, seq_, "Maximum output record size?", "-lrecl", "Maximum output record size? [80]: "},
        {with(t, {"-lrecl", "0"}), seq_, "Strip ending blanks?", "-strip or -nostrip", "Strip ending blanks? (y,n,Q): "},
        {with(t, {"-lrecl", "0", "-strip"}), seq_, "Tab compression?", "-tabs", "Tab compression? (0,4,8) [0]: "},
        {with(t, {"-lrecl", "0", "-strip", "-tabs", "0"}), seq_, "Text line end characters?", "-unix or -dos",
         "Text line end characters? (unix,dos,Q[uit]) [unix]: "},
        {{"-e", "-type", "dump", "-out", "o"}, seq_, "Wide listing format?", "-lrecl 120 or -lrecl 67",
         "Wide listing format? (y,n,Q): "},
        {conv, seq_, "Output file format?", "-format", "Output file format? (f,v,vb,vs,vbs,0,2e,2i,4,4s,?,Q[uit]): "},
        {with(conv, {"-format", "vb"}), seq_, "Maximum record length with RDW?", "-lrecl",
         "Maximum record length with RDW? (5-32763) [84]: "},
        {with(conv, {"-format", "vb", "-lrecl", "84"}), seq_, "Block size?", "-blksize",
         "Block size? (88-32767) [3200]: "},
        {with(conv, {"-format", "f", "-lrecl", "40"}), seq_, "Truncate records longer than 40?", "-trunc or -notrunc",
         "Truncate records longer than 40? (y,n,Q): "},
        {with(conv, {"-format", "f", "-lrecl", "0"}), seq_, "Strip/pad character?", "-char",
         "Strip/pad character? (2 hex digits) [00] : "},
        {with(conv, {"-format", "v", "-lrecl", "0", "-char", "00"}), seq_, "Strip trailing X'00' characters?",
         "-strip or -nostrip", "Strip trailing X'00' characters? (y,n,Q): "},
        {with(conv, {"-format", "v", "-lrecl", "0", "-nostrip"}), seq_, "Translate data to ASCII?",
         "-ascii or -noascii", "Translate data to ASCII? (y,n,Q): "},
        {{"-e", "-type", "relink", "-out", "o"}, seq_, "Binder listing path name or pattern?",
         "-sysprint or -nosysprint", "Binder listing path name or pattern? "},
        {{"-e", "-type", "relink", "-out", "o", "-nosysprint"}, seq_, "Binder parameters?", "-bindparm",
         "Binder parameters? (nomap,map,xref,Q[uit]) [nomap]: "},
        {{}, seq_, "What do you want to do with " + seq_ + "?", "-s, -l or -e",
         "Valid answers are: s[ummary], l[ist], e[xtract] and q[uit]: "},
    };
    for (const Case& c : cases) {
        for (const InputSource source : {InputSource::devNull, InputSource::pipe}) {
            std::vector<std::string> args = c.args;
            args.push_back(c.file);
            const RunResult r = run(args, source);
            const std::string label = c.question + (source == InputSource::pipe ? " (pipe)" : " (/dev/null)");
            EXPECT_EQ(r.status, 16) << label;
            EXPECT_EQ(r.err, BANNER + noAnswer(c.question, c.option)) << label;
            // Must stay an ASSERT ahead of the substr: with output shorter than the prompt the
            // unsigned subtraction would wrap and substr would throw.
            ASSERT_GE(r.out.size(), c.prompt.size()) << label;
            EXPECT_EQ(r.out.substr(r.out.size() - c.prompt.size()), c.prompt) << label << "\n" << r.out;
        }
    }
    // One check covers all the runs above, since they share the directory: none got as far as
    // creating its output.
    EXPECT_FALSE(fileExists(dir_.file("o")));
}

TEST_F(UnansweredTest, InputEndingAfterSomeAnswers) {
    // The three lines answer the output path, the type and the format in turn, so the record
    // length is the first question to find nothing left.
    const RunResult r = run({"-e", seq_}, InputSource::pipe, "o\nconvert\nv\n");
    EXPECT_EQ(r.status, 16);
    EXPECT_EQ(r.err, BANNER + noAnswer("Maximum record length with RDW?", "-lrecl"));
}

// A stopped extract is not a success: the end of input at the replace question gives 16,
// while a typed Q keeps 0.
TEST_F(UnansweredTest, ReplaceQuestion) {
    const std::vector<std::string> args{"-e", "-type", "ibm", "-out", "o", seq_};
    // This run creates o and has nothing to ask; the later ones use the same arguments and stop
    // only because the file now exists.
    ASSERT_EQ(run(args, InputSource::devNull).status, 0);
    const std::string before = readFileText(dir_.file("o"));
    for (const InputSource source : {InputSource::devNull, InputSource::pipe}) {
        const RunResult ended = run(args, source);
        EXPECT_EQ(ended.status, 16);
        EXPECT_EQ(ended.err, BANNER + "Error reading from stdin: EOF\n" + noAnswer("o exists ...", "-replace or -noreplace"));
        EXPECT_EQ(ended.out, "o exists ...\nAnswer r[eplace], s[kip], R[eplace all], S[kip all], Q[uit]: "
                             "Extract stopped ...\nFiles created:  0\nFiles replaced: 0\nFiles skipped:  0\n");
    }
    const RunResult quit = run(args, InputSource::pipe, "Q\n");
    EXPECT_EQ(quit.status, 0);
    EXPECT_EQ(quit.err, BANNER);
    // Compared after both ended runs and the quit, so a change to the file by any of the three
    // would show here.
    EXPECT_EQ(readFileText(dir_.file("o")), before);
}

// An answer longer than its question takes is thrown away whole and the question asked once
// more; the next line is the answer.
TEST_F(UnansweredTest, LongAnswersAreAskedOnce) {
    struct Case {
        std::vector<std::string> args;
        std::string longLine;
        std::string answer;
        std::string prompt;
    };
    // Each case leaves a single question open, so the piped lines can go nowhere else. The empty
    // answer in the third case accepts the default of 80.
    const Case cases[] = {
        {{"-e", "-out", "o"}, std::string(80, 'x'), "ibm", "Extract type? (text,dump,tos,ibm,convert,Q[uit]): "},
        {{"-e", "-type", "dump", "-out", "o"}, std::string(10, 'y'), "n", "Wide listing format? (y,n,Q): "},
        {{"-e", "-type", "text", "-out", "o", "-strip", "-tabs", "0", "-unix"}, std::string(30, '9'), "",
         "Maximum output record size? [80]: "},
        {{"-e", "-type", "text", "-out", "o", "-lrecl", "0", "-strip", "-tabs", "0"}, std::string(16, 'u'), "dos",
         "Text line end characters? (unix,dos,Q[uit]) [unix]: "},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        // The cases all write o in one directory; without -replace, from the second on the replace
        // question would come up and take input meant for the question under test.
        args.insert(args.begin() + 1, "-replace");
        args.push_back(seq_);
        const RunResult r = run(args, InputSource::pipe, c.longLine + "\n" + c.answer + "\n");
        EXPECT_EQ(r.status, 0) << c.prompt << r.err;
        // A match at position 0 means the output starts with the prompt twice and then the line
        // about o. If the rest of the long line were read as further answers, a third prompt or
        // another text would stand there.
        EXPECT_EQ(r.out.rfind(c.prompt + c.prompt + "o "), 0u) << r.out;
    }
}

// On a terminal the prompt line is ended before the message, so that it stands on a line of its own.
TEST_F(UnansweredTest, TerminalEndOfInput) {
    PtySession s({"-e", "-out", dir_.file("t"), seq_}, true);
    // Waiting for the prompt first makes sure the end of input arrives while the question is open.
    ASSERT_TRUE(s.expect("Extract type? (text,dump,tos,ibm,convert,Q[uit]): ")) << s.screen();
    s.endOfInput();
    EXPECT_TRUE(s.expect("\n" + noAnswer("Extract type?", "-type"))) << ::testing::PrintToString(s.screen());
    EXPECT_EQ(s.wait(), 16);
}

}  // namespace
}  // namespace opl
