// The triangle exponent search, and its internals for the unit tests and
// the benchmarks.
#pragma once

#include "kernels.h"

// Triangle exponent search over the symmetric affinity matrix m (n x n).
// Always writes *bbb; writes the three indices only when a triangle is
// recorded.  threads: as the step takes them (0: par::default_threads());
// path: the vector forms of the scan, as the step's kernels (any path gives
// the same result).
void setexponent(const double* m, int n, double* bbb, int* t0, int* t1, int* t2, int threads = 0,
                 KernelPath path = kernels_best());
// The same search, skipping every visit that takes a pair (i, j) with
// skip[i*n + j] non-zero (an N x N mask, symmetric): such pairs are not
// part of the fit.  With no pair skipped it gives setexponent's results.
void setexponent_skipping(const double* m, int n, const unsigned char* skip, double* bbb, int* t0, int* t1,
                          int* t2);

// How the fast search divides its work; the result never depends on it.
struct ExponentTuning {
  // Threads of the scan for the next violation (at least 1).
  int threads = 1;
  // Rows of the current block that a scan examines on its own, computing
  // the sides it needs row by row, before it refreshes every side and hands
  // the rest of the visit order to the threads.
  int nearrows = 16;
  // Blocks (values of i) per unit of threaded work; 0 chooses by N.
  int group = 0;
  // The scan's vector forms (a path the processor cannot run: two lanes).
  KernelPath path = kernels_best();
};

void setexponent_tuned(const double* m, int n, double* bbb, int* t0, int* t1, int* t2,
                       const ExponentTuning& tuning);

// The straightforward search: every visit evaluates its three implied sides
// afresh with pow.  N*(N-1)*(N-2) visits; the oracle of the fast search.
void setexponent_reference(const double* m, int n, double* bbb, int* t0, int* t1, int* t2);
