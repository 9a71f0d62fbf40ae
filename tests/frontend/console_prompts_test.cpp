#include <gtest/gtest.h>

#include <cstdio>

#include "frontend/console_prompts.h"
#include "program_runner.h"

namespace opl {
namespace {

// Feeds the given text as standard input of this process.
class PromptTest : public ::testing::Test {
protected:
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

TEST_F(PromptTest, YesNoAnswers) {
    feed("maybe\n\nq\nY\nno\nQ\n");
    EXPECT_EQ(askYesNo("Strip"), 1);
    EXPECT_EQ(askYesNo("Strip"), 0);
    EXPECT_EQ(askYesNo("Strip"), ANSWER_QUIT);
    EXPECT_EQ(askYesNo("Strip"), ANSWER_END_OF_INPUT);
    EXPECT_EQ(shown(),
                           "Strip? (y,n,Q): Strip? (y,n,Q): Strip? (y,n,Q): Strip? (y,n,Q): "
                           "Strip? (y,n,Q): Strip? (y,n,Q): Strip? (y,n,Q): ");
}

TEST_F(PromptTest, YesNoLongLineIsReadInPieces) {
    // Seven characters are the answer; the rest of the line is the next answer.
    feed("xxxxxxxy\n");
    EXPECT_EQ(askYesNo("Q1"), 1);
    shown();
}

TEST_F(PromptTest, NumberRules) {
    feed("\n0\n9\nabc\n1234567890\n5\nQ\n");
    EXPECT_EQ(askNumber("N: ", 3, 1, 8), 3);   // empty gives the default
    EXPECT_EQ(askNumber("N: ", 3, 1, 8), 5);   // 0 and 9 out of range, abc and the long number invalid
    EXPECT_EQ(askNumber("N: ", 3, 1, 8), ANSWER_QUIT);
    EXPECT_EQ(askNumber("N: ", 3, 1, 8), ANSWER_END_OF_INPUT);
    EXPECT_EQ(shown(), "N: N: N: N: N: N: N: N: ");
}

TEST_F(PromptTest, EmptyAnswerRepeatsWhenDefaultBelowMinimum) {
    feed("\n\n7\n");
    EXPECT_EQ(askNumber("N: ", 0, 1, 8), 7);
    EXPECT_EQ(shown(), "N: N: N: ");
}

}  // namespace
}  // namespace opl
