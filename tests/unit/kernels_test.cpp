// The vector forms of the step kernels (two-lane and, where the processor
// has AVX2, four-lane) against their plain forms, bit for bit, over sizes
// around every block and lane boundary; and the choice of path.
#include <gtest/gtest.h>

#include <cmath>
#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "helpers.h"
#include "kernels.h"

namespace {

using std::size_t;
using testutil::bits;

bool avx2() { return kernels_supported(KernelPath::avx2); }

struct Case {
  const char* name;
  size_t n, dim;
  double zeros;  // share of pairs left out by the mask
};

// Item counts below, at and past the blocks of eight pairs and of eight
// items; co-ordinates odd and even, below and past the wide kernels' blocks
// of two and eight; rows longer than the stretches in which the four-lane
// rescale groups its log calls.
const Case kCases[] = {
    {"two_items", 2, 1, 0.0},      {"line", 9, 1, 0.3},        {"plane", 17, 2, 0.2},
    {"space", 24, 3, 0.1},         {"seven", 33, 7, 0.25},     {"eight", 16, 8, 0.0},
    {"nine", 19, 9, 0.4},          {"wide", 41, 17, 0.2},      {"full", 12, 11, 0.5},
    {"long_rows", 300, 3, 0.3},
};

// A case's inputs: the layout (with signed zeros and items on a line, which
// give zero differences), upper triangles of distances (some near 1, where libm's log takes
// its other path), log affinities, pair factors (with signed zeros, and
// infinities on pairs the mask leaves out) and the mask, the same on every
// call.
struct Inputs {
  size_t n, dim;
  std::vector<double> c, cT, D, P, G;
  std::vector<unsigned char> fit;
};

Inputs inputs(const Case& k) {
  std::mt19937_64 gen(k.n * 131 + k.dim);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  Inputs in{k.n, k.dim, {}, {}, {}, {}, {}, {}};
  const size_t n = k.n, dim = k.dim;
  in.c.resize(n * dim);
  for (size_t i = 0; i < n; i++)
    for (size_t d = 0; d < dim; d++) in.c[i * dim + d] = d == 1 && i % 3 == 0 ? (i % 2 ? -0.0 : 0.0) : u(gen) - 0.5;
  in.cT.resize(n * dim);
  transpose(in.c.data(), in.cT.data(), n, dim);
  // The diagonal and the lower triangle are never to be read: NaN there
  // would show in any result that took them.
  in.D.assign(n * n, NAN);
  in.P.assign(n * n, NAN);
  in.G.assign(n * n, NAN);
  in.fit.assign(n * n, 0);
  for (size_t i = 0; i < n; i++)
    for (size_t j = i + 1; j < n; j++) {
      in.D[i * n + j] = 0.2 + 2 * u(gen);
      in.P[i * n + j] = std::log(0.05 + u(gen));
      const double g = u(gen) - 0.5;
      in.G[i * n + j] = (i + j) % 7 == 0 ? ((i % 2) ? -0.0 : 0.0) : g;
      in.fit[i * n + j] = in.fit[j * n + i] = u(gen) >= k.zeros;
    }
  // A factor the masked forces must never take.  Unmasked, every form
  // takes it and gives the same infinities and NaN.
  for (size_t i = 0; i + 2 < n; i += 5)
    if (!in.fit[i * n + i + 2]) in.G[i * n + i + 2] = -INFINITY;
  return in;
}

// Row ranges that cut the items into uneven pieces.
std::vector<std::pair<size_t, size_t>> pieces(size_t n) {
  std::vector<std::pair<size_t, size_t>> r;
  for (size_t b = 0, step = 1; b < n; b += step, step = step * 2 + 1) r.push_back({b, std::min(n, b + step)});
  return r;
}

const unsigned char* const kNoMask = nullptr;

// Row i of the distances by a form `run`, against the plain form: the
// stored values and the running sum, with and without the sum.
template <class Run>
void expect_distances(const Inputs& in, size_t i, size_t jb, const char* form, Run run) {
  const size_t n = in.n;
  std::vector<double> want(n * n, -1.0), got = want;
  double sw = 0.5, sg = 0.5;
  distances_plain(in.c.data(), want.data(), n, in.dim, i, jb, n, &sw);
  run(got.data(), &sg);
  EXPECT_EQ(bits(got), bits(want)) << form << ", row " << i;
  EXPECT_EQ(bits(sg), bits(sw)) << form << ", row " << i;
  got.assign(n * n, -1.0);
  run(got.data(), nullptr);
  EXPECT_EQ(bits(got), bits(want)) << form << " without the sum, row " << i;
}

// Every distance form on every row of a case, from two starting columns.
void expect_all_distances(const Inputs& in) {
  const size_t n = in.n, dim = in.dim;
  const double* c = in.c.data();
  const double* cT = in.cT.data();
  for (size_t i = 0; i < n; i++)
    for (size_t jb : {i + 1, std::min(n, i + 4)}) {
      expect_distances(in, i, jb, "narrow two-lane",
                       [&](double* D, double* s) { distances_sse2(c, cT, D, n, dim, i, jb, n, s); });
      expect_distances(in, i, jb, "wide two-lane",
                       [&](double* D, double* s) { distances_wide_sse2(c, D, n, dim, i, jb, n, s); });
      if (avx2())
        expect_distances(in, i, jb, "four-lane",
                         [&](double* D, double* s) { distances_avx2(c, cT, D, n, dim, i, jb, n, s); });
    }
}

// Every force form on uneven ranges of items, with and without the mask.
void expect_all_forces(const Inputs& in) {
  const size_t n = in.n, dim = in.dim;
  using Form = void (*)(const double*, const double*, double*, size_t, size_t, size_t, size_t, const unsigned char*);
  std::vector<std::pair<const char*, Form>> forms = {{"narrow two-lane", forces_sse2},
                                                     {"wide two-lane", forces_wide_sse2}};
  if (avx2()) forms.push_back({"four-lane", forces_avx2});
  for (const unsigned char* fit : {kNoMask, static_cast<const unsigned char*>(in.fit.data())})
    for (auto [ib, ie] : pieces(n)) {
      SCOPED_TRACE(testing::Message() << "items " << ib << ".." << ie << (fit ? " masked" : ""));
      std::vector<double> want(n * dim, -1.0);
      forces_plain(in.c.data(), in.G.data(), want.data(), n, dim, ib, ie, fit);
      for (auto [name, form] : forms) {
        std::vector<double> got(n * dim, -1.0);
        form(in.c.data(), in.G.data(), got.data(), n, dim, ib, ie, fit);
        EXPECT_EQ(bits(got), bits(want)) << name;
      }
    }
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class KernelCase : public testing::TestWithParam<Case> {};

TEST_P(KernelCase, DistancesAsPlain) { expect_all_distances(inputs(GetParam())); }

TEST_P(KernelCase, RescaleAsPlain) {
  const Inputs in = inputs(GetParam());
  const size_t n = in.n;
  using Form = void (*)(double*, double*, size_t, size_t, size_t, double, const unsigned char*, FitSums*);
  std::vector<std::pair<const char*, Form>> forms = {{"two-lane", rescale_sse2}};
  if (avx2()) forms.push_back({"four-lane", rescale_avx2});
  for (const unsigned char* fit : {kNoMask, static_cast<const unsigned char*>(in.fit.data())})
    for (auto [ib, ie] : pieces(n)) {
      SCOPED_TRACE(testing::Message() << "rows " << ib << ".." << ie << (fit ? " masked" : ""));
      std::vector<double> dw = in.D, lw(n * n, -1.0);
      FitSums sw;
      sw.add(0.25, 0.5);
      rescale_plain(dw.data(), lw.data(), n, ib, ie, 1.3, fit, &sw);
      std::vector<double> dstore = in.D, lstore(n * n, -1.0);
      rescale_plain(dstore.data(), lstore.data(), n, ib, ie, 1.3, fit, nullptr);
      EXPECT_EQ(bits(dstore), bits(dw));
      for (auto [name, form] : forms) {
        SCOPED_TRACE(name);
        // With the sums, L is scratch.
        std::vector<double> dv = in.D, lv(n * n, -1.0);
        FitSums sv;
        sv.add(0.25, 0.5);
        form(dv.data(), lv.data(), n, ib, ie, 1.3, fit, &sv);
        EXPECT_EQ(bits(dv), bits(dw));
        EXPECT_EQ(sv.nfit, sw.nfit);
        EXPECT_EQ(bits(sv.logsumdist), bits(sw.logsumdist));
        EXPECT_EQ(bits(sv.sumdist), bits(sw.sumdist));
        EXPECT_EQ(bits(sv.squares), bits(sw.squares));
        // Without, the logs are stored, and folded later give the same sums.
        dv = in.D;
        lv.assign(n * n, -1.0);
        form(dv.data(), lv.data(), n, ib, ie, 1.3, fit, nullptr);
        EXPECT_EQ(bits(dv), bits(dstore));
        EXPECT_EQ(bits(lv), bits(lstore));
        FitSums folded;
        folded.add(0.25, 0.5);
        fold_logs(dv.data(), lv.data(), n, ib, ie, fit, &folded);
        EXPECT_EQ(folded.nfit, sw.nfit);
        EXPECT_EQ(bits(folded.logsumdist), bits(sw.logsumdist));
        EXPECT_EQ(bits(folded.sumdist), bits(sw.sumdist));
        EXPECT_EQ(bits(folded.squares), bits(sw.squares));
      }
    }
}

TEST_P(KernelCase, FactorsAsPlain) {
  const Inputs in = inputs(GetParam());
  const size_t n = in.n;
  using Form = void (*)(const double*, const double*, double*, size_t, size_t, size_t, double, double,
                        const unsigned char*);
  std::vector<std::pair<const char*, Form>> forms = {{"two-lane", factors_sse2}};
  if (avx2()) forms.push_back({"four-lane", factors_avx2});
  // Exponents that are powers of two (which a form may turn into a
  // multiplication) and others; -1 is what the search gives without a
  // triangle.
  for (double bbb : {3.5, 4.0, -1.0, 0.25, 0x1p-1000})
    for (const unsigned char* fit : {kNoMask, static_cast<const unsigned char*>(in.fit.data())})
      for (auto [ib, ie] : pieces(n)) {
        std::vector<double> gw(n * n, -1.0);
        factors_plain(in.D.data(), in.P.data(), gw.data(), n, ib, ie, -0.7, bbb, fit);
        for (auto [name, form] : forms) {
          std::vector<double> gv(n * n, -1.0);
          form(in.D.data(), in.P.data(), gv.data(), n, ib, ie, -0.7, bbb, fit);
          EXPECT_EQ(bits(gv), bits(gw)) << name << ", bbb " << bbb << ", rows " << ib << ".." << ie
                                        << (fit ? " masked" : "");
        }
      }
}

TEST_P(KernelCase, ForcesAsPlain) { expect_all_forces(inputs(GetParam())); }

INSTANTIATE_TEST_SUITE_P(Kernels, KernelCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Every dimension from 1 to 33: the four-lane force kernel takes up to
// twelve co-ordinates a sweep, in blocks of four to sixteen items, and the
// distance kernels sixteen pairs, four, and single ones.  The item counts
// leave partial blocks and partner groups of every size.
class KernelDim : public testing::TestWithParam<size_t> {};

TEST_P(KernelDim, EveryFormAsPlain) {
  const size_t dim = GetParam();
  const Inputs in = inputs(Case{"dim", 21 + (dim * 7) % 19, dim, 0.3});
  expect_all_distances(in);
  expect_all_forces(in);
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelDim, testing::Range<size_t>(1, 34),
                         [](const testing::TestParamInfo<size_t>& info) { return "dim" + std::to_string(info.param); });

// ---- sums a block at a time ---------------------------------------------------

// s + x[0] + x[1] + ..., one addition at a time.
double chain(double s, const std::vector<double>& x) {
  for (double v : x) s = v + s;
  return s;
}

// A block sum for the running sum s, by the reference; where the processor
// has AVX2 the vector form must agree on whether it fits s and, when it
// does, on the sum.  (Where a block's whole numbers pass 2^53 the two may
// differ in their last bits, in blocks that never fit.)
Partial partial_of(double s, int e, const std::vector<double>& x) {
  Partial p, q;
  p.e = q.e = e;
  partial_add(p, x.data(), x.size());
  if (avx2()) {
    partial_add_avx2(q, x.data(), x.size());
    EXPECT_EQ(partial_fits(s, q), partial_fits(s, p));
    if (partial_fits(s, p)) {
      EXPECT_EQ(bits(partial_apply(s, q)), bits(partial_apply(s, p)));
    }
  }
  return p;
}

// Blocks of terms like those of a step (distances near 1, their squares,
// logs of either sign), after running sums of every size and sign, some
// near the edge of their binade: wherever a block sum fits, adding it gives
// the bits of the additions one by one.  Running sums far larger than a
// block, as a step's are but for its first blocks, nearly always fit.
TEST(BlockSums, EqualTheSumsOneByOne) {
  std::mt19937_64 gen(17);
  std::uniform_real_distribution<double> u(0.0, 1.0);
  int fits = 0, large = 0, largefits = 0;
  for (int round = 0; round < 4000; round++) {
    const size_t len = 1 + static_cast<size_t>(u(gen) * 300);
    std::vector<double> x(len);
    const int kind = round % 4;
    for (double& v : x) {
      const double d = 0.2 + 1.6 * u(gen);
      v = kind == 0 ? d : kind == 1 ? d * d : kind == 2 ? std::log(d) : -d * 1e-3;
    }
    // Running sums from 1e-3 to 1e9, of both signs, and some just inside
    // the edge of their binade.
    double s = std::ldexp(1.0 + u(gen), static_cast<int>(u(gen) * 40) - 10);
    if (round % 3 == 0) s = -s;
    if (round % 7 == 0) s = std::ldexp(round % 2 ? 1.0 : 2.0 - 0x1p-40, static_cast<int>(u(gen) * 30));
    const Partial p = partial_of(s, binade(s), x);
    const bool fit = partial_fits(s, p);
    if (std::fabs(s) >= 0x1p20 && round % 7 != 0) {
      large++;
      largefits += fit;
    }
    if (!fit) continue;
    fits++;
    ASSERT_EQ(bits(partial_apply(s, p)), bits(chain(s, x))) << "round " << round;
  }
  EXPECT_GT(fits, 1000);
  EXPECT_GT(largefits, large * 95 / 100);
}

// Running sums a few units inside either edge of their binade, of both
// signs, and blocks of a few terms of fractions of a unit that may take
// them across: past an edge the doubles lie twice as close or twice as far
// apart, and adding the whole numbers would round otherwise than the
// additions one by one; such blocks must not fit.
TEST(BlockSums, EdgesOfTheBinade) {
  const double u = 0x1p-32;  // the unit of binade 20
  int fits = 0, cases = 0;
  for (double sign : {1.0, -1.0})
    for (int k = 1; k <= 12; k++)
      for (double edge : {0x1p20 + k * u, 0x1p21 - k * u}) {
        const double s = sign * edge;
        for (int a = -60; a <= 60; a += 7)
          for (int b = -60; b <= 60; b += 11) {
            const std::vector<double> x = {a * u / 10, b * u / 10, (a + b) * u / 20};
            const Partial p = partial_of(s, binade(s), x);
            cases++;
            if (!partial_fits(s, p)) continue;
            fits++;
            ASSERT_EQ(bits(partial_apply(s, p)), bits(chain(s, x))) << s << " " << a << " " << b;
          }
      }
  EXPECT_GT(fits, cases / 10);
  EXPECT_LT(fits, cases / 2);
}

// A term halfway between two units rounds by the running sum's last bit:
// such a block never fits.  Nor do terms that are not finite, a wrong or
// missing binade, or a running sum that would leave its binade.
TEST(BlockSums, RefuseWhatTheyCannotSum) {
  const double s = 1536.0 + 0x1p-40;  // binade 10, unit 2^-42
  const double u = 0x1p-42;
  const std::vector<double> ties[] = {{3 * u / 2}, {0.5, 5 * u / 2}, {-u / 2, 0.25}};
  for (const auto& x : ties) EXPECT_FALSE(partial_fits(s, partial_of(s, binade(s), x)));
  const std::vector<double> fine = {u / 4, 3 * u, 0.125, -0.5};
  EXPECT_TRUE(partial_fits(s, partial_of(s, binade(s), fine)));
  EXPECT_EQ(bits(partial_apply(s, partial_of(s, binade(s), fine))), bits(chain(s, fine)));
  for (double odd : {double(NAN), double(INFINITY), -double(INFINITY), 0x1p60})
    EXPECT_FALSE(partial_fits(s, partial_of(s, binade(s), {1.0, odd}))) << odd;
  EXPECT_FALSE(partial_fits(s, partial_of(s, binade(s) + 1, fine)));
  EXPECT_FALSE(partial_fits(s, partial_of(s, kNoBinade, fine)));
  EXPECT_FALSE(partial_fits(s, partial_of(s, binade(s), {500.0, 100.0})));  // past 2048
  EXPECT_FALSE(partial_fits(s, partial_of(s, binade(s), {-600.0})));        // below 1024
  // Mixed signs: the running sum leaves the binade on the way, though the
  // whole block would bring it back.
  EXPECT_FALSE(partial_fits(s, partial_of(s, binade(s), {-600.0, 300.0})));
  EXPECT_EQ(binade(0.0), kNoBinade);
  EXPECT_EQ(binade(0x1p-1060), kNoBinade);
  EXPECT_EQ(binade(NAN), kNoBinade);
  EXPECT_EQ(binade(-3.0), 1);
}

// The fit's three block sums, with and without the mask, over uneven
// bands: the vector form as the reference, and each fitting block adds to
// the sums what fold_logs adds.
TEST_P(KernelCase, FitBlockSumsAsFoldLogs) {
  const Inputs in = inputs(GetParam());
  const size_t n = in.n;
  std::vector<double> D = in.D, L(n * n, NAN);
  rescale_plain(D.data(), L.data(), n, 0, n, 1.3, nullptr, nullptr);
  for (const unsigned char* fit : {kNoMask, static_cast<const unsigned char*>(in.fit.data())}) {
    FitSums start;
    for (int k = 0; k < 300; k++) start.add(-0.25, 1.25);
    for (auto [ib, ie] : pieces(n)) {
      SCOPED_TRACE(testing::Message() << "rows " << ib << ".." << ie << (fit ? " masked" : ""));
      FitPartials p, q;
      p.logs.e = q.logs.e = binade(start.logsumdist);
      p.dists.e = q.dists.e = binade(start.sumdist);
      p.squares.e = q.squares.e = binade(start.squares);
      fit_partials_plain(D.data(), L.data(), n, ib, ie, fit, &p);
      FitSums want = start, got = start;
      fold_logs(D.data(), L.data(), n, ib, ie, fit, &want);
      if (fit_partials_apply(&got, p)) {
        EXPECT_EQ(got.nfit, want.nfit);
        EXPECT_EQ(bits(got.logsumdist), bits(want.logsumdist));
        EXPECT_EQ(bits(got.sumdist), bits(want.sumdist));
        EXPECT_EQ(bits(got.squares), bits(want.squares));
      }
      if (!avx2()) continue;
      fit_partials_avx2(D.data(), L.data(), n, ib, ie, fit, &q);
      FitSums four = start;
      got = start;
      EXPECT_EQ(fit_partials_apply(&four, q), fit_partials_apply(&got, p));
      EXPECT_EQ(four.nfit, got.nfit);
      EXPECT_EQ(bits(four.logsumdist), bits(got.logsumdist));
      EXPECT_EQ(bits(four.sumdist), bits(got.sumdist));
      EXPECT_EQ(bits(four.squares), bits(got.squares));
    }
  }
}

// Every supported path's kernels give the plain distances, reading the
// transposed layout when they say so; the environment's names choose a
// path, and a path the processor cannot run is refused by name.
TEST(Kernels, PathSelection) {
  EXPECT_TRUE(kernels_supported(KernelPath::plain));
  EXPECT_TRUE(kernels_supported(KernelPath::sse2));
  EXPECT_TRUE(kernels_supported(kernels_best()));
  for (KernelPath p : {KernelPath::plain, KernelPath::sse2, KernelPath::avx2}) {
    KernelPath named = KernelPath::plain;
    std::string err;
    if (!kernels_supported(p)) {
      EXPECT_FALSE(kernels_named(kernels_name(p), &named, &err));
      EXPECT_EQ(err, "AFFIMAP_KERNELS=avx2: this processor cannot run the avx2 kernels");
      continue;
    }
    ASSERT_TRUE(kernels_named(kernels_name(p), &named, &err));
    EXPECT_EQ(named, p);
    for (size_t dim : {1, 2, 9, 40}) {
      const StepKernels k = step_kernels(p, dim);
      EXPECT_GE(k.force_items, 1u);
      const Inputs in = inputs(Case{"path", 13, dim, 0.0});
      std::vector<double> want(in.n * in.n, -1.0), got = want;
      distances_plain(in.c.data(), want.data(), in.n, dim, 0, 1, in.n, nullptr);
      k.distances(in.c.data(), k.transposed ? in.cT.data() : nullptr, got.data(), in.n, dim, 0, 1, in.n, nullptr);
      EXPECT_EQ(bits(got), bits(want)) << kernels_name(p) << ", dim " << dim;
    }
  }
  KernelPath named = KernelPath::plain;
  std::string err;
  EXPECT_TRUE(kernels_named("", &named, &err));
  EXPECT_EQ(named, kernels_best());
  EXPECT_FALSE(kernels_named("wide", &named, &err));
  EXPECT_EQ(err, "AFFIMAP_KERNELS=wide: expected plain, sse2 or avx2 (or unset)");
  EXPECT_STREQ(kernels_name(KernelPath::plain), "plain");
  EXPECT_STREQ(kernels_name(KernelPath::sse2), "sse2");
  EXPECT_STREQ(kernels_name(KernelPath::avx2), "avx2");
}

// The plain forms on a case small enough to check by hand: items at (0, 0),
// (3, 4) and (6, 8).
TEST(Kernels, PlainFormsByHand) {
  const double c[6] = {0, 0, 3, 4, 6, 8};
  std::vector<double> D(9, 0.0);
  double sum = 0.0;
  for (size_t i = 0; i < 3; i++) distances_plain(c, D.data(), 3, 2, i, i + 1, 3, &sum);
  EXPECT_EQ(D, (std::vector<double>{0, 5, 10, 0, 0, 5, 0, 0, 0}));
  EXPECT_EQ(sum, 20.0);
  // Factors 1 for (0, 1), 2 for (0, 2), 3 for (1, 2): item 1 feels
  // -1 * (c0 - c1) + (c1 - c2) * 3 = (3, 4) + (-9, -12).
  const double G[9] = {0, 1, 2, 0, 0, 3, 0, 0, 0};
  std::vector<double> F(6, -1.0);
  forces_plain(c, G, F.data(), 3, 2, 0, 3, nullptr);
  EXPECT_EQ(F, (std::vector<double>{-15, -20, -6, -8, 21, 28}));
  const unsigned char fit[9] = {0, 1, 0, 1, 0, 1, 0, 1, 0};
  forces_plain(c, G, F.data(), 3, 2, 0, 3, fit);
  EXPECT_EQ(F, (std::vector<double>{-3, -4, -6, -8, 9, 12}));
}

}  // namespace
