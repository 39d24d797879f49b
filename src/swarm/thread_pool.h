#pragma once
// Worker threads for the whole-swarm passes of lockstep_pso. The workers are
// started on first use and live until the program ends; they block every
// signal, so signals reach the main thread only.
#include <type_traits>

namespace pso {

// Calls task(context, i) once for every i in [0, count), spread over up to
// `threads` threads, the calling thread among them, and returns when every
// call has returned. With `threads` of 1 or less, or a count of 1, the
// calls run on the calling thread in index order and no worker is started.
void for_each_index(int threads, int count, void (*task)(void* context, int i), void* context);

template <class Task>
void for_each_index(int threads, int count, Task& task) {
    for_each_index(
        threads, count, [](void* context, int i) { (*static_cast<Task*>(context))(i); },
        const_cast<void*>(static_cast<const void*>(&task)));
}

// Workers started so far (for tests).
int pool_worker_count();

}  // namespace pso
