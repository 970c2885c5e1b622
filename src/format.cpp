#include "format.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace out {
namespace {
// Pads a converted field on the left with blanks to `width`, as printf does.
std::size_t pad(char* p, std::size_t n, int width) {
  if (width <= 0 || n >= static_cast<std::size_t>(width)) return n;
  std::size_t w = static_cast<std::size_t>(width);
  std::memmove(p + (w - n), p, n);
  std::memset(p, ' ', w - n);
  return w;
}
}  // namespace

constexpr std::uint64_t kPow10[10] = {1,      10,      100,      1000,      10000,
                                     100000, 1000000, 10000000, 100000000, 1000000000};

// The common case of %.<prec>f in integer arithmetic: v = m * 2^e exactly,
// so v * 10^prec = m * 10^prec * 2^e, which for the values a report prints
// (|v| < 2^53, exponents down to -120) fits in 128 bits; dropping the
// binary fraction and rounding it half to even is exactly what printf does
// with the exact binary value.  Returns false when v is outside that range.
template <int prec>
bool fast_fixed(char* p, std::size_t* n, double v) {
  static_assert(prec >= 0 && prec <= 9);
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const bool neg = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t frac = bits & ((std::uint64_t{1} << 52) - 1);
  std::uint64_t scaled;  // round(|v| * 10^prec)
  if (biased == 0) {
    scaled = 0;  // zero or subnormal: below any printed digit
  } else {
    const std::uint64_t m = frac | (std::uint64_t{1} << 52);
    const int e = biased - 1075;
    if (e >= 0) return false;
    const int s = -e;
    if (s > 120) {
      scaled = 0;  // below 2^-67: rounds to zero
    } else {
      const unsigned __int128 prod = static_cast<unsigned __int128>(m) * kPow10[prec];
      unsigned __int128 q = prod >> s;
      const unsigned __int128 rem = prod - (q << s);
      const unsigned __int128 half = static_cast<unsigned __int128>(1) << (s - 1);
      if (rem > half || (rem == half && (q & 1) != 0)) q++;
      if ((q >> 64) != 0) return false;
      scaled = static_cast<std::uint64_t>(q);
    }
  }
  char* o = p;
  if (neg) *o++ = '-';
  const std::uint64_t ip = scaled / kPow10[prec];
  std::uint64_t fp = scaled - ip * kPow10[prec];
  o = std::to_chars(o, o + 24, ip).ptr;
  if (prec > 0) {
    *o++ = '.';
    for (int k = prec - 1; k >= 0; k--) {
      o[k] = static_cast<char>('0' + fp % 10);
      fp /= 10;
    }
    o += prec;
  }
  *n = static_cast<std::size_t>(o - p);
  return true;
}

// Values outside the fast path: std::to_chars with a precision rounds the
// exact binary value half to even, as glibc's printf does; non-finite values
// take printf itself, which also decides between "nan" and "-nan".
std::size_t put_fixed(char* p, double v, int prec, int width) {
  std::size_t n;
  // The precisions in use get their own code, with constant divisors.
  if (prec == 6 ? fast_fixed<6>(p, &n, v) : prec == 3 ? fast_fixed<3>(p, &n, v) : false) return pad(p, n, width);
  if (!std::isfinite(v)) return std::snprintf(p, kMax, "%*.*f", width, prec, v);
  auto r = std::to_chars(p, p + kMax, v, std::chars_format::fixed, prec);
  return pad(p, r.ptr - p, width);
}

std::size_t put_expo(char* p, double v) {
  if (!std::isfinite(v)) return std::snprintf(p, kMax, "%e", v);
  return std::to_chars(p, p + kMax, v, std::chars_format::scientific, 6).ptr - p;
}

std::size_t put_g4(char* p, double v) {
  if (!std::isfinite(v)) return std::snprintf(p, kMax, "%.4g", v);
  return std::to_chars(p, p + kMax, v, std::chars_format::general, 4).ptr - p;
}

std::size_t put_integer(char* p, long v, int width) {
  return pad(p, std::to_chars(p, p + kMax, v).ptr - p, width);
}
}  // namespace out
