/*
 * Wraps standard output and standard error so that a lost write on standard output ends up in the
 * program's return code. Report text passes through terminalText when the set-up found a terminal,
 * then on to writeOutput; the error writers flush standard output first. One atomic flag latches
 * the first failure and turns later writes and flushes into no-ops until finishStandardOutput
 * reads it. The set-up must run before the first output, since setvbuf has to precede other
 * operations on the stream.
 */
#include "common/standard_streams.h"

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <string>

#include "common/string_format.h"
#include "common/terminal_text.h"

namespace opl {

namespace {
constexpr std::size_t OUTPUT_BUFFER_SIZE = 64 * 1024;
// Static, because stdio goes on using the buffer until the stream is closed, long after the set-up
// has returned.
char outputBuffer[OUTPUT_BUFFER_SIZE];
bool outputIsTerminal = false;
std::atomic<bool> outputFailed{false};

// Called right after the failed call, while errno still tells why.
void outputWriteFailed() {
    const int error = errno;
    if (outputFailed.exchange(true)) return;
    // Straight to standard error: going through printError would flush standard output again.
    const std::string message = formatText("Error writing standard output: %s\n", std::strerror(error));
    std::fwrite(message.data(), 1, message.size(), stderr);
}

void flushOutput() {
    if (outputFailed.load()) return;
    if (std::fflush(stdout) != 0) outputWriteFailed();
}
}  // namespace

void setUpStandardOutput() {
    outputIsTerminal = isatty(STDOUT_FILENO) != 0;
    if (outputIsTerminal) {
        std::setvbuf(stdout, nullptr, _IONBF, 0);
    } else {
        std::setvbuf(stdout, outputBuffer, _IOFBF, OUTPUT_BUFFER_SIZE);
    }
}

void flushStandardOutput() { flushOutput(); }

void writeOutput(std::string_view text) {
    if (outputFailed.load() || text.empty()) return;
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) outputWriteFailed();
}

void writeReport(std::string_view text) {
    if (outputIsTerminal) writeOutput(terminalText(text));
    else writeOutput(text);
}

void printReport(const char* format, ...) {
    std::string text;
    va_list args;
    va_start(args, format);
    formatInto(text, format, args);
    va_end(args);
    writeReport(text);
}

ReturnCode finishStandardOutput(ReturnCode result) {
    flushOutput();
    // A failure raises a lower status and leaves a higher one alone: 4 becomes 12, 16 stays 16.
    return outputFailed.load() && result < RC_REFUSED ? RC_REFUSED : result;
}

void printError(const char* format, ...) {
    flushOutput();
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

void writeError(std::string_view text) {
    flushOutput();
    std::fwrite(text.data(), 1, text.size(), stderr);
}

}  // namespace opl
