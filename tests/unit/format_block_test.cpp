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
std::string libc(int prec, int width, double v) {
  char b[512];
  std::snprintf(b, sizeof b, "%*.*f", width, prec, v);
  return b;
}
std::string ours(int prec, int width, double v) {
  char b[out::kMax];
  return std::string(b, out::put_fixed(b, v, prec, width));
}
}  // namespace

// The integer fast path of %.<prec>f has edges of its own: its upper limit
// (2^53 and the 64-bit quotient), tiny values that round to zero with their
// sign, subnormals, and exact binary ties at every binary exponent.
TEST(FormatFixed, FastPathEdgesMatchPrintf) {
  std::vector<double> values = {std::ldexp(1.0, 53), std::ldexp(1.0, 53) - 1, std::ldexp(1.0, 52) + 0.5,
                                1.8446744073709552e13, 1.8446744073709551e13, 9.2233720368547758e12,
                                std::ldexp(1.0, -67), std::ldexp(1.0, -68), -std::ldexp(1.0, -70), 5e-324,
                                -5e-324, 2.2250738585072009e-308, 0.0005, -0.0005, 0.0004999999999999999,
                                0.9995, 0.99949999999999994, 999999.9999995, 123456789012.3456};
  for (int e = -60; e <= 60; e++) {
    // v = (2k + 1) / 2 * 10^-prec is rarely exact in binary, but m * 2^e
    // with few mantissa bits often is a tie at three or six decimals.
    for (double m : {1.0, 3.0, 5.0, 0.5, 1.5, 2.5}) values.push_back(std::ldexp(m, e));
  }
  std::mt19937_64 gen(7);
  for (int i = 0; i < 4000; i++) {
    std::uint64_t bits = gen();
    double v;
    std::memcpy(&v, &bits, sizeof v);
    if (std::isfinite(v)) values.push_back(v);
    values.push_back(std::ldexp(static_cast<double>(gen() % 2000001) - 1000000.0, -static_cast<int>(gen() % 40)));
  }
  for (double v : values)
    for (int prec : {0, 1, 3, 6, 9})
      for (int width : {0, 1, 7}) {
        ASSERT_EQ(ours(prec, width, v), libc(prec, width, v)) << "%" << width << "." << prec << "f of "
                                                              << std::hexfloat << v;
        ASSERT_EQ(ours(prec, width, -v), libc(prec, width, -v));
      }
}

namespace {
std::string captured(void (*write)()) {
  testing::internal::CaptureStdout();
  write();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// Values that print with every sign, width and special form, several
// chunks' worth in all.
std::vector<double> sample(std::size_t count) {
  std::vector<double> v(count);
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> u(-1500.0, 1500.0);
  for (std::size_t k = 0; k < count; k++) v[k] = u(gen) * std::pow(10.0, static_cast<int>(gen() % 9) - 6);
  v[1] = -0.0;
  v[2] = std::numeric_limits<double>::infinity();
  v[3] = -std::numeric_limits<double>::quiet_NaN();
  v[4] = 1e300;
  return v;
}
}  // namespace

TEST(FormatBlocks, MatrixRowsAsPrintf) {
  static const std::vector<double> q = sample(103 * 97);
  struct Form {
    const char* tag;
    int prec, width;
  };
  static Form form;
  for (Form f : {Form{nullptr, 3, 7}, Form{"C", 6, 0}, Form{"D", 3, 1}}) {
    form = f;
    std::string want;
    char b[512];
    for (int i = 0; i < 103; i++) {
      if (f.tag != nullptr) {
        std::snprintf(b, sizeof b, "%s %2d:", f.tag, i);
        want += b;
      }
      for (int j = 0; j < 97; j++) {
        std::snprintf(b, sizeof b, "%*.*f ", f.width, f.prec, q[i * 97 + j]);
        want += b;
      }
      want += '\n';
    }
    EXPECT_EQ(captured([] { out::matrix(form.tag, q.data(), 103, 97, form.prec, form.width); }), want);
  }
  EXPECT_EQ(captured([] { out::matrix("C", q.data(), 3, 0, 6, 0); }), "C  0:\nC  1:\nC  2:\n");
  EXPECT_EQ(captured([] { out::matrix(nullptr, q.data(), 0, 5, 3, 7); }), "");
}

TEST(FormatBlocks, ListingAsPrintf) {
  static const std::vector<double> x = sample(30011);
  static const std::vector<double> y(x.rbegin(), x.rend());
  std::string want;
  char b[1024];
  for (std::size_t k = 0; k < x.size(); k++) {
    std::snprintf(b, sizeof b, "L: %f,%f,\n", x[k], y[k]);
    want += b;
  }
  EXPECT_EQ(captured([] { out::listing(x.data(), y.data(), x.size()); }), want);
}
