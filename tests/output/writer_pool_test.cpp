#include "output/writer_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <fstream>
#include <set>
#include <string>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include <dirent.h>

namespace opl {
namespace {

using namespace std::chrono_literals;

// A job that notes when it ran and can be held until released.
class NotingJob final : public WriterPool::Job {
public:
    NotingJob(std::vector<int>* order, std::mutex* orderLock, int id) : order_(order), orderLock_(orderLock), id_(id) {}
    void hold() { held_ = true; }
    void release() {
        {
            const std::lock_guard<std::mutex> lock(mutex_);
            held_ = false;
        }
        wake_.notify_all();
    }
    bool waitUntilStarted() {
        std::unique_lock<std::mutex> lock(mutex_);
        return wake_.wait_for(lock, 10s, [&] { return started_; });
    }
    std::atomic<bool> ran{false};

protected:
    void run() override {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            started_ = true;
            wake_.notify_all();
            wake_.wait(lock, [&] { return !held_; });
        }
        if (order_ != nullptr) {
            const std::lock_guard<std::mutex> lock(*orderLock_);
            order_->push_back(id_);
        }
        ran = true;
    }

private:
    std::vector<int>* order_;
    std::mutex* orderLock_;
    int id_;
    std::mutex mutex_;
    std::condition_variable wake_;
    bool held_ = false;
    bool started_ = false;
};

TEST(WriterPool, OneThreadRunsTheJobsInTheirOrder) {
    std::vector<int> order;
    std::mutex lock;
    std::vector<std::unique_ptr<NotingJob>> jobs;
    WriterPool pool(1);
    for (int i = 0; i < 50; ++i) {
        jobs.push_back(std::make_unique<NotingJob>(&order, &lock, i));
        pool.submit(*jobs.back());
    }
    for (const auto& job : jobs) pool.waitFor(*job);
    ASSERT_EQ(order.size(), 50u);
    for (int i = 0; i < 50; ++i) EXPECT_EQ(order[static_cast<std::size_t>(i)], i);
    for (const auto& job : jobs) EXPECT_TRUE(job->done() && !job->cancelled() && job->ran);
}

TEST(WriterPool, JobsRunAtTheSameTimeOnSeveralThreads) {
    WriterPool pool(4);
    EXPECT_EQ(pool.threads(), 4u);
    NotingJob first(nullptr, nullptr, 0);
    NotingJob second(nullptr, nullptr, 1);
    first.hold();
    second.hold();
    NotingJob third(nullptr, nullptr, 2);
    pool.submit(first);
    pool.submit(second);
    pool.submit(third);
    // Waiting for a job starts what is queued; the third ends while the first two are held,
    // and both of those start while neither may finish: three threads at work.
    pool.waitFor(third);
    EXPECT_TRUE(third.ran);
    EXPECT_TRUE(first.waitUntilStarted());
    EXPECT_TRUE(second.waitUntilStarted());
    EXPECT_FALSE(first.done());
    first.release();
    second.release();
    pool.waitFor(first);
    pool.waitFor(second);
    EXPECT_TRUE(first.ran && second.ran);
}

TEST(WriterPool, CancelledJobsDoNotRunAndCountAsDone) {
    std::vector<int> order;
    std::mutex lock;
    auto pool = std::make_unique<WriterPool>(1);
    NotingJob running(&order, &lock, 0);
    NotingJob queued(&order, &lock, 1);
    NotingJob next(&order, &lock, 2);
    NotingJob last(&order, &lock, 4);
    running.hold();
    // Four jobs: enough for the pool to wake its thread without being waited on.
    pool->submit(running);
    pool->submit(queued);
    pool->submit(next);
    pool->submit(last);
    ASSERT_TRUE(running.waitUntilStarted());
    std::thread releaser([&] {
        std::this_thread::sleep_for(20ms);
        running.release();
    });
    pool->cancelAndDrain();  // returns once the running job is over
    releaser.join();
    EXPECT_TRUE(running.done() && running.ran && !running.cancelled());
    EXPECT_TRUE(queued.done() && queued.cancelled() && !queued.ran);
    EXPECT_TRUE(next.done() && next.cancelled() && !next.ran);
    EXPECT_TRUE(last.done() && last.cancelled() && !last.ran);
    pool->waitFor(queued);  // a cancelled job is not waited for
    // The pool goes on with new jobs, and its end joins the threads.
    NotingJob later(&order, &lock, 3);
    pool->submit(later);
    pool->waitFor(later);
    pool.reset();
    EXPECT_EQ(order, (std::vector<int>{0, 3}));
}

std::set<std::string> threadsOfThisProcess() {
    std::set<std::string> tasks;
    if (DIR* d = ::opendir("/proc/self/task")) {
        while (const dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') tasks.insert(e->d_name);
        ::closedir(d);
    }
    return tasks;
}

// The signals that end the program with its clean-up are never taken by a writer thread:
// the handler runs on the main thread alone, and a second signal waits for it there.
TEST(WriterPool, ThreadsBlockTheSignalsThatEndTheProgram) {
    const std::set<std::string> before = threadsOfThisProcess();
    if (before.empty()) GTEST_SKIP() << "no /proc/self/task";
    WriterPool pool(3);
    ASSERT_EQ(pool.threads(), 3u);
    int seen = 0;
    for (const std::string& task : threadsOfThisProcess()) {
        if (before.count(task) != 0) continue;
        std::ifstream status("/proc/self/task/" + task + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("SigBlk:", 0) != 0) continue;
            const unsigned long long blocked = std::stoull(line.substr(7), nullptr, 16);
            for (int s : {SIGINT, SIGTERM, SIGHUP}) EXPECT_NE(blocked & (1ull << (s - 1)), 0u) << task << " " << s;
            ++seen;
        }
    }
    EXPECT_EQ(seen, 3);
    // The caller's own mask is as it was.
    sigset_t mine;
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, nullptr, &mine), 0);
    EXPECT_EQ(sigismember(&mine, SIGINT), 0);
}

TEST(WriterThreads, ComeFromTheSettingOrTheProcessors) {
    const unsigned processors = availableProcessors();
    ASSERT_GE(processors, 1u);
    const unsigned fallback = processors < 4 ? processors : 4;
    EXPECT_EQ(writerThreadCount("1"), 1u);
    EXPECT_EQ(writerThreadCount("3"), 3u);
    EXPECT_EQ(writerThreadCount("64"), 64u);
    for (const char* unusable : {static_cast<const char*>(nullptr), "", "0", "65", "-2", "2x", " 2", "four"})
        EXPECT_EQ(writerThreadCount(unusable), fallback) << (unusable ? unusable : "(unset)");
}

}  // namespace
}  // namespace opl
