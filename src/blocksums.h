// Sums in pair order, a block at a time: the fit's sums, and block sums
// taken ahead of the running sum that give its bits exactly.
#pragma once
#include <cstddef>

// The fit's sums over the fitted pairs, each taken in pair order.
struct FitSums {
  int nfit = 0;
  double logsumdist = 0.0, sumdist = 0.0, squares = 0.0;
  void add(double logd, double d) {
    nfit = nfit + 1;
    logsumdist = logd + logsumdist;
    sumdist = d + sumdist;
    squares = d * d + squares;
  }
};

// A running sum s <- x + s whose magnitude stays within one binade
// [2^e, 2^(e+1)) only ever holds whole multiples of u = 2^(e-52), and each
// addition adds x rounded to the nearest multiple of u: the multiples are
// what the doubles of that binade are.  So the terms of a block can be
// summed ahead of the running sum, by any thread, as whole numbers of u
// for a guessed binade (exactly, while they stay below 2^53); when the
// block's turn comes, and the running sum is in that binade and stays in
// it whatever the order of the terms (checked with the sum of their
// magnitudes), adding the block's whole numbers gives exactly the sum that
// the additions one by one give.  A term exactly halfway between two
// multiples (whose rounding would depend on the running sum's last bit),
// or not finite, makes the block's sum unusable; so does any other binade.
// Then the block is added term by term as before.
struct Partial {
  int e = 0;           // the binade guessed for the running sum
  bool usable = true;  // no term halfway, not finite, or of 2^52 units or more
  double units = 0.0;  // the terms in units of 2^(e-52), each rounded to nearest
  double reach = 0.0;  // the sum of their magnitudes
};

// No binade: the running sum is zero, subnormal, not finite or out of the
// range in which its unit and the terms' multiples of it are exact.
constexpr int kNoBinade = -100000;
// The binade of s, or kNoBinade.
int binade(double s);
// Adds x[0 .. len) to p (one term at a time; the reference for the vector
// form).
void partial_add(Partial& p, const double* x, std::size_t len);
// Whether p can be added to s as the terms one by one would be.
bool partial_fits(double s, const Partial& p);
// s + the terms of p, when partial_fits(s, p).
double partial_apply(double s, const Partial& p);

// The partial sums of the fit (the logs, the distances and their squares of
// the fitted pairs) for rows [ib, ie) of the stored logs L and distances D,
// and the number of fitted pairs.
struct FitPartials {
  int nfit = 0;
  Partial logs, dists, squares;
};
void fit_partials_plain(const double* D, const double* L, std::size_t n, std::size_t ib, std::size_t ie,
                        const unsigned char* fit, FitPartials* p);
// Adds the block to the sums, as fold_logs would, when all three partials
// fit; otherwise changes nothing and returns false.
bool fit_partials_apply(FitSums* sums, const FitPartials& p);

