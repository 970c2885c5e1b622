// Sums in pair order a block at a time (blocksums.h).
#include "blocksums.h"

#include <cmath>
#include <cstddef>

using std::size_t;

// Sums blocks of terms as whole units of a guessed binade, so that they can join the running sum
// later without changing its bits. binade supplies the guess, partial_add collects the terms, and
// partial_fits must accept the block before partial_apply adds it. The fit's three sums go through
// these steps together.
int binade(double s) {
  if (!std::isnormal(s)) return kNoBinade;
  const int e = std::ilogb(s);
  // The unit 2^(e-52) and the scale 2^(52-e) are both normal numbers.
  return e >= -960 && e <= 960 ? e : kNoBinade;
}

void partial_add(Partial& p, const double* x, size_t len) {
  if (p.e == kNoBinade) {
    p.usable = false;
    return;
  }
  const double scale = std::ldexp(1.0, 52 - p.e);
  for (size_t t = 0; t < len; t++) {
    const double y = x[t] * scale;
    const double r = std::nearbyint(y);
    // The negated comparison also catches NaN, which fails every ordering test.
    if (!(std::fabs(y) < 0x1p52) || std::fabs(y - r) == 0.5) p.usable = false;
    p.units = r + p.units;
    p.reach = std::fabs(r) + p.reach;
  }
}

bool partial_fits(double s, const Partial& p) {
  if (!p.usable || p.e == kNoBinade || binade(s) != p.e) return false;
  // |s| in units; every running sum stays within a whole unit of the binade.
  const double a = std::fabs(std::ldexp(s, 52 - p.e));
  // For s = 1.5 with e = 0, a is 1.5 * 2^52, so both tests allow a reach of up to 2^51 - 1.
  return a - p.reach >= 0x1p52 + 1 && a + p.reach <= 0x1p53 - 1;
}

double partial_apply(double s, const Partial& p) { return s + std::ldexp(p.units, p.e - 52); }

void fit_partials_plain(const double* D, const double* L, size_t n, size_t ib, size_t ie, const unsigned char* fit,
                        FitPartials* p) {
  for (size_t i = ib; i < ie; i++)
    for (size_t j = i + 1; j < n; j++) {
      if (fit != nullptr && !fit[i * n + j]) continue;
      const double d = D[i * n + j], sq = d * d;
      p->nfit = p->nfit + 1;
      partial_add(p->logs, L + i * n + j, 1);
      partial_add(p->dists, &d, 1);
      partial_add(p->squares, &sq, 1);
    }
}

bool fit_partials_apply(FitSums* sums, const FitPartials& p) {
  // All three are tested before any sum changes, so after false the caller can still add the block
  // term by term.
  if (!partial_fits(sums->logsumdist, p.logs) || !partial_fits(sums->sumdist, p.dists) ||
      !partial_fits(sums->squares, p.squares))
    return false;
  sums->nfit = sums->nfit + p.nfit;
  sums->logsumdist = partial_apply(sums->logsumdist, p.logs);
  sums->sumdist = partial_apply(sums->sumdist, p.dists);
  sums->squares = partial_apply(sums->squares, p.squares);
  return true;
}

