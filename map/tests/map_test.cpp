// The route as a library call: the same bits every time and side by side
// on threads, the reports it keeps, the faithfulness figure, and its errors.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "affimap/map.h"

namespace {

// Twelve items in correlation mode, in three groups of rows that rise,
// fall and rise again at different places.
affimap::Data rows() {
  std::vector<double> v;
  std::vector<std::string> labels;
  for (int i = 0; i < 12; i++) {
    for (int k = 0; k < 8; k++) v.push_back(std::sin(0.7 * k + (i % 3) * 2.0 + 0.05 * i) + 0.01 * ((i * 7 + k * 3) % 5));
    labels.push_back("g" + std::to_string(i % 3) + "_" + std::to_string(i));
  }
  return affimap::make_data(12, 8, std::move(v), std::move(labels), "rows");
}

affimap::MapOptions quick() {
  affimap::MapOptions o;
  o.via = 4;
  o.high.phase.iterations = 3000;
  o.map.phase.iterations = 3000;
  return o;
}

TEST(MakeMap, SameBitsEveryTimeAndOnThreads) {
  const affimap::MapResult a = affimap::make_map(rows(), quick());
  const affimap::MapResult b = affimap::make_map(rows(), quick());
  EXPECT_EQ(a.map.co_ords, b.map.co_ords);
  EXPECT_EQ(a.high.co_ords, b.high.co_ords);
  ASSERT_EQ(a.map.co_ords.size(), 24u);
  ASSERT_EQ(a.high.co_ords.size(), 48u);
  affimap::MapResult c, d;
  std::thread t1([&] { c = affimap::make_map(rows(), quick()); });
  std::thread t2([&] { d = affimap::make_map(rows(), quick()); });
  t1.join();
  t2.join();
  EXPECT_EQ(a.map.co_ords, c.map.co_ords);
  EXPECT_EQ(a.map.co_ords, d.map.co_ords);
  EXPECT_EQ(a.logaff.size(), 66u);
  EXPECT_EQ(a.map.dim, 2);
  EXPECT_EQ(a.high.dim, 4);
  EXPECT_EQ(a.exponent_from, affimap::ExponentFrom::derived_by_rule);
}

TEST(MakeMap, ReportsOnlyWhenAsked) {
  affimap::MapOptions o = quick();
  o.flat = affimap::FlatFit::force;  // the reports are those of affimap's fits
  const affimap::MapResult none = affimap::make_map(rows(), o);
  EXPECT_TRUE(none.reports[0].empty());
  EXPECT_TRUE(none.reports[1].empty());
  o.reports = affimap::MapOptions::Reports::whole;
  o.start_name = "start.txt";
  const affimap::MapResult whole = affimap::make_map(rows(), o);
  EXPECT_EQ(whole.reports[0].rfind("File rows\nMode is correlation\n", 0), 0u);
  EXPECT_NE(whole.reports[0].find("\nDimension: 4\n"), std::string::npos);
  EXPECT_NE(whole.reports[1].find("\nDimension: 2\n"), std::string::npos);
  EXPECT_NE(whole.reports[1].find("\nCo-ordinates: start.txt\n"), std::string::npos);
  EXPECT_NE(whole.reports[1].find("\nRaw affinities\n"), std::string::npos);
  // Keeping the reports changes no bit of the map.
  EXPECT_EQ(none.map.co_ords, whole.map.co_ords);
}

TEST(MakeMap, ExponentByOption) {
  affimap::MapOptions o = quick();
  o.exponent = affimap::ExponentRule::fixed;
  const affimap::MapResult r = affimap::make_map(rows(), o);
  EXPECT_EQ(r.exponent.bbb, 4.0);
  EXPECT_EQ(r.exponent_from, affimap::ExponentFrom::fixed_by_option);
  o.exponent = affimap::ExponentRule::derive;
  EXPECT_EQ(affimap::make_map(rows(), o).exponent_from, affimap::ExponentFrom::derived_by_option);
}

TEST(MakeMap, Errors) {
  affimap::MapOptions o = quick();
  o.map.second_phase = true;
  try {
    affimap::make_map(rows(), o);
    FAIL() << "-g in correlation mode";
  } catch (const affimap::Error& e) {
    EXPECT_EQ(e.status_before(), "Cannot use -g unless in square mode");
    EXPECT_EQ(e.text("affimap-map", false),
              "affimap-map: -g (a second phase without the pairs whose count is zero) needs square mode, -m2\n");
  }
  EXPECT_THROW(affimap::make_map(affimap::make_data(2, 2, {1, 2, 3, 1}), quick()), affimap::Error);
}

// Ten items' co-occurrence counts, seven pairs of which never co-occur
// where neither row has a count of 1: affinity 0.
affimap::Data counts_with_zeros() {
  std::vector<double> v = {29, 3, 1, 7, 2, 4, 2, 6, 2, 2, 3, 32, 1, 0, 6, 3, 7, 3, 3, 6, 1, 1, 34, 7, 7, 6, 5, 2, 3, 2,
                           7, 0, 7, 32, 7, 5, 0, 2, 2, 2, 2, 6, 7, 7, 34, 0, 3, 0, 3, 6, 4, 3, 6, 5, 0, 35, 2, 5, 5, 5,
                           2, 7, 5, 0, 3, 2, 19, 0, 0, 0, 6, 3, 2, 2, 0, 5, 0, 25, 3, 4, 2, 3, 3, 2, 3, 5, 0, 3, 21, 0,
                           2, 6, 2, 2, 6, 5, 0, 4, 0, 27};
  return affimap::make_data(10, 10, std::move(v), {}, "counts");
}

TEST(MakeMap, ZeroPairsLeftOutUnlessRefused) {
  affimap::MapOptions o = quick();
  o.mode = affimap::Mode::square;
  const affimap::MapResult r = affimap::make_map(counts_with_zeros(), o);
  EXPECT_EQ(r.zeros.zeros, 7);
  EXPECT_EQ(r.zeros.pairs, 45);
  EXPECT_EQ(r.zeros.worst, 6);
  EXPECT_EQ(r.zeros.worst_lost, 4);
  EXPECT_TRUE(std::isfinite(r.map.result.correlation));
  EXPECT_TRUE(std::isfinite(r.high.result.correlation));
  o.zeros = affimap::Zeros::refuse;
  try {
    affimap::make_map(counts_with_zeros(), o);
    FAIL() << "pairs of affinity 0 refused";
  } catch (const affimap::Error& e) {
    EXPECT_NE(std::string(e.what()).find("have affinity 0"), std::string::npos) << e.what();
    EXPECT_NE(std::string(e.what()).find("--zeros=leave-out leaves them out"), std::string::npos) << e.what();
  }
  // Correlation mode has no such pairs: the default rule is no error there.
  EXPECT_EQ(affimap::make_map(rows(), quick()).zeros.zeros, 0);
}

TEST(Faithfulness, SharedNeighbours) {
  // Four items on a line, and the same order on another line: every
  // item keeps its nearest neighbour.
  const std::vector<double> line = {0, 1, 3, 6};
  const std::vector<double> stretched = {0, 0, 2, 0, 6, 0, 12, 0};
  EXPECT_EQ(affimap::faithfulness(line, 1, stretched, 2, 4, 1), 1.0);
  // The gaps reversed: items 0 and 3 keep their nearest neighbours (1 and
  // 2), items 1 and 2 lose theirs (0 and 1 become 2 and 3).
  const std::vector<double> other = {0, 5, 8, 9};
  EXPECT_DOUBLE_EQ(affimap::faithfulness(line, 1, other, 1, 4, 1), 0.5);
  // k is at most n - 1.
  EXPECT_EQ(affimap::faithfulness(line, 1, other, 1, 4, 10), 1.0);
}

}  // namespace

// ---- the 2-D map's own fits -------------------------------------------------

#include "flatmap.h"
#include "flatpass.h"
#include "neighbours.h"
#include "pairgrid.h"

namespace {

// Log affinities of n items in pair order from rows of 3 measurements.
std::vector<double> blob_logaff(int n) {
  std::vector<double> x;
  for (int i = 0; i < n; i++)
    for (int k = 0; k < 3; k++) x.push_back((i % 4) * 3.0 + std::sin(1.3 * i + 2.1 * k));
  std::vector<double> l;
  for (int i = 0; i < n - 1; i++)
    for (int j = i + 1; j < n; j++) {
      double s = 0.0;
      for (int k = 0; k < 3; k++) s += (x[3 * i + k] - x[3 * j + k]) * (x[3 * i + k] - x[3 * j + k]);
      l.push_back(-0.5 * std::log(s));
    }
  return l;
}

std::vector<double> spiral(int n) {
  std::vector<double> y;
  for (int i = 0; i < n; i++) {
    y.push_back(std::cos(0.9 * i) * (1.0 + 0.1 * i));
    y.push_back(std::sin(0.9 * i) * (1.0 + 0.1 * i));
  }
  return y;
}

// The analytic gradient against central differences, for the correlation
// alone and beside the neighbourhoods, with and without pairs left out.
TEST(FlatPass, GradientMatchesDifferences) {
  const int n = 14;
  for (bool skip : {false, true}) {
    std::vector<double> l = blob_logaff(n);
    if (skip) l[affimap::pair_index(2, 5, n)] = -HUGE_VAL;
    const affimap::FlatPairs pairs = affimap::flat_pairs(l, n);
    const affimap::NeighbourProbs probs = affimap::neighbour_probs(l, n, 3.0);
    for (const affimap::FlatWeights w : {affimap::FlatWeights{0.0, 1.0}, affimap::FlatWeights{1.0, 0.3}}) {
      affimap::FlatWork work;
      std::vector<double> y = spiral(n), g(y.size()), g2(y.size());
      affimap::flat_objective(pairs, &probs, w, y.data(), g.data(), work, 1);
      for (std::size_t c = 0; c < y.size(); c++) {
        const double h = 1e-6, keep = y[c];
        y[c] = keep + h;
        const double up = affimap::flat_objective(pairs, &probs, w, y.data(), g2.data(), work, 1).f;
        y[c] = keep - h;
        const double down = affimap::flat_objective(pairs, &probs, w, y.data(), g2.data(), work, 1).f;
        y[c] = keep;
        EXPECT_NEAR(g[c], (up - down) / (2 * h), 1e-6 * (1.0 + std::fabs(g[c]))) << "skip " << skip << " c " << c;
      }
    }
  }
}

// The neighbour probabilities add up to 1 over both orders of each pair and
// each item's distribution has the perplexity asked for.
TEST(FlatPass, NeighbourProbabilitiesAddUp) {
  const int n = 40;
  const affimap::NeighbourProbs p = affimap::neighbour_probs(blob_logaff(n), n, 5.0);
  double sum = 0.0;
  for (double v : p.p) sum += 2.0 * v;
  EXPECT_NEAR(sum, 1.0, 1e-12);
  EXPECT_EQ(p.perplexity, 5.0);
  EXPECT_EQ(p.start.size(), static_cast<std::size_t>(n) + 1);
}

// The same bits on any number of threads, and a map that correlates.
TEST(FlatMap, SameBitsOnAnyThreads) {
  const int n = 300;
  const std::vector<double> l = blob_logaff(n);
  affimap::FlatOptions o;
  o.correlation_iterations = 20;
  o.warmup_iterations = 10;
  o.neighbour_iterations = 20;
  o.threads = 1;
  const affimap::FlatResult a = affimap::flat_map(l, n, spiral(n), o);
  for (int t : {2, 3, 8}) {
    o.threads = t;
    EXPECT_EQ(affimap::flat_map(l, n, spiral(n), o).co_ords, a.co_ords) << t << " threads";
  }
  EXPECT_LT(a.law.correlation, -0.3);
  EXPECT_GT(a.law.bbb, 0.0);
}

affimap::Data measurements(std::vector<std::vector<double>> rows) {
  std::vector<double> v;
  std::vector<std::string> labels;
  for (std::size_t i = 0; i < rows.size(); i++) {
    v.insert(v.end(), rows[i].begin(), rows[i].end());
    labels.push_back("r" + std::to_string(i));
  }
  const int items = static_cast<int>(rows[0].size());
  return affimap::make_data(static_cast<int>(rows.size()), items, std::move(v), std::move(labels), "rows");
}

// Identical rows are one place on the map, said so, and never a refusal or
// a map that is not finite.
TEST(FlatMap, IdenticalRowsDrawnAtOnePlace) {
  std::vector<std::vector<double>> rows;
  for (int i = 0; i < 12; i++) rows.push_back({std::sin(i * 1.0), std::cos(i * 0.7), 0.1 * i});
  rows.push_back(rows[3]);
  rows.push_back(rows[3]);
  rows.push_back(rows[7]);
  affimap::MapOptions o;
  o.mode = affimap::Mode::measurements;
  std::string warned;
  const affimap::MapResult m = affimap::make_map(measurements(rows), o, nullptr, [&](const std::string& s) { warned += s; });
  EXPECT_EQ(m.duplicates, 3);
  EXPECT_EQ(m.same_as[12], 3);
  EXPECT_EQ(m.same_as[13], 3);
  EXPECT_EQ(m.same_as[14], 7);
  for (int c = 0; c < 2; c++) {
    EXPECT_EQ(m.map.co_ords[2 * 12 + c], m.map.co_ords[2 * 3 + c]);
    EXPECT_EQ(m.map.co_ords[2 * 14 + c], m.map.co_ords[2 * 7 + c]);
  }
  for (double v : m.map.co_ords) EXPECT_TRUE(std::isfinite(v));
  EXPECT_TRUE(std::isfinite(m.map.result.correlation));
  EXPECT_NE(warned.find("4 of the 105 pairs are at distance 0"), std::string::npos) << warned;
}

// Three items whose affinities no triangle bounds (exponent -1): the map is
// not drawn inverted, and the force fit refuses to draw it.
TEST(FlatMap, NoExponentNoInvertedMap) {
  const affimap::Data d = affimap::make_data(3, 4, {1, 2, 3, 4, 2, 3, 4, 1, 4, 1, 2, 3}, {"a", "b", "c"}, "three");
  affimap::MapOptions o;
  const affimap::MapResult m = affimap::make_map(d, o);
  EXPECT_EQ(m.exponent.bbb, -1.0);
  EXPECT_EQ(m.start_bbb, 1.0);
  EXPECT_LT(m.map.result.correlation, 0.0);
  o.flat = affimap::FlatFit::force;
  EXPECT_THROW(affimap::make_map(d, o), affimap::Error);
}

}  // namespace
