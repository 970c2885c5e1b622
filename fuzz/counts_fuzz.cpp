// The square-mode count checks against the smoothing they guard: whatever
// count matrix passes countsok, smoothrows must take (its own checks end
// the program, which libFuzzer reports) without undefined behaviour in its
// int arithmetic.  The first byte picks N (2 to 8); each cell is decoded
// from two bytes into small counts, counts near the limits, fractions,
// negatives and non-finite values.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "datacheck.h"
#include "fuzz_check.h"
#include "smoothrows.h"

namespace {
double cell(std::uint8_t kind, std::uint8_t b) {
  if (kind < 160) return b % 16;
  if (kind < 200) return b;
  if (kind < 215) return b * 4194304.0;           // multiples of 2^22: totals near 2^30
  if (kind < 225) return 1073741823.0 - b;        // near a row's limit
  if (kind < 235) return 2147483647.0 + b / 256.0;  // near a count's limit, on both sides
  if (kind < 243) return b / 256.0;               // fractions: zero cells
  if (kind < 248) return -static_cast<double>(b);
  if (kind < 251) return NAN;
  if (kind < 254) return b % 2 ? INFINITY : -INFINITY;
  return 1e300;
}
}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // The smoothing prints a line per row.
  if (std::freopen("/dev/null", "w", stdout) == nullptr) return 1;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const int n = 2 + data[0] % 7;
  std::vector<double> m(static_cast<std::size_t>(n) * n, 0.0);
  for (std::size_t k = 0; k < m.size(); k++) {
    const std::size_t at = 1 + 2 * k;
    if (at + 1 < size) m[k] = cell(data[at], data[at + 1]);
  }
  affimap::Error err;
  if (!countsok(m.data(), n, "fuzz.txt", &err)) {
    FUZZ_CHECK(printable_error(err));
    return 0;
  }
  // As the driver does: the upper triangle mirrored onto the lower one.
  for (int i = 0; i < n - 1; i++)
    for (int j = i + 1; j < n; j++) m[static_cast<std::size_t>(j) * n + i] = m[static_cast<std::size_t>(i) * n + j];
  std::vector<double> pp(m.size(), 0.0);
  smoothrows(pp.data(), m.data(), n, n);
  processaffinity_s(pp.data(), n);
  return 0;
}
