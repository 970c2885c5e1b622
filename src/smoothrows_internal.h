// Test access to the square mode's Good-Turing estimator.  Not part of the
// module's interface: C++ linkage, and not declared in smoothrows.h.
#pragma once

// A read-only view of the estimator's tables (entries 0 .. rows-1 are the
// latest row's) and scalars.
struct SgtState {
  int rows;
  int capacity;
  int bigN;
  double PZero;
  double bigNprime;
  double slope;
  double intercept;
  const int* r;
  const int* n;
  const double* Z;
  const double* log_r;
  const double* log_Z;
  const double* rStar;
  const double* p;
};

// Loads a frequency-of-frequencies table (r strictly ascending, each n >= 1)
// into the estimator, growing its tables if needed, and runs it.
void sgt_run(const int* r, const int* n, int rows);

SgtState sgt_state();
