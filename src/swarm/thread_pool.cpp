#include "swarm/thread_pool.h"

#include <pthread.h>
#include <sched.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <system_error>
#include <thread>
#include <vector>

#include "run/records.h"

namespace pso {
namespace {

// A worker spins this many rounds (some 20 ns each) for the next batch
// before it sleeps: the serial part of an iteration between two batches is
// short, and waking a sleeping thread costs more than a small batch.
constexpr int worker_spin_rounds = 4000;
// The caller spins this many rounds for the last calls of a batch before it
// yields its core to them.
constexpr int caller_spin_rounds = 2000;
// Batches are spread over at most this many threads: one per particle.
constexpr int most_threads = MAX_PARTICLES;
constexpr std::size_t cache_line = 64;
// The job word's thread count and index count have 16 bits each.
static_assert(most_threads <= 0xffff && MAX_PARTICLES <= 0xffff);

inline void pause_briefly() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Every signal blocked while workers start, which each worker inherits; the
// caller's own mask is put back however the starting ends.
class signals_blocked {
public:
    signals_blocked() {
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_SETMASK, &all, &previous_);
    }
    ~signals_blocked() { pthread_sigmask(SIG_SETMASK, &previous_, nullptr); }
    signals_blocked(const signals_blocked&) = delete;
    signals_blocked& operator=(const signals_blocked&) = delete;

private:
    sigset_t previous_;
};

void (*worker_start_check)() = nullptr;

// A batch in one word: its number, its thread count and its call count, so
// that a worker always reads the three of one batch together.
struct batch_job {
    std::uint32_t number;
    int threads;
    int count;
};

std::uint64_t pack(batch_job job) {
    return std::uint64_t{job.number} << 32 | static_cast<std::uint64_t>(job.threads) << 16 |
           static_cast<std::uint64_t>(job.count);
}

batch_job unpack(std::uint64_t word) {
    return {static_cast<std::uint32_t>(word >> 32), static_cast<int>((word >> 16) & 0xffff),
            static_cast<int>(word & 0xffff)};
}

// Each thread first works through its own contiguous share of the indices,
// so that a particle stays on the same core from batch to batch, then helps
// with the shares of the others. A share's next index carries the batch
// number, so a worker late from an earlier batch can never take an index of
// a later one.
struct alignas(cache_line) share_claim {
    std::atomic<std::uint64_t> next{0};
};

class worker_pool {
public:
    ~worker_pool() {
        if (workers_.empty()) return;
        stopping_.store(true, std::memory_order_relaxed);
        generation_.fetch_add(1, std::memory_order_seq_cst);
        generation_.notify_all();
        for (std::thread& worker : workers_) worker.join();
    }

    int size() const { return static_cast<int>(workers_.size()); }

    // The threads a batch asking for `threads` can have: the workers are
    // started as needed; where the system refuses one, the batch goes on
    // with those there are, down to the caller alone.
    int threads_for(int threads) {
        grow_to(threads - 1);
        return size() + 1 < threads ? size() + 1 : threads;
    }

    // A new check starts the pool afresh: a refusal is forgotten.
    void forget_refusal() { refused_ = false; }

    void run(int threads, int count, void (*task)(void*, int), void* context, void (*first)(void*),
             void* first_context) {
        const std::uint32_t number = ++batch_number_;
        for (int share = 0; share < threads; ++share)
            shares_[share].next.store(std::uint64_t{number} << 32 | static_cast<std::uint64_t>(share_start(share, threads, count)),
                                      std::memory_order_relaxed);
        task_.store(task, std::memory_order_relaxed);
        context_.store(context, std::memory_order_relaxed);
        done_.store(0, std::memory_order_relaxed);
        job_.store(pack({number, threads, count}), std::memory_order_release);
        generation_.store(number, std::memory_order_seq_cst);
        if (sleepers_.load(std::memory_order_seq_cst) > 0) generation_.notify_all();

        if (first != nullptr) first(first_context);
        work_on({number, threads, count}, 0);
        for (int round = 0; done_.load(std::memory_order_acquire) != count; ++round) {
            if (round < caller_spin_rounds)
                pause_briefly();
            else
                sched_yield();
        }
    }

private:
    // A refusal is taken as lasting (a process limit): the pool tries no
    // more and says so once.
    void grow_to(int wanted) {
        if (size() >= wanted || refused_) return;
        if (!shares_) shares_ = std::make_unique<share_claim[]>(most_threads);
        const signals_blocked blocked;
        try {
            while (size() < wanted) {
                if (worker_start_check != nullptr) worker_start_check();
                const int share = size() + 1;
                workers_.emplace_back([this, share] { serve(share); });
            }
        } catch (const std::system_error& refusal) {
            refused_ = true;
            std::fprintf(stderr,
                         "\nthe system refused a new thread (%s): going on with %i of the %i threads asked for, "
                         "with the same results\n",
                         std::strerror(refusal.code().value()), size() + 1, wanted + 1);
        }
    }

    // Takes indices one at a time, from `own` share first, until none is left.
    void work_on(batch_job job, int own) {
        for (int k = 0; k < job.threads; ++k) {
            const int share = (own + k) % job.threads;
            const int end = share_start(share + 1, job.threads, job.count);
            std::atomic<std::uint64_t>& next = shares_[share].next;
            std::uint64_t claim = next.load(std::memory_order_acquire);
            for (;;) {
                if (static_cast<std::uint32_t>(claim >> 32) != job.number) return;  // that batch is over
                const int index = static_cast<int>(claim & 0xffffffffu);
                if (index >= end) break;
                if (!next.compare_exchange_weak(claim, claim + 1, std::memory_order_acquire, std::memory_order_acquire))
                    continue;
                task_.load(std::memory_order_relaxed)(context_.load(std::memory_order_relaxed), index);
                done_.fetch_add(1, std::memory_order_release);
                claim = next.load(std::memory_order_acquire);
            }
        }
    }

    std::uint32_t next_generation(std::uint32_t seen) {
        for (int round = 0; round < worker_spin_rounds; ++round) {
            const std::uint32_t now = generation_.load(std::memory_order_acquire);
            if (now != seen) return now;
            pause_briefly();
        }
        sleepers_.fetch_add(1, std::memory_order_seq_cst);
        std::uint32_t now;
        while ((now = generation_.load(std::memory_order_seq_cst)) == seen)
            generation_.wait(seen, std::memory_order_seq_cst);
        sleepers_.fetch_sub(1, std::memory_order_relaxed);
        return now;
    }

    void serve(int share) {
        std::uint32_t seen = 0;
        for (;;) {
            seen = next_generation(seen);
            if (stopping_.load(std::memory_order_relaxed)) return;
            const batch_job job = unpack(job_.load(std::memory_order_acquire));
            if (share < job.threads) work_on(job, share);
        }
    }

    std::vector<std::thread> workers_;
    std::unique_ptr<share_claim[]> shares_;
    std::uint32_t batch_number_ = 0;  // the caller's own count of batches
    bool refused_ = false;
    // What the workers spin on and what they count with sit on cache lines
    // of their own, apart from each other and from the shares.
    alignas(cache_line) std::atomic<std::uint32_t> generation_{0};
    std::atomic<std::uint64_t> job_{0};
    std::atomic<void (*)(void*, int)> task_{nullptr};
    std::atomic<void*> context_{nullptr};
    std::atomic<bool> stopping_{false};
    std::atomic<int> sleepers_{0};
    alignas(cache_line) std::atomic<int> done_{0};
};

worker_pool& pool() {
    static worker_pool instance;
    return instance;
}

}  // namespace

void for_each_index(int threads, int count, void (*task)(void*, int), void* context, void (*first)(void*),
                    void* first_context) {
    if (threads > count) threads = count;
    if (threads > 1) threads = pool().threads_for(threads);
    if (threads <= 1) {
        if (first != nullptr) first(first_context);
        for (int i = 0; i < count; ++i) task(context, i);
        return;
    }
    pool().run(threads, count, task, context, first, first_context);
}

int pool_worker_count() { return pool().size(); }

void check_worker_starts_with(void (*check)()) {
    worker_start_check = check;
    pool().forget_refusal();
}

}  // namespace pso
