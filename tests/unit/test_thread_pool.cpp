// The worker pool behind the whole-swarm passes: every index exactly once,
// on no more threads than asked for, with signals kept off the workers.
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "swarm/thread_pool.h"

namespace {

struct Record {
    std::vector<std::atomic<int>> calls;
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::atomic<int> signal_open_on_worker{0};
    explicit Record(int count) : calls(count) {}
};

void run_recorded(Record& record, int threads, int count) {
    const std::thread::id caller = std::this_thread::get_id();
    auto task = [&record, caller](int i) {
        record.calls[i].fetch_add(1);
        {
            const std::lock_guard<std::mutex> hold(record.lock);
            record.threads.insert(std::this_thread::get_id());
        }
        if (std::this_thread::get_id() != caller) {
            sigset_t mask;
            pthread_sigmask(SIG_BLOCK, nullptr, &mask);
            for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE})
                if (!sigismember(&mask, s)) record.signal_open_on_worker.fetch_add(1);
        }
        // Long enough that the other threads take some of the indices.
        volatile double sink = 0;
        for (int k = 0; k < 20000; ++k) sink = sink + k;
    };
    pso::for_each_index(threads, count, task);
}

TEST(ThreadPool, EveryIndexRunsOnceOnAtMostTheThreadsAskedFor) {
    struct Shape {
        int threads, count;
    };
    // Batch after batch on the same workers, with more threads than indices
    // and back to fewer.
    for (const Shape s : {Shape{4, 1}, Shape{4, 2}, Shape{3, 23}, Shape{8, 23}, Shape{8, 200}, Shape{2, 7},
                          Shape{8, 8}, Shape{5, 500}}) {
        SCOPED_TRACE(testing::Message() << s.threads << " threads, " << s.count << " indices");
        Record record(s.count);
        run_recorded(record, s.threads, s.count);
        for (int i = 0; i < s.count; ++i) ASSERT_EQ(record.calls[i].load(), 1) << "index " << i;
        EXPECT_LE(static_cast<int>(record.threads.size()), std::min(s.threads, s.count));
        EXPECT_EQ(record.signal_open_on_worker.load(), 0);
    }
}

TEST(ThreadPool, BatchesReallySpreadOverThreads) {
    // Index 0 holds its thread until another thread has run an index: a
    // pool that shares the batch out gets there however the machine
    // schedules; one that leaves it all to one thread reaches the deadline.
    std::mutex lock;
    std::set<std::thread::id> threads;
    std::atomic<bool> shared{false};
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    auto task = [&](int i) {
        const std::thread::id self = std::this_thread::get_id();
        {
            const std::lock_guard<std::mutex> hold(lock);
            threads.insert(self);
            if (threads.size() >= 2) shared = true;
        }
        if (i != 0) return;
        while (!shared && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
    };
    pso::for_each_index(4, 16, task);
    EXPECT_GE(threads.size(), 2u);
    EXPECT_GE(pso::pool_worker_count(), 3);
}

TEST(ThreadPool, OneThreadRunsInIndexOrderOnTheCaller) {
    std::vector<int> order;
    const std::thread::id caller = std::this_thread::get_id();
    bool elsewhere = false;
    auto task = [&](int i) {
        order.push_back(i);
        elsewhere = elsewhere || std::this_thread::get_id() != caller;
    };
    pso::for_each_index(1, 6, task);
    pso::for_each_index(0, 2, task);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 0, 1}));
    EXPECT_FALSE(elsewhere);
}

std::atomic<int> starts_allowed{0};

void refuse_beyond_allowance() {
    if (starts_allowed.fetch_sub(1) <= 0) throw std::system_error(EAGAIN, std::generic_category());
}

std::vector<bool> blocked(const sigset_t& mask) {
    std::vector<bool> out;
    for (const int s : {SIGINT, SIGTERM, SIGHUP, SIGCHLD, SIGPIPE, SIGUSR1, SIGUSR2}) out.push_back(sigismember(&mask, s));
    return out;
}

TEST(ThreadPool, RefusedThreadsLeaveTheBatchToThoseThatStarted) {
    // A mask of the caller's own, which must come back as it was.
    sigset_t own, before, after;
    sigemptyset(&own);
    sigaddset(&own, SIGUSR2);
    pthread_sigmask(SIG_BLOCK, &own, nullptr);
    pthread_sigmask(SIG_BLOCK, nullptr, &before);
    // Two more workers may start, then none: the pool keeps what it has.
    struct Round {
        int allowed, more_asked;
    };
    for (const Round r : {Round{2, 5}, Round{0, 5}}) {
        SCOPED_TRACE(testing::Message() << r.allowed << " may start");
        const int had = pso::pool_worker_count();
        starts_allowed = r.allowed;
        pso::check_worker_starts_with(refuse_beyond_allowance);
        testing::internal::CaptureStderr();
        for (int batch = 0; batch < 3; ++batch) {
            Record record(40);
            run_recorded(record, had + 1 + r.more_asked, 40);
            for (int i = 0; i < 40; ++i) ASSERT_EQ(record.calls[i].load(), 1) << "index " << i;
            EXPECT_LE(static_cast<int>(record.threads.size()), had + r.allowed + 1);
            EXPECT_EQ(record.signal_open_on_worker.load(), 0);
        }
        const std::string said = testing::internal::GetCapturedStderr();
        EXPECT_EQ(pso::pool_worker_count(), had + r.allowed);
        EXPECT_NE(said.find("refused a new thread"), std::string::npos) << said;
        EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 2) << "one line for three batches: " << said;
        pthread_sigmask(SIG_BLOCK, nullptr, &after);
        EXPECT_EQ(blocked(after), blocked(before));
    }
    pso::check_worker_starts_with(nullptr);
    pthread_sigmask(SIG_UNBLOCK, &own, nullptr);
}

}  // namespace
