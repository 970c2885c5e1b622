// Distances between rows of measurements (measurement mode).
#pragma once
#include <vector>

namespace affimap {

// The columns of n rows of `items` values that hold one value in every
// row, in increasing order.
std::vector<int> constant_columns(const double* rows, int n, int items);

// The Euclidean distance of every two rows into out (n x n, diagonal 0).
// With standardise, each column is first centred and divided by its
// standard deviation (population form), and a constant column takes no
// part; otherwise the raw values are used.
void row_distances(const double* rows, int n, int items, bool standardise, double* out);

}  // namespace affimap
