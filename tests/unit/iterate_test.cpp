#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "helpers.h"
#include "plain_step.h"
#include "affimap/stages.h"
#include "out.h"
#include "printer.h"
#include "utils.h"

namespace {

using testutil::bits;
using testutil::stdout_of;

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

StepRun fast_run(const Case& c, int threads, affimap::Kernels kernels) {
  Plain p = setup(c);
  affimap::Fit f;
  f.n = c.n;
  f.items = c.n;
  f.dim = c.dim;
  f.affinities = p.affinities;
  f.paffinities = p.paffinities;
  f.ppaffinities.assign(static_cast<std::size_t>(c.n) * c.n, 0.0);
  f.distances = p.distances;
  f.co_ords = p.co_ords;
  f.forces = p.forces;
  f.lastforces = p.lastforces;
  f.bbb = c.bbb;
  f.threads = threads;
  f.kernels = kernels;
  affimap::PhaseRules rules;
  rules.alphafactor = c.alphafactor;
  rules.momentum = c.momentum;
  rules.climbs = c.take_climbs ? affimap::Climbs::continue_on : affimap::Climbs::end;
  print::Printer lines;
  StepRun r;
  r.out = stdout_of([&] {
    phases(p, [&](int dz) { affimap::begin_phase(f, dz + 1, dz != 0, 0.0); },
           [&](double* aaa, int dz, double ls) {
             f.logaffsum = ls;
             (void)dz;
             const affimap::Step st = affimap::step(f, rules);
             *aaa = f.aaa;
             if (st.outcome == affimap::Outcome::fault) return -1;
             lines.stepped(f.phase, 0, st);
             out::flush();
             return st.outcome == affimap::Outcome::moved ? 1 : 0;
           },
           r);
  });
  r.co_ords = f.co_ords;
  r.distances = f.distances;
  r.forces = f.forces;
  r.lastforces = f.lastforces;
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
  for (affimap::Kernels path : {affimap::Kernels::plain, affimap::Kernels::sse2, affimap::Kernels::avx2}) {
    if (!affimap::kernels_supported(path)) continue;
    for (int threads : {1, 2, 3}) {
      SCOPED_TRACE(testing::Message() << affimap::kernels_name(path) << " kernels, " << threads << " threads");
      expect_same(want, fast_run(c, threads, path), c.n, c.dim);
    }
  }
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
    EXPECT_EQ(fast_run(c, 1, affimap::Kernels::automatic).out, taken.out);
  }
}

INSTANTIATE_TEST_SUITE_P(Iterate, IterateCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace
