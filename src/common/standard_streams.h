#pragma once
#include <string_view>

namespace opl {

// Standard output stays unbuffered on a terminal, where the dialogue needs every prompt
// at once; written to a file or a pipe it is fully buffered, so that thousands of member
// lines do not cost a system call each. Everything the program writes to standard error
// goes through printError or writeError, which first hand on what standard output holds:
// both keep their order when they go to the same file. Standard output is also flushed
// before the program reads an answer and before it starts the binder.
void setUpStandardOutput();
void flushStandardOutput();

void printError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void writeError(std::string_view text);

}  // namespace opl
