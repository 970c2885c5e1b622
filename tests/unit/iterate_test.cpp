#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "helpers.h"
#include "iterate.h"
#include "kernels.h"
#include "utils.h"
#include "workspace.h"

namespace {

using testutil::bits;
using testutil::stdout_of;

// The force step written as one plain loop per stage, with its own copy of
// the state: the yardstick for the parallel, vectorised step.
struct Plain {
  int n = 0, dim = 0;
  std::vector<double> affinities, paffinities, distances, co_ords, forces, lastforces, co_ord;
  double alpha = 0.0, force = -1.0;
  int howmany = 0, its = 0;

  bool fitted(int dropzeros, int i, int j) const { return dropzeros == 0 || affinities[i * n + j] != 0.0; }

  void init(int dropzeros) {
    alpha = -1.0;
    howmany = n * (n - 1) / 2;
    if (dropzeros)
      for (int i = 0; i < n - 1; i++)
        for (int j = i + 1; j < n; j++)
          if (affinities[i * n + j] == 0.0) howmany--;
    its = 0;
  }

  int step(double* aaa, int dropzeros, double bbb, double alphafactor, double momentum, double logaffsum,
           bool take_climbs) {
    for (int i = 0; i < n - 1; i++)
      for (int j = i + 1; j < n; j++) {
        for (int k = 0; k < dim; k++) co_ord[k] = co_ords[i * dim + k] - co_ords[j * dim + k];
        double d = mag(co_ord.data(), dim);
        distances[i * n + j] = d;
        distances[j * n + i] = d;
      }
    normalise(co_ords.data(), distances.data(), n, dim);
    int nfit = 0;
    double logsumdist = 0.0, sumdist = 0.0, squares = 0.0;
    for (int i = 0; i < n - 1; i++)
      for (int j = i + 1; j < n; j++) {
        if (!fitted(dropzeros, i, j)) continue;
        double d = distances[i * n + j];
        nfit = nfit + 1;
        logsumdist = std::log(d) + logsumdist;
        sumdist = d + sumdist;
        squares = d * d + squares;
      }
    double mean = sumdist / nfit;
    double spread = squares / nfit - mean * mean;
    for (int k = 0; k < n * dim; k++) {
      lastforces[k] = forces[k];
      forces[k] = 0.0;
    }
    *aaa = (bbb * logsumdist + logaffsum) / howmany;
    for (int i = 0; i < n - 1; i++)
      for (int j = i + 1; j < n; j++) {
        if (!fitted(dropzeros, i, j)) continue;
        for (int k = 0; k < dim; k++) co_ord[k] = co_ords[i * dim + k] - co_ords[j * dim + k];
        double t = std::exp((*aaa - paffinities[i * n + j]) / bbb);
        double g = t - distances[i * n + j];
        for (int k = 0; k < dim; k++) {
          forces[i * dim + k] = co_ord[k] * g + forces[i * dim + k];
          forces[j * dim + k] = forces[j * dim + k] - g * co_ord[k];
        }
      }
    double prev = force;
    force = 0.0;
    for (int i = 0; i < n; i++) force = mag(&forces[i * dim], dim) + force;
    if (alpha < 0) {
      if (force == 0.0) {
        std::printf("Total force is zero: the layout already fits; phase ends\n");
        return 0;
      }
      alpha = (alphafactor * sumdist) / ((n - 1) * force);
      std::printf("logsumdist %f: sumdist %f: force %f: alpha %f\n", logsumdist, sumdist, force, alpha);
      prev = 1.0 + force;
    }
    if (force > prev && prev >= 0 && !take_climbs) {
      std::printf("Force climbing %f\n", force);
      return 0;
    }
    for (int k = 0; k < n * dim; k++)
      co_ords[k] = (lastforces[k] * momentum + forces[k] * (1.0 - momentum)) * alpha + co_ords[k];
    its = its + 1;
    std::printf("I%5d: %f %f %e %e \n", its, logsumdist, spread, force, *aaa);
    return 1;
  }
};

struct Case {
  const char* name;
  int n, dim;
  double zeros;  // share of pairs with a zero raw count
  double momentum, alphafactor, bbb;
  // Items on a line: every item's second co-ordinate +0.0 or -0.0, and log
  // affinities of a few exact values, so that forces and factors of exactly
  // zero occur; their signs must come out as the plain loops give them.
  bool line = false;
  // Steps whose total force climbed move the layout (--climbs=continue).
  bool take_climbs = false;
};

// Sizes on both sides of the point where the step starts using threads,
// odd and even dimensions below and above the switch to the wide kernels
// (vector lanes and their tails), the full dimension N - 1, partial item
// blocks, phase 2 with zero counts, several ranges of items per thread, and
// rows longer than a stretch of grouped log calls, and phases that take
// their climbing steps.
const Case kCases[] = {
    {"two_items", 2, 1, 0.0, 0.0, 0.1, 4.0},
    {"small_line", 9, 1, 0.2, 0.0, 0.1, 4.0},
    {"small_plane", 17, 2, 0.3, 0.5, 0.1, 4.0},
    {"plane", 131, 2, 0.25, 0.0, 0.05, 4.0},
    {"space", 70, 3, 0.1, 0.3, 0.05, 2.5},
    {"full_dim", 41, 40, 0.2, 0.0, 0.05, 4.0},
    {"odd_dim", 38, 7, 0.0, 0.9, 0.2, -1.0},
    {"wide_odd_dim", 57, 11, 0.3, 0.2, 0.05, 4.0},
    {"wide_dim", 30, 8, 0.0, 0.0, 0.1, 3.0},
    {"negative_step", 25, 2, 0.0, 0.0, -0.1, 4.0},
    {"signed_zeros", 60, 2, 0.0, 0.0, 0.1, 4.0, true},
    {"fit_dim", 150, 10, 0.3, 0.2, 0.05, 4.0},
    {"long_rows", 300, 5, 0.2, 0.0, 0.05, 4.0},
    {"climbs_taken", 40, 3, 0.2, 0.0, 1.0, 4.0, false, true},
    {"climbs_taken_plane", 60, 2, 0.2, 0.0, 0.3, 4.0, false, true},
    {"climbs_taken_momentum", 25, 2, 0.2, 0.5, 0.5, 4.0, false, true},
};

struct StepRun {
  std::string out;
  std::vector<int> results;
  std::vector<double> aaas, co_ords, distances, forces, lastforces;
};

// The start layout and affinities of a case, the same on every call.
Plain setup(const Case& c) {
  std::mt19937_64 gen(c.n * 1000 + c.dim);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Plain p;
  p.n = c.n;
  p.dim = c.dim;
  const int n = c.n;
  p.affinities.assign(n * n, 0.0);
  p.paffinities.assign(n * n, 0.0);
  p.distances.assign(n * n, 0.0);
  p.co_ords.resize(n * c.dim);
  p.forces.assign(n * c.dim, 0.0);
  p.lastforces.assign(n * c.dim, 0.0);
  p.co_ord.assign(c.dim, 0.0);
  for (double& x : p.co_ords) x = u(gen);
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      double raw = u(gen) < c.zeros ? 0.0 : 1.0 + std::floor(10 * u(gen));
      p.affinities[i * n + j] = p.affinities[j * n + i] = raw;
      p.paffinities[i * n + j] = p.paffinities[j * n + i] = std::log(0.05 + u(gen));
    }
  if (c.line) {
    for (int i = 0; i < n; i++) p.co_ords[i * c.dim + 1] = (i % 3 == 0) ? -0.0 : 0.0;
    for (int i = 0; i < n; i++)
      for (int j = i + 1; j < n; j++) p.paffinities[i * n + j] = p.paffinities[j * n + i] = -0.25 * (j % 4);
  }
  return p;
}

double logsum(const Plain& p, int dropzeros) {
  double s = 0.0;
  for (int i = 0; i < p.n - 1; i++)
    for (int j = i + 1; j < p.n; j++)
      if (dropzeros == 0 || p.affinities[i * p.n + j] != 0.0) s = p.paffinities[i * p.n + j] + s;
  return s;
}

constexpr int kSteps = 8;

// Two phases of up to kSteps steps each, as the driver runs them.
template <class Init, class Step>
void phases(const Plain& p, Init init, Step step, StepRun& r) {
  for (int dropzeros = 0; dropzeros <= 1; dropzeros++) {
    init(dropzeros);
    double ls = logsum(p, dropzeros);
    for (int s = 0; s < kSteps; s++) {
      double aaa = 0.0;
      int res = step(&aaa, dropzeros, ls);
      r.results.push_back(res);
      r.aaas.push_back(aaa);
      if (res == 0) break;
    }
  }
}

StepRun plain_run(const Case& c) {
  Plain p = setup(c);
  StepRun r;
  r.out = stdout_of([&] {
    phases(p, [&](int dz) { p.init(dz); },
           [&](double* aaa, int dz, double ls) {
             return p.step(aaa, dz, c.bbb, c.alphafactor, c.momentum, ls, c.take_climbs);
           },
           r);
  });
  r.co_ords = p.co_ords;
  r.distances = p.distances;
  r.forces = p.forces;
  r.lastforces = p.lastforces;
  return r;
}

StepRun fast_run(const Case& c, int threads) {
  Plain p = setup(c);
  ws.N = c.n;
  ws.items = c.n;
  ws.dim = c.dim;
  ws.affinities = p.affinities;
  ws.paffinities = p.paffinities;
  ws.ppaffinities.assign(static_cast<std::size_t>(c.n) * c.n, 0.0);
  ws.distances = p.distances;
  ws.co_ords = p.co_ords;
  ws.forces = p.forces;
  ws.lastforces = p.lastforces;
  ws.co_ord = p.co_ord;
  iterate_set_threads(threads);
  StepRun r;
  r.out = stdout_of([&] {
    phases(p, iterate_init,
           [&](double* aaa, int dz, double ls) {
             return iterate(aaa, dz, c.bbb, c.alphafactor, c.momentum, ls, c.take_climbs);
           },
           r);
  });
  iterate_set_threads(0);
  r.co_ords = ws.co_ords;
  r.distances = ws.distances;
  r.forces = ws.forces;
  r.lastforces = ws.lastforces;
  return r;
}

// The step keeps the upper triangle of the distances current; the lower one
// is written by normalise, which the report calls before printing it.
std::vector<std::uint64_t> upper(const std::vector<double>& d, int n) {
  std::vector<std::uint64_t> b;
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) b.push_back(bits(d[i * n + j]));
  return b;
}

// The matrix and layout as the report prints them.
std::vector<std::uint64_t> reported(StepRun r, int n, int dim) {
  normalise(r.co_ords.data(), r.distances.data(), n, dim);
  std::vector<std::uint64_t> b = bits(r.distances), c = bits(r.co_ords);
  for (int i = 0; i < n; i++) b[i * n + i] = 0;
  b.insert(b.end(), c.begin(), c.end());
  return b;
}

void expect_same(const StepRun& want, const StepRun& got, int n, int dim) {
  EXPECT_EQ(got.out, want.out);
  EXPECT_EQ(got.results, want.results);
  EXPECT_EQ(bits(got.aaas), bits(want.aaas));
  EXPECT_EQ(bits(got.co_ords), bits(want.co_ords));
  EXPECT_EQ(upper(got.distances, n), upper(want.distances, n));
  EXPECT_EQ(reported(got, n, dim), reported(want, n, dim));
  EXPECT_EQ(bits(got.forces), bits(want.forces));
  EXPECT_EQ(bits(got.lastforces), bits(want.lastforces));
}

// Cases print as their names, which keeps the test list readable.
void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class IterateCase : public testing::TestWithParam<Case> {};

// On every path the processor runs (plain, two-lane, four-lane kernels).
TEST_P(IterateCase, SameBitsAsPlainLoopsOnAnyThreadCount) {
  const Case& c = GetParam();
  StepRun want = plain_run(c);
  ASSERT_FALSE(want.out.empty());
  const KernelPath before = kernels_path();
  for (KernelPath path : {KernelPath::plain, KernelPath::sse2, KernelPath::avx2}) {
    if (!kernels_select(path)) continue;
    for (int threads : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << kernels_name(path) << " kernels, " << threads << " threads");
      expect_same(want, fast_run(c, threads), c.n, c.dim);
    }
  }
  kernels_select(before);
}

// The cases that take climbs do climb: without taking them, a step of each
// is refused, and taking it changes nothing before that step.
TEST(Iterate, ClimbingStepsTakenMoveWithTheSameArithmetic) {
  for (const Case& c : kCases) {
    if (!c.take_climbs) continue;
    Case refused = c;
    refused.take_climbs = false;
    const StepRun taken = plain_run(c), refusing = plain_run(refused);
    SCOPED_TRACE(c.name);
    const std::size_t at = refusing.out.find("Force climbing ");
    ASSERT_NE(at, std::string::npos);
    EXPECT_EQ(taken.out.find("Force climbing "), std::string::npos);
    EXPECT_EQ(taken.out.substr(0, at), refusing.out.substr(0, at));
    EXPECT_EQ(fast_run(c, 1).out, taken.out);
  }
}

INSTANTIATE_TEST_SUITE_P(Iterate, IterateCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
