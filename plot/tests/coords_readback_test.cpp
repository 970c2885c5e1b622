// A co-ordinates export read back by the reader that affimap -c uses gives
// the exported doubles bit for bit.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>

#include "io.h"
#include "table.h"

namespace {

TEST(CoordsExport, ReadsBackBitForBit) {
  plot::View v;
  v.k = 3;
  v.coords = {0.1, -2.5, 1.0 / 3, DBL_MAX, -DBL_MAX, DBL_MIN, 4.9e-324, -0.0, 0.0, 1e-310, 123456789.12345678,
              -9.8765432109876543e-5};
  std::mt19937_64 bits(20240531);
  while (v.coords.size() < 3 * 400) {  // random doubles of every size
    std::uint64_t b = bits();
    double d;
    std::memcpy(&d, &b, sizeof d);
    if (std::isfinite(d)) v.coords.push_back(d);
  }
  const int n = static_cast<int>(v.coords.size() / 3);
  char path[] = "/tmp/affimap-plot-coords-XXXXXX";
  const int fd = mkstemp(path);
  ASSERT_GE(fd, 0);
  close(fd);
  std::ofstream(path, std::ios::binary) << plot::writecoords(v, n);
  std::vector<double> back(v.coords.size(), 42.0);
  EXPECT_NO_THROW(read_layout(path, back.data(), n, 3, nullptr));
  std::remove(path);
  for (std::size_t i = 0; i < back.size(); ++i)
    EXPECT_EQ(std::memcmp(&back[i], &v.coords[i], sizeof(double)), 0) << i << ": " << v.coords[i];
}

}  // namespace
