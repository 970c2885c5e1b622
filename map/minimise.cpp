#include "minimise.h"

#include <lbfgs.h>

#include <algorithm>
#include <new>

namespace affimap {

namespace {

struct Call {
  const Objective* f;
  int evaluations = 0;
  int iterations = 0;
};

lbfgsfloatval_t evaluate(void* self, const lbfgsfloatval_t* x, lbfgsfloatval_t* g, int, lbfgsfloatval_t) {
  Call* c = static_cast<Call*>(self);
  c->evaluations++;
  return (*c->f)(x, g);
}

int progress(void* self, const lbfgsfloatval_t*, const lbfgsfloatval_t*, lbfgsfloatval_t, lbfgsfloatval_t,
             lbfgsfloatval_t, lbfgsfloatval_t, int, int k, int) {
  static_cast<Call*>(self)->iterations = k;
  return 0;
}

}  // namespace

Minimised minimise(std::vector<double>& x, const Objective& f, int iterations) {
  Minimised out;
  if (iterations <= 0 || x.empty()) {
    std::vector<double> g(x.size());
    out.f = f(x.data(), g.data());
    out.evaluations = 1;
    return out;
  }
  const int n = static_cast<int>(x.size());
  lbfgsfloatval_t* v = lbfgs_malloc(n);
  if (v == nullptr) throw std::bad_alloc();
  std::copy(x.begin(), x.end(), v);
  lbfgs_parameter_t p;
  lbfgs_parameter_init(&p);
  p.m = 10;
  p.max_iterations = iterations;
  // Run the iterations given: the map's objectives have no natural scale
  // for a gradient test.
  p.epsilon = 1e-12;
  Call c{&f};
  lbfgsfloatval_t fx = 0.0;
  // A line search that cannot improve leaves the last good point in v;
  // that point is the result whatever the status.
  lbfgs(n, v, &fx, evaluate, progress, &c, &p);
  std::copy(v, v + n, x.begin());
  lbfgs_free(v);
  out.f = fx;
  out.iterations = c.iterations;
  out.evaluations = c.evaluations;
  return out;
}

}  // namespace affimap
