#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "format.h"

namespace {
std::string libc(const char* fmt, double v) {
  char b[512];
  std::snprintf(b, sizeof b, fmt, v);
  return b;
}
std::string ours(std::size_t (*f)(char*, double), double v) {
  char b[out::kMax];
  return std::string(b, f(b, v));
}
std::size_t f6(char* p, double v) { return out::put_fixed(p, v, 6, 0); }
std::size_t f73(char* p, double v) { return out::put_fixed(p, v, 3, 7); }
std::size_t f13(char* p, double v) { return out::put_fixed(p, v, 3, 1); }

struct Conv {
  const char* fmt;
  std::size_t (*f)(char*, double);
};
const Conv kConvs[] = {{"%f", f6}, {"%7.3f", f73}, {"%1.3f", f13},
                       {"%e", out::put_expo}, {"%.4g", out::put_g4}};

void expect_same(double v) {
  for (const Conv& c : kConvs) EXPECT_EQ(ours(c.f, v), libc(c.fmt, v)) << c.fmt << " of " << std::hexfloat << v;
}
}  // namespace

// Values where rounding, sign and width handling typically go wrong.
TEST(Format, MatchesPrintfOnEdgeValues) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double values[] = {0.0, -0.0, 1.0, -1.0, 0.5, 0.0005, 0.0015, 0.0025, 1.0005, 2.5e-7, 5e-7,
                           -5e-7, -4e-7, 0.125, 0.375, 999.9995, 9999.5, 99999.5, 1e-5, 1e-4, 123456789.0,
                           1e15, 1e16, 1e300, -1.7976931348623157e308, 4.9e-324, 2.2250738585072014e-308,
                           0.1, 0.2, 0.3, 1.0 / 3, 2.0 / 3, 9.99995, 9.9995, 0.00009995, 1e21,
                           inf, -inf, nan, -nan};
  for (double v : values) expect_same(v);
}

TEST(Format, MatchesPrintfOnRandomValues) {
  std::mt19937_64 gen(12345);
  std::uniform_real_distribution<double> mant(-10.0, 10.0);
  std::uniform_int_distribution<int> ex(-12, 12);
  for (int i = 0; i < 200000; i++) {
    double v = mant(gen) * std::pow(10.0, ex(gen));
    expect_same(v);
    // Exact binary ties at the third and sixth decimal.
    double t = std::ldexp(static_cast<double>(static_cast<long>(gen() % 1000000)), -10);
    expect_same(t);
    if (HasFailure()) return;
  }
}

TEST(Format, IntegersArePaddedLikePrintf) {
  const struct { long v; int width; const char* want; } cases[] = {
      {0, 2, " 0"}, {7, 2, " 7"}, {42, 2, "42"}, {123, 2, "123"}, {-3, 2, "-3"},
      {1, 5, "    1"}, {50000, 5, "50000"}, {123456, 5, "123456"}, {-2147483648L, 0, "-2147483648"}};
  for (const auto& c : cases) {
    char b[out::kMax];
    EXPECT_EQ(std::string(b, out::put_integer(b, c.v, c.width)), c.want);
  }
}
