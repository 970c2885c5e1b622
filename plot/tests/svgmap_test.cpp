// Placement of points and labels, and the SVG document of the map.
#include <gtest/gtest.h>

#include <cmath>

#include "sample.h"
#include "svgmap.h"

namespace {

using plottest::kBrief;
using plottest::kSample;
using plottest::parse;

// Builds a two-axis view from co-ordinates stored item by item: x0, y0, x1, y1 and so on. The
// number of items is not stored, so xy must hold two values for each name passed with it.
plot::View view2(const std::vector<double>& xy) {
  plot::View v;
  v.k = 2;
  v.coords = xy;
  return v;
}

TEST(StrongestPairs, LargestLogAffinityFirstTiesInPairOrder) {
  // The results are positions in this list. 2.0 at position 2 comes first, the equal values at 0
  // and 3 keep their order, and -1.0 at 4 comes last. The NaN at 1 is not a usable affinity and is
  // skipped.
  const std::vector<double> a = {0.5, std::nan(""), 2.0, 0.5, -1.0};
  EXPECT_EQ(plot::strongestpairs(a, 3), (std::vector<long>{2, 0, 3}));
  // Asking for more pairs than there are gives the four usable ones, not an error and not padding.
  EXPECT_EQ(plot::strongestpairs(a, 99), (std::vector<long>{2, 0, 3, 4}));
  EXPECT_TRUE(plot::strongestpairs(a, 0).empty());
}

TEST(StrongestPairs, PairsLeftOutOfTheFitAreNeverChosen) {
  // Minus infinity is the logarithm of an affinity of zero. It must be skipped even when there is
  // room for it, while the finite -3.0 stays, however weak.
  const std::vector<double> a = {0.5, -HUGE_VAL, -3.0};
  EXPECT_EQ(plot::strongestpairs(a, 99), (std::vector<long>{0, 2}));
}

TEST(PlacePoints, OneScaleForBothAxesYUpInsideThePicture) {
  const std::vector<double> x = {-0.4, -0.1, 0.5}, y = {0.1, 0.3, -0.4};
  const plot::View v = view2({x[0], y[0], x[1], y[1], x[2], y[2]});
  const std::vector<std::string> names = {"a", "b", "a-much-longer-label"};
  for (int width : {240, 720, 3000}) {
    plot::Placement pl = plot::placepoints(v, names, width, plot::styleof(3));
    // The scale is taken from items 0 and 2, which lie 0.9 apart in x and 0.5 apart in y. Item 1
    // then has to agree with it, which shows that the mapping is linear.
    const double sx = (pl.px[2] - pl.px[0]) / (x[2] - x[0]);
    const double sy = (pl.py[2] - pl.py[0]) / (y[2] - y[0]);
    EXPECT_GT(sx, 0);
    // Page y grows downwards while the layout's y grows upwards, so the two scales are equal in
    // size and opposite in sign. The tolerance is relative to the scale, since the widths run from
    // 240 to 3000 pixels.
    EXPECT_NEAR(sx, -sy, 1e-9 * sx);
    EXPECT_NEAR((pl.px[1] - pl.px[0]) / (x[1] - x[0]), sx, 1e-9 * sx);
    EXPECT_NEAR((pl.py[1] - pl.py[0]) / (y[1] - y[0]), sy, 1e-9 * sx);
    EXPECT_EQ(pl.width, width);
    for (int i = 0; i < 3; ++i) {
      EXPECT_GT(pl.px[i], 0);
      EXPECT_LT(pl.px[i], pl.width);
      EXPECT_GT(pl.py[i], 50);  // below the heading
      // A strip of 44 pixels at the foot must stay free of points, as the 50 pixels under the top
      // edge do.
      EXPECT_LT(pl.py[i], pl.height - 44);
    }
  }
}

TEST(PlacePoints, DegenerateAndExtremeLayouts) {
  const std::vector<std::string> names = {"a", "b", "c"};
  const plot::Style st = plot::styleof(3);
  // All y are equal, so the y extent is zero and cannot set a scale. The points must share one
  // page y, and the picture shrinks to a low strip instead of keeping a height that suits its
  // width.
  plot::Placement pl = plot::placepoints(view2({-0.4, 0, -0.1, 0, 0.5, 0}), names, 720, st);  // a line
  EXPECT_EQ(pl.py[0], pl.py[1]);
  EXPECT_EQ(pl.py[1], pl.py[2]);
  EXPECT_LT(pl.height, 200);
  // A view with one axis holds one value per item and must be placed exactly like the same points
  // with y = 0.
  plot::View line1;  // one dimension
  line1.k = 1;
  line1.coords = {-0.4, -0.1, 0.5};
  plot::Placement pl1 = plot::placepoints(line1, names, 720, st);
  EXPECT_EQ(pl1.px, pl.px);
  EXPECT_EQ(pl1.py, pl.py);
  // One spot, and co-ordinates at the ends of the range of a double: the
  // page positions are finite and keep the layout's shape.
  const std::vector<std::vector<double>> layouts = {
      {0.25, 1, 0.25, 1, 0.25, 1},
      {1e308, -1e308, -1e308, 1e308, 0, 0},
      {-1.7e308, 0, 1.7e308, 0, 0, 1.7e308},
      {1e-320, 0, -1e-320, 0, 0, 2e-320},
      {1e300, 1e300, 1e300 + 1e285, 1e300, 1e300, 1e300 - 1e285},
  };
  // These layouts strain the arithmetic of the scale. The extent from -1.7e308 to 1.7e308
  // overflows a double, one divided by an extent near 1e-320 does too, and steps of 1e285 at 1e300
  // are only a few units in the last place.
  for (const auto& xy : layouts) {
    pl = plot::placepoints(view2(xy), names, 720, st);
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(std::isfinite(pl.px[i]) && std::isfinite(pl.py[i])) << xy[0] << " item " << i;
      EXPECT_GT(pl.px[i], 0);
      EXPECT_LT(pl.px[i], 720);
    }
    EXPECT_TRUE(std::isfinite(pl.height));
  }
  // (1e308, -1e308), (-1e308, 1e308) and the origin lie on one line.
  pl = plot::placepoints(view2(layouts[1]), names, 720, st);
  // The origin is the midpoint of the other two points, so its page position must be the midpoint
  // of theirs. This shows that the shape survives, not merely that the numbers are finite.
  EXPECT_NEAR(pl.px[2], (pl.px[0] + pl.px[1]) / 2, 1e-9);
  EXPECT_NEAR(pl.py[2], (pl.py[0] + pl.py[1]) / 2, 1e-9);
}

// Counts the places where what begins in s. The search resumes one character after each hit.
// Callers end a tag with a space, as in "<line ", so that a longer tag name with the same
// beginning is not counted.
int count(const std::string& s, const std::string& what) {
  int n = 0;
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

// The view on the run's own first axes. A one-dimensional run asks for a single axis, since it has
// no second column to read.
plot::View firstview(const plot::Result& r) { return plot::firstaxes(r.coords, r.n, r.dim, std::min(r.dim, 2)); }

TEST(MakeSvg, PointsLinesTitleAndEscapedLabels) {
  plot::Result r = parse(kSample);
  plot::SvgOptions opt;
  // The sample's log affinities are 1.175573 for pair 0 1, -0.446287 for 0 2 and 0.190620 for 1 2.
  // Two lines therefore join 0 1 and 1 2 and leave 0 2 out.
  opt.lines = 2;
  std::string svg = plot::makesvg(r, firstview(r), {"one", "<two & co>", "three"}, opt);
  // rfind with position 0 can match only at the very start, so this checks the prefix without
  // searching the rest of the document.
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
  EXPECT_EQ(count(svg, "<circle "), 3);
  EXPECT_EQ(count(svg, "<line "), 2);
  EXPECT_NE(svg.find("data-pair=\"0 1\""), std::string::npos);  // strongest: 1.175573
  EXPECT_NE(svg.find("data-pair=\"1 2\""), std::string::npos);  // next: 0.190620
  EXPECT_NE(svg.find(">&lt;two &amp; co&gt;</text>"), std::string::npos);
  // The label appears as hover title as well as written text, so its raw form must be absent from
  // the whole document.
  EXPECT_EQ(svg.find("<two"), std::string::npos);
  EXPECT_NE(svg.find("<title>affimap: tiny.dat</title>"), std::string::npos);
  EXPECT_NE(svg.find(r.model), std::string::npos);
  EXPECT_NE(svg.find("three (item 2): 0.500000, -0.400000</title>"), std::string::npos);
  // The bytes C2 B7 are a middle dot in UTF-8. The check stops before the value of r, so it does
  // not depend on the computed correlation.
  EXPECT_NE(svg.find(">x, y: co-ordinates 1 and 2 \xC2\xB7 log affinity vs log map distance: r = "),
            std::string::npos);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");

  // With a title set, it replaces the one made from the run's file name, and its quotation marks
  // are escaped too.
  opt.lines = 0;
  opt.title = "My \"map\"";
  svg = plot::makesvg(r, firstview(r), {"one", "two", "three"}, opt);
  EXPECT_EQ(count(svg, "<line "), 0);
  EXPECT_NE(svg.find("<title>My &quot;map&quot;</title>"), std::string::npos);
}

TEST(MakeSvg, CaptionNamesTheAxesAndTheirShare) {
  plot::Result r = parse(kBrief);  // no listing: no map correlation
  r.dim = 3;
  // The squared deviations from the mean sum to 2/3, 8/3 and 6 for the three columns, 28/3
  // together. The first two columns hold 10/3 of that, the 35.7 % expected below. Three points
  // always lie in one plane, so two principal axes hold 100 %.
  r.coords = {1, 0, 0, 0, 2, 0, 0, 0, 3};
  const std::vector<std::string> names = {"a", "b", "c"};
  std::string svg = plot::makesvg(r, plot::principalaxes(r.coords, 3, 3, 2), names, {});
  EXPECT_NE(svg.find(">x, y: principal axes 1 and 2 (100.0 % of the variance)</text>"), std::string::npos) << svg;
  svg = plot::makesvg(r, plot::firstaxes(r.coords, 3, 3, 2), names, {});
  EXPECT_NE(svg.find(">x, y: co-ordinates 1 and 2 (35.7 % of the variance)</text>"), std::string::npos) << svg;
  EXPECT_NE(svg.find(">Mode is correlation \xC2\xB7 3 items \xC2\xB7 dimension 3</text>"), std::string::npos);
}

TEST(MakeSvg, NothingButFiniteNumbersForExtremeLayouts) {
  plot::Result r = parse(kSample);
  r.coords = {1e308, -1e308, -1e308, 1e308, 1e-300, 0};
  plot::SvgOptions opt;
  opt.lines = 3;
  const std::string svg = plot::makesvg(r, firstview(r), {"a", "b", "c"}, opt);
  // The search covers the whole document, text included, so the labels, title and model line of
  // this run must not contain these letters themselves.
  EXPECT_EQ(svg.find("nan"), std::string::npos);
  EXPECT_EQ(svg.find("inf"), std::string::npos);
  EXPECT_EQ(count(svg, "<circle "), 3);
}

// Many points in a small square: the labels that fit are written, the
// others only as hover titles; "all" writes every one and "none" none.
TEST(MakeSvg, LabelModes) {
  plot::Result r = parse(kSample);
  r.n = 60;
  // The sample's listing covers the pairs of three items and would not match the new item count,
  // so it is emptied along with the co-ordinates.
  r.logaff.clear();
  r.coords.clear();
  std::vector<std::string> names;
  for (int i = 0; i < 60; ++i) {
    // Items fill a grid eight columns wide: item 59 sits at column 3 of row 7.
    r.coords.push_back(i % 8);
    r.coords.push_back(i / 8);
    names.push_back("label-" + std::to_string(i));
  }
  // The far point at x = 60 sets the scale, so the grid, 7 units wide, gets less than an eighth of
  // the map's breadth.
  r.coords.push_back(60);  // one far away, so the others crowd together
  r.coords.push_back(0);
  r.n = 61;
  names.push_back("far");
  const struct {
    plot::LabelMode mode;
    int least, most;  // written labels
  } cases[] = {{plot::LabelMode::fit, 2, 30}, {plot::LabelMode::all, 61, 61}, {plot::LabelMode::none, 0, 0}};
  for (const auto& c : cases) {
    plot::SvgOptions opt;
    opt.labels = c.mode;
    const std::string svg = plot::makesvg(r, firstview(r), names, opt);
    // Counts written labels by the end of their opening tag. This works only while paint-order is
    // the last attribute of a label's text element and of no other element.
    const int written = count(svg, "paint-order=\"stroke\">");
    EXPECT_GE(written, c.least);
    EXPECT_LE(written, c.most);
    // The far point's title does not begin with label-, so the count is 60 and not 61.
    EXPECT_EQ(count(svg, "<title>label-"), 60);  // every point keeps its hover title
    const bool noted = svg.find("labels: " + std::to_string(written) + " of 61 (hover over a point for its label)") !=
                       std::string::npos;
    // The note must appear exactly when a label is missing. In mode all, 61 of 61 are written and
    // there must be no note.
    EXPECT_EQ(noted, written < 61);
  }
}

// Label width at a fixed font size of 12, used by the test of crowded labels.
double labelwidth(const std::string& s) { return plot::labelwidth(s, 12); }

// The box a label's text covers, from its spot and width.
struct TextBox {
  double x0, y0, x1, y1;
};
// s.y is the text's baseline: the box reaches one font size above it and a quarter below for
// descenders. An end anchor at x = 293 with width 30 covers 263 to 293. The anchor is copied into
// a string so that == compares letters and not pointers.
TextBox textbox(const plot::LabelSpot& s, double w, double font) {
  const std::string a = s.anchor;
  const double x0 = a == "start" ? s.x : a == "end" ? s.x - w : s.x - w / 2;
  return {x0, s.y - font, x0 + w, s.y + font / 4};
}

TEST(LabelWidth, FollowsTheLettersAndHoldsOtherScripts) {
  EXPECT_GT(plot::labelwidth("mmmm", 10), plot::labelwidth("iiii", 10) * 3);
  // DejaVu Sans draws "commandments" 81.3 px wide at 10 px (three m's).
  EXPECT_GE(plot::labelwidth("commandments", 10), 81.3);
  // The upper bound keeps the estimate within about 6 % of the drawn width, since too generous a
  // width would cost labels their place.
  EXPECT_LE(plot::labelwidth("commandments", 10), 86);
  EXPECT_DOUBLE_EQ(plot::labelwidth("ab", 20), 2 * plot::labelwidth("ab", 10));
  // A CJK character (three bytes) counts a full em, a two-byte one 0.8.
  EXPECT_NEAR(plot::labelwidth("\xE4\xB8\x80", 10), 10.4, 1e-9);
  // Both expected widths include a factor of 1.04: 10 * 1.0 * 1.04 = 10.4 for the three-byte
  // character and 10 * 0.8 * 1.04 = 8.32 for the two-byte one.
  EXPECT_NEAR(plot::labelwidth("\xC3\xA9", 10), 8.32, 1e-9);
  EXPECT_EQ(plot::labelwidth("", 10), 0);
}

TEST(PlaceLabels, NoLabelLeavesThePicture) {
  // Long labels on points at the very edges of the map, in every mode.
  plot::Placement pl;
  // Four points lie 4 pixels from the left or right edge, so a label centred on them or placed on
  // the outer side would leave the picture.
  pl.px = {4, 716, 360, 4, 716};
  pl.py = {70, 70, 200, 355, 355};
  pl.width = 720;
  pl.height = 400;
  const std::vector<std::string> names = {"commandments", "tabernacle", "middle", "left-bottom-label",
                                          "right-bottom-label"};
  const plot::Style st = plot::styleof(5);
  for (plot::LabelMode mode : {plot::LabelMode::fit, plot::LabelMode::all}) {
    std::vector<plot::LabelSpot> spots = plot::placelabels(pl, names, mode, st);
    for (std::size_t i = 0; i < spots.size(); ++i) {
      // Each label must also be shown in mode fit, so dropping the awkward ones does not pass.
      EXPECT_TRUE(spots[i].shown) << names[i];
      const TextBox b = textbox(spots[i], plot::labelwidth(names[i], st.font), st.font);
      EXPECT_GE(b.x0, 1) << names[i];
      EXPECT_LE(b.x1, pl.width - 1) << names[i];
    }
  }
  // Wider than the picture: left out even when every label is asked for.
  const std::vector<std::string> huge = {std::string(200, 'w')};
  pl.px = {360};
  pl.py = {200};
  EXPECT_FALSE(plot::placelabels(pl, huge, plot::LabelMode::all, st)[0].shown);
}

TEST(PlaceLabels, CornersTakeLabelsTheSidesCannot) {
  // Twelve points on one place: the four sides and the four corners hold a
  // label each at most, and no two shown labels overlap.
  plot::Placement pl;
  pl.px.assign(12, 300);
  pl.py.assign(12, 200);
  pl.width = 720;
  pl.height = 400;
  const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k", "l"};
  const plot::Style st = plot::styleof(12);
  std::vector<plot::LabelSpot> spots = plot::placelabels(pl, names, plot::LabelMode::fit, st);
  std::vector<TextBox> boxes;
  for (std::size_t i = 0; i < spots.size(); ++i)
    if (spots[i].shown) boxes.push_back(textbox(spots[i], plot::labelwidth(names[i], st.font), st.font));
  // More than four shown labels proves that corners are used, and eight is all that the sides and
  // corners can hold.
  EXPECT_GT(boxes.size(), 4u);
  EXPECT_LE(boxes.size(), 8u);
  // Two boxes are apart when one ends before the other begins in x or in y. In y they may overlap
  // by up to 2 pixels.
  for (std::size_t i = 0; i < boxes.size(); ++i)
    for (std::size_t k = i + 1; k < boxes.size(); ++k)
      EXPECT_TRUE(boxes[i].x1 <= boxes[k].x0 || boxes[k].x1 <= boxes[i].x0 || boxes[i].y1 <= boxes[k].y0 + 2 ||
                  boxes[k].y1 <= boxes[i].y0 + 2)
          << i << " and " << k;
}

TEST(PlaceLabels, CrowdedLabelsMoveApartAndStayInside) {
  // Three points in a row, 20 px apart: right-hand labels would collide.
  plot::Placement pl;
  pl.px = {300, 320, 340, 100};
  pl.py = {200, 200, 200, 300};
  pl.width = 720;
  pl.height = 400;
  const std::vector<std::string> names = {"first", "second", "third", "alone"};
  for (plot::LabelMode mode : {plot::LabelMode::fit, plot::LabelMode::all}) {
    std::vector<plot::LabelSpot> spots = plot::placelabels(pl, names, mode, plot::styleof(4));
    EXPECT_STREQ(spots[3].anchor, "start");  // nothing near: right of its point
    // The lone point is at x = 100, so a label on its right starts 7 pixels away from the point's
    // centre.
    EXPECT_EQ(spots[3].x, 107);
    struct B {
      double x0, y0, x1, y1;
    };
    std::vector<B> boxes;
    for (std::size_t i = 0; i < spots.size(); ++i) {
      EXPECT_TRUE(spots[i].shown) << names[i];
      const double w = labelwidth(names[i]);
      const std::string a = spots[i].anchor;
      const double x0 = a == "start" ? spots[i].x : a == "end" ? spots[i].x - w : spots[i].x - w / 2;
      // This box is tighter than textbox(): 10 pixels above the baseline and 2 below, with no
      // tolerance in the comparison.
      boxes.push_back({x0, spots[i].y - 10, x0 + w, spots[i].y + 2});
      EXPECT_GE(x0, 0);
      EXPECT_LE(x0 + w, pl.width);
    }
    for (std::size_t i = 0; i < boxes.size(); ++i) {
      for (std::size_t k = i + 1; k < boxes.size(); ++k) {
        const bool apart = boxes[i].x1 <= boxes[k].x0 || boxes[k].x1 <= boxes[i].x0 ||
                           boxes[i].y1 <= boxes[k].y0 || boxes[k].y1 <= boxes[i].y0;
        EXPECT_TRUE(apart) << names[i] << " overlaps " << names[k];
      }
      // Each label must also keep clear of a square reaching 4 pixels from every point's centre,
      // its own point included.
      for (std::size_t p = 0; p < pl.px.size(); ++p) {
        const bool clear = boxes[i].x1 <= pl.px[p] - 4 || pl.px[p] + 4 <= boxes[i].x0 ||
                           boxes[i].y1 <= pl.py[p] - 4 || pl.py[p] + 4 <= boxes[i].y0;
        EXPECT_TRUE(clear) << names[i] << " covers point " << p;
      }
    }
  }
}

TEST(PlaceLabels, FitLeavesOutWhatCannotBePlaced) {
  // Nine points on top of one another: one short label fits beside them on
  // each side and at each corner, the ninth nowhere.
  plot::Placement pl;
  pl.px.assign(9, 300);
  pl.py.assign(9, 200);
  pl.width = 720;
  pl.height = 400;
  const std::vector<std::string> names = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
  std::vector<plot::LabelSpot> spots = plot::placelabels(pl, names, plot::LabelMode::fit, plot::styleof(9));
  // The order in which the places are taken: right, left, the two centred places above and below,
  // then the two right corners and the two left ones. The points coincide, so item i gets place i.
  const char* anchors[] = {"start", "end", "middle", "middle", "start", "start", "end", "end"};
  for (int i = 0; i < 8; ++i) {
    EXPECT_TRUE(spots[i].shown) << i;
    EXPECT_STREQ(spots[i].anchor, anchors[i]) << i;
  }
  EXPECT_FALSE(spots[8].shown);
  spots = plot::placelabels(pl, names, plot::LabelMode::all, plot::styleof(9));
  // Mode all shows the ninth label although no free place is left, so overlap does not hide a
  // label there. Only leaving the picture does.
  EXPECT_TRUE(spots[8].shown);
  spots = plot::placelabels(pl, names, plot::LabelMode::none, plot::styleof(9));
  for (const auto& s : spots) EXPECT_FALSE(s.shown);
}

}  // namespace
