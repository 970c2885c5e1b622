// The accelerated fit's pass over the pairs (accelfit.cpp; affimap.h:
// run_phase_accelerated), here for the unit tests and the benchmark.
#pragma once
#include <cstddef>
#include <vector>

// The pass's buffers, reused from pass to pass: the layout transposed
// (dim x n) and a row of pair factors for each thread.
struct AccelScratch {
  std::vector<double> cT, w;
};

// One pass over the pairs of the layout x (n x dim) against the targets
// t(i, j) = scale * delta(i, j): the energy E = sum over pairs i < j of
// d^3/3 - t d^2/2 (d their distance), returned, and its gradient
// grad(i) = sum over j of (d - t)(x(i) - x(j)), minus the force on item i.
// delta is n x n and symmetric; a negative delta(i, j) leaves the pair out
// (the diagonal is negative).  rowE (n) receives each row's energy over
// all its partners.  Each row is computed alone, over its partners in
// order, two at a time, and the energy is summed in row order, so the
// result has the same bits on any thread count.  Allocates nothing once
// sc has grown to the sizes.
double accel_pass(const double* x, const double* delta, std::size_t n, std::size_t dim, double scale, double* grad,
                  double* rowE, AccelScratch& sc, int threads);
