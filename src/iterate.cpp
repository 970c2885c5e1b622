// Force iteration of the layout.
//
// A step is a chain of passes over the pairs.  The work of a pair (its
// distance, the log of its rescaled distance, its target's exp) does not
// depend on any other pair, so those passes run on all threads.  The sums
// that follow them (the normalising sum, the fit's sums, the force on each
// item, the total force) are each taken in one fixed order, exactly as a
// single loop over the pairs would take them, so the result does not depend
// on the number of threads:
//  - the normalising sum and the fit's sums are single passes, in pair
//    order, over terms stored by the parallel passes;
//  - the force on item i is its own chain: the pairs (p, i), p < i, in
//    ascending p, then the pairs (i, q), q > i, in ascending q.  That is the
//    order in which a loop over all pairs touches it, so the items are
//    computed independently, in parallel, each in that order.
// Vector lanes (two doubles) only ever hold independent chains: two pairs
// in the distance pass, two co-ordinates of one item in the force pass.
//
// Scratch: the pair affinities (ppaffinities) are not read after the log
// affinities are taken, so their N x N array holds each step's per-pair
// terms (the logs of the distances, then the pair force factors g), in the
// upper triangle.  Nothing is allocated per step.
#include "iterate.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <thread>
#include <vector>

#include "format.h"
#include "utils.h"
#include "workspace.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

Workspace ws;

namespace {
double alpha = 0.0;  // step size of the phase; negative until its first step sets it
int howmany = 0;     // fitted pairs of the phase
int its = 0;         // steps of the phase that moved the layout
double force = -1.0; // total force of the latest step
const char* fault_name = nullptr;  // the quantity that was not finite
double fault_value = 0.0;

int fault(const char* name, double v) {
  fault_name = name;
  fault_value = v;
  return -1;
}

using std::size_t;

// Two doubles, one per lane; every operation on it is the IEEE operation of
// each lane on its own.
typedef double v2d __attribute__((vector_size(16)));

inline v2d load2(const double* p) {
  v2d v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
inline void store2(double* p, v2d v) { __builtin_memcpy(p, &v, sizeof v); }
inline v2d splat(double x) { return v2d{x, x}; }

// Correctly rounded square root of both lanes, as libm's sqrt of each.
inline v2d sqrt2(v2d v) {
#if defined(__SSE2__)
  return _mm_sqrt_pd(v);
#else
  return v2d{std::sqrt(v[0]), std::sqrt(v[1])};
#endif
}

// Takes the square roots of eight sums of squares (pairs j .. j+7), stores
// them and, when asked, folds them into the running sum in pair order.
inline void store_distances8(double* out, v2d s0, v2d s1, v2d s2, v2d s3, bool fold, double& s) {
  const v2d r[4] = {sqrt2(s0), sqrt2(s1), sqrt2(s2), sqrt2(s3)};
  for (int q = 0; q < 4; q++) {
    store2(out + 2 * q, r[q]);
    if (fold) {
      s = r[q][0] + s;
      s = r[q][1] + s;
    }
  }
}

// ---- threads ---------------------------------------------------------------

// A small persistent pool.  The calling thread takes part as thread 0; the
// workers sleep on a generation counter between parallel regions.
struct Pool {
  int threads = 0;  // 0: not yet decided
  std::vector<std::thread> workers;
  std::atomic<unsigned> generation{0};
  std::atomic<int> pending{0};
  bool stop = false;
  void (*fn)(void*, int) = nullptr;
  void* arg = nullptr;

  ~Pool() { resize(1); }

  // `seen` is the generation at the worker's start: only later ones are
  // regions for it to run.
  void work(int tid, unsigned seen) {
    for (;;) {
      unsigned g;
      for (int spin = 0; (g = generation.load(std::memory_order_acquire)) == seen; spin++)
        if (spin > 2000) generation.wait(seen, std::memory_order_acquire);
      seen = g;
      if (stop) return;
      fn(arg, tid);
      if (pending.fetch_sub(1, std::memory_order_acq_rel) == 1) pending.notify_all();
    }
  }

  void resize(int n) {
    if (!workers.empty()) {
      stop = true;
      generation.fetch_add(1, std::memory_order_release);
      generation.notify_all();
      for (std::thread& t : workers) t.join();
      workers.clear();
      stop = false;
    }
    threads = n;
    const unsigned now = generation.load(std::memory_order_relaxed);
    for (int t = 1; t < n; t++) workers.emplace_back(&Pool::work, this, t, now);
  }

  // Runs f(tid) on every thread and returns when all are done.
  template <class F>
  void run(F& f) {
    if (threads <= 1) {
      f(0);
      return;
    }
    fn = [](void* a, int tid) { (*static_cast<F*>(a))(tid); };
    arg = &f;
    pending.store(threads - 1, std::memory_order_relaxed);
    generation.fetch_add(1, std::memory_order_release);
    generation.notify_all();
    f(0);
    int left;
    for (int spin = 0; (left = pending.load(std::memory_order_acquire)) != 0; spin++)
      if (spin > 2000) pending.wait(left, std::memory_order_acquire);
  }
};

Pool pool;

int requested_threads = 0;  // 0: from the environment or the machine

// Below this many pair co-ordinates a step takes microseconds and the
// threads would cost more than they save.
constexpr double kParallelWork = 20000.0;

int step_threads(size_t n, size_t dim) {
  int want = requested_threads > 0 ? requested_threads : default_threads();
  double work = 0.5 * static_cast<double>(n) * static_cast<double>(n) * static_cast<double>(dim + 4);
  if (work < kParallelWork) want = 1;
  if (pool.threads != want) pool.resize(want);
  return want;
}

// Blocks of consecutive rows (or items), handed out in order to whichever
// thread asks next.  Items go 8 at a time (one cache line of a row of pair
// terms); the passes that also write the lower triangle take bands of 16
// rows, whose upper part stays in cache while it is mirrored.
constexpr size_t kItems = 8;
constexpr size_t kBand = 16;
// From this many co-ordinates on, the kernels that keep a block of
// co-ordinates in registers take over.
constexpr size_t kWide = 8;

template <class F>
void blocks(size_t n, size_t size, F body) {
  std::atomic<size_t> next{0};
  auto task = [&](int tid) {
    for (size_t b; (b = next.fetch_add(1, std::memory_order_relaxed)) * size < n;)
      body(b * size, std::min(n, b * size + size), tid);
  };
  pool.run(task);
}

// A pass whose blocks are computed independently but whose results are
// folded into sums in block order.  Threads take blocks in order.  The
// thread that takes the block next in line for folding, while no other
// thread is folding, computes and folds it in one go (front(b)); any other
// block is only computed (back(b)) and then folded (fold(b)) by whichever
// thread next holds the folding turn, soon after, while its terms are still
// in cache.  Folding always goes in block order, so the sums do not depend
// on who computes what.  With one thread every block goes through front.
struct Claims {
  std::atomic<size_t> next{0};     // next block to compute
  std::atomic<size_t> folded{0};   // blocks folded so far
  std::atomic<bool> folding{false};
  std::vector<std::atomic<unsigned char>> done;
};
Claims claims;

template <class Front, class Back, class Fold>
void ordered(size_t nb, Front front, Back back, Fold fold) {
  if (claims.done.size() < nb) claims.done = std::vector<std::atomic<unsigned char>>(nb);
  for (size_t b = 0; b < nb; b++) claims.done[b].store(0, std::memory_order_relaxed);
  claims.next.store(0, std::memory_order_relaxed);
  claims.folded.store(0, std::memory_order_relaxed);
  claims.folding.store(false, std::memory_order_relaxed);
  // Folds the computed blocks that are next in line; false when another
  // thread holds the turn.
  auto fold_ready = [&]() {
    if (claims.folding.exchange(true, std::memory_order_acquire)) return false;
    size_t f = claims.folded.load(std::memory_order_relaxed);
    for (; f < nb && claims.done[f].load(std::memory_order_acquire) != 0; f++) fold(f);
    claims.folded.store(f, std::memory_order_relaxed);
    claims.folding.store(false, std::memory_order_release);
    return true;
  };
  auto task = [&](int tid) {
    for (size_t b; (b = claims.next.fetch_add(1, std::memory_order_relaxed)) < nb;) {
      if (!claims.folding.exchange(true, std::memory_order_acquire)) {
        if (claims.folded.load(std::memory_order_relaxed) == b) {
          front(b);
          claims.folded.store(b + 1, std::memory_order_relaxed);
          claims.folding.store(false, std::memory_order_release);
          continue;
        }
        claims.folding.store(false, std::memory_order_release);
      }
      back(b);
      claims.done[b].store(1, std::memory_order_release);
      fold_ready();
    }
    if (tid != 0) return;
    // The caller returns only when every block is folded.
    for (int spin = 0;; spin++) {
      if (fold_ready() && claims.folded.load(std::memory_order_relaxed) == nb) break;
      if (spin > 64) std::this_thread::yield();
    }
  };
  pool.run(task);
}

// ---- step scratch ------------------------------------------------------------

struct Scratch {
  std::vector<double> cT;     // dim x N: the co-ordinates, one row per co-ordinate
  std::vector<double> own;    // N x N pair terms when ppaffinities is not there to borrow
  std::vector<double> fmag;   // N: length of each item's force
  std::vector<unsigned char> fit;  // N x N, phases with dropzeros: pair (i, j) is fitted
  std::vector<double> centroid;    // dim: the layout's centroid at the start of the step
};
Scratch sc;

double* pair_terms(size_t n) {
  if (ws.ppaffinities.size() >= n * n) return ws.ppaffinities.data();
  if (sc.own.size() < n * n) sc.own.assign(n * n, 0.0);
  return sc.own.data();
}

void prepare(size_t n, size_t dim) {
  if (dim < kWide && sc.cT.size() != n * dim) sc.cT.assign(n * dim, 0.0);
  if (sc.fmag.size() != n) sc.fmag.assign(n, 0.0);
  if (sc.centroid.size() != dim) sc.centroid.assign(dim, 0.0);
}

// Whether pair (i, j), i < j, is fitted: its raw value above the diagonal
// is not exactly zero.  The mask holds the answer in both triangles.
void build_mask(size_t n) {
  sc.fit.assign(n * n, 0);
  const double* a = ws.affinities.data();
  for (size_t i = 0; i + 1 < n; i++)
    for (size_t j = i + 1; j < n; j++) sc.fit[i * n + j] = sc.fit[j * n + i] = a[i * n + j] != 0.0;
}

// ---- pass 1: distances ---------------------------------------------------------

// Distances of row i to the items j in [jb, je), into D(i, j): each pair's
// sum of squares runs over the co-ordinates in order, as mag does, and the
// lanes take different pairs.  With `sum`, each distance is also added to
// *sum as it is stored, in pair order.
void distance_row(const double* c, const double* cT, double* D, size_t n, size_t dim, size_t i,
                  size_t jb, size_t je, double* sum) {
  const double* ci = c + i * dim;
  double* row = D + i * n;
  double s = sum != nullptr ? *sum : 0.0;
  size_t j = jb;
  for (; j + 8 <= je; j += 8) {
    v2d s0 = splat(0.0), s1 = s0, s2 = s0, s3 = s0;
    for (size_t k = 0; k < dim; k++) {
      const v2d x = splat(ci[k]);
      const double* t = cT + k * n + j;
      v2d d0 = x - load2(t), d1 = x - load2(t + 2), d2 = x - load2(t + 4), d3 = x - load2(t + 6);
      s0 = d0 * d0 + s0;
      s1 = d1 * d1 + s1;
      s2 = d2 * d2 + s2;
      s3 = d3 * d3 + s3;
    }
    store_distances8(row + j, s0, s1, s2, s3, sum != nullptr, s);
  }
  for (; j < je; j++) {
    double q = 0.0;
    for (size_t k = 0; k < dim; k++) {
      double d = ci[k] - cT[k * n + j];
      q = d * d + q;
    }
    row[j] = std::sqrt(q);
    if (sum != nullptr) s = row[j] + s;
  }
  if (sum != nullptr) *sum = s;
}

// The same for many co-ordinates, from the row layout: the lanes take the
// pairs (i, j) and (i, j+1), whose co-ordinates k and k+1 come in with one
// load from each row and two shuffles.  Each lane's sum still runs over k
// in order.
typedef long long v2i __attribute__((vector_size(16)));

void distance_row_wide(const double* c, double* D, size_t n, size_t dim, size_t i, double* sum) {
  const double* ci = c + i * dim;
  double* row = D + i * n;
  double s = sum != nullptr ? *sum : 0.0;
  size_t j = i + 1;
  for (; j + 8 <= n; j += 8) {
    const double* r = c + j * dim;
    v2d s0 = splat(0.0), s1 = s0, s2 = s0, s3 = s0;
    auto step = [&](v2d& acc, const double* a, size_t k, v2d x0, v2d x1) {
      const v2d u = load2(a + k), w = load2(a + dim + k);
      const v2d lo = __builtin_shuffle(u, w, v2i{0, 2}), hi = __builtin_shuffle(u, w, v2i{1, 3});
      const v2d d0 = x0 - lo;
      acc = d0 * d0 + acc;
      const v2d d1 = x1 - hi;
      acc = d1 * d1 + acc;
    };
    size_t k = 0;
    for (; k + 2 <= dim; k += 2) {
      const v2d x0 = splat(ci[k]), x1 = splat(ci[k + 1]);
      step(s0, r, k, x0, x1);
      step(s1, r + 2 * dim, k, x0, x1);
      step(s2, r + 4 * dim, k, x0, x1);
      step(s3, r + 6 * dim, k, x0, x1);
    }
    if (k < dim) {
      const v2d x = splat(ci[k]);
      v2d* acc[4] = {&s0, &s1, &s2, &s3};
      for (int q = 0; q < 4; q++) {
        const double* a = r + 2 * q * dim;
        const v2d d = x - v2d{a[k], a[dim + k]};
        *acc[q] = d * d + *acc[q];
      }
    }
    store_distances8(row + j, s0, s1, s2, s3, sum != nullptr, s);
  }
  for (; j < n; j++) {
    const double* cj = c + j * dim;
    double q = 0.0;
    for (size_t k = 0; k < dim; k++) {
      double d = ci[k] - cj[k];
      q = d * d + q;
    }
    row[j] = std::sqrt(q);
    if (sum != nullptr) s = row[j] + s;
  }
  if (sum != nullptr) *sum = s;
}

// The normalising sum over rows [ib, ie) of stored distances, in pair order.
void sum_rows(const double* D, size_t n, size_t ib, size_t ie, double* sum) {
  double s = *sum;
  for (size_t i = ib; i < ie; i++)
    for (size_t j = i + 1; j < n; j++) s = D[i * n + j] + s;
  *sum = s;
}

void transpose_coords(const double* c, double* cT, size_t n, size_t dim) {
  for (size_t i = 0; i < n; i++)
    for (size_t k = 0; k < dim; k++) cT[k * n + i] = c[i * dim + k];
}

// ---- pass 2: rescale and logs ------------------------------------------------

// The fit's sums over the fitted pairs, each taken in pair order.
struct Sums {
  int nfit = 0;
  double logsumdist = 0.0, sumdist = 0.0, squares = 0.0;
  void add(double logd, double d) {
    nfit = nfit + 1;
    logsumdist = logd + logsumdist;
    sumdist = d + sumdist;
    squares = d * d + squares;
  }
};

// Rows [ib, ie): D(i, j) / m, and the log of it.  With
// `sums` the fitted pairs go straight into the sums, in pair order; without,
// the logs are stored in L(i, j) for fold_rows.
void rescale_rows(double* D, double* L, size_t n, size_t ib, size_t ie, double m, const unsigned char* fit,
                  Sums* sums) {
  const v2d mv = splat(m);
  // The sums live in registers here: through the pointer, every addition
  // would wait for the store of the one before.
  Sums acc = sums != nullptr ? *sums : Sums{};
  for (size_t i = ib; i < ie; i++) {
    double* row = D + i * n;
    double* lrow = L + i * n;
    size_t j = i + 1;
    if (fit == nullptr) {
      for (; j + 2 <= n; j += 2) {
        const v2d v = load2(row + j) / mv;
        store2(row + j, v);
        const double l0 = std::log(v[0]), l1 = std::log(v[1]);
        if (sums != nullptr) {
          acc.add(l0, v[0]);
          acc.add(l1, v[1]);
        } else {
          store2(lrow + j, v2d{l0, l1});
        }
      }
    }
    for (; j < n; j++) {
      const double v = row[j] / m;
      row[j] = v;
      if (fit != nullptr && !fit[i * n + j]) continue;
      const double l = std::log(v);
      if (sums != nullptr) acc.add(l, v);
      else lrow[j] = l;
    }
  }
  if (sums != nullptr) *sums = acc;
}

// The sums over rows [ib, ie) from the stored logs and distances.
void fold_rows(const double* D, const double* L, size_t n, size_t ib, size_t ie, const unsigned char* fit,
               Sums* sums) {
  Sums acc = *sums;
  for (size_t i = ib; i < ie; i++)
    for (size_t j = i + 1; j < n; j++)
      if (fit == nullptr || fit[i * n + j]) acc.add(L[i * n + j], D[i * n + j]);
  *sums = acc;
}

// ---- pass 3: pair force factors --------------------------------------------------

// Rows [ib, ie): G(i, j) = exp((aaa - paff(i, j)) / bbb) - D(i, j), the pair's
// target distance less its distance, for the fitted pairs.
void factor_rows(const double* D, const double* P, double* G, size_t n, size_t ib, size_t ie, double aaa,
                 double bbb, const unsigned char* fit) {
  const v2d av = splat(aaa), bv = splat(bbb);
  for (size_t i = ib; i < ie; i++) {
    const double* drow = D + i * n;
    const double* prow = P + i * n;
    double* grow = G + i * n;
    size_t j = i + 1;
    if (fit == nullptr) {
      for (; j + 2 <= n; j += 2) {
        v2d x = (av - load2(prow + j)) / bv;
        v2d t = v2d{std::exp(x[0]), std::exp(x[1])};
        store2(grow + j, t - load2(drow + j));
      }
    }
    for (; j < n; j++)
      if (fit == nullptr || fit[i * n + j]) grow[j] = std::exp((aaa - prow[j]) / bbb) - drow[j];
  }
}

// ---- pass 4: forces --------------------------------------------------------------

// The force on item i is its chain over the pairs (p, i), p < i, in
// ascending p, then over the pairs (i, q), q > i, in ascending q; G holds
// the factor of pair (a, b), a < b, at G(a, b).  Items go in chunks: first
// a sweep over the rows p above the chunk's items, each contributing a
// contiguous stretch of its row of G to every later item of the chunk (so
// every item's first part of the chain advances in ascending p), then each
// item's second part along its own row of G, eight items at a time.

template <class V>
inline V loadv(const double* p) {
  if constexpr (sizeof(V) == sizeof(double)) return *p;
  else return load2(p);
}
template <class V>
inline V bcast(double x) {
  if constexpr (sizeof(V) == sizeof(double)) return x;
  else return splat(x);
}
template <class V>
inline void storev(double* p, V v) {
  if constexpr (sizeof(V) == sizeof(double)) *p = v;
  else store2(p, v);
}

// First part for items [cb, ce): F(j) <- F(j) - g * (c(p) - c(j)) for every
// fitted pair (p, j), p < j, in ascending p.  Rows p go four at a time:
// four streams of G at once, and each F(j) loaded and stored once for the
// four of them.
template <bool DROP>
inline void minus_one(const double* c, const double* G, double* F, size_t n, size_t dim, size_t p, size_t j,
                      const unsigned char* fit) {
  if (DROP && !fit[p * n + j]) return;
  const double* cp = c + p * dim;
  const double* cj = c + j * dim;
  double* f = F + j * dim;
  const double g = G[p * n + j];
  const v2d gv = splat(g);
  size_t k = 0;
  for (; k + 2 <= dim; k += 2) store2(f + k, load2(f + k) - gv * (load2(cp + k) - load2(cj + k)));
  if (k < dim) f[k] = f[k] - g * (cp[k] - cj[k]);
}

template <bool DROP>
void force_before(const double* c, const double* G, double* F, size_t n, size_t dim, size_t cb, size_t ce,
                  const unsigned char* fit) {
  size_t p = 0;
  for (; p + 4 < ce; p += 4) {
    // Items that only some of the four rows reach (j <= p + 3): one by one.
    const size_t jall = std::max(cb, p + 4);
    for (size_t j = std::max(cb, p + 1); j < std::min(jall, ce); j++)
      for (size_t q = p; q < p + 4 && q < j; q++) minus_one<DROP>(c, G, F, n, dim, q, j, fit);
    const double* g0 = G + p * n;
    const double* g1 = g0 + n;
    const double* g2 = g1 + n;
    const double* g3 = g2 + n;
    const double* c0 = c + p * dim;
    for (size_t j = jall; j < ce; j++) {
      if (DROP) {
        for (size_t q = p; q < p + 4; q++) minus_one<DROP>(c, G, F, n, dim, q, j, fit);
        continue;
      }
      const double* cj = c + j * dim;
      double* f = F + j * dim;
      const v2d h0 = splat(g0[j]), h1 = splat(g1[j]), h2 = splat(g2[j]), h3 = splat(g3[j]);
      size_t k = 0;
      for (; k + 2 <= dim; k += 2) {
        const v2d x = load2(cj + k);
        v2d a = load2(f + k);
        a = a - h0 * (load2(c0 + k) - x);
        a = a - h1 * (load2(c0 + dim + k) - x);
        a = a - h2 * (load2(c0 + 2 * dim + k) - x);
        a = a - h3 * (load2(c0 + 3 * dim + k) - x);
        store2(f + k, a);
      }
      if (k < dim) {
        const double x = cj[k];
        double a = f[k];
        a = a - g0[j] * (c0[k] - x);
        a = a - g1[j] * (c0[dim + k] - x);
        a = a - g2[j] * (c0[2 * dim + k] - x);
        a = a - g3[j] * (c0[3 * dim + k] - x);
        f[k] = a;
      }
    }
  }
  for (; p + 1 < ce; p++)
    for (size_t j = std::max(cb, p + 1); j < ce; j++) minus_one<DROP>(c, G, F, n, dim, p, j, fit);
}

// Second part for NB items i0.. over co-ordinates k (lane type V): each
// item's chain over q > i, NB chains side by side.
template <class V, int NB, bool DROP>
void force_after(const double* c, const double* G, double* F, size_t n, size_t dim, size_t i0, size_t k,
                 const unsigned char* fit) {
  V acc[NB], ci[NB];
#pragma GCC unroll 8
  for (int t = 0; t < NB; t++) {
    acc[t] = loadv<V>(F + (i0 + t) * dim + k);
    ci[t] = loadv<V>(c + (i0 + t) * dim + k);
  }
  auto plus = [&](int t, size_t q, V cq) {
    const size_t i = i0 + t;
    if (DROP && !fit[i * n + q]) return;
    acc[t] = (ci[t] - cq) * bcast<V>(G[i * n + q]) + acc[t];
  };
  for (size_t q = i0 + 1; q < i0 + NB; q++) {
    const V cq = loadv<V>(c + q * dim + k);
#pragma GCC unroll 8
    for (int t = 0; t < NB; t++)
      if (q > i0 + t) plus(t, q, cq);
  }
  for (size_t q = i0 + NB; q < n; q++) {
    const V cq = loadv<V>(c + q * dim + k);
#pragma GCC unroll 8
    for (int t = 0; t < NB; t++) plus(t, q, cq);
  }
#pragma GCC unroll 8
  for (int t = 0; t < NB; t++) storev<V>(F + (i0 + t) * dim + k, acc[t]);
}

template <int NB, bool DROP>
void force_after_all(const double* c, const double* G, double* F, size_t n, size_t dim, size_t i0,
                     const unsigned char* fit) {
  size_t k = 0;
  for (; k + 2 <= dim; k += 2) force_after<v2d, NB, DROP>(c, G, F, n, dim, i0, k, fit);
  if (k < dim) force_after<double, NB, DROP>(c, G, F, n, dim, i0, k, fit);
}

template <bool DROP>
void force_chunk(const double* c, const double* G, double* F, size_t n, size_t dim, size_t cb, size_t ce,
                 const unsigned char* fit) {
  std::fill(F + cb * dim, F + ce * dim, 0.0);
  force_before<DROP>(c, G, F, n, dim, cb, ce, fit);
  size_t i = cb;
  for (; i + kItems <= ce; i += kItems) force_after_all<kItems, DROP>(c, G, F, n, dim, i, fit);
  for (; i < ce; i++) force_after_all<1, DROP>(c, G, F, n, dim, i, fit);
}

// Many co-ordinates: items i and i+1 (TWO) or i alone, over NV lanes of
// type V from co-ordinate k, their chains in registers, one sweep over all
// partners: first p < i (factors from column i of G), then the pair
// (i, i+1), then q > i+1 (factors from rows i and i+1).  The items' own
// co-ordinates are read from memory each time, which leaves the registers
// to the chains.
template <class V, int NV, bool TWO, bool DROP>
void force_wide(const double* c, const double* G, double* F, size_t n, size_t dim, size_t i, size_t k,
                const unsigned char* fit) {
  constexpr size_t w = sizeof(V) / sizeof(double);
  const size_t i1 = TWO ? i + 1 : i;
  const double* c0 = c + i * dim + k;
  const double* c1 = c + i1 * dim + k;
  V a0[NV], a1[NV];
#pragma GCC unroll 4
  for (int v = 0; v < NV; v++) a0[v] = a1[v] = bcast<V>(0.0);
  auto minus = [&](V* a, const double* ci, const double* cp, double g) {
    const V gv = bcast<V>(g);
#pragma GCC unroll 4
    for (int v = 0; v < NV; v++) a[v] = a[v] - gv * (loadv<V>(cp + v * w) - loadv<V>(ci + v * w));
  };
  auto plus = [&](V* a, const double* ci, const double* cq, double g) {
    const V gv = bcast<V>(g);
#pragma GCC unroll 4
    for (int v = 0; v < NV; v++) a[v] = (loadv<V>(ci + v * w) - loadv<V>(cq + v * w)) * gv + a[v];
  };
  for (size_t p = 0; p < i; p++) {
    const double* cp = c + p * dim + k;
    if (!DROP || fit[p * n + i]) minus(a0, c0, cp, G[p * n + i]);
    if (TWO && (!DROP || fit[p * n + i1])) minus(a1, c1, cp, G[p * n + i1]);
  }
  if (TWO && (!DROP || fit[i * n + i1])) {
    minus(a1, c1, c0, G[i * n + i1]);
    plus(a0, c0, c1, G[i * n + i1]);
  }
  for (size_t q = i1 + 1; q < n; q++) {
    const double* cq = c + q * dim + k;
    if (!DROP || fit[i * n + q]) plus(a0, c0, cq, G[i * n + q]);
    if (TWO && (!DROP || fit[i1 * n + q])) plus(a1, c1, cq, G[i1 * n + q]);
  }
#pragma GCC unroll 4
  for (int v = 0; v < NV; v++) {
    storev<V>(F + i * dim + k + v * w, a0[v]);
    if (TWO) storev<V>(F + i1 * dim + k + v * w, a1[v]);
  }
}

template <bool TWO, bool DROP>
void force_wide_all(const double* c, const double* G, double* F, size_t n, size_t dim, size_t i,
                    const unsigned char* fit) {
  size_t k = 0;
  for (; k + 8 <= dim; k += 8) force_wide<v2d, 4, TWO, DROP>(c, G, F, n, dim, i, k, fit);
  for (; k + 2 <= dim; k += 2) force_wide<v2d, 1, TWO, DROP>(c, G, F, n, dim, i, k, fit);
  if (k < dim) force_wide<double, 1, TWO, DROP>(c, G, F, n, dim, i, k, fit);
}

template <bool DROP>
void force_wide_items(const double* c, const double* G, double* F, size_t n, size_t dim, size_t ib, size_t ie,
                      const unsigned char* fit) {
  size_t i = ib;
  for (; i + 2 <= ie; i += 2) force_wide_all<true, DROP>(c, G, F, n, dim, i, fit);
  if (i < ie) force_wide_all<false, DROP>(c, G, F, n, dim, i, fit);
}

// Items per chunk: a chunk's forces (and the co-ordinates they are swept
// against) stay within a few hundred kilobytes, and there are a few chunks
// per thread to share out.
size_t chunk_items(size_t n, size_t dim) {
  size_t items = std::min<size_t>(16384 / std::max<size_t>(dim, 1), n / (4 * static_cast<size_t>(pool.threads)));
  items = std::min<size_t>(items, 512);
  return std::max<size_t>(kItems, items / kItems * kItems);
}

}  // namespace

const char* iterate_fault(double* value) {
  *value = fault_value;
  return fault_name;
}

double iterate_total_force() { return force; }

void iterate_set_threads(int threads) { requested_threads = threads > 0 ? threads : 0; }

void iterate_init(int dropzeros) {
  alpha = -1.0;
  const size_t n = static_cast<size_t>(ws.N);
  long long pairs = static_cast<long long>(ws.N) * (ws.N - 1) / 2;
  if (dropzeros != 0) {
    build_mask(n);
    for (size_t i = 0; i + 1 < n; i++)
      for (size_t j = i + 1; j < n; j++)
        if (sc.fit[i * n + j] == 0) pairs--;
  }
  howmany = static_cast<int>(pairs);
  its = 0;
}

int iterate(double* aaa, int dropzeros, double bbb, double alphafactor, double momentum, double logaffsum) {
  const size_t n = static_cast<size_t>(ws.N);
  const size_t dim = static_cast<size_t>(ws.dim);
  step_threads(n, dim);
  prepare(n, dim);
  // The mask of the phase (iterate_init builds it when dropzeros is set).
  if (dropzeros != 0 && sc.fit.size() != n * n) build_mask(n);
  const unsigned char* fit = dropzeros != 0 ? sc.fit.data() : nullptr;
  double* co_ords = ws.co_ords.data();
  double* distances = ws.distances.data();
  const double* paff = ws.paffinities.data();
  double* terms = pair_terms(n);

  // 0. Rescaling about the origin moves the centroid with every step (the
  // pair forces sum to zero, so nothing else moves it); once it is far out,
  // the co-ordinates have lost bits that the pair differences need, so the
  // layout is moved back.
  recentre(co_ords, ws.N, ws.dim, sc.centroid.data());

  // 1. Distances of the current layout, upper triangle, with the
  // normalising sum taken over them in pair order.
  if (dim < kWide) transpose_coords(co_ords, sc.cT.data(), n, dim);
  const size_t rowblocks = (n + kItems - 1) / kItems;
  auto rows = [&](size_t b, size_t* ib, size_t* ie) {
    *ib = b * kItems;
    *ie = std::min(n, *ib + kItems);
  };
  double s = 0.0;
  ordered(
      rowblocks,
      [&](size_t b) {
        size_t ib, ie;
        rows(b, &ib, &ie);
        for (size_t i = ib; i < ie; i++)
          if (dim >= kWide) distance_row_wide(co_ords, distances, n, dim, i, &s);
          else distance_row(co_ords, sc.cT.data(), distances, n, dim, i, i + 1, n, &s);
      },
      [&](size_t b) {
        size_t ib, ie;
        rows(b, &ib, &ie);
        for (size_t i = ib; i < ie; i++)
          if (dim >= kWide) distance_row_wide(co_ords, distances, n, dim, i, nullptr);
          else distance_row(co_ords, sc.cT.data(), distances, n, dim, i, i + 1, n, nullptr);
      },
      [&](size_t b) {
        size_t ib, ie;
        rows(b, &ib, &ie);
        sum_rows(distances, n, ib, ie, &s);
      });

  // 2. Rescale to a mean pair distance of 1, as normalise does, and 3. the
  // fit's sums over the rescaled distances, in pair order.
  long long npairs = static_cast<long long>(ws.N) * (ws.N - 1) / 2;
  if (!std::isfinite(s) || s == 0.0) return fault("sum of distances", s);
  const double m = s / static_cast<double>(npairs);
  for (size_t k = 0; k < n * dim; k++) co_ords[k] = co_ords[k] / m;
  const size_t bands = (n + kBand - 1) / kBand;
  auto band = [&](size_t b, size_t* ib, size_t* ie) {
    *ib = b * kBand;
    *ie = std::min(n, *ib + kBand);
  };
  Sums sums;
  ordered(
      bands,
      [&](size_t b) {
        size_t ib, ie;
        band(b, &ib, &ie);
        rescale_rows(distances, terms, n, ib, ie, m, fit, &sums);
      },
      [&](size_t b) {
        size_t ib, ie;
        band(b, &ib, &ie);
        rescale_rows(distances, terms, n, ib, ie, m, fit, nullptr);
      },
      [&](size_t b) {
        size_t ib, ie;
        band(b, &ib, &ie);
        fold_rows(distances, terms, n, ib, ie, fit, &sums);
      });
  const int nfit = sums.nfit;
  const double logsumdist = sums.logsumdist, sumdist = sums.sumdist, squares = sums.squares;
  double mean = sumdist / nfit;
  double spread = squares / nfit - mean * mean;
  if (!std::isfinite(logsumdist)) return fault("sum of log distances", logsumdist);
  if (!std::isfinite(spread)) return fault("variance of distances", spread);

  // 4. The previous forces become the last forces; every force is written
  // afresh below.
  std::swap(ws.forces, ws.lastforces);
  double* forces = ws.forces.data();
  double* lastforces = ws.lastforces.data();

  // 5. Intercept.
  *aaa = (bbb * logsumdist + logaffsum) / howmany;
  if (!std::isfinite(*aaa)) return fault("intercept aaa", *aaa);

  // 6. Pair forces: the factors g of the pairs, then each item's chain.
  const double a = *aaa;
  blocks(n, kBand, [&](size_t ib, size_t ie, int) { factor_rows(distances, paff, terms, n, ib, ie, a, bbb, fit); });
  blocks(n, dim >= kWide ? 2 : chunk_items(n, dim), [&](size_t ib, size_t ie, int) {
    if (dim >= kWide) {
      if (fit == nullptr) force_wide_items<false>(co_ords, terms, forces, n, dim, ib, ie, fit);
      else force_wide_items<true>(co_ords, terms, forces, n, dim, ib, ie, fit);
    } else if (fit == nullptr) {
      force_chunk<false>(co_ords, terms, forces, n, dim, ib, ie, fit);
    } else {
      force_chunk<true>(co_ords, terms, forces, n, dim, ib, ie, fit);
    }
    for (size_t i = ib; i < ie; i++) sc.fmag[i] = mag(forces + i * dim, ws.dim);
  });

  // 7. Total force, in item order.
  double prev = force;
  force = 0.0;
  for (size_t i = 0; i < n; i++) force = sc.fmag[i] + force;
  if (!std::isfinite(force)) return fault("total force", force);

  if (alpha < 0) {
    if (force == 0.0) {
      // Every pair already sits at its target distance: the step size would
      // be infinite and the move would turn the layout into NaN.
      out::str("Total force is zero: the layout already fits; phase ends\n");
      return 0;
    }
    alpha = (alphafactor * sumdist) / ((ws.N - 1) * force);
    if (!std::isfinite(alpha)) return fault("step size", alpha);
    out::str("logsumdist ");
    out::fixed(logsumdist, 6, 0);
    out::str(": sumdist ");
    out::fixed(sumdist, 6, 0);
    out::str(": force ");
    out::fixed(force, 6, 0);
    out::str(": alpha ");
    out::fixed(alpha, 6, 0);
    out::chr('\n');
    prev = 1.0 + force;
  }
  if (force > prev && prev >= 0) {
    out::str("Force climbing ");
    out::fixed(force, 6, 0);
    out::chr('\n');
    return 0;
  }
  for (size_t k = 0; k < n * dim; k++)
    co_ords[k] = (lastforces[k] * momentum + forces[k] * (1.0 - momentum)) * alpha + co_ords[k];

  its = its + 1;
  out::chr('I');
  out::integer(its, 5);
  out::str(": ");
  out::fixed(logsumdist, 6, 0);
  out::chr(' ');
  out::fixed(spread, 6, 0);
  out::chr(' ');
  out::expo(force);
  out::chr(' ');
  out::expo(*aaa);
  out::str(" \n");
  return 1;
}
