/*
 * Checks that the number formatter in out:: gives the text that snprintf gives, and that the block
 * writers in runtext:: print whole matrices and listings as a snprintf loop would. Single values
 * go through a pair of wrappers, one for each implementation, that return strings, so a sign lost
 * on zero shows up as a mismatch. The block tests capture standard output with stdout_of and
 * compare it with text built value by value.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "format.h"
#include "out.h"
#include "runtext.h"
#include "helpers.h"

namespace {
std::string libc(const char* fmt, double v) {
  char b[512];
  std::snprintf(b, sizeof b, fmt, v);
  return b;
}
// f returns the number of characters it wrote, and the string is built from that count, so no
// terminating zero is relied on.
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
  // Under %f, -4e-7 must print as -0.000000 with its sign kept; under %.4g, 9999.5 is a tie that
  // carries into a new digit and becomes 1e+04.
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
    // t is a multiple of 1/1024: 64/1024 = 0.0625 lies halfway between 0.062 and 0.063, and 8/1024
    // = 0.0078125 is halfway at the sixth decimal. Both go to the even digit.
    expect_same(t);
    if (HasFailure()) return;
  }
}

TEST(Format, IntegersArePaddedLikePrintf) {
  // The width is a minimum: 123 at width 2 stays whole, and a minus sign counts towards it, so -3
  // gets no blank.
  const struct { long v; int width; const char* want; } cases[] = {
      {0, 2, " 0"}, {7, 2, " 7"}, {42, 2, "42"}, {123, 2, "123"}, {-3, 2, "-3"},
      {1, 5, "    1"}, {50000, 5, "50000"}, {123456, 5, "123456"}, {-2147483648L, 0, "-2147483648"}};
  for (const auto& c : cases) {
    char b[out::kMax];
    EXPECT_EQ(std::string(b, out::put_integer(b, c.v, c.width)), c.want);
  }
}

namespace {
std::string libc_fixed(int prec, int width, double v) {
  char b[512];
  std::snprintf(b, sizeof b, "%*.*f", width, prec, v);
  return b;
}
std::string ours_fixed(int prec, int width, double v) {
  char b[out::kMax];
  return std::string(b, out::put_fixed(b, v, prec, width));
}
}  // namespace

// The integer fast path of %.<prec>f has edges of its own: its upper limit
// (2^53 and the 64-bit quotient), tiny values that round to zero with their
// sign, subnormals, and exact binary ties at every binary exponent.
TEST(FormatFixed, FastPathEdgesMatchPrintf) {
  // 1.8446744073709552e13 times 10^6 is about 2^64, and 9.2233720368547758e12 times 10^6 about
  // 2^63, so at six decimals the scaled values lie at the edges of 64-bit integers.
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
        ASSERT_EQ(ours_fixed(prec, width, v), libc_fixed(prec, width, v))
            << "%" << width << "." << prec << "f of " << std::hexfloat << v;
        // The sign must survive rounding to zero: 0.0004999999999999999 at three decimals gives
        // 0.000, its negative -0.000.
        ASSERT_EQ(ours_fixed(prec, width, -v), libc_fixed(prec, width, -v));
      }
}

namespace {
using testutil::stdout_of;

// Values that print with every sign, width and special form, several
// chunks' worth in all.
std::vector<double> sample(std::size_t count) {
  std::vector<double> v(count);
  std::mt19937_64 gen(11);
  std::uniform_real_distribution<double> u(-1500.0, 1500.0);
  // The remainder becomes an int before 6 is subtracted, since unsigned arithmetic would wrap
  // below zero; the exponents run from -6 to 2.
  for (std::size_t k = 0; k < count; k++) v[k] = u(gen) * std::pow(10.0, static_cast<int>(gen() % 9) - 6);
  // These fixed slots need count to be at least 5.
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
  // Static, like q, because the lambda below captures nothing and so can use only variables of
  // static duration; the loop sets it for each form.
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
    EXPECT_EQ(stdout_of([] { runtext::matrix(out::put, form.tag, q.data(), 103, 97, form.prec, form.width); }), want);
  }
  // With no columns each row still prints its label and newline; with no rows nothing is printed.
  EXPECT_EQ(stdout_of([] { runtext::matrix(out::put, "C", q.data(), 3, 0, 6, 0); }), "C  0:\nC  1:\nC  2:\n");
  EXPECT_EQ(stdout_of([] { runtext::matrix(out::put, nullptr, q.data(), 0, 5, 3, 7); }), "");
}

TEST(FormatBlocks, ListingAsPrintf) {
  static const std::vector<double> x = sample(30011);
  // y is x reversed, so the special values in x[1] to x[4] come back in the second column at
  // y[30009] down to y[30006], near the end.
  static const std::vector<double> y(x.rbegin(), x.rend());
  std::string want;
  char b[1024];
  for (std::size_t k = 0; k < x.size(); k++) {
    std::snprintf(b, sizeof b, "L: %f,%f,\n", x[k], y[k]);
    want += b;
  }
  EXPECT_EQ(stdout_of([] { runtext::listing(out::put, x.data(), y.data(), x.size()); }), want);
}
