// CSV and co-ordinates export.
#include <gtest/gtest.h>

#include <cmath>

#include "table.h"

namespace {

// A comma, a quotation mark, a carriage return or a line feed puts the field in quotes, and inner
// quotation marks are doubled. A lone quotation mark thus becomes four.
TEST(CsvField, QuotesOnlyWhatRfc4180Requires) {
  const struct {
    const char *in, *out;
  } cases[] = {
      {"plain", "plain"},
      {"", ""},
      {"a,b", "\"a,b\""},
      {"say \"hi\"", "\"say \"\"hi\"\"\""},
      {"\"", "\"\"\"\""},
      {"cr\r", "\"cr\r\""},
      {"nl\n", "\"nl\n\""},
      {"caf\xC3\xA9", "caf\xC3\xA9"},
      {"semi;colon 'q'", "semi;colon 'q'"},
  };
  for (const auto& c : cases) EXPECT_EQ(plot::csvfield(c.in), c.out) << c.in;
}

// The apostrophe goes in first and the quoting follows, so it stands inside the quotes, as the
// carriage return case shows. Only the first character counts: a=1 stays as it is.
TEST(CsvField, LeadingFormulaCharactersBecomeText) {
  const struct {
    const char *in, *out;
  } cases[] = {
      {"=1+2", "'=1+2"},
      {"+cmd|'/C'!A0", "'+cmd|'/C'!A0"},
      {"@SUM(A1:A9)", "'@SUM(A1:A9)"},
      {"-3", "'-3"},
      {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
      {"\tx", "'\tx"},
      {"\rx", "\"'\rx\""},
      {"a=1", "a=1"},
      {"'quoted", "'quoted"},
  };
  for (const auto& c : cases) EXPECT_EQ(plot::csvfield(c.in), c.out) << c.in;
}

TEST(WriteCsv, HeaderThenOneRowPerItemWithShortestExactNumbers) {
  plot::View v;
  v.k = 2;
  v.principal = true;
  // Numbers use the fewest digits that read back to the same double, and negative zero keeps its
  // sign. Unlike a label, -2.5 gets no apostrophe.
  v.coords = {0.1, -2.5, 1e-300, 1.0 / 3, -0.0, 123456789012345680.0};
  EXPECT_EQ(plot::writecsv(v, {"a", "b,c", "d\"e"}),
            "item,label,pc1,pc2\n"
            "0,a,0.1,-2.5\n"
            "1,\"b,c\",1e-300,0.3333333333333333\n"
            "2,\"d\"\"e\",-0,123456789012345680\n");
  v.principal = false;
  v.k = 3;
  v.coords = {1, 2, 3};
  EXPECT_EQ(plot::writecsv(v, {"x"}), "item,label,c1,c2,c3\n0,x,1,2,3\n");
}

TEST(WriteCoords, SeventeenDigitsOneSpaceNoTrailingSpace) {
  plot::View v;
  v.k = 2;
  v.coords = {0.1, -2.5, 1.0 / 3, 0.0};
  EXPECT_EQ(plot::writecoords(v, 2), "0.10000000000000001 -2.5\n0.33333333333333331 0\n");
  // With k = 1 the same values are read as one per row, so three rows leave the fourth value
  // unused.
  v.k = 1;
  EXPECT_EQ(plot::writecoords(v, 3), "0.10000000000000001\n-2.5\n0.33333333333333331\n");
}

}  // namespace
