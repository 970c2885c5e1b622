// Threads shared by the force step and the exponent search: one persistent
// pool, and the ways of handing it work.  The calling thread always takes
// part as thread 0.  Nothing here decides a result: whatever the number of
// threads, each caller gets the same bits.
#pragma once
#include <algorithm>
#include <atomic>
#include <cstddef>

namespace par {

// The largest AFFIMAP_THREADS accepted.
constexpr int kMaxThreads = 1024;

// The number of threads an AFFIMAP_THREADS value asks for: a whole number
// from 1 to kMaxThreads, in decimal digits only; 0 for anything else.
int parse_threads(const char* text);

// Threads for parallel work when the caller asks for none in particular:
// the machine's cores (at most kMaxThreads).  The command line reads
// AFFIMAP_THREADS itself and passes its choice on.
int default_threads();

// A borrowed callable of one number (a thread or a block), called through a
// plain function pointer so that the pool itself needs no templates.
struct Task {
  void (*call)(void*, std::size_t);
  void* self;
  void operator()(std::size_t k) const { call(self, k); }
};
template <class F>
Task task(F& f) {
  return {[](void* self, std::size_t k) { (*static_cast<F*>(self))(k); }, &f};
}

// Runs body(t) once on each thread t of the pool and returns when all are
// done.  The pool is made `threads` strong (the caller included) if the
// system lets it create that many; if it refuses, the pool goes on with the
// threads it has, and asks no more of it.
void run_task(int threads, Task body);

// Runs body(t) on the threads that start on it while the caller (thread 0)
// runs body(0), and returns when those are done.  For work that any thread
// can take, such as blocks handed out one at a time: on a machine whose
// cores are busy, a worker that has not started by the time the caller is
// done is not waited for, so sharing never costs much more than working
// alone.
void share_task(int threads, Task body);

// Computes nb blocks in any order on the pool's threads and folds their
// results in block order.  Threads take blocks in order.  The thread that
// takes the block next in line for folding, while no other thread is
// folding, calls front(b), which computes and folds it at once; any other
// block is computed by back(b) and folded by fold(b), by whichever thread
// next holds the folding turn, soon after, while its results are still in
// cache.  Folding always goes in block order and one block at a time, so
// whatever fold accumulates does not depend on who computed what.  With one
// thread every block goes through front.
void ordered_tasks(int threads, std::size_t nb, Task front, Task back, Task fold);

template <class F>
void run(int threads, F&& body) {
  run_task(threads, task(body));
}

template <class F>
void share(int threads, F&& body) {
  share_task(threads, task(body));
}

// Calls body(begin, end) for the blocks [0, size), [size, 2 size), ... of
// [0, n), each once, on any thread.
template <class F>
void blocks(int threads, std::size_t n, std::size_t size, F&& body) {
  std::atomic<std::size_t> next{0};
  share(threads, [&](std::size_t) {
    for (std::size_t b; (b = next.fetch_add(1, std::memory_order_relaxed)) * size < n;)
      body(b * size, std::min(n, b * size + size));
  });
}

template <class Front, class Back, class Fold>
void ordered(int threads, std::size_t nb, Front&& front, Back&& back, Fold&& fold) {
  ordered_tasks(threads, nb, task(front), task(back), task(fold));
}

}  // namespace par
