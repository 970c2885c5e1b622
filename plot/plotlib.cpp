// Reading affimap's report and the data file's labels, and drawing the map.
#include "plotlib.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace plot {

std::string describe(const Error& e) {
  if (e.line > 0) return e.file + ":" + std::to_string(e.line) + ": " + e.what;
  return e.file + ": " + e.what;
}

namespace {

// Readers in this namespace report bad input by throwing Error through here, so they return
// nothing to check and a caller gets no partly filled Result.
[[noreturn]] void fail(const std::string& name, long line, const std::string& what) {
  throw Error{name, line, what};
}

bool startswith(const std::string& s, const char* prefix) {
  // compare clamps the length to the end of s, so a line shorter than the prefix simply compares
  // unequal instead of throwing.
  return s.compare(0, std::strlen(prefix), prefix) == 0;
}

// The offending line as shown in a message: quoted and cut short.
std::string found(const std::string& line) {
  if (line.empty()) return "an empty line";
  if (line.size() <= 50) return "\"" + line + "\"";
  return "\"" + line.substr(0, 47) + "...\"";
}

// Next line without its newline (and without a carriage return before it,
// so a result file that passed through a CRLF editor still reads).
bool nextline(std::istream& in, std::string& line, long& number) {
  // The counter moves after a successful read, so at end of file it still names the last line
  // read, and 0 then means that the input was empty.
  if (!std::getline(in, line)) return false;
  ++number;
  if (!line.empty() && line.back() == '\r') line.pop_back();
  return true;
}

// The whole of s from pos is a decimal int (optional minus sign).
bool wholeint(const std::string& s, std::size_t pos, int* v) {
  const char* p = s.c_str() + pos;
  // strtol would skip leading white space by itself, so a blank there is refused first. Callers
  // have already matched a prefix of length pos, which keeps p inside the string.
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
  // An empty field or a leading space is refused here, because strtod would skip the space and
  // accept what follows. On failure *v may already be overwritten, so callers must test the
  // returned pointer.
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
    // Trailing spaces leave start at the end of the string, and this test keeps them from adding
    // an empty token that would upset the callers' exact counts.
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

std::string indexprefix(char letter, int i) {
  char buf[32];
  // The index is padded to two columns, so item 0 gives "C  0:", item 12 gives "C 12:" and item
  // 123 gives "C 123:". The readers compare this prefix exactly, blanks included.
  std::snprintf(buf, sizeof buf, "%c %2d:", letter, i);
  return buf;
}

// Reads the settings that the map needs from the lines before the report;
// returns with `line` holding the first line of the report.
void readsettings(std::istream& in, const std::string& name, Result& r, std::string& line, long& ln) {
  bool seen_n = false, seen_dim = false;
  for (;;) {
    if (!nextline(in, line, ln)) {
      // Three ways to run out of input are told apart: nothing was read, no size line was seen, or
      // the settings were there but the report never began.
      if (ln == 0) fail(name, 0, "empty file; expected the standard output of affimap");
      if (!seen_n) fail(name, 0, "no \"Data size is\" line: this is not the standard output of affimap");
      fail(name, ln, "end of file before the result report (no \"L: \" pair listing): the run did not finish");
    }
    if (startswith(line, "Data size is ")) {
      if (seen_n) fail(name, ln, "a second \"Data size is\" line: more than one run in this file");
      if (!wholeint(line, 13, &r.n)) fail(name, ln, "expected \"Data size is N\", found " + found(line));
      // 46341 is the largest n for which n * (n - 1) fits in 32 signed bits: 46341 * 46340 is
      // 2147441940, while 46342 * 46341 is 2147534622. The lower limit guarantees at least one
      // pair and a first point for placepoints.
      if (r.n < 2 || r.n > 46341) fail(name, ln, "number of items out of range (2 to 46341): " + found(line));
      seen_n = true;
    } else if (startswith(line, "Data items is ")) {
      // If this line is absent, items keeps its default of -1, which readlabels takes as "do not
      // compare".
      if (!wholeint(line, 14, &r.items)) fail(name, ln, "expected \"Data items is N\", found " + found(line));
    } else if (startswith(line, "Dimension: ")) {
      if (!wholeint(line, 11, &r.dim) || r.dim < 1)
        fail(name, ln, "expected \"Dimension: D\" with D at least 1, found " + found(line));
      seen_dim = true;
    } else if (startswith(line, "File ") && r.file.empty()) {
      // The first such line wins, unlike the mode line below, where a later one replaces an
      // earlier one.
      r.file = line.substr(5);
    } else if (startswith(line, "Mode is ")) {
      r.mode = line;
    } else if (startswith(line, "L: ") || startswith(line, "aaa: ") || startswith(line, "C ") ||
               startswith(line, "D ")) {
      // The four prefixes include ones that cannot validly come first. Stopping at them lets
      // readlisting reject the line with its number instead of skipping it as chatter.
      if (!seen_n || !seen_dim)
        fail(name, ln, "result report without the settings before it (\"Data size is\" and \"Dimension:\" lines)");
      return;
    }
  }
}

// On entry `line` already holds the first report line. On return it holds the first line that is
// not part of the listing, which readmodel examines without reading again.
void readlisting(std::istream& in, const std::string& name, Result& r, std::string& line, long& ln) {
  const long pairs = static_cast<long>(r.n) * (r.n - 1) / 2;
  long count = 0;
  while (startswith(line, "L: ")) {
    // Testing before parsing keeps logaff from growing past one value per pair. For 4 items pairs
    // is 6, so a seventh line fails here.
    if (count == pairs)
      fail(name, ln, "more \"L: \" lines than the " + std::to_string(pairs) + " pairs of " +
                         std::to_string(r.n) + " items");
    double logdist = 0, logaff = 0;
    const char* p = number(line.c_str() + 3, ',', &logdist);
    // The first call returns the position of its comma, so p + 1 starts the second field. The log
    // distance is parsed just to check the line's form and is then dropped.
    if (p) p = number(p + 1, ',', &logaff);
    // The second comma must be the last character of the line. A failed parse leaves p null, and
    // the short-circuit then avoids reading p[1].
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

// Starts on the line that readlisting left behind and reads two more, in fixed order. The model
// line is kept whole for display, while the two others are checked by prefix and discarded.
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

void readcoords(std::istream& in, const std::string& name, Result& r, std::string& line, long& ln) {
  for (int i = 0; i < r.n; ++i) {
    std::string want = indexprefix('C', i);
    if (!nextline(in, line, ln))
      fail(name, ln, "end of file; expected " + std::to_string(r.n) + " \"C\" lines, found " + std::to_string(i));
    if (!startswith(line, want.c_str()))
      fail(name, ln, "expected the co-ordinates of item " + std::to_string(i) + " (\"" + want + "\"), found " +
                         found(line));
    std::vector<std::string> w = words(line, want.size());
    // An exact match with dim, which is at least 1, is what makes w[0] below valid.
    if (static_cast<long>(w.size()) != r.dim)
      fail(name, ln, "item " + std::to_string(i) + ": expected " + std::to_string(r.dim) + " co-ordinates, found " +
                         std::to_string(w.size()));
    // With one dimension the second entry stays 0, so y has a value for each item and x and y keep
    // equal lengths.
    double first[2] = {0.0, 0.0};
    for (std::size_t k = 0; k < w.size(); ++k) {
      double v = 0;
      if (!number(w[k].c_str(), '\0', &v))
        fail(name, ln, "item " + std::to_string(i) + ": co-ordinate " + std::to_string(k + 1) +
                           " is not a number: " + found(w[k]));
      // strtod accepts nan and inf, but one such value would spoil the extent and scale computed
      // in placepoints. Co-ordinates beyond the second are checked too, although they are not
      // stored.
      if (!std::isfinite(v))
        fail(name, ln, "item " + std::to_string(i) + ": co-ordinate " + std::to_string(k + 1) + " is " + w[k] +
                           "; the layout cannot be drawn");
      if (k < 2) first[k] = v;
    }
    r.x.push_back(first[0]);
    r.y.push_back(first[1]);
    r.xtext.push_back(w[0]);
    r.ytext.push_back(w.size() > 1 ? w[1] : "");
  }
}

void readdistances(std::istream& in, const std::string& name, Result& r, std::string& line, long& ln) {
  for (int i = 0; i < r.n; ++i) {
    std::string want = indexprefix('D', i);
    if (!nextline(in, line, ln))
      fail(name, ln, "end of file; expected " + std::to_string(r.n) + " \"D\" lines, found " + std::to_string(i));
    if (!startswith(line, want.c_str()))
      fail(name, ln, "expected the distances of item " + std::to_string(i) + " (\"" + want + "\"), found " +
                         found(line));
    // The distances are counted, not parsed or kept, so a token that is not a number still passes
    // this check.
    std::size_t count = words(line, want.size()).size();
    if (static_cast<long>(count) != r.n)
      fail(name, ln, "item " + std::to_string(i) + ": expected " + std::to_string(r.n) + " distances, found " +
                         std::to_string(count));
  }
  // Blank lines may follow the matrix; other text is an error, which also catches a second run
  // appended to the same file.
  while (nextline(in, line, ln)) {
    if (line.find_first_not_of(" \t") != std::string::npos)
      fail(name, ln, "unexpected text after the distance matrix: " + found(line));
  }
}

// Tokens of a data file line: whitespace is space and tab (the newline is
// already gone).
std::vector<std::string> tokens(const std::string& s, std::size_t most) {
  std::vector<std::string> out;
  std::size_t i = 0;
  // The limit ends the scan early, so the rest of a long data row is not split when just its label
  // is wanted.
  while (i < s.size() && out.size() < most) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    std::size_t start = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t') ++i;
    if (i > start) out.push_back(s.substr(start, i - start));
  }
  return out;
}

// Decodes one UTF-8 character at s[i]; returns its length, or 0 when the
// bytes there are not a valid (shortest, non-surrogate) encoding.
std::size_t utf8char(const std::string& s, std::size_t i, unsigned long* cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The high bits of the lead byte give the length: 110 means two bytes, 1110 three and 11110
  // four. A continuation byte in lead position matches none of them and yields 0.
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  // A sequence cut off by the end of the string is refused before its missing bytes are read.
  if (len == 0 || i + len > s.size()) return 0;
  unsigned long v = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d >> 6) != 2) return 0;
    // Each continuation byte adds six bits. For E2 80 93, v goes from 0x2 to 0x80 and then to
    // 0x2013.
    v = (v << 6) | (d & 0x3F);
  }
  // Indexed by length: the smallest code point that needs that many bytes. C0 80 decodes to 0,
  // which is below 0x80, so this overlong form is refused.
  static const unsigned long least[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < least[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return len;
}

bool xmlallowed(unsigned long cp) {
  // Surrogates, U+FFFE and U+FFFF fall in the gaps. There is no upper bound here because utf8char
  // has already refused anything above 0x10FFFF.
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         cp >= 0x10000;
}

// Characters of a label (for the width estimate).
std::size_t charcount(const std::string& s) {
  std::size_t n = 0;
  // Continuation bytes have the form 10xxxxxx and are passed over, so a two-byte letter counts
  // once. Combining marks still count as characters of their own.
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

std::string px(double v) {
  char buf[64];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

constexpr double kMargin = 24;       // around the picture
constexpr double kRadius = 4;        // of a point
constexpr double kFont = 12;         // label size
constexpr double kCharWidth = 7.2;   // estimated advance of one label character
// makesvg sets its two heading baselines at 28 and 48, inside this band, so changing either value
// means checking the other.
constexpr double kHeading = 64;      // title and model line
constexpr double kFooter = 30;       // the caption line below the map

}  // namespace

Result readresult(std::istream& in, const std::string& name) {
  Result r;
  std::string line;
  long ln = 0;
  // The order of these five calls is fixed, since they share the stream, the line counter and one
  // line of lookahead. readmodel consumes its last line, so readcoords begins by reading a new
  // one.
  readsettings(in, name, r, line, ln);
  readlisting(in, name, r, line, ln);
  readmodel(in, name, r, line, ln);
  readcoords(in, name, r, line, ln);
  readdistances(in, name, r, line, ln);
  if (r.dim == 1) {
    std::fill(r.y.begin(), r.y.end(), 0.0);
  }
  return r;
}

// Labels are returned in row order, so labels[i] belongs to item i of the result. Rows beyond the
// n-th are not read.
std::vector<std::string> readlabels(std::istream& in, const std::string& name, int n, int items) {
  std::string line;
  long ln = 0;
  if (!std::getline(in, line)) fail(name, 0, "empty file; expected the data file with a dimension line");
  ++ln;
  std::vector<std::string> dims = tokens(line, 2);
  if (dims.size() < 2)
    fail(name, ln, "dimension line: expected 2 numbers (rows, values per row), found " + std::to_string(dims.size()));
  // atoi gives 0 for text that is not a number, which then fails the comparison with n, as a
  // Result from readresult has at least 2 items.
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

std::vector<long> strongestpairs(const std::vector<double>& logaff, long k) {
  std::vector<long> order;
  // NaN must go before sorting, because it compares false with everything and would break the
  // ordering that the sort relies on.
  for (long p = 0; p < static_cast<long>(logaff.size()); ++p)
    if (!std::isnan(logaff[p])) order.push_back(p);
  std::stable_sort(order.begin(), order.end(), [&](long a, long b) { return logaff[a] > logaff[b]; });
  // A negative k selects nothing, and a k above the number of usable pairs keeps them all. With
  // values -3, NaN, -1, -1 and k = 2 the answer is pairs 2 and 3.
  if (k < 0) k = 0;
  if (static_cast<long>(order.size()) > k) order.resize(k);
  return order;
}

void pairitems(long p, int n, int* i, int* j) {
  int a = 0;
  // Pairs run (0,1), (0,2) ... (0,n-1), (1,2) and so on, so row a holds n - 1 - a of them. For n =
  // 4 and p = 4, row 0 takes 3, leaving p = 1 in row 1, which is (1,3). The caller must pass p
  // from 0 to n(n-1)/2 - 1.
  while (a < n - 1 && p >= n - 1 - a) {
    p -= n - 1 - a;
    ++a;
  }
  *i = a;
  *j = a + 1 + static_cast<int>(p);
}

std::string xmlescape(const std::string& s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned long cp = 0;
    std::size_t len = utf8char(s, i, &cp);
    // The last test is stricter than XML itself: tab, newline and carriage return are replaced as
    // well, so a label stays on one line.
    if (len == 0 || !xmlallowed(cp) || cp < 0x20) {
      out += "\xEF\xBF\xBD";  // U+FFFD: visible, and always well-formed
      // An undecodable byte advances by one, which keeps the loop moving and lets decoding resume
      // at the next byte. A valid but forbidden character is skipped whole.
      i += len ? len : 1;
      continue;
    }
    switch (cp) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.append(s, i, len);
    }
    i += len;
  }
  return out;
}

Placement placepoints(const Result& r, const std::vector<std::string>& labels, int width) {
  double labelw = 0;
  for (const std::string& l : labels) labelw = std::max(labelw, charcount(l) * kCharWidth + kRadius + 3);
  // The cap stops one very long label from squeezing the map to nothing; a label beyond it gets
  // less room than its estimated width.
  labelw = std::min(labelw, width / 3.0);
  // The map's box: full width less margins and labels, and as high as wide.
  const double boxw = width - 2 * kMargin - 2 * kRadius - labelw;
  const double boxh = boxw;
  double xmin = r.x[0], xmax = r.x[0], ymin = r.y[0], ymax = r.y[0];
  for (int i = 1; i < r.n; ++i) {
    xmin = std::min(xmin, r.x[i]);
    xmax = std::max(xmax, r.x[i]);
    ymin = std::min(ymin, r.y[i]);
    ymax = std::max(ymax, r.y[i]);
  }
  const double xr = xmax - xmin, yr = ymax - ymin;
  // This value stands when all points coincide. The branches below leave out an axis without
  // extent, which would otherwise divide by zero.
  double s = 1.0;  // pixels per unit, the same on both axes
  if (xr > 0 && yr > 0)
    s = std::min(boxw / xr, boxh / yr);
  else if (xr > 0)
    s = boxw / xr;
  else if (yr > 0)
    s = boxh / yr;
  // Spare width is shared between both sides when the height limits the scale. At width 720 with
  // one-character labels boxw is 649.8; extents of 10 by 20 give a scale of 32.49 and left = 28 +
  // 162.45 = 190.45.
  const double left = kMargin + kRadius + (boxw - xr * s) / 2;
  const double top = kHeading + kRadius + 6;
  Placement pl;
  for (int i = 0; i < r.n; ++i) {
    pl.px.push_back(left + (r.x[i] - xmin) * s);
    pl.py.push_back(top + (ymax - r.y[i]) * s);  // y grows upwards on the map
  }
  pl.width = width;
  // The height follows the scaled extent, so a flat map makes a low picture: with no y extent it
  // is 74 + 42 = 116. Rounding up lets makesvg print a whole number without cutting anything off.
  pl.height = std::ceil(top + yr * s + kRadius + 8 + kFooter);
  return pl;
}

namespace {

// A rectangle in picture pixels with y growing downwards; x0 and y0 are the smaller corner, which
// overlap relies on.
struct Box {
  double x0, y0, x1, y1;
};

double overlap(const Box& a, const Box& b) {
  const double w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
  const double h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  // Both sides must be tested, because two negative extents would multiply to a positive area.
  // Boxes that merely touch count as 0.
  return w > 0 && h > 0 ? w * h : 0.0;
}

}  // namespace

// A greedy pass in item order: a label takes its cheapest spot given the points and the labels
// placed before it, and is not moved later. Needs a label for each point.
std::vector<LabelSpot> placelabels(const Placement& pl, const std::vector<std::string>& labels) {
  const std::size_t n = pl.px.size();
  // Beyond this many items the pairwise search costs too much; every label
  // then simply goes to the right of its point.
  const bool search = n <= 2000;
  std::vector<Box> taken;  // placed labels, then every point
  // The points go in first, at their item's index, and labels are appended behind them. The cost
  // loop depends on this when it skips k == i as the label's own point.
  for (std::size_t i = 0; i < n && search; ++i)
    taken.push_back({pl.px[i] - kRadius, pl.py[i] - kRadius, pl.px[i] + kRadius, pl.py[i] + kRadius});
  std::vector<LabelSpot> spots;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = pl.px[i], y = pl.py[i], w = charcount(labels[i]) * kCharWidth, h = kFont;
    const double gap = kRadius + 3;
    // Candidates: text position, anchor and the box the text covers
    // (baseline 4 px below the middle of the text's height).
    const LabelSpot cand[4] = {{x + gap, y + 4, "start"},
                               {x - gap, y + 4, "end"},
                               {x, y - gap - 2, "middle"},
                               {x, y + gap + h - 2, "middle"}};
    const Box box[4] = {{x + gap, y - h / 2, x + gap + w, y + h / 2},
                        {x - gap - w, y - h / 2, x - gap, y + h / 2},
                        {x - w / 2, y - gap - h, x + w / 2, y - gap},
                        {x - w / 2, y + gap, x + w / 2, y + gap + h}};
    int best = 0;
    // Real costs are zero or more, so a negative value marks that no candidate has been tried yet.
    double bestcost = -1;
    for (int c = 0; c < 4 && search; ++c) {
      // Leaving the map costs more than any overlap; the right side is
      // always inside, since room is kept there.
      double cost = 0;
      if (c > 0 && (box[c].x0 < 2 || box[c].x1 > pl.width - 2 || box[c].y0 < kHeading - 8 ||
                    box[c].y1 > pl.height - kFooter + 6))
        cost += 1e12;
      for (std::size_t k = 0; k < taken.size(); ++k)
        if (k != i) cost += overlap(box[c], taken[k]);
      // The strict comparison makes ties go to the earlier candidate, in the order right, left,
      // above, below.
      if (bestcost < 0 || cost < bestcost) {
        best = c;
        bestcost = cost;
      }
      if (cost == 0) break;
    }
    spots.push_back(cand[best]);
    // The chosen box is recorded even if it overlaps something, so that later labels try to avoid
    // it too.
    if (search) taken.push_back(box[best]);
  }
  return spots;
}

// The text is built in paint order: background, headings, pair lines, then points with labels, so
// that the lines lie beneath the items. Labels must follow item order.
std::string makesvg(const Result& r, const std::vector<std::string>& labels, const SvgOptions& opt) {
  const Placement pl = placepoints(r, labels, opt.width);
  char size[2][32];  // whole pixels
  std::snprintf(size[0], sizeof size[0], "%.0f", pl.width);
  std::snprintf(size[1], sizeof size[1], "%.0f", pl.height);
  const std::string w = size[0], h = size[1];
  const std::string title = xmlescape(opt.title.empty() ? "affimap: " + r.file : opt.title);
  const std::string model = xmlescape(r.model);
  std::string s;
  s += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
  s += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + w + "\" height=\"" + h +
       "\" viewBox=\"0 0 " + w + " " + h + "\" font-family=\"DejaVu Sans, Verdana, Arial, sans-serif\">\n";
  s += "<title>" + title + "</title>\n";
  s += "<desc>" + model + "</desc>\n";
  s += "<rect x=\"0\" y=\"0\" width=\"" + w + "\" height=\"" + h + "\" fill=\"#ffffff\"/>\n";
  s += "<text x=\"" + px(kMargin) + "\" y=\"28\" font-size=\"16\" font-weight=\"bold\" fill=\"#222222\">" + title +
       "</text>\n";
  s += "<text x=\"" + px(kMargin) + "\" y=\"48\" font-size=\"12\" fill=\"#555555\">" + model + "</text>\n";

  // Strongest pairs under the points, the strongest drawn last and widest.
  const std::vector<long> pairs = strongestpairs(r.logaff, opt.lines);
  s += "<g id=\"pairs\" stroke=\"#3b6ea5\" stroke-linecap=\"round\">\n";
  for (long k = static_cast<long>(pairs.size()) - 1; k >= 0; --k) {
    int i = 0, j = 0;
    pairitems(pairs[k], r.n, &i, &j);
    // Rank runs from 1 for the strongest pair to 0 for the weakest drawn, and a single pair gets 1
    // to avoid dividing by zero. Of 5 pairs, k = 1 has rank 0.75, hence width 2.20 and opacity
    // 0.75.
    const double rank = pairs.size() > 1 ? 1.0 - static_cast<double>(k) / (pairs.size() - 1) : 1.0;
    char attrs[160];
    std::snprintf(attrs, sizeof attrs, "stroke-width=\"%.2f\" stroke-opacity=\"%.2f\"", 1.0 + 1.6 * rank,
                  0.45 + 0.4 * rank);
    char value[64];
    std::snprintf(value, sizeof value, "%f", r.logaff[pairs[k]]);
    s += "<line x1=\"" + px(pl.px[i]) + "\" y1=\"" + px(pl.py[i]) + "\" x2=\"" + px(pl.px[j]) + "\" y2=\"" +
         px(pl.py[j]) + "\" " + attrs + " data-pair=\"" + std::to_string(i) + " " + std::to_string(j) +
         "\"><title>" + xmlescape(labels[i]) + " \xE2\x80\x93 " + xmlescape(labels[j]) + ": log affinity " + value +
         "</title></line>\n";
  }
  s += "</g>\n";

  const std::vector<LabelSpot> spots = placelabels(pl, labels);
  s += "<g id=\"items\" font-size=\"" + px(kFont) + "\">\n";
  for (int i = 0; i < r.n; ++i) {
    const std::string label = xmlescape(labels[i]);
    // The tooltip uses the co-ordinates as the report printed them, not the parsed values, so
    // their digits match.
    std::string at = r.xtext[i];
    if (r.dim > 1) at += ", " + r.ytext[i];
    s += "<g id=\"item-" + std::to_string(i) + "\"><title>" + label + " (item " + std::to_string(i) + "): " +
         xmlescape(at) + "</title>";
    s += "<circle cx=\"" + px(pl.px[i]) + "\" cy=\"" + px(pl.py[i]) + "\" r=\"" + px(kRadius) +
         "\" fill=\"#c0392b\"/>";
    s += "<text x=\"" + px(spots[i].x) + "\" y=\"" + px(spots[i].y) + "\"" +
         (spots[i].anchor[0] == 's' ? std::string() : std::string(" text-anchor=\"") + spots[i].anchor + "\"") +
         " fill=\"#222222\" stroke=\"#ffffff\" stroke-width=\"3\" stroke-linejoin=\"round\" "
         "paint-order=\"stroke\">" +
         label + "</text></g>\n";
  }
  s += "</g>\n";

  std::string caption = std::to_string(r.n) + " items";
  if (!r.mode.empty()) caption = r.mode + " \xC2\xB7 " + caption;
  caption += " \xC2\xB7 dimension " + std::to_string(r.dim);
  caption += r.dim > 1 ? ", showing co-ordinates 1 (x) and 2 (y)" : ", co-ordinate 1 along x";
  if (pairs.size() == 1) caption += " \xC2\xB7 line: the strongest pair";
  // The count comes from the pairs actually chosen, which can be fewer than opt.lines asks for.
  if (pairs.size() > 1) caption += " \xC2\xB7 lines: the " + std::to_string(pairs.size()) + " strongest pairs";
  s += "<text x=\"" + px(kMargin) + "\" y=\"" + px(pl.height - 12) + "\" font-size=\"11\" fill=\"#777777\">" +
       xmlescape(caption) + "</text>\n";
  s += "</svg>\n";
  return s;
}

}  // namespace plot
