/*
 * Computes one force step over all pairs of items in scalar and two-lane form, and hands out
 * matching sets of these kernels through step_kernels. The passes feed each other through the
 * caller's arrays: distances fill D, the rescale divides D and takes its logs, the factors turn D
 * and P into G, and the forces combine G with the layout c into F. A pass must therefore be
 * complete for every entry the next one reads, and the same mask has to be given to the factors
 * and the forces. Vector loops handle whole groups of pairs, items or co-ordinates and leave the
 * remainder to smaller loops that do the same operations in the same order. Rounding depends on
 * that order, so regrouping any of the sums changes the result bits.
 */
#include "kernels.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "text.h"

using std::size_t;

// ---- plain forms ---------------------------------------------------------------

void distances_plain(const double* c, double* D, size_t n, size_t dim, size_t i, size_t jb, size_t je,
                     double* sum) {
  const double* ci = c + i * dim;
  for (size_t j = jb; j < je; j++) {
    const double* cj = c + j * dim;
    double q = 0.0;
    for (size_t k = 0; k < dim; k++) {
      const double d = ci[k] - cj[k];
      q = d * d + q;
    }
    D[i * n + j] = std::sqrt(q);
    if (sum != nullptr) *sum = D[i * n + j] + *sum;
  }
}

// Every pair j > i is divided by m, but only fitted pairs get a log. With sums given, L is never
// written here, so fold_logs can only follow a call made with sums null.
void rescale_plain(double* D, double* L, size_t n, size_t ib, size_t ie, double m, const unsigned char* fit,
                   FitSums* sums) {
  for (size_t i = ib; i < ie; i++)
    for (size_t j = i + 1; j < n; j++) {
      const double v = D[i * n + j] / m;
      D[i * n + j] = v;
      // The test comes after the division on purpose: distances of pairs left out are still
      // rescaled in D.
      if (fit != nullptr && !fit[i * n + j]) continue;
      const double l = std::log(v);
      if (sums != nullptr) sums->add(l, v);
      else L[i * n + j] = l;
    }
}

// Entries of G for pairs left out keep whatever they held before, so a reader of G must apply the
// same mask.
void factors_plain(const double* D, const double* P, double* G, size_t n, size_t ib, size_t ie, double aaa,
                   double bbb, const unsigned char* fit) {
  for (size_t i = ib; i < ie; i++)
    for (size_t j = i + 1; j < n; j++)
      if (fit == nullptr || fit[i * n + j]) G[i * n + j] = std::exp((aaa - P[i * n + j]) / bbb) - D[i * n + j];
}

// Works item by item, so each pair is visited twice, once from either end, and only rows [ib, ie)
// of F are written. Factors for earlier partners come from column i of G, those for later ones
// from row i. With n = 4 and i = 2, partners 0 and 1 use G[2] and G[6], and partner 3 uses G[11].
void forces_plain(const double* c, const double* G, double* F, size_t n, size_t dim, size_t ib, size_t ie,
                  const unsigned char* fit) {
  for (size_t i = ib; i < ie; i++) {
    double* f = F + i * dim;
    const double* ci = c + i * dim;
    std::fill(f, f + dim, 0.0);
    for (size_t p = 0; p < i; p++) {
      if (fit != nullptr && !fit[p * n + i]) continue;
      const double g = G[p * n + i];
      for (size_t k = 0; k < dim; k++) f[k] = f[k] - g * (c[p * dim + k] - ci[k]);
    }
    for (size_t q = i + 1; q < n; q++) {
      if (fit != nullptr && !fit[i * n + q]) continue;
      const double g = G[i * n + q];
      for (size_t k = 0; k < dim; k++) f[k] = (ci[k] - c[q * dim + k]) * g + f[k];
    }
  }
}

// ---- scalar folds, shared by every form -------------------------------------------

void sum_distances(const double* D, size_t n, size_t ib, size_t ie, double* sum) {
  // Continues from the value already in *sum instead of adding up a subtotal, so calls over
  // consecutive row ranges, made in order, give the same bits as one call over all the rows.
  double s = *sum;
  for (size_t i = ib; i < ie; i++)
    for (size_t j = i + 1; j < n; j++) s = D[i * n + j] + s;
  *sum = s;
}

// Puts co-ordinate k of all items side by side, so that one load can fetch it for neighbouring
// partners. With n = 3 and dim = 2, co-ordinate 0 of item 1 moves from c[2] to cT[1].
void transpose(const double* c, double* cT, size_t n, size_t dim) {
  for (size_t i = 0; i < n; i++)
    for (size_t k = 0; k < dim; k++) cT[k * n + i] = c[i * dim + k];
}

// Needs D already rescaled and L filled by a rescale over the same rows with the same mask and
// null sums. Like sum_distances it carries the running values on, so ranges must be folded in
// ascending row order.
void fold_logs(const double* D, const double* L, size_t n, size_t ib, size_t ie, const unsigned char* fit,
               FitSums* sums) {
  FitSums acc = *sums;
  for (size_t i = ib; i < ie; i++)
    for (size_t j = i + 1; j < n; j++)
      if (fit == nullptr || fit[i * n + j]) acc.add(L[i * n + j], D[i * n + j]);
  *sums = acc;
}

// ---- two-lane vector forms ------------------------------------------------------

namespace {

// Two doubles, one per lane; every operation on it is the IEEE operation of
// each lane on its own.
typedef double v2d __attribute__((vector_size(16)));

// Copying through memcpy permits any address; reading through a v2d pointer would assume 16-byte
// alignment, which a row offset such as i + 1 does not give.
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

// The first lanes of u and w, and their second lanes: (u0, w0), (u1, w1).
inline v2d lows(v2d u, v2d w) {
#if defined(__SSE2__)
  return _mm_unpacklo_pd(u, w);
#else
  return v2d{u[0], w[0]};
#endif
}
inline v2d highs(v2d u, v2d w) {
#if defined(__SSE2__)
  return _mm_unpackhi_pd(u, w);
#else
  return v2d{u[1], w[1]};
#endif
}

// Takes the square roots of eight sums of squares (pairs j .. j+7), stores
// them and, when asked, folds them into the running sum in pair order.
inline void store_distances8(double* out, v2d s0, v2d s1, v2d s2, v2d s3, bool fold, double& s) {
  // The roots can be taken side by side because they are independent, but the additions to s below
  // go lane by lane: r[q] holds pairs j + 2q and j + 2q + 1.
  const v2d r[4] = {sqrt2(s0), sqrt2(s1), sqrt2(s2), sqrt2(s3)};
  for (int q = 0; q < 4; q++) {
    store2(out + 2 * q, r[q]);
    if (fold) {
      s = r[q][0] + s;
      s = r[q][1] + s;
    }
  }
}

}  // namespace

// Row i comes from c and the partners from cT, so cT must hold the transpose of the same layout
// before the call. Each lane sums one pair over k.
void distances_sse2(const double* c, const double* cT, double* D, size_t n, size_t dim, size_t i, size_t jb,
                    size_t je, double* sum) {
  const double* ci = c + i * dim;
  double* row = D + i * n;
  double s = sum != nullptr ? *sum : 0.0;
  size_t j = jb;
  // Takes only full groups of eight. For jb = 3 and je = 14 it covers pairs 3 to 10, and the
  // scalar loop below does 11 to 13.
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

// Reads the partners from rows of c and needs no transpose. Four accumulators hold two partners
// each, so s0 has j and j + 1, and s3 has j + 6 and j + 7.
void distances_wide_sse2(const double* c, double* D, size_t n, size_t dim, size_t i, size_t jb, size_t je,
                         double* sum) {
  const double* ci = c + i * dim;
  double* row = D + i * n;
  double s = sum != nullptr ? *sum : 0.0;
  size_t j = jb;
  for (; j + 8 <= je; j += 8) {
    const double* r = c + j * dim;
    v2d s0 = splat(0.0), s1 = s0, s2 = s0, s3 = s0;
    // Adds co-ordinates k and k + 1 for two neighbouring partners. The loads bring in two
    // co-ordinates of one item each; lows and highs regroup them into one co-ordinate of both
    // items. The square for k must be added before the one for k + 1, since each lane's sum runs
    // over the co-ordinates in order.
    auto step = [&](v2d& acc, const double* a, size_t k, v2d x0, v2d x1) {
      const v2d u = load2(a + k), w = load2(a + dim + k);
      const v2d lo = lows(u, w), hi = highs(u, w);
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
    // An odd dim leaves one co-ordinate. It is picked element by element, because a two-wide load
    // at the end of a row would run into the next item's row, or past the array for the last item.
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
  for (; j < je; j++) {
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

void rescale_sse2(double* D, double* L, size_t n, size_t ib, size_t ie, double m, const unsigned char* fit,
                  FitSums* sums) {
  const v2d mv = splat(m);
  // The sums live in registers here: through the pointer, every addition
  // would wait for the store of the one before.
  FitSums acc = sums != nullptr ? *sums : FitSums{};
  for (size_t i = ib; i < ie; i++) {
    double* row = D + i * n;
    double* lrow = L + i * n;
    size_t j = i + 1;
    // Only an unmasked row goes two at a time. With a mask either lane might have to be left out,
    // so the scalar loop below then takes the whole row instead of just its odd last pair.
    if (fit == nullptr) {
      for (; j + 2 <= n; j += 2) {
        const v2d v = load2(row + j) / mv;
        store2(row + j, v);
        // The logs are separate scalar calls, which keeps them equal to the plain form's; only the
        // division is done in lanes.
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

void factors_sse2(const double* D, const double* P, double* G, size_t n, size_t ib, size_t ie, double aaa,
                  double bbb, const unsigned char* fit) {
  const v2d av = splat(aaa), bv = splat(bbb);
  for (size_t i = ib; i < ie; i++) {
    const double* drow = D + i * n;
    const double* prow = P + i * n;
    double* grow = G + i * n;
    size_t j = i + 1;
    if (fit == nullptr) {
      for (; j + 2 <= n; j += 2) {
        // Divides by bbb as the plain form does. Multiplying by a precomputed reciprocal could
        // round differently for a general bbb.
        v2d x = (av - load2(prow + j)) / bv;
        v2d t = v2d{std::exp(x[0]), std::exp(x[1])};
        store2(grow + j, t - load2(drow + j));
      }
    }
    for (; j < n; j++)
      if (fit == nullptr || fit[i * n + j]) grow[j] = std::exp((aaa - prow[j]) / bbb) - drow[j];
  }
}

namespace {

// The force kernels take their lanes as type V: v2d, or a plain double for
// the last of an odd number of co-ordinates.
template <class V>
inline V loadv(const double* p) {
  // The choice is made at compile time, so the branch for the other type is dropped; a v2d could
  // not be returned as a double.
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
  // A pair left out is skipped before its factor is read, because factors_sse2 does not set G for
  // it.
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

// Requires the rows [cb, ce) of F to be zeroed first, and leaves them partly done for
// force_after_all. Rows above cb are swept too, since every earlier item is a partner, but only
// items of the range are written.
template <bool DROP>
void force_before(const double* c, const double* G, double* F, size_t n, size_t dim, size_t cb, size_t ce,
                  const unsigned char* fit) {
  size_t p = 0;
  // The strict bound means at least one item, p + 4, is reached by all four rows.
  for (; p + 4 < ce; p += 4) {
    // Items that only some of the four rows reach (j <= p + 3): one by one.
    const size_t jall = std::max(cb, p + 4);
    // For cb = 0 and p = 0, item 1 takes row 0, item 2 takes rows 0 and 1, and item 3 takes rows 0
    // to 2; from item 4 on all four rows apply. When cb is already past p + 3 this loop is empty.
    for (size_t j = std::max(cb, p + 1); j < std::min(jall, ce); j++)
      for (size_t q = p; q < p + 4 && q < j; q++) minus_one<DROP>(c, G, F, n, dim, q, j, fit);
    const double* g0 = G + p * n;
    const double* g1 = g0 + n;
    const double* g2 = g1 + n;
    const double* g3 = g2 + n;
    const double* c0 = c + p * dim;
    for (size_t j = jall; j < ce; j++) {
      // With a mask any of the four pairs may be missing, so they are tested one at a time, still
      // in ascending row order.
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
        // The four subtractions stay separate and in row order. Adding up the four products first
        // would save nothing in loads and would round differently.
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
  // At most three rows with a later item remain here. Row ce - 1 has none within the range, so the
  // loop stops before it.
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
  // Partners inside the group itself are later than only some of its items. With i0 = 8 and NB =
  // 8, partner 10 contributes to items 8 and 9 alone. For NB = 1 this loop is empty.
  for (size_t q = i0 + 1; q < i0 + NB; q++) {
    const V cq = loadv<V>(c + q * dim + k);
#pragma GCC unroll 8
    for (int t = 0; t < NB; t++)
      if (q > i0 + t) plus(t, q, cq);
  }
  // From here on every partner lies after the whole group, so no position test is needed.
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
  // For dim = 3, co-ordinates 0 and 1 go through the two-lane form and co-ordinate 2 through the
  // double one, each with its own sweep over the partners.
  if (k < dim) force_after<double, NB, DROP>(c, G, F, n, dim, i0, k, fit);
}

template <bool DROP>
void force_chunk(const double* c, const double* G, double* F, size_t n, size_t dim, size_t cb, size_t ce,
                 const unsigned char* fit) {
  // The three steps below depend on this order: zero, then all earlier partners, then the later
  // ones. Only the rows of this range are cleared, so other ranges can be in progress.
  std::fill(F + cb * dim, F + ce * dim, 0.0);
  force_before<DROP>(c, G, F, n, dim, cb, ce, fit);
  size_t i = cb;
  // Full groups first, then single items: a range of 20 items runs as 8, 8 and four singles, which
  // is correct but sweeps the later partners more often.
  for (; i + kForceGroup <= ce; i += kForceGroup) force_after_all<kForceGroup, DROP>(c, G, F, n, dim, i, fit);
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
  // Without TWO, i1 equals i, which makes the last sweep start at i + 1; everything done for the
  // second item is then switched off by the TWO tests.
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
  // The shared pair sits between the two sweeps because item i + 1 sees it as its last earlier
  // partner and item i as its first later one. With co-ordinates 3 and 1 and a factor of 2, the
  // pair adds 4 to a0 and takes 4 from a1.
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
    // The chains began at zero in registers and are stored over the old contents, so F needs no
    // clearing beforehand, unlike in force_chunk.
    storev<V>(F + i * dim + k + v * w, a0[v]);
    if (TWO) storev<V>(F + i1 * dim + k + v * w, a1[v]);
  }
}

template <bool TWO, bool DROP>
void force_wide_all(const double* c, const double* G, double* F, size_t n, size_t dim, size_t i,
                    const unsigned char* fit) {
  // For dim = 13 this makes one sweep for co-ordinates 0 to 7, one each for 8 and 9 and for 10 and
  // 11, and a scalar one for 12.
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
  // An odd number of items leaves the last one to a sweep of its own.
  if (i < ie) force_wide_all<false, DROP>(c, G, F, n, dim, i, fit);
}

}  // namespace

void forces_sse2(const double* c, const double* G, double* F, size_t n, size_t dim, size_t ib, size_t ie,
                 const unsigned char* fit) {
  // The mask is tested for null once, here. With DROP false the kernels never look at fit, so the
  // null pointer is not followed.
  if (fit == nullptr) force_chunk<false>(c, G, F, n, dim, ib, ie, fit);
  else force_chunk<true>(c, G, F, n, dim, ib, ie, fit);
}

void forces_wide_sse2(const double* c, const double* G, double* F, size_t n, size_t dim, size_t ib, size_t ie,
                      const unsigned char* fit) {
  if (fit == nullptr) force_wide_items<false>(c, G, F, n, dim, ib, ie, fit);
  else force_wide_items<true>(c, G, F, n, dim, ib, ie, fit);
}

// ---- paths --------------------------------------------------------------------------

namespace {


// The plain forms and the two-lane ones under the signatures of StepKernels.
void distances_plain_any(const double* c, const double*, double* D, size_t n, size_t dim, size_t i, size_t jb,
                         size_t je, double* sum) {
  // The cT argument is dropped: the plain and wide entries set transposed to false, so the caller
  // need not have filled it.
  distances_plain(c, D, n, dim, i, jb, je, sum);
}
void distances_wide_sse2_any(const double* c, const double*, double* D, size_t n, size_t dim, size_t i,
                             size_t jb, size_t je, double* sum) {
  distances_wide_sse2(c, D, n, dim, i, jb, je, sum);
}

}  // namespace

// The caller has to honour the returned fields, above all transposed. The function does not ask
// the processor anything, so kernels_supported must have accepted the path before an avx2 set is
// run.
StepKernels step_kernels(KernelPath path, size_t dim) {
  switch (path) {
    case KernelPath::plain:
      return {false, distances_plain_any, rescale_plain, factors_plain, forces_plain, 1, false, nullptr, nullptr};
    case KernelPath::sse2:
      break;
    case KernelPath::avx2:
#if defined(AFFIMAP_HAVE_AVX2)
      return {true, distances_avx2, rescale_avx2, factors_avx2, forces_avx2, kForceBlock, false, partial_add_avx2,
              fit_partials_avx2};
#else
      // A build without the four-lane forms falls back to the two-lane choice below.
      break;
#endif
  }
  // Only the two-lane path depends on dim. With dim = 7 the narrow kernels are returned and cT is
  // needed; with dim = 8 the wide ones are, and it is not.
  if (dim >= kWide)
    return {false, distances_wide_sse2_any, rescale_sse2, factors_sse2, forces_wide_sse2, 2, false, nullptr, nullptr};
  // force_chunks is true only for this set, because force_before sweeps all earlier rows once per
  // range and long ranges spread that cost over more items.
  return {true, distances_sse2, rescale_sse2, factors_sse2, forces_sse2, kForceGroup, true, nullptr, nullptr};
}
