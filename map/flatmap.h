// The 2-D map of n items from their pair log affinities: from a start
// layout, first the layout whose log distances correlate best with the log
// affinities, then the one that also keeps each item's nearest neighbours
// (a Student-t neighbourhood fit) while holding on to that correlation.
#pragma once
#include <vector>

#include "flatpass.h"

namespace affimap {

enum class FlatMethod {
  correlation,  // the correlation alone
  neighbours,   // the correlation, then the neighbourhoods beside it
};

struct FlatOptions {
  FlatMethod method = FlatMethod::neighbours;
  // Weight of the correlation beside the neighbourhoods, per item: the
  // second objective is KL(P || Q) + corr_weight * n * rho.
  double corr_weight = 0.01;
  double perplexity = 20.0;
  // The neighbourhood fit first runs this many iterations with the
  // correlation's weight times warmup_corr_factor.
  double warmup_corr_factor = 0.25;
  int warmup_iterations = 100;
  int correlation_iterations = 100;  // L-BFGS iterations of each objective
  int neighbour_iterations = 200;
  int threads = 0;  // 0: the machine's cores; the result is the same on any
};

struct FlatResult {
  std::vector<double> co_ords;  // n rows of 2, centred, mean pair distance 1
  Law law;                      // the law the map follows
  double correlation_first = 0.0;  // the correlation after the first objective
  int evaluations[2] = {0, 0};  // passes over the pairs of each objective
};

// start: n rows of 2, not all at one place.  logaff in pair order; pairs
// whose log affinity is not finite take no part in the correlation and
// are never neighbours.
FlatResult flat_map(const std::vector<double>& logaff, int n, std::vector<double> start, const FlatOptions& options);

// Centres y (n rows of dim) and scales it to a mean pair distance of 1.
void normalise_layout(std::vector<double>& y, int n, int dim);

}  // namespace affimap
