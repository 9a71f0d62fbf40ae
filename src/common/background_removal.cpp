#include "common/background_removal.h"

#include "common/signal_removal.h"

#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

namespace opl {

namespace {

constexpr std::size_t MAX_WAITING = 32;  // few old files stay behind when the program is killed
// Old files kept for reuse: enough for the members a writer pool has under way.
constexpr std::size_t MAX_REUSABLE = 64;
// The removals mostly wait for the device, which takes several discards at a time.
constexpr std::size_t WORKERS = 4;

// One removal, then the signal no longer needs to know the file.
void removeNow(const std::string& path, int slot) {
    ::unlink(path.c_str());
    releaseRemovalOnSignal(slot);
}

class Remover {
public:
    ~Remover() {
        {
            std::lock_guard lock(mutex_);
            for (Waiting& w : reusable_) {
                if (workers_.empty()) {
                    removeNow(w.path, w.slot);
                } else {
                    waiting_.push_back(std::move(w));
                }
            }
            reusable_.clear();
            stopping_ = true;
        }
        wake_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }

    void add(std::string path, int slot) {
        std::unique_lock lock(mutex_);
        if (workers_.empty() && !startWorkers()) {
            removeNow(path, slot);
            return;
        }
        room_.wait(lock, [this] { return waiting_.size() < MAX_WAITING; });
        waiting_.push_back({std::move(path), slot});
        wake_.notify_one();
    }

    void finish() {
        std::unique_lock lock(mutex_);
        std::deque<Waiting> kept = std::move(reusable_);
        reusable_.clear();
        lock.unlock();
        for (Waiting& w : kept) add(std::move(w.path), w.slot);
        lock.lock();
        room_.wait(lock, [this] { return waiting_.empty() && busy_ == 0; });
    }

    void offer(std::string path, int slot) {
        {
            const std::lock_guard lock(mutex_);
            if (reusable_.size() < MAX_REUSABLE) {
                reusable_.push_back({std::move(path), slot});
                return;
            }
        }
        add(std::move(path), slot);
    }

    bool take(const std::string& folder, std::string& path, int& slot) {
        const std::lock_guard lock(mutex_);
        for (auto it = reusable_.rbegin(); it != reusable_.rend(); ++it) {
            const std::size_t slash = it->path.rfind('/');
            const std::size_t length = slash == std::string::npos ? 0 : slash + 1;
            if (it->path.compare(0, length, folder) != 0 || folder.size() != length) continue;
            path = std::move(it->path);
            slot = it->slot;
            reusable_.erase(std::next(it).base());
            return true;
        }
        return false;
    }

    // Without waiting for the workers, and not at all when the lock is taken (the stop may
    // come from inside add()).
    void removeWaitingNow() {
        std::unique_lock lock(mutex_, std::try_to_lock);
        if (!lock.owns_lock()) return;
        for (const std::deque<Waiting>* files : {&waiting_, &reusable_}) {
            for (const Waiting& w : *files) removeNow(w.path, w.slot);
        }
        waiting_.clear();
        reusable_.clear();
    }

    void hold(bool held) {
        {
            std::lock_guard lock(mutex_);
            held_ = held;
        }
        wake_.notify_all();
    }

private:
    // A process that may not start another thread removes its files itself.
    bool startWorkers() {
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
            const Waiting w = std::move(waiting_.front());
            waiting_.pop_front();
            ++busy_;
            lock.unlock();
            removeNow(w.path, w.slot);
            lock.lock();
            --busy_;
            room_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable wake_;  // work for a worker, or the end
    std::condition_variable room_;  // a removal done
    struct Waiting {
        std::string path;
        int slot;  // released after the unlink
    };
    std::deque<Waiting> waiting_;
    std::deque<Waiting> reusable_;  // offered for reuse, the latest last
    std::size_t busy_ = 0;  // removals under way
    bool stopping_ = false;
    bool held_ = false;
    std::vector<std::thread> workers_;
};

std::atomic<Remover*> made{nullptr};

// Destroyed at exit after everything that may still hand files over, which finishes the
// removals still waiting.
Remover& remover() {
    static Remover instance;
    made.store(&instance);
    return instance;
}

}  // namespace

void removeInBackground(std::string path, int signalSlot) {
    remover().add(std::move(path), signalSlot);
}

void offerForReuse(std::string path, int signalSlot) { remover().offer(std::move(path), signalSlot); }

bool takeForReuse(const std::string& folder, std::string& path, int& signalSlot) {
    Remover* r = made.load();
    return r != nullptr && r->take(folder, path, signalSlot);
}

void finishBackgroundRemovals() {
    remover().finish();
}

void removeWaitingFilesNow() {
    // Nothing is made here: this runs when memory is exhausted.
    if (Remover* r = made.load()) r->removeWaitingNow();
}

void holdBackgroundRemovals(bool hold) {
    remover().hold(hold);
}

}  // namespace opl
