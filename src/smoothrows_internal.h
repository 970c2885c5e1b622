// The square mode's Good-Turing estimator with its tables in a context the
// caller owns, for the library (which reports failures instead of ending the
// program) and the unit tests.  Not part of the C interface of
// smoothrows.o: C++ linkage, and not declared in smoothrows.h.  Compiled
// into smoothrows.o, so it needs nothing of the C++ runtime.
#pragma once
#include <cstddef>
#include <cstdlib>

// The estimator's tables and scalars, reused row after row.  Entries
// 0 .. rows-1 of the tables describe the latest row; later entries are
// stale and never read.
struct SgtContext {
  int capacity = 0;
  int* r = nullptr;           // distinct non-zero counts, strictly ascending
  int* n = nullptr;           // how many cells hold r[j]
  double* Z = nullptr;        // n[j] spread over the gap between neighbouring counts
  double* log_r = nullptr;
  double* log_Z = nullptr;
  double* rStar = nullptr;    // adjusted count of r[j]
  double* p = nullptr;        // probability of one cell holding r[j]
  int rows = 0;
  int bigN = 0;               // the row's total count
  double PZero = 0.0;         // probability mass shared by the zero cells
  double bigNprime = 0.0;     // sum of n[j] * rStar[j]
  double slope = 0.0;         // fitted line log Z = slope * log r + intercept
  double intercept = 0.0;

  // What went wrong, for the caller's message.
  std::size_t failed_bytes = 0;  // out of memory: the allocation refused
  int bad_item = -1;             // the matrix row at fault (-1: a bare row)
  int bad_position = 0;          // the column or position of a bad count
  double bad_value = 0.0;        // the bad count
  long long bad_total = 0;       // a row total out of range

  SgtContext() = default;
  SgtContext(const SgtContext&) = delete;
  SgtContext& operator=(const SgtContext&) = delete;
  ~SgtContext() {
    std::free(r);
    std::free(n);
    std::free(Z);
    std::free(log_r);
    std::free(log_Z);
    std::free(rStar);
    std::free(p);
  }
};

enum class SgtStatus {
  ok,
  out_of_memory,  // failed_bytes
  bad_count,      // bad_item, bad_position, bad_value
  bad_total,      // bad_item, bad_total
  bad_shape,      // items differs from n
};

// smoothrows (smoothrows.h) on a context: row(arg, P0, zeros) receives each
// row's zero-cell probability and number of zero cells, in row order,
// where the C interface prints its "GT: P0" line.  Checks every row before
// smoothing any.
SgtStatus smoothrows_with(SgtContext& ctx, double* pp, const double* counts, int n, int items,
                          void (*row)(void*, double, int), void* arg);
// smoothrows_doit on a context; stores the row's P0 and zero cells.
SgtStatus smoothrow_with(SgtContext& ctx, const double* src, double* dst, int len, double* p0, int* zeros);

// Loads a frequency-of-frequencies table (r strictly ascending, each n >= 1)
// into the context, growing its tables if needed, and runs the estimator.
SgtStatus sgt_run(SgtContext& ctx, const int* r, const int* n, int rows);
