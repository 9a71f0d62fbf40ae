#include "output/writer_pool.h"

#include <sched.h>

#include <cstdlib>
#include <cstring>
#include <system_error>

#include "common/signal_removal.h"

namespace opl {

namespace {

constexpr unsigned DEFAULT_THREADS = 4;
constexpr unsigned MOST_THREADS = 64;
// Sleeping threads are woken for a few jobs at once, not one wake-up (a system call) per
// file; whoever waits for a job wakes them for what is queued.
constexpr std::size_t WAKE_BATCH = 4;

}  // namespace

WriterPool::WriterPool(unsigned threads) {
    threads_.reserve(threads);
    // The threads never take SIGINT, SIGTERM or SIGHUP: the handler that removes the
    // program's files runs on the main thread alone, and a second signal waits for it
    // there instead of ending the program half way through its clean-up.
    const RemovalSignalsHeld held;
    // Where the process may not start as many threads (a limit on the user's processes),
    // the pool works with those that started: std::thread reports the refusal by throwing.
    try {
        for (unsigned i = 0; i < threads; ++i) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
    }
}

WriterPool::~WriterPool() {
    cancelAndDrain();
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    for (std::thread& t : threads_) t.join();
}

void WriterPool::submit(Job& job) {
    bool wake = false;
    {
        const std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(&job);
        wake = queue_.size() >= WAKE_BATCH;
    }
    if (wake) wake_.notify_all();
}

void WriterPool::waitFor(const Job& job) {
    if (job.done()) return;
    std::unique_lock<std::mutex> lock(mutex_);
    // submit() wakes nobody for fewer than four queued jobs, so without this a wait for one of
    // three could last forever.
    if (!queue_.empty()) wake_.notify_all();
    finished_.wait(lock, [&] { return job.done(); });
}

void WriterPool::cancelAndDrain() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (Job* job : queue_) {
        // Set before the release store, so a thread that sees the job done through an acquiring
        // load also sees it cancelled.
        job->cancelled_ = true;
        job->done_.store(true, std::memory_order_release);
    }
    queue_.clear();
    finished_.wait(lock, [&] { return running_ == 0; });
    lock.unlock();
    // Cancelled jobs have no worker to announce them.
    finished_.notify_all();
}

void WriterPool::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) return;  // stopping
        Job* job = queue_.front();
        queue_.pop_front();
        ++running_;
        lock.unlock();
        job->run();
        lock.lock();
        // Under the lock, so that a waiter cannot miss the wake-up between its test and its wait.
        job->done_.store(true, std::memory_order_release);
        // The job is not touched after its done flag is set: waitFor() may return at once, without
        // the lock.
        --running_;
        finished_.notify_all();
    }
}

unsigned availableProcessors() {
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) == 0) {
        const int count = CPU_COUNT(&set);
        if (count > 0) return static_cast<unsigned>(count);
    }
    const unsigned hardware = std::thread::hardware_concurrency();
    return hardware > 0 ? hardware : 1;
}

unsigned writerThreadCount(const char* setting) {
    // strtoul would also take leading blanks and a sign. "8" gives 8; "0", "65" and "8x" fall
    // through to the default.
    if (setting != nullptr && setting[0] >= '0' && setting[0] <= '9') {
        char* end = nullptr;
        const unsigned long given = std::strtoul(setting, &end, 10);
        if (*end == '\0' && given >= 1 && given <= MOST_THREADS) return static_cast<unsigned>(given);
    }
    const unsigned processors = availableProcessors();
    return processors < DEFAULT_THREADS ? processors : DEFAULT_THREADS;
}

}  // namespace opl
