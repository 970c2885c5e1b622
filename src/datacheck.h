// Checks on the data read, made before anything is printed and named in the
// terms of the data file: its path, and each item's line and label.
#pragma once
#include <string>

// Square mode smooths the count matrix's upper triangle, mirrored onto the
// lower one.  Every count above the diagonal must be a number from 0 to
// 2^31 - 1 (its whole part is the count), and the whole counts of each row,
// over both halves, must add up to less than 2^30 (the smoothing's int
// arithmetic is exact below that).  On the first failure in file order,
// stores the message and returns false.
bool countsok(const double* counts, int n, const char* path, std::string* err);

// Square mode reads only the upper triangle, and whole counts.  Checks
// what it would otherwise read silently against the user's intent, after
// countsok has passed: returns false with the message in *err when the
// upper triangle is all zero beside a non-zero lower one, or when an item
// has no whole count with any other item (its row cannot be smoothed);
// otherwise appends to *warn one line when the two triangles differ and one
// when counts above the diagonal have fractional parts.
bool squareok(const double* counts, int n, const char* path, std::string* err, std::string* warn);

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
std::string rowwarnings(const double* rows, int n, int items, const char* path);
