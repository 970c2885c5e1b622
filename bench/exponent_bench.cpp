// Triangle exponent search: the fast search alone, and the fast search
// against the straightforward one (same results, and the speed-up).
//
// The straightforward search takes a minute or more at N = 1000, so that
// comparison is registered only when AFFIMAP_BENCH_LONG is set:
//   AFFIMAP_BENCH_LONG=1 affimap_bench --benchmark_filter=SetExponent
#include <benchmark/benchmark.h>

#include <bit>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <vector>

#include "exponent.h"
#include "utils.h"

namespace {

// Kind 0: uniform affinities in (0, 1).  Kind 1: affinities (1 + r)^2 with
// r the correlation of two random rows of 20 normal values, as the
// correlation mode makes them.
std::vector<double> randomaffinities(int n, int kind) {
  std::mt19937_64 gen(12345 + n + kind);
  std::vector<double> m(static_cast<std::size_t>(n) * n, 1.0);
  if (kind == 0) {
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++) m[i * n + j] = m[j * n + i] = unit(gen);
    return m;
  }
  const int items = 20;
  std::normal_distribution<double> normal;
  std::vector<double> x(static_cast<std::size_t>(n) * items);
  for (double& v : x) v = normal(gen);
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      double r = corr(&x[i * items], &x[j * items], items);
      m[i * n + j] = m[j * n + i] = (1 + r) * (1 + r);
    }
  return m;
}

struct Outcome {
  double bbb;
  int t[3];
  double seconds;
};

template <class Fn>
Outcome timed(Fn fn, const std::vector<double>& m, int n) {
  Outcome o{0.0, {0, 0, 0}, 0.0};
  auto start = std::chrono::steady_clock::now();
  fn(m.data(), n, &o.bbb, &o.t[0], &o.t[1], &o.t[2]);
  o.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return o;
}

void BM_SetExponentFast(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> m = randomaffinities(n, static_cast<int>(state.range(1)));
  double bbb;
  int t0, t1, t2;
  for (auto _ : state) {
    setexponent(m.data(), n, &bbb, &t0, &t1, &t2);
    benchmark::DoNotOptimize(bbb);
  }
  state.counters["bbb"] = bbb;
}

// One run of each search on the same matrix; the reported time is the fast
// one's, the counters give both, their ratio, and whether the exponent bits
// and the recorded triangle agree (same = 1).
void BM_SetExponentVersusStraightforward(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::vector<double> m = randomaffinities(n, static_cast<int>(state.range(1)));
  for (auto _ : state) {
    Outcome slow = timed(setexponent_reference, m, n);
    Outcome fast = timed(
        [](const double* a, int k, double* b, int* t0, int* t1, int* t2) { setexponent(a, k, b, t0, t1, t2); }, m, n);
    state.SetIterationTime(fast.seconds);
    bool same = std::bit_cast<std::uint64_t>(slow.bbb) == std::bit_cast<std::uint64_t>(fast.bbb) &&
                slow.t[0] == fast.t[0] && slow.t[1] == fast.t[1] && slow.t[2] == fast.t[2];
    state.counters["straight_s"] = slow.seconds;
    state.counters["fast_s"] = fast.seconds;
    state.counters["ratio"] = slow.seconds / fast.seconds;
    state.counters["same"] = same ? 1 : 0;
    state.counters["bbb"] = fast.bbb;
  }
}

void registerall() {
  const bool full = std::getenv("AFFIMAP_BENCH_LONG") != nullptr;
  auto* fast = benchmark::RegisterBenchmark("BM_SetExponentFast", BM_SetExponentFast);
  fast->ArgsProduct({{200, 1000, 2000, 5000}, {0, 1}});
  fast->Unit(benchmark::kMillisecond)->UseRealTime();
  auto* versus = benchmark::RegisterBenchmark("BM_SetExponentVersusStraightforward",
                                              BM_SetExponentVersusStraightforward);
  versus->ArgsProduct({{200}, {0, 1}});
  if (full) versus->ArgsProduct({{1000}, {0, 1}});
  versus->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
}

const int registered = (registerall(), 0);

}  // namespace
