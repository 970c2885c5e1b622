// Kernels of the force step (src/iterate.cpp), one per pass: each works on
// a range of rows or items of contiguous arrays and shares nothing, so the
// step can hand ranges to any thread.
//
// Every kernel has a plain form, the scalar loops that define its result,
// and vector forms that give the same bits: a vector lane only ever holds
// an independent chain of operations (another pair, or another co-ordinate
// of one item), and each chain takes its operations in the plain form's
// order.  The plain forms are the reference the unit tests compare the
// vector forms with, bit for bit.  The `_sse2` forms use two-lane vectors
// (SSE2 on x86-64; elsewhere the compiler's generic vectors, with the same
// per-lane results); the `_avx2` forms use four-lane vectors and run only
// on processors with AVX2 (src/kernels_avx2.cpp).  Which forms a step uses
// is its path (step_kernels, at the end).
//
// Arrays: D, L, P and G are N x N, row-major, and only their upper triangle
// (j > i) is read or written; c is the layout, N x dim, row-major, and cT
// the same transposed (dim x N); F is N x dim.  `fit`, when not null, is an
// N x N mask: pair (i, j) takes part only where fit(i, j) is not zero.
#pragma once
#include <cstddef>
#include <string>

#include "blocksums.h"

// From this many co-ordinates on, the two-lane path uses the wide kernels,
// which read the layout by rows; below, the narrow ones, which read it
// transposed.
constexpr std::size_t kWide = 8;

// ---- pass 1: distances -----------------------------------------------------

// D(i, j) for j in [jb, je): the square root of the sum of squared
// co-ordinate differences, summed over k in order (as mag does).  With
// `sum`, each distance is also added to *sum as it is stored, in j order.
void distances_plain(const double* c, double* D, std::size_t n, std::size_t dim, std::size_t i,
                     std::size_t jb, std::size_t je, double* sum);
// Narrow: the lanes take different pairs; c gives row i, cT the partners.
void distances_sse2(const double* c, const double* cT, double* D, std::size_t n, std::size_t dim,
                    std::size_t i, std::size_t jb, std::size_t je, double* sum);
// Wide: the lanes take the pairs (i, j) and (i, j+1), whose co-ordinates k
// and k+1 come in with one load from each row.
void distances_wide_sse2(const double* c, double* D, std::size_t n, std::size_t dim, std::size_t i,
                         std::size_t jb, std::size_t je, double* sum);

// cT = c transposed.
void transpose(const double* c, double* cT, std::size_t n, std::size_t dim);

// Adds the stored distances of rows [ib, ie) to *sum, in pair order.
void sum_distances(const double* D, std::size_t n, std::size_t ib, std::size_t ie, double* sum);

// ---- pass 2: rescale, logs and the fit's sums --------------------------------

// Rows [ib, ie): D(i, j) <- D(i, j) / m, and log D(i, j) of the fitted
// pairs.  With `sums` the fitted pairs go straight into the sums, in pair
// order, and L is scratch (some forms leave the logs there, some do not);
// without, the logs are stored in L(i, j) for fold_logs.
void rescale_plain(double* D, double* L, std::size_t n, std::size_t ib, std::size_t ie, double m,
                   const unsigned char* fit, FitSums* sums);
void rescale_sse2(double* D, double* L, std::size_t n, std::size_t ib, std::size_t ie, double m,
                  const unsigned char* fit, FitSums* sums);

// Adds the fitted pairs of rows [ib, ie) to *sums from the stored logs L and
// distances D, in pair order.
void fold_logs(const double* D, const double* L, std::size_t n, std::size_t ib, std::size_t ie,
               const unsigned char* fit, FitSums* sums);

// ---- pass 3: pair force factors ------------------------------------------------

// Rows [ib, ie): G(i, j) = exp((aaa - P(i, j)) / bbb) - D(i, j), the fitted
// pair's target distance less its distance.
void factors_plain(const double* D, const double* P, double* G, std::size_t n, std::size_t ib, std::size_t ie,
                   double aaa, double bbb, const unsigned char* fit);
void factors_sse2(const double* D, const double* P, double* G, std::size_t n, std::size_t ib, std::size_t ie,
                  double aaa, double bbb, const unsigned char* fit);

// ---- pass 4: forces ---------------------------------------------------------------

// F(i) for the items i in [ib, ie), from the factors G(a, b), a < b.  The
// force on item i is its own chain, starting at 0: over the fitted pairs
// (p, i), p < i, in ascending p, F(i) <- F(i) - G(p, i) (c(p) - c(i)); then
// over the fitted pairs (i, q), q > i, in ascending q,
// F(i) <- (c(i) - c(q)) G(i, q) + F(i).  That is the order in which one
// loop over all pairs reaches the item, so items can go to any thread.
void forces_plain(const double* c, const double* G, double* F, std::size_t n, std::size_t dim, std::size_t ib,
                  std::size_t ie, const unsigned char* fit);
// Narrow: a sweep over the rows p above the items, each contributing a
// contiguous stretch of its row of G to every later item of the range, then
// each item's second part along its own row of G, eight items at a time
// (kForceGroup).
void forces_sse2(const double* c, const double* G, double* F, std::size_t n, std::size_t dim, std::size_t ib,
                 std::size_t ie, const unsigned char* fit);
// Wide: two items at a time over blocks of co-ordinates, their chains in
// registers, one sweep over all partners.
void forces_wide_sse2(const double* c, const double* G, double* F, std::size_t n, std::size_t dim,
                      std::size_t ib, std::size_t ie, const unsigned char* fit);

// Items that forces_sse2 keeps side by side: its ranges are best a multiple
// of this.
constexpr std::size_t kForceGroup = 8;

// ---- four-lane forms (AVX2) -----------------------------------------------------
//
// Call these only when kernels_supported(KernelPath::avx2).

// As distances_sse2, sixteen pairs at a time.
void distances_avx2(const double* c, const double* cT, double* D, std::size_t n, std::size_t dim,
                    std::size_t i, std::size_t jb, std::size_t je, double* sum);
// Makes the log calls of each stretch of a row in two groups, by the path
// libm's log takes, then sums in pair order.
void rescale_avx2(double* D, double* L, std::size_t n, std::size_t ib, std::size_t ie, double m,
                  const unsigned char* fit, FitSums* sums);
void factors_avx2(const double* D, const double* P, double* G, std::size_t n, std::size_t ib, std::size_t ie,
                  double aaa, double bbb, const unsigned char* fit);
// The lanes take four items, and one co-ordinate of each: blocks of four to
// sixteen items sweep all partners with their chains in registers, up to
// kSweepMax co-ordinates per sweep.  Ranges are best a multiple of
// kForceBlock items.
void forces_avx2(const double* c, const double* G, double* F, std::size_t n, std::size_t dim, std::size_t ib,
                 std::size_t ie, const unsigned char* fit);
constexpr std::size_t kSweepMax = 12;
// As partial_add and fit_partials_plain, four terms at a time.
void partial_add_avx2(Partial& p, const double* x, std::size_t len);
void fit_partials_avx2(const double* D, const double* L, std::size_t n, std::size_t ib, std::size_t ie,
                       const unsigned char* fit, FitPartials* p);
constexpr std::size_t kForceBlock = 48;

// ---- paths ----------------------------------------------------------------------

// The forms a step runs: the plain loops, the two-lane vectors, or the
// four-lane vectors.  Every path gives the same bits.
enum class KernelPath { plain, sse2, avx2 };

// Whether this build and this processor can run the path.
bool kernels_supported(KernelPath path);
// The widest path the processor runs.
KernelPath kernels_best();
// The path an AFFIMAP_KERNELS value names (plain, sse2 or avx2; unset or
// empty: kernels_best()).  False, with the plain message in *err
// ("AFFIMAP_KERNELS=...: ...", no newline), for a value that names no path
// or a path the processor cannot run.
bool kernels_named(const char* name, KernelPath* path, std::string* err);
const char* kernels_name(KernelPath path);

// The kernels of one step on `path`, for `dim` co-ordinates,
// under one signature per pass.
struct StepKernels {
  bool transposed;  // distances read cT, which the step must fill first
  void (*distances)(const double* c, const double* cT, double* D, std::size_t n, std::size_t dim,
                    std::size_t i, std::size_t jb, std::size_t je, double* sum);
  void (*rescale)(double* D, double* L, std::size_t n, std::size_t ib, std::size_t ie, double m,
                  const unsigned char* fit, FitSums* sums);
  void (*factors)(const double* D, const double* P, double* G, std::size_t n, std::size_t ib, std::size_t ie,
                  double aaa, double bbb, const unsigned char* fit);
  void (*forces)(const double* c, const double* G, double* F, std::size_t n, std::size_t dim, std::size_t ib,
                 std::size_t ie, const unsigned char* fit);
  std::size_t force_items;  // the force pass's ranges are best a multiple of this
  bool force_chunks;        // ranges of many items (a sweep over earlier rows shared by them) rather than a few
  // Block sums ahead of the running sums, or null to add every term in turn.
  void (*partial)(Partial& p, const double* x, std::size_t len);
  void (*fit_partials)(const double* D, const double* L, std::size_t n, std::size_t ib, std::size_t ie,
                       const unsigned char* fit, FitPartials* p);
};
StepKernels step_kernels(KernelPath path, std::size_t dim);
