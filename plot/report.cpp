// Reading affimap's standard output and the labels of its data file.
#include "report.h"

#include "escape.h"

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plot {

namespace {

[[noreturn]] void fail(const std::string& name, long line, const std::string& what) {
  throw affimap::Error::in(name, line, what);
}

bool startswith(const std::string& s, const char* prefix) {
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// The offending line as shown in a message: quoted and cut short.
// Text from the file as a message quotes it: escaped, so that a control
// character in the file cannot reach the terminal or forge a line.
std::string found(const std::string& line) {
  if (line.empty()) return "an empty line";
  if (line.size() <= 50) return "\"" + escaped(line.c_str()) + "\"";
  return "\"" + escaped(line.substr(0, 47).c_str()) + "...\"";
}

// Next line without its newline (and without a carriage return before it,
// so a result file that passed through a CRLF editor still reads).
bool nextline(std::istream& in, std::string& line, long& number) {
  if (!std::getline(in, line)) return false;
  ++number;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// The whole of s from pos is a decimal int (optional minus sign).
bool wholeint(const std::string& s, std::size_t pos, int* v) {
  const char* p = s.c_str() + pos;
  if (*p == '\0' || std::isspace(static_cast<unsigned char>(*p))) return false;
  char* end = nullptr;
  errno = 0;
  long x = std::strtol(p, &end, 10);
  if (*end != '\0' || errno != 0 || x < -2147483647L - 1 || x > 2147483647L) return false;
  *v = static_cast<int>(x);
  return true;
}

// A number as printf printed it ("%f", "%e", nan, -nan, inf), taken from p
// up to `stop`; returns the position after it or nullptr.
const char* number(const char* p, char stop, double* v) {
  if (*p == '\0' || *p == ' ' || *p == stop) return nullptr;
  char* end = nullptr;
  *v = std::strtod(p, &end);
  if (end == p || *end != stop) return nullptr;
  return end;
}

// Space-separated tokens of s from pos (each value of a C or D line is
// followed by one space).
std::vector<std::string> words(const std::string& s, std::size_t pos) {
  std::vector<std::string> out;
  std::size_t i = pos;
  while (i < s.size()) {
    while (i < s.size() && s[i] == ' ') ++i;
    std::size_t start = i;
    while (i < s.size() && s[i] != ' ') ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::string indexprefix(char letter, int i) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%c %2d:", letter, i);
  return buf;
}

// Reads the settings that the map needs from the lines before the report;
// returns with `line` holding the first line of the report.
void readsettings(std::istream& in, const std::string& name, Result& r, std::string& line, long& ln) {
  bool seen_n = false, seen_dim = false;
  for (;;) {
    if (!nextline(in, line, ln)) {
      if (ln == 0) fail(name, 0, "empty file; expected the standard output of affimap");
      if (!seen_n) fail(name, 0, "no \"Data size is\" line: this is not the standard output of affimap");
      fail(name, ln, "end of file before the result report (no \"L: \" pair listing or \"aaa: \" model "
                     "line): the run did not finish");
    }
    if (startswith(line, "Data size is ")) {
      if (seen_n) fail(name, ln, "a second \"Data size is\" line: more than one run in this file");
      if (!wholeint(line, 13, &r.n)) fail(name, ln, "expected \"Data size is N\", found " + found(line));
      if (r.n < 2 || r.n > 46341) fail(name, ln, "number of items out of range (2 to 46341): " + found(line));
      seen_n = true;
    } else if (startswith(line, "Data items is ")) {
      if (!wholeint(line, 14, &r.items)) fail(name, ln, "expected \"Data items is N\", found " + found(line));
    } else if (startswith(line, "Dimension: ")) {
      if (!wholeint(line, 11, &r.dim) || r.dim < 1)
        fail(name, ln, "expected \"Dimension: D\" with D at least 1, found " + found(line));
      seen_dim = true;
    } else if (startswith(line, "File ") && r.file.empty()) {
      r.file = line.substr(5);
    } else if (startswith(line, "Mode is ")) {
      r.mode = line;
    } else if (startswith(line, "L: ") || startswith(line, "aaa: ") || startswith(line, "C ") ||
               startswith(line, "D ")) {
      if (!seen_n || !seen_dim)
        fail(name, ln, "result report without the settings before it (\"Data size is\" and \"Dimension:\" lines)");
      return;
    }
  }
}

// The pair listing, when the run printed one (a brief run leaves it out).
void readlisting(std::istream& in, const std::string& name, Result& r, std::string& line, long& ln) {
  if (!startswith(line, "L: ")) return;
  const long pairs = static_cast<long>(r.n) * (r.n - 1) / 2;
  long count = 0;
  r.logaff.reserve(pairs);
  while (startswith(line, "L: ")) {
    if (count == pairs)
      fail(name, ln, "more \"L: \" lines than the " + std::to_string(pairs) + " pairs of " +
                         std::to_string(r.n) + " items");
    double logdist = 0, logaff = 0;
    const char* p = number(line.c_str() + 3, ',', &logdist);
    if (p) p = number(p + 1, ',', &logaff);
    if (!p || p[1] != '\0')
      fail(name, ln, "expected \"L: <log distance>,<log affinity>,\", found " + found(line));
    r.logaff.push_back(logaff);
    ++count;
    if (!nextline(in, line, ln)) fail(name, ln, "end of file in the pair listing");
  }
  if (count != pairs)
    fail(name, ln, "expected " + std::to_string(pairs) + " \"L: \" lines (one per pair of " +
                       std::to_string(r.n) + " items), found " + std::to_string(count));
}

void readmodel(std::istream& in, const std::string& name, Result& r, std::string& line, long& ln) {
  if (!startswith(line, "aaa: ") || line.find(", bbb: ") == std::string::npos ||
      line.find(", correlation ") == std::string::npos)
    fail(name, ln, "expected the model line \"aaa: ..., bbb: ..., correlation ...\", found " + found(line));
  r.model = line;
  for (const char* want : {"maxd ", "mind "}) {
    if (!nextline(in, line, ln)) fail(name, ln, std::string("end of file; expected the \"") + want + "\" line");
    if (!startswith(line, want)) fail(name, ln, std::string("expected the \"") + want + "\" line, found " + found(line));
  }
}

// The C block: every co-ordinate of every item, each printed with "%f ".
void readcoords(std::istream& in, const std::string& name, Result& r, std::string& line, long& ln) {
  r.coords.reserve(static_cast<std::size_t>(r.n) * r.dim);
  for (int i = 0; i < r.n; ++i) {
    std::string want = indexprefix('C', i);
    if (!nextline(in, line, ln))
      fail(name, ln, "end of file; expected " + std::to_string(r.n) + " \"C\" lines, found " + std::to_string(i));
    if (!startswith(line, want.c_str()))
      fail(name, ln, "expected the co-ordinates of item " + std::to_string(i) + " (\"" + want + "\"), found " +
                         found(line));
    const std::vector<std::string> w = words(line, want.size());
    if (static_cast<long>(w.size()) != r.dim)
      fail(name, ln, "item " + std::to_string(i) + ": expected " + std::to_string(r.dim) + " co-ordinates, found " +
                         std::to_string(w.size()));
    for (std::size_t k = 0; k < w.size(); ++k) {
      double v = 0;
      if (!number(w[k].c_str(), '\0', &v))
        fail(name, ln, "item " + std::to_string(i) + ": co-ordinate " + std::to_string(k + 1) +
                           " is not a number: " + found(w[k]));
      if (!std::isfinite(v))
        fail(name, ln, "item " + std::to_string(i) + ": co-ordinate " + std::to_string(k + 1) + " is " + escaped(w[k].c_str()) +
                           "; the layout cannot be drawn");
      r.coords.push_back(v);
    }
  }
}

// The D block: required after a pair listing, absent from a brief run.
// Only its shape is checked; the map uses the co-ordinates.
void readdistances(std::istream& in, const std::string& name, Result& r, std::string& line, long& ln) {
  const bool required = !r.logaff.empty();
  bool more = nextline(in, line, ln);
  if (more && startswith(line, "D ")) {
    for (int i = 0; i < r.n; ++i) {
      std::string want = indexprefix('D', i);
      if (i > 0 && !nextline(in, line, ln))
        fail(name, ln, "end of file; expected " + std::to_string(r.n) + " \"D\" lines, found " + std::to_string(i));
      if (!startswith(line, want.c_str()))
        fail(name, ln, "expected the distances of item " + std::to_string(i) + " (\"" + want + "\"), found " +
                           found(line));
      std::size_t count = words(line, want.size()).size();
      if (static_cast<long>(count) != r.n)
        fail(name, ln, "item " + std::to_string(i) + ": expected " + std::to_string(r.n) + " distances, found " +
                           std::to_string(count));
    }
    more = nextline(in, line, ln);
  } else if (required) {
    fail(name, more ? ln : ln + 1,
         "expected the distances of item 0 (\"D  0:\") after the co-ordinates, found " +
             (more ? found(line) : std::string("the end of the file")));
  }
  for (; more; more = nextline(in, line, ln)) {
    if (line.find_first_not_of(" \t") != std::string::npos)
      fail(name, ln, std::string("unexpected text after the ") + (r.logaff.empty() ? "co-ordinates" : "distance matrix") +
                         ": " + found(line));
  }
}

// Tokens of a data file line: whitespace is space and tab (the newline is
// already gone).
std::vector<std::string> tokens(const std::string& s, std::size_t most) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < s.size() && out.size() < most) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

}  // namespace

Result readresult(std::istream& in, const std::string& name) {
  Result r;
  std::string line;
  long ln = 0;
  readsettings(in, name, r, line, ln);
  readlisting(in, name, r, line, ln);
  readmodel(in, name, r, line, ln);
  readcoords(in, name, r, line, ln);
  readdistances(in, name, r, line, ln);
  return r;
}

std::vector<std::string> readlabels(std::istream& in, const std::string& name, int n, int items) {
  std::string line;
  long ln = 0;
  if (!std::getline(in, line)) fail(name, 0, "empty file; expected the data file with a dimension line");
  ++ln;
  std::vector<std::string> dims = tokens(line, 2);
  if (dims.size() < 2)
    fail(name, ln, "dimension line: expected 2 numbers (rows, values per row), found " + std::to_string(dims.size()));
  int rows = std::atoi(dims[0].c_str());
  int values = std::atoi(dims[1].c_str());
  if (rows != n)
    fail(name, ln, "the data file has " + std::to_string(rows) + " rows but the result has " + std::to_string(n) +
                       " items (\"Data size is " + std::to_string(n) + "\"): the labels do not match");
  if (items >= 0 && values != items)
    fail(name, ln, "the data file has " + std::to_string(values) + " values per row but the result has " +
                       std::to_string(items) + " (\"Data items is " + std::to_string(items) +
                       "\"): not the data of this run");
  std::vector<std::string> labels;
  for (int i = 0; i < n; ++i) {
    if (!std::getline(in, line))
      fail(name, ln, "end of file after " + std::to_string(i) + " of " + std::to_string(n) + " item rows");
    ++ln;
    std::vector<std::string> t = tokens(line, 1);
    if (t.empty()) fail(name, ln, "the row of item " + std::to_string(i) + " has no label");
    labels.push_back(t[0]);
  }
  return labels;
}

void pairitems(long p, int n, int* i, int* j) {
  int a = 0;
  while (a < n - 1 && p >= n - 1 - a) {
    p -= n - 1 - a;
    ++a;
  }
  *i = a;
  *j = a + 1 + static_cast<int>(p);
}

}  // namespace plot
