// The reader of affimap's output and of the data file's labels.
#include <gtest/gtest.h>

#include <cmath>

#include "report.h"
#include "sample.h"

namespace {

using plottest::join;
using plottest::kBrief;
using plottest::kSample;
using plottest::lines;
using plottest::parse;
using plottest::parseerror;

TEST(ReadResult, TakesSettingsModelAndLayout) {
  plot::Result r = parse(kSample);
  EXPECT_EQ(r.n, 3);
  EXPECT_EQ(r.items, 4);
  EXPECT_EQ(r.dim, 2);
  EXPECT_EQ(r.file, "tiny.dat");
  EXPECT_EQ(r.mode, "Mode is correlation");
  EXPECT_EQ(r.model, "aaa: 0.210000 (1.233678), bbb: 1.234567, correlation -0.950000");
  EXPECT_EQ(r.logaff, (std::vector<double>{1.175573, -0.446287, 0.190620}));
  // Co-ordinates lie item by item in one flat list, so co-ordinate d of item i is at i * dim + d:
  // the second value of item 1, 0.3, is at 1 * 2 + 1 = 3.
  EXPECT_EQ(r.coords, (std::vector<double>{-0.4, 0.1, -0.1, 0.3, 0.5, -0.4}));
}

// A brief run has no matrix dumps, pair listing or D block; everything the
// map needs but the pairs is still there.
TEST(ReadResult, BriefRunReadsLikeTheWholeOneWithoutItsListing) {
  plot::Result whole = parse(kSample), brief = parse(kBrief);
  EXPECT_EQ(brief.n, whole.n);
  EXPECT_EQ(brief.items, whole.items);
  EXPECT_EQ(brief.dim, whole.dim);
  EXPECT_EQ(brief.file, whole.file);
  EXPECT_EQ(brief.mode, whole.mode);
  EXPECT_EQ(brief.model, whole.model);
  EXPECT_EQ(brief.coords, whole.coords);
  EXPECT_TRUE(brief.logaff.empty());
  // A D block after a brief report is read and checked all the same.
  std::vector<std::string> d = lines(kSample);
  EXPECT_EQ(parse(std::string(kBrief) + d[31] + "\n" + d[32] + "\n" + d[33] + "\n").coords, whole.coords);
  // The brief report has 20 lines. Once a D line follows at 21 the block must be complete, and the
  // end of the file is reported at that last line.
  EXPECT_EQ(parseerror(std::string(kBrief) + d[31] + "\n").line(), 21);
}

TEST(ReadResult, BriefRunErrors) {
  struct {
    int at;            // line of kBrief (1-based) to change
    const char* text;  // its replacement; "<cut>" ends the file before it
    long line;
    const char* what;
  } cases[] = {
      {15, "<cut>", 14, "end of file before the result report (no \"L: \" pair listing or \"aaa: \" model line)"},
      {17, "<cut>", 16, "end of file; expected the \"mind \" line"},
      {20, "<cut>", 19, "end of file; expected 3 \"C\" lines, found 2"},
      {20, "C  2:0.500000 ", 20, "item 2: expected 2 co-ordinates, found 1"},
      {20, "C  2:0.500000 -0.400000 \nI    2: 0 0 0 0", 21, "unexpected text after the co-ordinates"},
  };
  for (const auto& c : cases) {
    // Split again for each case, so that one edit does not carry over into the next.
    std::vector<std::string> ls = lines(kBrief);
    if (std::string(c.text) == "<cut>")
      ls.resize(c.at - 1);
    else
      ls[c.at - 1] = c.text;
    affimap::Error e = parseerror(join(ls));
    EXPECT_EQ(e.line(), c.line) << c.text;
    EXPECT_NE(e.message().find(c.what), std::string::npos) << e.message();
  }
}

TEST(ReadResult, OneDimension) {
  std::vector<std::string> ls = lines(kSample);
  ls[7] = "Dimension: 1";
  ls[28] = "C  0:-0.400000 ";
  ls[29] = "C  1:-0.100000 ";
  ls[30] = "C  2:0.500000 ";
  // One value per item and nothing more: no zero is added for a second axis.
  EXPECT_EQ(parse(join(ls)).coords, (std::vector<double>{-0.4, -0.1, 0.5}));
}

TEST(ReadResult, EveryCoordinateOfMoreDimensionsMustBeFinite) {
  std::vector<std::string> ls = lines(kSample);
  ls[7] = "Dimension: 3";
  ls[28] = "C  0:-0.400000 0.100000 7.000000 ";
  ls[29] = "C  1:-0.100000 0.300000 nan ";
  ls[30] = "C  2:0.500000 -0.400000 -7.000000 ";
  affimap::Error e = parseerror(join(ls));
  EXPECT_EQ(e.line(), 30);
  // Messages count items from 0 and co-ordinates from 1, so the third value of the second item is
  // "item 1: co-ordinate 3".
  EXPECT_NE(e.message().find("item 1: co-ordinate 3 is nan"), std::string::npos) << e.message();
  ls[29] = "C  1:-0.100000 0.300000 1.5e+00 ";
  EXPECT_EQ(parse(join(ls)).coords, (std::vector<double>{-0.4, 0.1, 7, -0.1, 0.3, 1.5, 0.5, -0.4, -7}));
}

TEST(ReadResult, ToleratesCarriageReturnsAndTrailingBlankLines) {
  // Blank lines must pass after the D block and, in the brief form, straight after the
  // co-ordinates, where other text is refused.
  for (const char* text : {kSample, kBrief}) {
    std::string crlf;
    for (const std::string& l : lines(text)) crlf += l + "\r\n";
    EXPECT_EQ(parse(crlf + "\n\n").n, 3);
  }
}

// Each case changes the sample: replace line `at` (1-based) with `text`,
// delete it (text "<del>"), end the file before it ("<cut>"), or insert text before it ("+" prefix).
struct BadCase {
  // Names must still differ once the characters that are not letters or digits have become
  // underscores, as googletest rejects duplicates.
  const char* name;
  // 35 works for an insertion alone, where it appends to the 34 lines.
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
    {"other text for the D block", 32, "maxd 1", 32,
     "expected the distances of item 0 (\"D  0:\") after the co-ordinates, found \"maxd 1\""},
    {"cut after the C block", 32, "<cut>", 32, "expected the distances of item 0 (\"D  0:\") after the co-ordinates, found the end of the file"},
    {"text after", 35, "+File again.dat", 35, "unexpected text after the distance matrix"},
};

// Lets googletest show a failing case by its name and not as the bytes of the struct.
void PrintTo(const BadCase& c, std::ostream* os) { *os << c.name; }

// Needs no members: it ties the suite name to the parameter type, so that GetParam() returns an
// entry of kBad.
class BadResult : public ::testing::TestWithParam<BadCase> {};

TEST_P(BadResult, NamesFileAndLine) {
  const BadCase& c = GetParam();
  std::vector<std::string> ls = lines(kSample);
  // The markers "<del>" and "<cut>" are looked for before the "+" prefix, and text that is none of
  // these replaces the line.
  std::string t = c.text;
  if (t == "<del>")
    ls.erase(ls.begin() + (c.at - 1));
  else if (t == "<cut>")
    ls.resize(c.at - 1);
  else if (t[0] == '+')
    ls.insert(ls.begin() + (c.at - 1), t.substr(1));
  else
    ls[c.at - 1] = t;
  affimap::Error e = parseerror(join(ls));
  EXPECT_EQ(e.file(), "run.txt");
  EXPECT_EQ(e.line(), c.line) << e.message();
  EXPECT_NE(e.message().find(c.what), std::string::npos) << e.message();
}

INSTANTIATE_TEST_SUITE_P(Cases, BadResult, ::testing::ValuesIn(kBad), [](const auto& info) {
  std::string n = info.param.name;
  // The cast keeps a negative char out of isalnum, whose behaviour is undefined for it.
  for (char& ch : n)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return n;
});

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
    affimap::Error e = parseerror(c.text);
    EXPECT_EQ(e.line(), c.line) << c.text;
    EXPECT_NE(e.message().find(c.what), std::string::npos) << e.message();
  }
  // A line of 0 stands for the whole file and is left out of the message; 7 appears after the file
  // name and a colon.
  EXPECT_EQ(affimap::Error::in("a.txt", 0, "empty file").message(), "a.txt: empty file");
  EXPECT_EQ(affimap::Error::in("a.txt", 7, "bad").message(), "a.txt:7: bad");
}

// Reads from memory; "data.txt" is just the name that the errors below must carry. An items of -1
// accepts the header's own count of values per row.
std::vector<std::string> labels(const std::string& text, int n, int items) {
  std::istringstream in(text);
  return plot::readlabels(in, "data.txt", n, items);
}

TEST(ReadLabels, FirstTokenOfEachRow) {
  EXPECT_EQ(labels("3 2 extra\n  alpha\t1 2\nb&c 3 4\n\tgamma\r 5 6\nignored\n", 3, 2),
            (std::vector<std::string>{"alpha", "b&c", "gamma\r"}));
  // The header says 5 values per row but a row here has one after its label: the values themselves
  // are not counted.
  EXPECT_EQ(labels("2 5\n1 1\n2 2", 2, -1), (std::vector<std::string>{"1", "2"}));
}

// The result is taken to have 3 items throughout. A blank row is an error and is not skipped,
// since skipping it would give the later labels to the wrong items.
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
      // Reached when readlabels returns normally, which would otherwise let the case pass
      // unnoticed.
      ADD_FAILURE() << "no error for " << c.text;
    } catch (const affimap::Error& e) {
      EXPECT_EQ(e.file(), "data.txt");
      EXPECT_EQ(e.line(), c.line) << c.text;
      EXPECT_NE(e.message().find(c.what), std::string::npos) << e.message();
    }
  }
}

TEST(PairItems, FollowsPairOrder) {
  // Rows of the upper triangle in turn: item 0 has pairs 0 to 2, item 1 has 3 and 4, and item 2
  // has 5.
  const int want[][2] = {{0, 1}, {0, 2}, {0, 3}, {1, 2}, {1, 3}, {2, 3}};
  for (long p = 0; p < 6; ++p) {
    // -1 is no item, so an output that pairitems leaves unwritten shows up as a mismatch.
    int i = -1, j = -1;
    plot::pairitems(p, 4, &i, &j);
    EXPECT_EQ(i, want[p][0]) << p;
    EXPECT_EQ(j, want[p][1]) << p;
  }
}

}  // namespace
