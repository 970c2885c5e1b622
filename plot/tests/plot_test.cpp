/*
 * Checks the path from affimap's printed report to a finished picture: reading the report and the
 * item labels, numbering and ranking pairs, escaping XML, placing points and labels, and writing
 * the SVG. Many report tests start from kSample, which lines() splits, a test edits by index, and
 * join() and parse() turn back into a plot::Result. The same sample feeds placement and SVG tests,
 * so changing a number in it shifts expectations far below. Errors are compared by file, line and
 * part of the message, which ties the tables to the sample's line numbering.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <sstream>
#include <stdexcept>

#include "report.h"
#include "svgmap.h"
#include "xml.h"

namespace {

// A complete run of three items in two dimensions, as affimap prints it.
const char* const kSample =
    "File tiny.dat\n"
    "Mode is correlation\n"
    "Data size is 3\n"
    "Data items is 4\n"
    "Random seed: 0\n"
    "Iterations: 50000\n"
    "Momentum: 0.000000\n"
    "Dimension: 2\n"
    "Alphafactor: 0.100000\n"
    "Raw affinities\n"
    "  1.000   0.800  -0.200 \n"
    "  0.800   1.000   0.100 \n"
    " -0.200   0.100   1.000 \n"
    "Processed affinities\n"
    "  4.000   3.240   0.640 \n"
    "  3.240   4.000   1.210 \n"
    "  0.640   1.210   4.000 \n"
    "Scaling triangularisation bbb: 1.234567 (1) (0,2)\n"
    "log-affinity sum: 0.920000\n"
    "logsumdist -0.100000: sumdist 3.000000: force 1.000000: alpha 0.050000\n"
    "I    1: -0.100000 0.010000 1.000000e+00 2.000000e-01 \n"
    "Force climbing 0.950000\n"
    "L: -0.500000,1.175573,\n"          // line 23
    "L: 0.300000,-0.446287,\n"          // 24
    "L: -0.100000,0.190620,\n"          // 25
    "aaa: 0.210000 (1.233678), bbb: 1.234567, correlation -0.950000\n"  // 26
    "maxd 1.349859: (0,2)\n"            // 27
    "mind 0.606531: (0,1)\n"            // 28
    "C  0:-0.400000 0.100000 \n"        // 29
    "C  1:-0.100000 0.300000 \n"        // 30
    "C  2:0.500000 -0.400000 \n"        // 31
    "D  0:0.000 0.607 1.350 \n"         // 32
    "D  1:0.607 0.000 0.905 \n"         // 33
    "D  2:1.350 0.905 0.000 \n";        // 34

// getline yields nothing after a final newline, so the 34 lines of kSample become 34 entries and
// report line k is entry k - 1.
std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

// Ends the last entry with a newline too, so join(lines(kSample)) gives kSample back and an error
// can come from the edit alone.
std::string join(const std::vector<std::string>& ls) {
  std::string s;
  for (const std::string& l : ls) s += l + "\n";
  return s;
}

plot::Result parse(const std::string& text) {
  std::istringstream in(text);
  return plot::readresult(in, "run.txt");
}

// Catches plot::Error alone; an exception of another type escapes and fails the running test.
plot::Error parseerror(const std::string& text) {
  try {
    parse(text);
  } catch (const plot::Error& e) {
    return e;
  }
  // Non-fatal, because a function with a return value cannot use the fatal macros; the caller goes
  // on with a default Error.
  ADD_FAILURE() << "no error for:\n" << text;
  return {};
}

TEST(ReadResult, TakesSettingsModelAndLayout) {
  plot::Result r = parse(kSample);
  EXPECT_EQ(r.n, 3);
  EXPECT_EQ(r.items, 4);
  EXPECT_EQ(r.dim, 2);
  EXPECT_EQ(r.file, "tiny.dat");
  EXPECT_EQ(r.mode, "Mode is correlation");
  EXPECT_EQ(r.model, "aaa: 0.210000 (1.233678), bbb: 1.234567, correlation -0.950000");
  // These are the second numbers of the L lines, in pair order; the log distance before each comma
  // is not looked at here.
  EXPECT_EQ(r.logaff, (std::vector<double>{1.175573, -0.446287, 0.190620}));
  EXPECT_EQ(r.x, (std::vector<double>{-0.4, -0.1, 0.5}));
  EXPECT_EQ(r.y, (std::vector<double>{0.1, 0.3, -0.4}));
  // The printed digits are kept beside the parsed doubles: 0.5 alone could not give back the
  // "0.500000" that MakeSvg expects in a point's title.
  EXPECT_EQ(r.xtext[2], "0.500000");
  EXPECT_EQ(r.ytext[2], "-0.400000");
}

TEST(ReadResult, OneDimensionLiesOnALine) {
  std::vector<std::string> ls = lines(kSample);
  ls[7] = "Dimension: 1";
  ls[28] = "C  0:-0.400000 ";
  ls[29] = "C  1:-0.100000 ";
  ls[30] = "C  2:0.500000 ";
  plot::Result r = parse(join(ls));
  EXPECT_EQ(r.x, (std::vector<double>{-0.4, -0.1, 0.5}));
  EXPECT_EQ(r.y, (std::vector<double>{0.0, 0.0, 0.0}));
}

TEST(ReadResult, MoreDimensionsUseTheFirstTwo) {
  std::vector<std::string> ls = lines(kSample);
  ls[7] = "Dimension: 3";
  ls[28] = "C  0:-0.400000 0.100000 7.000000 ";
  ls[29] = "C  1:-0.100000 0.300000 nan ";  // only plotted co-ordinates matter... but nan is refused
  ls[30] = "C  2:0.500000 -0.400000 -7.000000 ";
  // The nan is in the third co-ordinate, which neither x nor y holds, and still stops the read at
  // the line of item 1.
  EXPECT_EQ(parseerror(join(ls)).line, 30);
  ls[29] = "C  1:-0.100000 0.300000 1.5e+00 ";
  plot::Result r = parse(join(ls));
  EXPECT_EQ(r.y, (std::vector<double>{0.1, 0.3, -0.4}));
}

TEST(ReadResult, ToleratesCarriageReturnsAndTrailingBlankLines) {
  std::string crlf;
  // The two extra newlines below make blank lines, which must not count as text after the distance
  // matrix.
  for (const std::string& l : lines(kSample)) crlf += l + "\r\n";
  EXPECT_EQ(parse(crlf + "\n\n").n, 3);
}

// Each case changes the sample: replace line `at` (1-based) with `text`,
// delete it (text "<del>"), or insert text before it ("+" prefix).
struct BadCase {
  // Becomes the test's name with underscores for other characters, and must stay unique after
  // that: "-nan co-ordinate" differs from "nan co-ordinate" by its leading underscore.
  const char* name;
  // An insertion may use 35, one past the last line, to append; a replacement or deletion needs 1
  // to 34.
  int at;
  const char* text;
  long line;           // expected line of the error (0: whole file)
  const char* what;    // expected part of the message
};

const BadCase kBad[] = {
    {"bad size", 3, "Data size is x", 3, "expected \"Data size is N\""},
    {"one item", 3, "Data size is 1", 3, "out of range"},
    {"dimension zero", 8, "Dimension: 0", 8, "D at least 1"},
    {"no size line", 3, "<del>", 22, "without the settings"},
    {"missing pair", 24, "<del>", 25, "expected 3 \"L: \" lines (one per pair of 3 items), found 2"},
    {"extra pair", 26, "+L: 0.1,0.2,", 26, "more \"L: \" lines than the 3 pairs"},
    {"bad pair", 24, "L: 0.300000;-0.446287,", 24, "expected \"L: <log distance>,<log affinity>,\""},
    {"pair without comma", 24, "L: 0.300000,-0.446287", 24, "found \"L: 0.300000,-0.446287\""},
    {"no model line", 26, "<del>", 26, "expected the model line"},
    {"no mind line", 28, "<del>", 28, "expected the \"mind \" line"},
    {"wrong item order", 29, "C  1:-0.100000 0.300000 ", 29, "co-ordinates of item 0 (\"C  0:\")"},
    {"short co-ordinates", 30, "C  1:-0.100000 ", 30, "item 1: expected 2 co-ordinates, found 1"},
    {"nan co-ordinate", 31, "C  2:nan 0.100000 ", 31, "item 2: co-ordinate 1 is nan"},
    {"-nan co-ordinate", 31, "C  2:0.5 -nan ", 31, "co-ordinate 2 is -nan"},
    {"inf co-ordinate", 31, "C  2:inf 0.1 ", 31, "co-ordinate 1 is inf"},
    {"text co-ordinate", 31, "C  2:0.5 x1 ", 31, "not a number: \"x1\""},
    {"missing C line", 31, "<del>", 31, "expected the co-ordinates of item 2"},
    {"short distances", 33, "D  1:0.607 0.000 ", 33, "item 1: expected 3 distances, found 2"},
    {"missing D line", 34, "<del>", 33, "end of file; expected 3 \"D\" lines, found 2"},
    {"text after", 35, "+File again.dat", 35, "unexpected text after the distance matrix"},
};

// googletest finds this overload by the argument's type and prints the name on failure, where it
// would otherwise dump the struct's bytes.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

class BadResult : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadResult, NamesFileAndLine) {
  const BadCase& c = GetParam();
  std::vector<std::string> ls = lines(kSample);
  // As a std::string, == compares characters and not pointers, and t[0] is valid even when the
  // text is empty.
  std::string t = c.text;
  if (t == "<del>")
    ls.erase(ls.begin() + (c.at - 1));
  else if (t[0] == '+')
    ls.insert(ls.begin() + (c.at - 1), t.substr(1));
  else
    ls[c.at - 1] = t;
  plot::Error e = parseerror(join(ls));
  EXPECT_EQ(e.file, "run.txt");
  EXPECT_EQ(e.line, c.line) << e.what;
  EXPECT_NE(e.what.find(c.what), std::string::npos) << e.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, BadResult, ::testing::ValuesIn(kBad), [](const auto& info) {
  std::string n = info.param.name;
  // googletest takes only letters, digits and underscores here. The cast is needed because isalnum
  // is undefined for negative char values.
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

// The first two texts give no line to point at and expect 0. The third has its settings but no
// result, so its last line, 4, is named.
TEST(ReadResult, WholeFileErrors) {
  struct {
    const char* text;
    long line;
    const char* what;
  } cases[] = {
      {"", 0, "empty file"},
      {"hello\nworld\n", 0, "not the standard output of affimap"},
      {"File x\nData size is 3\nDimension: 2\nZero in affinity matrix\n", 4, "the run did not finish"},
  };
  for (const auto& c : cases) {
    plot::Error e = parseerror(c.text);
    EXPECT_EQ(e.line, c.line) << c.text;
    EXPECT_NE(e.what.find(c.what), std::string::npos) << e.what;
  }
  EXPECT_EQ(plot::describe({"a.txt", 0, "empty file"}), "a.txt: empty file");
  EXPECT_EQ(plot::describe({"a.txt", 7, "bad"}), "a.txt:7: bad");
}

// n is the row count the header must state; items is the values per row it must state, or -1 to
// accept what it says.
std::vector<std::string> labels(const std::string& text, int n, int items) {
  std::istringstream in(text);
  return plot::readlabels(in, "data.txt", n, items);
}

// A carriage return does not end a label, so "gamma\r" keeps it. Leading blanks are skipped, a
// third header field and rows beyond n are ignored, and the last row needs no newline.
TEST(ReadLabels, FirstTokenOfEachRow) {
  EXPECT_EQ(labels("3 2 extra\n  alpha\t1 2\nb&c 3 4\n\tgamma\r 5 6\nignored\n", 3, 2),
            (std::vector<std::string>{"alpha", "b&c", "gamma\r"}));
  EXPECT_EQ(labels("2 5\n1 1\n2 2", 2, -1), (std::vector<std::string>{"1", "2"}));
}

TEST(ReadLabels, MismatchesAndShortFiles) {
  struct {
    const char* text;
    int items;
    long line;
    const char* what;
  } cases[] = {
      {"", 2, 0, "empty file"},
      {"3\na 1 2\n", 2, 1, "expected 2 numbers (rows, values per row), found 1"},
      {"4 2\na 1 2\n", 2, 1, "has 4 rows but the result has 3 items"},
      {"3 5\na 1 2\n", 2, 1, "has 5 values per row but the result has 2"},
      {"3 2\na 1 2\n\nc 1 2\n", 2, 3, "the row of item 1 has no label"},
      {"3 2\na 1 2\n \t \nc 1 2\n", 2, 3, "the row of item 1 has no label"},
      {"3 2\na 1 2\nb 1 2\n", 2, 3, "end of file after 2 of 3 item rows"},
  };
  for (const auto& c : cases) {
    try {
      labels(c.text, 3, c.items);
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const plot::Error& e) {
      EXPECT_EQ(e.file, "data.txt");
      EXPECT_EQ(e.line, c.line) << c.text;
      EXPECT_NE(e.what.find(c.what), std::string::npos) << e.what;
    }
  }
}

TEST(StrongestPairs, LargestLogAffinityFirstTiesInPairOrder) {
  // Index 1 is NaN, which has no place in an ordering, and is dropped. Indices 0 and 3 tie at 0.5
  // and keep their index order.
  const std::vector<double> a = {0.5, std::nan(""), 2.0, 0.5, -1.0};
  EXPECT_EQ(plot::strongestpairs(a, 3), (std::vector<long>{2, 0, 3}));
  EXPECT_EQ(plot::strongestpairs(a, 99), (std::vector<long>{2, 0, 3, 4}));
  EXPECT_TRUE(plot::strongestpairs(a, 0).empty());
}

// Pairs are numbered row by row with i < j: for 4 items the first row takes 0 to 2, so pair 3 is
// (1,2).
TEST(PairItems, FollowsPairOrder) {
  const int want[][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  for (long p = 0; p < 6; ++p) {
    int i = -1, j = -1;
    plot::pairitems(p, 4, &i, &j);
    EXPECT_EQ(i, want[p][0]) << p;
    EXPECT_EQ(j, want[p][1]) << p;
  }
}

// Bytes that do not decode are replaced singly, so a cut sequence of two bytes gives two marks. A
// well-formed character that is not allowed, such as the one in "nonchar", gives a single mark for
// its three bytes.
TEST(XmlWriter, EscapeMarkupControlsAndBadUtf8) {
  const std::string fffd = "\xEF\xBF\xBD";
  // A hex escape swallows all hex digits after it, so the text that follows must not begin with
  // one; "tail" is fine, as t is no hex digit.
  struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"<a & 'b'> \"c\"", "&lt;a &amp; &apos;b&apos;&gt; &quot;c&quot;"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"x\ry\x01", "x" + fffd + "y" + fffd},
      {"bad\xFFtail", "bad" + fffd + "tail"},
      {"cut\xE2\x82", "cut" + fffd + fffd},
      {"overlong\xC0\xAF", "overlong" + fffd + fffd},
      {"surrogate\xED\xA0\x80", "surrogate" + fffd + fffd + fffd},
      {"nonchar\xEF\xBF\xBE", "nonchar" + fffd},
  };
  for (const auto& c : cases) EXPECT_EQ(xml::escape(c.in), c.out) << c.in;
}

TEST(XmlWriter, EscapesEveryAttributeAndTextAlike) {
  // start leaves g open, while textelement and empty close what they write, so a single end
  // empties the open list.
  xml::Writer w;
  xml::start(w, "g", {{"id", "a\"b<c>&'d"}, {"data-x", "caf\xC3\xA9\x01"}});
  xml::textelement(w, "title", {}, "a\"b<c>&'d");
  xml::empty(w, "circle", {{"r", xml::px(2.5)}});
  xml::end(w);
  EXPECT_EQ(w.out,
            "<g id=\"a&quot;b&lt;c&gt;&amp;&apos;d\" data-x=\"caf\xC3\xA9\xEF\xBF\xBD\">"
            "<title>a&quot;b&lt;c&gt;&amp;&apos;d</title><circle r=\"2.50\"/></g>");
  EXPECT_TRUE(w.open.empty());
  EXPECT_THROW(xml::end(w), std::logic_error);
}

// Two fixed decimals: a tiny negative keeps its sign, and a million is not written with an
// exponent.
TEST(XmlWriter, PixelValuesMustBeFinite) {
  EXPECT_EQ(xml::px(-0.004), "-0.00");
  EXPECT_EQ(xml::px(1e6), "1000000.00");
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) EXPECT_THROW(xml::px(bad), std::domain_error) << bad;
}

TEST(PlacePoints, OneScaleForBothAxesYUpInsideThePicture) {
  plot::Result r = parse(kSample);
  const std::vector<std::string> names = {"a", "b", "a-much-longer-label"};
  for (int width : {240, 720, 3000}) {
    plot::Placement pl = plot::placepoints(r, names, width);
    // Pixels per layout unit between items 0 and 2, which differ by 0.9 in x and -0.5 in y. SVG's
    // y grows downwards, so item 2 must lie right of and below item 0, and sy is the negative of
    // sx.
    const double sx = (pl.px[2] - pl.px[0]) / (r.x[2] - r.x[0]);
    const double sy = (pl.py[2] - pl.py[0]) / (r.y[2] - r.y[0]);
    EXPECT_GT(sx, 0);
    EXPECT_NEAR(sx, -sy, 1e-9 * sx);
    EXPECT_NEAR((pl.px[1] - pl.px[0]) / (r.x[1] - r.x[0]), sx, 1e-9 * sx);
    EXPECT_NEAR((pl.py[1] - pl.py[0]) / (r.y[1] - r.y[0]), sy, 1e-9 * sx);
    EXPECT_EQ(pl.width, width);
    for (int i = 0; i < 3; ++i) {
      EXPECT_GT(pl.px[i], 0);
      EXPECT_LT(pl.px[i], pl.width);
      EXPECT_GT(pl.py[i], 50);  // below the heading
      EXPECT_LT(pl.py[i], pl.height - 30);
    }
  }
}

TEST(PlacePoints, DegenerateLayouts) {
  plot::Result r = parse(kSample);
  // The span in y is now 0, so a scale cannot be had by dividing by it; below, the span in x goes
  // as well and the pixels must still be finite.
  r.y = {0, 0, 0};  // a line
  plot::Placement pl = plot::placepoints(r, {"a", "b", "c"}, 720);
  EXPECT_EQ(pl.py[0], pl.py[1]);
  EXPECT_EQ(pl.py[1], pl.py[2]);
  EXPECT_LT(pl.height, 200);
  r.x = {0.25, 0.25, 0.25};  // one spot
  pl = plot::placepoints(r, {"a", "b", "c"}, 720);
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(std::isfinite(pl.px[i]) && std::isfinite(pl.py[i]));
    EXPECT_EQ(pl.px[i], pl.px[0]);
  }
}

// Callers put the space after a tag name in the search text, so that a longer name with the same
// beginning does not match.
int count(const std::string& s, const std::string& what) {
  int n = 0;
  for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
  return n;
}

TEST(MakeSvg, PointsLinesTitleAndEscapedLabels) {
  plot::Result r = parse(kSample);
  plot::SvgOptions opt;
  // Two lines for three pairs, so (0,2), with -0.446287, is the one left out.
  opt.lines = 2;
  std::string svg = plot::makesvg(r, {"one", "<two & co>", "three"}, opt);
  // rfind from position 0 can match at the very start alone, which makes this a prefix test.
  EXPECT_EQ(svg.rfind("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg ", 0), 0u);
  EXPECT_EQ(count(svg, "<circle "), 3);
  EXPECT_EQ(count(svg, "<line "), 2);
  EXPECT_NE(svg.find("data-pair=\"0 1\""), std::string::npos);  // strongest: 1.175573
  EXPECT_NE(svg.find("data-pair=\"1 2\""), std::string::npos);  // next: 0.190620
  EXPECT_NE(svg.find(">&lt;two &amp; co&gt;</text>"), std::string::npos);
  // The raw label must not get in by another way either, such as a point's title.
  EXPECT_EQ(svg.find("<two"), std::string::npos);
  EXPECT_NE(svg.find("<title>affimap: tiny.dat</title>"), std::string::npos);
  EXPECT_NE(svg.find(r.model), std::string::npos);
  EXPECT_NE(svg.find("three (item 2): 0.500000, -0.400000</title>"), std::string::npos);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");

  opt.lines = 0;
  opt.title = "My \"map\"";
  svg = plot::makesvg(r, {"one", "two", "three"}, opt);
  EXPECT_EQ(count(svg, "<line "), 0);
  EXPECT_NE(svg.find("<title>My &quot;map&quot;</title>"), std::string::npos);
}

}  // namespace

namespace {

// Estimates 7.2 px a byte, so "first" takes 36 px; bytes equal letters for the ASCII names used
// here.
double labelwidth(const std::string& s) { return s.size() * 7.2; }

TEST(PlaceLabels, CrowdedLabelsMoveApartAndStayInside) {
  // Three points in a row, 20 px apart: right-hand labels would collide.
  plot::Placement pl;
  // Set 7 px right of its point, "first" would run from 307 to 343 and reach across the points at
  // 320 and 340.
  pl.px = {300, 320, 340, 100};
  pl.py = {200, 200, 200, 300};
  pl.width = 720;
  pl.height = 400;
  const std::vector<std::string> names = {"first", "second", "third", "alone"};
  std::vector<plot::LabelSpot> spots = plot::placelabels(pl, names);
  EXPECT_STREQ(spots[3].anchor, "start");  // nothing near: right of its point
  EXPECT_EQ(spots[3].x, 107);
  struct B {
    double x0, y0, x1, y1;
  };
  std::vector<B> boxes;
  for (std::size_t i = 0; i < spots.size(); ++i) {
    const double w = labelwidth(names[i]);
    const std::string a = spots[i].anchor;
    // The anchor tells whether x marks the start, the end or the middle of the text; the left edge
    // follows from that.
    const double x0 = a == "start" ? spots[i].x : a == "end" ? spots[i].x - w : spots[i].x - w / 2;
    boxes.push_back({x0, spots[i].y - 10, x0 + w, spots[i].y + 2});
    EXPECT_GE(x0, 0);
    EXPECT_LE(x0 + w, pl.width);
  }
  for (std::size_t i = 0; i < boxes.size(); ++i) {
    for (std::size_t k = i + 1; k < boxes.size(); ++k) {
      // Boxes are apart when one ends before the other begins on either axis; touching edges pass.
      const bool apart = boxes[i].x1 <= boxes[k].x0 || boxes[k].x1 <= boxes[i].x0 ||
                         boxes[i].y1 <= boxes[k].y0 || boxes[k].y1 <= boxes[i].y0;
      EXPECT_TRUE(apart) << names[i] << " overlaps " << names[k];
    }
    // The label's own point is tested too, as a square reaching 4 px each way: for "alone", 100 +
    // 4 <= 107 holds.
    for (std::size_t p = 0; p < pl.px.size(); ++p) {
      const bool clear = boxes[i].x1 <= pl.px[p] - 4 || pl.px[p] + 4 <= boxes[i].x0 ||
                         boxes[i].y1 <= pl.py[p] - 4 || pl.py[p] + 4 <= boxes[i].y0;
      EXPECT_TRUE(clear) << names[i] << " covers point " << p;
    }
  }
}

}  // namespace
