// The end of a fit: every number the report shows, checked before any of it
// is shown.
#include <cmath>
#include <cstddef>
#include <vector>

#include "affimap/stages.h"
#include "datacheck.h"
#include "fit.h"
#include "text.h"
#include "utils.h"

namespace affimap {

namespace {

// The correlation of the log affinities with the log distances has no
// value when either list is constant, as with a single pair: it is then
// the quotient 0/0 that the single pair's computation gives, and with more
// pairs the warning says why.
double correlation(const Fit& f, const double* la, const double* ld, long long pairs, const Warn& warn) {
  const int count = static_cast<int>(pairs);
  const bool flat_la = all_equal(la, count), flat_ld = all_equal(ld, count);
  double r = corr(la, ld, count);
  // Lists that vary little about their means lose the digits of their
  // variances in corr's raw second moments; the centred form keeps them.
  if (!flat_la && !flat_ld && !(variancedigits(la, count) >= kDigitsWarn && variancedigits(ld, count) >= kDigitsWarn))
    r = corrcentred(la, ld, count);
  if (!f.flat && !flat_la && !flat_ld && std::isfinite(r)) return r;
  if (pairs > 1 && !f.flat && warn)
    warn(strformat("affimap: warning: %s: the correlation is undefined\n",
                   flat_la   ? "all pair log affinities are equal"
                   : flat_ld ? "all final pair distances are equal"
                             : "the log affinities or log distances vary too little for a correlation"));
  volatile double zero = 0.0;
  return zero / zero;
}

// Every number the report prints must be finite (but for an undefined
// correlation).
void check(const Fit& f, const double* ld) {
  std::size_t k = 0;
  for (int i = 0; i < f.n - 1; i++)
    for (int j = i + 1; j < f.n; j++, k++)
      if (!std::isfinite(ld[k]))
        throw Error(strformat("items %d and %d end at distance %g, which has no finite logarithm; the "
                              "fit cannot be reported",
                              i, j, std::exp(ld[k])));
  if (!std::isfinite(std::exp(f.aaa)))
    throw Error(strformat("the intercept aaa is %f, too large for exp(aaa); the fit cannot be reported",
                          f.aaa));
  for (int i = 0; i < f.n; i++)
    if (!all_finite(f.co_ords.data() + at(i, 0, f.dim), f.dim))
      throw Error(strformat("after the last step the co-ordinates of item %d are not finite numbers; the "
                            "fit has diverged",
                            i))
          .with_item(i);
}

}  // namespace

Result finish_fit(Fit& f, const Warn& warn) {
  const int n = f.n;
  const long long pairs = static_cast<long long>(n) * (n - 1) / 2;
  // The two pair lists live in the pair affinity matrix, which nothing
  // reads after the log affinities are taken: it holds N*N values, at least
  // twice the number of pairs.
  double* la = f.ppaffinities.data();
  double* ld = la + pairs;
  Result r;
  std::size_t k = 0;
  for (int i = 0; i < n - 1; i++)
    for (int j = i + 1; j < n; j++, k++) {
      double d = f.distances[at(i, j, n)];
      la[k] = f.paffinities[at(i, j, n)];
      ld[k] = std::log(d);
      if (d > r.maxd) r.maxd = d, r.maxi = i, r.maxj = j;
      if (d < r.mind) r.mind = d, r.mini = i, r.minj = j;
    }
  // The final layout, centred and at mean distance 1, computed before
  // anything is shown so that it can be checked first.
  normalise(f.co_ords.data(), f.distances.data(), n, f.dim);
  zerotranslate(f.co_ords.data(), n, f.dim);
  check(f, ld);

  r.aaa = f.aaa;
  r.exp_aaa = std::exp(f.aaa);
  r.bbb = f.bbb;
  r.n = n;
  r.dim = f.dim;
  r.logdist = std::span<const double>(ld, static_cast<std::size_t>(pairs));
  r.logaff = std::span<const double>(la, static_cast<std::size_t>(pairs));
  r.co_ords = std::span<const double>(f.co_ords);
  r.distances = std::span<const double>(f.distances);
  if (f.left_out_pairs == 0) {
    r.correlation = correlation(f, la, ld, pairs, warn);
    return r;
  }
  // The pairs left out of the fit take no part in its correlation either;
  // the lists above stay whole for the pair listing.
  std::vector<double> fla, fld;
  fla.reserve(static_cast<std::size_t>(pairs - f.left_out_pairs));
  fld.reserve(static_cast<std::size_t>(pairs - f.left_out_pairs));
  k = 0;
  for (int i = 0; i < n - 1; i++)
    for (int j = i + 1; j < n; j++, k++)
      if (!is_left_out(f, i, j)) fla.push_back(la[k]), fld.push_back(ld[k]);
  r.correlation = correlation(f, fla.data(), fld.data(), static_cast<long long>(fla.size()), warn);
  return r;
}

}  // namespace affimap
