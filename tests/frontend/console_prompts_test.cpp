/*
 * Checks the console questions by calling them in this process with standard input replaced by a
 * prepared file and standard output captured. Each test feeds all its answers first, asks, and
 * then compares the captured prompts, whose number shows how often a question was repeated.
 * QuestionNames needs no input and just checks how a prompt is shortened for messages.
 */
#include <gtest/gtest.h>

#include <cstdio>

#include "frontend/console_prompts.h"
#include "program_runner.h"

namespace opl {
namespace {

// Feeds the given text as standard input of this process.
class PromptTest : public ::testing::Test {
protected:
    // Also starts the capture, so a test calls this once and ends with shown(), which stops the
    // capture again.
    void feed(const std::string& text) {
        const std::string path = dir_.file("stdin");
        std::FILE* f = std::fopen(path.c_str(), "wb");
        std::fwrite(text.data(), 1, text.size(), f);
        std::fclose(f);
        ASSERT_NE(std::freopen(path.c_str(), "rb", stdin), nullptr);
        ::testing::internal::CaptureStdout();
    }
    std::string shown() { return ::testing::internal::GetCapturedStdout(); }
    fixture::TempDir dir_;
};

// Seven prompts in all: "maybe", the empty line, "q" and "Y" take four for the first question,
// then "no", "Q" and the end of input take one each. Quitting needs the capital Q.
TEST_F(PromptTest, YesNoAnswers) {
    feed("maybe\n\nq\nY\nno\nQ\n");
    EXPECT_EQ(askYesNo("Strip", "-strip"), 1);
    EXPECT_EQ(askYesNo("Strip", "-strip"), 0);
    EXPECT_EQ(askYesNo("Strip", "-strip"), ANSWER_QUIT);
    EXPECT_EQ(askYesNo("Strip", "-strip"), ANSWER_END_OF_INPUT);
    EXPECT_EQ(shown(),
                           "Strip? (y,n,Q): Strip? (y,n,Q): Strip? (y,n,Q): Strip? (y,n,Q): "
                           "Strip? (y,n,Q): Strip? (y,n,Q): Strip? (y,n,Q): ");
}

TEST_F(PromptTest, LongLineIsDiscardedAndAskedOnce) {
    // Eight characters: none of them is taken, whatever the line begins with.
    feed("yyyyyyyy\nn\n" + std::string(40, '7') + "\n6\n");
    // The long line counts as one bad answer, so each question is shown twice and its rest is not
    // read as further answers.
    EXPECT_EQ(askYesNo("Q1", "-x"), 0);
    EXPECT_EQ(askNumber("N: ", 3, 1, 8, "-n"), 6);
    EXPECT_EQ(shown(), "Q1? (y,n,Q): Q1? (y,n,Q): N: N: ");
}

TEST_F(PromptTest, AnswerOfExactlyTheLimitIsTaken) {
    feed("1234567\n" + std::string(7, 'x'));
    const Answer line = readAnswer(7);
    EXPECT_EQ(line.kind, Answer::LINE);
    EXPECT_EQ(line.text, "1234567");
    const Answer last = readAnswer(7);  // no newline before the end of input
    EXPECT_EQ(last.kind, Answer::LINE);
    EXPECT_EQ(last.text, std::string(7, 'x'));
    EXPECT_TRUE(readAnswer(7).ended());
    // Called just to end the capture.
    shown();
}

TEST(QuestionNames, EndAtTheQuestionMark) {
    EXPECT_EQ(questionName("Block size? (9-32767) [800]: "), "Block size?");
    EXPECT_EQ(questionName("Output file path name? "), "Output file path name?");
    // Without a question mark the name ends before the colon.
    EXPECT_EQ(questionName("Valid answers: "), "Valid answers");
}

TEST_F(PromptTest, NumberRules) {
    // Eight prompts: one for the empty line, five up to the valid 5, one for Q and one for the end
    // of input.
    feed("\n0\n9\nabc\n1234567890\n5\nQ\n");
    EXPECT_EQ(askNumber("N: ", 3, 1, 8, "-n"), 3);   // empty gives the default
    EXPECT_EQ(askNumber("N: ", 3, 1, 8, "-n"), 5);   // 0 and 9 out of range, abc and the long number invalid
    EXPECT_EQ(askNumber("N: ", 3, 1, 8, "-n"), ANSWER_QUIT);
    EXPECT_EQ(askNumber("N: ", 3, 1, 8, "-n"), ANSWER_END_OF_INPUT);
    EXPECT_EQ(shown(), "N: N: N: N: N: N: N: N: ");
}

TEST_F(PromptTest, EmptyAnswerRepeatsWhenDefaultBelowMinimum) {
    feed("\n\n7\n");
    // The default 0 lies below the minimum 1, so both empty lines repeat the question until 7
    // arrives.
    EXPECT_EQ(askNumber("N: ", 0, 1, 8, "-n"), 7);
    EXPECT_EQ(shown(), "N: N: N: ");
}

}  // namespace
}  // namespace opl
