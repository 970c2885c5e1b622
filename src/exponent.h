// Internals of the triangle exponent search (setexponent in utils.h), for
// the unit tests and the benchmarks.
#pragma once

// Rows of the current block that a scan examines on its own, computing the
// sides it needs row by row, before it refreshes every side and hands the
// rest of the visit order to the worker threads.
constexpr int kExponentNearRows = 16;

// The fast search with an explicit number of threads (at least 1) and
// near-scan length; the result does not depend on either.
void setexponent_threads(const double* m, int n, double* bbb, int* t0, int* t1, int* t2,
                         int threads, int nearrows = kExponentNearRows);

// The straightforward search: every visit evaluates its three implied sides
// afresh with pow.  N*(N-1)*(N-2) visits; the oracle of the fast search.
void setexponent_reference(const double* m, int n, double* bbb, int* t0, int* t1, int* t2);
