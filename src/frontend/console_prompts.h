#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace opl {

inline constexpr int ANSWER_END_OF_INPUT = -1;
inline constexpr int ANSWER_QUIT = -2;

// One answer line from standard input.
struct Answer {
    enum Kind { LINE, TOO_LONG, END_OF_INPUT };
    Kind kind = END_OF_INPUT;
    std::string text;  // the line without its newline; empty unless kind is LINE

    bool ended() const { return kind == END_OF_INPUT; }
    bool tooLong() const { return kind == TOO_LONG; }
};

// Reads one answer line of at most `limit` characters, newline removed. A longer line is
// discarded to its end and told as TOO_LONG, so that the caller asks once more instead of
// taking the pieces of one line as several answers.
Answer readAnswer(std::size_t limit);

// The question as the end-of-input line names it: the prompt up to its first "?".
std::string questionName(std::string_view prompt);

// Standard input ended at a question: one line on standard error that names the question
// and the option that answers it. On a terminal the prompt line is ended first.
void reportNoAnswer(std::string_view question, std::string_view option);

// -defaults was given, but the question has no default that could be taken.
void reportNoDefault(std::string_view question, std::string_view option);

// 1 yes, 0 no, -1 end of input, -2 quit. `option` answers the question on the command line.
int askYesNo(const char* question, const char* option);
// The number, -1 at end of input, -2 for quit.
std::int32_t askNumber(const char* prompt, std::int32_t defaultValue, std::int32_t minimum, std::int32_t maximum,
                       const char* option);

}  // namespace opl
