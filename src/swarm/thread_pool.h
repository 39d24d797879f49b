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

}  // namespace pso
