// One pass of the 2-D map's objective over all pairs: its value and its
// gradient at a layout.  The objective is
//     kl_weight * KL(P || Q) + corr_weight * rho,
// rho the Pearson correlation, over the fitted pairs, of the log affinity
// with the log map distance, and KL the neighbourhood divergence of the
// map's Student-t similarities Q, w = 1 / (1 + d^2) normalised over all
// pairs, from the input's neighbour probabilities P.
#pragma once
#include <cstddef>
#include <vector>

#include "neighbours.h"

namespace affimap {

// The pairs the correlation is taken over: each pair's log affinity,
// centred over the fitted pairs, and which pairs are fitted.
struct FlatPairs {
  int n = 0;
  std::vector<double> x;             // pair order; 0 for a pair not fitted
  std::vector<unsigned char> skip;   // pair order; empty when every pair is fitted
  double mean = 0.0;                 // mean log affinity of the fitted pairs
  double xnorm = 0.0;                // sqrt(sum of x^2)
  double fitted = 0.0;               // the number of fitted pairs
};
// From log affinities in pair order; pairs whose log affinity is not
// finite are not fitted.
FlatPairs flat_pairs(const std::vector<double>& logaff, int n);

// Buffers of the pass, kept from one call to the next.
struct FlatWork {
  std::vector<int> blocks;         // pair_blocks(n)
  std::vector<double> logdist;     // pair order: log map distance
  std::vector<double> grads;       // per block: n x 2 gradient
  std::vector<double> sums;        // per block: its partial sums
};

struct FlatValue {
  double f = 0.0;    // the objective
  double rho = 0.0;  // the correlation
  double kl = 0.0;   // KL(P || Q) (0 without P)
};

struct FlatWeights {
  double kl = 0.0;    // weight of KL(P || Q); 0: P is not read
  double corr = 1.0;  // weight of rho
};

// The objective at layout y (n x 2) and its gradient into grad (n x 2).
// probs may be null when w.kl is 0.  threads: 0 for the machine's cores.
FlatValue flat_objective(const FlatPairs& pairs, const NeighbourProbs* probs, FlatWeights w, const double* y,
                         double* grad, FlatWork& work, int threads);

// The power law a layout follows: log affinity = aaa - bbb log distance
// fitted by least squares over the fitted pairs, and the correlation of
// the two.
struct Law {
  double aaa = 0.0, bbb = 0.0, correlation = 0.0;
};
// Of layout y, n rows of dim co-ordinates.
Law layout_law(const FlatPairs& pairs, const double* y, int dim);

}  // namespace affimap
