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

  void work(int tid) {
    unsigned seen = 0;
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
    for (int t = 1; t < n; t++) workers.emplace_back(&Pool::work, this, t);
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

int default_threads() {
  if (const char* env = std::getenv("AFFIMAP_THREADS")) {
    int n = std::atoi(env);
    if (n >= 1) return n;
  }
  unsigned hw = std::thread::hardware_concurrency();
  return hw == 0 ? 1 : static_cast<int>(hw);
}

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
// thread asks next.
constexpr size_t kBlock = 8;

template <class F>
void blocks(size_t n, F body) {
  std::atomic<size_t> next{0};
  auto task = [&](int) {
    for (size_t b; (b = next.fetch_add(1, std::memory_order_relaxed)) * kBlock < n;)
      body(b * kBlock, std::min(n, b * kBlock + kBlock));
  };
  pool.run(task);
}

// ---- step scratch ------------------------------------------------------------

struct Scratch {
  std::vector<double> cT;     // dim x N: the co-ordinates, one row per co-ordinate
  std::vector<double> own;    // N x N pair terms when ppaffinities is not there to borrow
  std::vector<double> fmag;   // N: length of each item's force
  std::vector<double> gbuf;   // per thread: kBlock x N factors of the items in hand
  std::vector<unsigned char> fit;  // per thread: kBlock x N fitted flags (dropzeros)
};
Scratch sc;

double* pair_terms(size_t n) {
  if (ws.ppaffinities.size() >= n * n) return ws.ppaffinities.data();
  if (sc.own.size() < n * n) sc.own.assign(n * n, 0.0);
  return sc.own.data();
}

void prepare(size_t n, size_t dim, int threads) {
  if (sc.cT.size() != n * dim) sc.cT.assign(n * dim, 0.0);
  if (sc.fmag.size() != n) sc.fmag.assign(n, 0.0);
  size_t per = kBlock * n * static_cast<size_t>(threads);
  if (sc.gbuf.size() < per) sc.gbuf.assign(per, 0.0);
  if (sc.fit.size() < per) sc.fit.assign(per, 0);
}

bool fitted(int dropzeros, size_t i, size_t j, size_t n) {
  return dropzeros == 0 || ws.affinities[i * n + j] != 0.0;
}

// ---- pass 1: distances ---------------------------------------------------------

// Distances of row i to the items j in [jb, je), into D(i, j): each pair's
// sum of squares runs over the co-ordinates in order, as mag does, and the
// lanes take different pairs.
void distance_row(const double* c, const double* cT, double* D, size_t n, size_t dim, size_t i,
                  size_t jb, size_t je) {
  const double* ci = c + i * dim;
  double* row = D + i * n;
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
    store2(row + j, sqrt2(s0));
    store2(row + j + 2, sqrt2(s1));
    store2(row + j + 4, sqrt2(s2));
    store2(row + j + 6, sqrt2(s3));
  }
  for (; j + 2 <= je; j += 2) {
    v2d s = splat(0.0);
    for (size_t k = 0; k < dim; k++) {
      v2d d = splat(ci[k]) - load2(cT + k * n + j);
      s = d * d + s;
    }
    store2(row + j, sqrt2(s));
  }
  for (; j < je; j++) {
    double s = 0.0;
    for (size_t k = 0; k < dim; k++) {
      double d = ci[k] - cT[k * n + j];
      s = d * d + s;
    }
    row[j] = std::sqrt(s);
  }
}

void transpose_coords(const double* c, double* cT, size_t n, size_t dim) {
  for (size_t i = 0; i < n; i++)
    for (size_t k = 0; k < dim; k++) cT[k * n + i] = c[i * dim + k];
}

// ---- pass 2: rescale and logs ------------------------------------------------

// Rows [ib, ie): D(i, j) / m into both triangles, and log of it into L(i, j)
// for the fitted pairs.
void rescale_rows(double* D, double* L, size_t n, size_t ib, size_t ie, double m, int dropzeros) {
  const v2d mv = splat(m);
  for (size_t i = ib; i < ie; i++) {
    double* row = D + i * n;
    double* lrow = L + i * n;
    size_t j = i + 1;
    for (; j + 2 <= n; j += 2) store2(row + j, load2(row + j) / mv);
    for (; j < n; j++) row[j] = row[j] / m;
    for (j = i + 1; j < n; j++)
      if (fitted(dropzeros, i, j, n)) lrow[j] = std::log(row[j]);
  }
  // The lower triangle, a block of rows at a time: for each column j the
  // block's values land in consecutive elements of row j.
  for (size_t j = ib + 1; j < n; j++) {
    double* to = D + j * n;
    for (size_t i = ib; i < ie && i < j; i++) to[i] = D[i * n + j];
  }
}

// ---- pass 3: pair force factors --------------------------------------------------

// Rows [ib, ie): G(i, j) = exp((aaa - paff(i, j)) / bbb) - D(i, j), the pair's
// target distance less its distance, for the fitted pairs.
void factor_rows(const double* D, const double* P, double* G, size_t n, size_t ib, size_t ie, double aaa,
                 double bbb, int dropzeros) {
  const v2d av = splat(aaa), bv = splat(bbb);
  for (size_t i = ib; i < ie; i++) {
    const double* drow = D + i * n;
    const double* prow = P + i * n;
    double* grow = G + i * n;
    size_t j = i + 1;
    if (dropzeros == 0) {
      for (; j + 2 <= n; j += 2) {
        v2d x = (av - load2(prow + j)) / bv;
        v2d t = v2d{std::exp(x[0]), std::exp(x[1])};
        store2(grow + j, t - load2(drow + j));
      }
    }
    for (; j < n; j++)
      if (fitted(dropzeros, i, j, n)) grow[j] = std::exp((aaa - prow[j]) / bbb) - drow[j];
  }
}

// ---- pass 4: forces --------------------------------------------------------------

// Lane type V (v2d: two co-ordinates; double: one) for the force chains of
// NB consecutive items i0.. over co-ordinate k.  g[t*n + p] is the factor of
// the pair of item i0+t and p; with DROP, fit[t*n + p] says whether the
// pair is fitted.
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

template <class V, int NB, bool DROP>
void force_lanes(const double* c, double* F, size_t n, size_t dim, size_t i0, size_t k, const double* g,
                 const unsigned char* fit) {
  V acc[NB], ci[NB];
  for (int t = 0; t < NB; t++) {
    acc[t] = bcast<V>(0.0);
    ci[t] = loadv<V>(c + (i0 + t) * dim + k);
  }
  auto minus = [&](int t, size_t p, V cp) {
    if (DROP && !fit[t * n + p]) return;
    const V gv = bcast<V>(g[t * n + p]);
    acc[t] = acc[t] - gv * (cp - ci[t]);
  };
  auto plus = [&](int t, size_t p, V cp) {
    if (DROP && !fit[t * n + p]) return;
    const V gv = bcast<V>(g[t * n + p]);
    acc[t] = (ci[t] - cp) * gv + acc[t];
  };
  // Partners before the block: every item is the second of the pair.
  for (size_t p = 0; p < i0; p++) {
    const V cp = loadv<V>(c + p * dim + k);
    for (int t = 0; t < NB; t++) minus(t, p, cp);
  }
  // Partners inside the block.
  for (size_t p = i0; p < i0 + NB; p++) {
    const V cp = loadv<V>(c + p * dim + k);
    for (int t = 0; t < NB; t++) {
      if (p < i0 + t) minus(t, p, cp);
      else if (p > i0 + t) plus(t, p, cp);
    }
  }
  // Partners after the block: every item is the first of the pair.
  for (size_t p = i0 + NB; p < n; p++) {
    const V cp = loadv<V>(c + p * dim + k);
    for (int t = 0; t < NB; t++) plus(t, p, cp);
  }
  for (int t = 0; t < NB; t++) storev<V>(F + (i0 + t) * dim + k, acc[t]);
}

template <int NB, bool DROP>
void force_block(const double* c, double* F, size_t n, size_t dim, size_t i0, const double* g,
                 const unsigned char* fit) {
  size_t k = 0;
  for (; k + 2 <= dim; k += 2) force_lanes<v2d, NB, DROP>(c, F, n, dim, i0, k, g, fit);
  if (k < dim) force_lanes<double, NB, DROP>(c, F, n, dim, i0, k, g, fit);
}

// Gathers the factors (and fitted flags) of items [ib, ie) with every
// partner into rows of g: G holds pair (a, b), a < b, at G(a, b).
void gather_factors(const double* G, size_t n, size_t ib, size_t ie, double* g, unsigned char* fit,
                    int dropzeros) {
  for (size_t p = 0; p < ib; p++) {
    const double* row = G + p * n;
    for (size_t i = ib; i < ie; i++) g[(i - ib) * n + p] = row[i];
  }
  for (size_t i = ib; i < ie; i++) {
    double* gi = g + (i - ib) * n;
    for (size_t p = ib; p < i; p++) gi[p] = G[p * n + i];
    for (size_t q = i + 1; q < n; q++) gi[q] = G[i * n + q];
  }
  if (dropzeros == 0) return;
  const double* a = ws.affinities.data();
  for (size_t i = ib; i < ie; i++) {
    unsigned char* f = fit + (i - ib) * n;
    for (size_t p = 0; p < n; p++) {
      if (p == i) continue;
      f[p] = (i < p ? a[i * n + p] : a[p * n + i]) != 0.0;
    }
  }
}

template <bool DROP>
void force_items(const double* c, const double* G, double* F, size_t n, size_t dim, size_t ib, size_t ie,
                 double* g, unsigned char* fit) {
  gather_factors(G, n, ib, ie, g, fit, DROP ? 1 : 0);
  if (ie - ib == kBlock) {
    force_block<kBlock, DROP>(c, F, n, dim, ib, g, fit);
    return;
  }
  for (size_t i = ib; i < ie; i++)
    force_block<1, DROP>(c, F, n, dim, i, g + (i - ib) * n, fit + (i - ib) * n);
}

}  // namespace

void iterate_set_threads(int threads) { requested_threads = threads > 0 ? threads : 0; }

void iterate_init(int dropzeros) {
  alpha = -1.0;
  const size_t n = static_cast<size_t>(ws.N);
  long long pairs = static_cast<long long>(ws.N) * (ws.N - 1) / 2;
  if (dropzeros != 0)
    for (size_t i = 0; i + 1 < n; i++)
      for (size_t j = i + 1; j < n; j++)
        if (ws.affinities[i * n + j] == 0.0) pairs--;
  howmany = static_cast<int>(pairs);
  its = 0;
}

int iterate(double* aaa, int dropzeros, double bbb, double alphafactor, double momentum, double logaffsum) {
  const size_t n = static_cast<size_t>(ws.N);
  const size_t dim = static_cast<size_t>(ws.dim);
  const int threads = step_threads(n, dim);
  prepare(n, dim, threads);
  double* co_ords = ws.co_ords.data();
  double* distances = ws.distances.data();
  const double* paff = ws.paffinities.data();
  double* terms = pair_terms(n);

  // 1. Distances of the current layout (upper triangle; the rescale below
  // writes both).
  transpose_coords(co_ords, sc.cT.data(), n, dim);
  blocks(n, [&](size_t ib, size_t ie) {
    for (size_t i = ib; i < ie; i++) distance_row(co_ords, sc.cT.data(), distances, n, dim, i, i + 1, n);
  });

  // 2. Rescale to a mean pair distance of 1, as normalise does, with the
  // logs of the fitted pairs' distances for the sums below.
  double s = 0.0;
  for (size_t i = 0; i + 1 < n; i++)
    for (size_t j = i + 1; j < n; j++) s = distances[i * n + j] + s;
  long long npairs = static_cast<long long>(ws.N) * (ws.N - 1) / 2;
  const double m = s / static_cast<double>(npairs);
  for (size_t k = 0; k < n * dim; k++) co_ords[k] = co_ords[k] / m;
  blocks(n, [&](size_t ib, size_t ie) { rescale_rows(distances, terms, n, ib, ie, m, dropzeros); });

  // 3. The fit's sums, in pair order.
  int nfit = 0;
  double logsumdist = 0.0, sumdist = 0.0, squares = 0.0;
  for (size_t i = 0; i + 1 < n; i++)
    for (size_t j = i + 1; j < n; j++) {
      if (!fitted(dropzeros, i, j, n)) continue;
      double d = distances[i * n + j];
      nfit = nfit + 1;
      logsumdist = terms[i * n + j] + logsumdist;
      sumdist = d + sumdist;
      squares = d * d + squares;
    }
  double mean = sumdist / nfit;
  double spread = squares / nfit - mean * mean;

  // 4. The previous forces become the last forces; every force is written
  // afresh below.
  std::swap(ws.forces, ws.lastforces);
  double* forces = ws.forces.data();
  double* lastforces = ws.lastforces.data();

  // 5. Intercept.
  *aaa = (bbb * logsumdist + logaffsum) / howmany;

  // 6. Pair forces: the factors g of the pairs, then each item's chain.
  const double a = *aaa;
  blocks(n, [&](size_t ib, size_t ie) { factor_rows(distances, paff, terms, n, ib, ie, a, bbb, dropzeros); });
  {
    std::atomic<size_t> next{0};
    auto task = [&](int tid) {
      double* g = sc.gbuf.data() + static_cast<size_t>(tid) * kBlock * n;
      unsigned char* fit = sc.fit.data() + static_cast<size_t>(tid) * kBlock * n;
      for (size_t b; (b = next.fetch_add(1, std::memory_order_relaxed)) * kBlock < n;) {
        size_t ib = b * kBlock, ie = std::min(n, ib + kBlock);
        if (dropzeros == 0) force_items<false>(co_ords, terms, forces, n, dim, ib, ie, g, fit);
        else force_items<true>(co_ords, terms, forces, n, dim, ib, ie, g, fit);
        for (size_t i = ib; i < ie; i++) sc.fmag[i] = mag(forces + i * dim, ws.dim);
      }
    };
    pool.run(task);
  }

  // 7. Total force, in item order.
  double prev = force;
  force = 0.0;
  for (size_t i = 0; i < n; i++) force = sc.fmag[i] + force;

  if (alpha < 0) {
    if (force == 0.0) {
      // Every pair already sits at its target distance: the step size would
      // be infinite and the move would turn the layout into NaN.
      out::str("Total force is zero: the layout already fits; phase ends\n");
      return 0;
    }
    alpha = (alphafactor * sumdist) / ((ws.N - 1) * force);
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
