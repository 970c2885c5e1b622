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
  o.bbb = 7.0;  // any value but a negative one fixes it at 4
  const affimap::MapResult r = affimap::make_map(rows(), o);
  EXPECT_EQ(r.exponent.bbb, 4.0);
  EXPECT_EQ(r.exponent_from, affimap::ExponentFrom::fixed_by_option);
  o.bbb = -1.0;
  EXPECT_EQ(affimap::make_map(rows(), o).exponent_from, affimap::ExponentFrom::derived_by_option);
}

TEST(MakeMap, Errors) {
  affimap::MapOptions o = quick();
  o.map.second_phase = true;
  try {
    affimap::make_map(rows(), o);
    FAIL() << "-g in correlation mode";
  } catch (const affimap::Error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Cannot use -g unless in square mode\n", 0), 0u);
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
