#include "common/signal_removal.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <unistd.h>

namespace opl {

namespace {

constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t PATHS = 3;  // two files, then the directory

// Static, filled before `armed` is set: the handler reads them only while it is set.
char paths[PATHS][PATH_MAX];
std::atomic<bool> armed{false};
bool caught[sizeof SIGNALS / sizeof SIGNALS[0]] = {};
bool installed = false;
static_assert(std::atomic<bool>::is_always_lock_free, "the handler needs a lock-free flag");

extern "C" void removeAndEnd(int signal) {
    const int saved = errno;
    if (armed.exchange(false, std::memory_order_acquire)) {
        unlink(paths[0]);
        unlink(paths[1]);
        rmdir(paths[2]);
    }
    // SA_RESETHAND gave the signal its default action back; blocked while this handler
    // runs, it ends the program as soon as the handler returns.
    raise(signal);
    errno = saved;
}

void install() {
    if (installed) return;
    installed = true;
    struct sigaction action {};
    action.sa_handler = removeAndEnd;
    action.sa_flags = SA_RESETHAND;
    sigemptyset(&action.sa_mask);
    for (int s : SIGNALS) sigaddset(&action.sa_mask, s);  // one removal at a time
    for (std::size_t i = 0; i < sizeof SIGNALS / sizeof SIGNALS[0]; ++i) {
        struct sigaction old {};
        if (sigaction(SIGNALS[i], nullptr, &old) != 0 || old.sa_handler == SIG_IGN) continue;
        caught[i] = sigaction(SIGNALS[i], &action, nullptr) == 0;
    }
}

bool keep(char* into, const std::string& path) {
    if (path.size() >= PATH_MAX) return false;
    std::memcpy(into, path.c_str(), path.size() + 1);
    return true;
}

}  // namespace

bool armRemovalOnSignal(const std::string& firstFile, const std::string& secondFile, const std::string& directory) {
    // Not armed while the paths change: a signal now removes nothing rather than half a path.
    armed.store(false, std::memory_order_release);
    if (!keep(paths[0], firstFile) || !keep(paths[1], secondFile) || !keep(paths[2], directory)) return false;
    install();
    armed.store(true, std::memory_order_release);
    return true;
}

void disarmRemovalOnSignal() {
    armed.store(false, std::memory_order_release);
}

void resetSignalsForChild() {
    for (std::size_t i = 0; i < sizeof SIGNALS / sizeof SIGNALS[0]; ++i)
        if (caught[i]) signal(SIGNALS[i], SIG_DFL);
}

}  // namespace opl
