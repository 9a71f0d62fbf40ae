#include "common/background_removal.h"

#include <unistd.h>

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "common/signal_removal.h"

namespace opl {

namespace {

constexpr std::size_t MAX_WAITING = 64;
// The closes mostly wait for the device, which takes several discards at a time.
constexpr std::size_t WORKERS = 4;

class Closer {
public:
    ~Closer() {
        {
            std::lock_guard lock(mutex_);
            stopping_ = true;
            held_ = false;
        }
        wake_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }

    void add(int fd) {
        std::unique_lock lock(mutex_);
        if (workers_.empty() && !startWorkers()) {
            ::close(fd);
            return;
        }
        room_.wait(lock, [this] { return waiting_.size() < MAX_WAITING; });
        waiting_.push_back(fd);
        wake_.notify_one();
    }

    void finish() {
        std::unique_lock lock(mutex_);
        room_.wait(lock, [this] { return (waiting_.empty() || workers_.empty()) && busy_ == 0; });
    }

    void hold(bool held) {
        {
            std::lock_guard lock(mutex_);
            held_ = held;
        }
        wake_.notify_all();
    }

private:
    // A process that may not start another thread closes its descriptors itself. The
    // workers never take the signals that end the program, so that its handler runs on
    // the main thread alone.
    bool startWorkers() {
        const RemovalSignalsHeld held;
        try {
            for (std::size_t i = 0; i < WORKERS; ++i) workers_.emplace_back([this] { run(); });
        } catch (const std::system_error&) {
        }
        return !workers_.empty();
    }

    void run() {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [this] { return stopping_ || (!held_ && !waiting_.empty()); });
            if (waiting_.empty()) return;  // stopping, nothing left
            const int fd = waiting_.front();
            waiting_.pop_front();
            ++busy_;
            lock.unlock();
            ::close(fd);
            lock.lock();
            --busy_;
            room_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;  // work for a worker, or the end
    std::condition_variable room_;  // a close done
    std::deque<int> waiting_;
    std::size_t busy_ = 0;  // closes under way
    bool stopping_ = false;
    bool held_ = false;
    std::vector<std::thread> workers_;
};

// Destroyed at exit after everything that may still hand descriptors over, which closes
// those still waiting.
Closer& closer() {
    static Closer instance;
    return instance;
}

}  // namespace

void closeInBackground(int fd) {
    if (fd >= 0) closer().add(fd);
}

void finishBackgroundRemovals() {
    closer().finish();
}

void holdBackgroundRemovals(bool hold) {
    closer().hold(hold);
}

}  // namespace opl
