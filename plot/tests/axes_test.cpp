// Principal axes, the layout's own axes, and the correlation of a flat view.
#include <gtest/gtest.h>

#include <cmath>

#include "axes.h"
#include "report.h"

namespace {

// Eight items on a tilted plane in 3-D: item i sits at
// centre + u[i]·a + v[i]·b + w[i]·normal, with a, b and the normal
// orthonormal.  u, v and w are centred and uncorrelated, with sums of
// squares 20, 6 and 0.5, so the principal axes are a and b, and the
// picture shows (u, v): item 0 (u = 4) is the farthest along the first axis
// and item 5 (v = 2) along the second, so both come out positive.
const double kU[8] = {4, -1, -1, -1, -1, 0, 0, 0};
const double kV[8] = {0, 0, 0, 0, 0, 2, -1, -1};
const double kW[8] = {0, 0.5, -0.5, 0, 0, 0, 0, 0};

std::vector<double> tiltedplane(double sign = 1) {
  const double a[3] = {2 / 3.0, 1 / 3.0, 2 / 3.0};
  const double b[3] = {1 / 3.0, 2 / 3.0, -2 / 3.0};
  const double normal[3] = {-2 / 3.0, 2 / 3.0, 1 / 3.0};
  const double centre[3] = {10, -5, 3};
  std::vector<double> c;
  for (int i = 0; i < 8; ++i)
    for (int k = 0; k < 3; ++k) c.push_back(sign * (centre[k] + kU[i] * a[k] + kV[i] * b[k] + kW[i] * normal[k]));
  return c;
}

void expectplane(const plot::View& v, const char* what) {
  ASSERT_EQ(v.k, 2) << what;
  ASSERT_EQ(v.coords.size(), 16u) << what;
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(v.coords[2 * i], kU[i], 1e-12) << what << ": item " << i;
    EXPECT_NEAR(v.coords[2 * i + 1], kV[i], 1e-12) << what << ": item " << i;
  }
  EXPECT_TRUE(v.principal) << what;
  EXPECT_NEAR(v.share, 26 / 26.5, 1e-14) << what;
}

TEST(PrincipalAxes, TiltedPlaneIsDrawnOnItsPlaneWithTheStatedSigns) {
  expectplane(plot::principalaxes(tiltedplane(), 8, 3, 2), "as placed");
  // The same layout reflected through the origin gives the same picture:
  // the signs follow the items, not the eigensolver.
  expectplane(plot::principalaxes(tiltedplane(-1), 8, 3, 2), "reflected");
  // And turned: co-ordinates permuted and one of them negated.
  std::vector<double> c = tiltedplane(), turned;
  for (int i = 0; i < 8; ++i) turned.insert(turned.end(), {c[3 * i + 2], -c[3 * i], c[3 * i + 1]});
  expectplane(plot::principalaxes(turned, 8, 3, 2), "turned");
}

TEST(PrincipalAxes, MoreDimensionsThanItemsAndEveryAxis) {
  // The plane in 12 dimensions, 8 items: the smaller Gram matrix is used.
  std::vector<double> c = tiltedplane(), wide;
  for (int i = 0; i < 8; ++i) {
    const double* p = &c[3 * i];
    wide.insert(wide.end(), {p[1], 0, 0, -p[0], 0, 0, 0, p[2], 0, 0, 0, 1.5});
  }
  expectplane(plot::principalaxes(wide, 8, 12, 2), "12 dimensions");
  // Every axis: u, v, w, then nothing; distances are kept.
  plot::View all = plot::principalaxes(wide, 8, 12, 12);
  ASSERT_EQ(all.k, 12);
  EXPECT_NEAR(all.share, 1.0, 1e-14);
  for (int i = 0; i < 8; ++i) {
    EXPECT_NEAR(std::fabs(all.coords[12 * i + 2]), std::fabs(kW[i]), 1e-12) << i;
    for (int k = 3; k < 12; ++k) EXPECT_NEAR(all.coords[12 * i + k], 0.0, 1e-12) << i << " " << k;
    for (int j = 0; j < 8; ++j) {
      double d0 = 0, d1 = 0;
      for (int k = 0; k < 12; ++k) {
        d0 += (wide[12 * i + k] - wide[12 * j + k]) * (wide[12 * i + k] - wide[12 * j + k]);
        d1 += (all.coords[12 * i + k] - all.coords[12 * j + k]) * (all.coords[12 * i + k] - all.coords[12 * j + k]);
      }
      EXPECT_NEAR(std::sqrt(d0), std::sqrt(d1), 1e-12) << i << " " << j;
    }
  }
}

TEST(PrincipalAxes, TiesGoToTheFirstItem) {
  // Items 0 and 1 are equally far along the first axis, 2 and 3 along the
  // second: the first of each pair is on the positive side.
  const std::vector<double> c = {-1, 0, 1, 0, 0, 0.5, 0, -0.5};
  plot::View v = plot::principalaxes(c, 4, 2, 2);
  EXPECT_EQ(v.coords, (std::vector<double>{1, 0, -1, 0, 0, 0.5, 0, -0.5}));
}

TEST(PrincipalAxes, ExtremeButFiniteLayouts) {
  // Co-ordinates near the largest double: the axes are found on a scaled
  // copy, and the result is in the layout's own units.
  const std::vector<double> big = {1e308, 0, 0, -1e308, 0, 0, 0, 5e307, 0, 0, -5e307, 0};
  plot::View v = plot::principalaxes(big, 4, 3, 2);
  EXPECT_EQ(v.coords, (std::vector<double>{1e308, 0, -1e308, 0, 0, 5e307, 0, -5e307}));
  EXPECT_DOUBLE_EQ(v.share, 1.0);
  // Tiny ones, subnormal included, are just as good.
  const std::vector<double> tiny = {3e-310, 0, -3e-310, 0, 0, 1e-310, 0, -1e-310};
  v = plot::principalaxes(tiny, 4, 2, 2);
  EXPECT_EQ(v.coords, tiny);
  // A principal co-ordinate beyond the range of a double is refused.
  const std::vector<double> diagonal = {1.5e308, 1.5e308, 0, -1.5e308, -1.5e308, 0, 1, -1, 0};
  try {
    plot::principalaxes(diagonal, 3, 3, 2);
    ADD_FAILURE() << "no error";
  } catch (const affimap::Error& e) {
    EXPECT_EQ(e.message(),
              "item 0: its co-ordinate on principal axis 1 exceeds the range of a double; use --axes=first");
    EXPECT_EQ(e.item(), 0);
  }
}

TEST(PrincipalAxes, AllAtOnePlace) {
  plot::View v = plot::principalaxes({2, 2, 2, 2, 2, 2}, 2, 3, 2);
  EXPECT_EQ(v.coords, (std::vector<double>{0, 0, 0, 0}));
  EXPECT_TRUE(std::isnan(v.share));
}

TEST(FirstAxes, TakesTheCoordinatesAsTheyAre) {
  const std::vector<double> c = tiltedplane();
  plot::View v = plot::firstaxes(c, 8, 3, 2);
  EXPECT_FALSE(v.principal);
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(v.coords[2 * i], c[3 * i]);
    EXPECT_EQ(v.coords[2 * i + 1], c[3 * i + 1]);
  }
  // Share of the sums of squares: those of the first two columns of the
  // whole.
  double s[3] = {0, 0, 0};
  for (int k = 0; k < 3; ++k) {
    double mean = 0;
    for (int i = 0; i < 8; ++i) mean += c[3 * i + k] / 8;
    for (int i = 0; i < 8; ++i) s[k] += (c[3 * i + k] - mean) * (c[3 * i + k] - mean);
  }
  EXPECT_NEAR(v.share, (s[0] + s[1]) / 26.5, 1e-12);
  EXPECT_EQ(plot::firstaxes({1e308, -1e308, -1e308, 1e308}, 2, 2, 1).share, 0.5);
}

TEST(MapCorrelation, LogAffinityAgainstLogDistanceOnTheView) {
  plot::View v;
  v.k = 2;
  v.coords = {0, 0, 3, 4, 0, 1};  // distances: (0,1) 5, (0,2) 1, (1,2) sqrt 18
  const std::vector<double> perfect = {-std::log(5.0), 0.0, -std::log(std::sqrt(18.0))};
  EXPECT_NEAR(plot::mapcorrelation(v, 3, perfect), -1.0, 1e-15);
  std::vector<double> half = perfect;
  for (double& a : half) a *= -0.5;
  EXPECT_NEAR(plot::mapcorrelation(v, 3, half), 1.0, 1e-15);
  // Non-finite log affinities are left out; two pairs still decide.
  EXPECT_NEAR(plot::mapcorrelation(v, 3, {-HUGE_VAL, 0.0, -1.0}), -1.0, 1e-15);
  // Fewer than two usable pairs, no spread, or no listing: undefined.
  EXPECT_TRUE(std::isnan(plot::mapcorrelation(v, 3, {-HUGE_VAL, 0.0, std::nan("")})));
  EXPECT_TRUE(std::isnan(plot::mapcorrelation(v, 3, {1.0, 1.0, 1.0})));
  EXPECT_TRUE(std::isnan(plot::mapcorrelation(v, 3, {})));
  // One dimension, with a distance (2e308) beyond the largest double.
  v.k = 1;
  v.coords = {1e308, -1e308, 0};
  EXPECT_NEAR(plot::mapcorrelation(v, 3, {-std::log(2.0), 0.0, 0.0}), -1.0, 1e-12);
}

}  // namespace
