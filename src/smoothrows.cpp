// Square mode: every row of a co-occurrence count matrix is smoothed into
// probabilities with the Simple Good-Turing estimator, then the two directed
// probabilities of each pair are merged into one affinity.
//
// smoothrows.o is also shipped on its own and must link into a plain C
// program, so this file stays clear of the C++ runtime: malloc/realloc/free
// instead of new, stdio for output, no exceptions, and only header-only
// algorithms (std::sort, std::lower_bound).
#include "smoothrows.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>

#include "smoothrows_internal.h"
#include "utils.h"

namespace {

// The estimator's int arithmetic (bigN, 2*n, 2*r - i, (r+1)*n') is exact
// only while a row's total count stays below this.
constexpr long long max_total = 1LL << 30;
// Initial room in the estimator tables; rows with more distinct non-zero
// counts make them grow.
constexpr int initial_capacity = 200;

template <class T>
bool resize(SgtContext& c, T*& a, std::size_t count) {
  const std::size_t bytes = count * sizeof(T);
  void* q = std::realloc(a, bytes ? bytes : 1);
  if (!q) {
    c.failed_bytes = bytes;
    return false;
  }
  a = static_cast<T*>(q);
  return true;
}

// Makes the tables hold at least need entries (realloc keeps old entries).
bool reserve(SgtContext& c, int need) {
  if (need <= c.capacity) return true;
  int cap = c.capacity ? c.capacity : initial_capacity;
  while (cap < need) cap = cap > INT_MAX / 2 ? need : 2 * cap;
  const std::size_t k = (std::size_t)cap;
  if (!resize(c, c.r, k) || !resize(c, c.n, k) || !resize(c, c.Z, k) || !resize(c, c.log_r, k) ||
      !resize(c, c.log_Z, k) || !resize(c, c.rStar, k) || !resize(c, c.p, k))
    return false;
  c.capacity = cap;
  return true;
}

double sq(double x) { return x * x; }

// Index of count v in r, or -1.  r is strictly ascending, so a binary search
// finds the same entry as a scan from the start.
int row(const SgtContext& c, int v) {
  const int* end = c.r + c.rows;
  const int* at = std::lower_bound((const int*)c.r, end, v);
  return at != end && *at == v ? (int)(at - c.r) : -1;
}

// Least-squares line of log_Z on log_r.  No guard: fewer than two entries
// give 0/0, i.e. NaN.
void findBestFit(SgtContext& c) {
  double sx = 0.0, sy = 0.0;
  for (int j = 0; j < c.rows; j++) {
    sx = c.log_r[j] + sx;
    sy = c.log_Z[j] + sy;
  }
  double xbar = sx / (double)c.rows, ybar = sy / (double)c.rows;
  double sxy = 0.0, sxx = 0.0;
  for (int j = 0; j < c.rows; j++) {
    sxy = (c.log_r[j] - xbar) * (c.log_Z[j] - ybar) + sxy;
    sxx = sq(c.log_r[j] - xbar) + sxx;
  }
  c.slope = sxy / sxx;
  c.intercept = ybar - c.slope * xbar;
}

// The fitted Z at count v.
double smoothed(const SgtContext& c, int v) { return std::exp(std::log((double)v) * c.slope + c.intercept); }

// Simple Good-Turing on the table r, n (rows entries): sets bigN, PZero,
// the fit, rStar, bigNprime and p.
void analyseInput(SgtContext& c) {
  const int rows = c.rows;
  int* r = c.r;
  int* n = c.n;
  c.bigN = 0;
  for (int j = 0; j < rows; j++) c.bigN = r[j] * n[j] + c.bigN;
  int one = row(c, 1);
  c.PZero = one < 0 ? 0 : (double)n[one] / (double)c.bigN;

  for (int j = 0; j < rows; j++) {
    int i = j == 0 ? 0 : r[j - 1];
    int k = j == rows - 1 ? 2 * r[j] - i : r[j + 1];  // mirror the gap below
    c.Z[j] = (double)(2 * n[j]) / ((double)k - (double)i);
    c.log_r[j] = std::log((double)r[j]);
    c.log_Z[j] = std::log(c.Z[j]);
  }

  findBestFit(c);

  // Turing estimates while they differ significantly from the smoothed
  // ones; from the first that does not, or the first gap in the counts, on,
  // the smoothed estimate for this and every larger count.
  bool useSmoothed = false;
  for (int j = 0; j < rows; j++) {
    double y = ((double)(r[j] + 1) * smoothed(c, r[j] + 1)) / smoothed(c, r[j]);
    int next = row(c, r[j] + 1);
    if (next < 0) useSmoothed = true;
    if (!useSmoothed) {
      int nn = n[next];
      double x = (double)((r[j] + 1) * nn) / (double)n[j];
      double r1 = (double)r[j] + 1.0;
      double v = ((sq(r1) * (double)nn) / sq((double)n[j])) * ((double)nn / (double)n[j] + 1);
      if (std::fabs(x - y) <= 1.96 * std::sqrt(v))
        useSmoothed = true;
      else
        c.rStar[j] = x;
    }
    if (useSmoothed) c.rStar[j] = y;
  }

  c.bigNprime = 0.0;
  for (int j = 0; j < rows; j++) c.bigNprime = (double)n[j] * c.rStar[j] + c.bigNprime;
  for (int j = 0; j < rows; j++) c.p[j] = ((1 - c.PZero) * c.rStar[j]) / c.bigNprime;
}

// A usable count is a number in [0, 2^31): its integer part is the count.
bool countok(double v) { return v >= 0 && v < 2147483648.0; }

// Whether every value of v (but position skip) is a usable count and their
// integer parts add up to less than 2^30; else what is wrong goes into the
// context.  item >= 0 names the matrix row; otherwise v is a bare row.
SgtStatus checkcounts(SgtContext& c, const double* v, int len, int skip, int item) {
  long long total = 0;
  c.bad_item = item;
  for (int k = 0; k < len; k++) {
    if (k == skip) continue;
    if (!countok(v[k])) {
      c.bad_position = k;
      c.bad_value = v[k];
      return SgtStatus::bad_count;
    }
    total += (int)v[k];
  }
  if (total >= max_total) {
    c.bad_total = total;
    return SgtStatus::bad_total;
  }
  return SgtStatus::ok;
}

// Loads the frequency-of-frequencies table of len truncated counts v (each
// >= 0) into r, n and rows, and stores how many are 0.  Sorting a copy gives
// the same table as a dense histogram indexed by count, with memory in
// proportion to the row's length instead of its largest count.
bool frequencies(SgtContext& c, int* v, int len, int* zeros) {
  std::sort(v, v + len);
  int distinct = 0;
  for (int k = 0; k < len; k++)
    if (v[k] != 0 && (k == 0 || v[k] != v[k - 1])) distinct++;
  if (!reserve(c, distinct)) return false;
  *zeros = 0;
  c.rows = 0;
  for (int k = 0; k < len;) {
    int e = k;
    while (e < len && v[e] == v[k]) e++;
    if (v[k] == 0) {
      *zeros = e - k;
    } else {
      c.r[c.rows] = v[k];
      c.n[c.rows] = e - k;
      c.rows++;
    }
    k = e;
  }
  return true;
}

// The row without its checks.
SgtStatus smooth(SgtContext& c, const double* src, double* dst, int len, double* p0, int* zeros) {
  int* v = nullptr;
  if (!resize(c, v, (std::size_t)len)) return SgtStatus::out_of_memory;
  for (int k = 0; k < len; k++) v[k] = (int)src[k];
  int h0 = 0;
  const bool ok = frequencies(c, v, len, &h0);
  std::free(v);
  if (!ok) return SgtStatus::out_of_memory;

  analyseInput(c);
  *p0 = c.PZero;
  *zeros = h0;

  // A value in [kZero, 1) was counted as a zero cell, so it also
  // gets the zero cells' share.
  for (int k = 0; k < len; k++) {
    int ck = (int)src[k];
    dst[k] = src[k] < kZero || ck == 0 ? c.PZero / (double)h0 : c.p[row(c, ck)];
  }
  return SgtStatus::ok;
}

// How the C interface ends the program on a failure, as it always has.
void fail(const SgtContext& c, SgtStatus st) {
  switch (st) {
    case SgtStatus::ok:
      return;
    case SgtStatus::out_of_memory:
      std::fprintf(stderr, "affimap: out of memory: cannot allocate %zu bytes for square mode\n", c.failed_bytes);
      break;
    case SgtStatus::bad_shape:
      std::printf("We cannot get here\n");
      break;
    case SgtStatus::bad_count:
      if (c.bad_item >= 0)
        std::fprintf(stderr, "Item %d: count %.15g in column %d is not a count from 0 to 2147483647\n",
                     c.bad_item, c.bad_value, c.bad_position);
      else
        std::fprintf(stderr, "Count %.15g at position %d is not a count from 0 to 2147483647\n", c.bad_value,
                     c.bad_position);
      break;
    case SgtStatus::bad_total:
      if (c.bad_item >= 0)
        std::fprintf(stderr, "Item %d: counts add up to %lld; a row's total must stay below 1073741824\n",
                     c.bad_item, c.bad_total);
      else
        std::fprintf(stderr, "Counts add up to %lld; a row's total must stay below 1073741824\n", c.bad_total);
      break;
  }
  std::exit(1);
}

void print_row(void*, double p0, int zeros) { std::printf("GT: P0\t%.4g, %d\n", p0, zeros); }

}  // namespace

SgtStatus smoothrow_with(SgtContext& c, const double* src, double* dst, int len, double* p0, int* zeros) {
  const SgtStatus st = checkcounts(c, src, len, -1, -1);
  if (st != SgtStatus::ok) return st;
  return smooth(c, src, dst, len, p0, zeros);
}

SgtStatus smoothrows_with(SgtContext& c, double* pp, const double* counts, int N, int items,
                          void (*done)(void*, double, int), void* arg) {
  if (N != items) return SgtStatus::bad_shape;
  // Refuse bad input before any row is smoothed, so nothing is half done.
  for (int i = 0; i < N; i++) {
    const SgtStatus st = checkcounts(c, counts + (std::size_t)i * N, N, i, i);
    if (st != SgtStatus::ok) return st;
  }

  int len = N > 1 ? N - 1 : 0;
  double* in = nullptr;
  double* out = nullptr;
  if (!resize(c, in, (std::size_t)len) || !resize(c, out, (std::size_t)len)) {
    std::free(in);
    return SgtStatus::out_of_memory;
  }
  SgtStatus st = SgtStatus::ok;
  for (int i = 0; i < N && st == SgtStatus::ok; i++) {
    const double* src = counts + (std::size_t)i * N;
    double* dst = pp + (std::size_t)i * N;
    int k = 0;
    for (int j = 0; j < N; j++)
      if (j != i) in[k++] = src[j];
    double p0 = 0.0;
    int zeros = 0;
    st = smooth(c, in, out, len, &p0, &zeros);
    if (st != SgtStatus::ok) break;
    if (done) done(arg, p0, zeros);
    k = 0;
    for (int j = 0; j < N; j++)
      if (j != i) dst[j] = out[k++];
  }
  std::free(in);
  std::free(out);
  return st;
}

SgtStatus sgt_run(SgtContext& c, const int* rr, const int* nn, int count) {
  if (!reserve(c, count)) return SgtStatus::out_of_memory;
  for (int j = 0; j < count; j++) {
    c.r[j] = rr[j];
    c.n[j] = nn[j];
  }
  c.rows = count;
  analyseInput(c);
  return SgtStatus::ok;
}

extern "C" void smoothrows_doit(const double* src, double* dst, int len) {
  SgtContext c;
  double p0 = 0.0;
  int zeros = 0;
  fail(c, checkcounts(c, src, len, -1, -1));
  fail(c, smooth(c, src, dst, len, &p0, &zeros));
  print_row(nullptr, p0, zeros);
}

extern "C" void smoothrows(double* pp, const double* counts, int N, int items) {
  SgtContext c;
  fail(c, smoothrows_with(c, pp, counts, N, items, &print_row, nullptr));
}

extern "C" void processaffinity_s(double* pp, int N) {
  double f = (double)(N - 1) / 2;
  for (int i = 0; i < N - 1; i++)
    for (int j = i + 1; j < N; j++) {
      std::size_t ij = (std::size_t)i * N + j, ji = (std::size_t)j * N + i;
      double x = (pp[ij] + pp[ji]) * f;
      pp[ji] = x;
      pp[ij] = x;
    }
}
