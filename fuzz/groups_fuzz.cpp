// affimap-plot's groups on any input: a --group-by pattern on any labels,
// and a groups file (either form) for them.  Each ends, in time linear in
// the labels, with groups or an Error with a message; the groups give
// every item one group, in legend order, named by a non-empty name (for
// --group-by, the label's own bytes or "(none)").  The input is the pattern
// (or, when the first byte is odd, the groups file), a zero byte, then the
// labels, one a line.
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "groups.h"

namespace {

void checkgroups(const plot::Groups& g, std::size_t n) {
  FUZZ_CHECK(g.of.size() == n);
  FUZZ_CHECK(g.count.size() == g.names.size() && g.line.size() == g.names.size());
  std::vector<int> count(g.names.size(), 0);
  for (const int k : g.of) {
    FUZZ_CHECK(k >= 0 && static_cast<std::size_t>(k) < g.names.size());
    count[static_cast<std::size_t>(k)]++;
  }
  FUZZ_CHECK(count == g.count);
  for (std::size_t k = 0; k < g.names.size(); k++) {
    FUZZ_CHECK(!g.names[k].empty() && g.count[k] > 0 && g.line[k] > 0);
    if (k > 0) FUZZ_CHECK(plot::legendbefore(g.names[k - 1], g.names[k]));
  }
  const std::string over = plot::paletteoverflow(g);
  FUZZ_CHECK(over.empty() == (g.names.size() <= static_cast<std::size_t>(plot::kDistinctGroups)));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const bool file = (data[0] & 1) != 0;
  const std::string input(reinterpret_cast<const char*>(data) + 1, size - 1);
  const std::size_t zero = input.find('\0');
  const std::string head = input.substr(0, zero);
  std::vector<std::string> labels;
  std::istringstream lines(zero == std::string::npos ? std::string() : input.substr(zero + 1));
  for (std::string line; std::getline(lines, line);) labels.push_back(line);
  try {
    if (file) {
      std::istringstream in(head);
      checkgroups(plot::readgroups(in, "g.txt", labels), labels.size());
      return 0;
    }
    const plot::GroupRegex re = plot::groupregex(head);
    FUZZ_CHECK(re.mark_count() >= 1);
    const plot::Groups g = plot::groupsbylabel(re, head, labels, "data.txt");
    checkgroups(g, labels.size());
    for (std::size_t i = 0; i < labels.size(); i++) {
      const std::string& name = g.names[static_cast<std::size_t>(g.of[i])];
      FUZZ_CHECK(name == "(none)" || labels[i].find(name) != std::string::npos);
      FUZZ_CHECK(g.line[static_cast<std::size_t>(g.of[i])] <= static_cast<long>(i) + 2);
    }
  } catch (const affimap::Error& e) {
    FUZZ_CHECK(!e.message().empty());
  }
  return 0;
}
