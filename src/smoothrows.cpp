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

// Estimator state, reused row after row.  Entries 0 .. rows-1 of the tables
// describe the current row; later entries are stale and never read.
int capacity;
int* r;           // distinct non-zero counts, strictly ascending
int* n;           // how many cells hold r[j]
double* Z;        // n[j] spread over the gap between neighbouring counts
double* log_r;
double* log_Z;
double* rStar;    // adjusted count of r[j]
double* p;        // probability of one cell holding r[j]
int rows;
int bigN;         // the row's total count
double PZero;     // probability mass shared by the zero cells
double bigNprime; // sum of n[j] * rStar[j]
double slope;     // fitted line log Z = slope * log r + intercept
double intercept;

void* xrealloc(void* old, std::size_t bytes) {
  void* q = std::realloc(old, bytes ? bytes : 1);
  if (!q) {
    std::fprintf(stderr, "affimap: out of memory: cannot allocate %zu bytes for square mode\n", bytes);
    std::exit(1);
  }
  return q;
}

template <class T>
T* resize(T* a, std::size_t count) {
  return static_cast<T*>(xrealloc(a, count * sizeof(T)));
}

// Makes the tables hold at least need entries (realloc keeps old entries).
void reserve(int need) {
  if (need <= capacity) return;
  int cap = capacity ? capacity : initial_capacity;
  while (cap < need) cap = cap > INT_MAX / 2 ? need : 2 * cap;
  r = resize(r, cap);
  n = resize(n, cap);
  Z = resize(Z, cap);
  log_r = resize(log_r, cap);
  log_Z = resize(log_Z, cap);
  rStar = resize(rStar, cap);
  p = resize(p, cap);
  capacity = cap;
}

double sq(double x) { return x * x; }

// Index of count c in r, or -1.  r is strictly ascending, so a binary search
// finds the same entry as a scan from the start.
int row(int c) {
  const int* end = r + rows;
  const int* at = std::lower_bound((const int*)r, end, c);
  return at != end && *at == c ? (int)(at - r) : -1;
}

// Least-squares line of log_Z on log_r.  No guard: fewer than two entries
// give 0/0, i.e. NaN.
void findBestFit() {
  double sx = 0.0, sy = 0.0;
  for (int j = 0; j < rows; j++) {
    sx = log_r[j] + sx;
    sy = log_Z[j] + sy;
  }
  double xbar = sx / (double)rows, ybar = sy / (double)rows;
  double sxy = 0.0, sxx = 0.0;
  for (int j = 0; j < rows; j++) {
    sxy = (log_r[j] - xbar) * (log_Z[j] - ybar) + sxy;
    sxx = sq(log_r[j] - xbar) + sxx;
  }
  slope = sxy / sxx;
  intercept = ybar - slope * xbar;
}

// The fitted Z at count c.
double smoothed(int c) { return std::exp(std::log((double)c) * slope + intercept); }

// Simple Good-Turing on the table r, n (rows entries): sets bigN, PZero,
// the fit, rStar, bigNprime and p.
void analyseInput() {
  bigN = 0;
  for (int j = 0; j < rows; j++) bigN = r[j] * n[j] + bigN;
  int one = row(1);
  PZero = one < 0 ? 0 : (double)n[one] / (double)bigN;

  for (int j = 0; j < rows; j++) {
    int i = j == 0 ? 0 : r[j - 1];
    int k = j == rows - 1 ? 2 * r[j] - i : r[j + 1];  // mirror the gap below
    Z[j] = (double)(2 * n[j]) / ((double)k - (double)i);
    log_r[j] = std::log((double)r[j]);
    log_Z[j] = std::log(Z[j]);
  }

  findBestFit();

  // Turing estimates while they differ significantly from the smoothed
  // ones; from the first that does not, or the first gap in the counts, on,
  // the smoothed estimate for this and every larger count.
  bool useSmoothed = false;
  for (int j = 0; j < rows; j++) {
    double y = ((double)(r[j] + 1) * smoothed(r[j] + 1)) / smoothed(r[j]);
    int next = row(r[j] + 1);
    if (next < 0) useSmoothed = true;
    if (!useSmoothed) {
      int nn = n[next];
      double x = (double)((r[j] + 1) * nn) / (double)n[j];
      double r1 = (double)r[j] + 1.0;
      double v = ((sq(r1) * (double)nn) / sq((double)n[j])) * ((double)nn / (double)n[j] + 1);
      if (std::fabs(x - y) <= 1.96 * std::sqrt(v))
        useSmoothed = true;
      else
        rStar[j] = x;
    }
    if (useSmoothed) rStar[j] = y;
  }

  bigNprime = 0.0;
  for (int j = 0; j < rows; j++) bigNprime = (double)n[j] * rStar[j] + bigNprime;
  for (int j = 0; j < rows; j++) p[j] = ((1 - PZero) * rStar[j]) / bigNprime;
}

// A usable count is a number in [0, 2^31): its integer part is the count.
bool countok(double v) { return v >= 0 && v < 2147483648.0; }

// Ends the program unless every value of v (but position skip) is a usable
// count and their integer parts add up to less than 2^30.  item >= 0 names
// the matrix row in the message; otherwise v is a bare row and positions
// are named.
void checkcounts(const double* v, int len, int skip, int item) {
  long long total = 0;
  for (int k = 0; k < len; k++) {
    if (k == skip) continue;
    if (!countok(v[k])) {
      if (item >= 0)
        std::fprintf(stderr, "Item %d: count %.15g in column %d is not a count from 0 to 2147483647\n",
                     item, v[k], k);
      else
        std::fprintf(stderr, "Count %.15g at position %d is not a count from 0 to 2147483647\n", v[k], k);
      std::exit(1);
    }
    total += (int)v[k];
  }
  if (total >= max_total) {
    if (item >= 0)
      std::fprintf(stderr, "Item %d: counts add up to %lld; a row's total must stay below 1073741824\n",
                   item, total);
    else
      std::fprintf(stderr, "Counts add up to %lld; a row's total must stay below 1073741824\n", total);
    std::exit(1);
  }
}

// Loads the frequency-of-frequencies table of len truncated counts c (each
// >= 0) into r, n and rows, and returns how many are 0.  Sorting a copy gives
// the same table as a dense histogram indexed by count, with memory in
// proportion to the row's length instead of its largest count.
int frequencies(int* c, int len) {
  std::sort(c, c + len);
  int distinct = 0;
  for (int k = 0; k < len; k++)
    if (c[k] != 0 && (k == 0 || c[k] != c[k - 1])) distinct++;
  reserve(distinct);
  int zeros = 0;
  rows = 0;
  for (int k = 0; k < len;) {
    int e = k;
    while (e < len && c[e] == c[k]) e++;
    if (c[k] == 0) {
      zeros = e - k;
    } else {
      r[rows] = c[k];
      n[rows] = e - k;
      rows++;
    }
    k = e;
  }
  return zeros;
}

}  // namespace

extern "C" void smoothrows_doit(const double* src, double* dst, int len) {
  checkcounts(src, len, -1, -1);
  int* c = resize<int>(nullptr, len);
  for (int k = 0; k < len; k++) c[k] = (int)src[k];
  int h0 = frequencies(c, len);
  std::free(c);

  analyseInput();
  std::printf("GT: P0\t%.4g, %d\n", PZero, h0);

  // A value in [kZero, 1) was counted as a zero cell, so it also
  // gets the zero cells' share.
  for (int k = 0; k < len; k++) {
    int ck = (int)src[k];
    dst[k] = src[k] < kZero || ck == 0 ? PZero / (double)h0 : p[row(ck)];
  }
}

extern "C" void smoothrows(double* pp, const double* counts, int N, int items) {
  if (N != items) {
    std::printf("We cannot get here\n");
    std::exit(1);
  }
  // Refuse bad input before any output, so nothing is half done.
  for (int i = 0; i < N; i++) checkcounts(counts + (std::size_t)i * N, N, i, i);

  int len = N > 1 ? N - 1 : 0;
  double* in = resize<double>(nullptr, len);
  double* out = resize<double>(nullptr, len);
  for (int i = 0; i < N; i++) {
    const double* src = counts + (std::size_t)i * N;
    double* dst = pp + (std::size_t)i * N;
    int k = 0;
    for (int j = 0; j < N; j++)
      if (j != i) in[k++] = src[j];
    smoothrows_doit(in, out, len);
    k = 0;
    for (int j = 0; j < N; j++)
      if (j != i) dst[j] = out[k++];
  }
  std::free(in);
  std::free(out);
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

void sgt_run(const int* rr, const int* nn, int count) {
  reserve(count);
  for (int j = 0; j < count; j++) {
    r[j] = rr[j];
    n[j] = nn[j];
  }
  rows = count;
  analyseInput();
}

SgtState sgt_state() {
  return {rows, capacity, bigN, PZero, bigNprime, slope, intercept, r, n, Z, log_r, log_Z, rStar, p};
}
