// The triangle exponent search ends on every symmetric matrix (libFuzzer's
// time-out catches one that does not), and the fast search gives the bits
// of the straightforward one, which evaluates every visit afresh; where the
// literal form with unbounded loops ends within a budget, it gives them too.
// The first byte picks N (3 to 7) and the search's tuning; each affinity
// above the diagonal comes from two bytes: a value of a small set (ties
// are common), one near another (thresholds beyond every power of two),
// an odd value (0, NaN, infinity, negative, extreme) or eight raw bytes.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "exponent.h"
#include "fuzz_check.h"
#include "literal_exponent.h"
#include "utils.h"

namespace {
struct Result {
  double bbb = -99.0;
  int t[3] = {-7, -8, -9};
  bool operator==(const Result& o) const {
    return std::memcmp(&bbb, &o.bbb, sizeof bbb) == 0 && t[0] == o.t[0] && t[1] == o.t[1] && t[2] == o.t[2];
  }
};

double affinity(const std::uint8_t* p, std::size_t left) {
  static const double common[] = {0.25, 0.5, 0.75, 1.0, 1.5, 2.0, 3.0, 4.0};
  static const double odd[] = {std::numeric_limits<double>::quiet_NaN(), 0.0, -0.0,
                               std::numeric_limits<double>::infinity(), -1.0, 1e-300, 1e300, 5e-324};
  const int kind = left >= 1 ? p[0] : 0, b = left >= 2 ? p[1] : 0;
  if (kind < 150) return common[b % 8];
  if (kind < 200) return 1.0 + b * 1e-12;  // near-equal affinities
  if (kind < 230) return std::ldexp(1.0 + b / 256.0, (kind - 215) * 4);
  if (kind < 245) return odd[b % 8];
  double v = 1.0;
  if (left >= 10) std::memcpy(&v, p + 2, sizeof v);
  return v;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int n = 3 + data[0] % 5;
  std::vector<double> m(static_cast<std::size_t>(n) * n, 0.0);
  std::size_t at = 1;
  for (int i = 0; i < n; i++) {
    m[static_cast<std::size_t>(i) * n + i] = 2.0 + i;  // never read
    for (int j = i + 1; j < n; j++) {
      const std::size_t left = at < size ? size - at : 0;
      const double v = affinity(data + std::min(at, size), left);
      at += left >= 1 && data[at] >= 245 ? 10 : 2;
      m[static_cast<std::size_t>(i) * n + j] = v;
      m[static_cast<std::size_t>(j) * n + i] = v;
    }
  }
  Result want, fast, tuned;
  setexponent_reference(m.data(), n, &want.bbb, &want.t[0], &want.t[1], &want.t[2]);
  setexponent(m.data(), n, &fast.bbb, &fast.t[0], &fast.t[1], &fast.t[2]);
  FUZZ_CHECK(fast == want);
  ExponentTuning tuning;
  tuning.threads = 1;
  tuning.nearrows = 1 + (data[0] >> 5);
  setexponent_tuned(m.data(), n, &tuned.bbb, &tuned.t[0], &tuned.t[1], &tuned.t[2], tuning);
  FUZZ_CHECK(tuned == want);
  Result plain;
  if (testutil::literal_exponent(m.data(), n, 200000, &plain.bbb, plain.t)) FUZZ_CHECK(plain == want);
  return 0;
}
