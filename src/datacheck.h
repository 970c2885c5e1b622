// Checks on the data read, made before anything is printed and named in the
// terms of the data file: its path, and each item's line and label.  A
// check that fails stores an affimap::Error naming the file, the line and
// the item (and the value at fault, where there is one) in *err.
#pragma once
#include <string>
#include <vector>

#include "affimap/stages.h"

// Square mode smooths the count matrix's upper triangle, mirrored onto the
// lower one.  Every count above the diagonal must be a number from 0 to
// 2^31 - 1 (its whole part is the count), and the whole counts of each row,
// over both halves, must add up to less than 2^30 (the smoothing's int
// arithmetic is exact below that).  On the first failure in file order,
// stores the error and returns false.
bool countsok(const double* counts, int n, const char* path, affimap::Error* err,
              const std::vector<std::string>& labels = {});

// Square mode counts the whole part of every count.  Returns one warning
// line (ending in a newline) naming the first count above the diagonal that
// is not a whole number and how many more there are, with a pointer to -m3
// when some lie between 0 and 1 (similarities rather than counts); empty
// when every count is whole.
std::string countwarnings(const double* counts, int n, const char* path, const std::vector<std::string>& labels = {});

// Affinity mode (-m3) takes an N x N matrix of ready-made affinities, read
// as square mode reads its counts: the upper triangle (right of the
// diagonal) is used and mirrored, the diagonal is ignored.  Every affinity
// above the diagonal must be at least the zero threshold, whose logarithm
// the fit takes; on the first that is not, in file order, stores the
// error naming the cell and returns false.
bool affinitiesok(const double* m, int n, const char* path, affimap::Error* err, const std::vector<std::string>& labels = {});
// One warning line (ending in a newline) when the lower triangle differs
// from the upper one that is used (in -m3, and for square mode's counts): the first pair in file order that
// differs, and how many do.  Empty for a symmetric matrix.
// Distance mode: every distance above the diagonal is 0 or more.
bool distancesok(const double* m, int n, const char* path, affimap::Error* err, const std::vector<std::string>& labels = {});
// Measurement mode: a warning naming the columns that hold one value in
// every row, or "".
std::string columnwarnings(const double* rows, int n, int items, const char* path);
std::string affinitywarnings(const double* m, int n, const char* path, const std::vector<std::string>& labels = {});
// Square mode reads only the upper triangle (mirrored) and needs every
// item to co-occur with some other.  After countsok has passed, returns
// false with the error in *err when the upper triangle is all zero beside
// a non-zero lower one (a file of the lower triangle), or when an item has
// no count with any other item; true otherwise.
bool squareok(const double* counts, int n, const char* path, affimap::Error* err,
              const std::vector<std::string>& labels = {});
// Whether the lower triangle (left of the diagonal) holds only zeros, as in
// a file that gives the upper triangle alone.
bool lowerempty(const double* counts, int n);

// A data row's moments as the correlation takes them: the mean, the raw
// second moment (the mean of the squares) and the variance left when the
// square of the mean is taken from it.
struct RowMoments {
  double mean;
  double square;
  double variance;
};
RowMoments rowmoments(const double* row, int items);
bool all_equal(const double* row, int len);

// Correlation mode takes each row's variance from its raw second moment,
// which on a large offset cancels most of its digits.  Returns the warning
// lines (each ending in a newline) for rows that keep fewer than
// kDigitsWarn significant digits, rows whose squares overflow into
// correlations of 0, and rows without spread that rounding gives a
// variance; empty when every row is sound.
constexpr int kDigitsWarn = 6;
std::string rowwarnings(const double* rows, int n, int items, const char* path,
                        const std::vector<std::string>& labels = {});

// Throws the error that explains why pair (i, j) of the fit has no usable
// affinity v, naming the items and the line of the row at fault.
[[noreturn]] void refuse_pair(const affimap::Fit& f, int i, int j, double v);
// Pairs of the fit's upper triangle whose processed affinity is below the
// zero threshold.
long long zero_pairs(const affimap::Fit& f);

// How many significant digits of the variance of x[0 .. n) survive when it
// is taken from the raw second moment, as corr() does: about 15 for data
// near 0, fewer the larger the offset against the spread; -inf when x has
// no spread.
double variancedigits(const double* x, int n);

// A row's variance as a power of two, computed from its deviations scaled
// to at most 1, so that it neither underflows nor overflows: the row's
// variance is 2^result.  -inf for a row without spread.
double log2variance(const double* row, int items);
// The correlation multiplies the variances of two rows: each must lie
// between 2^-kVarianceBits and 2^kVarianceBits for their product to be a
// normal double, which keeps all its digits.
constexpr int kVarianceBits = 511;

// Whether every correlation of the row can be computed: its variance, as
// the correlation computes it from the raw second moment, must be positive
// and finite.  A value that is not a finite number (in data given in
// memory: the file reader refuses one), a row without spread, one whose
// squares overflow or underflow, and one whose offset cancels its variance
// all give correlations that are not numbers (or rounding noise), whatever
// the row they meet.  On failure stores the error naming the item (and
// the value, when one is not finite) and returns false.
bool rowusable(const double* row, int items, int item, const char* path, affimap::Error* err, const std::vector<std::string>& labels = {});
// The same for every row of a correlation-mode data file, in file order.
bool rowsusable(const double* rows, int n, int items, const char* path, affimap::Error* err, const std::vector<std::string>& labels = {});

// Correlations may stray outside [-1, 1] by rounding, but by no more than
// this; more means that the arithmetic lost its precision.
constexpr double kCorrSlack = 1e-6;
// Checks the correlations that correlrows left in pp (n x n), in pair
// order: each must be a finite number within [-1, 1] but for kCorrSlack.
// On the first one that is not, stores the error naming the pair (and
// why its rows lose precision) and returns false, with the pair in *fi, *fj.
bool correlationsok(const double* pp, const double* rows, int n, int items, const char* path, affimap::Error* err,
                    int* fi = nullptr, int* fj = nullptr, const std::vector<std::string>& labels = {});

// Square mode: a row whose non-zero counts (off the diagonal, over both
// halves of the mirrored matrix) all share one value cannot be smoothed,
// and its pairs' affinities would not be numbers.  Reads the upper
// triangle as the run does.  On the first such row stores the error and
// returns false.
bool countrowsok(const double* counts, int n, const char* path, affimap::Error* err, const std::vector<std::string>& labels = {});
