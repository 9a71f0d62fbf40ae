/*
 * Buffers standard output to suit its destination and flushes it before each error text, so that
 * both keep their order in a shared file.
 */
#include "common/standard_streams.h"

#include <unistd.h>

#include <cstdarg>
#include <cstdio>

namespace opl {

namespace {
constexpr std::size_t OUTPUT_BUFFER_SIZE = 64 * 1024;
// Static, because stdout goes on using it until the program ends.
char outputBuffer[OUTPUT_BUFFER_SIZE];
}  // namespace

// Call before any other use of stdout, as setvbuf requires.
void setUpStandardOutput() {
    if (isatty(STDOUT_FILENO)) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    } else {
        std::setvbuf(stdout, outputBuffer, _IOFBF, OUTPUT_BUFFER_SIZE);
    }
}

void flushStandardOutput() { std::fflush(stdout); }

void printError(const char* format, ...) {
    std::fflush(stdout);
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void writeError(std::string_view text) {
    std::fflush(stdout);
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace opl
