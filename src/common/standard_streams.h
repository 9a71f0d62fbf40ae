#pragma once
#include <string_view>

#include "common/return_code.h"

namespace opl {

// Standard output stays unbuffered on a terminal, where the dialogue needs every prompt
// at once; written to a file or a pipe it is fully buffered, so that thousands of member
// lines do not cost a system call each. Everything the program writes to standard error
// goes through printError or writeError, which first hand on what standard output holds:
// both keep their order when they go to the same file. Standard output is also flushed
// before the program reads an answer and before it starts the binder.
void setUpStandardOutput();
void flushStandardOutput();

// Everything the program writes to standard output goes through these, so that a failed
// write (a full disk, /dev/full) is seen wherever it happens, also when the buffer is only
// written out by a later flush. The first failure is reported once on standard error;
// nothing more is written to standard output after it.
void writeOutput(std::string_view text);
// Report text, which may hold bytes of the transmitted file: on a terminal (decided once,
// at the set-up) its control characters are shown as '?'; into a file or a pipe it goes
// unchanged.
void writeReport(std::string_view text);
void printReport(const char* format, ...) __attribute__((format(printf, 1, 2)));

// The last flush, before the program ends: the run's status, raised to at least 12 when
// anything written to standard output was lost.
[[nodiscard]] ReturnCode finishStandardOutput(ReturnCode result);

void printError(const char* format, ...) __attribute__((format(printf, 1, 2)));
void writeError(std::string_view text);

}  // namespace opl
