#include "parallel.h"

#include <cstdint>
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

// Spins before a waiting thread blocks in the kernel.  Short: on a machine
// whose cores are shared, a spinning thread takes the core from the very
// thread it waits for.
constexpr int kSpins = 200;

inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Waits until a.load() != old: a short spin, then the futex.
template <class T>
T wait_change(const std::atomic<T>& a, T old) {
  T v;
  for (int spin = 0; (v = a.load(std::memory_order_acquire)) == old; spin++) {
    if (spin < kSpins) relax();
    else a.wait(old, std::memory_order_acquire);
  }
  return v;
}

// A small persistent pool.  The calling thread takes part as thread 0; the
// workers sleep on a generation counter between parallel regions.
//
// A region either needs every thread (run_task: body(t) for each t) or
// only shares work that any thread can take (share_task).  A shared region
// does not wait for a worker that has not started on it by the time the
// caller has finished: on a busy machine that worker may not get a core for
// milliseconds, and waiting for it made two threads slower than one.  The
// gate counts the workers that joined the region, and the caller closes it
// when it is done, then waits only for those.
struct Pool {
  int threads = 1;           // the caller and the workers
  int limit = kMaxThreads;   // lowered when the system refuses a thread
  std::vector<std::thread> workers;
  std::atomic<unsigned> generation{0};
  // The region's gate: its generation in the high 32 bits, kClosed, and the
  // workers that joined in the low bits.
  static constexpr std::uint64_t kClosed = std::uint64_t{1} << 31;
  static constexpr std::uint64_t kJoined = kClosed - 1;
  std::atomic<std::uint64_t> gate{0};
  std::atomic<int> finished{0};  // workers that joined and are done
  std::atomic<bool> stop{false};
  Task body{};

  ~Pool() { resize(1); }

  // Whether the worker takes part in region g: it joins while the gate is
  // open (a region that needs every thread never closes it).
  bool join(unsigned g) {
    std::uint64_t s = gate.load(std::memory_order_acquire);
    while ((s >> 32) == g && (s & kClosed) == 0)
      if (gate.compare_exchange_weak(s, s + 1, std::memory_order_acq_rel, std::memory_order_acquire)) return true;
    return false;
  }

  // `seen` is the generation at the worker's start: only later ones are
  // regions for it to run.
  void work(int tid, unsigned seen) {
    for (;;) {
      seen = wait_change(generation, seen);
      if (stop.load(std::memory_order_acquire)) return;
      if (!join(seen)) continue;
      body(static_cast<std::size_t>(tid));
      finished.fetch_add(1, std::memory_order_acq_rel);
      finished.notify_one();
    }
  }

  void resize(int n) {
    if (!workers.empty()) {
      stop.store(true, std::memory_order_release);
      generation.fetch_add(1, std::memory_order_release);
      generation.notify_all();
      for (std::thread& t : workers) t.join();
      workers.clear();
      stop.store(false, std::memory_order_relaxed);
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

  void run(int want, Task f, bool all) {
    want = std::clamp(want, 1, limit);
    if (threads != want) resize(want);
    if (threads <= 1) {
      f(0);
      return;
    }
    body = f;
    finished.store(0, std::memory_order_relaxed);
    const unsigned g = generation.load(std::memory_order_relaxed) + 1;
    gate.store(std::uint64_t{g} << 32, std::memory_order_release);
    generation.store(g, std::memory_order_release);
    generation.notify_all();
    f(0);
    const int joined =
        all ? threads - 1 : static_cast<int>(gate.fetch_or(kClosed, std::memory_order_acq_rel) & kJoined);
    for (int done; (done = finished.load(std::memory_order_acquire)) != joined;) wait_change(finished, done);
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
  pool.run(threads, body, true);
}

void share_task(int threads, Task body) {
  std::unique_lock<std::mutex> lock(busy, std::try_to_lock);
  if (!lock.owns_lock()) {
    body(0);
    return;
  }
  pool.run(threads, body, false);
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
  auto each = [&](std::size_t) {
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
  };
  pool.run(threads, task(each), false);
  // Every thread that took a block is done with it: what is left to fold,
  // the caller folds alone.
  fold_ready();
}

}  // namespace par
