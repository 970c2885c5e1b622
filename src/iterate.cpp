// Force iteration of the layout, one step per call.
//
// A step is a chain of passes over the pairs (the kernels of kernels.h).
// The work of a pair (its distance, the log of its rescaled distance, its
// target's exp) does not depend on any other pair, so those passes run on
// all threads.  The sums that follow them (the normalising sum, the fit's
// sums, the force on each item, the total force) are each taken in one
// fixed order, exactly as a single loop over the pairs would take them, so
// the result does not depend on the number of threads:
//  - the normalising sum and the fit's sums are folded in pair order, block
//    by block (par::ordered), over terms the parallel passes store; on the
//    four-lane path each row's terms are summed ahead by the thread that
//    computed them, and the fold adds the row at once where that provably
//    gives the bits of adding its terms one by one (kernels.h);
//  - the force on item i is its own chain in the order in which a loop over
//    all pairs reaches it, so the items are computed independently.
//
// Scratch: the pair affinities (ppaffinities) are not read after the log
// affinities are taken, so their N x N array holds each step's per-pair
// terms (the logs of the distances, then the pair force factors), in the
// upper triangle.  Nothing is allocated per step.
#include "iterate.h"

#include <algorithm>
#include <memory>
#include <cmath>
#include <cstddef>
#include <utility>
#include <vector>

#include "fit.h"
#include "kernels.h"
#include "parallel.h"
#include "utils.h"

using affimap::Fit;
using affimap::Outcome;
using affimap::Step;
using affimap::StepScratch;
using std::size_t;

namespace {

Step fault(const char* name, double v) {
  Step r;
  r.outcome = Outcome::fault;
  r.fault = name;
  r.value = v;
  return r;
}

double* pair_terms(Fit& f, size_t n) {
  if (f.ppaffinities.size() >= n * n) return f.ppaffinities.data();
  StepScratch& sc = *f.scratch;
  if (sc.own.size() < n * n) sc.own.assign(n * n, 0.0);
  return sc.own.data();
}

void prepare(StepScratch& sc, const StepKernels& k, size_t n, size_t dim) {
  if (k.transposed && sc.cT.size() != n * dim) sc.cT.assign(n * dim, 0.0);
  if (sc.fmag.size() != n) sc.fmag.assign(n, 0.0);
  if (sc.centroid.size() != dim) sc.centroid.assign(dim, 0.0);
}

// Whether the running phase fits only some pairs: it drops the pairs whose
// count is zero, or some are left out of every phase.
bool masked(const Fit& f) { return f.dropzeros || !f.left_out.empty(); }

// Whether pair (i, j), i < j, is fitted: not left out, and with dropzeros
// its raw value above the diagonal is not exactly zero.  The mask holds the
// answer in both triangles.
void build_mask(Fit& f, size_t n) {
  std::vector<unsigned char>& fit = f.scratch->fit;
  fit.assign(n * n, 0);
  const double* a = f.affinities.data();
  for (size_t i = 0; i + 1 < n; i++)
    for (size_t j = i + 1; j < n; j++)
      fit[i * n + j] = fit[j * n + i] = (!f.dropzeros || a[i * n + j] != 0.0) && !affimap::is_left_out(f, i, j);
}

// ---- how the work is shared ----------------------------------------------------

// Below this many pair co-ordinates a step takes microseconds and the
// threads would cost more than they save.
constexpr double kParallelWork = 20000.0;
// Unless the threads are asked for, a step shares its passes only from
// this much work on: below, a pass takes a hundred microseconds or so, and
// on a machine whose other cores are busy the wake-ups cost as much as a
// second thread saves (measured: the 178 wines in 10 dimensions ran 2 to
// 7 % slower on two threads than on one beside a busy core).
constexpr double kDefaultParallelWork = 1e6;

int step_threads(int requested, size_t n, size_t dim) {
  const double work = 0.5 * static_cast<double>(n) * static_cast<double>(n) * static_cast<double>(dim + 4);
  if (work < kParallelWork) return 1;
  if (requested > 0) return requested;
  return work < kDefaultParallelWork ? 1 : par::default_threads();
}

// Blocks of consecutive rows: the distance pass takes 8 rows (one cache
// line of a row of pair terms); the passes that fold their terms take bands
// of 16 rows, whose terms stay in cache until they are folded.
constexpr size_t kRows = 8;
constexpr size_t kBand = 16;

// Items per range of the force pass.  Kernels that share a sweep over the
// earlier rows among the items of a range take chunks: a chunk's forces
// (and the co-ordinates they are swept against) stay within a few hundred
// kilobytes, and there are a few chunks per thread to share out.  The
// others take their own blocks of items.
size_t force_range(const StepKernels& k, size_t n, size_t dim, int threads) {
  if (!k.force_chunks) return k.force_items;
  size_t items = std::min<size_t>(16384 / std::max<size_t>(dim, 1), n / (4 * static_cast<size_t>(threads)));
  items = std::min<size_t>(items, 512);
  return std::max<size_t>(k.force_items, items / k.force_items * k.force_items);
}

// ---- the passes ------------------------------------------------------------------

// Pass 1: distances of the layout c, upper triangle, and their sum in pair
// order.  With row sums, the thread that computes a block of rows also sums
// each row (kernels.h), and the turn to fold costs next to nothing; without
// (or where a row sum does not fit), the thread whose turn it is adds the
// row's distances one by one.
double distance_pass(StepScratch& sc, const StepKernels& k, int threads, const double* c, double* D, size_t n, size_t dim) {
  if (k.transposed) transpose(c, sc.cT.data(), n, dim);
  const size_t nb = (n + kRows - 1) / kRows;
  auto first = [&](size_t b) { return b * kRows; };
  auto end = [&](size_t b) { return std::min(n, b * kRows + kRows); };
  auto rows = [&](size_t b, double* sum) {
    for (size_t i = first(b); i < end(b); i++) k.distances(c, sc.cT.data(), D, n, dim, i, i + 1, n, sum);
  };
  double s = 0.0;
  if (k.partial == nullptr) {
    par::ordered(
        threads, nb, [&](size_t b) { rows(b, &s); }, [&](size_t b) { rows(b, nullptr); },
        [&](size_t b) { sum_distances(D, n, first(b), end(b), &s); });
    return s;
  }
  if (sc.dguess.size() != n) sc.dguess.assign(n, kNoBinade);
  sc.dparts.resize(n);
  auto compute = [&](size_t b) {
    rows(b, nullptr);
    for (size_t i = first(b); i < end(b); i++) {
      Partial& p = sc.dparts[i];
      p = Partial{};
      p.e = sc.dguess[i];
      k.partial(p, D + i * n + i + 1, n - i - 1);
    }
  };
  auto fold = [&](size_t b) {
    for (size_t i = first(b); i < end(b); i++) {
      sc.dguess[i] = binade(s);
      if (partial_fits(s, sc.dparts[i])) s = partial_apply(s, sc.dparts[i]);
      else sum_distances(D, n, i, i + 1, &s);
    }
  };
  par::ordered(
      threads, nb,
      [&](size_t b) {
        compute(b);
        fold(b);
      },
      compute, fold);
  return s;
}

// Pass 2: the distances divided by their mean m, and the fit's sums over
// them in pair order; L receives the logs of the blocks folded later.
// Row sums as in pass 1, three of them.
FitSums rescale_pass(StepScratch& sc, const StepKernels& k, int threads, double* D, double* L, size_t n, double m,
                     const unsigned char* fit) {
  auto band = [&](size_t b) { return std::pair<size_t, size_t>(b * kBand, std::min(n, b * kBand + kBand)); };
  const size_t nb = (n + kBand - 1) / kBand;
  FitSums sums;
  if (k.fit_partials == nullptr) {
    par::ordered(
        threads, nb, [&](size_t b) { k.rescale(D, L, n, band(b).first, band(b).second, m, fit, &sums); },
        [&](size_t b) { k.rescale(D, L, n, band(b).first, band(b).second, m, fit, nullptr); },
        [&](size_t b) { fold_logs(D, L, n, band(b).first, band(b).second, fit, &sums); });
    return sums;
  }
  if (sc.fguess.size() != 3 * n) sc.fguess.assign(3 * n, kNoBinade);
  sc.fparts.resize(n);
  auto compute = [&](size_t b) {
    k.rescale(D, L, n, band(b).first, band(b).second, m, fit, nullptr);
    for (size_t i = band(b).first; i < band(b).second; i++) {
      FitPartials& p = sc.fparts[i];
      p = FitPartials{};
      p.logs.e = sc.fguess[3 * i];
      p.dists.e = sc.fguess[3 * i + 1];
      p.squares.e = sc.fguess[3 * i + 2];
      k.fit_partials(D, L, n, i, i + 1, fit, &p);
    }
  };
  auto fold = [&](size_t b) {
    for (size_t i = band(b).first; i < band(b).second; i++) {
      sc.fguess[3 * i] = binade(sums.logsumdist);
      sc.fguess[3 * i + 1] = binade(sums.sumdist);
      sc.fguess[3 * i + 2] = binade(sums.squares);
      if (!fit_partials_apply(&sums, sc.fparts[i])) fold_logs(D, L, n, i, i + 1, fit, &sums);
    }
  };
  par::ordered(
      threads, nb,
      [&](size_t b) {
        compute(b);
        fold(b);
      },
      compute, fold);
  return sums;
}

// Passes 3 and 4: the pair factors G, then each item's force and its length.
void force_pass(StepScratch& sc, const double* P, const StepKernels& k, int threads, const double* c,
                const double* D, double* G, double* F, size_t n, size_t dim, double aaa, double bbb,
                const unsigned char* fit) {
  par::blocks(threads, n, kBand, [&](size_t ib, size_t ie) { k.factors(D, P, G, n, ib, ie, aaa, bbb, fit); });
  par::blocks(threads, n, force_range(k, n, dim, threads), [&](size_t ib, size_t ie) {
    k.forces(c, G, F, n, dim, ib, ie, fit);
    for (size_t i = ib; i < ie; i++) sc.fmag[i] = mag(F + i * dim, static_cast<int>(dim));
  });
}

}  // namespace

KernelPath kernel_path(affimap::Kernels k) {
  switch (k) {
    case affimap::Kernels::plain: return KernelPath::plain;
    case affimap::Kernels::sse2: return KernelPath::sse2;
    case affimap::Kernels::avx2: return KernelPath::avx2;
    case affimap::Kernels::automatic: break;
  }
  return kernels_best();
}

namespace affimap {

bool kernels_supported(Kernels k) { return ::kernels_supported(kernel_path(k)); }

const char* kernels_name(Kernels k) {
  return k == Kernels::automatic ? "automatic" : ::kernels_name(kernel_path(k));
}

void begin_phase(Fit& f, int number, bool dropzeros, double logaffsum) {
  if (!f.scratch) f.scratch = std::make_unique<StepScratch>();
  f.phase = number;
  f.dropzeros = dropzeros;
  f.logaffsum = logaffsum;
  f.alpha = -1.0;
  const size_t n = static_cast<size_t>(f.n);
  long long pairs = static_cast<long long>(f.n) * (f.n - 1) / 2;
  if (masked(f)) {
    build_mask(f, n);
    for (size_t i = 0; i + 1 < n; i++)
      for (size_t j = i + 1; j < n; j++)
        if (f.scratch->fit[i * n + j] == 0) pairs--;
  }
  f.howmany = static_cast<int>(pairs);
  f.its = 0;
}

Step step(Fit& f, const PhaseRules& rules) {
  if (!f.scratch) f.scratch = std::make_unique<StepScratch>();
  StepScratch& sc = *f.scratch;
  const size_t n = static_cast<size_t>(f.n);
  const size_t dim = static_cast<size_t>(f.dim);
  const int threads = step_threads(f.threads, n, dim);
  const StepKernels kernels = step_kernels(kernel_path(f.kernels), dim);
  prepare(sc, kernels, n, dim);
  // The mask of the phase (begin_phase builds it when the phase fits only
  // some pairs; a copied fit has none yet).
  if (masked(f) && sc.fit.size() != n * n) build_mask(f, n);
  const unsigned char* fit = masked(f) ? sc.fit.data() : nullptr;
  double* co_ords = f.co_ords.data();
  double* distances = f.distances.data();
  double* terms = pair_terms(f, n);
  const double bbb = f.bbb;

  // 0. Rescaling about the origin moves the centroid with every step (the
  // pair forces sum to zero, so nothing else moves it); once it is far out,
  // the co-ordinates have lost bits that the pair differences need, so the
  // layout is moved back.
  recentre(co_ords, f.n, f.dim, sc.centroid.data());

  // 1. Distances of the current layout, with the normalising sum.
  const double s = distance_pass(sc, kernels, threads, co_ords, distances, n, dim);

  // 2. Rescale to a mean pair distance of 1, as normalise does, and 3. the
  // fit's sums over the rescaled distances.
  long long npairs = static_cast<long long>(f.n) * (f.n - 1) / 2;
  if (!std::isfinite(s) || s == 0.0) return fault("sum of distances", s);
  const double m = s / static_cast<double>(npairs);
  for (size_t k = 0; k < n * dim; k++) co_ords[k] = co_ords[k] / m;
  const FitSums sums = rescale_pass(sc, kernels, threads, distances, terms, n, m, fit);
  const int nfit = sums.nfit;
  const double logsumdist = sums.logsumdist, sumdist = sums.sumdist, squares = sums.squares;
  double mean = sumdist / nfit;
  double spread = squares / nfit - mean * mean;
  if (!std::isfinite(logsumdist)) return fault("sum of log distances", logsumdist);
  if (!std::isfinite(spread)) return fault("variance of distances", spread);

  // 4. The previous forces become the last forces; every force is written
  // afresh below.
  std::swap(f.forces, f.lastforces);
  double* forces = f.forces.data();
  double* lastforces = f.lastforces.data();

  // 5. Intercept.
  f.aaa = (bbb * logsumdist + f.logaffsum) / f.howmany;
  if (!std::isfinite(f.aaa)) return fault("intercept aaa", f.aaa);

  // 6. Pair forces: the factors of the pairs, then each item's chain.
  force_pass(sc, f.paffinities.data(), kernels, threads, co_ords, distances, terms, forces, n, dim, f.aaa, bbb,
             fit);

  // 7. Total force, in item order.
  double prev = f.force;
  double force = 0.0;
  for (size_t i = 0; i < n; i++) force = sc.fmag[i] + force;
  f.force = force;
  if (!std::isfinite(force)) return fault("total force", force);

  Step r;
  r.logsumdist = logsumdist;
  r.sumdist = sumdist;
  r.spread = spread;
  r.force = force;
  r.aaa = f.aaa;
  if (f.alpha < 0) {
    if (force == 0.0) {
      // Every pair already sits at its target distance: the step size would
      // be infinite and the move would turn the layout into NaN.
      r.outcome = Outcome::still;
      r.its = f.its;
      return r;
    }
    f.alpha = (rules.alphafactor * sumdist) / ((f.n - 1) * force);
    if (!std::isfinite(f.alpha)) return fault("step size", f.alpha);
    r.first = true;
    prev = 1.0 + force;
  }
  r.alpha = f.alpha;
  // Under Climbs::continue_on a climbing step moves the layout like any
  // other: the arithmetic is the same, only the decision differs.
  if (force > prev && prev >= 0 && rules.climbs == Climbs::end) {
    r.outcome = Outcome::climbed;
    r.its = f.its;
    return r;
  }
  const double momentum = rules.momentum, alpha = f.alpha;
  for (size_t k = 0; k < n * dim; k++)
    co_ords[k] = (lastforces[k] * momentum + forces[k] * (1.0 - momentum)) * alpha + co_ords[k];

  f.its = f.its + 1;
  r.outcome = Outcome::moved;
  r.its = f.its;
  return r;
}

}  // namespace affimap
