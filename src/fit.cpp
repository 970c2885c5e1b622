// A fit's start: its arrays, the start layout, and the layout's first
// scaling.
#include <sys/mman.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <new>
#include <stdexcept>
#include <utility>

#include "affimap/stages.h"
#include "fit.h"
#include "io.h"
#include "iterate.h"
#include "text.h"
#include "utils.h"

namespace affimap {

Fit::Fit() = default;
Fit::~Fit() = default;
Fit::Fit(Fit&&) noexcept = default;
Fit& Fit::operator=(Fit&&) noexcept = default;
// The scratch holds nothing a step needs from the one before, so a copy
// starts without it.
Fit::Fit(const Fit& o)
    : mode(o.mode), n(o.n), items(o.items), dim(o.dim), source(o.source), labels(o.labels),
      start_source(o.start_source), affinities(o.affinities), ppaffinities(o.ppaffinities),
      paffinities(o.paffinities), distances(o.distances), co_ords(o.co_ords), forces(o.forces),
      lastforces(o.lastforces), bbb(o.bbb), logaffsum(o.logaffsum), aaa(o.aaa), flat(o.flat), zeros(o.zeros),
      left_out(o.left_out), left_out_pairs(o.left_out_pairs), phase(o.phase),
      dropzeros(o.dropzeros), alpha(o.alpha), howmany(o.howmany), its(o.its), force(o.force), threads(o.threads),
      kernels(o.kernels) {}
Fit& Fit::operator=(const Fit& o) {
  if (this != &o) *this = Fit(o);
  return *this;
}

namespace {

[[noreturn]] void out_of_memory(const char* what, long long count) {
  throw Error(strformat("out of memory: cannot allocate %s (%lld values)", what, count));
}

void allocate(std::vector<double>& v, long long count, const char* what) {
  try {
    v.assign(static_cast<std::size_t>(count), 0.0);
  } catch (const std::bad_alloc&) {
    out_of_memory(what, count);
  } catch (const std::length_error&) {
    out_of_memory(what, count);
  }
}

bool all_zero(const double* v, int len) {
  for (int k = 0; k < len; k++)
    if (v[k] != 0.0) return false;
  return true;
}

// Square mode reads the count matrix as its upper triangle.
void mirror(std::vector<double>& a, int n) {
  for (int i = 0; i < n - 1; i++)
    for (int j = i + 1; j < n; j++) a[at(j, i, n)] = a[at(i, j, n)];
}

// A refusal of the start layout at item's point: in the co-ordinates
// file's format (its name escaped, and the item's line), or naming the
// random start layout and its seed.
[[noreturn]] void layout_fail(const Start& start, int item, const std::string& what) {
  if (!start.path.empty()) throw Error::in(start.path, item + 1, what).with_item(item);
  if (!start.co_ords.empty()) throw Error("the given start layout: " + what).with_item(item);
  throw Error(strformat("the random start layout (seed %d): %s", start.seed, what.c_str())).with_item(item);
}

// The starting distances, each checked, and the layout scaled to a mean
// pair distance of 1.
void first_distances(Fit& f, const Start& start) {
  std::vector<double> co_ord(static_cast<std::size_t>(f.dim), 0.0);
  for (int i = 0; i < f.n - 1; i++)
    for (int j = i + 1; j < f.n; j++) {
      for (int k = 0; k < f.dim; k++) co_ord[k] = f.co_ords[at(i, k, f.dim)] - f.co_ords[at(j, k, f.dim)];
      double d = mag(co_ord.data(), f.dim);
      // A zero distance has no logarithm: the fit would be NaN from the start.
      if (d == 0.0 && all_zero(co_ord.data(), f.dim))
        layout_fail(start, j,
                    strformat("items %d and %d (lines %d and %d) start at the same position (expected a different "
                              "point for each item)",
                              i, j, i + 1, j + 1));
      if (d == 0.0 || !std::isfinite(d))
        layout_fail(start, j,
                    strformat("items %d and %d (lines %d and %d) start too %s: their distance %s", i, j, i + 1, j + 1,
                              d == 0.0 ? "close together" : "far apart",
                              d == 0.0 ? "underflows to 0" : "is not a finite number"));
      f.distances[at(i, j, f.n)] = d;
      f.distances[at(j, i, f.n)] = d;
    }
  // Each distance is now a positive finite number no larger than the
  // largest double's square root, so neither their mean (the scale) nor
  // the scaled distances can overflow or reach zero; co-ordinates far from
  // 0 with small distances between them can overflow, though.
  normalise(f.co_ords.data(), f.distances.data(), f.n, f.dim);
  for (int i = 0; i < f.n; i++)
    if (!all_finite(f.co_ords.data() + at(i, 0, f.dim), f.dim))
      layout_fail(start, i,
                  strformat("item %d (line %d) lies too far from 0 for distances this small: scaled to a mean "
                            "distance of 1, its co-ordinates are not finite numbers (move the layout nearer to 0)",
                            i, i + 1));
}

}  // namespace

// The N x N arrays, on huge pages where the system offers them: the steps
// walk down columns as well as along rows, and with small pages each row
// would be a TLB miss of its own.
void allocate_matrix(std::vector<double>& v, long long count, const char* what) {
  try {
    v.reserve(static_cast<std::size_t>(count));
  } catch (const std::exception&) {
    out_of_memory(what, count);
  }
  const std::uintptr_t page = std::uintptr_t{1} << 21;
  const std::uintptr_t b = (reinterpret_cast<std::uintptr_t>(v.data()) + page - 1) & ~(page - 1);
  const std::uintptr_t e = reinterpret_cast<std::uintptr_t>(v.data() + count) & ~(page - 1);
  if (e > b) madvise(reinterpret_cast<void*>(b), e - b, MADV_HUGEPAGE);
  allocate(v, count, what);
}

int fit_dimension(int n, int dim, const std::string& source) {
  if (dim < 0)
    throw Error(strformat("the dimension %d is negative (expected 0, meaning N - 1, or a dimension of 1 or more)",
                          dim))
        .with_value(std::to_string(dim));
  if (dim == 0) dim = n - 1;
  if (static_cast<long long>(n) * dim > 2147483647LL)
    throw inputerror(source.c_str(), 1,
                     "the dimension %d (-d) is too large for %d items (expected N x dimension below 2^31)", dim, n)
        .with_value(std::to_string(dim));
  return dim;
}

Fit start_fit(Data data, Mode mode, int dim, Start start) {
  Fit f;
  f.mode = mode;
  f.n = data.n;
  f.items = data.items;
  f.dim = fit_dimension(data.n, dim, data.source);
  f.source = std::move(data.source);
  f.labels = std::move(data.labels);
  f.affinities = std::move(data.values);
  if (mode != Mode::correlation && mode != Mode::measurements) mirror(f.affinities, f.n);
  f.start_source = start.path.empty() ? std::string("the random start layout") : start.path;
  f.scratch = std::make_unique<StepScratch>();

  const long long n = f.n;
  allocate(f.co_ords, n * f.dim, "the layout");
  allocate(f.forces, n * f.dim, "the forces");
  allocate(f.lastforces, n * f.dim, "the forces");
  allocate_matrix(f.distances, n * n, "the distance matrix");
  allocate_matrix(f.ppaffinities, n * n, "the affinity matrix");

  if (!start.path.empty()) {
    // The reader refuses values that are not finite numbers.
    read_layout(start.path.c_str(), f.co_ords.data(), f.n, f.dim, &f.labels);
  } else if (!start.co_ords.empty()) {
    if (start.co_ords.size() != f.co_ords.size())
      throw Error(strformat("the start layout holds %zu values (expected %lld items of %d)", start.co_ords.size(),
                            n, f.dim));
    f.co_ords = start.co_ords;
  } else {
    init_co_ords(f.co_ords.data(), f.dim, f.n, start.seed);
  }
  first_distances(f, start);
  return f;
}

}  // namespace affimap
