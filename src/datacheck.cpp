#include "datacheck.h"

#include <cfloat>
#include <cmath>
#include <vector>

#include "io.h"
#include "text.h"

bool countsok(const double* counts, int n, const char* path, std::string* err) {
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
                            j + 1, itemname(i).c_str(), itemname(j).c_str(), row[j]);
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
                          itemname(i).c_str(), total[i]);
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

std::string rowwarnings(const double* rows, int n, int items, const char* path) {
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
                      itemname(worst).c_str(), keeps.c_str(), worst_offset, worst_spread,
                      more(lost.count, strformat("keep%s fewer than %d", lost.count == 2 ? "s" : "", kDigitsWarn)
                                           .c_str())
                          .c_str());
  }
  if (overflow.count > 0)
    r += inputmessage(path, itemline(overflow.item),
                      "warning: the squares of the values of %s overflow (largest magnitude %.3g), so its "
                      "correlations read as 0%s; scale the data down\n",
                      itemname(overflow.item).c_str(), overflow.a, more(overflow.count, "alike").c_str());
  if (flat.count > 0)
    r += inputmessage(path, itemline(flat.item),
                      "warning: %s has no spread (all its values are equal), but rounding leaves it a variance of "
                      "%.3g, so its correlations are rounding noise%s; leave such items out\n",
                      itemname(flat.item).c_str(), flat.a, more(flat.count, "alike").c_str());
  return r;
}
