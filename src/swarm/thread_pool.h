#pragma once
// Worker threads for the whole-swarm passes of lockstep_pso. The workers are
// started on first use and live until the program ends; they block every
// signal, so signals reach the main thread only.
//
// What a batch guarantees, and what the pass and its draw plan rely on:
// - The indices of a batch fall into one contiguous share per thread
//   (share_start below). Each thread works through its own share first,
//   so a particle stays on the same core from batch to batch, then helps
//   with the others'. Which thread runs an index is left to scheduling;
//   the calls must therefore give the same result on any thread.
// - Every index runs exactly once. A share's next index is one 64-bit
//   word: the batch number in its upper half, the index in its lower half,
//   claimed by compare-and-exchange of the whole word. A worker late from an
//   earlier batch holds that batch's number, so its claim fails against a
//   later batch's word and it can never take one of its indices. The
//   number is 32 bits: a worker would have to sleep through 2^32 batches,
//   each waited for in full by the caller, to be fooled.
// - Visibility: the caller publishes a batch by a release store of its job
//   word (number, thread count and index count in one word, so a worker
//   reads the three of one batch together) and then of the generation the
//   workers wait on; a worker's acquire load of either sees everything the
//   caller wrote before the batch (the particles, the task, the shares).
//   Each call is followed by a release increment of the done count, and the
//   caller's acquire load of that count, equal to the batch's index count,
//   sees everything every call wrote before for_each_index returns.
// - The job word keeps the thread count and the index count in 16 bits each
//   (static_assert in thread_pool.cpp): a batch has at most one thread per
//   particle and MAX_PARTICLES indices.
#include <type_traits>

namespace pso {

// Where share `share` of `count` indices spread over `threads` begins;
// share `threads` begins at `count`. The pool hands the shares out by it,
// and the draw plan of a pass finds each thread's starting draws by it.
constexpr int share_start(int share, int threads, int count) { return share * count / threads; }

// The share that index i (0 <= i < count) falls into.
constexpr int share_of(int i, int threads, int count) {
    int share = static_cast<int>(static_cast<long>(i) * threads / count);
    while (share + 1 < threads && share_start(share + 1, threads, count) <= i) ++share;
    while (share_start(share, threads, count) > i) --share;
    return share;
}

// Calls task(context, i) once for every i in [0, count), spread over up to
// `threads` threads, the calling thread among them, and returns when every
// call has returned. With `threads` of 1 or less, or a count of 1, the
// calls run on the calling thread in index order and no worker is started.
// Where the system refuses new threads, the calls go on over the threads
// that there are (a line on standard error says so once).
// When `first` is given, the calling thread runs first(first_context) while
// the workers start on the indices, then helps with what is left; it must
// not touch what the calls read or write.
void for_each_index(int threads, int count, void (*task)(void* context, int i), void* context,
                    void (*first)(void* context) = nullptr, void* first_context = nullptr);

template <class Task>
void for_each_index(int threads, int count, Task& task) {
    for_each_index(
        threads, count, [](void* context, int i) { (*static_cast<Task*>(context))(i); },
        const_cast<void*>(static_cast<const void*>(&task)));
}

template <class Task, class First>
void for_each_index(int threads, int count, Task& task, First& first) {
    for_each_index(
        threads, count, [](void* context, int i) { (*static_cast<Task*>(context))(i); },
        const_cast<void*>(static_cast<const void*>(&task)), [](void* context) { (*static_cast<First*>(context))(); },
        const_cast<void*>(static_cast<const void*>(&first)));
}

// Workers started so far (for tests).
int pool_worker_count();

// For tests: `check` is called before each worker is started, and a
// std::system_error it throws stands for the system refusing the thread
// (a process limit). Null for none; either forgets an earlier refusal.
void check_worker_starts_with(void (*check)());

}  // namespace pso
