// Force step and fit benchmarks, each with the floor it is measured against.
//
//   Step/N/dim        one force step (dim 0 means N - 1) on the step's
//                     threads; its counters carry the step's floor, measured
//                     in the same repetition right after the steps (below)
//   StepOneThread     the same step on one thread
//   StepPlain         the same step written as the plain loops of one pass
//                     per stage, for comparison
//   FitSteps/N        a fit of clustered correlation data at dim 10, up to
//                     1000 steps of the first phase (the time is the fit's;
//                     the counters give its steps and steps per second)
//   Fit               the whole fit of the bundled example (both phases)
//   Affinities/N      pair affinities of an N x N count matrix (square mode)
//
// The floor of a step is the work no step can avoid, made the fastest way
// this machine knows, on one thread:
//  - libm: one log and one exp a pair, on the step's own inputs (its
//    rescaled distances and target exponents, sampled in pair order), the
//    log calls grouped by the path libm's log takes so that its branch is
//    always predicted;
//  - arithmetic: per pair and co-ordinate the distance's difference, square
//    and sum and the force's difference, product and two sums (5 additions,
//    2 multiplications), and one square root a pair, as four-lane AVX2
//    operations on independent registers.
// Each is timed on a fixed number of calls or operations and scaled to the
// step's count (counters libm_ms and arith_ms, serial); the report divides
// their sum by the step's threads.  This file uses only the program's
// public step interface, so it also builds against earlier versions of the
// program (tools/perf-report.sh measures the build it started from so).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "correlrows.h"
#include "io.h"
#include "affimap/stages.h"
#include "exponent.h"
#include "parallel.h"
#include "plain_step.h"
#include "smoothrows.h"
#include "utils.h"

namespace {

// Sends standard output to /dev/null while it lives (steps print a line).
struct Quiet {
  int saved;
  Quiet() {
    std::fflush(stdout);
    saved = dup(1);
    int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    close(null);
  }
  ~Quiet() {
    std::fflush(stdout);
    dup2(saved, 1);
    close(saved);
  }
};

// Large arrays on huge pages where the system allows it, as the program
// allocates them.
void huge_assign(std::vector<double>& v, std::size_t count) {
  std::vector<double>().swap(v);
  v.reserve(count);
  const std::uintptr_t page = std::uintptr_t{1} << 21;
  std::uintptr_t b = (reinterpret_cast<std::uintptr_t>(v.data()) + page - 1) & ~(page - 1);
  std::uintptr_t e = (reinterpret_cast<std::uintptr_t>(v.data() + count)) & ~(page - 1);
  if (getenv("NOHUGE") == nullptr && e > b) madvise(reinterpret_cast<void*>(b), e - b, MADV_HUGEPAGE);
  v.assign(count, 0.0);
}

double distance(const double* a, const double* b, int n) {
  double s = 0.0;
  for (int k = 0; k < n; k++) {
    const double d = a[k] - b[k];
    s = d * d + s;
  }
  return std::sqrt(s);
}

// The fit the benchmarks step.
affimap::Fit ws;
affimap::PhaseRules step_rules;

// A step as the phase takes it: 1 moved, 0 climbed or still, -1 fault.
int iterate(double* aaa, int dropzeros, double bbb, double alphafactor, double momentum, double logaffsum) {
  ws.bbb = bbb;
  ws.logaffsum = logaffsum;
  ws.dropzeros = dropzeros != 0;
  step_rules.alphafactor = alphafactor;
  step_rules.momentum = momentum;
  const affimap::Step r = affimap::step(ws, step_rules);
  *aaa = ws.aaa;
  return r.outcome == affimap::Outcome::moved ? 1 : r.outcome == affimap::Outcome::fault ? -1 : 0;
}

void iterate_init(int dropzeros) { affimap::begin_phase(ws, dropzeros + 1, dropzeros != 0, 0.0); }

void workspace_arrays(int n, int dim) {
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  ws.n = n;
  ws.items = n;
  ws.dim = dim;
  huge_assign(ws.affinities, nn);
  huge_assign(ws.paffinities, nn);
  huge_assign(ws.ppaffinities, nn);
  huge_assign(ws.distances, nn);
  ws.co_ords.assign(static_cast<std::size_t>(n) * dim, 0.0);
  ws.forces.assign(ws.co_ords.size(), 0.0);
  ws.lastforces.assign(ws.co_ords.size(), 0.0);
}

// A workspace as the run leaves it before the fit: random layout, counts
// with some zeros, log affinities of a few clusters.
double setup(int n, int dim) {
  std::mt19937_64 gen(n * 7919 + dim);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  workspace_arrays(n, dim);
  for (double& c : ws.co_ords) c = u(gen);
  double logaffsum = 0.0;
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      double raw = u(gen) < 0.3 ? 0.0 : std::floor(1 + 20 * u(gen));
      double aff = (i % 8 == j % 8 ? 0.5 : 0.05) * (0.5 + u(gen));
      ws.affinities[i * std::size_t(n) + j] = ws.affinities[j * std::size_t(n) + i] = raw;
      double l = std::log(aff);
      ws.paffinities[i * std::size_t(n) + j] = ws.paffinities[j * std::size_t(n) + i] = l;
      logaffsum = l + logaffsum;
    }
  return logaffsum;
}

double now_ms() {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Fastest of `reps` runs of f, in ms.
template <class F>
double fastest(int reps, F f) {
  double best = 1e300;
  for (int r = 0; r < reps; r++) {
    const double t0 = now_ms();
    f();
    best = std::min(best, now_ms() - t0);
  }
  return best;
}

// ---- the floor --------------------------------------------------------------

// This libm's log takes a short path for arguments in [1 - 1/16,
// 1 + 0x1.09p-4) and its main path for the others.
bool near_one(double x) { return x >= 1.0 - 0x1p-4 && x < 1.0 + 0x1.09p-4; }

// ns a pair for one log and one exp, on the inputs a step takes after the
// steps just timed: windows of consecutive pairs in pair order from four
// places of the triangle (rescaled distances, and (aaa - paff) / bbb with
// the intercept of the last step).  The logs are called near-one first,
// then the rest; or, with `in_order`, in pair order.
double libm_ns_per_pair(double aaa, double bbb, bool in_order = false) {
  const std::size_t n = static_cast<std::size_t>(ws.n);
  const std::size_t kWindow = 4096;
  std::vector<double> d, x;
  for (int w = 0; w < 4; w++) {
    std::size_t i = (n - 1) * w / 5, j = i + 1;
    for (std::size_t k = 0; k < kWindow && i + 1 < n; k++) {
      d.push_back(ws.distances[i * n + j]);
      x.push_back((aaa - ws.paffinities[i * n + j]) / bbb);
      if (++j == n) j = ++i + 1;
    }
  }
  std::vector<double> grouped;
  for (double v : d)
    if (in_order || near_one(v)) grouped.push_back(v);
  for (double v : d)
    if (!in_order && !near_one(v)) grouped.push_back(v);
  std::vector<double> out(d.size());
  const double ms = fastest(7, [&] {
    for (std::size_t k = 0; k < grouped.size(); k++) out[k] = std::log(grouped[k]);
    for (std::size_t k = 0; k < x.size(); k++) out[k] = std::exp(x[k]) + out[k];
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  });
  return ms * 1e6 / static_cast<double>(d.size());
}

#if defined(__x86_64__)
// ns per pair and co-ordinate for 5 additions and 2 multiplications on four
// lanes: rounds of 10 additions and 4 multiplications on 14 independent
// registers do 8 pair-co-ordinates each.  (No lambdas here: they would not
// take the function's target.)
__attribute__((target("avx2"))) double arith_ns_per_pair_coordinate() {
  const long rounds = 2000000;
  volatile double one = 1.0, nil = 0.0;
  double best = 1e300;
  for (int rep = 0; rep < 5; rep++) {
    const double t0 = now_ms();
    const __m256d m = _mm256_set1_pd(one), z = _mm256_set1_pd(nil);
    __m256d a0 = _mm256_add_pd(z, m), a1 = _mm256_add_pd(a0, m), a2 = _mm256_add_pd(a1, m);
    __m256d a3 = _mm256_add_pd(a2, m), a4 = _mm256_add_pd(a3, m), a5 = _mm256_add_pd(a4, m);
    __m256d a6 = _mm256_add_pd(a5, m), a7 = _mm256_add_pd(a6, m), a8 = _mm256_add_pd(a7, m);
    __m256d a9 = _mm256_add_pd(a8, m), b0 = m, b1 = a0, b2 = a1, b3 = a2;
    for (long t = 0; t < rounds; t++) {
      a0 = _mm256_add_pd(a0, z), a1 = _mm256_add_pd(a1, z), a2 = _mm256_add_pd(a2, z);
      a3 = _mm256_add_pd(a3, z), a4 = _mm256_add_pd(a4, z), a5 = _mm256_add_pd(a5, z);
      a6 = _mm256_add_pd(a6, z), a7 = _mm256_add_pd(a7, z), a8 = _mm256_add_pd(a8, z);
      a9 = _mm256_add_pd(a9, z);
      b0 = _mm256_mul_pd(b0, m), b1 = _mm256_mul_pd(b1, m), b2 = _mm256_mul_pd(b2, m);
      b3 = _mm256_mul_pd(b3, m);
    }
    __m256d s = _mm256_add_pd(_mm256_add_pd(_mm256_add_pd(a0, a1), _mm256_add_pd(a2, a3)),
                              _mm256_add_pd(_mm256_add_pd(a4, a5), _mm256_add_pd(a6, a7)));
    s = _mm256_add_pd(_mm256_add_pd(s, _mm256_add_pd(a8, a9)),
                      _mm256_add_pd(_mm256_add_pd(b0, b1), _mm256_add_pd(b2, b3)));
    benchmark::DoNotOptimize(_mm256_cvtsd_f64(s));
    best = std::min(best, now_ms() - t0);
  }
  return best * 1e6 / (8.0 * rounds);
}

// ns a pair for its square root: four pairs to a vsqrtpd, over a buffer in
// the first-level cache, read and written as a step would.
__attribute__((target("avx2"))) double sqrt_ns_per_pair() {
  const int size = 2048, rounds = 500;
  static double in[size], out[size];
  for (int k = 0; k < size; k++) in[k] = 0.5 + k * 0x1p-10;
  double best = 1e300;
  for (int rep = 0; rep < 5; rep++) {
    const double t0 = now_ms();
    for (int t = 0; t < rounds; t++) {
      for (int k = 0; k < size; k += 4) _mm256_storeu_pd(out + k, _mm256_sqrt_pd(_mm256_loadu_pd(in + k)));
      benchmark::ClobberMemory();
    }
    best = std::min(best, now_ms() - t0);
  }
  return best * 1e6 / (static_cast<double>(size) * rounds);
}
#endif

// ns a term of a sum taken in order, s = x + s: the latency of one
// addition, since each waits for the one before.
double chain_ns_per_term() {
  std::vector<double> x(4096, 0x1p-20);
  double s = 0.0;
  const double ms = fastest(5, [&] {
    for (int r = 0; r < 64; r++)
      for (double v : x) s = v + s;
    benchmark::DoNotOptimize(s);
  });
  return ms * 1e6 / (64.0 * x.size());
}

// The floor's counters for a step of the current workspace, and beside
// them (not part of the floor) the libm calls in pair order and the two
// sums a step takes in pair order (the normalising sum, and the fit's
// three sums side by side), each a chain of dependent additions.
void floor_counters(benchmark::State& state, double aaa, double bbb) {
  const double pairs = 0.5 * ws.n * (ws.n - 1.0);
  state.counters["libm_ms"] = pairs * libm_ns_per_pair(aaa, bbb) * 1e-6;
  state.counters["libm_in_order_ms"] = pairs * libm_ns_per_pair(aaa, bbb, true) * 1e-6;
  state.counters["sums_ms"] = 2.0 * pairs * chain_ns_per_term() * 1e-6;
#if defined(__x86_64__)
  if (__builtin_cpu_supports("avx2"))
    state.counters["arith_ms"] =
        pairs * (ws.dim * arith_ns_per_pair_coordinate() + sqrt_ns_per_pair()) * 1e-6;
#endif
}

// ---- steps --------------------------------------------------------------------

int dim_of(benchmark::State& state) {
  return state.range(1) == 0 ? static_cast<int>(state.range(0)) - 1 : static_cast<int>(state.range(1));
}

void run_steps(benchmark::State& state, int threads) {
  const int n = static_cast<int>(state.range(0));
  const int dim = dim_of(state);
  double logaffsum = setup(n, dim);
  ws.threads = threads;
  double aaa = 0.0;
  {
    Quiet q;
    iterate_init(0);
    iterate(&aaa, 0, 4.0, 0.1, 0.0, logaffsum);  // sets the step size
    for (auto _ : state) {
      iterate(&aaa, 0, 4.0, 0.1, 0.0, logaffsum);
      benchmark::DoNotOptimize(aaa);
    }
  }
  ws.threads = 0;
  state.counters["pairs"] = 0.5 * n * (n - 1.0);
  state.counters["dim"] = dim;
  state.counters["threads"] = threads > 0 ? threads : par::default_threads();
  floor_counters(state, aaa, 4.0);
}

void Step(benchmark::State& state) { run_steps(state, 0); }
void StepOneThread(benchmark::State& state) { run_steps(state, 1); }

void StepPlain(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int dim = dim_of(state);
  double logaffsum = setup(n, dim);
  // The plain loops of the unit tests, on a copy of the same state.
  Plain p;
  p.print = false;
  p.n = n;
  p.dim = dim;
  p.affinities = ws.affinities;
  p.paffinities = ws.paffinities;
  p.distances = ws.distances;
  p.co_ords = ws.co_ords;
  p.forces = ws.forces;
  p.lastforces = ws.lastforces;
  p.co_ord.assign(dim, 0.0);
  p.init(0);
  double aaa;
  for (auto _ : state) benchmark::DoNotOptimize(p.step(&aaa, 0, 4.0, 0.1, 0.0, logaffsum));
  state.counters["pairs"] = 0.5 * n * (n - 1.0);
  state.counters["dim"] = dim;
  state.counters["threads"] = 1;
}

// ---- fits ----------------------------------------------------------------------

// The run's state before its first phase, for clustered correlation data:
// n rows of 24 values around one of 12 cluster centres, affinities
// (1 + r)^2, a random start layout in `dim` co-ordinates with its
// normalised distances, and -b4.  Returns logaffsum.
double setup_fit(int n, int dim) {
  const int items = 24, clusters = 12;
  std::mt19937_64 gen(4242 + n);
  std::normal_distribution<double> normal;
  std::vector<double> centre(static_cast<std::size_t>(clusters) * items), data(static_cast<std::size_t>(n) * items);
  for (double& v : centre) v = normal(gen);
  for (int i = 0; i < n; i++)
    for (int k = 0; k < items; k++) data[i * items + k] = centre[(i % clusters) * items + k] + 0.8 * normal(gen);
  workspace_arrays(n, dim);
  correlrows(ws.ppaffinities.data(), data.data(), n, items);
  processaffinity_c(ws.ppaffinities.data(), n);
  double logaffsum = 0.0;
  const std::size_t nn = static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < nn; i++)
    for (std::size_t j = i + 1; j < nn; j++) {
      const double l = std::log(ws.ppaffinities[i * nn + j]);
      ws.paffinities[i * nn + j] = ws.paffinities[j * nn + i] = l;
      logaffsum = l + logaffsum;
    }
  init_co_ords(ws.co_ords.data(), dim, n, 0);
  for (std::size_t i = 0; i < nn; i++)
    for (std::size_t j = i + 1; j < nn; j++)
      ws.distances[i * nn + j] = ws.distances[j * nn + i] =
          distance(&ws.co_ords[i * dim], &ws.co_ords[j * dim], dim);
  normalise(ws.co_ords.data(), ws.distances.data(), n, dim);
  return logaffsum;
}

void FitSteps(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int dim = 10, limit = 1000;
  const double logaffsum = setup_fit(n, dim);
  const std::vector<double> start = ws.co_ords, startd = ws.distances;
  long steps = 0;
  double seconds = 0.0;
  {
    Quiet q;
    for (auto _ : state) {
      state.PauseTiming();
      ws.co_ords = start;
      std::copy(startd.begin(), startd.end(), ws.distances.begin());
      std::fill(ws.forces.begin(), ws.forces.end(), 0.0);
      std::fill(ws.lastforces.begin(), ws.lastforces.end(), 0.0);
      state.ResumeTiming();
      const double t0 = now_ms();
      double aaa = 0.0;
      iterate_init(0);
      for (int s = 0; s < limit; s++) {
        steps++;
        if (iterate(&aaa, 0, 4.0, 0.1, 0.0, logaffsum) == 0) break;
      }
      seconds += (now_ms() - t0) * 1e-3;
    }
  }
  state.counters["steps"] = static_cast<double>(steps) / state.iterations();
  state.counters["steps_per_s"] = static_cast<double>(steps) / seconds;
  state.counters["threads"] = par::default_threads();
}

// The bundled example, as `affimap -m2 -g -d2` fits it.
std::string example_path() {
  std::string here = __FILE__;
  return here.substr(0, here.rfind('/')) + "/../examples/gpl3-words.txt";
}

void Fit(benchmark::State& state) {
  const std::string path = example_path();
  int n = 0, items = 0;
  double bbb = -1.0, logaffsum = 0.0;
  std::vector<double> start;
  {
    Quiet q;
    affimap::Data data;
    try {
      data = affimap::load_data(path, affimap::Mode::square);
    } catch (const affimap::Error&) {
    }
    n = data.n;
    items = data.items;
    if (n == 0 || n != items) {
      state.SkipWithError("cannot read the bundled example");
      return;
    }
    setup(n, 2);
    ws.affinities = std::move(data.values);
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++) ws.affinities[j * n + i] = ws.affinities[i * n + j];
    init_co_ords(ws.co_ords.data(), 2, n, 0);
    smoothrows(ws.ppaffinities.data(), ws.affinities.data(), n, n);
    processaffinity_s(ws.ppaffinities.data(), n);
    int t0 = 0, t1 = 0, t2 = 0;
    setexponent(ws.ppaffinities.data(), n, &bbb, &t0, &t1, &t2);
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++) {
        double l = std::log(ws.ppaffinities[i * n + j]);
        ws.paffinities[i * n + j] = ws.paffinities[j * n + i] = l;
        logaffsum = l + logaffsum;
      }
    start = ws.co_ords;
  }
  double logaffsum2 = 0.0;
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++)
      if (!(ws.affinities[i * n + j] < 2.220446049250313e-16)) logaffsum2 = ws.paffinities[i * n + j] + logaffsum2;
  long steps = 0;
  {
    Quiet q;
    for (auto _ : state) {
      ws.co_ords = start;
      std::fill(ws.forces.begin(), ws.forces.end(), 0.0);
      std::fill(ws.lastforces.begin(), ws.lastforces.end(), 0.0);
      double aaa = 0.0;
      for (int dz = 0; dz <= 1; dz++) {
        iterate_init(dz);
        for (int s = 0; s < 50000; s++) {
          steps++;
          if (iterate(&aaa, dz, bbb, 0.1, 0.0, dz ? logaffsum2 : logaffsum) == 0) break;
        }
      }
    }
  }
  state.counters["steps_per_s"] = benchmark::Counter(static_cast<double>(steps), benchmark::Counter::kIsRate);
  state.counters["steps"] = static_cast<double>(steps) / state.iterations();
  state.counters["pairs"] = 0.5 * n * (n - 1.0);
  state.counters["libm_ms"] = 0.5 * n * (n - 1.0) * libm_ns_per_pair(0.0, 4.0) * 1e-6;
}

// Counts of a few clusters of words, about 2.5 bytes a value in text.
void Affinities(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  std::mt19937_64 gen(n);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  std::vector<double> counts(static_cast<std::size_t>(n) * n), pp(counts.size());
  for (int i = 0; i < n; i++)
    for (int j = i; j < n; j++) {
      double c = std::floor(-std::log(1.0 - u(gen)) * (i % 8 == j % 8 ? 12.0 : 2.0));
      counts[i * std::size_t(n) + j] = counts[j * std::size_t(n) + i] = c;
    }
  Quiet q;
  for (auto _ : state) {
    smoothrows(pp.data(), counts.data(), n, n);
    processaffinity_s(pp.data(), n);
    benchmark::DoNotOptimize(pp.data());
  }
}

}  // namespace

// Steps at dim 2, 5, 10, 20 and N - 1 (0 here).  The largest take seconds a
// step: run them with few repetitions.
BENCHMARK(Step)
    ->ArgsProduct({{500}, {2, 0}})
    ->ArgsProduct({{1000, 2000, 5000}, {2, 5, 10, 20, 0}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(StepOneThread)
    ->Args({2000, 2})
    ->Args({2000, 10})
    ->Args({5000, 10})
    ->Args({1000, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(StepPlain)->Args({500, 2})->Args({2000, 2})->Args({2000, 10})->Args({500, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(FitSteps)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime()->Iterations(1);
BENCHMARK(Fit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Affinities)->Arg(500)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
