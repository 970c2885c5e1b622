/*
 * Judges the input data of each mode and words what is wrong with it. check_data is the entry: by
 * mode it runs the checks ending in "ok", which fill an Error and return false at the first bad
 * item, and the functions ending in "warnings", which return text that is empty when there is
 * nothing to tell. correlationsok and refuse_pair take results already computed from the data, and
 * look back at the rows to explain a bad one. For pairs of items the upper triangle counts and the
 * lower one is at most compared with it. Correlation mode's warnings and refusals both rest on
 * rowmoments and log2variance, so they judge a row by the same numbers.
 */
#include "datacheck.h"

#include "rowdistances.h"

#include <cfloat>
#include <cstdarg>
#include <cmath>
#include <vector>

#include "affimap/affimap.h"
#include "io.h"
#include "utils.h"
#include "text.h"

// Sweeps the upper triangle once and adds each count to the totals of both its items, which gives
// the row sums of the mirrored matrix without reading the lower triangle. With counts 2 (items 0,
// 1), 3 (0, 2) and 4 (1, 2) the totals end as 5, 6 and 7.
bool countsok(const double* counts, int n, const char* path, affimap::Error* err,
              const std::vector<std::string>& labels) {
  // Row i's total takes the counts of column i from the rows above it, so it
  // is complete once row i has been swept.
  std::vector<long long> total(static_cast<std::size_t>(n), 0);
  // Runs to n, not n - 1: the last row has no cells right of the diagonal, but its total, gathered
  // from the rows above, still has to be tested.
  for (int i = 0; i < n; i++) {
    const double* row = counts + static_cast<std::size_t>(i) * static_cast<std::size_t>(n);
    for (int j = i + 1; j < n; j++) {
      // Written as a negated range so that a NaN, which fails both comparisons, is refused too.
      // The upper bound is 2^31, so the conversion to int below stays in range: 2147483647.5
      // passes and becomes 2147483647.
      if (!(row[j] >= 0 && row[j] < 2147483648.0)) {
        *err = inputerror(path, itemline(i),
                          "value %d of %s, its count with %s, is %.15g, not a count (expected a number from 0 "
                          "to 2147483647, whose whole part is the count)",
                          j + 1, itemname(i, labels).c_str(), itemname(j, labels).c_str(), row[j]);
        err->with_item(i).with_value(strformat("%.15g", row[j]));
        return false;
      }
      const int c = static_cast<int>(row[j]);
      total[i] += c;
      total[j] += c;
    }
    // A single count can pass the test above and still fail here, such as 1500000000. The sums are
    // kept in long long, so they can go past this bound without overflowing before they are
    // compared with it.
    if (total[i] >= (1LL << 30)) {
      *err = inputerror(path, itemline(i),
                        "the counts of %s add up to %lld (expected a total below 1073741824; a row's total takes "
                        "its counts right of the diagonal and, mirrored, those above the diagonal in its column)",
                        itemname(i, labels).c_str(), total[i]);
      err->with_item(i).with_value(std::to_string(total[i]));
      return false;
    }
  }
  return true;
}

// Gives one message for the whole matrix: it names the first fractional count in row order and
// only numbers the others. A count of 2.7 is reported as counted 2.
std::string countwarnings(const double* counts, int n, const char* path, const std::vector<std::string>& labels) {
  long fractions = 0, below_one = 0;
  int fi = 0, fj = 0;
  const std::size_t nn = static_cast<std::size_t>(n);
  for (int i = 0; i < n - 1; i++)
    for (int j = i + 1; j < n; j++) {
      const double v = counts[static_cast<std::size_t>(i) * nn + static_cast<std::size_t>(j)];
      if (v == std::trunc(v)) continue;
      // The post-increment makes the test true for the first fraction only, so fi and fj keep its
      // place while fractions goes on counting.
      if (fractions++ == 0) fi = i, fj = j;
      // Whole zeros were skipped above, so this counts values such as 0.4, which square mode would
      // read as 0. A single one is enough to add the hint about -m3.
      if (v < 1) below_one++;
    }
  if (fractions == 0) return "";
  const double v = counts[static_cast<std::size_t>(fi) * nn + static_cast<std::size_t>(fj)];
  std::string more;
  if (fractions > 1) more = strformat(" (%ld more counts above the diagonal are not whole numbers)", fractions - 1);
  return inputmessage(path, itemline(fi),
                      "warning: value %d of %s, its count with %s, is %.15g, not a whole number: square mode counts "
                      "its whole part, %.15g%s%s\n",
                      fj + 1, itemname(fi, labels).c_str(), itemname(fj, labels).c_str(), v, std::trunc(v), more.c_str(),
                      below_one > 0 ? "; for ready-made affinities such as similarities from 0 to 1, use -m3" : "");
}

// Looks at the upper triangle only, and stops at the first affinity below kZero. Small positive
// values under that threshold are refused along with 0 and negative ones, and the message tells
// the three apart.
bool affinitiesok(const double* m, int n, const char* path, affimap::Error* err,
                  const std::vector<std::string>& labels) {
  const std::size_t nn = static_cast<std::size_t>(n);
  for (int i = 0; i < n - 1; i++)
    for (int j = i + 1; j < n; j++) {
      const double v = m[static_cast<std::size_t>(i) * nn + static_cast<std::size_t>(j)];
      if (v >= kZero) continue;
      *err = inputerror(path, itemline(i),
                        "value %d of %s, its affinity with %s, is %.15g, %s (expected an affinity above 0, at "
                        "least %g: the fit takes its logarithm; leave out an item that has no affinity with "
                        "another, or give such pairs a small positive affinity)",
                        j + 1, itemname(i, labels).c_str(), itemname(j, labels).c_str(), v,
                        v < 0 ? "which is negative" : v == 0 ? "which is zero" : "below the zero threshold", kZero);
      err->with_item(i).with_value(strformat("%.15g", v));
      return false;
    }
  return true;
}

// Unlike an affinity, a distance may be exactly 0, so two different items may coincide. As with
// affinities, only the cells right of the diagonal are judged.
bool distancesok(const double* m, int n, const char* path, affimap::Error* err,
                 const std::vector<std::string>& labels) {
  const std::size_t nn = static_cast<std::size_t>(n);
  for (int i = 0; i < n - 1; i++)
    for (int j = i + 1; j < n; j++) {
      const double v = m[static_cast<std::size_t>(i) * nn + static_cast<std::size_t>(j)];
      if (v >= 0.0) continue;
      *err = inputerror(path, itemline(i),
                        "value %d of %s, its distance from %s, is %.15g, which is negative (expected a distance "
                        "of 0 or more)",
                        j + 1, itemname(i, labels).c_str(), itemname(j, labels).c_str(), v);
      err->with_item(i).with_value(strformat("%.15g", v));
      return false;
    }
  return true;
}

// The finding is about columns, so the message gets 0 in the place where the others give an item's
// line.
std::string columnwarnings(const double* rows, int n, int items, const char* path) {
  const std::vector<int> constant = affimap::constant_columns(rows, n, items);
  if (constant.empty()) return "";
  std::string list;
  // Lists at most ten columns, numbered from 1: constant columns 0 and 4 read "1, 5". The full
  // number is still given by the message's count.
  for (std::size_t k = 0; k < constant.size() && k < 10; k++) list += (k ? ", " : "") + std::to_string(constant[k] + 1);
  if (constant.size() > 10) list += ", ...";
  return inputmessage(path, 0,
                      "warning: %zu of the %d columns %s one value in every row (column%s %s): %s no part in the "
                      "distances\n",
                      constant.size(), items, constant.size() == 1 ? "holds" : "hold", constant.size() == 1 ? "" : "s",
                      list.c_str(), constant.size() == 1 ? "it takes" : "they take");
}

// Compares each pair with its mirror exactly, with no tolerance, so values that differ in their
// last digit count as different. It serves counts, affinities and distances alike, as only the
// upper triangle of each is used.
std::string affinitywarnings(const double* m, int n, const char* path, const std::vector<std::string>& labels) {
  const std::size_t nn = static_cast<std::size_t>(n);
  long differ = 0;
  int fi = 0, fj = 0;
  for (int i = 0; i < n - 1; i++)
    for (int j = i + 1; j < n; j++)
      if (m[static_cast<std::size_t>(i) * nn + static_cast<std::size_t>(j)] !=
              m[static_cast<std::size_t>(j) * nn + static_cast<std::size_t>(i)] &&
          differ++ == 0)
        fi = i, fj = j;
  if (differ == 0) return "";
  // The cast comes before the multiplication so that the product is formed in long; 50000 * 49999
  // is already beyond a 32-bit int.
  const long pairs = static_cast<long>(n) * (n - 1) / 2;
  // The message points at the cell below the diagonal, the one that is ignored, hence the line of
  // fj, the later item. With fi = 0 and fj = 2 it names value 1 of the third item, and value 3 of
  // the first as its mirror.
  return inputmessage(path, itemline(fj),
                      "warning: the matrix is not symmetric: value %d of %s is %.15g, but its mirror, value %d of "
                      "%s, is %.15g (%ld of %ld pairs differ); the upper triangle, right of the diagonal, is used\n",
                      fi + 1, itemname(fj, labels).c_str(), m[static_cast<std::size_t>(fj) * nn + static_cast<std::size_t>(fi)],
                      fj + 1, itemname(fi, labels).c_str(), m[static_cast<std::size_t>(fi) * nn + static_cast<std::size_t>(fj)],
                      differ, pairs);
}

namespace {

// Row-major index. Both factors are widened before the multiplication, so a large n does not
// overflow an int.
std::size_t cell(int i, int j, int n) {
  return static_cast<std::size_t>(i) * static_cast<std::size_t>(n) + static_cast<std::size_t>(j);
}

}  // namespace

// True when each cell below the diagonal is 0, as in a file of the upper triangle alone; also true
// for a single item. check_data uses it to leave out the symmetry warning, which would otherwise
// report each pair with a non-zero count.
bool lowerempty(const double* counts, int n) {
  for (int j = 1; j < n; j++)
    for (int i = 0; i < j; i++)
      if (counts[cell(j, i, n)] != 0.0) return false;
  return true;
}

// Refuses two shapes of matrix that pass countsok: counts given only below the diagonal, and an
// item without any count in the mirrored matrix. The values are tested as they stand, not
// truncated, so a row with a 0.4 is not empty here.
bool squareok(const double* counts, int n, const char* path, affimap::Error* err,
              const std::vector<std::string>& labels) {
  // upper and lower number the non-zero cells of each triangle; li and lj hold the column and row
  // of the first one below the diagonal, so li < lj.
  long upper = 0, lower = 0;
  int li = -1, lj = -1;
  // The lower triangle in file order: row j, then column i < j.
  for (int j = 1; j < n; j++)
    for (int i = 0; i < j; i++) {
      if (counts[cell(i, j, n)] != 0.0) upper++;
      if (counts[cell(j, i, n)] != 0.0 && lower++ == 0) li = i, lj = j;
    }
  // Needs something below the diagonal: a matrix that is 0 in both triangles goes on to the second
  // check, which finds its items empty.
  if (upper == 0 && lower > 0) {
    *err = inputerror(path, itemline(lj),
                      "the counts above the diagonal are all 0, but %ld below it are not (the first: value %d of "
                      "%s, its count with %s): square mode reads the upper triangle and mirrors it (expected the "
                      "counts right of the diagonal; give the whole matrix, or the upper triangle)",
                      lower, li + 1, itemname(lj, labels).c_str(), itemname(li, labels).c_str());
    err->with_item(lj);
    return false;
  }
  // Items without any count beside the diagonal, in the mirrored matrix.
  // (Rows of values below 1 only, such as similarities, are warned about
  // as fractional counts instead.)
  int empty = -1;
  // empties numbers all such items, empty keeps the first, and listed names the second to the
  // fourth. If items 2, 5, 6, 8 and 9 are empty, empty is 2, listed reads as the names of 5, 6 and
  // 8, and the message adds ", ..." for the ninth.
  long empties = 0;
  std::string listed;
  for (int i = 0; i < n; i++) {
    // The inner loop ends at the first non-zero count. Each cell is taken from the upper triangle,
    // with the indices swapped when j is left of the diagonal.
    bool any = false;
    for (int j = 0; j < n && !any; j++)
      any = j != i && counts[i < j ? cell(i, j, n) : cell(j, i, n)] != 0.0;
    if (any) continue;
    if (empties++ == 0) empty = i;
    else if (empties <= 4) listed += (empties > 2 ? ", " : "") + itemname(i, labels);
  }
  if (empty < 0) return true;
  *err = inputerror(path, itemline(empty),
                    "%s has no count with any other item (all its counts beside the diagonal, read from the "
                    "upper triangle, are 0): an item that co-occurs with nothing cannot be smoothed or "
                    "placed (expected a count of 1 or more with some other item: remove its row and column, "
                    "and lower N by one)%s%s%s",
                    itemname(empty, labels).c_str(),
                    empties > 1 ? strformat("; %ld more item%s alike: ", empties - 1, empties == 2 ? "" : "s").c_str()
                                : "",
                    listed.c_str(), empties > 4 ? ", ..." : "");
  err->with_item(empty);
  return false;
}

// Takes the variance as the mean of the squares less the square of the mean, dividing by items and
// not by items - 1. The row 1, 2, 3 gives mean 2, square 14/3 and variance 2/3. When the mean is
// large against the spread, two nearly equal numbers are subtracted: digits are lost, and a
// constant row can be left with a small positive or negative variance instead of 0. The callers
// test for those cases.
RowMoments rowmoments(const double* row, int items) {
  double sx = 0.0, sxx = 0.0;
  for (int k = 0; k < items; k++) {
    sx = row[k] + sx;
    sxx = row[k] * row[k] + sxx;
  }
  const double mean = sx / items, square = sxx / items;
  return {mean, square, square - mean * mean};
}

// The negated comparison makes a NaN after the first value count as different. A row of one value,
// or of none, is equal.
bool all_equal(const double* row, int len) {
  for (int k = 1; k < len; k++)
    if (!(row[k] == row[0])) return false;
  return true;
}

namespace {
// The variance from the deviations, which keeps its digits.
double centred(const double* x, int n, double mean) {
  // Subtracting the mean before squaring keeps the squares as small as the spread. For 100000001,
  // 100000002 and 100000003 the deviations are -1, 0 and 1 and give 2/3, while the raw squares are
  // near 1e16, where neighbouring doubles lie 2 apart.
  double s = 0.0;
  for (int k = 0; k < n; k++) {
    const double d = x[k] - mean;
    s = d * d + s;
  }
  return s / n;
}
}  // namespace

// Estimates how many decimal digits of the rowmoments variance survive. DBL_EPSILON times the mean
// square is about the rounding error of the subtraction, and dividing by the true variance makes
// it relative. With a mean of 1e6 and a variance of 1 the ratio is about 2.2e-4, which leaves
// about 3.7 digits. The result can be negative, when the error exceeds the variance.
double variancedigits(const double* x, int n) {
  const RowMoments m = rowmoments(x, n);
  // The variance from the deviations measures how many digits the raw
  // second moment loses.
  const double exact = centred(x, n, m.mean);
  // A row without spread, or one whose variance is NaN, has no digits to measure. It gets minus
  // infinity, which rowwarnings tells apart from a low estimate and skips.
  if (!(exact > 0.0)) return -HUGE_VAL;
  return -std::log10(DBL_EPSILON * m.square / exact);
}

namespace {
// The first item found of one kind, and how many there are.
struct Finding {
  int item = -1;
  long count = 0;
  // What the numbers mean depends on the kind: a is the largest magnitude for overflow, the
  // leftover variance for flat and the largest deviation from the mean for tiny and huge.
  double a = 0.0, b = 0.0, c = 0.0;
  // Only the first call stores its item and numbers; later calls just raise the count.
  void add(int i, double x, double y, double z) {
    if (count++ == 0) item = i, a = x, b = y, c = z;
  }
};

// Wording for the items beyond the one a message names, so count includes that one: 1 gives an
// empty string, 2 gives "; 1 more item alike" and 3 gives "; 2 more items alike".
std::string more(long count, const char* what) {
  if (count <= 1) return "";
  return strformat("; %ld more item%s %s", count - 1, count == 2 ? "" : "s", what);
}
}  // namespace

// Puts each row into at most one kind of trouble and then writes one message per kind, however
// many rows share it. The order of the tests matters: overflow, equal values and extreme scale are
// sorted out first, because the estimate of lost digits means little for such rows. Nothing is
// refused here; that is left to rowusable.
std::string rowwarnings(const double* rows, int n, int items, const char* path,
                        const std::vector<std::string>& labels) {
  Finding lost, overflow, flat, tiny, huge;
  int worst = -1;
  double worst_digits = 0.0, worst_offset = 0.0, worst_spread = 0.0;
  for (int i = 0; i < n; i++) {
    const double* row = rows + static_cast<std::size_t>(i) * static_cast<std::size_t>(items);
    const RowMoments m = rowmoments(row, items);
    // A variance that is not a number makes every correlation of the row
    // not a number, which is refused later, naming the item.
    if (std::isnan(m.variance)) continue;
    // Reached when the squares overflow but the square of the mean does not: 1e155 and -1e155 have
    // mean 0 and an infinite mean square. For 1e155 and 2e155 both overflow, their difference is
    // NaN, and the test above has already passed the row over.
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
      // Leaves the loop for each constant row, warned about or not, so that a row without spread
      // is not also measured for scale or digits.
      continue;
    }
    // Variances so small or so large that the product of two of them
    // underflows or overflows: the correlation loses its digits, or reads
    // as 0, however well the row is centred.
    const double lv = log2variance(row, items);
    // The scale is judged by log2variance and not by m.variance, which may itself have underflowed
    // to 0 for the rows looked for here.
    if (lv < -kVarianceBits || lv > kVarianceBits) {
      double spread = 0.0;
      for (int k = 0; k < items; k++) spread = std::fmax(spread, std::fabs(row[k] - m.mean));
      (lv < 0 ? tiny : huge).add(i, spread, 0, 0);
      continue;
    }
    const double digits = variancedigits(row, items);
    // Skips rows with no digits to measure as well as rows that keep enough of them.
    if (!(digits > -HUGE_VAL) || digits >= kDigitsWarn) continue;
    // Of this Finding only the count is used. The message names the row that keeps the fewest
    // digits, not the first, and so worst and its companions are tracked separately.
    lost.add(i, digits, 0, 0);
    if (worst < 0 || digits < worst_digits)
      worst = i, worst_digits = digits, worst_offset = std::fabs(m.mean), worst_spread = std::sqrt(centred(row, items, m.mean));
  }
  std::string r;
  if (lost.count > 0) {
    // Rounds to whole digits and lifts negative estimates to 0: 3.65 reads as "about 4", while 0.4
    // and -1.2 both read as "no significant digit".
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
  if (tiny.count > 0)
    r += inputmessage(path, itemline(tiny.item),
                      "warning: the values of %s are too small for the correlation's arithmetic (they differ from "
                      "their mean by at most %.3g, and the product of two such variances underflows), so its "
                      "correlations may be wrong%s; scale the data up (multiply it by a power of ten, which leaves "
                      "the correlations unchanged)\n",
                      itemname(tiny.item, labels).c_str(), tiny.a, more(tiny.count, "alike").c_str());
  if (huge.count > 0)
    r += inputmessage(path, itemline(huge.item),
                      "warning: the values of %s are too large for the correlation's arithmetic (they differ from "
                      "their mean by up to %.3g, and the product of two such variances overflows), so its "
                      "correlations may read as 0%s; scale the data down (divide it by a power of ten, which "
                      "leaves the correlations unchanged)\n",
                      itemname(huge.item, labels).c_str(), huge.a, more(huge.count, "alike").c_str());
  if (flat.count > 0)
    r += inputmessage(path, itemline(flat.item),
                      "warning: %s has no spread (all its values are equal), but rounding leaves it a variance of "
                      "%.3g, so its correlations are rounding noise%s; leave such items out\n",
                      itemname(flat.item, labels).c_str(), flat.a, more(flat.count, "alike").c_str());
  return r;
}

// Gives log2 of the variance even where the variance itself is outside the range of doubles, by
// dividing the deviations by the largest of them before squaring. For 1e-200 and 3e-200 the scale
// is 1e-200, the scaled deviations are -1 and 1, and the result is about -1329, though a variance
// of 1e-400 would be stored as 0.
double log2variance(const double* row, int items) {
  if (items <= 0) return -HUGE_VAL;
  double mean = 0.0;
  // Each value is divided before it is added, since the plain sum could overflow: two values of
  // 1e308 already do.
  for (int k = 0; k < items; k++) mean = row[k] / items + mean;
  double scale = 0.0;
  for (int k = 0; k < items; k++) scale = std::fmax(scale, std::fabs(row[k] - mean));
  // With no deviation the variance is 0 and its logarithm minus infinity; with an infinite one it
  // is plus infinity. Both ends fall outside the bounds that callers compare with, and the
  // division by scale below is avoided.
  if (!(scale > 0.0) || !std::isfinite(scale)) return scale > 0.0 ? HUGE_VAL : -HUGE_VAL;
  double s = 0.0;
  for (int k = 0; k < items; k++) {
    const double d = (row[k] - mean) / scale;
    s = d * d + s;
  }
  // The variance is scale squared times s / items, so the logarithms add. The largest scaled
  // deviation is 1 in magnitude, which keeps s at about 1 or more and the second logarithm finite.
  return 2.0 * std::log2(scale) + std::log2(s / items);
}

namespace {
// Squares below this lose digits (they are near or below the smallest
// normal double), so a variance that vanishes among them has underflowed
// rather than cancelled.
constexpr double kSmallSquare = 0x1p-969;

// Used for the wording of refusals only; rowusable has ruled out values that are not finite before
// it asks for this.
double largest_magnitude(const double* row, int items) {
  double largest = 0.0;
  for (int k = 0; k < items; k++) largest = std::fmax(largest, std::fabs(row[k]));
  return largest;
}
}  // namespace

// Accepts a row at once when its variance is positive and finite, and otherwise looks for the
// cause so that the advice fits. A constant row whose rounding leaves a positive variance passes
// here; rowwarnings tells of it.
bool rowusable(const double* row, int items, int item, const char* path, affimap::Error* err,
               const std::vector<std::string>& labels) {
  const RowMoments m = rowmoments(row, items);
  // A NaN fails the first comparison, so it needs no test of its own.
  if (m.variance > 0.0 && std::isfinite(m.variance)) return true;
  const std::string name = itemname(item, labels);
  const long line = itemline(item);
  // A value that is not a number (nan, inf) has no magnitude to report.
  for (int k = 0; k < items; k++)
    if (!std::isfinite(row[k])) {
      *err = inputerror(path, line, "value %d of %s is %g, not a finite number, so its correlations are not "
                        "finite numbers (expected finite values)", k + 1, name.c_str(), row[k]);
      err->with_item(item).with_value(strformat("%g", row[k]));
      return false;
    }
  // The causes are tried from the most definite to the most general. Equal values come before
  // overflow, because scaling down a constant row of 1e200 would not give it a spread. Tiny
  // squares come before the last branch, which blames cancellation against a large offset once the
  // rest is ruled out.
  if (all_equal(row, items))
    *err = inputerror(path, line, "%s has no spread (all its values are equal), so its correlations are not "
                      "finite numbers (expected a row whose values differ)", name.c_str());
  else if (!std::isfinite(m.square))
    *err = inputerror(path, line, "the squares of the values of %s overflow (largest magnitude %.3g), so its "
                      "correlations are not finite numbers (expected magnitudes below 1e154: scale the data down)",
                      name.c_str(), largest_magnitude(row, items));
  else if (m.square < kSmallSquare)
    *err = inputerror(path, line, "the values of %s are too small for the correlation's arithmetic (largest "
                      "magnitude %.3g): their squares underflow and leave a variance of %g, so its correlations "
                      "are not finite numbers (expected magnitudes above 1e-146: scale the data up, multiplying "
                      "it by a power of ten, which leaves the correlations unchanged)",
                      name.c_str(), largest_magnitude(row, items), m.variance);
  else
    *err = inputerror(path, line, "the values of %s sit on so large an offset that rounding leaves them a "
                      "variance of %g, so its correlations are not finite numbers (expected values near 0: "
                      "subtract each row's mean)", name.c_str(), m.variance);
  // Shared by the four causes above; the one about a value that is not finite has returned
  // already, with its value attached.
  err->with_item(item);
  return false;
}

// Tests the rows in order and stops at the first unusable one, which err then describes.
bool rowsusable(const double* rows, int n, int items, const char* path, affimap::Error* err,
                const std::vector<std::string>& labels) {
  for (int i = 0; i < n; i++)
    if (!rowusable(rows + static_cast<std::size_t>(i) * static_cast<std::size_t>(items), items, i, path, err, labels))
      return false;
  return true;
}

// Checks the correlations themselves, so pp must not yet have been through processaffinity_c,
// which squares 1 + r and would hide a value outside the range. rows is needed only to explain a
// failure.
bool correlationsok(const double* pp, const double* rows, int n, int items, const char* path, affimap::Error* err,
                    int* fi, int* fj, const std::vector<std::string>& labels) {
  const std::size_t nn = static_cast<std::size_t>(n);
  for (int i = 0; i < n - 1; i++)
    for (int j = i + 1; j < n; j++) {
      const double r = pp[static_cast<std::size_t>(i) * nn + static_cast<std::size_t>(j)];
      // Rounding may carry a correlation slightly past 1, hence the slack. A NaN fails the
      // comparison and goes on to the refusal.
      if (std::fabs(r) <= 1.0 + kCorrSlack) continue;
      // Which of the two rows the arithmetic fails on, for the advice.
      std::string why;
      // Tries the earlier row first, and the test for an empty why keeps its reason if both rows
      // are out of scale.
      for (int t : {i, j}) {
        const double lv = log2variance(rows + static_cast<std::size_t>(t) * static_cast<std::size_t>(items), items);
        if (why.empty() && lv < -kVarianceBits)
          why = "; the values of " + itemname(t, labels) + " are too small for the arithmetic: scale the data up";
        else if (why.empty() && lv > kVarianceBits)
          why = "; the values of " + itemname(t, labels) + " are too large for the arithmetic: scale the data down";
      }
      if (why.empty()) why = "; the rows lose too many digits to rounding: centre or scale the data";
      *err = inputerror(path, itemline(j),
                        "the correlation of %s and %s computes as %.17g, %s, so their affinity would be wrong "
                        "(expected a correlation from -1 to 1)%s",
                        itemname(i, labels).c_str(), itemname(j, labels).c_str(), r,
                        std::isnan(r) ? "not a number" : std::isinf(r) ? "not a finite number" : "outside [-1, 1]",
                        why.c_str());
      err->with_item(j).with_value(strformat("%.17g", r));
      // The pair is handed back on failure only, and either pointer may be null; on success both
      // targets stay as they were.
      if (fi != nullptr) *fi = i;
      if (fj != nullptr) *fj = j;
      return false;
    }
  return true;
}

// Refuses an item whose counts of 1 or more are all the same once truncated. In the mirrored row,
// 0 3 3 0 is refused and 3 3 5 passes. A row with no count of 1 or more passes as well, since seen
// stays 0.
bool countrowsok(const double* counts, int n, const char* path, affimap::Error* err,
                 const std::vector<std::string>& labels) {
  const std::size_t nn = static_cast<std::size_t>(n);
  for (int i = 0; i < n; i++) {
    double seen = 0.0;
    bool single = true;
    for (int j = 0; j < n && single; j++) {
      if (j == i) continue;
      // The mirrored matrix: the upper triangle wins.
      const double v = j > i ? counts[static_cast<std::size_t>(i) * nn + static_cast<std::size_t>(j)]
                             : counts[static_cast<std::size_t>(j) * nn + static_cast<std::size_t>(i)];
      const double c = std::trunc(v);
      if (c < 1) continue;
      // 0 can stand for "none yet" because counts below 1 were skipped just above.
      if (seen == 0.0) seen = c;
      else if (c != seen) single = false;
    }
    if (single && seen != 0.0) {
      // Values that differ only in their fractional parts, which the
      // counting drops (scaled counts, typically): say what happened.
      double lo = HUGE_VAL, hi = -HUGE_VAL;
      // A second pass over the raw values, skipping the same cells as the first. Counts of 2.2 and
      // 2.7 both became 2; here lo and hi come out as 2.2 and 2.7, and their difference selects
      // the message about dropped fractions.
      for (int j = 0; j < n; j++) {
        const double v = j > i ? counts[static_cast<std::size_t>(i) * nn + static_cast<std::size_t>(j)]
                               : counts[static_cast<std::size_t>(j) * nn + static_cast<std::size_t>(i)];
        if (j == i || v < 1) continue;
        lo = std::fmin(lo, v);
        hi = std::fmax(hi, v);
      }
      if (lo != hi) {
        *err = inputerror(path, itemline(i),
                          "the non-zero counts of %s all share one value, %g, once their fractional parts are "
                          "dropped (its values run from %.15g to %.15g), which cannot be smoothed, so its "
                          "affinities are not finite numbers (expected whole counts, two or more of them "
                          "different; if the counts were scaled, give the counts themselves)",
                          itemname(i, labels).c_str(), seen, lo, hi);
        err->with_item(i);
        return false;
      }
      *err = inputerror(path, itemline(i),
                        "the non-zero counts of %s all share one value, %g, which cannot be smoothed, so its "
                        "affinities are not finite numbers (expected two or more different non-zero counts; a "
                        "row's counts are those right of the diagonal and, mirrored, those above it in its column)",
                        itemname(i, labels).c_str(), seen);
      err->with_item(i);
      return false;
    }
  }
  return true;
}

namespace {

// The distinct non-zero counts of item r's row (off the diagonal) number
// exactly one: such a row has no slope to smooth along.
bool single_count(const affimap::Fit& f, int r) {
  // As in countrowsok, counts are truncated and those below 1 are passed over; a row left with
  // none gives false. The row is read straight across, without picking the upper cell of each
  // pair.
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

// Throws the error about item's row of the data, its line named.
[[noreturn]] void refuse(const affimap::Fit& f, int item, const std::string& output, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
void refuse(const affimap::Fit& f, int item, const std::string& output, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  // The Error is built before the throw so that va_end runs first. output travels with the error
  // as the text that ends the report, and is empty when there is none.
  affimap::Error e = vinputerror(f.source.c_str(), itemline(item), fmt, ap);
  va_end(ap);
  throw e.with_item(item).with_output(output);
}

// How a square-mode run may go on despite pairs of affinity 0.
std::string zero_remedy(const affimap::Fit& f) {
  // Returns a clause to append to a refusal, or an empty string where the option does not apply.
  // With 4 items and 2 zero pairs it begins "; 2 of the 6 pairs have affinity 0".
  if (f.mode != affimap::Mode::square) return "";
  const long long zeros = zero_pairs(f), pairs = static_cast<long long>(f.n) * (f.n - 1) / 2;
  if (zeros == pairs) return "";  // leaving them out would leave nothing
  return strformat("; %lld of the %lld pairs ha%s affinity 0: --zeros=leave-out leaves %s out of the fit", zeros,
                   pairs, zeros == 1 ? "s" : "ve", zeros == 1 ? "it" : "them");
}

}  // namespace

// Counts each pair once, from the upper triangle. "Zero" means below kZero, not exactly 0, which
// is the same test that refuse_pair uses; a NaN is not counted.
long long zero_pairs(const affimap::Fit& f) {
  long long count = 0;
  for (int i = 0; i < f.n - 1; i++)
    for (int j = i + 1; j < f.n; j++) count += f.ppaffinities[at(i, j, f.n)] < kZero;
  return count;
}

// Explains why the affinity v of items i and j cannot be used, and does not return: each path ends
// in a throw. Values below kZero are dealt with first. A NaN fails that comparison and falls to
// the second half, which searches the two rows for the cause.
void refuse_pair(const affimap::Fit& f, int i, int j, double v) {
  const double* data = f.affinities.data();
  const std::vector<std::string>& labels = f.labels;
  const bool correlation = f.mode == affimap::Mode::correlation;
  const std::string a = itemname(i, labels), b = itemname(j, labels);
  if (v < kZero) {
    // The report's line that the refusal ends.
    const std::string zero = "Zero in affinity matrix\n";
    if (correlation) {
      // Recomputed from the rows only to be quoted. The affinity is (1 + r)^2, so it vanishes as r
      // nears -1, when one row runs opposite to the other.
      double r = corr(data + at(i, 0, f.items), data + at(j, 0, f.items), f.items);
      refuse(f, j, zero,
             "%s and %s have affinity %g, below the zero threshold: their rows are opposed, correlation %.17g "
             "(expected rows that are not exact opposites)",
             a.c_str(), b.c_str(), v, r);
    }
    // The cell as the data gave it, set against v, the affinity made from it. A fraction such as
    // 0.4 takes the first message and a 0 the second, so the narrower test has to come first; a
    // cell of 1 or more gets the general wording. As refuse throws, no else is needed.
    double c = data[at(i, j, f.n)];
    const std::string remedy = zero_remedy(f);
    if (c >= kZero && c < 1)
      refuse(f, i, zero,
             "%s and %s have affinity %g, below the zero threshold: their count %g is below 1, which square mode "
             "counts as 0, and neither item's row has a count of 1, so zero cells get no probability (expected "
             "whole counts; for ready-made affinities such as similarities from 0 to 1, use -m3)%s",
             a.c_str(), b.c_str(), v, c, remedy.c_str());
    if (c < 1)
      refuse(f, i, zero,
             "%s and %s have affinity %g, below the zero threshold: their count is %g and neither item's row "
             "has a count of 1, so zero cells get no probability (expected a count of 1 in either row)%s",
             a.c_str(), b.c_str(), v, c, remedy.c_str());
    refuse(f, i, zero, "%s and %s have affinity %g, below the zero threshold (expected at least %g)%s",
           a.c_str(), b.c_str(), v, kZero, remedy.c_str());
  }
  // Item i is looked at before j, and the first row with a cause is the one blamed.
  for (int r : {i, j}) {
    const std::string item = itemname(r, labels), other = itemname(r == i ? j : i, labels);
    if (correlation) {
      const double* row = data + at(r, 0, f.items);
      if (!all_finite(row, f.items))
        refuse(f, r, "", "%s has a value that is not a finite number, so its affinity with %s is not "
               "a finite number (expected finite values)", item.c_str(), other.c_str());
      // The same check that check_data makes, so the wording agrees. Its verdict is ignored when
      // the row is usable, and the search goes on to the other item.
      affimap::Error err;
      if (!rowusable(row, f.items, r, f.source.c_str(), &err, labels)) throw err;
    } else if (data[at(i, j, f.n)] >= 1 && single_count(f, r)) {
      refuse(f, r, "", "the non-zero counts of %s all share one value, which cannot be smoothed, so "
             "its affinity with %s is not a finite number (expected two or more different non-zero counts)",
             item.c_str(), other.c_str());
    }
  }
  // Reached when neither row explains the value: states the pair and the value alone, at the line
  // of item j.
  refuse(f, j, "", "%s and %s have an affinity that is not a finite number (%g)", a.c_str(), b.c_str(),
         v);
}

namespace affimap {

// Rows that can only give affinities that are not numbers are refused
// here, before anything of size N x N is allocated.
void check_data(const Data& d, Mode mode, const Warn& warn) {
  // Points into d.source, so it is valid for as long as d is.
  const char* path = d.source.c_str();
  const double* v = d.values.data();
  affimap::Error err;
  std::string lines;
  // The mode's shape first, as DataFile::check has it: data made in memory
  // (make_data) knows no mode until now.
  if (!headerok(path, d.n, d.items, static_cast<int>(mode), &err)) throw err;
  // In the modes that can both refuse and warn, the refusals come first, except in correlation
  // mode.
  switch (mode) {
    case Mode::square:
      // The order matters: countsok ensures that the counts above the diagonal are in range before
      // the others read them, and squareok reports an item without counts, which countrowsok would
      // let pass. The chain stops at the first failure, so err describes that one.
      if (!countsok(v, d.n, path, &err, d.labels) || !squareok(v, d.n, path, &err, d.labels) ||
          !countrowsok(v, d.n, path, &err, d.labels))
        throw err;
      // A file of the upper triangle alone is as good as a symmetric one.
      lines = (lowerempty(v, d.n) ? "" : affinitywarnings(v, d.n, path, d.labels)) +
              countwarnings(v, d.n, path, d.labels);
      // warn is tested before the call, so a caller may leave it unset and the warnings are
      // dropped.
      if (!lines.empty() && warn) warn(lines);
      return;
    case Mode::affinities:
      if (!affinitiesok(v, d.n, path, &err, d.labels)) throw err;
      lines = affinitywarnings(v, d.n, path, d.labels);
      if (!lines.empty() && warn) warn(lines);
      return;
    case Mode::distances:
      if (!distancesok(v, d.n, path, &err, d.labels)) throw err;
      lines = affinitywarnings(v, d.n, path, d.labels);
      if (!lines.empty() && warn) warn(lines);
      return;
    case Mode::measurements:
      // No values are refused in this mode; constant columns are only reported.
      lines = columnwarnings(v, d.n, d.items, path);
      if (!lines.empty() && warn) warn(lines);
      return;
    case Mode::correlation:
      // The warnings go out before the refusal, so that when one row is refused the caller has
      // already been told about the scale and offset of the others.
      lines = rowwarnings(v, d.n, d.items, path, d.labels);
      if (!lines.empty() && warn) warn(lines);
      if (!rowsusable(v, d.n, d.items, path, &err, d.labels)) throw err;
      return;
  }
}

}  // namespace affimap
