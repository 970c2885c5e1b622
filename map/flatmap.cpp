/*
 * Turns a start layout and pair log affinities into the finished 2-D map. One vector y is refined
 * in place by successive minimisations, each starting where the last stopped: the correlation
 * alone, then, for the neighbours method, a loosely and a fully weighted joint fit. All share one
 * set of pair data and one work buffer, which is sized on its first use and so serves a single n.
 */
#include "flatmap.h"

#include <cmath>

#include "minimise.h"
#include "neighbours.h"

namespace affimap {

namespace {

void centre(std::vector<double>& y, int n, int dim) {
  for (int c = 0; c < dim; c++) {
    double s = 0.0;
    for (int i = 0; i < n; i++) s += y[i * dim + c];
    s /= n;
    for (int i = 0; i < n; i++) y[i * dim + c] -= s;
  }
}

void scale(std::vector<double>& y, double by) {
  for (double& v : y) v *= by;
}

}  // namespace

void normalise_layout(std::vector<double>& y, int n, int dim) {
  centre(y, n, dim);
  double sum = 0.0;
  for (int i = 0; i < n - 1; i++)
    for (int j = i + 1; j < n; j++) {
      double q = 0.0;
      for (int c = 0; c < dim; c++) {
        const double d = y[i * dim + c] - y[j * dim + c];
        q += d * d;
      }
      sum += std::sqrt(q);
    }
  // The divisor is the number of pairs: points 0, 1 and 3 on a line give 6 / 3 = 2, so they are
  // halved.
  const double mean = sum / (0.5 * n * (n - 1.0));
  // Coincident points give 0 and a single item 0 / 0; both fail this test, leaving y centred but
  // unscaled.
  if (mean > 0.0) scale(y, 1.0 / mean);
}

FlatResult flat_map(const std::vector<double>& logaff, int n, std::vector<double> y, const FlatOptions& o) {
  const FlatPairs pairs = flat_pairs(logaff, n);
  FlatWork work;
  FlatResult r;
  // The correlation does not depend on the layout's scale: start at an RMS
  // radius of 1.
  centre(y, n, 2);
  double ss = 0.0;
  for (double v : y) ss += v * v;
  if (ss > 0.0) scale(y, std::sqrt(n / ss));
  const Minimised a = minimise(
      y,
      [&](const double* x, double* g) {
        // With kl at 0 the value is rho itself, minimised towards -1 because affinity falls as
        // distance grows.
        return flat_objective(pairs, nullptr, FlatWeights{0.0, 1.0}, x, g, work, o.threads).f;
      },
      o.correlation_iterations);
  r.evaluations[0] = a.evaluations;
  r.correlation_first = layout_law(pairs, y.data(), 2).correlation;
  if (o.method == FlatMethod::neighbours) {
    const NeighbourProbs probs = neighbour_probs(logaff, n, o.perplexity);
    // The Student-t kernel's scale: the first axis's standard deviation
    // sqrt(n) / 2, where neighbourhoods of a few dozen items separate.
    centre(y, n, 2);
    double s0 = 0.0;
    for (int i = 0; i < n; i++) s0 += y[2 * i] * y[2 * i];
    const double sd = std::sqrt(s0 / n);
    // One factor for both axes keeps the correlation reached so far; at n = 400 the target is 10.
    if (sd > 0.0) scale(y, 0.5 * std::sqrt(static_cast<double>(n)) / sd);
    // A first run with the correlation held more loosely lets the
    // neighbourhoods form before the distances settle round them.
    if (o.warmup_iterations > 0) {
      const FlatWeights loose{1.0, o.warmup_corr_factor * o.corr_weight * n};
      r.evaluations[1] += minimise(
                              y,
                              [&](const double* x, double* g) {
                                return flat_objective(pairs, &probs, loose, x, g, work, o.threads).f;
                              },
                              o.warmup_iterations)
                              .evaluations;
    }
    const FlatWeights w{1.0, o.corr_weight * n};
    const Minimised b = minimise(
        y, [&](const double* x, double* g) { return flat_objective(pairs, &probs, w, x, g, work, o.threads).f; },
        o.neighbour_iterations);
    r.evaluations[1] += b.evaluations;
  }
  normalise_layout(y, n, 2);
  // Taken after normalising, because aaa shifts with the layout's scale while bbb and the
  // correlation do not.
  r.law = layout_law(pairs, y.data(), 2);
  r.co_ords = std::move(y);
  return r;
}

}  // namespace affimap
