// The data-file reader as the driver uses it: the header, its checks, the
// rows into a matrix that grows with them, and the mode's checks on the
// values read, and in measurement mode the rows' distances.  The first
// byte picks the mode; the rest is the file.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "datacheck.h"
#include "fuzz_check.h"
#include "io.h"
#include "rowdistances.h"
#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const int mode = 1 + data[0] % 5;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  TextFile t;
  t.f = fmemopen(text.data(), text.size(), "r");
  FUZZ_CHECK(t.f != nullptr);
  t.path = "fuzz.txt";
  t.owned = true;
  int n = -1, items = -1;
  affimap::Error err;
  std::string warn;
  if (!readheader(t, &n, &items, &err) || !headerok("fuzz.txt", n, items, mode, &err)) {
    FUZZ_CHECK(printable_error(err));
    textclose(t);
    return 0;
  }
  std::vector<double> v;
  std::vector<std::string> labels;
  if (!readrows(t, nullptr, &v, n, items, true, &labels, &err, &warn)) {
    FUZZ_CHECK(printable_error(err));
    // Memory follows what the file holds, not what its header promises.
    FUZZ_CHECK(v.capacity() <= 65536 || v.capacity() <= 2 * text.size());
  } else {
    FUZZ_CHECK(v.size() == static_cast<std::size_t>(n) * static_cast<std::size_t>(items));
    FUZZ_CHECK(labels.size() == static_cast<std::size_t>(n));
    FUZZ_CHECK(printable_lines(warn, true));
    for (double x : v) FUZZ_CHECK(std::isfinite(x));
    if (mode == 2) {
      if (!countsok(v.data(), n, "fuzz.txt", &err, labels)) FUZZ_CHECK(printable_error(err));
    } else if (mode == 3) {
      if (!affinitiesok(v.data(), n, "fuzz.txt", &err, labels)) FUZZ_CHECK(printable_error(err));
    } else if (mode == 5) {
      if (!distancesok(v.data(), n, "fuzz.txt", &err, labels)) FUZZ_CHECK(printable_error(err));
      FUZZ_CHECK(printable_lines(affinitywarnings(v.data(), n, "fuzz.txt", labels), true));
    } else if (mode == 4) {
      FUZZ_CHECK(printable_lines(columnwarnings(v.data(), n, items, "fuzz.txt"), true));
      if (n <= 64) {
        // Standardised distances are finite; raw ones are numbers or,
        // where squares overflow, infinite; 0 on the diagonal.
        for (bool standardise : {true, false}) {
          std::vector<double> d(static_cast<std::size_t>(n) * static_cast<std::size_t>(n));
          affimap::row_distances(v.data(), n, items, standardise, d.data());
          for (int i = 0; i < n; i++) {
            FUZZ_CHECK(d[static_cast<std::size_t>(i) * n + i] == 0.0);
            for (int j = 0; j < n; j++) {
              const double v = d[static_cast<std::size_t>(i) * n + j];
              FUZZ_CHECK(standardise ? std::isfinite(v) : !std::isnan(v));
            }
          }
        }
      }
    } else if (items > 0) {
      FUZZ_CHECK(printable_lines(rowwarnings(v.data(), n, items, "fuzz.txt", labels), true));
    }
  }
  textclose(t);
  return 0;
}
