#pragma once
// A few threads that write finished output files while the caller formats the next ones.
// The pool only runs jobs; what a job writes, in which order its results count and what
// is undone after a failure is the caller's business.
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace opl {

class WriterPool {
public:
    // One piece of work. The submitter keeps it alive until it is done (or the pool is gone).
    class Job {
    public:
        virtual ~Job() = default;
        // True once run() has returned, or once the job was cancelled before it started;
        // everything run() wrote is then visible to the caller.
        bool done() const { return done_.load(std::memory_order_acquire); }
        bool cancelled() const { return cancelled_; }
        // Makes a job that is done ready to be submitted again.
        void rearm() {
            cancelled_ = false;
            done_.store(false, std::memory_order_relaxed);
        }

    protected:
        virtual void run() = 0;

    private:
        friend class WriterPool;
        std::atomic<bool> done_{false};
        bool cancelled_ = false;  // written under the pool's lock before done_ is set
    };

    // Starts up to `threads` threads: fewer when the system refuses more, none at all when
    // it refuses the first (threads() tells; jobs submitted then never run).
    explicit WriterPool(unsigned threads);
    WriterPool(const WriterPool&) = delete;
    WriterPool& operator=(const WriterPool&) = delete;
    // Cancels what has not started and joins the threads.
    ~WriterPool();

    // Jobs start in the order they are submitted, a few at a time: a job is sure to start
    // once it is waited for.
    void submit(Job& job);
    void waitFor(const Job& job);
    // Jobs that have not started are cancelled; returns when none is running.
    void cancelAndDrain();
    std::size_t threads() const { return threads_.size(); }

private:
    void work();

    std::mutex mutex_;
    std::condition_variable wake_;      // a job queued, or the pool stops
    std::condition_variable finished_;  // a job done
    std::deque<Job*> queue_;
    std::size_t running_ = 0;
    bool stopping_ = false;
    std::vector<std::thread> threads_;
};

// How many threads write output files: OPL_THREADS when it holds a whole number from 1
// to 64 (1: none besides the one formatting), else 4, or fewer when fewer processors are
// available to the process. `setting` is OPL_THREADS's value, null when it is not set.
unsigned writerThreadCount(const char* setting);
// The processors this process may run on (its affinity mask), at least 1.
unsigned availableProcessors();

}  // namespace opl
