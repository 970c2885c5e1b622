#include "parallel.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <vector>

#include "text.h"

namespace par {

int parse_threads(const char* text) {
  long n = 0;
  return parsewhole(text, std::strlen(text), Whole::digits, 1, kMaxThreads, &n) == Token::number ? static_cast<int>(n)
                                                                                                 : 0;
}

// Decided once: asking the system for its cores costs a file read.
int default_threads() {
  static const int threads = [] {
    const unsigned hw = std::thread::hardware_concurrency();
    return hw == 0 ? 1 : static_cast<int>(std::min<unsigned>(hw, kMaxThreads));
  }();
  return threads;
}

namespace {

// A small persistent pool.  The calling thread takes part as thread 0; the
// workers sleep on a generation counter between parallel regions.
struct Pool {
  int threads = 1;           // the caller and the workers
  int limit = kMaxThreads;   // lowered when the system refuses a thread
  std::vector<std::thread> workers;
  std::atomic<unsigned> generation{0};
  std::atomic<int> pending{0};
  bool stop = false;
  Task body{};

  ~Pool() { resize(1); }

  // `seen` is the generation at the worker's start: only later ones are
  // regions for it to run.
  void work(int tid, unsigned seen) {
    for (;;) {
      unsigned g;
      for (int spin = 0; (g = generation.load(std::memory_order_acquire)) == seen; spin++)
        if (spin > 2000) generation.wait(seen, std::memory_order_acquire);
      seen = g;
      if (stop) return;
      body(static_cast<std::size_t>(tid));
      if (pending.fetch_sub(1, std::memory_order_acq_rel) == 1) pending.notify_all();
    }
  }

  void resize(int n) {
    if (!workers.empty()) {
      stop = true;
      generation.fetch_add(1, std::memory_order_release);
      generation.notify_all();
      for (std::thread& t : workers) t.join();
      workers.clear();
      stop = false;
    }
    const unsigned now = generation.load(std::memory_order_relaxed);
    try {
      for (int t = 1; t < n; t++) workers.emplace_back(&Pool::work, this, t, now);
    } catch (const std::system_error&) {
      // Out of threads or of memory for their stacks: the work is shared
      // among those there are.
      limit = static_cast<int>(workers.size()) + 1;
    }
    threads = static_cast<int>(workers.size()) + 1;
  }

  void run(int want, Task f) {
    want = std::clamp(want, 1, limit);
    if (threads != want) resize(want);
    if (threads <= 1) {
      f(0);
      return;
    }
    body = f;
    pending.store(threads - 1, std::memory_order_relaxed);
    generation.fetch_add(1, std::memory_order_release);
    generation.notify_all();
    f(0);
    int left;
    for (int spin = 0; (left = pending.load(std::memory_order_acquire)) != 0; spin++)
      if (spin > 2000) pending.wait(left, std::memory_order_acquire);
  }
};

Pool pool;

// The state of one ordered pass, kept between passes so that its flags are
// allocated once.
struct Claims {
  std::atomic<std::size_t> next{0};    // next block to compute
  std::atomic<std::size_t> folded{0};  // blocks folded so far
  std::atomic<bool> folding{false};    // a thread holds the folding turn
  std::vector<std::atomic<unsigned char>> done;  // block computed, waiting to be folded
};
Claims claims;

// The pool serves one caller at a time.  Another caller (a second fit on
// a thread of its own) meanwhile works alone, which gives it the same bits.
std::mutex busy;

}  // namespace

void run_task(int threads, Task body) {
  std::unique_lock<std::mutex> lock(busy, std::try_to_lock);
  if (!lock.owns_lock()) {
    body(0);
    return;
  }
  pool.run(threads, body);
}

void ordered_tasks(int threads, std::size_t nb, Task front, Task back, Task fold) {
  std::unique_lock<std::mutex> lock(busy, std::try_to_lock);
  if (!lock.owns_lock()) {
    for (std::size_t b = 0; b < nb; b++) front(b);
    return;
  }
  if (claims.done.size() < nb) claims.done = std::vector<std::atomic<unsigned char>>(nb);
  for (std::size_t b = 0; b < nb; b++) claims.done[b].store(0, std::memory_order_relaxed);
  claims.next.store(0, std::memory_order_relaxed);
  claims.folded.store(0, std::memory_order_relaxed);
  claims.folding.store(false, std::memory_order_relaxed);
  // Folds the computed blocks that are next in line; false when another
  // thread holds the turn.
  auto fold_ready = [&]() {
    if (claims.folding.exchange(true, std::memory_order_acquire)) return false;
    std::size_t f = claims.folded.load(std::memory_order_relaxed);
    for (; f < nb && claims.done[f].load(std::memory_order_acquire) != 0; f++) fold(f);
    claims.folded.store(f, std::memory_order_relaxed);
    claims.folding.store(false, std::memory_order_release);
    return true;
  };
  auto each = [&](std::size_t tid) {
    for (std::size_t b; (b = claims.next.fetch_add(1, std::memory_order_relaxed)) < nb;) {
      if (!claims.folding.exchange(true, std::memory_order_acquire)) {
        if (claims.folded.load(std::memory_order_relaxed) == b) {
          front(b);
          claims.folded.store(b + 1, std::memory_order_relaxed);
          claims.folding.store(false, std::memory_order_release);
          continue;
        }
        claims.folding.store(false, std::memory_order_release);
      }
      back(b);
      claims.done[b].store(1, std::memory_order_release);
      fold_ready();
    }
    if (tid != 0) return;
    // The caller returns only when every block is folded.
    for (int spin = 0;; spin++) {
      if (fold_ready() && claims.folded.load(std::memory_order_relaxed) == nb) break;
      if (spin > 64) std::this_thread::yield();
    }
  };
  pool.run(threads, task(each));
}

}  // namespace par
