// Classical multidimensional scaling: the layout whose inner products best
// match those implied by a matrix of dissimilarities, from its leading
// eigenvectors.  It starts the 2-D map.
#pragma once
#include <vector>

namespace affimap {

// The 2-D classical scaling of the dissimilarities exp(-l / bbb) of the
// pairs, l their log affinities in pair order (a pair whose log affinity
// is -inf takes the largest dissimilarity of the others), n rows of 2,
// centred.  bbb must be positive.  When the leading eigenvectors cannot be
// found (dissimilarities that hardly differ), the items are spread evenly
// on a disc instead.
std::vector<double> classical_scaling(const std::vector<double>& logaff, int n, double bbb);

}  // namespace affimap
