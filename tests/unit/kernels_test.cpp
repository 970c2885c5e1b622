// The vector forms of the step kernels against their plain forms, bit for
// bit, over sizes around every block and lane boundary.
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

struct Case {
  const char* name;
  size_t n, dim;
  double zeros;  // share of pairs left out by the mask
};

// Item counts below, at and past the blocks of eight pairs and of eight
// items; co-ordinates odd and even, below and past the wide kernels' blocks
// of two and eight.
const Case kCases[] = {
    {"two_items", 2, 1, 0.0},      {"line", 9, 1, 0.3},        {"plane", 17, 2, 0.2},
    {"space", 24, 3, 0.1},         {"seven", 33, 7, 0.25},     {"eight", 16, 8, 0.0},
    {"nine", 19, 9, 0.4},          {"wide", 41, 17, 0.2},      {"full", 12, 11, 0.5},
};

// A case's inputs: the layout (with signed zeros and items on a line, which
// give zero differences), distances, log affinities, pair factors (with
// signed zeros) and the mask, the same on every call.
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
  in.D.assign(n * n, 0.0);
  in.P.assign(n * n, 0.0);
  in.G.assign(n * n, 0.0);
  in.fit.assign(n * n, 0);
  for (size_t i = 0; i < n; i++)
    for (size_t j = i + 1; j < n; j++) {
      in.D[i * n + j] = 0.2 + 2 * u(gen);
      in.P[i * n + j] = std::log(0.05 + u(gen));
      const double g = u(gen) - 0.5;
      in.G[i * n + j] = (i + j) % 7 == 0 ? ((i % 2) ? -0.0 : 0.0) : g;
      in.fit[i * n + j] = in.fit[j * n + i] = u(gen) >= k.zeros;
    }
  return in;
}

// Row ranges that cut the items into uneven pieces.
std::vector<std::pair<size_t, size_t>> pieces(size_t n) {
  std::vector<std::pair<size_t, size_t>> r;
  for (size_t b = 0, step = 1; b < n; b += step, step = step * 2 + 1) r.push_back({b, std::min(n, b + step)});
  return r;
}

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class KernelCase : public testing::TestWithParam<Case> {};

TEST_P(KernelCase, DistancesAsPlain) {
  const Inputs in = inputs(GetParam());
  const size_t n = in.n, dim = in.dim;
  for (size_t i = 0; i < n; i++)
    for (size_t jb : {i + 1, std::min(n, i + 4)}) {
      std::vector<double> want(n * n, -1.0), narrow = want, wide = want;
      double sw = 0.5, sn = 0.5, sv = 0.5;
      distances_plain(in.c.data(), want.data(), n, dim, i, jb, n, &sw);
      distances_sse2(in.c.data(), in.cT.data(), narrow.data(), n, dim, i, jb, n, &sn);
      distances_wide_sse2(in.c.data(), wide.data(), n, dim, i, jb, n, &sv);
      ASSERT_EQ(bits(narrow), bits(want)) << "row " << i;
      ASSERT_EQ(bits(wide), bits(want)) << "row " << i;
      ASSERT_EQ(bits(sn), bits(sw)) << "row " << i;
      ASSERT_EQ(bits(sv), bits(sw)) << "row " << i;
      std::vector<double> unsummed(n * n, -1.0);
      distances_sse2(in.c.data(), in.cT.data(), unsummed.data(), n, dim, i, jb, n, nullptr);
      ASSERT_EQ(bits(unsummed), bits(want)) << "row " << i;
      unsummed.assign(n * n, -1.0);
      distances_wide_sse2(in.c.data(), unsummed.data(), n, dim, i, jb, n, nullptr);
      ASSERT_EQ(bits(unsummed), bits(want)) << "row " << i;
    }
}

TEST_P(KernelCase, RescaleAsPlain) {
  const Inputs in = inputs(GetParam());
  const size_t n = in.n;
  for (const unsigned char* fit : {static_cast<const unsigned char*>(nullptr), in.fit.data()})
    for (auto [ib, ie] : pieces(n)) {
      SCOPED_TRACE(testing::Message() << "rows " << ib << ".." << ie << (fit ? " masked" : ""));
      std::vector<double> dw = in.D, dv = in.D, lw(n * n, -1.0), lv = lw;
      FitSums sw, sv;
      sw.add(0.25, 0.5);
      sv.add(0.25, 0.5);
      rescale_plain(dw.data(), lw.data(), n, ib, ie, 1.3, fit, &sw);
      rescale_sse2(dv.data(), lv.data(), n, ib, ie, 1.3, fit, &sv);
      EXPECT_EQ(bits(dv), bits(dw));
      EXPECT_EQ(bits(lv), bits(lw));
      EXPECT_EQ(sv.nfit, sw.nfit);
      EXPECT_EQ(bits(sv.logsumdist), bits(sw.logsumdist));
      EXPECT_EQ(bits(sv.sumdist), bits(sw.sumdist));
      EXPECT_EQ(bits(sv.squares), bits(sw.squares));
      // Logs stored and folded later give the same sums.
      dw = in.D;
      dv = in.D;
      rescale_plain(dw.data(), lw.data(), n, ib, ie, 1.3, fit, nullptr);
      rescale_sse2(dv.data(), lv.data(), n, ib, ie, 1.3, fit, nullptr);
      EXPECT_EQ(bits(dv), bits(dw));
      EXPECT_EQ(bits(lv), bits(lw));
      FitSums folded;
      folded.add(0.25, 0.5);
      fold_logs(dv.data(), lv.data(), n, ib, ie, fit, &folded);
      EXPECT_EQ(folded.nfit, sw.nfit);
      EXPECT_EQ(bits(folded.logsumdist), bits(sw.logsumdist));
      EXPECT_EQ(bits(folded.squares), bits(sw.squares));
    }
}

TEST_P(KernelCase, FactorsAsPlain) {
  const Inputs in = inputs(GetParam());
  const size_t n = in.n;
  for (const unsigned char* fit : {static_cast<const unsigned char*>(nullptr), in.fit.data()})
    for (auto [ib, ie] : pieces(n)) {
      std::vector<double> gw(n * n, -1.0), gv = gw;
      factors_plain(in.D.data(), in.P.data(), gw.data(), n, ib, ie, -0.7, 3.5, fit);
      factors_sse2(in.D.data(), in.P.data(), gv.data(), n, ib, ie, -0.7, 3.5, fit);
      EXPECT_EQ(bits(gv), bits(gw)) << "rows " << ib << ".." << ie << (fit ? " masked" : "");
    }
}

TEST_P(KernelCase, ForcesAsPlain) {
  const Inputs in = inputs(GetParam());
  const size_t n = in.n, dim = in.dim;
  for (const unsigned char* fit : {static_cast<const unsigned char*>(nullptr), in.fit.data()})
    for (auto [ib, ie] : pieces(n)) {
      SCOPED_TRACE(testing::Message() << "items " << ib << ".." << ie << (fit ? " masked" : ""));
      std::vector<double> fw(n * dim, -1.0), fn = fw, fv = fw;
      forces_plain(in.c.data(), in.G.data(), fw.data(), n, dim, ib, ie, fit);
      forces_sse2(in.c.data(), in.G.data(), fn.data(), n, dim, ib, ie, fit);
      forces_wide_sse2(in.c.data(), in.G.data(), fv.data(), n, dim, ib, ie, fit);
      EXPECT_EQ(bits(fn), bits(fw));
      EXPECT_EQ(bits(fv), bits(fw));
    }
}

INSTANTIATE_TEST_SUITE_P(Kernels, KernelCase, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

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
