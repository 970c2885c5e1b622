// Triangle exponent search.
//
// Every ordered triple (i, j, k) of distinct items is a visit, in the order
// i, then j, then k.  A visit takes A = m(j,k), B = m(i,k), C = m(i,j), skips
// when two of them are equal, moves the smallest into A, and with the implied
// sides X = (1/A)^p, Y = (1/B)^p, Z = (1/C)^p tests whether the triangle holds
// (Y + Z > X) at the current power p.  A visit that does not hold is a
// violation: it records its triangle and bisects p down towards the power at
// which X first exceeds Y + Z.  The exponent is 1/p.
//
// Termination.  Three loops of the search have no bound of their own:
//  - the doubling of the first power runs until X > Y + Z;
//  - the halving of lo runs until the triangle holds at lo;
//  - the bisection runs until p - lo < 0.0001.
// The halving always ends: at lo = 0 every side is pow(x, 0) = 1 and
// 1 + 1 > 1.  The other two stop early only in states from which they would
// never end:
//  - Doubling also stops once X is zero or Y + Z is infinite, and at
//    p = 2^1023.  The powers 2, 4, 8, ... are even and the affinities not
//    NaN (a NaN fails at power 1 already), so every side is >= 0 or +inf.
//    A zero X stays zero at every larger power, and an infinite Y + Z stays
//    infinite (an infinite side stays infinite, and a finite side above half
//    the largest double overflows at the next doubling), so X > Y + Z could
//    never become true.  Past 2^1023, p becomes infinite, and from there the
//    search never ends: either the doubling goes on for ever, or the halving
//    starts from lo = inf, which stays inf.
//  - Bisection also stops when a step would leave p and lo as they are
//    (mid rounds to the end it replaces: adjacent doubles further apart than
//    0.0001), since the same step would then repeat for ever, and when it
//    would set p to infinity (p + lo overflowed), after which it repeats for
//    ever as well.
// So every input on which the unbounded loops end gets the same bits.
//
// Speed.  The straightforward search makes three pow calls per visit.  The
// fast one keeps the implied sides of pairs at the current power in an
// N x N matrix, recomputed only when p changes (only a violation changes
// it), and scans for the next violating visit with loads, compares and one
// addition per visit, four visits to a vector, over threads that take units
// of consecutive blocks (values of i) in order.  The violations themselves
// are processed one at a time, in visit order, by the same code as in the
// straightforward search, so the sequence of powers is the same.  Three
// facts shrink the scan further:
//  - The smallest and largest side of rows i and j bound every visit
//    (i, j, k): when the sums of the smaller sides exceed the largest ones
//    (pairholds, rowholds), no k can violate, and the row is passed over
//    whole.  Bounds that follow from each row's extreme affinities (two pow
//    calls a row at each power) settle nearly every row at the powers the
//    search reaches, so rows of sides are computed only for the few that
//    need a scan, when a scan first needs them; those pow calls are then
//    most of the work.
//  - For a symmetric matrix the holding test of a visit does not depend on
//    the order in which it takes its triangle (the smallest affinity is the
//    same, Y + Z = Z + Y exactly, ties and NaN are properties of the three
//    values).  So a scan, which runs at one power, tests each triangle only
//    at its first visit in the scan; the later ones hold if that one held.
//  - A visit with a NaN affinity is a violation at every power but never
//    moves p: the halving ends only at lo = 0, and no midpoint ever has
//    X > Y + Z.  So such visits matter only for the recorded triangle, and
//    only the last of them can; it is found by a backward scan.
#include "exponent.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "parallel.h"
#include "utils.h"

namespace {

// A visit after the exchange: the affinities in test order and the
// candidate triangle in recording order.
struct Visit {
  double a, b, c;
  int t0, t1, t2;
};

Visit readvisit(const double* m, int n, int i, int j, int k) {
  Visit v{m[j * n + k], m[i * n + k], m[i * n + j], j, k, i};
  if (v.a >= v.b && v.c >= v.b) {
    std::swap(v.a, v.b);
    v.t0 = i;
    v.t1 = k;
    v.t2 = j;
  } else if (v.a >= v.c && v.b >= v.c) {
    std::swap(v.a, v.c);
    v.t0 = k;
    v.t1 = j;
    v.t2 = i;
  }
  return v;
}

bool tied(double a, double b, double c) { return a == b || a == c || b == c; }

bool hasnan(double a, double b, double c) { return a != a || b != b || c != c; }

struct Sides {
  double x, y, z;
};

Sides sides(const Visit& v, double q) {
  return {std::pow(1.0 / v.a, q), std::pow(1.0 / v.b, q), std::pow(1.0 / v.c, q)};
}

bool holds(const Visit& v, double q) {
  Sides s = sides(v, q);
  return s.y + s.z > s.x;
}

bool fails(const Visit& v, double q) {
  Sides s = sides(v, q);
  return s.x > s.y + s.z;
}

// The first power, set by the first visit that is not skipped.
double firstpower(const Visit& v) {
  double p = 1.0;
  if (!holds(v, p)) return p;
  for (;;) {
    p = p + p;
    Sides s = sides(v, p);
    double yz = s.y + s.z;
    if (s.x > yz) break;
    // From here X > Y + Z can never become true (see the top of the file).
    if (s.x == 0.0 || yz == HUGE_VAL || p >= 0x1p1023) break;
  }
  return p;
}

// A violating visit at power p: returns the new power.
double violation(const Visit& v, double p) {
  double lo = p;
  do lo = lo / 2; while (!holds(v, lo));
  do {
    double mid = (p + lo) / 2;
    if (fails(v, mid)) {
      if (mid == p || mid == HUGE_VAL) break;  // would repeat for ever
      p = mid;
    } else {
      if (mid == lo) break;  // would repeat for ever
      lo = mid;
    }
  } while (!(p - lo < 0.0001));
  return p;
}

using Pos = std::int64_t;  // (i*n + j)*n + k: the visit order

struct Triple {
  int i, j, k;
};

Triple decode(Pos pos, int n) {
  return {static_cast<int>(pos / n / n), static_cast<int>(pos / n % n), static_cast<int>(pos % n)};
}

Pos encode(int n, int i, int j, int k) { return (static_cast<Pos>(i) * n + j) * n + k; }

// The first visit at or after pos that is not skipped, or -1.
Pos firstqualifying(const double* m, int n, Pos pos) {
  for (Triple t = decode(pos, n); t.i < n; t.i++, t.j = 0, t.k = 0)
    for (; t.j < n; t.j++, t.k = 0) {
      if (t.j == t.i) continue;
      const double c = m[t.i * n + t.j];
      for (; t.k < n; t.k++) {
        if (t.k == t.i || t.k == t.j) continue;
        if (!tied(m[t.j * n + t.k], m[t.i * n + t.k], c)) return encode(n, t.i, t.j, t.k);
      }
    }
  return -1;
}

// The last visit that is not skipped and has a NaN affinity, or -1.
Pos lastnanvisit(const double* m, int n) {
  bool any = false;
  for (int r = 0; r < n && !any; r++)
    for (int c = 0; c < n && !any; c++) any = c != r && std::isnan(m[r * n + c]);
  if (!any) return -1;
  for (int i = n - 1; i >= 0; i--)
    for (int j = n - 1; j >= 0; j--) {
      if (j == i) continue;
      const double c = m[i * n + j];
      for (int k = n - 1; k >= 0; k--) {
        if (k == i || k == j) continue;
        double a = m[j * n + k], b = m[i * n + k];
        if (hasnan(a, b, c) && !tied(a, b, c)) return encode(n, i, j, k);
      }
    }
  return -1;
}

bool issymmetric(const double* m, int n) {
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++)
      if (std::memcmp(&m[i * n + j], &m[j * n + i], sizeof(double)) != 0) return false;
  return true;
}

// The fast search's state: the power, and the implied sides at it.  Rows
// of sides are computed when a scan first needs them at the current power;
// bounds that come from each row's extreme affinities decide, without any
// side, that most rows are never needed (pairholds).
struct Search {
  const double* m = nullptr;
  int n = 0;
  bool symmetric = false;
  int threads = 1;
  int nearrows = 0;
  int group = 1;
  KernelPath path = KernelPath::sse2;  // the scan's vector forms
  double p = 1.0;
  std::vector<double> s;       // s[r*n + c] = pow(1.0 / m[r*n + c], p) in the rows computed at p
  std::vector<double> lo, hi;  // bounds of each computed row of s (see rowholds)
  // Each row's affinities off the diagonal, NaN left out: whether all are
  // above zero, and the smallest and largest.
  std::vector<unsigned char> positive;
  std::vector<double> amin, amax;
  std::vector<double> blo, bhi;  // bounds of each row's sides at p, from amin and amax
  double at = std::numeric_limits<double>::quiet_NaN();  // the power of the rows and bounds
  // Each row: 0 not computed at p, 1 being computed, 2 computed.
  std::unique_ptr<std::atomic<unsigned char>[]> state;
};

void affinityranges(Search& st) {
  const int n = st.n;
  st.positive.assign(n, 1);
  st.amin.assign(n, HUGE_VAL);
  st.amax.assign(n, -HUGE_VAL);
  for (int r = 0; r < n; r++) {
    const double* mr = st.m + static_cast<std::size_t>(r) * n;
    for (int c = 0; c < n; c++) {
      if (c == r || mr[c] != mr[c]) continue;
      if (!(mr[c] > 0.0)) st.positive[r] = 0;
      st.amin[r] = std::min(st.amin[r], mr[c]);
      st.amax[r] = std::max(st.amax[r], mr[c]);
    }
  }
}

// Bounds of row r's sides at the current power from its extreme
// affinities.  With all of them above zero, 1/a and (1/a)^p (p > 0) grow
// as a falls, so the sides lie between those of amax and amin; libm's pow
// is off by less than an ulp, and the margins of 2^-30 take in far more.
// Sides that are not normal numbers get bounds of 0 and 2^-1000.  A row
// with an affinity of zero or below gets bounds that prove nothing; a row
// without any affinity but NaN, bounds that prove everything (none of its
// visits is ever reported by a scan).
void marginbounds(Search& st, int r) {
  if (!st.positive[r]) {
    st.blo[r] = -HUGE_VAL;
    st.bhi[r] = HUGE_VAL;
    return;
  }
  if (!(st.amin[r] <= st.amax[r])) {
    st.blo[r] = HUGE_VAL;
    st.bhi[r] = -HUGE_VAL;
    return;
  }
  const double l = std::pow(1.0 / st.amax[r], st.p), h = std::pow(1.0 / st.amin[r], st.p);
  st.blo[r] = l < 0x1p-1000 ? 0.0 : l * (1.0 - 0x1p-30);
  st.bhi[r] = h < 0x1p-1000 ? 0x1p-1000 : h * (1.0 + 0x1p-30);
}

// At a new power: no row is computed, and the bounds are brought to it.
void newpower(Search& st) {
  if (st.at == st.p) return;
  for (int r = 0; r < st.n; r++) {
    st.state[r].store(0, std::memory_order_relaxed);
    marginbounds(st, r);
  }
  st.at = st.p;
}

// The smallest and largest side of row r, over the entries whose affinity
// is not NaN (visits with a NaN affinity are never reported by a scan).  A
// side that is NaN makes the bounds -inf and +inf, which prove nothing.
void rowbounds(Search& st, int r) {
  const int n = st.n;
  const double* mr = st.m + static_cast<std::size_t>(r) * n;
  const double* sr = st.s.data() + static_cast<std::size_t>(r) * n;
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  for (int c = 0; c < n; c++) {
    if (c == r || mr[c] != mr[c]) continue;
    const double v = sr[c];
    if (v != v) {
      lo = -HUGE_VAL;
      hi = HUGE_VAL;
      break;
    }
    lo = std::min(lo, v);
    hi = std::max(hi, v);
  }
  st.lo[r] = lo;
  st.hi[r] = hi;
}

void computerow(Search& st, int r) {
  const int n = st.n;
  const double* mr = st.m + static_cast<std::size_t>(r) * n;
  double* sr = st.s.data() + static_cast<std::size_t>(r) * n;
  for (int c = 0; c < n; c++)
    if (c != r) sr[c] = std::pow(1.0 / mr[c], st.p);
  rowbounds(st, r);
}

// Row r of sides at the current power, computed by whichever thread asks
// first while the others wait for it.
void ensurerow(Search& st, int r) {
  std::atomic<unsigned char>& state = st.state[r];
  if (state.load(std::memory_order_acquire) == 2) return;
  unsigned char idle = 0;
  if (state.compare_exchange_strong(idle, 1, std::memory_order_acq_rel)) {
    computerow(st, r);
    state.store(2, std::memory_order_release);
    return;
  }
  while (state.load(std::memory_order_acquire) != 2) std::this_thread::yield();
}

// Whether every visit (i, j, k) holds, from bounds of the sides of rows i
// and j.  Whatever the exchange, the tested side x is one of sa = s(j,k),
// sb = s(i,k) and sc = s(i,j), and y + z the sum of the other two; with
// sa in [lo_j, hi_j] and sb, sc in [lo_i, hi_i], and rounding never turning
// a larger sum into a smaller one:
//  - x = sc:  y + z = sa + sb >= lo_i + lo_j;
//  - x = sa:  y + z = sb + sc >= lo_i + sc, and sa <= hi_j;
//  - x = sb:  y + z = sa + sc >= lo_j + sc, and sb <= hi_i.
// So when each lower sum exceeds its x bound, no visit of the row violates.
// pairholds needs no side (sc in [lo_i, hi_i]); rowholds takes sc, and the
// exact bounds of the rows already computed.  At the powers the search
// reaches nearly every row passes one or the other, and the rows of sides
// are computed only for those that do not.
bool pairholds(const Search& st, int i, int j) {
  const double li = st.blo[i], lj = st.blo[j];
  return li + lj > st.bhi[i] && li + li > st.bhi[j];
}

bool rowholds(const Search& st, int i, int j) {
  const bool ri = st.state[i].load(std::memory_order_acquire) == 2;
  const bool rj = st.state[j].load(std::memory_order_acquire) == 2;
  const double sc = ri ? st.s[static_cast<std::size_t>(i) * st.n + j]
                       : std::pow(1.0 / st.m[static_cast<std::size_t>(i) * st.n + j], st.p);
  const double li = ri ? st.lo[i] : st.blo[i], hi = ri ? st.hi[i] : st.bhi[i];
  const double lj = rj ? st.lo[j] : st.blo[j], hj = rj ? st.hi[j] : st.bhi[j];
  return li + lj > sc && li + sc > hj && lj + sc > hi;
}

// Whether visit (i, j, k) is a violation that can move the power, from the
// affinities a = m(j,k), b = m(i,k), c = m(i,j) and their sides sa, sb, sc:
// the test of holds() on precomputed sides, without branches, since the
// exchange goes either way at random.  Ties skip; NaN visits are left to
// lastnanvisit.
inline bool violates(double a, double b, double c, double sa, double sb, double sc) {
  const bool skip = (a == b) | (a == c) | (b == c) | (a != a) | (b != b) | (c != c);
  const bool swapb = (a >= b) & (c >= b);
  const bool swapc = !swapb & (a >= c) & (b >= c);
  const double x = swapb ? sb : swapc ? sc : sa;
  const double y = swapb ? sa : sb;
  const double z = swapc ? sa : sc;
  return !skip & !(y + z > x);
}

// Vectors of four visits; every lane does exactly the scalar operations of
// violates() (compares, selects, one addition).
typedef double Vec4 __attribute__((vector_size(32)));
typedef long long Mask4 __attribute__((vector_size(32)));

// The first k in [kb, ke) whose visit (i, j, k) violates, or -1; the span
// must not contain i or j.  Row i's c = m(i,j) must not be NaN.  Compiled
// twice below, for two-lane and for four-lane vectors; the search's kernel
// path chooses, as the step's does.
inline __attribute__((always_inline)) int scanvectors(const Search& st, int i, int j, int kb, int ke) {
  const std::size_t n = st.n;
  const double* mi = st.m + i * n;
  const double* mj = st.m + j * n;
  const double* si = st.s.data() + i * n;
  const double* sj = st.s.data() + j * n;
  const double c = mi[j], sc = si[j];
  const Vec4 c4 = {c, c, c, c}, sc4 = {sc, sc, sc, sc};
  int k = kb;
  // Violations are rare: test eight visits at a time, then find the first.
  for (; k + 8 <= ke; k += 8) {
    Mask4 bad = {0, 0, 0, 0};
    for (int h = k; h < k + 8; h += 4) {
      Vec4 a, b, sa, sb;
      std::memcpy(&a, mj + h, sizeof a);
      std::memcpy(&b, mi + h, sizeof b);
      std::memcpy(&sa, sj + h, sizeof sa);
      std::memcpy(&sb, si + h, sizeof sb);
      const Mask4 skip = (a == b) | (a == c4) | (b == c4) | (a != a) | (b != b);
      const Mask4 swapb = (a >= b) & (c4 >= b);
      const Mask4 swapc = ~swapb & (a >= c4) & (b >= c4);
      const Vec4 x = swapb ? sb : swapc ? sc4 : sa;
      const Vec4 y = swapb ? sa : sb;
      const Vec4 z = swapc ? sa : sc4;
      bad |= ~skip & ~(y + z > x);
    }
    if ((bad[0] | bad[1] | bad[2] | bad[3]) != 0) break;
  }
  for (; k < ke; k++)
    if (violates(mj[k], mi[k], c, sj[k], si[k], sc)) return k;
  return -1;
}

int scanplain(const Search& st, int i, int j, int kb, int ke) {
  const std::size_t n = st.n;
  const double* mi = st.m + i * n;
  const double* mj = st.m + j * n;
  const double* si = st.s.data() + i * n;
  const double* sj = st.s.data() + j * n;
  const double c = mi[j], sc = si[j];
  for (int k = kb; k < ke; k++)
    if (violates(mj[k], mi[k], c, sj[k], si[k], sc)) return k;
  return -1;
}

int scantwo(const Search& st, int i, int j, int kb, int ke) { return scanvectors(st, i, j, kb, ke); }

#if defined(AFFIMAP_HAVE_AVX2)
__attribute__((target("avx2"))) int scanfour(const Search& st, int i, int j, int kb, int ke) {
  return scanvectors(st, i, j, kb, ke);
}
#endif

int scanrange(const Search& st, int i, int j, int kb, int ke) {
  switch (st.path) {
    case KernelPath::plain:
      return scanplain(st, i, j, kb, ke);
    case KernelPath::avx2:
#if defined(AFFIMAP_HAVE_AVX2)
      return scanfour(st, i, j, kb, ke);
#endif
    case KernelPath::sse2:
      break;
  }
  return scantwo(st, i, j, kb, ke);
}

// The first k in [kb, ke), other than i and j, whose visit violates, or -1.
int scanspan(const Search& st, int i, int j, int kb, int ke) {
  if (st.m[i * st.n + j] != st.m[i * st.n + j]) return -1;  // all NaN visits
  const int lo = std::min(i, j), hi = std::max(i, j);
  const int pieces[3][2] = {{kb, std::min(ke, lo)}, {std::max(kb, lo + 1), std::min(ke, hi)}, {std::max(kb, hi + 1), ke}};
  for (auto [b, e] : pieces) {
    if (b >= e) continue;
    int k = scanrange(st, i, j, b, e);
    if (k >= 0) return k;
  }
  return -1;
}

// The spans of k that row (i, j) must examine for a scan that started at
// visit v (i >= v.i, and (i, j) not before (v.i, v.j)).  Without dedupe
// that is every k from v.k on.  With dedupe, a visit is left out when an
// earlier visit of the same triangle lies at or after v: that one was
// tested at this power already, and this one gives the same answer.  The
// visit before (i, j, k) of its triangle is (i, k, j) when j > k, and for
// j < k it is none when i < j, (j, k, i) when j < i < k, and (k, i, j)
// when k < i.
int rowspans(int n, int i, int j, Triple v, bool dedupe, int span[2][2]) {
  const int kstart = (i == v.i && j == v.j) ? v.k : 0;
  if (!dedupe) {
    span[0][0] = kstart;
    span[0][1] = n;
    return 1;
  }
  int count = 0;
  auto add = [&](int b, int e) {
    if (b < e) {
      span[count][0] = b;
      span[count][1] = e;
      count++;
    }
  };
  if (i == v.i) {
    // k < j: the earlier visit (i, k, j) is before v when (k, j) < (v.j, v.k).
    add(kstart, std::min(j, v.j + (j < v.k ? 1 : 0)));
    add(std::max(kstart, j + 1), n);
  } else if (j > i) {
    add(j + 1, n);  // first visits of their triangles; k < j repeats (i, k, j)
  } else if (j == v.i) {
    // k > i: the earlier visit (j, k, i) is before v when (k, i) < (v.j, v.k).
    add(i + 1, std::max(i + 1, v.j + (i < v.k ? 1 : 0)));
  } else if (j < v.i) {
    // j < k < i: the earlier visit (k, i, j) is before v when k < v.i, or
    // k = v.i and (i, j) < (v.j, v.k); k > i: (j, k, i) is before v.
    add(j + 1, v.i + ((i < v.j || (i == v.j && j < v.k)) ? 1 : 0));
    add(i + 1, n);
  }
  return count;
}

// Scans row (i, j); returns the position of its first violation or -1.
// Computes the rows of sides it needs.
Pos scanrow(Search& st, int i, int j, Triple v) {
  int span[2][2];
  int count = rowspans(st.n, i, j, v, st.symmetric, span);
  const double c = st.m[static_cast<std::size_t>(i) * st.n + j];
  if (count == 0 || c != c || pairholds(st, i, j) || rowholds(st, i, j)) return -1;
  ensurerow(st, i);
  ensurerow(st, j);
  for (int q = 0; q < count; q++) {
    int k = scanspan(st, i, j, span[q][0], span[q][1]);
    if (k >= 0) return encode(st.n, i, j, k);
  }
  return -1;
}

constexpr int kNone = std::numeric_limits<int>::max();

// The first violation in blocks [ib, ie) of a far scan from v, whose block
// v.i starts at row `first`; -1 if none, or once a unit before u has one.
// Rows run outermost, so that a row of m and of the sides is read once for
// all blocks of the unit rather than once per block.
Pos scanunit(Search& st, int ib, int ie, int first, Triple v, int u, const std::atomic<int>& best) {
  Pos found = -1;
  int end = ie;  // blocks from here on cannot hold an earlier violation
  for (int j = 0; j < st.n && ib < end; j++) {
    if (best.load(std::memory_order_relaxed) < u) return -1;
    for (int i = ib; i < end; i++) {
      if (i == j || (i == v.i && j < first)) continue;
      Pos pos = scanrow(st, i, j, v);
      if (pos >= 0) {
        found = pos;
        end = i;
      }
    }
  }
  return found;
}

// The first violating visit at or after v at the current power, or -1.
Pos nextviolation(Search& st, Triple v) {
  const int n = st.n;
  if (v.i >= n) return -1;
  newpower(st);
  // Near scan: a few rows of the current block on this thread alone, since
  // after a violation the next one is often close by.
  int j = v.j;
  for (int rows = 0; j < n && rows < st.nearrows; j++) {
    if (j == v.i) continue;
    Pos found = scanrow(st, v.i, j, v);
    if (found >= 0) return found;
    rows++;
  }
  // Far scan: unit 0 is the rest of block v.i, from row `first`; then units
  // of `group` blocks.  Units are taken in order, so when the lowest unit
  // with a violation is known every unit before it has been scanned through.
  const int first = j;
  const int units = 1 + (n - v.i - 1 + st.group - 1) / st.group;
  std::vector<Pos> found(units, -1);
  std::atomic<int> next{0}, best{kNone};
  par::share(st.threads, [&](std::size_t) {
    for (int u; (u = next.fetch_add(1)) < units && u < best.load();) {
      const int ib = u == 0 ? v.i : v.i + 1 + (u - 1) * st.group;
      const int ie = u == 0 ? v.i + 1 : std::min(n, ib + st.group);
      Pos pos = scanunit(st, ib, ie, first, v, u, best);
      if (pos < 0) continue;
      found[u] = pos;
      for (int b = best.load(); u < b && !best.compare_exchange_weak(b, u);) {
      }
    }
  });
  return best.load() == kNone ? -1 : found[best.load()];
}

void record(const Visit& v, int* t0, int* t1, int* t2) {
  *t0 = v.t0;
  *t1 = v.t1;
  *t2 = v.t2;
}

}  // namespace

void setexponent_reference(const double* m, int n, double* bbb, int* t0, int* t1, int* t2) {
  double p = -1.0;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      if (j == i) continue;
      for (int k = 0; k < n; k++) {
        if (k == i || k == j) continue;
        Visit v = readvisit(m, n, i, j, k);
        if (tied(v.a, v.b, v.c)) continue;
        if (p < 0) p = firstpower(v);
        if (holds(v, p)) continue;
        record(v, t0, t1, t2);
        p = violation(v, p);
      }
    }
  *bbb = 1.0 / p;
}

void setexponent_skipping(const double* m, int n, const unsigned char* skip, double* bbb, int* t0, int* t1,
                          int* t2) {
  // The visits of setexponent_reference but for those that take a skipped
  // pair.  A visit's test reads its three sides from rows of sides kept at
  // the current power (pow of the same arguments, so the same bits), which
  // are computed again for a row when the power has changed since.  As in
  // the fast search, bounds of each row's sides from its extreme
  // affinities (with margins that take in pow's error) pass over every
  // visit (i, j, k) at once when the smallest side of rows i and j, doubled,
  // exceeds their largest: then every such triangle holds.
  const std::size_t nn = static_cast<std::size_t>(n);
  std::vector<double> sides(nn * nn, 0.0);
  std::vector<double> rowpower(nn, std::numeric_limits<double>::quiet_NaN());
  std::vector<double> amin(nn, HUGE_VAL), amax(nn, -HUGE_VAL), blo(nn), bhi(nn);
  std::vector<unsigned char> bounded(nn, 1);
  for (int r = 0; r < n; r++)
    for (int c = 0; c < n; c++) {
      const double v = m[static_cast<std::size_t>(r) * nn + c];
      if (c == r || skip[static_cast<std::size_t>(r) * nn + c]) continue;
      if (!(v > 0.0)) bounded[r] = 0;  // zero, negative or NaN: no bound proves anything
      amin[r] = std::min(amin[r], v);
      amax[r] = std::max(amax[r], v);
    }
  double p = -1.0, boundpower = std::numeric_limits<double>::quiet_NaN();
  auto bounds = [&] {
    if (boundpower == p) return;
    for (int r = 0; r < n; r++) {
      if (!bounded[r] || !(amin[r] <= amax[r])) {
        blo[r] = -HUGE_VAL;
        bhi[r] = HUGE_VAL;
        continue;
      }
      const double l = std::pow(1.0 / amax[r], p), h = std::pow(1.0 / amin[r], p);
      blo[r] = l < 0x1p-1000 ? 0.0 : l * (1.0 - 0x1p-30);
      bhi[r] = h < 0x1p-1000 ? 0x1p-1000 : h * (1.0 + 0x1p-30);
    }
    boundpower = p;
  };
  auto row = [&](int r) {
    double* sr = sides.data() + static_cast<std::size_t>(r) * nn;
    if (!(rowpower[r] == p)) {
      for (int c = 0; c < n; c++)
        if (c != r) sr[c] = std::pow(1.0 / m[static_cast<std::size_t>(r) * nn + c], p);
      rowpower[r] = p;
    }
    return sr;
  };
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++) {
      if (j == i || skip[static_cast<std::size_t>(i) * nn + j]) continue;
      if (p > 0) {
        bounds();
        const double lo = std::min(blo[i], blo[j]), hi = std::max(bhi[i], bhi[j]);
        if (lo + lo > hi) continue;
      }
      for (int k = 0; k < n; k++) {
        if (k == i || k == j) continue;
        if (skip[static_cast<std::size_t>(j) * nn + k] || skip[static_cast<std::size_t>(i) * nn + k]) continue;
        Visit v = readvisit(m, n, i, j, k);
        if (tied(v.a, v.b, v.c)) continue;
        if (p < 0) p = firstpower(v);
        const double* si = row(i);
        const double* sj = row(j);
        // The sides of A = m(j,k), B = m(i,k), C = m(i,j), exchanged as
        // readvisit exchanged the affinities.
        double x = sj[k], y = si[k], z = si[j];
        if (v.t0 == i) std::swap(x, y);
        else if (v.t0 == k) std::swap(x, z);
        if (y + z > x) continue;
        record(v, t0, t1, t2);
        p = violation(v, p);
      }
    }
  *bbb = 1.0 / p;
}

void setexponent_tuned(const double* m, int n, double* bbb, int* t0, int* t1, int* t2,
                       const ExponentTuning& tuning) {
  *bbb = -1.0;
  if (n < 3) return;
  Pos pos = firstqualifying(m, n, 0);
  if (pos < 0) return;
  // A unit's rows of m and of the sides should stay in the cache while the
  // other rows stream past: about 512 KiB of them.
  const int group = tuning.group > 0 ? tuning.group : std::clamp((1 << 15) / n, 1, 16);
  Search st;
  st.m = m;
  st.n = n;
  st.symmetric = issymmetric(m, n);
  st.threads = std::max(tuning.threads, 1);
  st.nearrows = std::max(tuning.nearrows, 0);
  st.group = group;
  st.path = kernels_supported(tuning.path) ? tuning.path : KernelPath::sse2;
  st.p = 1.0;
  // The first visit sets the power; with a NaN it is 1 and the visit is
  // one of the NaN violations handled at the end.
  Triple t = decode(pos, n);
  Visit v = readvisit(m, n, t.i, t.j, t.k);
  Pos last = -1;  // the last violation that is not a NaN visit
  if (!hasnan(v.a, v.b, v.c)) {
    st.p = firstpower(v);
    if (!holds(v, st.p)) {
      record(v, t0, t1, t2);
      last = pos;
      st.p = violation(v, st.p);
    }
  }
  st.s.assign(static_cast<std::size_t>(n) * n, 0.0);
  st.lo.assign(n, 0.0);
  st.hi.assign(n, 0.0);
  st.blo.assign(n, 0.0);
  st.bhi.assign(n, 0.0);
  st.state = std::make_unique<std::atomic<unsigned char>[]>(n);
  affinityranges(st);
  while ((pos = nextviolation(st, decode(pos + 1, n))) >= 0) {
    t = decode(pos, n);
    v = readvisit(m, n, t.i, t.j, t.k);
    record(v, t0, t1, t2);
    last = pos;
    st.p = violation(v, st.p);
  }
  Pos nanpos = lastnanvisit(m, n);
  if (nanpos > last) {
    t = decode(nanpos, n);
    record(readvisit(m, n, t.i, t.j, t.k), t0, t1, t2);
  }
  *bbb = 1.0 / st.p;
}

void setexponent(const double* m, int n, double* bbb, int* t0, int* t1, int* t2, int threads, KernelPath path) {
  // Threads pay off only once the scans are long; the result is the same.
  ExponentTuning tuning;
  tuning.path = path;
  tuning.threads = n < 256 ? 1 : threads > 0 ? threads : par::default_threads();
  setexponent_tuned(m, n, bbb, t0, t1, t2, tuning);
}
