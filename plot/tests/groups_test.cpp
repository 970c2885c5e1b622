// Groups of items: both file forms, groups from labels, legend order, the
// palette, and what the map and the CSV export make of them.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <sstream>

#include "groups.h"
#include "sample.h"
#include "svgmap.h"
#include "table.h"

namespace {

// A label's position is its item number, so 'd10_2' is item 2 in the messages below. There are
// five labels, so a text in the one-name-per-line form needs exactly five names unless a test
// passes labels of its own.
const std::vector<std::string> kLabels = {"d3_0", "d1_1", "d10_2", "d3_3", "x"};

// Parses from memory: "g.txt" is never opened, it is just the name that comes back in Groups::file
// and at the head of error messages.
plot::Groups read(const std::string& text, const std::vector<std::string>& labels = kLabels) {
  std::istringstream in(text);
  return plot::readgroups(in, "g.txt", labels);
}

// The message ("FILE:LINE: what") of the error that reading `text` throws,
// or "".
std::string readerror(const std::string& text, const std::vector<std::string>& labels = kLabels) {
  // Only affimap::Error is turned into text; an exception of another type escapes and fails the
  // calling test. Since no expected message is empty, a text that is wrongly accepted also shows
  // up as a mismatch.
  try {
    read(text, labels);
  } catch (const affimap::Error& e) {
    return e.message();
  }
  return "";
}

TEST(LegendOrder, NamesSortedWithNumbersByValue) {
  // Each row is already in the wanted order. "a10" comes after "a2" because the digit runs compare
  // as 10 and 2, while "b1" before "b01x" shows that a leading zero does not change the value.
  const std::vector<std::vector<std::string>> sorted = {
      {"1", "2", "9", "10", "11", "100"},
      {"a2", "a10", "b1", "b01x"},
      {"(none)", "0", "A", "a", "a1", "ab"},
      {"d", "d0", "d00", "d1"},
      {"x9y", "x9y2", "x10"},
      {"caf", "cafe", "caf\xC3\xA9"},  // bytes beyond digit runs
  };
  for (const auto& want : sorted) {
    std::vector<std::string> got = want;
    // Reversed first, so that the sort has to move something: a comparison that returned false for
    // everything could leave an already sorted list as it was and pass.
    std::reverse(got.begin(), got.end());
    std::sort(got.begin(), got.end(), plot::legendbefore);
    EXPECT_EQ(got, want);
    // std::sort requires a strict ordering, so a name must not come before itself.
    for (const std::string& a : want) EXPECT_FALSE(plot::legendbefore(a, a)) << a;
  }
  // Equal as numbers, still strictly ordered one way.
  EXPECT_NE(plot::legendbefore("01", "1"), plot::legendbefore("1", "01"));
}

TEST(ReadGroups, OneNamePerLineInItemOrder) {
  // The carriage return and the blanks around 10 are trimmed, and the empty lines at the end are
  // not counted as names.
  const plot::Groups g = read("3\n1\r\n  10 \nthree\n3\n\n\n");
  EXPECT_EQ(g.names, (std::vector<std::string>{"1", "3", "10", "three"}));
  EXPECT_EQ(g.count, (std::vector<int>{1, 2, 1, 1}));
  // Indices into the sorted names, not into the order of the file: the items read 3, 1, 10, three,
  // 3, and "3" is names[1], giving 1, 0, 2, 3, 1.
  EXPECT_EQ(g.of, (std::vector<int>{1, 0, 2, 3, 1}));
  EXPECT_EQ(g.line, (std::vector<long>{2, 1, 3, 4}));
  EXPECT_EQ(g.file, "g.txt");
}

TEST(ReadGroups, CsvMatchedByLabel) {
  // The header selects this form. The two columns are found by name in either case, the others are
  // ignored, and rows may come in any order. Quoted fields may hold commas and doubled quotes.
  const std::string csv =
      "item,Label,x,GROUP\n"
      "4,x,0,\"odd, one\"\n"
      "\n"
      "0,d3_0,0,three\n"
      "1, d1_1 ,0,\"say \"\"one\"\"\"\n"
      "2,\"d10_2\",0,ten\n"
      "3,d3_3,0,three\r\n";
  const plot::Groups g = read(csv);
  EXPECT_EQ(g.names, (std::vector<std::string>{"odd, one", "say \"one\"", "ten", "three"}));
  EXPECT_EQ(g.of, (std::vector<int>{3, 1, 2, 3, 0}));
  EXPECT_EQ(g.line, (std::vector<long>{2, 5, 6, 4}));
  // A spreadsheet's byte order mark before the header.
  EXPECT_EQ(read("\xEF\xBB\xBFlabel,group\np,a\n", {"p"}).names, std::vector<std::string>{"a"});
  // Items that share a label share its row.
  EXPECT_EQ(read("group,label\nb,p\na,q\n", {"q", "p", "q"}).of, (std::vector<int>{0, 1, 0}));
}

TEST(ReadGroups, ErrorsNameFileAndLine) {
  // Lines and fields count from 1, items from 0. A blank line between names is an error, unlike
  // blank lines at the end. A label must match whole ('d1' is not 'd1_1'), and a repeated label is
  // refused even when it names the same group. Errors about the text as a whole, such as a label
  // without a row, carry no line number.
  const struct {
    const char *text, *error;
  } cases[] = {
      {"", "g.txt: empty file; expected one group name per item"},
      {"a\nb\n", "g.txt:2: end of file after 2 of 5 group names: item 2 (label 'd10_2') has no group"},
      {"a\nb\nc\nd\ne\nf\n", "g.txt:6: a group name beyond the 5 items of the data file: not the groups of these items"},
      {"a\n \t\nc\nd\ne\n", "g.txt:2: no group name for item 1 (label 'd1_1')"},
      {"label,group\nd3_0,a\nd1,b\n", "g.txt:3: unknown label 'd1': no item of the data file has it"},
      {"label,group\nd3_0,a\nd3_0,a\n", "g.txt:3: label 'd3_0' again (first on line 2)"},
      {"label,group\nd3_0,\n", "g.txt:2: no group name for label 'd3_0'"},
      {"label,group\nd3_0\n", "g.txt:2: the row has 1 field, but the header puts the group in field 2"},
      {"group,x,label\nb,c\n", "g.txt:2: the row has 2 fields, but the header puts the label in field 3"},
      {"label,group\n\"d3_0,a\n", "g.txt:2: a quoted field runs past the end of the line"},
      {"label,group\n\"d3_0\"x,a\n", "g.txt:2: text after the closing quote of field 1"},
      {"label,group\nd3_0,a\nd1_1,a\nd10_2,a\nx,a\n",
       "g.txt: no group for item 3 (label 'd3_3'): every label of the data file needs a row"},
  };
  for (const auto& c : cases) EXPECT_EQ(readerror(c.text), c.error) << c.text;
}

TEST(GroupRegex, NeedsAValidExpressionWithACaptureGroup) {
  EXPECT_EQ(plot::groupregex("^d(\\d)").mark_count(), 1u);
  // The first pattern has no group and the last only a non-capturing one; both are valid
  // expressions but leave nothing to name a group by. The other two do not compile.
  for (const char* bad : {"^d\\d", "^(d", "[", "(?:x)"}) {
    try {
      plot::groupregex(bad);
      // Reached only when the pattern was accepted; without it the test would pass with no
      // exception thrown.
      ADD_FAILURE() << bad;
    } catch (const affimap::Error& e) {
      EXPECT_EQ(e.file(), "");
      EXPECT_NE(e.message().find(std::string("'") + bad + "'"), std::string::npos) << e.message();
    }
  }
}

TEST(GroupsByLabel, FirstCaptureOfTheFirstMatch) {
  plot::Groups g = plot::groupsbylabel(plot::groupregex("^d(\\d+)_"), "^d(\\d+)_", {"d3_0", "d1_1", "d10_2", "d3_3"},
                                       "data.txt");
  EXPECT_EQ(g.names, (std::vector<std::string>{"1", "3", "10"}));
  EXPECT_EQ(g.of, (std::vector<int>{1, 0, 2, 1}));
  EXPECT_EQ(g.line, (std::vector<long>{3, 2, 4}));  // items from line 2 of the data file
  EXPECT_EQ(g.file, "data.txt");
  // A capture that took no part, or matched nothing, is the group "(none)".
  g = plot::groupsbylabel(plot::groupregex("_(\\d)?|^(x)()"), "p", {"a_1", "b_", "x"}, "data.txt");
  EXPECT_EQ(g.names, (std::vector<std::string>{"(none)", "1"}));
  EXPECT_EQ(g.of, (std::vector<int>{1, 0, 0}));
  // Labels of any length are matched, in time linear in the label.
  const std::string longest(100000, 'a');
  g = plot::groupsbylabel(plot::groupregex("^((a|b)*)"), "p", {"b", longest, longest + "b"}, "data.txt");
  EXPECT_TRUE(g.names == (std::vector<std::string>{longest, longest + "b", "b"}));
  try {
    plot::groupsbylabel(plot::groupregex("^d(\\d)"), "^d(\\d)", {"d1", "d2", "e3"}, "data.txt");
    ADD_FAILURE();
  } catch (const affimap::Error& e) {
    EXPECT_EQ(e.message().substr(0, 67), "data.txt:4: label 'e3' of item 2 does not match --group-by '^d(\\d)'");
  }
}

// Patterns that make a backtracking search take exponential time or
// recurse once per character end at once on long labels, matched or not.
TEST(GroupsByLabel, AnyPatternEndsOnAnyLabel) {
  const std::string as(100000, 'a');
  // (The labels are too long to print: EXPECT_TRUE.)
  plot::Groups g = plot::groupsbylabel(plot::groupregex("^(a+)+$"), "p", {as, "a"}, "data.txt");
  EXPECT_TRUE(g.names == (std::vector<std::string>{"a", as}));
  try {
    // The closing b makes the match fail at the very end, which is where a backtracking search
    // would try every way of splitting the run of a's.
    plot::groupsbylabel(plot::groupregex("^(a+)+$"), "p", {"a", as + "b"}, "data.txt");
    ADD_FAILURE();
  } catch (const affimap::Error& e) {
    EXPECT_EQ(e.line(), 3);
  }
  const std::string words = "word_" + std::string(50000, 'x') + "-y_";
  g = plot::groupsbylabel(plot::groupregex("^((?:[a-z]+[_-]?)+)_(\\d+)$"), "p", {words + "12", "a_1"}, "data.txt");
  // The last underscore has to match the one before the digits, so capture 1 is the label up to
  // but not including it.
  EXPECT_TRUE(g.names == (std::vector<std::string>{"a", words.substr(0, words.size() - 1)}));
  std::string nested = "a";
  // Captures are numbered by their opening parenthesis, so after 30 rounds capture 1 is the
  // outermost group and holds the whole label.
  for (int k = 0; k < 30; ++k) nested = "(" + nested + ")*";
  g = plot::groupsbylabel(plot::groupregex(nested + "$"), "p", {as}, "data.txt");
  EXPECT_TRUE(g.names == (std::vector<std::string>{as}));
}

// Errors of RE2's own, in the message's words, and what it leaves out.
TEST(GroupRegex, ReasonsNameThePart) {
  // The note on RE2 syntax is expected only where an escape or a perl operator was rejected; a
  // missing bracket gets the plain reason with the offending part.
  const struct {
    const char* pattern;
    const char* message;
  } cases[] = {
      {"^(d", "invalid --group-by regular expression '^(d': missing ) at '^(d'"},
      {"(a)[b", "invalid --group-by regular expression '(a)[b': missing ] at '[b'"},
      {"(a)\\1", "invalid --group-by regular expression '(a)\\1': invalid escape sequence at '\\1' (RE2 syntax: "
                  "back-references and look-around are not supported)"},
      {"(?=a)(a)", "invalid --group-by regular expression '(?=a)(a)': invalid perl operator at '(?=' (RE2 syntax: "
                   "back-references and look-around are not supported)"},
  };
  for (const auto& c : cases) {
    try {
      plot::groupregex(c.pattern);
      ADD_FAILURE() << c.pattern;
    } catch (const affimap::Error& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
}

TEST(Palette, SixteenGroupsApartThenOneSharedGrey) {
  // Looks are compared as colour and ring together, because a colour may return with a ring around
  // it. The set's size after the loop shows that no pair occurs twice.
  std::set<std::pair<std::string, bool>> seen;
  for (int k = 0; k < plot::kDistinctGroups; ++k) {
    const plot::Look l = plot::lookof(k);
    EXPECT_EQ(std::string(l.colour).size(), 7u);
    EXPECT_EQ(l.colour[0], '#');
    EXPECT_EQ(l.ring, k >= plot::kPaletteColours);
    EXPECT_FALSE(l.shared);
    seen.insert({l.colour, l.ring});
  }
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(plot::kDistinctGroups));
  for (int k : {plot::kDistinctGroups, plot::kDistinctGroups + 1, 1000}) {
    const plot::Look l = plot::lookof(k);
    EXPECT_TRUE(l.shared);
    // The shared look must differ from each distinct one, or a point of a late group could be
    // taken for a member of an early one.
    EXPECT_EQ(seen.count({l.colour, l.ring}), 0u);
    EXPECT_EQ(std::string(l.colour), plot::lookof(plot::kDistinctGroups).colour);
  }
}

// n items, item i in group "g<i % groups>", one per line.
plot::Groups numbered(int n, int groups, std::vector<std::string>* labels) {
  std::string text;
  // Callers reuse one vector: without this, a second call with 40 items would pass 80 labels for
  // 40 names, and reading would fail.
  labels->clear();
  for (int i = 0; i < n; ++i) {
    text += "g" + std::to_string(i % groups) + "\n";
    labels->push_back("i" + std::to_string(i));
  }
  return read(text, *labels);
}

TEST(Palette, OverflowWarningNamesTheFirstSharedGroup) {
  std::vector<std::string> labels;
  EXPECT_EQ(plot::paletteoverflow(numbered(40, 16, &labels)), "");
  const std::string w = plot::paletteoverflow(numbered(40, 19, &labels));
  // g16, the 17th in legend order, is first named on line 17.
  EXPECT_EQ(w.rfind("g.txt:17: 19 groups", 0), 0u) << w;
  EXPECT_NE(w.find("the last 3 in legend order, from 'g16'"), std::string::npos) << w;
}

TEST(WrapText, LinesFitAndKeepEveryCharacter) {
  const std::string dot = " \xC2\xB7 ";
  const std::string s = "alpha beta" + dot + "gamma" + dot + "a-very-long-word-indeed" + dot + "caf\xC3\xA9 \xC3\xA9t\xC3\xA9";
  EXPECT_EQ(plot::wraptext(s, 1000, 1), std::vector<std::string>{s});
  EXPECT_EQ(plot::wraptext("", 100, 1), std::vector<std::string>{""});
  // With a charwidth of 1 the width is a number of characters, not bytes: "alpha beta", the
  // separator and "gamma" make 10 + 3 + 5 = 18 and just fit the first case. The separator or space
  // at a break is dropped, and what is left of a cut word may share its line with the next part.
  const struct {
    double width;
    std::vector<std::string> lines;
  } cases[] = {
      {18, {"alpha beta" + dot + "gamma", "a-very-long-word-i", "ndeed" + dot + "caf\xC3\xA9 \xC3\xA9t\xC3\xA9"}},
      {15, {"alpha beta", "gamma", "a-very-long-wor", "d-indeed", "caf\xC3\xA9 \xC3\xA9t\xC3\xA9"}},
      {12, {"alpha beta", "gamma", "a-very-long-", "word-indeed", "caf\xC3\xA9 \xC3\xA9t\xC3\xA9"}},
      {4, {"alph", "a", "beta", "gamm", "a", "a-ve", "ry-l", "ong-", "word", "-ind", "eed", "caf\xC3\xA9", "\xC3\xA9t\xC3\xA9"}},
  };
  for (const auto& c : cases) EXPECT_EQ(plot::wraptext(s, c.width, 1), c.lines) << c.width;
}

TEST(MakeSvg, GroupsColourThePointsWithALegend) {
  const plot::Result r = plottest::parse(plottest::kSample);
  const plot::View v = plot::firstaxes(r.coords, r.n, r.dim, 2);
  const std::vector<std::string> labels = {"one", "two", "three"};
  const plot::Groups g = read("b\na\nb\n", labels);
  const std::string plain = plot::makesvg(r, v, labels, {});
  const std::string svg = plot::makesvg(r, v, labels, {}, &g);
  EXPECT_EQ(plain.find("legend"), std::string::npos);
  EXPECT_NE(svg.find("<g id=\"item-1\" data-group=\"a\"><title>two (item 1, group a): "), std::string::npos);
  EXPECT_NE(svg.find("<title>a: 1 item</title><circle cx=\"28.50\""), std::string::npos) << svg;
  EXPECT_NE(svg.find("<title>b: 2 items</title>"), std::string::npos);
  EXPECT_NE(svg.find(">b (2)</text>"), std::string::npos);
  // The points' colours, and the legend's: group a is the palette's first, b its second.
  int n = 0;
  for (std::size_t at = 0; (at = svg.find(std::string("fill=\"") + plot::lookof(0).colour + "\"/>", at)) != std::string::npos; ++at) ++n;
  // Group a has one point and one legend mark, so its colour occurs twice; b has two points and a
  // mark, so three times.
  EXPECT_EQ(n, 2);
  n = 0;
  for (std::size_t at = 0; (at = svg.find(std::string("fill=\"") + plot::lookof(1).colour + "\"/>", at)) != std::string::npos; ++at) ++n;
  EXPECT_EQ(n, 3);
  EXPECT_EQ(svg.find("#c0392b"), std::string::npos);
  // One row of legend more than the picture without groups.
  auto height = [](const std::string& s) { return std::stoi(s.substr(s.find("height=\"") + 8)); };
  EXPECT_EQ(height(svg), height(plain) + 24);
}

TEST(MakeSvg, CaptionWrapsAndThePictureGrows) {
  const plot::Result r = plottest::parse(plottest::kSample);
  const plot::View v = plot::firstaxes(r.coords, r.n, r.dim, 2);
  plot::SvgOptions opt;
  opt.lines = 2;
  opt.labels = plot::LabelMode::none;  // the caption says how to see the labels
  for (int width : {240, 400, 720}) {
    opt.width = width;
    const std::string svg = plot::makesvg(r, v, {"a", "b", "c"}, opt);
    const int height = std::stoi(svg.substr(svg.find("height=\"") + 8));
    std::size_t lines = 0, at = 0;
    std::string text;
    while ((at = svg.find("fill=\"#777777\">", at)) != std::string::npos) {
      // The searched text is 15 characters long, so this moves to the start of the caption line's
      // own text.
      at += 15;
      const std::string line = svg.substr(at, svg.find("</text>", at) - at);
      // At 11 pixels a character is reckoned as 0.58 * 11 = 6.38 wide, and 48 pixels of the width
      // are kept free. A width of 240 leaves 192, or 30 characters; the extra 6.38 allows for one
      // more byte.
      EXPECT_LE(line.size() * 0.58 * 11, width - 48.0 + 0.58 * 11) << line;  // the middle dot is 2 bytes
      // Lines are joined with a space, so the phrase looked for below is found even when it was
      // broken between words.
      text += line + " ";
      ++lines;
    }
    EXPECT_GE(lines, 3u) << width;
    EXPECT_NE(text.find("(hover over a point for its label)"), std::string::npos) << text;
    // The last caption line sits 10 pixels above the bottom.
    EXPECT_NE(svg.find("y=\"" + std::to_string(height - 10) + ".00\" font-size=\"11\" fill=\"#777777\""),
              std::string::npos);
  }
}

TEST(WriteCsv, GroupColumnLast) {
  plot::View v;
  v.k = 1;
  v.coords = {1, 2};
  // The first line holds a comma but no label and group headings, so it is read as a plain name.
  // The two names match the two labels, as writecsv throws when the counts differ, and the comma
  // makes it quote the field.
  const plot::Groups g = read("x,y\nz\n", {"p", "q"});
  EXPECT_EQ(plot::writecsv(v, {"p", "q"}, &g), "item,label,c1,group\n0,p,1,\"x,y\"\n1,q,2,z\n");
}

}  // namespace
