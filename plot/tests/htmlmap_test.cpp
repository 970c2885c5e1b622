// The interactive page: each item's strongest partners, and a page that
// holds its map, its labels and its numbers.
#include <gtest/gtest.h>

#include <cmath>

#include "htmlmap.h"

namespace {

plot::Result fouritems() {
  plot::Result r;
  r.n = 4;
  r.dim = 2;
  r.file = "four.txt";
  r.model = "aaa: 0.1 (1.1), bbb: 2.0, correlation -0.9";
  r.coords = {0, 0, 1, 0, 0, 1, 1, 1};
  // Pairs (0,1) (0,2) (0,3) (1,2) (1,3) (2,3); (1,3) was left out of the fit.
  r.logaff = {0.5, 2.0, 0.5, 1.0, -HUGE_VAL, std::nan("")};
  return r;
}

TEST(StrongestPartners, HighestLogAffinityFirstTiesInPairOrder) {
  const auto p = plot::strongestpartners(fouritems(), 2);
  ASSERT_EQ(p.size(), 4u);
  EXPECT_EQ(p[0], (std::vector<std::pair<int, double>>{{2, 2.0}, {1, 0.5}}));  // (0,3) ties (0,1), later
  EXPECT_EQ(p[1], (std::vector<std::pair<int, double>>{{2, 1.0}, {0, 0.5}}));
  EXPECT_EQ(p[2], (std::vector<std::pair<int, double>>{{0, 2.0}, {1, 1.0}}));
  EXPECT_EQ(p[3], (std::vector<std::pair<int, double>>{{0, 0.5}}));  // no pair left out, no NaN
  plot::Result brief = fouritems();
  brief.logaff.clear();
  for (const auto& list : plot::strongestpartners(brief, 5)) EXPECT_TRUE(list.empty());
}

TEST(MakeHtml, OnePageWithTheMapLabelsAndNumbers) {
  plot::Result r = fouritems();
  plot::View v;
  v.k = 2;
  v.coords = r.coords;
  const std::vector<std::string> labels = {"a<b", "b", "c", "d"};
  plot::SvgOptions opt;
  const std::string page = plot::makehtml(r, v, labels, opt);
  EXPECT_EQ(page.rfind("<!DOCTYPE html>\n", 0), 0u);
  EXPECT_EQ(page.find("<?xml"), std::string::npos);
  EXPECT_NE(page.find("<svg xmlns=\"http://www.w3.org/2000/svg\""), std::string::npos);
  EXPECT_NE(page.find("<li>a&lt;b</li><li>b</li>"), std::string::npos);
  EXPECT_NE(page.find("\"entry\":null,\"partners\":[[[2,2.000000],[1,0.500000],[3,0.500000]]"), std::string::npos);
  EXPECT_NE(page.find("<input id=\"search\""), std::string::npos);
  EXPECT_EQ(page.find("src="), std::string::npos);  // nothing fetched
  EXPECT_EQ(page.substr(page.size() - 8), "</html>\n");
}

}  // namespace
