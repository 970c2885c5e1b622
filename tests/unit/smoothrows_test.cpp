// Square mode: the Good-Turing estimator on its worked examples and edge
// cases (through the test-only view of its tables), the per-row smoothing,
// the handling of bad counts and the pair merge.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "helpers.h"
#include "smoothrows.h"
#include "smoothrows_internal.h"

namespace {

using testutil::bits;
using testutil::stdout_of;

struct WorkedExample {
  const char* name;
  std::vector<int> r, n;
  int bigN;
  double PZero;
  std::vector<double> Z;
  double bigNprime;
  std::vector<double> rStar, p;            // exact
  std::vector<double> rStarAbout, pAbout;  // as stated to three digits
};

// Exact values from an independent re-computation of the estimator's steps,
// checked against the three-digit values.
const std::vector<WorkedExample> workedExamples = {
    {"switch at entry 0", {1, 2, 3, 5}, {4, 2, 1, 1}, 16, 0.25, {4, 2, 2.0 / 3.0, 0.5}, 0x1.bb26733a06b3ap+3,
     {0x1.88f985de73490p-1, 0x1.b695fb0aef649p+0, 0x1.5810c7ad2f507p+1, 0x1.2a7cc228c4684p+2},
     {0x1.548592088f3e9p-5, 0x1.7c0b7e704c51dp-4, 0x1.2a240dd9d4562p-3, 0x1.02a570d6a80ccp-2},
     {0.768, 1.71, 2.69, 4.66},
     {0.0416, 0.0928, 0.146, 0.253}},
    {"Turing kept at entry 0", {1, 2, 3, 4}, {10, 1, 1, 1}, 19, 10.0 / 19.0, {10, 1, 1, 1}, 0x1.2d0237b808199p+3,
     {0.2, 0x1.83776729bec06p+0, 0x1.3b1ace1d83ad2p+1, 0x1.b7325d2dbd590p+1},
     {0x1.4a0508f73d853p-7, 0x1.382fb62dbaa7bp-4, 0x1.fbc470518a2ddp-4, 0x1.61ddb9ac93c3ep-3},
     {0.2, 1.51, 2.46, 3.43},
     {0.0101, 0.0762, 0.124, 0.173}},
};

void expectAbout(double got, double about, const char* what, int j) {
  EXPECT_LT(std::fabs(got / about - 1), 5e-3) << what << "[" << j << "] = " << got << ", about " << about;
}

TEST(GoodTuring, WorkedExamplesToTheLastBit) {
  SgtContext ctx;
  for (const auto& e : workedExamples) {
    SCOPED_TRACE(e.name);
    sgt_run(ctx, e.r.data(), e.n.data(), (int)e.r.size());
    const SgtContext& s = ctx;
    ASSERT_EQ(s.rows, (int)e.r.size());
    EXPECT_EQ(s.bigN, e.bigN);
    EXPECT_EQ(bits(s.PZero), bits(e.PZero));
    EXPECT_EQ(bits(s.bigNprime), bits(e.bigNprime));
    for (int j = 0; j < s.rows; j++) {
      EXPECT_EQ(bits(s.Z[j]), bits(e.Z[j])) << "Z[" << j << "]";
      EXPECT_EQ(bits(s.rStar[j]), bits(e.rStar[j])) << "rStar[" << j << "]";
      EXPECT_EQ(bits(s.p[j]), bits(e.p[j])) << "p[" << j << "]";
      expectAbout(s.rStar[j], e.rStarAbout[j], "rStar", j);
      expectAbout(s.p[j], e.pAbout[j], "p", j);
    }
  }
}

TEST(GoodTuring, FitOfTheFirstExample) {
  SgtContext ctx;
  const auto& e = workedExamples[0];
  sgt_run(ctx, e.r.data(), e.n.data(), 4);
  const SgtContext& s = ctx;
  expectAbout(s.slope, -1.38, "slope", 0);
  expectAbout(s.intercept, 1.42, "intercept", 0);
}

TEST(GoodTuring, TheSecondExampleKeepsOneTuringEstimate) {
  SgtContext ctx;
  const auto& e = workedExamples[1];
  sgt_run(ctx, e.r.data(), e.n.data(), 4);
  const SgtContext& s = ctx;
  EXPECT_EQ(s.rStar[0], 0.2);  // (2 * 1) / 10
}

TEST(GoodTuring, SmoothedEstimatesStickOnceChosen) {
  SgtContext ctx;
  // rStar from the independent reference (tests/reference/affimap_ref.py):
  // every entry takes the smoothed estimate.
  struct Case {
    const char* name;
    std::vector<int> r, n;
    std::vector<double> rStar;
  };
  const Case cases[] = {
      // Entry 0 switches; entry 1's Turing estimate 1.5 lies outside its
      // bound but the smoothed one is taken all the same.
      {"after a switch", {1, 2, 3, 4}, {1, 2, 1, 13},
       {0x1.42f4b11377678p+2, 0x1.49ed27c0e3ef5p+2, 0x1.77e311ead532ap+2, 0x1.af10d74d93370p+2}},
      // The count 2 is missing, so entry 0 and all after it are smoothed.
      {"after a gap", {1, 3, 4}, {5, 2, 1}, {0x1.1a4c12e8295d9p+0, 0x1.8fe795f9c6819p+1, 0x1.082fd32a65c24p+2}},
      // No count of 1: nothing for the zero cells.
      {"without ones", {2, 4, 5}, {3, 2, 1}, {0x1.497a1abda7262p+1, 0x1.2622f512af5e3p+2, 0x1.6672a9d6bc4ffp+2}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    sgt_run(ctx, c.r.data(), c.n.data(), (int)c.r.size());
    const SgtContext& s = ctx;
    double mass = 0;
    for (int j = 0; j < s.rows; j++) {
      EXPECT_EQ(bits(s.rStar[j]), bits(c.rStar[j])) << j;
      mass += s.n[j] * s.p[j];
    }
    EXPECT_NEAR(mass, 1 - s.PZero, 1e-12);
  }
  sgt_run(ctx, cases[2].r.data(), cases[2].n.data(), 3);
  EXPECT_EQ(ctx.PZero, 0.0);
}

TEST(GoodTuring, NoCountsAtAll) {
  SgtContext ctx;
  sgt_run(ctx, nullptr, nullptr, 0);
  const SgtContext& s = ctx;
  EXPECT_EQ(s.bigN, 0);
  EXPECT_EQ(s.PZero, 0.0);
  EXPECT_TRUE(std::isnan(s.slope));
  EXPECT_TRUE(std::isnan(s.intercept));
  EXPECT_EQ(s.bigNprime, 0.0);
}

TEST(GoodTuring, OneDistinctCountGivesNotANumber) {
  SgtContext ctx;
  struct Case {
    int c, m;
    double PZero;
  };
  for (Case k : {Case{1, 5, 1.0}, Case{3, 2, 0.0}}) {
    sgt_run(ctx, &k.c, &k.m, 1);
    const SgtContext& s = ctx;
    EXPECT_EQ(s.PZero, k.PZero) << k.c;
    EXPECT_EQ(s.Z[0], (double)k.m / k.c) << k.c;
    EXPECT_TRUE(std::isnan(s.slope));
    EXPECT_TRUE(std::isnan(s.rStar[0]));
    EXPECT_TRUE(std::isnan(s.bigNprime));
    EXPECT_TRUE(std::isnan(s.p[0]));
  }
}

TEST(GoodTuring, TablesGrowBeyondTwoHundredCounts) {
  SgtContext ctx;
  std::vector<int> r, n;
  for (int c = 1; c <= 250; c++) {
    r.push_back(c);
    n.push_back(1 + (c * 7) % 5);
  }
  sgt_run(ctx, r.data(), n.data(), 250);
  const SgtContext& s = ctx;
  EXPECT_GE(s.capacity, 250);
  double mass = 0;
  for (int j = 0; j < 250; j++) {
    EXPECT_TRUE(std::isfinite(s.p[j])) << j;
    mass += s.n[j] * s.p[j];
  }
  EXPECT_NEAR(mass, 1 - s.PZero, 1e-12);
  // A short row afterwards still gives the exact worked-example results.
  const auto& e = workedExamples[0];
  sgt_run(ctx, e.r.data(), e.n.data(), 4);
  for (int j = 0; j < 4; j++) EXPECT_EQ(bits(ctx.p[j]), bits(e.p[j])) << j;
}

// An n x n count matrix whose row 0 (and column 0) hold the given counts.
std::vector<double> firstRowMatrix(const std::vector<double>& row) {
  int n = (int)row.size() + 1;
  std::vector<double> m(n * n, 0.0);
  for (int j = 1; j < n; j++) m[j] = m[j * n] = row[j - 1];
  return m;
}

std::string lineFor(double PZero, int zeros) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "GT: P0\t%.4g, %d\n", PZero, zeros);
  return buf;
}

TEST(SmoothRows, FirstWorkedExampleAsARowOfTwelveItems) {
  const std::vector<double> row = {0, 1, 2, 1, 0, 3, 1, 5, 2, 1, 0};
  auto m = firstRowMatrix(row);
  std::vector<double> pp(144, -7.0);
  std::string out = stdout_of([&] { smoothrows(pp.data(), m.data(), 12, 12); });

  // Row 0 first; then each other row holds one count (its own column 0).
  std::string want = "GT: P0\t0.25, 3\n";
  for (double c : row) want += c == 0 ? "GT: P0\t0, 11\n" : c == 1 ? "GT: P0\t1, 10\n" : "GT: P0\t0, 10\n";
  EXPECT_EQ(out, want);

  const auto& p = workedExamples[0].p;
  for (int j = 1; j < 12; j++) {
    int c = (int)row[j - 1];
    double expect = c == 0 ? 0.25 / 3 : p[c == 5 ? 3 : c - 1];
    EXPECT_EQ(bits(pp[j]), bits(expect)) << "column " << j;
    // The other rows: a single count is not a number, the zero cells of a
    // row whose count is 1 share everything, otherwise nothing.
    double back = pp[j * 12];
    if (c == 0) {
      EXPECT_EQ(back, 0.0);
    } else {
      EXPECT_TRUE(std::isnan(back));
    }
    EXPECT_EQ(pp[j * 12 + (j == 1 ? 2 : 1)], c == 1 ? 0.1 : 0.0) << "row " << j;
  }
  for (int i = 0; i < 12; i++) EXPECT_EQ(pp[i * 13], -7.0) << "diagonal " << i;
}

TEST(SmoothRows, SecondWorkedExampleAsARowOfSixteenItems) {
  const std::vector<double> row = {1, 1, 0, 2, 1, 1, 3, 1, 1, 0, 1, 4, 1, 1, 1};
  auto m = firstRowMatrix(row);
  std::vector<double> pp(256);
  std::string out = stdout_of([&] { smoothrows(pp.data(), m.data(), 16, 16); });
  EXPECT_EQ(out.substr(0, out.find('\n') + 1), "GT: P0\t0.5263, 2\n");
  const auto& p = workedExamples[1].p;
  for (int j = 1; j < 16; j++) {
    int c = (int)row[j - 1];
    EXPECT_EQ(bits(pp[j]), bits(c == 0 ? 5.0 / 19.0 : p[c - 1])) << "column " << j;
  }
}

TEST(SmoothRows, FractionsCountAsTheirIntegerPart) {
  SgtContext ctx;
  // 2.7 is the count 2; 0.5 and the threshold itself are zero cells, as is
  // 1e-17, which lies below it.
  const std::vector<double> row = {2.7, 1, 1, 2, 0, 3, 0.5, 1e-17, 2.220446049250313e-16};
  const std::vector<double> whole = {2, 1, 1, 2, 0, 3, 0, 0, 0};
  std::vector<double> got(row.size()), want(row.size());
  std::string line = stdout_of([&] { smoothrows_doit(row.data(), got.data(), (int)row.size()); });
  std::string wholeLine = stdout_of([&] { smoothrows_doit(whole.data(), want.data(), (int)whole.size()); });
  EXPECT_EQ(line, wholeLine);
  for (size_t k = 0; k < row.size(); k++) EXPECT_EQ(bits(got[k]), bits(want[k])) << k;

  const int r[] = {1, 2, 3}, n[] = {2, 2, 1};
  sgt_run(ctx, r, n, 3);
  const SgtContext& s = ctx;
  EXPECT_EQ(line, lineFor(s.PZero, 4));
  EXPECT_EQ(bits(got[0]), bits(s.p[1]));
  for (int k : {4, 6, 7, 8}) EXPECT_EQ(bits(got[k]), bits(s.PZero / 4)) << k;
}

TEST(SmoothRows, RowShapes) {
  struct Case {
    const char* name;
    std::vector<double> row;
    std::string line;
    double zeroShare;  // result of each zero cell
    double total;      // sum of the row's results; NaN: skip
  };
  const double nan = std::nan("");
  const Case cases[] = {
      {"all zero", {0, 0, 0, 0}, "GT: P0\t0, 4\n", 0, 0},
      {"no zero cell", {1, 1, 2, 3}, "GT: P0\t0.2857, 0\n", nan, 1 - 2.0 / 7.0},
      {"zeros and two counts", {0, 1, 4, 1, 0, 2, 2, 1}, lineFor(3.0 / 11.0, 2), 3.0 / 11.0 / 2, 1},
      {"ones only", {1, 0, 1, 0, 0}, "GT: P0\t1, 3\n", 1.0 / 3, nan},
      {"threes only", {3, 0, 3, 0, 0}, "GT: P0\t0, 3\n", 0, nan},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> dst(c.row.size());
    EXPECT_EQ(stdout_of([&] { smoothrows_doit(c.row.data(), dst.data(), (int)c.row.size()); }), c.line);
    double sum = 0;
    for (size_t k = 0; k < dst.size(); k++) {
      sum += dst[k];
      if (c.row[k] == 0) {
        EXPECT_EQ(bits(dst[k]), bits(c.zeroShare)) << k;
      }
    }
    if (!std::isnan(c.total)) {
      EXPECT_NEAR(sum, c.total, 1e-12);
    }
  }
  // A single repeated count: not a number for its cells, 0 for the zeros.
  std::vector<double> row = {3, 0, 3, 0, 0}, dst(5);
  stdout_of([&] { smoothrows_doit(row.data(), dst.data(), 5); });
  EXPECT_TRUE(std::isnan(dst[0]) && std::isnan(dst[2]));
  EXPECT_EQ(dst[1], 0.0);
}

TEST(SmoothRows, OneItem) {
  double count = 5, pp = -7;
  EXPECT_EQ(stdout_of([&] { smoothrows(&pp, &count, 1, 1); }), "GT: P0\t0, 0\n");
  EXPECT_EQ(pp, -7.0);
}

TEST(SmoothRows, ManyDistinctCountsAndHugeCounts) {
  SgtContext ctx;
  // 250 distinct counts, beyond the tables' first capacity, and zeros.
  std::vector<double> row;
  for (int c = 250; c >= 1; c--) row.push_back(c);
  row.insert(row.begin() + 17, 9, 0.0);
  std::vector<double> dst(row.size());
  std::string line = stdout_of([&] { smoothrows_doit(row.data(), dst.data(), (int)row.size()); });
  EXPECT_EQ(line, lineFor(1.0 / 31375, 9));
  std::vector<double> again(row.size());
  double p0 = 0.0;
  int zeros = 0;
  ASSERT_EQ(smoothrow_with(ctx, row.data(), again.data(), (int)row.size(), &p0, &zeros), SgtStatus::ok);
  EXPECT_EQ(lineFor(p0, zeros), line);
  EXPECT_EQ(bits(again), bits(dst));
  const SgtContext& s = ctx;
  ASSERT_EQ(s.rows, 250);
  double sum = 0;
  for (size_t k = 0; k < row.size(); k++) {
    int c = (int)row[k];
    EXPECT_EQ(bits(dst[k]), bits(c == 0 ? s.PZero / 9 : s.p[c - 1])) << k;
    sum += dst[k];
  }
  EXPECT_NEAR(sum, 1, 1e-12);

  // The largest count a row may hold goes through like a small one.
  std::vector<double> big = {1073741823.0 - 10, 1, 0, 1, 2, 3};
  dst.assign(big.size(), 0);
  line = stdout_of([&] { smoothrows_doit(big.data(), dst.data(), (int)big.size()); });
  const int r[] = {1, 2, 3, 1073741813}, n[] = {2, 1, 1, 1};
  SgtContext other;
  sgt_run(other, r, n, 4);
  EXPECT_EQ(line, lineFor(other.PZero, 1));
  EXPECT_EQ(bits(dst[0]), bits(other.p[3]));
  EXPECT_EQ(bits(dst[2]), bits(other.PZero));
}

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__) && !defined(AFFIMAP_SANITIZED)
TEST(SmoothRowsDeathTest, HugeCountsNeedLittleMemory) {
  // With the address space capped at 1 GiB, a histogram indexed by count
  // (4 GiB for this row) could not be had.
  auto run = [] {
    rlimit cap = {1L << 30, 1L << 30};
    setrlimit(RLIMIT_AS, &cap);
    std::vector<double> big = {1073741823.0, 0, 0}, dst(3);
    std::freopen("/dev/null", "w", stdout);
    smoothrows_doit(big.data(), dst.data(), 3);
    std::fprintf(stderr, "done");
    std::exit(0);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(0), "^done$");
}
#endif

// Runs smoothrows on m (n x n) with stdout sent to stderr, so that a death
// test sees everything the call printed.
void smoothAll(const std::vector<double>& m, int n, int items) {
  std::fflush(stdout);
  dup2(2, 1);
  std::vector<double> pp(m.size());
  smoothrows(pp.data(), m.data(), n, items);
  std::exit(0);
}

TEST(SmoothRowsDeathTest, BadCountsStopBeforeAnyRow) {
  struct Case {
    double value, extra;  // at (3, 1) and (3, 2) of a 4 x 4 matrix
    const char* message;
  };
  const Case cases[] = {
      {-1, 0, "^Item 3: count -1 in column 1 is not a count from 0 to 2147483647\n$"},
      {-0.5, 0, "^Item 3: count -0.5 in column 1 is not a count from 0 to 2147483647\n$"},
      {std::nan(""), 0, "^Item 3: count nan in column 1 is not a count from 0 to 2147483647\n$"},
      {INFINITY, 0, "^Item 3: count inf in column 1 is not a count from 0 to 2147483647\n$"},
      {2147483648.0, 0, "^Item 3: count 2147483648 in column 1 is not a count from 0 to 2147483647\n$"},
      {1073741823.0, 1,
       "^Item 3: counts add up to 1073741824; a row's total must stay below 1073741824\n$"},
  };
  for (const auto& c : cases) {
    std::vector<double> m = {0, 1, 2, 1, 1, 0, 1, 0, 2, 1, 0, 3, 0, 0, 0, 0};
    m[13] = c.value;
    m[14] = c.extra;
    m[15] = std::nan("");  // the diagonal is never looked at
    EXPECT_EXIT(smoothAll(m, 4, 4), testing::ExitedWithCode(1), c.message) << c.value;
  }
}

TEST(SmoothRowsDeathTest, DiagonalIsIgnored) {
  std::vector<double> m = {-1, 1, 2, 1, 1, std::nan(""), 1, 0, 2, 1, INFINITY, 3, 0, 0, 3, -5};
  EXPECT_EXIT(smoothAll(m, 4, 4), testing::ExitedWithCode(0), "^(GT: P0\t[^\n]*\n){4}$");
}

TEST(SmoothRowsDeathTest, BadCountInABareRow) {
  auto run = [] {
    double src[3] = {1, -0.5, 2}, dst[3];
    smoothrows_doit(src, dst, 3);
  };
  EXPECT_EXIT(run(), testing::ExitedWithCode(1),
              "^Count -0.5 at position 1 is not a count from 0 to 2147483647\n$");
}

TEST(SmoothRowsDeathTest, NonSquareMatrix) {
  std::vector<double> m(6, 1.0);
  EXPECT_EXIT(smoothAll(m, 2, 3), testing::ExitedWithCode(1), "^We cannot get here\n$");
}

TEST(ProcessAffinityS, MeanProbabilitiesGiveOne) {
  const int n = 5;
  std::vector<double> pp(n * n, 0.25);
  processaffinity_s(pp.data(), n);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      if (i != j) {
        EXPECT_EQ(pp[i * n + j], 1.0);
      }
}

}  // namespace
