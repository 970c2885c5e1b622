// Correlation mode: the pair matrix of row correlations and its (1 + r)^2
// transform, to the last bit.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "correlrows.h"
#include "helpers.h"

namespace {

using testutil::bits;

TEST(CorrelRows, PairsOfRowsToTheLastBit) {
  struct Case {
    const char* name;
    std::vector<double> data;  // two rows
    double r, affinity;
  };
  const Case cases[] = {
      // The variances come from raw second moments: a few units in the last
      // place below 1, and below 4.
      {"linear", {1, 2, 3, 2, 4, 6}, 0x1.ffffffffffffcp-1, 0x1.ffffffffffffcp+1},
      {"four", {1, 2, 3, 4, 1, 3, 2, 4}, 0.8, 3.24},
      // Just above -1: an affinity far below the zero threshold.
      {"mirrored", {1, 2, 3, 3, 2, 1}, -0x1.ffffffffffffcp-1, 0x1p-102},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    int items = (int)c.data.size() / 2;
    std::vector<double> pp = {0.5, -9, -9, 0.5};
    correlrows(pp.data(), c.data.data(), 2, items);
    EXPECT_EQ(bits(pp[1]), bits(c.r));
    EXPECT_EQ(bits(pp[2]), bits(c.r));
    EXPECT_EQ(pp[0], 0.5);
    EXPECT_EQ(pp[3], 0.5);
    processaffinity_c(pp.data(), 2);
    EXPECT_EQ(bits(pp[1]), bits(c.affinity));
    EXPECT_EQ(bits(pp[2]), bits(c.affinity));
    EXPECT_EQ(pp[0], 2.25);
  }
}

TEST(CorrelRows, RowWithoutSpreadGivesNotANumber) {
  std::vector<double> data = {1, 2, 3, 5, 5, 5};
  std::vector<double> pp(4, 0.0);
  correlrows(pp.data(), data.data(), 2, 3);
  EXPECT_TRUE(std::isnan(pp[1]));
  processaffinity_c(pp.data(), 2);
  EXPECT_TRUE(std::isnan(pp[1]) && std::isnan(pp[2]));
}

TEST(CorrelRows, OneItem) {
  double data[3] = {1, 2, 3}, pp = 0.5;
  correlrows(&pp, data, 1, 3);
  EXPECT_EQ(pp, 0.5);
  processaffinity_c(&pp, 1);
  EXPECT_EQ(pp, 2.25);
}

TEST(ProcessAffinityC, SquaresOnePlusEveryCell) {
  std::vector<double> pp = {-1, 0, 1, 0.5};
  processaffinity_c(pp.data(), 2);
  EXPECT_EQ(pp, (std::vector<double>{0, 1, 4, 2.25}));
}

}  // namespace
