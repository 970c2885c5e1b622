// The accelerated fit: its pass is the energy's gradient, with the same
// bits on any thread count; its fits reach the force steps' correlation in
// a fraction of their passes, with the same bits on every run and thread
// count; pairs left out stay out.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "accelfit.h"
#include "affimap/stages.h"
#include "helpers.h"

namespace {

using testutil::bits;

// Uniform values in [0, 1) from the raw generator (portable bits).
std::vector<double> uniform(std::size_t len, unsigned seed) {
  std::mt19937 g(seed);
  std::vector<double> v(len);
  for (double& x : v) x = static_cast<double>(g()) / 4294967296.0;
  return v;
}

// A symmetric pair table with a few pairs left out (negative).
std::vector<double> table(std::size_t n, unsigned seed) {
  const std::vector<double> u = uniform(n * n, seed);
  std::vector<double> delta(n * n, -1.0);
  for (std::size_t i = 0; i < n; i++)
    for (std::size_t j = i + 1; j < n; j++)
      delta[i * n + j] = delta[j * n + i] = (i * 7 + j) % 23 == 0 ? -1.0 : 0.2 + u[i * n + j];
  return delta;
}

TEST(AccelFit, PassIsTheEnergysGradient) {
  const std::size_t n = 9, dim = 3;
  std::vector<double> x = uniform(n * dim, 1), delta = table(n, 2), grad(n * dim), rowE(n), g2(n * dim);
  AccelScratch sc;
  const double e = accel_pass(x.data(), delta.data(), n, dim, 1.3, grad.data(), rowE.data(), sc, 1);
  for (std::size_t k = 0; k < n * dim; k++) {
    const double h = 1e-6, keep = x[k];
    x[k] = keep + h;
    const double up = accel_pass(x.data(), delta.data(), n, dim, 1.3, g2.data(), rowE.data(), sc, 1);
    x[k] = keep - h;
    const double down = accel_pass(x.data(), delta.data(), n, dim, 1.3, g2.data(), rowE.data(), sc, 1);
    x[k] = keep;
    EXPECT_NEAR((up - down) / (2 * h), grad[k], 1e-6 * (1.0 + std::fabs(grad[k]))) << "co-ordinate " << k;
  }
  EXPECT_TRUE(std::isfinite(e));
}

TEST(AccelFit, PassHasTheSameBitsOnAnyThreadCount) {
  const std::size_t n = 301, dim = 7;
  const std::vector<double> x = uniform(n * dim, 3), delta = table(n, 4);
  std::vector<double> g1(n * dim), rowE(n);
  AccelScratch sc;
  const double e1 = accel_pass(x.data(), delta.data(), n, dim, 0.7, g1.data(), rowE.data(), sc, 1);
  for (int threads : {2, 3, 4, 8}) {
    std::vector<double> g(n * dim);
    const double e = accel_pass(x.data(), delta.data(), n, dim, 0.7, g.data(), rowE.data(), sc, threads);
    EXPECT_EQ(bits(e), bits(e1)) << threads << " threads";
    EXPECT_EQ(bits(g), bits(g1)) << threads << " threads";
  }
}

// Rows of `items` values around `groups` centres.
affimap::Data clustered(int n, int items, int groups, unsigned seed) {
  const std::vector<double> centre = uniform(static_cast<std::size_t>(groups * items), seed);
  const std::vector<double> noise = uniform(static_cast<std::size_t>(n * items), seed + 1);
  std::vector<double> v(static_cast<std::size_t>(n * items));
  for (int i = 0; i < n; i++)
    for (int k = 0; k < items; k++)
      v[static_cast<std::size_t>(i * items + k)] =
          centre[static_cast<std::size_t>((i % groups) * items + k)] + 0.6 * noise[static_cast<std::size_t>(i * items + k)];
  return affimap::make_data(n, items, std::move(v));
}

struct Outcome {
  affimap::PhaseEnd end;
  double correlation = 0.0;
  std::vector<double> layout;
  double aaa = 0.0;
};

Outcome fit(const affimap::Data& data, int dim, bool accelerated, int threads) {
  affimap::Fit f = affimap::start_fit(data, affimap::Mode::correlation, dim, affimap::Start{});
  f.threads = threads;
  affimap::raw_affinities(f);
  affimap::process_affinities(f);
  affimap::check_affinities(f);
  affimap::derive_exponent(f);
  affimap::log_affinities(f);
  affimap::begin_phase(f, 1, false, f.logaffsum);
  Outcome o;
  if (accelerated) {
    o.end = affimap::run_phase_accelerated(f, affimap::AccelRules{});
  } else {
    affimap::PhaseRules rules;
    rules.climbs = affimap::Climbs::continue_on;
    o.end = affimap::run_phase(f, affimap::with_default_settle(rules));
  }
  const affimap::Result r = affimap::finish_fit(f);
  o.correlation = r.correlation;
  o.layout = f.co_ords;
  o.aaa = r.aaa;
  return o;
}

// The table: sizes, dimensions and groups of generated data; the
// accelerated fit ends by its rule, at the steps' correlation (+-0.002), in
// at most a quarter of their passes.
TEST(AccelFit, ReachesTheStepsCorrelationInFewerPasses) {
  const struct {
    int n, items, dim, groups;
    unsigned seed;
  } cases[] = {{40, 6, 5, 3, 11}, {80, 10, 10, 4, 12}, {100, 8, 10, 3, 14}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "n " << c.n << ", dim " << c.dim);
    const affimap::Data data = clustered(c.n, c.items, c.groups, c.seed);
    const Outcome step = fit(data, c.dim, false, 1), fast = fit(data, c.dim, true, 1);
    EXPECT_EQ(fast.end.ending, affimap::Ending::settled);
    EXPECT_NEAR(fast.correlation, step.correlation, 0.002);
    EXPECT_LE(4 * fast.end.moves, step.end.moves);
  }
}

TEST(AccelFit, SameBitsOnEveryRunAndThreadCount) {
  const affimap::Data data = clustered(150, 8, 4, 21);
  const Outcome one = fit(data, 10, true, 1);
  for (int threads : {1, 2, 3}) {
    const Outcome o = fit(data, 10, true, threads);
    EXPECT_EQ(bits(o.layout), bits(one.layout)) << threads << " threads";
    EXPECT_EQ(bits(o.correlation), bits(one.correlation)) << threads << " threads";
    EXPECT_EQ(o.end.moves, one.end.moves) << threads << " threads";
  }
}

// Square mode with pairs of affinity 0 left out, through both phases: the
// pairs left out take no part (their targets would be infinite).
TEST(AccelFit, LeavesOutThePairsLeftOut) {
  const std::string path = std::string(AFFIMAP_SOURCE_DIR) + "/tests/data/square10zeros.txt";
  affimap::Data data = affimap::load_data(path, affimap::Mode::square);
  affimap::Fit f = affimap::start_fit(std::move(data), affimap::Mode::square, 3, affimap::Start{});
  f.zeros = affimap::Zeros::leave_out;
  affimap::raw_affinities(f);
  affimap::process_affinities(f);
  affimap::check_affinities(f);
  ASSERT_GT(affimap::apply_zeros(f).zeros, 0);
  affimap::derive_exponent(f);
  affimap::log_affinities(f);
  affimap::begin_phase(f, 1, false, f.logaffsum);
  affimap::run_phase_accelerated(f, affimap::AccelRules{});
  const affimap::SecondPhase second = affimap::second_phase(f);
  affimap::begin_phase(f, 2, true, second.logaffsum);
  affimap::run_phase_accelerated(f, affimap::AccelRules{});
  const affimap::Result r = affimap::finish_fit(f);
  EXPECT_TRUE(std::isfinite(r.aaa));
  EXPECT_TRUE(std::isfinite(r.correlation));
  EXPECT_LT(r.correlation, -0.3);
}

}  // namespace
