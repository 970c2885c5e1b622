// affimap-cooc's counting on any text, its output read back by affimap's
// own data-file reader in square mode: whatever the bytes (ill-formed
// UTF-8, zero bytes, control characters), the text is either refused with
// a message or gives a matrix that reads as N x N with the same labels and
// counts, and passes the square-mode count checks.  The counts themselves
// are checked for what holds of any text.  The first byte picks
// the settings (context, --lower, --top, stop words); the rest is the text.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "cooc.h"
#include "datacheck.h"
#include "fuzz_check.h"
#include "io.h"
#include "text.h"

namespace {

cooc::Settings settings(std::uint8_t b) {
  cooc::Settings s;
  s.context = b % 3 == 0 ? cooc::Context::line : b % 3 == 1 ? cooc::Context::paragraph : cooc::Context::window;
  s.window = 1 + (b >> 2) % 4;
  s.lower = (b & 0x10) != 0;
  s.top = (b & 0x20) != 0 ? 2 + (b >> 6) : 100;
  if ((b & 0x40) != 0) s.stop = {"a", "the", "\xc3\xa9t\xc3\xa9"};
  return s;
}

// The matrix as affimap reads it, checked against what was written.
void readback(const cooc::Matrix& m, std::string text) {
  TextFile t;
  t.f = fmemopen(text.data(), text.size(), "r");
  FUZZ_CHECK(t.f != nullptr);
  t.path = "cooc.txt";
  t.owned = true;
  int n = -1, items = -1;
  affimap::Error err;
  std::string warn;
  FUZZ_CHECK(readheader(t, &n, &items, &err));
  FUZZ_CHECK(headerok("cooc.txt", n, items, 2, &err));
  FUZZ_CHECK(n == m.n() && items == m.n());
  std::vector<double> v;
  std::vector<std::string> labels;
  FUZZ_CHECK(readrows(t, nullptr, &v, n, items, true, &labels, &err, &warn));
  FUZZ_CHECK(warn.empty());
  FUZZ_CHECK(labels == m.labels);
  FUZZ_CHECK(v.size() == m.counts.size());
  for (std::size_t k = 0; k < v.size(); k++) FUZZ_CHECK(v[k] == static_cast<double>(m.counts[k]));
  FUZZ_CHECK(countsok(v.data(), n, "cooc.txt", &err, labels));
  textclose(t);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const cooc::Settings s = settings(data[0]);
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  cooc::Matrix m;
  std::string warnings;
  try {
    m = cooc::count(cooc::read_corpus({{"t.txt", text}}, s), s, &warnings);
  } catch (const affimap::Error& e) {
    FUZZ_CHECK(!e.message().empty());
    return 0;
  }
  FUZZ_CHECK(m.n() >= 2);
  // The counts: symmetric, and for lines and paragraphs no pair in more
  // contexts than either word; every word beside at least one other.
  const std::size_t n = static_cast<std::size_t>(m.n());
  for (std::size_t i = 0; i < n; i++) {
    bool other = false;
    for (std::size_t j = 0; j < n; j++) {
      const std::int64_t v = m.counts[i * n + j];
      FUZZ_CHECK(v >= 0 && v == m.counts[j * n + i]);
      if (s.context != cooc::Context::window) FUZZ_CHECK(v <= m.counts[i * n + i]);
      other = other || (j != i && v > 0);
    }
    FUZZ_CHECK(other);
  }
  readback(m, cooc::format(m));
  return 0;
}
