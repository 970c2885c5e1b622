// The thread pool's promise: every block is computed once, and ordered
// passes fold the blocks in block order, on any number of threads.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <atomic>
#include <cstddef>
#include <cstdlib>
#include <vector>

#include "helpers.h"
#include "parallel.h"

namespace {

using testutil::bits;

// Busy work that differs from block to block, so that blocks finish out of
// the order in which they were taken.
double work(std::size_t b) {
  double x = 1.0 + static_cast<double>(b);
  for (std::size_t k = 0; k < (b * 7919) % 13 * 200; k++) x = x * 1.0000001 + 1e-9;
  return x;
}

// One ordered pass over nb blocks: the order in which they were folded, how
// often each was computed, and a sum that depends on the order of folding.
struct Pass {
  std::vector<std::size_t> folds;
  std::vector<int> computed;
  double sum = 0.0;
};

Pass ordered_pass(int threads, std::size_t nb) {
  Pass r;
  r.computed.assign(nb, 0);
  std::vector<double> value(nb);
  std::vector<std::atomic<int>> count(nb);
  auto add = [&](std::size_t b) {
    r.folds.push_back(b);
    r.sum = value[b] / 3.0 + r.sum;  // rounding makes the sum depend on the order
  };
  par::ordered(
      threads, nb,
      [&](std::size_t b) {
        count[b]++;
        value[b] = work(b);
        add(b);
      },
      [&](std::size_t b) {
        count[b]++;
        value[b] = work(b);
      },
      add);
  for (std::size_t b = 0; b < nb; b++) r.computed[b] = count[b].load();
  return r;
}

TEST(Parallel, OrderedFoldsInBlockOrderOnAnyThreadCount) {
  for (std::size_t nb : {0, 1, 2, 5, 64, 1000}) {
    std::vector<std::size_t> in_order(nb);
    for (std::size_t b = 0; b < nb; b++) in_order[b] = b;
    const Pass one = ordered_pass(1, nb);
    for (int threads : {1, 2, 3, 4, 8}) {
      SCOPED_TRACE(testing::Message() << nb << " blocks, " << threads << " threads");
      for (int repeat = 0; repeat < 5; repeat++) {
        const Pass r = ordered_pass(threads, nb);
        EXPECT_EQ(r.folds, in_order);
        EXPECT_EQ(r.computed, std::vector<int>(nb, 1));
        EXPECT_EQ(bits(r.sum), bits(one.sum));
      }
    }
  }
}

TEST(Parallel, BlocksCoverTheRangeOnce) {
  const struct {
    std::size_t n, size;
  } cases[] = {{0, 4}, {1, 4}, {7, 7}, {100, 8}, {101, 8}, {1000, 1}, {3, 16}};
  for (const auto& c : cases)
    for (int threads : {1, 2, 3, 5}) {
      std::vector<std::atomic<int>> seen(c.n);
      std::atomic<int> bad{0};
      par::blocks(threads, c.n, c.size, [&](std::size_t b, std::size_t e) {
        if (b % c.size != 0 || e <= b || e - b > c.size || e > c.n) bad++;
        for (std::size_t i = b; i < e; i++) seen[i]++;
      });
      EXPECT_EQ(bad.load(), 0) << c.n << "/" << c.size;
      for (std::size_t i = 0; i < c.n; i++) ASSERT_EQ(seen[i].load(), 1) << c.n << "/" << c.size << " at " << i;
    }
}

TEST(Parallel, RunCallsEveryThreadOnce) {
  for (int threads : {1, 2, 3, 6, 2, 1}) {
    std::vector<std::atomic<int>> calls(threads);
    par::run(threads, [&](std::size_t t) { calls[t]++; });
    for (int t = 0; t < threads; t++) EXPECT_EQ(calls[t].load(), 1) << threads << " threads, thread " << t;
  }
}

TEST(Parallel, ThreadCountsOfTheEnvironment) {
  const struct {
    const char* text;
    int threads;
  } cases[] = {{"1", 1},   {"8", 8},     {"0008", 8},       {"1024", 1024}, {"0", 0},        {"1025", 0},
               {"", 0},    {"-2", 0},    {"+2", 0},         {" 2", 0},      {"2 ", 0},       {"2x", 0},
               {"1e3", 0}, {"2.0", 0},   {"4294967298", 0}, {"99999999999999999999999", 0}};
  for (const auto& c : cases) EXPECT_EQ(par::parse_threads(c.text), c.threads) << '"' << c.text << '"';
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(AFFIMAP_SANITIZED)
// When the system refuses threads, the pool goes on with those it has and
// the folds stay in order.  The address space is capped at 256 MiB in a
// process of its own, so that not even a hundred thread stacks fit.
TEST(ParallelDeathTest, GoesOnWithFewerThreadsWhenRefused) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  static constexpr int kMany = par::kMaxThreads;
  auto run = [] {
    rlimit cap = {256L << 20, 256L << 20};
    setrlimit(RLIMIT_AS, &cap);
    const Pass r = ordered_pass(kMany, 300);
    for (std::size_t b = 0; b < 300; b++)
      if (r.folds[b] != b || r.computed[b] != 1) std::exit(2);
    std::vector<std::atomic<int>> calls(kMany);
    par::run(kMany, [&](std::size_t t) { calls[t]++; });
    int threads = 0;
    while (threads < kMany && calls[threads].load() == 1) threads++;
    for (int t = threads; t < kMany; t++)
      if (calls[t].load() != 0) std::exit(3);
    std::exit(threads > 1 && threads < kMany ? 0 : 4);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "");
}
#endif

}  // namespace
