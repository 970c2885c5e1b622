// The input's neighbourhoods for the 2-D map: each item's probability of
// picking each of its nearest items as its neighbour, with p(j|i) growing
// as a power of the affinity, a_ij^beta_i, beta_i chosen so that the
// distribution has the given perplexity (its effective number of
// neighbours).  Any power of the affinity is absorbed by beta_i, so the
// probabilities do not depend on the exponent.
#pragma once
#include <vector>

namespace affimap {

// Symmetric probabilities p_ij = (p(j|i) + p(i|j)) / 2n of pairs i < j,
// as rows: row i holds the pairs (i, j), j > i, whose p is not 0, in
// increasing j, at col[start[i]] .. col[start[i+1]-1].  They add up to 1/2
// (each pair stands for both of its orders).
struct NeighbourProbs {
  std::vector<long> start;
  std::vector<int> col;
  std::vector<double> p;
  double plogp = 0.0;  // sum over both orders of p log p
  double perplexity = 0.0;  // the perplexity used (at most (n - 1) / 3)
};

// From log affinities in pair order (-inf: no affinity; not finite values
// are never neighbours), with each item's k = 3 * perplexity most related
// items as its candidates.
NeighbourProbs neighbour_probs(const std::vector<double>& logaff, int n, double perplexity);

}  // namespace affimap
