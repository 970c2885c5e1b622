// Pair affinities by mode, the exponent, and the logs the fit works on.
#include <algorithm>
#include <cmath>
#include <new>
#include <vector>

#include "affimap/stages.h"
#include "correlrows.h"
#include "datacheck.h"
#include "fit.h"
#include "iterate.h"
#include "exponent.h"
#include "rowdistances.h"
#include "smoothrows.h"
#include "smoothrows_internal.h"
#include "text.h"
#include "utils.h"



namespace affimap {

namespace {

// Pair affinities closer than this, relative to the largest, are equal but
// for rounding (rows that are exact linear functions of each other give
// correlations a few units in the last place from 1).
constexpr double kFlat = 1e-12;

// With every pair affinity the same there is nothing to fit, and the
// report's correlation has no value.  The run goes on as usual; the warning
// says why its results mean little.
void check_flat(Fit& f, const Warn& warn) {
  if (f.n < 3) return;
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  for (int i = 0; i < f.n - 1; i++)
    for (int j = i + 1; j < f.n; j++) {
      if (is_left_out(f, i, j)) continue;
      const double v = f.ppaffinities[at(i, j, f.n)];
      if (!std::isfinite(v)) return;  // refused later, with its own message
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  // Affinities at zero are refused later, with their own message.
  if (lo < kZero || hi - lo > kFlat * hi) return;
  const double v = hi;
  const long long pairs = static_cast<long long>(f.n) * (f.n - 1) / 2 - f.left_out_pairs;
  // The search's result -1 means that it found no triangle.
  const bool placeholder = f.bbb < 0;
  f.flat = true;
  if (warn)
    warn(strformat("affimap: warning: all %lld pair affinities are equal (%g): they carry no structure to fit%s\n",
                   pairs, v,
                   placeholder ? "; no triangle sets the exponent (the exponent line's (0) (0,0) is a "
                                 "placeholder), and the correlation is undefined"
                               : ", and the correlation is undefined"));
}

// The failures the checks of the data make unreachable, in the C
// interface's words.
Error sgt_error(const SgtContext& c, SgtStatus st) {
  switch (st) {
    case SgtStatus::bad_count:
      return Error(strformat("Item %d: count %.15g in column %d is not a count from 0 to 2147483647", c.bad_item,
                             c.bad_value, c.bad_position))
          .with_item(c.bad_item);
    case SgtStatus::bad_total:
      return Error(strformat("Item %d: counts add up to %lld; a row's total must stay below 1073741824", c.bad_item,
                             c.bad_total))
          .with_item(c.bad_item);
    default:
      return Error("We cannot get here");
  }
}

// Items at distance 0 have an infinite affinity, which measurement and
// distance mode leave out rather than refuse.
bool at_one_place(const Fit& f, double v) {
  return (f.mode == Mode::measurements || f.mode == Mode::distances) && v == HUGE_VAL;
}

ZeroPairs leave_out_one_place(Fit& f) {
  ZeroPairs z;
  const int n = f.n;
  z.pairs = static_cast<long long>(n) * (n - 1) / 2;
  z.at_one_place = true;
  std::vector<long long> lost(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < n - 1; i++)
    for (int j = i + 1; j < n; j++) {
      if (f.ppaffinities[at(i, j, n)] != HUGE_VAL) continue;
      if (z.zeros++ == 0) {
        f.left_out.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0);
        z.first = i;
        z.second = j;
      }
      f.left_out[at(i, j, n)] = f.left_out[at(j, i, n)] = 1;
      lost[static_cast<std::size_t>(i)]++;
      lost[static_cast<std::size_t>(j)]++;
    }
  if (z.zeros == 0) return z;
  if (z.zeros == z.pairs)
    throw Error(strformat("%s: every item is at distance 0 from every other: there is nothing to map",
                          f.source.c_str()))
        .with_file(f.source);
  f.left_out_pairs = z.zeros;
  z.worst = static_cast<int>(std::max_element(lost.begin(), lost.end()) - lost.begin());
  z.worst_lost = lost[static_cast<std::size_t>(z.worst)];
  return z;
}

}  // namespace

void raw_affinities(Fit& f, const std::function<void(double p0, int zeros)>& smoothed_row) {
  double* pp = f.ppaffinities.data();
  if (f.mode == Mode::correlation) {
    // An item's correlation with itself.
    for (int i = 0; i < f.n; i++) pp[at(i, i, f.n)] = 1.0;
    correlrows(pp, f.affinities.data(), f.n, f.items);
    // A correlation beyond [-1, 1] would give an affinity that looks
    // plausible and is wrong: refused before anything is shown of it.
    Error err;
    if (!correlationsok(pp, f.affinities.data(), f.n, f.items, f.source.c_str(), &err, nullptr, nullptr, f.labels))
      throw err;
    return;
  }
  if (f.mode == Mode::measurements || f.mode == Mode::distances) {
    if (f.mode == Mode::measurements) row_distances(f.affinities.data(), f.n, f.items, f.standardise, pp);
    else std::copy(f.affinities.begin(), f.affinities.end(), pp);
    // The affinity of a pair is 1 / its distance: infinite for items at
    // one place, which apply_zeros leaves out.
    for (std::size_t k = 0; k < f.ppaffinities.size(); k++) pp[k] = 1.0 / pp[k];
    return;
  }
  if (f.mode == Mode::affinities) {
    // Ready-made affinities, mirrored as read: no processing step.
    std::copy(f.affinities.begin(), f.affinities.end(), f.ppaffinities.begin());
    return;
  }
  SgtContext ctx;
  struct Relay {
    static void row(void* self, double p0, int zeros) {
      const auto* fn = static_cast<const std::function<void(double, int)>*>(self);
      if (*fn) (*fn)(p0, zeros);
    }
  };
  const SgtStatus st = smoothrows_with(ctx, pp, f.affinities.data(), f.n, f.items, &Relay::row,
                                       const_cast<std::function<void(double, int)>*>(&smoothed_row));
  if (st == SgtStatus::out_of_memory)
    throw Error(strformat("out of memory: cannot allocate %zu bytes for square mode", ctx.failed_bytes));
  if (st != SgtStatus::ok) throw sgt_error(ctx, st);
}

void process_affinities(Fit& f) {
  if (f.mode == Mode::correlation)
    processaffinity_c(f.ppaffinities.data(), f.n);
  else if (f.mode == Mode::square)
    processaffinity_s(f.ppaffinities.data(), f.n);
}

void check_affinities(const Fit& f) {
  for (int i = 0; i < f.n - 1; i++)
    for (int j = i + 1; j < f.n; j++)
      if (!std::isfinite(f.ppaffinities[at(i, j, f.n)]) && !at_one_place(f, f.ppaffinities[at(i, j, f.n)]))
        refuse_pair(f, i, j, f.ppaffinities[at(i, j, f.n)]);
}

ZeroPairs apply_zeros(Fit& f) {
  ZeroPairs z;
  if (f.mode == Mode::measurements || f.mode == Mode::distances) return leave_out_one_place(f);
  if (f.mode != Mode::square) {
    if (f.zeros == Zeros::leave_out)
      throw Error("--zeros=leave-out (pairs of affinity 0 left out of the fit) needs square mode, -m2")
          .with_status_before("Cannot use --zeros=leave-out unless in square mode");
    return z;
  }
  const int n = f.n;
  z.pairs = static_cast<long long>(n) * (n - 1) / 2;
  const long long zeros = zero_pairs(f);
  if (zeros == 0) return z;
  if (f.zeros == Zeros::refuse)
    for (int i = 0; i < n - 1; i++)
      for (int j = i + 1; j < n; j++)
        if (f.ppaffinities[at(i, j, n)] < kZero) refuse_pair(f, i, j, f.ppaffinities[at(i, j, n)]);
  if (zeros == z.pairs)
    throw Error(strformat("%s: every pair has affinity 0: no pair is left to fit", f.source.c_str()))
        .with_file(f.source);
  f.left_out.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0);
  std::vector<long long> lost(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < n - 1; i++)
    for (int j = i + 1; j < n; j++)
      if (f.ppaffinities[at(i, j, n)] < kZero) {
        f.left_out[at(i, j, n)] = f.left_out[at(j, i, n)] = 1;
        lost[static_cast<std::size_t>(i)]++;
        lost[static_cast<std::size_t>(j)]++;
      }
  f.left_out_pairs = zeros;
  z.zeros = zeros;
  z.worst = static_cast<int>(std::max_element(lost.begin(), lost.end()) - lost.begin());
  z.worst_lost = lost[static_cast<std::size_t>(z.worst)];
  return z;
}

Exponent fixed_exponent(Fit& f) {
  f.bbb = 4;
  Exponent e;
  e.bbb = f.bbb;
  return e;
}

Exponent derive_exponent(Fit& f) {
  Exponent e;
  e.derived = true;
  try {
    if (f.left_out_pairs > 0)
      setexponent_skipping(f.ppaffinities.data(), f.n, f.left_out.data(), &e.bbb, &e.t0, &e.t1, &e.t2);
    else
      setexponent(f.ppaffinities.data(), f.n, &e.bbb, &e.t0, &e.t1, &e.t2, f.threads, kernel_path(f.kernels));
  } catch (const std::bad_alloc&) {
    throw Error(strformat("out of memory: cannot allocate the exponent search's table (%lld values)",
                          static_cast<long long>(f.n) * f.n));
  }
  f.bbb = e.bbb;
  return e;
}

double log_affinities(Fit& f, const Warn& warn) {
  check_flat(f, warn);
  // Allocated only now: the exponent search before this holds a table of
  // the same size while it runs, and the two need not coexist.
  allocate_matrix(f.paffinities, static_cast<long long>(f.n) * f.n, "the affinity matrix");
  double logaffsum = 0.0;
  for (int i = 0; i < f.n - 1; i++)
    for (int j = i + 1; j < f.n; j++) {
      double v = f.ppaffinities[at(i, j, f.n)];
      if (is_left_out(f, i, j)) {
        // Its log affinity is -inf, as the pair listing shows; no sum takes it.
        f.paffinities[at(i, j, f.n)] = f.paffinities[at(j, i, f.n)] = -HUGE_VAL;
        continue;
      }
      if (v < kZero || !std::isfinite(v)) refuse_pair(f, i, j, v);
      double l = std::log(v);
      f.paffinities[at(i, j, f.n)] = l;
      f.paffinities[at(j, i, f.n)] = l;
      logaffsum = l + logaffsum;
    }
  f.logaffsum = logaffsum;
  return logaffsum;
}

}  // namespace affimap
