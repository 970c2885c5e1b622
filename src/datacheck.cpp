#include "datacheck.h"

#include <cfloat>
#include <cstdarg>
#include <cmath>
#include <vector>

#include "affimap/affimap.h"
#include "io.h"
#include "utils.h"
#include "text.h"

bool countsok(const double* counts, int n, const char* path, std::string* err,
              const std::vector<std::string>& labels) {
  // Row i's total takes the counts of column i from the rows above it, so it
  // is complete once row i has been swept.
  std::vector<long long> total(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < n; i++) {
    const double* row = counts + static_cast<std::size_t>(i) * static_cast<std::size_t>(n);
    for (int j = i + 1; j < n; j++) {
      if (!(row[j] >= 0 && row[j] < 2147483648.0)) {
        *err = inputmessage(path, itemline(i),
                            "value %d of %s, its count with %s, is %.15g, not a count (expected a number from 0 "
                            "to 2147483647, whose whole part is the count)",
                            j + 1, itemname(i, labels).c_str(), itemname(j, labels).c_str(), row[j]);
        return false;
      }
      const int c = static_cast<int>(row[j]);
      total[i] += c;
      total[j] += c;
    }
    if (total[i] >= (1LL << 30)) {
      *err = inputmessage(path, itemline(i),
                          "the counts of %s add up to %lld (expected a total below 1073741824; a row's total takes "
                          "its counts right of the diagonal and, mirrored, those above the diagonal in its column)",
                          itemname(i, labels).c_str(), total[i]);
      return false;
    }
  }
  return true;
}

RowMoments rowmoments(const double* row, int items) {
  double sx = 0.0, sxx = 0.0;
  for (int k = 0; k < items; k++) {
    sx = row[k] + sx;
    sxx = row[k] * row[k] + sxx;
  }
  const double mean = sx / items, square = sxx / items;
  return {mean, square, square - mean * mean};
}

bool all_equal(const double* row, int len) {
  for (int k = 1; k < len; k++)
    if (!(row[k] == row[0])) return false;
  return true;
}

namespace {
// The first item found of one kind, and how many there are.
struct Finding {
  int item = -1;
  long count = 0;
  double a = 0.0, b = 0.0, c = 0.0;
  void add(int i, double x, double y, double z) {
    if (count++ == 0) item = i, a = x, b = y, c = z;
  }
};

std::string more(long count, const char* what) {
  if (count <= 1) return "";
  return strformat("; %ld more item%s %s", count - 1, count == 2 ? "" : "s", what);
}
}  // namespace

std::string rowwarnings(const double* rows, int n, int items, const char* path,
                        const std::vector<std::string>& labels) {
  Finding lost, overflow, flat;
  int worst = -1;
  double worst_digits = 0.0, worst_offset = 0.0, worst_spread = 0.0;
  for (int i = 0; i < n; i++) {
    const double* row = rows + static_cast<std::size_t>(i) * static_cast<std::size_t>(items);
    const RowMoments m = rowmoments(row, items);
    // A variance that is not a number makes every correlation of the row
    // not a number, which is refused later, naming the item.
    if (std::isnan(m.variance)) continue;
    if (!std::isfinite(m.square)) {
      double largest = 0.0;
      for (int k = 0; k < items; k++) largest = std::fmax(largest, std::fabs(row[k]));
      overflow.add(i, largest, 0, 0);
      continue;
    }
    if (all_equal(row, items)) {
      // A zero variance makes the row's correlations not a number, and a
      // negative one (almost always) too, which is refused later.
      if (m.variance > 0.0) flat.add(i, m.variance, 0, 0);
      continue;
    }
    // The variance from the deviations, which keeps its digits, measures
    // how many the raw second moment loses.
    double s = 0.0;
    for (int k = 0; k < items; k++) {
      const double d = row[k] - m.mean;
      s = d * d + s;
    }
    const double exact = s / items;
    if (!(exact > 0.0)) continue;
    const double digits = -std::log10(DBL_EPSILON * m.square / exact);
    if (digits >= kDigitsWarn) continue;
    lost.add(i, digits, 0, 0);
    if (worst < 0 || digits < worst_digits)
      worst = i, worst_digits = digits, worst_offset = std::fabs(m.mean), worst_spread = std::sqrt(exact);
  }
  std::string r;
  if (lost.count > 0) {
    const long d = std::lround(std::fmax(0.0, worst_digits));
    const std::string keeps = d == 0 ? std::string("keeps no significant digit")
                                     : strformat("keeps only about %ld significant digit%s", d, d == 1 ? "" : "s");
    r += inputmessage(path, itemline(worst),
                      "warning: %s %s of its variance, as its values sit on an offset of %.3g with a spread of "
                      "%.3g%s; centre the data (subtract each row's mean, which leaves the correlations "
                      "unchanged)\n",
                      itemname(worst, labels).c_str(), keeps.c_str(), worst_offset, worst_spread,
                      more(lost.count, strformat("keep%s fewer than %d", lost.count == 2 ? "s" : "", kDigitsWarn)
                                           .c_str())
                          .c_str());
  }
  if (overflow.count > 0)
    r += inputmessage(path, itemline(overflow.item),
                      "warning: the squares of the values of %s overflow (largest magnitude %.3g), so its "
                      "correlations read as 0%s; scale the data down\n",
                      itemname(overflow.item, labels).c_str(), overflow.a, more(overflow.count, "alike").c_str());
  if (flat.count > 0)
    r += inputmessage(path, itemline(flat.item),
                      "warning: %s has no spread (all its values are equal), but rounding leaves it a variance of "
                      "%.3g, so its correlations are rounding noise%s; leave such items out\n",
                      itemname(flat.item, labels).c_str(), flat.a, more(flat.count, "alike").c_str());
  return r;
}

namespace {

std::size_t at(int i, int j, int cols) {
  return static_cast<std::size_t>(i) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(j);
}

bool all_finite(const double* row, int len) {
  for (int k = 0; k < len; k++)
    if (!std::isfinite(row[k])) return false;
  return true;
}

// The distinct non-zero counts of item r's row (off the diagonal) number
// exactly one: such a row has no slope to smooth along.
bool single_count(const affimap::Fit& f, int r) {
  double seen = 0.0;
  for (int j = 0; j < f.n; j++) {
    if (j == r) continue;
    double c = std::trunc(f.affinities[at(r, j, f.n)]);
    if (c < 1) continue;
    if (seen == 0.0) seen = c;
    else if (c != seen) return false;
  }
  return seen != 0.0;
}

[[noreturn]] void refuse(const affimap::Fit& f, long line, const std::string& output, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
void refuse(const affimap::Fit& f, long line, const std::string& output, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  const std::string text = vinputmessage(f.source.c_str(), line, fmt, ap);
  va_end(ap);
  throw affimap::Error(text + "\n", f.source, line, output);
}

}  // namespace

void refuse_pair(const affimap::Fit& f, int i, int j, double v) {
  const double* data = f.affinities.data();
  const std::vector<std::string>& labels = f.labels;
  const bool correlation = f.mode == affimap::Mode::correlation;
  const std::string a = itemname(i, labels), b = itemname(j, labels);
  if (v < kZero) {
    // The report's line that the refusal ends.
    const std::string zero = "Zero in affinity matrix\n";
    if (correlation) {
      double r = corr(data + at(i, 0, f.items), data + at(j, 0, f.items), f.items);
      refuse(f, itemline(j), zero,
             "%s and %s have affinity %g, below the zero threshold: their rows are opposed, correlation %.17g "
             "(expected rows that are not exact opposites)",
             a.c_str(), b.c_str(), v, r);
    }
    double c = data[at(i, j, f.n)];
    if (c < 1)
      refuse(f, itemline(i), zero,
             "%s and %s have affinity %g, below the zero threshold: their count is %g and neither item's row "
             "has a count of 1, so zero cells get no probability (expected a count of 1 in either row)",
             a.c_str(), b.c_str(), v, c);
    refuse(f, itemline(i), zero, "%s and %s have affinity %g, below the zero threshold (expected at least %g)",
           a.c_str(), b.c_str(), v, kZero);
  }
  for (int r : {i, j}) {
    const std::string item = itemname(r, labels), other = itemname(r == i ? j : i, labels);
    if (correlation) {
      const double* row = data + at(r, 0, f.items);
      if (!all_finite(row, f.items))
        refuse(f, itemline(r), "", "%s has a value that is not a finite number, so its affinity with %s is not "
               "a finite number (expected finite values)", item.c_str(), other.c_str());
      if (all_equal(row, f.items))
        refuse(f, itemline(r), "", "%s has no spread (all its values are equal), so its affinity with %s is "
               "not a finite number (expected a row whose values differ)", item.c_str(), other.c_str());
      const RowMoments m = rowmoments(row, f.items);
      if (!std::isfinite(m.square)) {
        double largest = 0.0;
        for (int k = 0; k < f.items; k++) largest = std::fmax(largest, std::fabs(row[k]));
        refuse(f, itemline(r), "", "the squares of the values of %s overflow (largest magnitude %.3g), so its "
               "affinity with %s is not a finite number (expected magnitudes below 1e154: scale the data down)",
               item.c_str(), largest, other.c_str());
      }
      if (!(m.variance > 0.0))
        refuse(f, itemline(r), "", "the values of %s sit on so large an offset that rounding leaves them a "
               "variance of %g, so its affinity with %s is not a finite number (expected values near 0: "
               "subtract each row's mean)", item.c_str(), m.variance, other.c_str());
    } else if (data[at(i, j, f.n)] >= 1 && single_count(f, r)) {
      refuse(f, itemline(r), "", "the non-zero counts of %s all share one value, which cannot be smoothed, so "
             "its affinity with %s is not a finite number (expected two or more different non-zero counts)",
             item.c_str(), other.c_str());
    }
  }
  refuse(f, itemline(j), "", "%s and %s have an affinity that is not a finite number (%g)", a.c_str(), b.c_str(),
         v);
}

namespace affimap {

void check_data(const Data& d, Mode mode, const Warn& warn) {
  const char* path = d.source.c_str();
  if (mode == Mode::square) {
    std::string err;
    if (!countsok(d.values.data(), d.n, path, &err, d.labels)) throw Error(err + "\n", d.source);
    return;
  }
  const std::string lines = rowwarnings(d.values.data(), d.n, d.items, path, d.labels);
  if (!lines.empty() && warn) warn(lines);
}

}  // namespace affimap
