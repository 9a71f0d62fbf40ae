/*
 * Runs opl in a child on a pseudo-terminal while the test reads and types at the master end. All
 * that is read gathers in screen_, and consumed_ marks how far expect() has matched, so successive
 * calls find their texts in order. wait() collects the exit status and clears pid_, which tells
 * the destructor that no child is left to kill.
 */
#include "pty_session.h"

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <poll.h>
#include <pty.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace opl::fixture {

PtySession::PtySession(const std::vector<std::string>& args, bool lineMode) {
    struct termios settings {};
    cfmakeraw(&settings);  // no echo, no line editing: the screen shows only what opl writes
    if (lineMode) {
        // Only in this mode does the terminal turn byte 4 into end of file; in raw mode the
        // program would read it as data.
        settings.c_lflag |= ICANON;  // still no echo
        settings.c_cc[VEOF] = 4;
        settings.c_cc[VMIN] = 1;
    }
    pid_ = forkpty(&master_, nullptr, &settings, nullptr);
    if (pid_ == 0) {
        unsetenv("CODEPAGE_ASCII");
        unsetenv("CODEPAGE_EBCDIC");
        std::vector<std::string> copies(args);
        std::string program = OPL_PROGRAM;
        std::vector<char*> argv{program.data()};
        for (auto& a : copies) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program.c_str(), argv.data());
        _exit(127);
    }
}

PtySession::~PtySession() {
    if (pid_ > 0) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
}

bool PtySession::expect(const std::string& text, int timeoutMs) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        // With "A? A? " on the screen, the first expect("A?") leaves consumed_ at 2 and the second
        // matches at 3, so one prompt never answers for two.
        const auto at = screen_.find(text, consumed_);
        if (at != std::string::npos) {
            consumed_ = at + text.size();
            return true;
        }
        // The deadline is fixed on entry, so output that trickles in does not extend it.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return false;
        struct pollfd p {master_, POLLIN, 0};
        if (poll(&p, 1, static_cast<int>(left.count())) <= 0) return false;
        char buffer[4096];
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) return false;
        screen_.append(buffer, static_cast<std::size_t>(n));
    }
}

void PtySession::send(const std::string& line) {
    const std::string typed = line + "\n";
    if (write(master_, typed.data(), typed.size()) < 0) return;
}

void PtySession::endOfInput() {
    const char eof = 4;
    if (write(master_, &eof, 1) < 0) return;
}

int PtySession::wait() {
    // Drain what is left so the child never blocks on a full terminal buffer.
    char buffer[4096];
    for (;;) {
        struct pollfd p {master_, POLLIN, 0};
        if (poll(&p, 1, 2000) <= 0) break;
        const ssize_t n = read(master_, buffer, sizeof buffer);
        if (n <= 0) break;
        screen_.append(buffer, static_cast<std::size_t>(n));
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace opl::fixture
