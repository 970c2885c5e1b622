// Force step and fit benchmarks, each with the floor it is measured against.
//
//   Step/N/dim        one force step (dim 0 means N - 1), on the step's threads
//   StepOneThread     the same step on one thread
//   StepPlain         the same step written as the plain loops of one pass
//                     per stage, for comparison
//   LibmFloor/N       one sqrt, one log and one exp per pair, serially: the
//                     libm work a step cannot avoid (divide by the cores)
//   ArithFloor/N/dim  the multiplications and additions a step must make
//                     per pair and co-ordinate (2 and 5), as packed SSE2
//                     operations on independent registers, serially
//   Fit               the whole fit of the bundled example (both phases)
//   Affinities/N      pair affinities of an N x N count matrix (square mode)
//
// The counters carry what the report script needs: pairs, threads, flops.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "iterate.h"
#include "parallel.h"
#include "smoothrows.h"
#include "utils.h"
#include "workspace.h"
#include "io.h"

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

// A workspace as the run leaves it before the fit: random layout, counts
// with some zeros, log affinities of a few clusters.
double setup(int n, int dim) {
  std::mt19937_64 gen(n * 7919 + dim);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  const std::size_t nn = static_cast<std::size_t>(n) * n;
  ws.N = n;
  ws.items = n;
  ws.dim = dim;
  huge_assign(ws.affinities, nn);
  huge_assign(ws.paffinities, nn);
  huge_assign(ws.ppaffinities, nn);
  huge_assign(ws.distances, nn);
  ws.co_ords.resize(static_cast<std::size_t>(n) * dim);
  ws.forces.assign(ws.co_ords.size(), 0.0);
  ws.lastforces.assign(ws.co_ords.size(), 0.0);
  ws.co_ord.assign(dim, 0.0);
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

void run_steps(benchmark::State& state, int threads) {
  const int n = static_cast<int>(state.range(0));
  const int dim = state.range(1) == 0 ? n - 1 : static_cast<int>(state.range(1));
  double logaffsum = setup(n, dim);
  iterate_set_threads(threads);
  {
    Quiet q;
    double aaa;
    iterate_init(0);
    iterate(&aaa, 0, 4.0, 0.1, 0.0, logaffsum);  // sets the step size
    for (auto _ : state) {
      iterate(&aaa, 0, 4.0, 0.1, 0.0, logaffsum);
      benchmark::DoNotOptimize(aaa);
    }
  }
  iterate_set_threads(0);
  state.counters["pairs"] = 0.5 * n * (n - 1.0);
  state.counters["dim"] = dim;
  state.counters["threads"] = threads > 0 ? threads : par::default_threads();
}

void Step(benchmark::State& state) { run_steps(state, 0); }
void StepOneThread(benchmark::State& state) { run_steps(state, 1); }

// One step as plain loops (one pass per stage), on the same workspace.
double alpha_plain = -1.0, force_plain = -1.0;
int plain_step(double* aaa, double bbb, double alphafactor, double momentum, double logaffsum) {
  const int n = ws.N, dim = ws.dim;
  double* c = ws.co_ords.data();
  double* D = ws.distances.data();
  double* co_ord = ws.co_ord.data();
  double* f = ws.forces.data();
  double* lf = ws.lastforces.data();
  for (int i = 0; i < n - 1; i++)
    for (int j = i + 1; j < n; j++) {
      for (int k = 0; k < dim; k++) co_ord[k] = c[i * dim + k] - c[j * dim + k];
      double d = mag(co_ord, dim);
      D[i * std::size_t(n) + j] = D[j * std::size_t(n) + i] = d;
    }
  normalise(c, D, n, dim);
  double logsumdist = 0.0, sumdist = 0.0;
  for (int i = 0; i < n - 1; i++)
    for (int j = i + 1; j < n; j++) {
      double d = D[i * std::size_t(n) + j];
      logsumdist = std::log(d) + logsumdist;
      sumdist = d + sumdist;
    }
  for (int k = 0; k < n * dim; k++) lf[k] = f[k], f[k] = 0.0;
  *aaa = (bbb * logsumdist + logaffsum) / (n * (n - 1) / 2);
  for (int i = 0; i < n - 1; i++)
    for (int j = i + 1; j < n; j++) {
      for (int k = 0; k < dim; k++) co_ord[k] = c[i * dim + k] - c[j * dim + k];
      double g = std::exp((*aaa - ws.paffinities[i * std::size_t(n) + j]) / bbb) - D[i * std::size_t(n) + j];
      for (int k = 0; k < dim; k++) {
        f[i * dim + k] = co_ord[k] * g + f[i * dim + k];
        f[j * dim + k] = f[j * dim + k] - g * co_ord[k];
      }
    }
  double prev = force_plain;
  force_plain = 0.0;
  for (int i = 0; i < n; i++) force_plain = mag(f + i * dim, dim) + force_plain;
  if (alpha_plain < 0) alpha_plain = (alphafactor * sumdist) / ((n - 1) * force_plain), prev = 1 + force_plain;
  if (force_plain > prev) return 0;
  for (int k = 0; k < n * dim; k++) c[k] = (lf[k] * momentum + f[k] * (1.0 - momentum)) * alpha_plain + c[k];
  return 1;
}

void StepPlain(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0));
  const int dim = state.range(1) == 0 ? n - 1 : static_cast<int>(state.range(1));
  double logaffsum = setup(n, dim);
  alpha_plain = -1.0;
  double aaa;
  for (auto _ : state) benchmark::DoNotOptimize(plain_step(&aaa, 4.0, 0.1, 0.0, logaffsum));
  state.counters["pairs"] = 0.5 * n * (n - 1.0);
  state.counters["dim"] = dim;
  state.counters["threads"] = 1;
}

// The step's own libm inputs, sampled evenly over the pairs of a workspace
// after a few steps: squared distances for sqrt, rescaled distances for
// log (many near 1), and target exponents (aaa - paff) / bbb for exp.
struct LibmInputs {
  static constexpr int kSize = 4096;
  double d2[kSize], d[kSize], x[kSize];
  explicit LibmInputs(int n) {
    double logaffsum = setup(n, 2);
    double aaa = 0.0;
    {
      Quiet q;
      iterate_init(0);
      for (int s = 0; s < 3; s++) iterate(&aaa, 0, 4.0, 0.1, 0.0, logaffsum);
    }
    const long pairs = static_cast<long>(n) * (n - 1) / 2;
    long k = 0, next = 0;
    int got = 0;
    for (int i = 0; i < n && got < kSize; i++)
      for (int j = i + 1; j < n && got < kSize; j++, k++) {
        if (k < next) continue;
        const double v = ws.distances[static_cast<std::size_t>(i) * n + j];
        d[got] = v;
        d2[got] = v * v;
        x[got] = (aaa - ws.paffinities[static_cast<std::size_t>(i) * n + j]) / 4.0;
        got++;
        next = got * pairs / kSize;
      }
    for (; got < kSize; got++) d[got] = d[0], d2[got] = d2[0], x[got] = x[0];
  }
};

void LibmFloor(benchmark::State& state) {
  const long n = state.range(0);
  const long pairs = n * (n - 1) / 2;
  static LibmInputs in(2000);
  static double o1[LibmInputs::kSize], o2[LibmInputs::kSize], o3[LibmInputs::kSize];
  for (auto _ : state) {
    for (long p = 0; p < pairs; p += LibmInputs::kSize) {
      const int m = static_cast<int>(std::min<long>(LibmInputs::kSize, pairs - p));
      for (int q = 0; q < m; q++) {
        o1[q] = std::sqrt(in.d2[q]);
        o2[q] = std::log(in.d[q]);
        o3[q] = std::exp(in.x[q]);
      }
      benchmark::ClobberMemory();
    }
    benchmark::DoNotOptimize(o1[0] + o2[0] + o3[0]);
  }
  state.counters["pairs"] = static_cast<double>(pairs);
}

typedef double v2d __attribute__((vector_size(16)));

// Per pair and co-ordinate a step must make 7 floating-point operations:
// the distance's difference, square and sum (3), and the force's
// difference, product and the two items' sums (4).  Two of the seven are
// multiplications.  This loop makes 10 additions and 4 multiplications on
// independent registers per round (28 operations in two lanes), so it runs
// at the machine's throughput for that mix.
void ArithFloor(benchmark::State& state) {
  const long n = state.range(0);
  const long dim = state.range(1) == 0 ? n - 1 : state.range(1);
  const double ops = 0.5 * n * (n - 1.0) * dim * 7;
  const long rounds = static_cast<long>(ops / 28) + 1;
  volatile double one = 1.0, zero = 0.0;
  for (auto _ : state) {
    const v2d m = v2d{one, one}, z = v2d{zero, zero};
    v2d a0 = z + 1, a1 = z + 2, a2 = z + 3, a3 = z + 4, a4 = z + 5, a5 = z + 6, a6 = z + 7, a7 = z + 8,
        a8 = z + 9, a9 = z + 10;
    v2d b0 = m, b1 = m + 1, b2 = m + 2, b3 = m + 3;
    for (long r = 0; r < rounds; r++) {
      a0 = a0 + z, a1 = a1 + z, a2 = a2 + z, a3 = a3 + z, a4 = a4 + z;
      a5 = a5 + z, a6 = a6 + z, a7 = a7 + z, a8 = a8 + z, a9 = a9 + z;
      b0 = b0 * m, b1 = b1 * m, b2 = b2 * m, b3 = b3 * m;
    }
    v2d s = a0 + a1 + a2 + a3 + a4 + a5 + a6 + a7 + a8 + a9 + b0 + b1 + b2 + b3;
    benchmark::DoNotOptimize(s);
  }
  state.counters["flops"] = ops;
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
    if (!getdimension(path.c_str(), &n, &items) || n != items) {
      state.SkipWithError("cannot read the bundled example");
      return;
    }
    setup(n, 2);
    ws.affinities.assign(static_cast<std::size_t>(n) * n, 0.0);
    getaffinity(path.c_str(), ws.affinities.data(), n, n, 1);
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

BENCHMARK(Step)->Args({500, 2})->Args({1000, 2})->Args({2000, 2})->Args({5000, 2})->Args({500, 0})->Args({1000, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StepOneThread)->Args({500, 2})->Args({1000, 2})->Args({2000, 2})->Args({5000, 2})->Args({1000, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(StepPlain)->Args({500, 2})->Args({2000, 2})->Args({5000, 2})->Args({500, 0})->Args({1000, 0})
    ->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(LibmFloor)->Arg(30)->Arg(500)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(ArithFloor)->Args({500, 0})->Args({1000, 0})->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Fit)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Affinities)->Arg(500)->Arg(1000)->Arg(2000)->Arg(5000)->Unit(benchmark::kMillisecond)->UseRealTime();
