// The co-ordinates reader: the first byte picks the number of items (2 to
// 9), the second the dimension (1 to 4); the rest is the file.  What it
// reads must be finite, and every refusal a one-line message.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "io.h"
#include "text.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 3) return 0;
  const int n = 2 + data[0] % 8, dim = 1 + data[1] % 4;
  std::string text(reinterpret_cast<const char*>(data) + 2, size - 2);
  TextFile t;
  t.f = fmemopen(text.data(), text.size(), "r");
  FUZZ_CHECK(t.f != nullptr);
  t.path = "co.txt";
  t.owned = true;
  std::vector<double> v(static_cast<std::size_t>(n) * dim, NAN);
  affimap::Error err;
  std::string warn;
  if (readrows(t, v.data(), nullptr, n, dim, false, nullptr, &err, &warn)) {
    for (double x : v) FUZZ_CHECK(std::isfinite(x));
  } else {
    FUZZ_CHECK(printable_error(err));
  }
  FUZZ_CHECK(warn.empty());
  textclose(t);
  return 0;
}
