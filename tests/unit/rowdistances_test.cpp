// Measurement mode's distances: standardised columns, constant columns
// left out, raw units on request, and finite distances for any finite rows.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "rowdistances.h"

namespace {

std::vector<double> distances(const std::vector<double>& rows, int n, int items, bool standardise) {
  std::vector<double> d(static_cast<std::size_t>(n) * n);
  affimap::row_distances(rows.data(), n, items, standardise, d.data());
  return d;
}

TEST(RowDistances, StandardisedColumnsWeighEqually) {
  // Column 0 in units a thousand times column 1's; column 2 constant.
  const std::vector<double> rows = {0, 0, 5, 1000, 0, 5, 0, 1, 5};
  const std::vector<double> d = distances(rows, 3, 3, true);
  // Both varying columns have the same spread once standardised.
  EXPECT_DOUBLE_EQ(d[0 * 3 + 1], d[0 * 3 + 2]);
  EXPECT_EQ(d[1 * 3 + 0], d[0 * 3 + 1]);
  EXPECT_EQ(d[2 * 3 + 2], 0.0);
  const std::vector<double> raw = distances(rows, 3, 3, false);
  EXPECT_DOUBLE_EQ(raw[0 * 3 + 1], 1000.0);
  EXPECT_DOUBLE_EQ(raw[0 * 3 + 2], 1.0);
  EXPECT_EQ(affimap::constant_columns(rows.data(), 3, 3), std::vector<int>{2});
}

TEST(RowDistances, IdenticalRowsAtZeroAndExtremeValuesFinite) {
  const std::vector<double> rows = {1e308, -1e308, -1e308, 1e308, 1e308, -1e308, 0.0, 1e-300};
  const std::vector<double> d = distances(rows, 4, 2, true);
  for (double v : d) EXPECT_TRUE(std::isfinite(v));
  EXPECT_EQ(d[0 * 4 + 2], 0.0);  // rows 0 and 2 are identical
  EXPECT_GT(d[0 * 4 + 1], 0.0);
}

}  // namespace
