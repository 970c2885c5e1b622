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

namespace {

std::size_t cell(int i, int j, int n) {
  return static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + static_cast<std::size_t>(j);
}

std::string others(long count, const char* what) {
  if (count <= 0) return "";
  return strformat("; %ld more %s", count, what);
}

}  // namespace

bool squareok(const double* counts, int n, const char* path, std::string* err, std::string* warn) {
  long upper = 0, lower = 0, differ = 0, fractions = 0;
  int di = -1, dj = -1, fi = -1, fj = -1, li = -1, lj = -1;
  // The lower triangle in file order: row j, then column i < j.
  for (int j = 1; j < n; j++)
    for (int i = 0; i < j; i++) {
      const double up = counts[cell(i, j, n)], low = counts[cell(j, i, n)];
      if (up != 0.0) upper++;
      if (low != 0.0 && lower++ == 0) li = i, lj = j;
      if (up != low && differ++ == 0) di = i, dj = j;
    }
  if (upper == 0 && lower > 0) {
    *err = inputmessage(path, itemline(lj),
                        "the counts above the diagonal are all 0, but %ld below it are not (the first: value %d of "
                        "%s, its count with %s): square mode reads the upper triangle and mirrors it (expected the "
                        "counts right of the diagonal; give the whole matrix, or the upper triangle)",
                        lower, li + 1, itemname(lj).c_str(), itemname(li).c_str());
    return false;
  }
  // Items without any whole count beside the diagonal, in the mirrored
  // matrix.
  int empty = -1;
  long empties = 0;
  std::string listed;
  for (int i = 0; i < n; i++) {
    bool any = false;
    for (int j = 0; j < n && !any; j++)
      any = j != i && counts[i < j ? cell(i, j, n) : cell(j, i, n)] >= 1.0;
    if (any) continue;
    if (empties++ == 0) empty = i;
    else if (empties <= 4) listed += (empties > 2 ? ", " : "") + itemname(i);
  }
  if (empty >= 0) {
    *err = inputmessage(path, itemline(empty),
                        "%s has no count with any other item (all its counts beside the diagonal, read from the "
                        "upper triangle, are below 1): an item that co-occurs with nothing cannot be smoothed or "
                        "placed (expected a count of 1 or more with some other item: remove its row and column, "
                        "and lower N by one)%s%s%s",
                        itemname(empty).c_str(), empties > 1 ? strformat("; %ld more item%s alike: ", empties - 1, empties == 2 ? "" : "s").c_str() : "",
                        listed.c_str(), empties > 4 ? ", ..." : "");
    return false;
  }
  for (int i = 0; i < n - 1; i++)
    for (int j = i + 1; j < n; j++) {
      const double v = counts[cell(i, j, n)];
      if (v != std::trunc(v) && fractions++ == 0) fi = i, fj = j;
    }
  if (differ > 0) {
    const double up = counts[cell(di, dj, n)], low = counts[cell(dj, di, n)];
    *warn += inputmessage(path, itemline(dj),
                          "warning: the two triangles differ in %ld of the %lld pairs (the first: value %d of %s, "
                          "its count with %s, is %.15g, but value %d of %s on line %ld is %.15g): the counts above "
                          "the diagonal are used, mirrored\n",
                          differ, static_cast<long long>(n) * (n - 1) / 2, di + 1, itemname(dj).c_str(),
                          itemname(di).c_str(), low, dj + 1, itemname(di).c_str(), itemline(di), up);
  }
  if (fractions > 0) {
    const double v = counts[cell(fi, fj, n)];
    *warn += inputmessage(path, itemline(fi),
                          "warning: value %d of %s, its count with %s, is %.15g, not a whole number: counts are "
                          "whole, and it counts as %.0f%s (if the counts were scaled, give the counts "
                          "themselves)\n",
                          fj + 1, itemname(fi).c_str(), itemname(fj).c_str(), v, std::trunc(v),
                          others(fractions - 1, fractions == 2 ? "count above the diagonal has a fractional part, "
                                                                 "dropped alike"
                                                               : "counts above the diagonal have fractional parts, "
                                                                 "dropped alike")
                              .c_str());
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
