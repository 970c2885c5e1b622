#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "helpers.h"
#include "datacheck.h"
#include "out.h"
#include "runtext.h"
#include "utils.h"

TEST(Utils, EmptyVectorsHaveZeroLength) {
  double v[1] = {7};
  EXPECT_EQ(mag(v, 0), 0.0);
  double a[3] = {1, 2, 2};
  EXPECT_EQ(mag(a, 3), 3.0);
}

TEST(Normalise, TwoItemsGetDistanceExactlyOne) {
  double c[4] = {0, 0, 3, 4};
  double d[4] = {-7, 5, 5, -7};
  normalise(c, d, 2, 2);
  EXPECT_EQ(d[1], 1.0);
  EXPECT_EQ(d[2], 1.0);
  EXPECT_EQ(d[0], -7.0);  // diagonal untouched
  EXPECT_EQ(d[3], -7.0);
  EXPECT_EQ(c[2], 3.0 / 5.0);
  EXPECT_EQ(c[3], 4.0 / 5.0);
}

// Items at (0,0), (3,4), (6,8): the mean 20/3 does not divide evenly, and a
// division (not a multiplication by the reciprocal) must be used.
TEST(Normalise, DividesByTheMeanPairDistance) {
  double c[6] = {0, 0, 3, 4, 6, 8};
  double d[9] = {9, 5, 10, 99, 9, 5, 99, 99, 9};  // lower triangle is garbage
  normalise(c, d, 3, 2);
  EXPECT_EQ(d[1], 0.75);
  EXPECT_EQ(d[2], 1.5);
  EXPECT_EQ(d[5], 0.75);
  EXPECT_EQ(d[3], 0.75);
  EXPECT_EQ(d[6], 1.5);
  EXPECT_EQ(d[7], 0.75);
  EXPECT_EQ(d[0], 9.0);
  EXPECT_EQ(d[4], 9.0);
  EXPECT_EQ(c[2], std::nextafter(0.45, 0.0));
  EXPECT_EQ(c[3], 0.6);
}

// The centroid is the column sum in row order divided by the row count; the
// layout moves only when a co-ordinate of it lies beyond 1024 (strictly),
// and then by exactly that centroid.
TEST(Recentre, MovesOnlyALayoutWhoseCentroidIsFarOut) {
  struct Case {
    const char* name;
    std::vector<double> q;  // 3 x 2
    int moved;
  };
  const Case cases[] = {
      {"near the origin", {0.1, 0.2, 0.3, -0.4, 0.5, 0.6}, 0},
      {"exactly at the limit", {1024, 0, 1024, 1, 1024, 2}, 0},
      {"past the limit in one co-ordinate", {0.25, 1e6, 0.5, 1e6 + 1, 1.0, 1e6 + 2}, 1},
      {"past the limit, negative", {-1025, 3, -1026, 4, -1027, 5}, 1},
      {"NaN is not far out", {NAN, 0, 1, 0, 2, 0}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> q = c.q, centroid(2, -9.0);
    EXPECT_EQ(recentre(q.data(), 3, 2, centroid.data()), c.moved);
    for (int k = 0; k < 2; k++) {
      double s = 0.0;
      for (int i = 0; i < 3; i++) s = c.q[i * 2 + k] + s;
      s = s / 3.0;
      EXPECT_EQ(testutil::bits(centroid[k]), testutil::bits(s));
      for (int i = 0; i < 3; i++) {
        const double want = c.moved ? c.q[i * 2 + k] - s : c.q[i * 2 + k];
        EXPECT_EQ(testutil::bits(q[i * 2 + k]), testutil::bits(want)) << "item " << i << " co-ordinate " << k;
      }
    }
  }
}

TEST(Corr, ExamplesToTheLastBit) {
  double a[3] = {1, 2, 3}, b[3] = {2, 4, 6}, r[3] = {3, 2, 1};
  double ab = corr(a, b, 3);
  EXPECT_LT(ab, 1.0);
  EXPECT_GT(ab, 1.0 - 1e-14);
  EXPECT_EQ(ab, corr(a, a, 3));
  EXPECT_EQ(corr(a, r, 3), -ab);
  double x[4] = {1, 2, 3, 4}, y[4] = {1, 3, 2, 4};
  EXPECT_EQ(corr(x, y, 4), 0.8);
}

TEST(Corrcentred, KeepsItsDigitsWhereTheRawMomentsLoseThem) {
  // Log affinities that vary by 5e-10 relative about 1.386: the raw second
  // moments cancel every digit of their variance.
  const double base = 1.3862943611198906;
  double la[6], ld[6];
  const double offs[6] = {0, 3, 1, 5, 2, 4}, dist[6] = {0.1, -0.4, 0.3, -0.2, 0.05, -0.3};
  for (int k = 0; k < 6; k++) la[k] = base * (1 + 1e-10 * offs[k]), ld[k] = dist[k];
  const double r = corrcentred(la, ld, 6);
  // The correlation of the offsets themselves, to which la is affine.
  const double want = corr(offs, ld, 6);
  EXPECT_NEAR(r, want, 1e-5);
  EXPECT_LT(variancedigits(la, 6), kDigitsWarn);
  EXPECT_GE(variancedigits(ld, 6), kDigitsWarn);
  double x[4] = {1, 2, 3, 4}, y[4] = {1, 3, 2, 4};
  EXPECT_NEAR(corrcentred(x, y, 4), 0.8, 1e-15);
  // Deviations near 1e-100: the product of the two sums of squares would
  // underflow, their roots do not.
  double tx[3] = {1e-100, 3e-100, 2e-100}, ty[3] = {2e-100, 6e-100, 4e-100};
  EXPECT_NEAR(corrcentred(tx, ty, 3), 1.0, 1e-12);
}

TEST(Corr, IsSymmetricInItsArguments) {
  std::srand(7);
  for (int t = 0; t < 1000; t++) {
    double x[9], y[9];
    for (int k = 0; k < 9; k++) x[k] = std::rand() / 1000.0, y[k] = std::rand() / 3.0 - 1e6;
    ASSERT_EQ(testutil::bits(corr(x, y, 9)), testutil::bits(corr(y, x, 9)));
  }
}

TEST(Zerotranslate, CentresEveryColumn) {
  double q[6] = {1, 10, 2, 20, 6, 60};
  zerotranslate(q, 3, 2);
  EXPECT_EQ(q[0], -2.0);
  EXPECT_EQ(q[2], -1.0);
  EXPECT_EQ(q[4], 3.0);
  EXPECT_EQ(q[1] + q[3] + q[5], 0.0);
  double untouched[2] = {5, 6};
  zerotranslate(untouched, 0, 2);
  EXPECT_EQ(untouched[0], 5.0);
}

TEST(InitCoOrds, FollowsLibcGenerator) {
  std::vector<double> a(12), b(12);
  init_co_ords(a.data(), 3, 4, 0);
  init_co_ords(b.data(), 4, 3, 1);  // only the product of the sizes matters; glibc seeds 0 and 1 alike
  EXPECT_EQ(a, b);
  // The values of srandom(seed) and random(), and the process's own
  // generator left where it was: fits on other threads do not disturb it.
  srandom(42);
  std::vector<double> want(7);
  for (double& v : want) v = random() / 2147483647.0;
  srandom(42);
  const double first = random() / 2147483647.0;
  std::vector<double> got(7);
  init_co_ords(got.data(), 7, 1, 42);
  EXPECT_EQ(got, want);
  EXPECT_EQ(random() / 2147483647.0, want[1]);
  init_co_ords(a.data(), 0, 5, 42);  // nothing written
  EXPECT_EQ(a, b);
  init_co_ords(a.data(), 1, 1, 42);
  EXPECT_EQ(a[0], first);
  for (double v : b) EXPECT_TRUE(v >= 0.0 && v <= 1.0);
}

// The affinity matrices as the run prints them.
TEST(AffinityDump, PrintsFixedWidthRows) {
  double q[4] = {1, -0.0005, 12345.6789, 0.0015};
  EXPECT_EQ(testutil::stdout_of([&] {
              runtext::matrix(out::put, nullptr, q, 2, 2, 3, 7);
              runtext::matrix(out::put, nullptr, q, 0, 2, 3, 7);
              runtext::matrix(out::put, nullptr, q, 2, 0, 3, 7);
            }),
            "  1.000  -0.001 \n12345.679   0.002 \n\n\n");
}
