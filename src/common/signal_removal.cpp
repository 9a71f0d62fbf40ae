#include "common/signal_removal.h"

#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "common/folder_removal.h"
#include "common/signal_forwarding.h"

namespace opl {

namespace {

constexpr int SIGNALS[] = {SIGINT, SIGTERM, SIGHUP};
constexpr std::size_t PATHS = 3;  // two files, then the directory

// Static, filled before `armed` is set: the handler reads them only while it is set.
char paths[PATHS][PATH_MAX];
std::atomic<bool> armed{false};
bool caught[sizeof SIGNALS / sizeof SIGNALS[0]] = {};
static_assert(std::atomic<bool>::is_always_lock_free, "the handler needs a lock-free flag");

// The single files: as many as writer threads may hold temporary files (64) plus the old
// files waiting for their removal (32) or under way (4), with room to spare.
constexpr std::size_t FILE_SLOTS = 128;
enum SlotState : int { FREE, FILLING, PUBLISHED, TAKEN };
struct FileSlot {
    std::atomic<int> state{FREE};
    char path[PATH_MAX] = {};
};
// constinit: zero in the binary's zero pages, not a loop that would touch every slot's page
// (half a megabyte) when each program starts.
constinit FileSlot fileSlots[FILE_SLOTS];
static_assert(std::atomic<int>::is_always_lock_free, "the handler needs lock-free slots");

// Names being made by beginKeptName() and endKeptName(), and the handler's mark that the
// program is ending: with both sequentially consistent, either a maker sees the mark and
// makes nothing, or the handler sees the maker and waits for its name.
std::atomic<int> namesInTheMaking{0};
std::atomic<bool> ending{false};
thread_local bool makingHere = false;  // the handler may interrupt its own thread's maker

void waitForNamesInTheMaking() {
    ending.store(true);
    const int own = makingHere ? 1 : 0;
    // Bounded: a maker that cannot go on (stopped by a debugger, say) must not hold the end.
    const struct timespec pause = {0, 20000};
    for (int i = 0; i < 5000 && namesInTheMaking.load() > own; ++i) nanosleep(&pause, nullptr);
}

// A slot taken here is never released or filled again (its owner sees TAKEN), so its
// path cannot change under the unlink.
void removeFileSlots() {
    for (FileSlot& slot : fileSlots) {
        int published = PUBLISHED;
        if (slot.state.compare_exchange_strong(published, TAKEN, std::memory_order_acquire)) unlink(slot.path);
    }
}

void removeArmedPaths() {
    if (armed.exchange(false, std::memory_order_acquire)) {
        unlink(paths[0]);
        unlink(paths[1]);
        removeFolderWithContents(paths[2]);
    }
}

extern "C" void removeAndEnd(int signal) {
    const int saved = errno;
    // A binder still running would go on writing beside files that are going: it ends first.
    forwardSignalAndWait(signal);
    waitForNamesInTheMaking();
    removeArmedPaths();
    removeFileSlots();
    // SA_RESETHAND gave the signal its default action back; blocked while this handler
    // runs, it ends the program as soon as the handler returns.
    raise(signal);
    errno = saved;
}

void installOnce() {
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

// Thread-safe: files are kept from writer threads.
void install() {
    static const bool done = (installOnce(), true);
    (void)done;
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
    // A way out that skips the owner's removal (exit from anywhere) still removes them.
    static const bool atExit = std::atexit(removeArmedPaths) == 0;
    (void)atExit;
    armed.store(true, std::memory_order_release);
    return true;
}

void disarmRemovalOnSignal(const std::string& directory) {
    if (armed.load(std::memory_order_acquire) && directory == paths[2]) armed.store(false, std::memory_order_release);
}

int keepForRemovalOnSignal(const std::string& path) {
    if (path.size() >= PATH_MAX) return NO_SLOT;
    install();
    for (std::size_t i = 0; i < FILE_SLOTS; ++i) {
        int free = FREE;
        if (!fileSlots[i].state.compare_exchange_strong(free, FILLING, std::memory_order_acquire)) continue;
        std::memcpy(fileSlots[i].path, path.c_str(), path.size() + 1);
        fileSlots[i].state.store(PUBLISHED, std::memory_order_release);
        return static_cast<int>(i);
    }
    return NO_SLOT;
}

bool beginKeptName(const std::string& path, int& slot) {
    slot = NO_SLOT;
    namesInTheMaking.fetch_add(1);
    makingHere = true;
    if (ending.load()) {
        endKeptName();
        return false;
    }
    slot = keepForRemovalOnSignal(path);
    return true;
}

void endKeptName() {
    makingHere = false;
    namesInTheMaking.fetch_sub(1);
}

void releaseRemovalOnSignal(int slot) {
    if (slot < 0 || static_cast<std::size_t>(slot) >= FILE_SLOTS) return;
    // TAKEN: the handler is removing the file and the program is ending; the slot stays.
    int published = PUBLISHED;
    fileSlots[slot].state.compare_exchange_strong(published, FREE, std::memory_order_release);
}

void removeKeptFilesNow() {
    removeArmedPaths();
    removeFileSlots();
}

RemovalSignalsHeld::RemovalSignalsHeld() {
    sigset_t removal;
    sigemptyset(&removal);
    for (int s : SIGNALS) sigaddset(&removal, s);
    held_ = pthread_sigmask(SIG_BLOCK, &removal, &before_) == 0;
}

void RemovalSignalsHeld::release() {
    if (!held_) return;
    held_ = false;
    (void)pthread_sigmask(SIG_SETMASK, &before_, nullptr);
}

void resetSignalsForChild() {
    for (std::size_t i = 0; i < sizeof SIGNALS / sizeof SIGNALS[0]; ++i)
        if (caught[i]) signal(SIGNALS[i], SIG_DFL);
}

}  // namespace opl
