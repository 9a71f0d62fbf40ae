#pragma once
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace opl {

inline constexpr int ANSWER_END_OF_INPUT = -1;
inline constexpr int ANSWER_QUIT = -2;

// Reads one answer line of at most `limit` characters from standard input, newline removed.
// A longer line is read in pieces; the rest becomes the next answer. Nothing at end of input.
std::optional<std::string> readAnswer(std::size_t limit);

// 1 yes, 0 no, -1 end of input, -2 quit.
int askYesNo(const char* question);
// The number, -1 at end of input, -2 for quit.
std::int32_t askNumber(const char* prompt, std::int32_t defaultValue, std::int32_t minimum, std::int32_t maximum);

}  // namespace opl
