// Correlation mode on any finite rows: the rows are refused before any
// correlation is taken, or every affinity lies in [0, 4] but for rounding,
// or the precision warning names a row, and then a correlation outside
// [-1, 1] is refused, never used.  The first bytes pick N (2 to 6), the
// values per row (2 to 8), a scale from 1e-330 to 1e330 and an offset; each
// value is a small number times the scale plus the offset, or, for some
// cells, eight bytes taken as a double.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "correlrows.h"
#include "datacheck.h"
#include "fuzz_check.h"

namespace {
double value(const std::uint8_t* p, std::size_t left, double scale, double offset) {
  if (left >= 9 && p[0] >= 240) {
    double v;
    std::memcpy(&v, p + 1, sizeof v);
    if (std::isfinite(v)) return v;
  }
  const double small = static_cast<int>(left >= 2 ? p[1] % 21 : 0) - 10 + (left >= 3 ? p[2] / 256.0 : 0.0);
  const double v = small * scale + offset;
  return std::isfinite(v) ? v : small;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const int n = 2 + data[0] % 5, items = 2 + data[1] % 7;
  const double scale = std::pow(10.0, (static_cast<int>(data[2]) - 128) * 330.0 / 128.0);
  const int o = data[3];
  const double offset = o < 128 ? 0.0 : (o % 2 ? -1.0 : 1.0) * std::pow(10.0, (o - 128) * 320.0 / 127.0 - 20.0);
  std::vector<double> rows(static_cast<std::size_t>(n) * items, 0.0);
  std::size_t at = 4;
  for (double& v : rows) {
    v = value(data + at, at < size ? size - at : 0, scale, offset);
    at += at < size && data[at] >= 240 ? 9 : 3;
    if (at > size) at = size;
  }
  affimap::Error err;
  if (!rowsusable(rows.data(), n, items, "fuzz.txt", &err)) {
    FUZZ_CHECK(printable_error(err));
    return 0;
  }
  const std::string warn = rowwarnings(rows.data(), n, items, "fuzz.txt");
  FUZZ_CHECK(printable_lines(warn, true));
  std::vector<double> pp(static_cast<std::size_t>(n) * n, 1.0);
  correlrows(pp.data(), rows.data(), n, items);
  const bool ok = correlationsok(pp.data(), rows.data(), n, items, "fuzz.txt", &err);
  if (!ok) FUZZ_CHECK(printable_error(err));
  if (!warn.empty()) return 0;
  // No warning: every correlation is sound.
  FUZZ_CHECK(ok);
  processaffinity_c(pp.data(), n);
  const double top = (2.0 + kCorrSlack) * (2.0 + kCorrSlack);
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) FUZZ_CHECK(i == j || (pp[static_cast<std::size_t>(i) * n + j] >= 0.0 &&
                                                       pp[static_cast<std::size_t>(i) * n + j] <= top));
  return 0;
}
