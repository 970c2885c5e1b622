// The accelerated fit against the force steps, per pass over the pairs:
//
//   AccelPass/N/dim    one energy-and-gradient pass of the accelerated fit
//                      on one thread (counter ns_per_pair: per unordered pair)
//   StepPass/N/dim     one force step on one thread, the same layout
//                      (ns_per_pair likewise)
//
// tools/compare-fits.py compares the whole fits (passes, correlation,
// layout and time) on real data; tools/thread-ratios.sh their threads.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <vector>

#include "accelfit.h"
#include "affimap/stages.h"

namespace {

std::vector<double> uniform(std::size_t len, unsigned seed) {
  std::mt19937 g(seed);
  std::vector<double> v(len);
  for (double& x : v) x = static_cast<double>(g()) / 4294967296.0;
  return v;
}

void pairs_counter(benchmark::State& state, std::size_t n) {
  const double pairs = static_cast<double>(n) * static_cast<double>(n - 1) / 2.0;
  state.counters["ns_per_pair"] =
      benchmark::Counter(pairs * static_cast<double>(state.iterations()) / 1e9,
                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void AccelPass(benchmark::State& state) {
  const std::size_t n = static_cast<std::size_t>(state.range(0)), dim = static_cast<std::size_t>(state.range(1));
  const std::vector<double> x = uniform(n * dim, 1), u = uniform(n * n, 2);
  std::vector<double> delta(n * n, -1.0), grad(n * dim), rowE(n);
  for (std::size_t i = 0; i < n; i++)
    for (std::size_t j = i + 1; j < n; j++) delta[i * n + j] = delta[j * n + i] = 0.2 + u[i * n + j];
  AccelScratch sc;
  for (auto _ : state) benchmark::DoNotOptimize(accel_pass(x.data(), delta.data(), n, dim, 0.8, grad.data(),
                                                           rowE.data(), sc, 1));
  pairs_counter(state, n);
}

void StepPass(benchmark::State& state) {
  const int n = static_cast<int>(state.range(0)), dim = static_cast<int>(state.range(1));
  const std::vector<double> rows = uniform(static_cast<std::size_t>(n) * 16, 3);
  affimap::Fit fit = affimap::start_fit(affimap::make_data(n, 16, rows), affimap::Mode::correlation, dim, {});
  fit.threads = 1;
  affimap::raw_affinities(fit);
  affimap::process_affinities(fit);
  affimap::fixed_exponent(fit);
  affimap::log_affinities(fit);
  affimap::begin_phase(fit, 1, false, fit.logaffsum);
  affimap::PhaseRules rules;
  rules.climbs = affimap::Climbs::continue_on;
  const std::vector<double> start = fit.co_ords;
  for (auto _ : state) {
    state.PauseTiming();
    fit.co_ords = start;
    state.ResumeTiming();
    benchmark::DoNotOptimize(affimap::step(fit, rules).force);
  }
  pairs_counter(state, static_cast<std::size_t>(n));
}

}  // namespace

BENCHMARK(AccelPass)->Args({1000, 10})->Args({2000, 10})->Args({1000, 2})->Unit(benchmark::kMillisecond);
BENCHMARK(StepPass)->Args({1000, 10})->Args({2000, 10})->Args({1000, 2})->Unit(benchmark::kMillisecond);
