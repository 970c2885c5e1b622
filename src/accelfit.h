// The accelerated fit's pass over the pairs (accelfit.cpp; affimap.h:
// run_phase_accelerated), here for the unit tests and the benchmark.
#pragma once
#include <cstddef>

// One pass over the pairs of the layout x (n x dim) against the targets
// t(i, j) = scale * delta(i, j): the energy E = sum over pairs i < j of
// d^3/3 - t d^2/2 (d their distance), returned, and its gradient
// grad(i) = sum over j of (d - t)(x(i) - x(j)), minus the force on item i.
// delta is n x n and symmetric; a negative delta(i, j) leaves the pair out
// (the diagonal is negative).  rowE (n) is scratch.  The rows go to the
// threads in fixed blocks, each row computed alone and the energy summed
// in row order, so the result has the same bits on any thread count.
double accel_pass(const double* x, const double* delta, std::size_t n, std::size_t dim, double scale, double* grad,
                  double* rowE, int threads);
