// Triangle exponent search: the worked examples, termination on near-equal
// affinities, and the fast search against the straightforward one.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <random>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "exponent.h"
#include "helpers.h"
#include "literal_exponent.h"
#include "utils.h"

namespace {

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

struct Result {
  double bbb;
  int t[3];
};

// Outputs start at sentinels, to see which ones a search leaves alone.
template <class Fn>
Result run(Fn fn, const std::vector<double>& m, int n) {
  Result r{-99.0, {-7, -8, -9}};
  fn(m.data(), n, &r.bbb, &r.t[0], &r.t[1], &r.t[2]);
  return r;
}

Result fast(const std::vector<double>& m, int n) {
  return run([](const double* a, int k, double* b, int* t0, int* t1, int* t2) { setexponent(a, k, b, t0, t1, t2); },
             m, n);
}
Result reference(const std::vector<double>& m, int n) { return run(setexponent_reference, m, n); }

// A symmetric matrix from its pairs (i, j, value); the diagonal is NaN,
// which the search must never read.
std::vector<double> matrix(int n, std::initializer_list<std::tuple<int, int, double>> pairs) {
  std::vector<double> m(n * n, kNaN);
  for (auto [i, j, v] : pairs) m[i * n + j] = m[j * n + i] = v;
  return m;
}

std::string show(const Result& r) {
  return std::to_string(r.bbb) + " (" + std::to_string(r.t[0]) + "," + std::to_string(r.t[1]) + "," +
         std::to_string(r.t[2]) + ")";
}

void expectsame(const Result& got, const Result& want, const std::string& what) {
  EXPECT_EQ(testutil::bits(got.bbb), testutil::bits(want.bbb))
      << what << ": " << show(got) << " vs " << show(want);
  EXPECT_EQ(got.t[0], want.t[0]) << what;
  EXPECT_EQ(got.t[1], want.t[1]) << what;
  EXPECT_EQ(got.t[2], want.t[2]) << what;
}

// The search without the stops that make it always end: false when it has
// not ended after `budget` evaluations of sides.
bool unboundedsearch(const std::vector<double>& m, int n, long budget, Result* r,
                     const unsigned char* skip = nullptr) {
  return testutil::literal_exponent(m.data(), n, budget, &r->bbb, r->t, skip);
}

struct Example {
  const char* name;
  int n;
  std::vector<double> m;
  double bbb, tolerance;
  int t0, t1, t2;
};

TEST(SetExponent, WorkedExamples) {
  const Example cases[] = {
      {"1,2,3", 3, matrix(3, {{0, 1, 1.0}, {0, 2, 2.0}, {1, 2, 3.0}}), 1 / 0.788, 0.002, 1, 0, 2},
      {"3,2,1", 3, matrix(3, {{0, 1, 3.0}, {0, 2, 2.0}, {1, 2, 1.0}}), 1 / 0.788, 0.002, 0, 1, 2},
      // 1/1.5 + 1/3 is exactly 1: fails at power 1 by equality, never moves.
      {"1,1.5,3", 3, matrix(3, {{0, 1, 1.0}, {0, 2, 1.5}, {1, 2, 3.0}}), 1.0, 0.0, 1, 0, 2},
      {"four items", 4,
       matrix(4, {{0, 1, 1.0}, {0, 2, 2.0}, {0, 3, 3.0}, {1, 2, 4.0}, {1, 3, 5.0}, {2, 3, 6.0}}), 1.93,
       0.005, 1, 0, 3},
  };
  for (const Example& e : cases) {
    Result r = fast(e.m, e.n);
    EXPECT_NEAR(r.bbb, e.bbb, e.tolerance) << e.name;
    EXPECT_EQ(r.t[0], e.t0) << e.name;
    EXPECT_EQ(r.t[1], e.t1) << e.name;
    EXPECT_EQ(r.t[2], e.t2) << e.name;
    expectsame(r, reference(e.m, e.n), e.name);
  }
  EXPECT_EQ(fast(cases[2].m, 3).bbb, 1.0);
}

TEST(SetExponent, NoQualifyingTriangleGivesMinusOneAndLeavesTheTriangle) {
  struct Case {
    const char* name;
    int n;
    std::vector<double> m;
  };
  const Case cases[] = {
      {"no items", 0, {}},
      {"one item", 1, {kNaN}},
      {"two items", 2, matrix(2, {{0, 1, 0.5}})},
      {"all equal", 5, std::vector<double>(25, 0.7)},
      {"two values", 4, matrix(4, {{0, 1, 2.0}, {0, 2, 2.0}, {0, 3, 1.0}, {1, 2, 1.0}, {1, 3, 1.0}, {2, 3, 2.0}})},
      // A NaN pair whose two other sides tie is skipped like any tie.
      {"NaN with a tie", 3, matrix(3, {{0, 1, kNaN}, {0, 2, 1.0}, {1, 2, 1.0}})},
  };
  for (const Case& c : cases) {
    for (Result r : {fast(c.m, c.n), reference(c.m, c.n)}) {
      EXPECT_EQ(r.bbb, -1.0) << c.name;
      EXPECT_EQ(r.t[0], -7) << c.name;
      EXPECT_EQ(r.t[1], -8) << c.name;
      EXPECT_EQ(r.t[2], -9) << c.name;
    }
  }
}

TEST(SetExponent, NaNAndZeroAffinities) {
  // A NaN violates at every visit without moving the power: the first visit
  // sets it to 1 without doubling, and the last visit is recorded.
  std::vector<double> m = matrix(3, {{0, 1, kNaN}, {0, 2, 1.0}, {1, 2, 2.0}});
  Result r = fast(m, 3);
  EXPECT_EQ(r.bbb, 1.0);
  EXPECT_EQ(r.t[0], 1);  // visit (2, 1, 0): A = m(1,0) is NaN, no exchange
  EXPECT_EQ(r.t[1], 0);
  EXPECT_EQ(r.t[2], 2);
  expectsame(r, reference(m, 3), "NaN");
  // A zero affinity has an infinite side at every power: every visit of its
  // triangle violates and pulls the power below 0.0001.
  m = matrix(3, {{0, 1, 0.0}, {0, 2, 1.0}, {1, 2, 2.0}});
  r = fast(m, 3);
  EXPECT_GT(r.bbb, 1e4);
  expectsame(r, reference(m, 3), "zero");
}

struct NearEqual {
  const char* name;
  double a, b, c;
  bool unboundedends;  // whether the search without the stops ends on this input
  double power;      // 1/bbb after the search
  double tolerance;  // relative
};

TEST(SetExponent, NearEqualAffinitiesEnd) {
  const NearEqual cases[] = {
      // Sides overflow at power 128 before X exceeds Y + Z: the doubling
      // stops there, and the bisection keeps it.
      {"overflow", 0.001, 0.0010001, 0.0010002, false, 128.0, 0.0},
      // Sides underflow to zero at power 128 in the same way.
      {"underflow", 1000.0, 1000.1, 1000.2, false, 128.0, 0.0},
      // Threshold about 4.81e11, where doubles are 2^-14 apart: the search
      // without the stops ends, and the stops must not change its bits.
      {"1e-12", 1.0, 1.0 + 1e-12, 1.0 + 2e-12, true, 0.481211825 / 1e-12, 1e-3},
      // Threshold about 4.81e12, where doubles are 2^-10 > 0.0001 apart: the
      // bisection alone never narrows enough; it stops when stuck.
      {"1e-13", 1.0, 1.0 + 1e-13, 1.0 + 2e-13, false, 0.481211825 / 1e-13, 1e-3},
  };
  for (const NearEqual& e : cases) {
    // The near-equal triangle first, then a fourth item that adds ordinary
    // triangles after it.
    std::vector<double> m =
        matrix(4, {{0, 1, e.a}, {0, 2, e.b}, {1, 2, e.c}, {0, 3, 0.5}, {1, 3, 0.6}, {2, 3, 0.7}});
    for (int n : {3, 4}) {
      std::vector<double> mn(n * n);
      for (int i = 0; i < n; i++)
        for (int j = 0; j < n; j++) mn[i * n + j] = m[i * 4 + j];
      Result got = fast(mn, n);
      expectsame(got, reference(mn, n), e.name);
      Result unbounded{-99.0, {-7, -8, -9}};
      bool ended = unboundedsearch(mn, n, 2000000, &unbounded);
      if (n == 3) {
        EXPECT_EQ(ended, e.unboundedends) << e.name;
        EXPECT_NEAR(1.0 / got.bbb, e.power, e.power * e.tolerance) << e.name;
      }
      if (ended) expectsame(got, unbounded, e.name);
    }
  }
}

// Random matrices over a small set of values, so that ties are common, with
// some NaN, zero, infinite and negative affinities.
std::vector<double> randommatrix(std::mt19937& gen, int n, bool symmetric, bool oddvalues) {
  static const double common[] = {0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0};
  static const double odd[] = {kNaN, 0.0, -0.0, kInf, -1.0, 1e-300, 1e300};
  std::uniform_int_distribution<int> pickcommon(0, 7), pickodd(0, 6), percent(0, 99);
  auto value = [&] { return oddvalues && percent(gen) < 4 ? odd[pickodd(gen)] : common[pickcommon(gen)]; };
  // The diagonal gets values too: the search must not read it.
  std::vector<double> m(n * n);
  for (int i = 0; i < n; i++) m[i * n + i] = common[pickcommon(gen)];
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) {
      m[i * n + j] = value();
      m[j * n + i] = symmetric ? m[i * n + j] : value();
    }
  return m;
}

// The fast search with several thread counts and near-scan lengths against
// the straightforward one.  Handing small scans to threads is slow under
// the sanitizers, so most small cases run on one thread.
void comparesettings(const std::vector<double>& m, int n, const std::string& what, bool threaded) {
  Result want = reference(m, n);
  expectsame(fast(m, n), want, what);
  // threads, near rows, blocks per unit
  const int settings[][3] = {{1, 0, 1}, {1, 1, 3}, {1, 1000, 0}, {2, 0, 1}, {3, 1, 2}, {2, 16, 5}};
  for (auto [threads, nearrows, group] : settings) {
    if (threads > 1 && !threaded) continue;
    Result got{-99.0, {-7, -8, -9}};
    setexponent_tuned(m.data(), n, &got.bbb, &got.t[0], &got.t[1], &got.t[2], {threads, nearrows, group});
    expectsame(got, want,
               what + " threads " + std::to_string(threads) + " near " + std::to_string(nearrows) + " group " +
                   std::to_string(group));
  }
  // Every kernel path of the scan the processor runs.
  for (KernelPath path : {KernelPath::plain, KernelPath::sse2, KernelPath::avx2}) {
    if (!kernels_supported(path)) continue;
    Result got{-99.0, {-7, -8, -9}};
    ExponentTuning tuning;
    tuning.path = path;
    setexponent_tuned(m.data(), n, &got.bbb, &got.t[0], &got.t[1], &got.t[2], tuning);
    expectsame(got, want, what + " " + kernels_name(path) + " kernels");
  }
}

TEST(SetExponent, FastEqualsStraightforwardOnSmallRandomMatrices) {
  std::mt19937 gen(20240611);
  std::uniform_int_distribution<int> size(3, 12);
  for (int round = 0; round < 300; round++) {
    int n = size(gen);
    bool symmetric = round % 5 != 0;
    bool oddvalues = round % 3 == 0;
    std::vector<double> m = randommatrix(gen, n, symmetric, oddvalues);
    comparesettings(m, n, "round " + std::to_string(round) + " n " + std::to_string(n), round % 10 == 0);
    if (HasFailure()) return;
  }
}

TEST(SetExponent, UnboundedSearchAgreesWhereItEnds) {
  // The stops that make the search always end change nothing where the
  // search without them ends.
  std::mt19937 gen(7);
  std::uniform_int_distribution<int> size(3, 9);
  int ended = 0;
  for (int round = 0; round < 100; round++) {
    int n = size(gen);
    std::vector<double> m = randommatrix(gen, n, round % 4 != 0, round % 2 == 0);
    Result unbounded{-99.0, {-7, -8, -9}};
    if (!unboundedsearch(m, n, 5000000, &unbounded)) continue;
    ended++;
    expectsame(fast(m, n), unbounded, "round " + std::to_string(round));
  }
  EXPECT_GT(ended, 50);
}

TEST(SetExponent, FastEqualsStraightforwardOnLargerContinuousMatrices) {
  // Continuous affinities: few ties, long stretches between violations, so
  // the threaded scan over many blocks does the work.
  std::mt19937 gen(99);
  std::uniform_real_distribution<double> unit(0.0, 1.0);
  for (int n : {40, 64}) {
    for (int shape = 0; shape < 3; shape++) {
      std::vector<double> m(n * n, kNaN);
      for (int i = 0; i < n; i++)
        for (int j = i + 1; j < n; j++) {
          double u = unit(gen);
          double v = shape == 0 ? u : shape == 1 ? (1 + (2 * u - 1)) * (1 + (2 * u - 1)) : 1.0 + 1e-3 * u;
          m[i * n + j] = m[j * n + i] = v;
        }
      comparesettings(m, n, "n " + std::to_string(n) + " shape " + std::to_string(shape), true);
    }
  }
}

}  // namespace

namespace {

Result skipping(const std::vector<double>& m, int n, const std::vector<unsigned char>& skip) {
  Result r{-99.0, {-7, -8, -9}};
  setexponent_skipping(m.data(), n, skip.data(), &r.bbb, &r.t[0], &r.t[1], &r.t[2]);
  return r;
}

TEST(SetExponentSkipping, WithoutSkippedPairsEqualsTheSearch) {
  std::mt19937 gen(99);
  std::uniform_int_distribution<int> size(3, 12);
  for (int round = 0; round < 200; round++) {
    const int n = size(gen);
    std::vector<double> m = randommatrix(gen, n, round % 5 != 0, round % 3 == 0);
    expectsame(skipping(m, n, std::vector<unsigned char>(n * n, 0)), reference(m, n),
               "round " + std::to_string(round));
    if (HasFailure()) return;
  }
}

TEST(SetExponentSkipping, SkippingAnItemsPairsIsTheSearchWithoutIt) {
  // Every visit that takes item q is skipped, so the search runs the
  // visits of the matrix without q, in the same order; a zero affinity
  // on q's pairs would otherwise pull the exponent to about 1e4.
  std::mt19937 gen(5);
  std::uniform_int_distribution<int> size(4, 11);
  for (int round = 0; round < 100; round++) {
    const int n = size(gen);
    std::vector<double> m = randommatrix(gen, n, true, round % 2 == 0);
    const int q = std::uniform_int_distribution<int>(0, n - 1)(gen);
    std::vector<unsigned char> skip(n * n, 0);
    for (int k = 0; k < n; k++)
      if (k != q) m[q * n + k] = m[k * n + q] = 0.0, skip[q * n + k] = skip[k * n + q] = 1;
    std::vector<double> sub;
    for (int i = 0; i < n; i++)
      for (int j = 0; j < n; j++)
        if (i != q && j != q) sub.push_back(m[i * n + j]);
    Result want = reference(sub, n - 1);
    for (int& t : want.t)
      if (t >= q) t++;
    // Outputs left alone keep their (negative) sentinels on both sides.
    const Result got = skipping(m, n, skip);
    expectsame(got, want, "round " + std::to_string(round) + " q " + std::to_string(q));
    if (HasFailure()) return;
  }
}

TEST(SetExponentSkipping, EqualsTheSearchWithoutTheSkippedVisits) {
  // Larger matrices, with a few pairs of affinity 0 skipped (as
  // --zeros=leave-out does), against the plain loop over the visits.
  std::mt19937 gen(17);
  for (int round = 0; round < 12; round++) {
    const int n = 20 + 5 * round;
    std::vector<double> m = randommatrix(gen, n, true, round % 2 == 0);
    std::vector<unsigned char> skip(n * n, 0);
    for (int z = 0; z < 3 + round; z++) {
      const int i = static_cast<int>(gen() % n), j = static_cast<int>(gen() % n);
      if (i == j) continue;
      m[i * n + j] = m[j * n + i] = 0.0;
      skip[i * n + j] = skip[j * n + i] = 1;
    }
    Result want{-99.0, {-7, -8, -9}};
    if (!unboundedsearch(m, n, 200000000, &want, skip.data())) continue;
    expectsame(skipping(m, n, skip), want, "round " + std::to_string(round));
    if (HasFailure()) return;
  }
}

}  // namespace
