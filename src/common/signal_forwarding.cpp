#include "common/signal_forwarding.h"

#include <sys/wait.h>

#include <atomic>
#include <cerrno>
#include <csignal>

namespace opl {

namespace {

std::atomic<pid_t> forwardedChild{0};
static_assert(std::atomic<pid_t>::is_always_lock_free, "the handler needs a lock-free record");

}  // namespace

void forwardSignalsTo(pid_t child) { forwardedChild.store(child, std::memory_order_release); }

void stopForwardingSignals() { forwardedChild.store(0, std::memory_order_release); }

void forwardSignalAndWait(int signal) {
    const pid_t child = forwardedChild.exchange(0, std::memory_order_acquire);
    if (child <= 0) return;
    const int saved = errno;
    // The whole group: a binder that is a script ends with the programs it started. The
    // child alone when its group could not be made.
    if (kill(-child, signal) != 0) (void)kill(child, signal);
    (void)kill(-child, SIGCONT);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    errno = saved;
}

}  // namespace opl
