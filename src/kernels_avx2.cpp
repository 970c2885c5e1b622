// Four-lane forms of the step kernels (kernels.h), for processors with
// AVX2.  This file alone is compiled with -mavx2, and the step calls into
// it only after the processor has been asked (kernels_supported).  It must
// therefore define no function that another file could also define: no
// standard-library templates (whose out-of-line copies the linker may pick
// from here and run on any processor), only the intrinsics and its own
// helpers, which live in an unnamed namespace.
//
// Floating-point contraction stays off (-ffp-contract=off applies here as
// everywhere) and FMA is not enabled: each lane makes the IEEE operations
// of the plain form, one at a time.
#include <immintrin.h>

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "kernels.h"

using std::size_t;

namespace {

typedef __m256d V;  // four doubles; each operation is the lane's own IEEE operation

inline size_t lesser(size_t a, size_t b) { return a < b ? a : b; }

inline V load(const double* p) { return _mm256_loadu_pd(p); }
inline void store(double* p, V v) { _mm256_storeu_pd(p, v); }
inline V splat(double x) { return _mm256_set1_pd(x); }
inline V zero() { return _mm256_setzero_pd(); }

// The 4 x 4 transpose of the rows a, b, c, d: afterwards a holds their
// first lanes, b their second ones, and so on.
inline void transpose4(V& a, V& b, V& c, V& d) {
  const V t0 = _mm256_unpacklo_pd(a, b);  // a0 b0 a2 b2
  const V t1 = _mm256_unpackhi_pd(a, b);  // a1 b1 a3 b3
  const V t2 = _mm256_unpacklo_pd(c, d);  // c0 d0 c2 d2
  const V t3 = _mm256_unpackhi_pd(c, d);  // c1 d1 c3 d3
  a = _mm256_permute2f128_pd(t0, t2, 0x20);  // a0 b0 c0 d0
  b = _mm256_permute2f128_pd(t1, t3, 0x20);  // a1 b1 c1 d1
  c = _mm256_permute2f128_pd(t0, t2, 0x31);  // a2 b2 c2 d2
  d = _mm256_permute2f128_pd(t1, t3, 0x31);  // a3 b3 c3 d3
}

// All ones in the lanes whose mask byte (four consecutive bytes from p) is
// not zero.
inline V fitted(const unsigned char* p) {
  int word;
  __builtin_memcpy(&word, p, sizeof word);
  const __m256i wide = _mm256_cvtepu8_epi64(_mm_cvtsi32_si128(word));
  return _mm256_castsi256_pd(_mm256_xor_si256(_mm256_cmpeq_epi64(wide, _mm256_setzero_si256()),
                                              _mm256_set1_epi64x(-1)));
}

// Keeps a where the mask is clear, takes b where it is set.
inline V pick(V a, V b, V mask) { return _mm256_blendv_pd(a, b, mask); }

// Square roots of four sums of squares (pairs j .. j+3), stored, and folded
// into the running sum in pair order when asked.
inline void store_distances4(double* out, V sq, bool fold, double& s) {
  const V r = _mm256_sqrt_pd(sq);
  store(out, r);
  if (fold) {
    alignas(32) double v[4];
    _mm256_store_pd(v, r);
    s = v[0] + s;
    s = v[1] + s;
    s = v[2] + s;
    s = v[3] + s;
  }
}

}  // namespace

// ---- pass 1: distances ----------------------------------------------------------

void distances_avx2(const double* c, const double* cT, double* D, size_t n, size_t dim, size_t i, size_t jb,
                    size_t je, double* sum) {
  const double* ci = c + i * dim;
  double* row = D + i * n;
  const bool fold = sum != nullptr;
  double s = fold ? *sum : 0.0;
  size_t j = jb;
  for (; j + 16 <= je; j += 16) {
    V s0 = zero(), s1 = s0, s2 = s0, s3 = s0;
    for (size_t k = 0; k < dim; k++) {
      const V x = splat(ci[k]);
      const double* t = cT + k * n + j;
      const V d0 = x - load(t), d1 = x - load(t + 4), d2 = x - load(t + 8), d3 = x - load(t + 12);
      s0 = d0 * d0 + s0;
      s1 = d1 * d1 + s1;
      s2 = d2 * d2 + s2;
      s3 = d3 * d3 + s3;
    }
    store_distances4(row + j, s0, fold, s);
    store_distances4(row + j + 4, s1, fold, s);
    store_distances4(row + j + 8, s2, fold, s);
    store_distances4(row + j + 12, s3, fold, s);
  }
  for (; j + 4 <= je; j += 4) {
    V s0 = zero();
    for (size_t k = 0; k < dim; k++) {
      const V d = splat(ci[k]) - load(cT + k * n + j);
      s0 = d * d + s0;
    }
    store_distances4(row + j, s0, fold, s);
  }
  for (; j < je; j++) {
    double q = 0.0;
    for (size_t k = 0; k < dim; k++) {
      const double d = ci[k] - cT[k * n + j];
      q = d * d + q;
    }
    row[j] = std::sqrt(q);
    if (fold) s = row[j] + s;
  }
  if (fold) *sum = s;
}

// ---- pass 2 and 3: rescale, logs, factors ------------------------------------------

namespace {

// The log of this system's libm (glibc) takes one of two paths by its
// argument: a short one for arguments near 1, and its main one.  Rescaled distances fall on both sides
// at random, and the branch that chooses costs as much as the log itself
// when mispredicted.  So each stretch of a row makes its log calls in two
// groups, first the arguments near 1, then the rest; every call is still
// one call of log on one value, and the sums then take the logs in pair
// order.  (Were this interval not the library's, only the speed would
// change.)
constexpr std::uint64_t kNearLo = 0x3FEE000000000000;  // bits of 1 - 1/16
constexpr std::uint64_t kNearHi = 0x3FF1090000000000;  // bits of 1 + 0x1.09p-4
constexpr size_t kStretch = 256;

inline std::uint64_t bits_of(double x) {
  std::uint64_t u;
  __builtin_memcpy(&u, &x, sizeof u);
  return u;
}

// Offsets of the set bits of a four-bit mask, packed as four 16-bit
// numbers (unused ones 0), and their count.
constexpr std::uint64_t offsets_of(unsigned mask) {
  std::uint64_t packed = 0;
  int at = 0;
  for (unsigned b = 0; b < 4; b++)
    if (mask & (1u << b)) packed |= std::uint64_t{b} << (16 * at++);
  return packed;
}
constexpr std::uint64_t kOffsets[16] = {
    offsets_of(0), offsets_of(1), offsets_of(2),  offsets_of(3),  offsets_of(4),  offsets_of(5),
    offsets_of(6), offsets_of(7), offsets_of(8),  offsets_of(9),  offsets_of(10), offsets_of(11),
    offsets_of(12), offsets_of(13), offsets_of(14), offsets_of(15)};
constexpr unsigned char kCount[16] = {0, 1, 1, 2, 1, 2, 2, 3, 1, 2, 2, 3, 2, 3, 3, 4};

// Appends the positions t + (set bits of mask) to list[count ...]; the
// list has room for four more than it will hold.
inline void append(unsigned short* list, size_t& count, unsigned mask, size_t t) {
  const std::uint64_t packed = kOffsets[mask] + t * 0x0001000100010001ull;
  __builtin_memcpy(list + count, &packed, sizeof packed);
  count += kCount[mask];
}

// L[t] = log(v[t]) for the t < len (at most kStretch) that are fitted
// (all of them when frow is null), in two groups.
inline void logs_grouped(const double* v, double* L, size_t len, const unsigned char* frow) {
  unsigned short near[kStretch + 4], rest[kStretch + 4];
  size_t nn = 0, nr = 0;
  const __m256i lo = _mm256_set1_epi64x(static_cast<long long>(kNearLo) - 1);
  const __m256i hi = _mm256_set1_epi64x(static_cast<long long>(kNearHi));
  const V all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
  size_t t = 0;
  for (; t + 4 <= len; t += 4) {
    // As signed numbers the bits of positive doubles keep their order;
    // those of negative ones and of NaN with the sign set fall below lo.
    const __m256i x = _mm256_castpd_si256(load(v + t));
    const V close = _mm256_castsi256_pd(_mm256_and_si256(_mm256_cmpgt_epi64(x, lo), _mm256_cmpgt_epi64(hi, x)));
    const V take = frow != nullptr ? fitted(frow + t) : all;
    append(near, nn, static_cast<unsigned>(_mm256_movemask_pd(_mm256_and_pd(close, take))), t);
    append(rest, nr, static_cast<unsigned>(_mm256_movemask_pd(_mm256_andnot_pd(close, take))), t);
  }
  for (; t < len; t++) {
    if (frow != nullptr && frow[t] == 0) continue;
    const bool c = bits_of(v[t]) - kNearLo < kNearHi - kNearLo;
    append(c ? near : rest, c ? nn : nr, 1, t);
  }
  for (size_t a = 0; a < nn; a++) L[near[a]] = std::log(v[near[a]]);
  for (size_t a = 0; a < nr; a++) L[rest[a]] = std::log(v[rest[a]]);
}

}  // namespace

void rescale_avx2(double* D, double* L, size_t n, size_t ib, size_t ie, double m, const unsigned char* fit,
                  FitSums* sums) {
  const V mv = splat(m);
  // The sums in registers: through the pointer, every addition would wait
  // for the store of the one before.
  int nfit = 0;
  double logsumdist = 0.0, sumdist = 0.0, squares = 0.0;
  if (sums != nullptr) {
    nfit = sums->nfit;
    logsumdist = sums->logsumdist;
    sumdist = sums->sumdist;
    squares = sums->squares;
  }
  for (size_t i = ib; i < ie; i++) {
    double* row = D + i * n;
    double* lrow = L + i * n;
    const unsigned char* frow = fit != nullptr ? fit + i * n : nullptr;
    for (size_t jb = i + 1; jb < n; jb += kStretch) {
      const size_t je = lesser(n, jb + kStretch);
      size_t j = jb;
      for (; j + 4 <= je; j += 4) store(row + j, load(row + j) / mv);
      for (; j < je; j++) row[j] = row[j] / m;
      logs_grouped(row + jb, lrow + jb, je - jb, frow != nullptr ? frow + jb : nullptr);
      if (sums == nullptr) continue;
      for (j = jb; j < je; j++) {
        if (frow != nullptr && frow[j] == 0) continue;
        const double d = row[j];
        nfit = nfit + 1;
        logsumdist = lrow[j] + logsumdist;
        sumdist = d + sumdist;
        squares = d * d + squares;
      }
    }
  }
  if (sums != nullptr) {
    sums->nfit = nfit;
    sums->logsumdist = logsumdist;
    sums->sumdist = sumdist;
    sums->squares = squares;
  }
}

namespace {

// Whether x / b == x * (1 / b) for every x: b is a normal power of two (of
// either sign), whose reciprocal is one as well, and both products are the
// same real number rounded once.
bool power_of_two(double b) {
  const std::uint64_t u = bits_of(b);
  const std::uint64_t exponent = (u >> 52) & 0x7FF;
  return (u & 0x000FFFFFFFFFFFFFull) == 0 && exponent >= 1 && exponent <= 2045;
}

}  // namespace

void factors_avx2(const double* D, const double* P, double* G, size_t n, size_t ib, size_t ie, double aaa,
                  double bbb, const unsigned char* fit) {
  const V av = splat(aaa), bv = splat(bbb);
  // A division costs several multiplications; -b4 and the others powers of
  // two can do without.
  const bool scale = power_of_two(bbb);
  const V sv = splat(1.0 / bbb);
  for (size_t i = ib; i < ie; i++) {
    const double* drow = D + i * n;
    const double* prow = P + i * n;
    double* grow = G + i * n;
    size_t j = i + 1;
    if (fit == nullptr) {
      for (; j + 4 <= n; j += 4) {
        alignas(32) double x[4];
        _mm256_store_pd(x, scale ? (av - load(prow + j)) * sv : (av - load(prow + j)) / bv);
        const V t = _mm256_setr_pd(std::exp(x[0]), std::exp(x[1]), std::exp(x[2]), std::exp(x[3]));
        store(grow + j, t - load(drow + j));
      }
    }
    for (; j < n; j++)
      if (fit == nullptr || fit[i * n + j]) grow[j] = std::exp((aaa - prow[j]) / bbb) - drow[j];
  }
}

// ---- pass 4: forces -----------------------------------------------------------------

namespace {

// Items i0 .. i0 + 4B - 1 (B groups of four lanes, lane r of group b being
// item i0 + 4b + r) and co-ordinates k0 .. k0 + K - 1: each lane holds
// the chain of one item and one co-ordinate, in registers, over one sweep of
// all partners in the order of the plain form:
//  1. partners p < i0, factors G(p, item) from row p (four consecutive
//     items, one load);
//  2. the partners inside the block, where a lane takes the minus update
//     for partners before its item and the plus update for those after;
//  3. partners q >= i0 + 4B, factors G(item, q) from the items' own rows,
//     four partners at a time, transposed so that each vector holds one
//     partner's factors for four items.
// With DROP, a pair that is not fitted leaves its lane as it was (a blend,
// not a zero factor, which could change the sign of a zero or meet an
// infinity).
// Rows ahead of the one in hand whose factors are fetched.
constexpr size_t kAhead = 12;

template <int K, int B, bool DROP>
void force_block(const double* c, const double* G, double* F, size_t n, size_t dim, size_t i0, size_t k0,
                 const unsigned char* fit) {
  V acc[B][K], ci[B][K];
  for (int b = 0; b < B; b++) {
    alignas(32) double t[K][4];
    for (int r = 0; r < 4; r++)
      for (int k = 0; k < K; k++) t[k][r] = c[(i0 + 4 * b + r) * dim + k0 + k];
    for (int k = 0; k < K; k++) {
      ci[b][k] = _mm256_load_pd(t[k]);
      acc[b][k] = zero();
    }
  }
  // 1. p < i0: acc <- acc - g (c(p) - c(item)).
  for (size_t p = 0; p < i0; p++) {
    const double* cp = c + p * dim + k0;
    const double* gp = G + p * n + i0;
    // Each row brings new cache lines (two when the factors straddle a
    // line), too far from the last for the processor to fetch them ahead
    // on its own.
    _mm_prefetch(reinterpret_cast<const char*>(gp + kAhead * n), _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(gp + kAhead * n + 4 * B - 1), _MM_HINT_T0);
    V g[B], m[B];
    for (int b = 0; b < B; b++) {
      g[b] = load(gp + 4 * b);
      if (DROP) m[b] = fitted(fit + p * n + i0 + 4 * b);
    }
#pragma GCC unroll 16
    for (int k = 0; k < K; k++) {
      const V x = splat(cp[k]);
#pragma GCC unroll 4
      for (int b = 0; b < B; b++) {
        const V t = acc[b][k] - g[b] * (x - ci[b][k]);
        acc[b][k] = DROP ? pick(acc[b][k], t, m[b]) : t;
      }
    }
  }
  // 2. Partners inside the block, in order.
  const V lane = _mm256_setr_pd(0.0, 1.0, 2.0, 3.0);
  for (int t = 0; t < 4 * B; t++) {
    const size_t pt = i0 + t;
    const double* cp = c + pt * dim + k0;
    V gm[B], gq[B], mm[B], mq[B];
    for (int b = 0; b < B; b++) {
      // Lanes after the partner take the minus update with G(pt, item);
      // lanes before it the plus update with G(item, pt).  The other
      // entries loaded here are never used.
      const size_t first = i0 + 4 * b;
      gm[b] = load(G + pt * n + first);
      gq[b] = _mm256_setr_pd(G[first * n + pt], G[(first + 1) * n + pt], G[(first + 2) * n + pt],
                             G[(first + 3) * n + pt]);
      const V rel = lane + splat(static_cast<double>(4 * b - t));  // item - partner
      mm[b] = _mm256_cmp_pd(rel, zero(), _CMP_GT_OQ);
      mq[b] = _mm256_cmp_pd(rel, zero(), _CMP_LT_OQ);
      if (DROP) {
        const V f = fitted(fit + pt * n + first);  // the mask holds both triangles
        mm[b] = _mm256_and_pd(mm[b], f);
        mq[b] = _mm256_and_pd(mq[b], f);
      }
    }
#pragma GCC unroll 16
    for (int k = 0; k < K; k++) {
      const V x = splat(cp[k]);
#pragma GCC unroll 4
      for (int b = 0; b < B; b++) {
        const V minus = acc[b][k] - gm[b] * (x - ci[b][k]);
        const V plus = (ci[b][k] - x) * gq[b] + acc[b][k];
        acc[b][k] = pick(pick(acc[b][k], minus, mm[b]), plus, mq[b]);
      }
    }
  }
  // 3. q >= i0 + 4B: acc <- (c(item) - c(q)) g + acc.
  size_t q = i0 + 4 * B;
  for (; q + 4 <= n; q += 4) {
    V w[B][4], m[B][4];
    for (int b = 0; b < B; b++) {
      const double* g = G + (i0 + 4 * b) * n + q;
      w[b][0] = load(g);
      w[b][1] = load(g + n);
      w[b][2] = load(g + 2 * n);
      w[b][3] = load(g + 3 * n);
      transpose4(w[b][0], w[b][1], w[b][2], w[b][3]);
      if (DROP)
        for (int s = 0; s < 4; s++) m[b][s] = fitted(fit + (q + s) * n + i0 + 4 * b);
    }
    for (int s = 0; s < 4; s++) {
      const double* cq = c + (q + s) * dim + k0;
#pragma GCC unroll 16
      for (int k = 0; k < K; k++) {
        const V x = splat(cq[k]);
#pragma GCC unroll 4
        for (int b = 0; b < B; b++) {
          const V t = (ci[b][k] - x) * w[b][s] + acc[b][k];
          acc[b][k] = DROP ? pick(acc[b][k], t, m[b][s]) : t;
        }
      }
    }
  }
  for (; q < n; q++) {
    const double* cq = c + q * dim + k0;
    V w[B], m[B];
    for (int b = 0; b < B; b++) {
      const size_t first = i0 + 4 * b;
      w[b] = _mm256_setr_pd(G[first * n + q], G[(first + 1) * n + q], G[(first + 2) * n + q],
                            G[(first + 3) * n + q]);
      if (DROP) m[b] = fitted(fit + q * n + first);
    }
#pragma GCC unroll 16
    for (int k = 0; k < K; k++) {
      const V x = splat(cq[k]);
#pragma GCC unroll 4
      for (int b = 0; b < B; b++) {
        const V t = (ci[b][k] - x) * w[b] + acc[b][k];
        acc[b][k] = DROP ? pick(acc[b][k], t, m[b]) : t;
      }
    }
  }
  for (int b = 0; b < B; b++) {
    alignas(32) double t[K][4];
    for (int k = 0; k < K; k++) _mm256_store_pd(t[k], acc[b][k]);
    for (int r = 0; r < 4; r++)
      for (int k = 0; k < K; k++) F[(i0 + 4 * b + r) * dim + k0 + k] = t[k][r];
  }
}

}  // namespace

namespace {

// Lane groups per block for K co-ordinates a sweep: as many items as keep
// the chains (B K of them) within the sixteen vector registers, with room
// for the factors and the partner's co-ordinate.
constexpr int groups_for(int K) { return K <= 3 ? 4 : K <= 4 ? 3 : K <= 6 ? 2 : 1; }

// Items [ib, ie), co-ordinates [k0, k0 + K): blocks of B groups, then of
// one group, then the last few items one by one in the plain form's loop.
template <int K, bool DROP>
void force_sweep(const double* c, const double* G, double* F, size_t n, size_t dim, size_t ib, size_t ie,
                 size_t k0, const unsigned char* fit) {
  constexpr int B = groups_for(K);
  size_t i = ib;
  for (; i + 4 * B <= ie; i += 4 * B) force_block<K, B, DROP>(c, G, F, n, dim, i, k0, fit);
  for (; i + 4 <= ie; i += 4) force_block<K, 1, DROP>(c, G, F, n, dim, i, k0, fit);
  for (; i < ie; i++) {
    // A single item: its chains one by one, in the plain form's order.
    const double* ci = c + i * dim + k0;
    double f[K];
    for (int k = 0; k < K; k++) f[k] = 0.0;
    for (size_t p = 0; p < i; p++) {
      if (DROP && !fit[p * n + i]) continue;
      const double g = G[p * n + i];
      for (int k = 0; k < K; k++) f[k] = f[k] - g * (c[p * dim + k0 + k] - ci[k]);
    }
    for (size_t q = i + 1; q < n; q++) {
      if (DROP && !fit[i * n + q]) continue;
      const double g = G[i * n + q];
      for (int k = 0; k < K; k++) f[k] = (ci[k] - c[q * dim + k0 + k]) * g + f[k];
    }
    for (int k = 0; k < K; k++) F[i * dim + k0 + k] = f[k];
  }
}

template <bool DROP>
void force_sweep_any(const double* c, const double* G, double* F, size_t n, size_t dim, size_t ib, size_t ie,
                     size_t k0, size_t K, const unsigned char* fit) {
  switch (K) {
#define AFFIMAP_SWEEP(k) \
  case k:                \
    return force_sweep<k, DROP>(c, G, F, n, dim, ib, ie, k0, fit);
    AFFIMAP_SWEEP(1)
    AFFIMAP_SWEEP(2)
    AFFIMAP_SWEEP(3)
    AFFIMAP_SWEEP(4)
    AFFIMAP_SWEEP(5)
    AFFIMAP_SWEEP(6)
    AFFIMAP_SWEEP(7)
    AFFIMAP_SWEEP(8)
    AFFIMAP_SWEEP(9)
    AFFIMAP_SWEEP(10)
    AFFIMAP_SWEEP(11)
    AFFIMAP_SWEEP(12)
#undef AFFIMAP_SWEEP
  }
}

}  // namespace

void forces_avx2(const double* c, const double* G, double* F, size_t n, size_t dim, size_t ib, size_t ie,
                 const unsigned char* fit) {
  const size_t sweeps = (dim + kSweepMax - 1) / kSweepMax;
  for (size_t s = 0; s < sweeps; s++) {
    const size_t k0 = s * dim / sweeps, k1 = (s + 1) * dim / sweeps;
    if (fit == nullptr) force_sweep_any<false>(c, G, F, n, dim, ib, ie, k0, k1 - k0, fit);
    else force_sweep_any<true>(c, G, F, n, dim, ib, ie, k0, k1 - k0, fit);
  }
}

// ---- sums a block at a time ----------------------------------------------------------

namespace {

// One Partial in four lanes: each lane sums its own terms' whole numbers
// of units (exactly: the check when the block is added keeps them below
// 2^53), and marks a term that makes the block unusable.
struct Lanes {
  V scale, units = zero(), reach = zero(), bad = zero();
  explicit Lanes(int e) : scale(splat(__builtin_ldexp(1.0, 52 - e))) {}
  void add(V x) {
    const V magnitude = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFF));
    const V y = x * scale;
    const V r = _mm256_round_pd(y, _MM_FROUND_TO_NEAREST_INT | _MM_FROUND_NO_EXC);
    const V half = _mm256_cmp_pd(_mm256_and_pd(y - r, magnitude), splat(0.5), _CMP_EQ_OQ);
    const V big = _mm256_cmp_pd(_mm256_and_pd(y, magnitude), splat(0x1p52), _CMP_NLT_UQ);  // NaN too
    bad = _mm256_or_pd(bad, _mm256_or_pd(half, big));
    units = units + r;
    reach = reach + _mm256_and_pd(r, magnitude);
  }
  // Into p, lane by lane (exact while the lanes stay below 2^53).
  void into(Partial& p) const {
    alignas(32) double u[4], m[4];
    _mm256_store_pd(u, units);
    _mm256_store_pd(m, reach);
    p.units = u[0] + p.units;
    p.units = u[1] + p.units;
    p.units = u[2] + p.units;
    p.units = u[3] + p.units;
    p.reach = m[0] + p.reach;
    p.reach = m[1] + p.reach;
    p.reach = m[2] + p.reach;
    p.reach = m[3] + p.reach;
    if (_mm256_movemask_pd(bad) != 0) p.usable = false;
  }
};

// The last terms of a row, in lanes of their own with zeros beside them
// (a zero term adds nothing), so that every term goes through Lanes.
inline V tail(const double* x, size_t len) {
  alignas(32) double t[4] = {0.0, 0.0, 0.0, 0.0};
  for (size_t k = 0; k < len; k++) t[k] = x[k];
  return _mm256_load_pd(t);
}

}  // namespace

void partial_add_avx2(Partial& p, const double* x, size_t len) {
  if (p.e == kNoBinade) {
    p.usable = false;
    return;
  }
  Lanes lanes(p.e);
  size_t t = 0;
  for (; t + 4 <= len; t += 4) lanes.add(load(x + t));
  if (t < len) lanes.add(tail(x + t, len - t));
  lanes.into(p);
}

void fit_partials_avx2(const double* D, const double* L, size_t n, size_t ib, size_t ie, const unsigned char* fit,
                       FitPartials* p) {
  const bool some = p->logs.e != kNoBinade && p->dists.e != kNoBinade && p->squares.e != kNoBinade;
  if (!some) p->logs.usable = false;
  Lanes logs(some ? p->logs.e : 0), dists(some ? p->dists.e : 0), squares(some ? p->squares.e : 0);
  int nfit = 0;
  for (size_t i = ib; i < ie; i++) {
    const double* drow = D + i * n;
    const double* lrow = L + i * n;
    const unsigned char* frow = fit != nullptr ? fit + i * n : nullptr;
    size_t j = i + 1;
    auto take = [&](V d, V l, V keep) {
      // A pair left out adds a zero to each sum (its log may be anything).
      d = _mm256_and_pd(d, keep);
      l = _mm256_and_pd(l, keep);
      nfit += kCount[_mm256_movemask_pd(keep)];
      if (!some) return;
      logs.add(l);
      dists.add(d);
      squares.add(d * d);
    };
    const V all = _mm256_castsi256_pd(_mm256_set1_epi64x(-1));
    for (; j + 4 <= n; j += 4) take(load(drow + j), load(lrow + j), frow != nullptr ? fitted(frow + j) : all);
    if (j < n) {
      alignas(32) double keep[4] = {0.0, 0.0, 0.0, 0.0};
      for (size_t k = 0; j + k < n; k++)
        if (frow == nullptr || frow[j + k] != 0) __builtin_memset(&keep[k], 0xFF, sizeof keep[k]);
      take(tail(drow + j, n - j), tail(lrow + j, n - j), _mm256_load_pd(keep));
    }
  }
  p->nfit = p->nfit + nfit;
  if (!some) return;
  logs.into(p->logs);
  dists.into(p->dists);
  squares.into(p->squares);
}
