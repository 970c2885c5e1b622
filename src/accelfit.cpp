// The accelerated fit (affimap.h: run_phase_accelerated): L-BFGS on the
// fit's energy over the sphere of the layout's norm, the targets refreshed
// every few iterations.
//
// A pair's target is exp((aaa - log a) / bbb) = exp(aaa / bbb) * delta, with
// delta = exp(-log a / bbb) computed once per phase, so a pass takes no exp
// and no log; only the refresh takes a log per pair, for aaa.  Each row of
// a pass is computed alone (its item's gradient over all partners), so rows
// go to any thread and the sums are taken in row order.
#include "accelfit.h"

#include <lbfgs.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstddef>
#include <memory>
#include <vector>

#include "affimap/stages.h"
#include "fit.h"
#include "parallel.h"
#include "text.h"
#include "utils.h"

using std::size_t;

namespace {

// Rows per block handed to a thread.
constexpr size_t kRows = 16;
// Below this much pair work a pass takes microseconds, and threads cost
// more than they save; unless they are asked for, below the second
// (as for the step, iterate.cpp).
constexpr double kParallelWork = 20000.0;
constexpr double kDefaultParallelWork = 1e6;

typedef double v2d __attribute__((vector_size(16)));

inline v2d load2(const double* p) {
  v2d v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}
inline void store2(double* p, v2d v) { __builtin_memcpy(p, &v, sizeof v); }
inline v2d sqrt2(v2d v) {
#if defined(__SSE2__)
  return _mm_sqrt_pd(v);
#else
  return v2d{std::sqrt(v[0]), std::sqrt(v[1])};
#endif
}

// Row i against every partner j, two partners a lane pair: the factors
// w(j) = d - t into w (0 for a pair left out), the row's energy over all
// its partners (each pair is in two rows), and its gradient.
double pass_row(const double* x, const double* cT, const double* delta, size_t n, size_t dim, double scale, size_t i,
                double* w, double* g) {
  const double* xi = x + i * dim;
  const double* di = delta + i * n;
  const v2d third = {1.0 / 3.0, 1.0 / 3.0}, half = {0.5, 0.5}, zero = {0.0, 0.0};
  const v2d sc = {scale, scale};
  v2d e2 = zero;
  size_t j = 0;
  for (; j + 2 <= n; j += 2) {
    v2d s = zero;
    for (size_t k = 0; k < dim; k++) {
      const v2d v = v2d{xi[k], xi[k]} - load2(cT + k * n + j);
      s += v * v;
    }
    const v2d d = sqrt2(s), dl = load2(di + j), t = sc * dl;
    const auto fitted = dl >= zero;
    const v2d wv = fitted ? d - t : zero;
    store2(w + j, wv);
    e2 += fitted ? d * d * (d * third - t * half) : zero;
  }
  double e = e2[0] + e2[1];
  for (; j < n; j++) {
    double s = 0.0;
    for (size_t k = 0; k < dim; k++) {
      const double v = xi[k] - cT[k * n + j];
      s += v * v;
    }
    const double d = std::sqrt(s), t = scale * di[j];
    const bool fitted = di[j] >= 0.0;
    w[j] = fitted ? d - t : 0.0;
    if (fitted) e += d * d * (d * (1.0 / 3.0) - t * 0.5);
  }
  // grad(i) = sum_j w(j) (x(i) - x(j)).
  for (size_t k = 0; k < dim; k++) {
    const double* ck = cT + k * n;
    const v2d xk = {xi[k], xi[k]};
    v2d acc = zero;
    size_t q = 0;
    for (; q + 2 <= n; q += 2) acc += load2(w + q) * (xk - load2(ck + q));
    double a = acc[0] + acc[1];
    for (; q < n; q++) a += w[q] * (xi[k] - ck[q]);
    g[k] = a;
  }
  return e;
}

int pass_threads(int requested, size_t n, size_t dim) {
  const double work = 0.5 * static_cast<double>(n) * static_cast<double>(n) * static_cast<double>(dim + 4);
  if (work < kParallelWork) return 1;
  if (requested > 0) return requested;
  return work < kDefaultParallelWork ? 1 : par::default_threads();
}

}  // namespace

double accel_pass(const double* x, const double* delta, size_t n, size_t dim, double scale, double* grad,
                  double* rowE, AccelScratch& sc, int threads) {
  const size_t t = static_cast<size_t>(std::max(threads, 1));
  if (sc.cT.size() != n * dim) sc.cT.assign(n * dim, 0.0);
  if (sc.w.size() < t * n) sc.w.assign(t * n, 0.0);
  for (size_t i = 0; i < n; i++)
    for (size_t k = 0; k < dim; k++) sc.cT[k * n + i] = x[i * dim + k];
  const double* cT = sc.cT.data();
  auto rows = [&](size_t ib, size_t ie, double* w) {
    for (size_t i = ib; i < ie; i++) rowE[i] = pass_row(x, cT, delta, n, dim, scale, i, w, grad + i * dim);
  };
  if (t == 1) {
    rows(0, n, sc.w.data());
  } else {
    std::atomic<size_t> next{0};
    par::share(threads, [&](size_t tid) {
      for (size_t b; (b = next.fetch_add(1, std::memory_order_relaxed)) * kRows < n;)
        rows(b * kRows, std::min(n, b * kRows + kRows), sc.w.data() + tid * n);
    });
  }
  // Each pair's energy is in both of its rows.
  double e = 0.0;
  for (size_t i = 0; i < n; i++) e += rowE[i];
  return 0.5 * e;
}

namespace affimap {

namespace {

// One accelerated phase: its pair table, layout and the buffers its passes
// reuse (allocated once per phase).
struct Accel {
  Accel(Fit& fit, const AccelRules& r)
      : f(fit), rules(r), n(static_cast<size_t>(fit.n)), dim(static_cast<size_t>(fit.dim)) {}
  Fit& f;
  const AccelRules& rules;
  size_t n, dim;
  int threads = 1;
  std::vector<double> delta;  // n x n: exp(-log a / bbb), negative for a pair not fitted
  std::vector<double> x;      // the layout the latest pass saw
  std::vector<double> grad, rowE, mean;
  AccelScratch scratch;
  double scale = 1.0;  // exp(aaa / bbb)
  double rho = 1.0;    // the norm of the refreshed layout
  double energy = 0.0;
  bool cached = false;  // grad and energy belong to x, the refreshed layout
  long long passes = 0;
  int iterations = 0;   // L-BFGS iterations since the refresh
};

[[noreturn]] void not_finite(const Fit& f, int refresh, const char* what, double v) {
  throw Error(strformat("phase %d, refresh %d: the %s is not a finite number (%g); the fit cannot go on "
                        "(try the force steps, --fit=step)",
                        f.phase, refresh, what, v));
}

bool fitted(const Fit& f, size_t i, size_t j) {
  const size_t n = static_cast<size_t>(f.n);
  return (!f.dropzeros || f.affinities[i * n + j] != 0.0) && !is_left_out(f, i, j);
}

void pair_table(Accel& a) {
  const Fit& f = a.f;
  const size_t n = a.n;
  a.delta.assign(n * n, -1.0);
  for (size_t i = 0; i + 1 < n; i++)
    for (size_t j = i + 1; j < n; j++)
      if (fitted(f, i, j)) a.delta[i * n + j] = a.delta[j * n + i] = std::exp(-f.paffinities[i * n + j] / f.bbb);
}

// Centres the layout in place (co-ordinate means in item order).
void centre(double* x, size_t n, size_t dim, double* mean) {
  std::fill(mean, mean + dim, 0.0);
  for (size_t i = 0; i < n; i++)
    for (size_t k = 0; k < dim; k++) mean[k] += x[i * dim + k];
  for (size_t k = 0; k < dim; k++) mean[k] /= static_cast<double>(n);
  for (size_t i = 0; i < n; i++)
    for (size_t k = 0; k < dim; k++) x[i * dim + k] -= mean[k];
}

double norm(const double* x, size_t len) {
  double s = 0.0;
  for (size_t k = 0; k < len; k++) s += x[k] * x[k];
  return std::sqrt(s);
}

// The refresh's pass: the layout centred and scaled to a mean pair distance
// of 1 (over all pairs, as a step scales it), then aaa from the log
// distances of the fitted pairs, as a step computes it.
void refresh_targets(Accel& a, int refresh) {
  Fit& f = a.f;
  const size_t n = a.n, dim = a.dim;
  double* x = a.x.data();
  centre(x, n, dim, a.mean.data());
  double sum = 0.0, logs = 0.0;
  for (size_t i = 0; i + 1 < n; i++)
    for (size_t j = i + 1; j < n; j++) {
      double s = 0.0;
      for (size_t k = 0; k < dim; k++) {
        const double v = x[i * dim + k] - x[j * dim + k];
        s += v * v;
      }
      const double d = std::sqrt(s);
      sum += d;
      if (a.delta[i * n + j] >= 0.0) logs += std::log(d);
    }
  const double m = sum / (static_cast<double>(n) * static_cast<double>(n - 1) / 2.0);
  if (!std::isfinite(m) || m == 0.0) not_finite(f, refresh, "mean pair distance", m);
  for (double& v : a.x) v /= m;
  logs -= static_cast<double>(f.howmany) * std::log(m);
  f.aaa = (f.bbb * logs + f.logaffsum) / f.howmany;
  if (!std::isfinite(f.aaa)) not_finite(f, refresh, "intercept aaa", f.aaa);
  a.scale = std::exp(f.aaa / f.bbb);
  a.rho = norm(x, n * dim);
  a.passes++;
}

void evaluate_at_x(Accel& a) {
  a.energy = accel_pass(a.x.data(), a.delta.data(), a.n, a.dim, a.scale, a.grad.data(), a.rowE.data(), a.scratch,
                          a.threads);
  a.passes++;
}

// The forces' totals at x: F = sum |f_i| and T = sum |f_i - c x_i|.
void force_totals(const Accel& a, double* F, double* T) {
  const size_t n = a.n, dim = a.dim;
  const double* x = a.x.data();
  const double* g = a.grad.data();
  double fx = 0.0, xx = 0.0;
  for (size_t k = 0; k < n * dim; k++) fx -= g[k] * x[k], xx += x[k] * x[k];
  const double c = fx / xx;
  double total = 0.0, tangential = 0.0;
  for (size_t i = 0; i < n; i++) {
    double s = 0.0, t = 0.0;
    for (size_t k = 0; k < dim; k++) {
      const double fk = -g[i * dim + k];
      s += fk * fk;
      t += (fk - c * x[i * dim + k]) * (fk - c * x[i * dim + k]);
    }
    total += std::sqrt(s);
    tangential += std::sqrt(t);
  }
  *F = total;
  *T = tangential;
}

// Phi(y) = E(rho * y^), y^ = (y - mean y) / |y - mean y|, and its gradient:
// E's gradient at x = rho * y^ projected onto the sphere's tangent, times
// rho / |y - mean y|, then centred.
lbfgsfloatval_t phi(void* self, const lbfgsfloatval_t* y, lbfgsfloatval_t* g, int len, lbfgsfloatval_t) {
  Accel& a = *static_cast<Accel*>(self);
  const size_t total = static_cast<size_t>(len), n = a.n, dim = a.dim;
  double r = a.rho;
  if (!a.cached) {
    std::copy(y, y + total, a.x.begin());
    centre(a.x.data(), n, dim, a.mean.data());
    r = norm(a.x.data(), total);
    for (double& v : a.x) v *= a.rho / r;
    evaluate_at_x(a);
  }
  a.cached = false;
  const double* x = a.x.data();
  const double* gx = a.grad.data();
  double along = 0.0;  // gx . y^
  for (size_t k = 0; k < total; k++) along += gx[k] * x[k];
  along /= a.rho;
  for (size_t k = 0; k < total; k++) g[k] = (gx[k] - along * x[k] / a.rho) * (a.rho / r);
  centre(g, n, dim, a.mean.data());
  return a.energy;
}

int stop_at_limit(void* self, const lbfgsfloatval_t*, const lbfgsfloatval_t*, const lbfgsfloatval_t,
                  const lbfgsfloatval_t, const lbfgsfloatval_t, const lbfgsfloatval_t, int, int, int) {
  Accel& a = *static_cast<Accel*>(self);
  a.iterations++;
  return a.passes >= a.rules.passes ? 1 : 0;
}

struct LbfgsVector {
  lbfgsfloatval_t* p;
  explicit LbfgsVector(size_t len) : p(lbfgs_malloc(static_cast<int>(len))) {
    if (p == nullptr) throw std::bad_alloc();
  }
  ~LbfgsVector() { lbfgs_free(p); }
  LbfgsVector(const LbfgsVector&) = delete;
  LbfgsVector& operator=(const LbfgsVector&) = delete;
};

// At most rules.iterations L-BFGS iterations from the refreshed layout;
// leaves the layout it reached in a.x (on the sphere).  False when the line
// search could not move on from the layout.
bool minimise(Accel& a) {
  const size_t total = a.n * a.dim;
  LbfgsVector y(total);
  std::copy(a.x.begin(), a.x.end(), y.p);
  lbfgs_parameter_t param;
  lbfgs_parameter_init(&param);
  param.m = a.rules.memory;
  param.max_iterations = a.rules.iterations;
  param.linesearch = LBFGS_LINESEARCH_MORETHUENTE;
  param.epsilon = 1e-12;  // the refresh decides when the phase has ended
  a.cached = true;
  a.iterations = 0;
  lbfgsfloatval_t fx = 0.0;
  lbfgs(static_cast<int>(total), y.p, &fx, phi, stop_at_limit, &a, &param);
  a.cached = false;
  // libLBFGS leaves its best point in y, also when its line search fails.
  std::copy(y.p, y.p + total, a.x.begin());
  centre(a.x.data(), a.n, a.dim, a.mean.data());
  const double r = norm(a.x.data(), total);
  for (double& v : a.x) v *= a.rho / r;
  return a.iterations > 0;
}

// The fit's distances of the layout (both triangles).
void store_distances(Fit& f) {
  const size_t n = static_cast<size_t>(f.n), dim = static_cast<size_t>(f.dim);
  for (size_t i = 0; i + 1 < n; i++)
    for (size_t j = i + 1; j < n; j++) {
      double s = 0.0;
      for (size_t k = 0; k < dim; k++) {
        const double v = f.co_ords[i * dim + k] - f.co_ords[j * dim + k];
        s += v * v;
      }
      f.distances[i * n + j] = f.distances[j * n + i] = std::sqrt(s);
    }
}

}  // namespace

PhaseEnd run_phase_accelerated(Fit& fit, const AccelRules& rules, PhaseObserver* observer) {
  PhaseObserver quiet;
  PhaseObserver& o = observer != nullptr ? *observer : quiet;
  PhaseEnd end;
  end.number = fit.phase;
  end.ending = Ending::iterations;
  o.begin(end.number);
  Accel a(fit, rules);
  a.threads = pass_threads(fit.threads, a.n, a.dim);
  pair_table(a);
  a.x = fit.co_ords;
  a.grad.assign(a.n * a.dim, 0.0);
  a.rowE.assign(a.n, 0.0);
  a.mean.assign(a.dim, 0.0);
  bool stalled = false;
  for (int number = 1;; number++) {
    refresh_targets(a, number);
    evaluate_at_x(a);
    Refresh r;
    r.number = number;
    r.passes = a.passes;
    r.aaa = fit.aaa;
    r.stalled = stalled;
    force_totals(a, &r.force, &r.tangential);
    if (!std::isfinite(a.energy) || !std::isfinite(r.force)) not_finite(fit, number, "total force", r.force);
    fit.force = r.force;
    fit.co_ords = a.x;
    o.refreshed(end.number, r);
    if (r.tangential <= rules.tolerance * r.force || stalled) {
      end.ending = Ending::settled;
      break;
    }
    if (a.passes >= rules.passes) break;
    stalled = !minimise(a);
  }
  fit.its = static_cast<int>(std::min<long long>(a.passes, 2147483647));
  end.moves = fit.its;
  store_distances(fit);
  o.end(end);
  return end;
}

}  // namespace affimap
