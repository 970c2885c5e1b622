// The data-file and co-ordinates readers' cores on streams in memory: what
// they accept, the exact message of every refusal, the warnings about rows
// and values that are not used, and the memory they take; then the checks
// made on the data read.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "correlrows.h"
#include "datacheck.h"
#include "io.h"
#include "text.h"
#include "utils.h"

namespace {
// The closing hint that the header refusals share. Both the readheader and the headerok tables
// append it, so a change of its wording is made here once.
const std::string kForm =
    "(expected a first line \"N items\": the number of rows, then the number of values in each row, such as \"4 "
    "3\")";

// A TextFile reading `text` from memory under the name d.txt.
struct Mem {
  // fmemopen reads this buffer in place, so the string must stay unchanged and alive for as long
  // as the stream is open. That is why Mem keeps its own copy of the text.
  std::string text;
  TextFile t;
  explicit Mem(const std::string& s) : text(s) {
    // A memory stream of size 0 may be refused by fmemopen, so an empty text is read from
    // /dev/null, which gives end of file at once.
    t.f = text.empty() ? std::fopen("/dev/null", "r") : fmemopen(text.data(), text.size(), "r");
    t.path = "d.txt";
    t.owned = true;
  }
  // The body of the destructor runs before the members are destroyed, so the stream is closed
  // while its buffer still exists.
  ~Mem() { textclose(t); }
};

// Reads a file without labels, so that messages name items by number only.

struct Read {
  // False when either the header or a row was refused; err then holds the reason.
  bool ok;
  std::vector<double> values;
  affimap::Error err;
  std::string warn;
  std::vector<std::string> labels;
};

// The header, then the rows, as the driver reads them.
Read read_data(const std::string& text) {
  Mem m(text);
  // The initialisers follow the order of the members, so a new member of Read needs its place here
  // too.
  Read r{false, {}, {}, "", {}};
  int n = 0, items = 0;
  // A refused header returns before any row is read, with ok still false and the values empty.
  if (!readheader(m.t, &n, &items, &r.err)) return r;
  // The matrix goes to a vector that readrows grows itself, so the fixed buffer in front of it is
  // null; the co-ordinates test below does it the other way round. The true says that each row
  // starts with a label.
  r.ok = readrows(m.t, nullptr, &r.values, n, items, true, &r.labels, &r.err, &r.warn);
  return r;
}

}  // namespace

// Each refusal names the first thing wrong, and some add a hint drawn from the text: a comma
// between the sizes, a line that looks like a data row, a byte-order mark. In the byte-order mark
// row the literal is split before the 4, as \xBF4 would be read as one hex escape. The two long
// numbers do not fit an int, yet are reported as out of range rather than as not whole.
TEST(Readheader, RefusesWhatIsNoHeader) {
  const struct {
    const char* text;
    std::string err;
  } cases[] = {
      {"", "d.txt:1: the file is empty " + kForm},
      {" \t\n4 3\n", "d.txt:1: the first line is blank " + kForm},
      {"4\n", "d.txt:1: the first line holds one value, \"4\" " + kForm},
      {"4,3\n", "d.txt:1: the first line holds one value, \"4,3\" " + kForm +
                    "; separate N and items with a space, not a comma"},
      {"apple 1.0 2.0\n", "d.txt:1: N is \"apple\", not a whole number " + kForm +
                              "; the first line looks like a data row: the file needs the line \"N items\" before "
                              "its rows"},
      {"4 3.5\n", "d.txt:1: items is \"3.5\", not a whole number " + kForm},
      {"\xEF\xBB\xBF" "4 3\n", "d.txt:1: N is \"\xEF\xBB\xBF" "4\", not a whole number " + kForm +
                                   "; the file starts with a byte-order mark: save it as plain text without one"},
      {"99999999999 3\n", "d.txt:1: N is 99999999999, out of range (expected N from 2 to 46341)"},
      {"4 -99999999999\n",
       "d.txt:1: items is -99999999999, out of range (expected at most 2147483647 values in all)"},
  };
  for (const auto& c : cases) {
    Mem m(c.text);
    int n = -1, items = -1;
    affimap::Error err;
    EXPECT_FALSE(readheader(m.t, &n, &items, &err)) << c.text;
    EXPECT_EQ(err.message(), c.err) << c.text;
    // A refusal leaves n as it was, even for "4 3.5", where N itself could be read.
    EXPECT_EQ(n, -1);
  }
}

// Mode 1 is correlation mode and mode 2 is square mode, as the messages show. The total must fit
// in an int: 46340 x 46340 is 2147395600 and passes, 46341 x 46341 is 2147488281 and does not. The
// order of the checks shows too: 46342 rows of 1 value are refused for N, not for having one value
// in a row.
TEST(Headerok, ChecksSizesAndShapeBeforeAnyRow) {
  const struct {
    int n, items, mode;
    std::string err;
  } cases[] = {
      {2, 0, 1, ""},
      {46340, 46340, 2, ""},
      {46341, 46341, 1,
       "d.txt:1: 46341 rows of 46341 values are too many (expected at most 2147483647 values in all)"},
      {1, 3, 1, "d.txt:1: N is 1, but at least 2 items are needed " + kForm},
      {-4, 3, 1, "d.txt:1: N is -4, but at least 2 items are needed " + kForm},
      {3, -3, 1, "d.txt:1: items is -3, which is negative (expected the number of values in each row)"},
      {46342, 1, 1, "d.txt:1: N is 46342, but at most 46341 items are supported (expected N from 2 to 46341)"},
      {40000, 60000, 1,
       "d.txt:1: 40000 rows of 60000 values are too many (expected at most 2147483647 values in all)"},
      {2, 1, 1, "d.txt:1: items is 1, but correlation mode needs at least 2 values in each row: a row of "
       "one value has no spread to correlate (expected items of 2 or more)"},
      {2, 1, 2, "d.txt:1: square mode needs an N x N count matrix, but the header declares 2 rows of 1 "
       "values (expected items equal to N)"},
      {2, 1073741823, 2,
       "d.txt:1: square mode needs an N x N count matrix, but the header declares 2 rows of 1073741823 "
       "values (expected items equal to N)"},
  };
  for (const auto& c : cases) {
    affimap::Error err;
    // An empty expected message stands for a header that is accepted, so one field serves both
    // checks. The later tables use the same convention.
    EXPECT_EQ(headerok("d.txt", c.n, c.items, c.mode, &err), c.err.empty()) << c.n << " " << c.items;
    EXPECT_EQ(err.message(), c.err);
  }
}

TEST(Readrows, RefusesRowsThatAreNotThere) {
  const struct {
    const char* text;
    std::string err;
  } cases[] = {
      {"3 2\na 1 2\nb 2 1\n",
       "d.txt:4: the file ends after 2 rows, but the header declares 3 (expected 3 rows of a label and 2 "
       "values after the header)"},
      {"3 2\n", "d.txt:2: the file ends after 0 rows, but the header declares 3 (expected 3 rows of a label "
                "and 2 values after the header)"},
      {"5 2\na 1 2 3 4 5\nb 5 4 3 2 1\n",
       "d.txt:4: the file ends after 2 rows, but the header declares 5 (expected 5 rows of a label and 2 "
       "values after the header); N and items look swapped: the file has 2 rows of 5 values"},
      {"3 2\n\na 1 2\nb 2 1\n",
       "d.txt:2: blank line where the row of item 0 belongs (expected a label and 2 values; blank lines "
       "are not skipped)"},
      {"3 2\na 1 2\nb 2\nc 3 3\n", "d.txt:3: item 1 \"b\" has 1 value (expected a label and 2 values)"},
      {"2 3\na,1,2,3\nb,3,2,1\n",
       "d.txt:2: item 0 \"a,1,2,3\" has 0 values (expected a label and 3 values); values are separated by "
       "spaces or tabs (one \",\" or \";\" may follow a value, but not join two)"},
  };
  for (const auto& c : cases) {
    const Read r = read_data(c.text);
    EXPECT_FALSE(r.ok) << c.text;
    EXPECT_EQ(r.err.message(), c.err) << c.text;
  }
}

TEST(Readrows, RefusesValuesThatAreNotNumbers) {
  const std::string expected = "(expected a number, optionally followed by one \",\" or \";\")";
  // Added for the usual marks of a missing value: NA, ?, n/a and nan. An n/a with a comma after it
  // is still recognised, while -inf is refused without this hint.
  const std::string missing = "; missing values are not supported: fill them in, or leave out the item or the column";
  // One separator after a value is dropped, so "2,," keeps a comma too many and fails, as does
  // "3,5", where the comma joins two digits. In "malic acid 14.2 2 3" the label ends at the first
  // space, which makes "acid" value 1. Control characters and quotes are escaped in the messages,
  // so that a stray byte such as \x01 can be seen.
  const struct {
    const char* row;  // the row of item 1, line 3, after "a 1 2 3"
    std::string err;
  } cases[] = {
      {"malic acid 14.2 2 3", "value 1 of item 1 \"malic\" is \"acid\", not a number " + expected +
                                   "; a label cannot hold a space: is \"malic acid\" one label? join its words, for "
                                   "example with _"},
      {"b NA 2 3", "value 1 of item 1 \"b\" is \"NA\", not a number " + expected + missing},
      {"b 1 ? 3", "value 2 of item 1 \"b\" is \"?\", not a number " + expected + missing},
      {"b 1 2 n/a,", "value 3 of item 1 \"b\" is \"n/a,\", not a number " + expected + missing},
      {"b 1 nan 3", "value 2 of item 1 \"b\" is \"nan\", not a finite number " + expected + missing},
      {"b 1 2 -inf", "value 3 of item 1 \"b\" is \"-inf\", not a finite number " + expected},
      {"b 1 2 1e999", "value 3 of item 1 \"b\" is \"1e999\", out of the range of a double " + expected},
      {"b 3,5 2 3", "value 1 of item 1 \"b\" is \"3,5\", not a number " + expected +
                        "; \"3,5\" looks like a decimal comma: write 3.5"},
      {"b 1 -0,25 3", "value 2 of item 1 \"b\" is \"-0,25\", not a number " + expected +
                          "; \"-0,25\" looks like a decimal comma: write -0.25"},
      {"b 1 2.5% 3", "value 2 of item 1 \"b\" is \"2.5%\", not a number " + expected},
      {"b 1 2 12abc", "value 3 of item 1 \"b\" is \"12abc\", not a number " + expected},
      {"b 1 2,, 3", "value 2 of item 1 \"b\" is \"2,,\", not a number " + expected},
      {"b 1 2\x01 3", "value 2 of item 1 \"b\" is \"2\\x01\", not a number " + expected},
      {"\"b\" 1 2 3\"", "value 3 of item 1 \"\\\"b\\\"\" is \"3\\\"\", not a number " + expected},
  };
  for (const auto& c : cases) {
    const Read r = read_data(std::string("3 3\na 1 2 3\n") + c.row + "\nc 1 2 3\n");
    EXPECT_FALSE(r.ok) << c.row;
    EXPECT_EQ(r.err.message(), "d.txt:3: " + c.err) << c.row;
  }
}

// A comma or semicolon may follow the label as well as a value, and spaces, tabs or a carriage
// return at the end of a line do not count as further values. The last line needs no newline.
TEST(Readrows, ReadsSeparatorsAndLineEnds) {
  const struct {
    const char* text;
    std::vector<double> want;
  } cases[] = {
      {"2 2\na, 1, 2\nb, 3, 4\n", {1, 2, 3, 4}},
      {"2 2\na; 1; 2;\nb 3;\t4;\n", {1, 2, 3, 4}},
      {"2 2\r\na 1 2\r\nb 3 4\r\n", {1, 2, 3, 4}},
      {"2 2\na 1 2\nb 3 4", {1, 2, 3, 4}},
      {"2 2\na 1 2 \r\nb\t3\t4\t\r\n", {1, 2, 3, 4}},
  };
  for (const auto& c : cases) {
    const Read r = read_data(c.text);
    EXPECT_TRUE(r.ok) << c.text << r.err.message();
    EXPECT_EQ(r.values, c.want) << c.text;
    // An empty warning shows that the separators and line ends were not taken for surplus values
    // or rows.
    EXPECT_EQ(r.warn, "") << c.text;
  }
}

TEST(Readrows, WarnsOfRowsAndValuesNotUsed) {
  const struct {
    const char* text;
    std::string warn;
    // The values that the first three rows share; the last one declares a single column and so
    // gives its own.
    std::vector<double> want = {1, 2, 3, 4};
  } cases[] = {
      {"2 2\na 1 2\nb 3 4\n\n  \n", ""},
      {"2 2\na 1 2\nb 3 4\nc 5 6\n\nd 7 8\n",
       "affimap: d.txt:4: warning: the header declares 2 rows; 4 found, rows after line 3 are not used\n"},
      {"2 2\na 1 2\nb 3 4 5 6\n",
       "affimap: d.txt:3: warning: the header declares 2 values per row; 1 row holds more (up to 4), values after "
       "the first 2 of a row are not used\n"},
      {"2 1\na 1 2\nb 3 4 5\nc\n",
       "affimap: d.txt:2: warning: the header declares 1 value per row; 2 rows hold more (up to 3), values after "
       "the first 1 of a row are not used\n"
       "affimap: d.txt:4: warning: the header declares 2 rows; 3 found, rows after line 3 are not used\n",
       {1, 3}},
  };
  for (const auto& c : cases) {
    const Read r = read_data(c.text);
    EXPECT_TRUE(r.ok) << c.text << r.err.message();
    EXPECT_EQ(r.values, c.want) << c.text;
    EXPECT_EQ(r.warn, c.warn) << c.text;
  }
}

// Labels are kept as the file has them, quotes included and 17 as text; itemname does the escaping
// when it builds a message. An index without a label, such as 5 here, is named by its number
// alone.
TEST(Readrows, KeepsTheLabelsForMessages) {
  const Read r = read_data("3 1\nfirst 1\n\"second\" 2\n17 3\n");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.labels, (std::vector<std::string>{"first", "\"second\"", "17"}));
  EXPECT_EQ(itemname(1, r.labels), "item 1 \"\\\"second\\\"\"");
  EXPECT_EQ(itemname(5, r.labels), "item 5");
}

// A header that promises more than the file holds costs no more memory
// than the file: the matrix grows with the values actually read.
TEST(Readrows, MemoryFollowsTheRowsRead) {
  // The first header promises 2 x 1073741823 values, about 16 GiB of doubles, over a file with one
  // short row.
  const struct {
    const char* text;
  } cases[] = {{"2 1073741823\na 1 2\n"}, {"46341 46341\na 1 2 3\n"}, {"20000 20000\na 1\n"}};
  for (const auto& c : cases) {
    Mem m(c.text);
    int n, items;
    affimap::Error err;
    std::string warn;
    // An assertion that stops the test, because n and items have no value unless the header is
    // accepted.
    ASSERT_TRUE(readheader(m.t, &n, &items, &err));
    std::vector<double> v;
    std::vector<std::string> labels;
    EXPECT_FALSE(readrows(m.t, nullptr, &v, n, items, true, &labels, &err, &warn));
    // The capacity is what counts, as a reserve for the declared size would leave the vector's
    // size small. 65536 doubles are 512 KiB.
    EXPECT_LE(v.capacity(), 65536u) << c.text;
  }
}

// A co-ordinates file has no header and no labels, so item k is on line k + 1. A third value in a
// row and a fourth row are accepted here without a warning.
TEST(Readrows, CoordinateFiles) {
  const struct {
    const char* text;
    std::string err;  // empty: read
  } cases[] = {
      {"0 0\n1 1\n2 0 9\n", ""},
      {"0 0\n1 1\n2 0\n4 4\n", ""},
      {"0 0\n1\n2 0\n", "d.txt:2: item 1 has 1 co-ordinate (expected 2, one per dimension)"},
      {"0 0\n1 1\n", "d.txt:3: the file ends after 2 lines, but there are 3 items (expected one line of 2 "
                     "co-ordinates per item)"},
      {"0 0\n1 nan\n2 0\n", "d.txt:2: co-ordinate 2 of item 1 is \"nan\", not a finite number (expected a "
                            "number, optionally followed by one \",\" or \";\"); missing values are not supported: "
                            "fill them in, or leave out the item or the column"},
      {"0 0\n1 x\n2 0\n", "d.txt:2: co-ordinate 2 of item 1 is \"x\", not a number (expected a number, "
                          "optionally followed by one \",\" or \";\")"},
  };
  for (const auto& c : cases) {
    Mem m(c.text);
    // Room for 3 items of 2 co-ordinates. readrows writes straight into this buffer, which has to
    // hold n * items values beforehand.
    std::vector<double> v(6, -1.0);
    affimap::Error err;
    std::string warn;
    EXPECT_EQ(readrows(m.t, v.data(), nullptr, 3, 2, false, nullptr, &err, &warn), c.err.empty()) << c.text;
    EXPECT_EQ(err.message(), c.err) << c.text;
    EXPECT_EQ(warn, "") << c.text;
  }
}

// DataFile reads the dimension line and goes on with the rows from the same
// open stream, so a pipe, which can be read only once, reads like a file.
TEST(DataFile, ReadsAPipeInOnePass) {
  // The whole text is written before anything reads it, which works because it is far smaller than
  // a pipe's buffer; a long text would block in write.
  int fd[2];
  ASSERT_EQ(pipe(fd), 0);
  const std::string text = "3 2\na 1 2\nb 3 4\nc 5 6\n";
  ASSERT_EQ(write(fd[1], text.data(), text.size()), static_cast<ssize_t>(text.size()));
  // Without this close the pipe would never report end of file, and a reader looking for rows
  // after the last one would wait for ever.
  close(fd[1]);
  // Names the read end of the pipe as a path, since DataFile takes a path and not a descriptor.
  const std::string path = "/dev/fd/" + std::to_string(fd[0]);
  affimap::DataFile file(path);
  // The sizes are known as soon as the file is constructed, before read is called for the rows.
  EXPECT_EQ(file.n(), 3);
  EXPECT_EQ(file.items(), 2);
  const affimap::Data d = file.read({});
  EXPECT_EQ(d.values, (std::vector<double>{1, 2, 3, 4, 5, 6}));
  EXPECT_EQ(d.labels, (std::vector<std::string>{"a", "b", "c"}));
  close(fd[0]);
}

// Only the cells right of the diagonal are read, and each counts for both its row and its column.
// In "column total", item 1 gets 1073741823 from the row above and 1 from its own, which makes
// 1073741824, one too many. In the fractions row, 2147483647.5 passes as a single count, since its
// whole part is 2147483647, and it is the total that is refused.
TEST(Countsok, ChecksTheUpperTriangleAndRowTotals) {
  // The largest total a row may have, 2^30 - 1.
  const double big = 1073741823;
  const struct {
    const char* name;
    std::vector<double> m;  // 3 x 3
    std::string err;
  } cases[] = {
      {"counts", {0, 1, 2, 1, 0, 3, 2, 3, 0}, ""},
      {"lower triangle and diagonal are not read", {-5, 1, 2, -1, 1e300, 3, -2, -3, -1}, ""},
      {"fractions count by their whole part", {0, 0.5, 2.9, 0, 0, 2147483647.5, 0, 0, 0}, "d.txt:3: the "
       "counts of item 1 add up to 2147483647 (expected a total below 1073741824; a row's total takes its counts "
       "right of the diagonal and, mirrored, those above the diagonal in its column)"},
      {"negative", {0, 1, -2, 0, 0, 1, 0, 0, 0}, "d.txt:2: value 3 of item 0, its count with item 2, is -2, "
       "not a count (expected a number from 0 to 2147483647, whose whole part is the count)"},
      {"too large", {0, 1, 1, 0, 0, 2147483648.0, 0, 0, 0}, "d.txt:3: value 3 of item 1, its count with "
       "item 2, is 2147483648, not a count (expected a number from 0 to 2147483647, whose whole part is the count)"},
      {"column total", {0, big, 0, 0, 0, 1, 0, 0, 0}, "d.txt:3: the counts of item 1 add up to 1073741824 "
       "(expected a total below 1073741824; a row's total takes its counts right of the diagonal and, mirrored, "
       "those above the diagonal in its column)"},
      {"just below", {0, big - 1, 0, 0, 0, 1, 0, 0, 0}, ""},
  };
  for (const auto& c : cases) {
    affimap::Error err;
    EXPECT_EQ(countsok(c.m.data(), 3, "d.txt", &err), c.err.empty()) << c.name;
    EXPECT_EQ(err.message(), c.err) << c.name;
  }
}

// The variance is the mean of the squares less the square of the mean, so an offset costs digits:
// at 3e7 the squares are near 9e14, where doubles lie 0.125 apart, against a variance of 0.667.
// When several rows are affected, one message names the worst and counts the others, so item 2
// with spread 0.816 comes before item 0 with spread 1.25. Rows marked "refused later" give no
// warning, as rowusable rejects them.
TEST(Rowwarnings, NamesRowsWhoseVarianceLosesItsDigits) {
  // The limits near 1e-81 and 1e80 come from the product of two variances, not from one alone.
  // Deviations of 1.67e80 give a variance near 1.6e160, which is finite, but the product of two
  // such is near 2e320, above the largest double. At 1e70 the product is near 2e280 and fits.
  const struct {
    const char* name;
    std::vector<double> rows;  // 3 rows of 3
    std::string warn;
  } cases[] = {
      {"plain data", {1, 2, 3, 3, 1, 2, 5, 5, 1}, ""},
      {"offset with digits to spare", {1e3 + 1, 1e3 + 2, 1e3 + 4, 1, 2, 3, 3, 1, 2}, ""},
      {"offset 3e7, spread 1",
       {3e7 + 1, 3e7 + 2, 3e7 + 4, 1, 2, 3, 3e7 + 2, 3e7 + 1, 3e7 + 3},
       "affimap: d.txt:4: warning: item 2 keeps only about 1 significant digit of its variance, as its values sit "
       "on an offset of 3e+07 with a spread of 0.816; 1 more item keeps fewer than 6; centre the data (subtract "
       "each row's mean, which leaves the correlations unchanged)\n"},
      {"offset 1e12", {1, 2, 3, 1e12 + 1, 1e12 + 3, 1e12 + 2, 3, 1, 2},
       "affimap: d.txt:3: warning: item 1 keeps no significant digit of its variance, as its values sit on an "
       "offset of 1e+12 with a spread of 0.816; centre the data (subtract each row's mean, which leaves the "
       "correlations unchanged)\n"},
      {"squares overflow into a variance of inf", {1, 2, 3, 3, 1, 2, 1e154, -1e154, 2e154},
       "affimap: d.txt:4: warning: the squares of the values of item 2 overflow (largest magnitude 2e+154), so its "
       "correlations read as 0; scale the data down\n"},
      {"squares overflow into nan: refused later", {1, 2, 3, 3, 1, 2, 1e155, 2e155, 3e155}, ""},
      {"no spread and a negative variance: refused later", {0.1, 0.1, 0.1, 1, 2, 3, 3, 1, 2}, ""},
      {"no spread, but a positive variance", {1, 2, 3, 0.7, 0.7, 0.7, 3, 1, 2},
       "affimap: d.txt:3: warning: item 1 has no spread (all its values are equal), but rounding leaves it a "
       "variance of 1.67e-16, so its correlations are rounding noise; leave such items out\n"},
      {"values near 1e-81: the product of two variances underflows",
       {1, 2, 3, 1e-81, 2e-81, 4e-81, 2e-81, 4e-81, 8e-81},
       "affimap: d.txt:3: warning: the values of item 1 are too small for the correlation's arithmetic (they "
       "differ from their mean by at most 1.67e-81, and the product of two such variances underflows), so its "
       "correlations may be wrong; 1 more item alike; scale the data up (multiply it by a power of ten, which "
       "leaves the correlations unchanged)\n"},
      {"values near 1e-70 keep their digits", {1, 2, 3, 1e-70, 2e-70, 4e-70, 3, 1, 2}, ""},
      {"values near 1e80: the product of two variances overflows", {1, 2, 3, 3, 1, 2, 1e80, 2e80, 4e80},
       "affimap: d.txt:4: warning: the values of item 2 are too large for the correlation's arithmetic (they "
       "differ from their mean by up to 1.67e+80, and the product of two such variances overflows), so its "
       "correlations may read as 0; scale the data down (divide it by a power of ten, which leaves the "
       "correlations unchanged)\n"},
      {"values near 1e70 keep their digits", {1, 2, 3, 3, 1, 2, 1e70, 2e70, 4e70}, ""},
  };
  for (const auto& c : cases) EXPECT_EQ(rowwarnings(c.rows.data(), 3, 3, "d.txt"), c.warn) << c.name;
}

// These rows have a variance that is zero, negative or not finite, which leaves nothing to divide
// by. Squares of 1e-170 would be 1e-340, below the smallest double, and become 0. At an offset of
// 3e8 the squares are near 9e16, where doubles lie 16 apart, so a true variance of 0.22 comes out
// as -16. If a row holds values that are not finite, the first of them is named.
TEST(Rowusable, RefusesRowsWhoseCorrelationsCannotBeNumbers) {
  const struct {
    const char* name;
    std::vector<double> row;  // 3 values
    std::string err;
  } cases[] = {
      {"plain", {1, 2, 3}, ""},
      {"no spread", {2, 2, 2},
       "d.txt:2: item 0 has no spread (all its values are equal), so its correlations are not finite "
       "numbers (expected a row whose values differ)"},
      {"no spread, rounding leaves a negative variance", {0.1, 0.1, 0.1},
       "d.txt:2: item 0 has no spread (all its values are equal), so its correlations are not finite "
       "numbers (expected a row whose values differ)"},
      {"squares overflow", {1e155, 3e155, 2e155},
       "d.txt:2: the squares of the values of item 0 overflow (largest magnitude 3e+155), so its "
       "correlations are not finite numbers (expected magnitudes below 1e154: scale the data down)"},
      {"squares underflow", {1e-170, 3e-170, 2e-170},
       "d.txt:2: the values of item 0 are too small for the correlation's arithmetic (largest magnitude "
       "3e-170): their squares underflow and leave a variance of 0, so its correlations are not finite numbers "
       "(expected magnitudes above 1e-146: scale the data up, multiplying it by a power of ten, which leaves the "
       "correlations unchanged)"},
      {"offset cancels the variance", {3e8, 3e8 + 1, 3e8 + 1},
       "d.txt:2: the values of item 0 sit on so large an offset that rounding leaves them a variance of "
       "-16, so its correlations are not finite numbers (expected values near 0: subtract each row's mean)"},
      {"small but normal squares", {1e-100, 3e-100, 2e-100}, ""},
      // Not a number has no magnitude: the value itself is named.
      {"nan", {1, std::nan(""), 4},
       "d.txt:2: value 2 of item 0 is nan, not a finite number, so its correlations are not finite numbers "
       "(expected finite values)"},
      {"inf", {1, 2, HUGE_VAL},
       "d.txt:2: value 3 of item 0 is inf, not a finite number, so its correlations are not finite numbers "
       "(expected finite values)"},
      {"-inf beside nan", {-HUGE_VAL, std::nan(""), 4},
       "d.txt:2: value 1 of item 0 is -inf, not a finite number, so its correlations are not finite numbers "
       "(expected finite values)"},
  };
  for (const auto& c : cases) {
    affimap::Error err;
    EXPECT_EQ(rowusable(c.row.data(), 3, 0, "d.txt", &err), c.err.empty()) << c.name;
    EXPECT_EQ(err.message(), c.err) << c.name;
  }
}

TEST(Correlationsok, RefusesCorrelationsBeyondRounding) {
  // The tolerance lies between these two: an excess of 5e-16 is a couple of units in the last
  // place and passes as rounding, 2e-6 does not.
  const double over = 1 + 2e-6, within = 1 + 5e-16;
  const double nan = std::nan("");
  const struct {
    const char* name;
    std::vector<double> pp;  // 3 x 3, upper triangle read
    std::vector<double> rows;
    std::string err;
  } cases[] = {
      {"in range", {1, 0.5, -1, 0, 1, within, 0, 0, 1}, {1, 2, 3, 3, 1, 2, 1, 3, 2}, ""},
      {"above 1", {1, 0.5, 0.2, 0, 1, over, 0, 0, 1}, {1, 2, 3, 3, 1, 2, 1, 3, 2},
       "d.txt:4: the correlation of item 1 and item 2 computes as 1.0000020000000001, outside [-1, 1], so "
       "their affinity would be wrong (expected a correlation from -1 to 1); the rows lose too many digits to "
       "rounding: centre or scale the data"},
      {"below -1, tiny values", {1, -over, 0, 0, 1, 0, 0, 0, 1}, {1e-81, 2e-81, 3e-81, 3, 1, 2, 1, 3, 2},
       "d.txt:3: the correlation of item 0 and item 1 computes as -1.0000020000000001, outside [-1, 1], "
       "so their affinity would be wrong (expected a correlation from -1 to 1); the values of item 0 are too small "
       "for the arithmetic: scale the data up"},
      {"not a number, huge values", {1, 0, 0, 0, 1, nan, 0, 0, 1}, {1, 2, 3, 3, 1, 2, 1e80, 3e80, 2e80},
       "d.txt:4: the correlation of item 1 and item 2 computes as nan, not a number, so their affinity "
       "would be wrong (expected a correlation from -1 to 1); the values of item 2 are too large for the "
       "arithmetic: scale the data down"},
  };
  for (const auto& c : cases) {
    affimap::Error err;
    EXPECT_EQ(correlationsok(c.pp.data(), c.rows.data(), 3, 3, "d.txt", &err), c.err.empty()) << c.name;
    EXPECT_EQ(err.message(), c.err) << c.name;
  }
}

TEST(Correlationsok, ARowOfValuesNear1e81ThatIsAMultipleOfAnother) {
  // Each product of deviations is subnormal: the correlation of the two
  // proportional rows computes well above 1.
  const std::vector<double> rows = {1e-81, 2e-81, 4e-81, 3e-81, 2e-81, 4e-81, 8e-81, 6e-81, 5e-81, 1e-81, 2e-81, 1e-81};
  // correlrows leaves the diagonal alone, so the 1.0 filled in here stays as each row's
  // correlation with itself.
  std::vector<double> pp(9, 1.0);
  correlrows(pp.data(), rows.data(), 3, 4);
  affimap::Error err;
  EXPECT_FALSE(correlationsok(pp.data(), rows.data(), 3, 4, "d.txt", &err));
  // The same rows also draw a warning from the data alone, without the pair matrix.
  EXPECT_NE(rowwarnings(rows.data(), 3, 4, "d.txt"), "");
  // Scaled up by 1e81, the same rows are sound.
  std::vector<double> scaled(rows);
  // The scale factor drops out of a correlation, so the true values are the same as before and
  // only the rounding differs. Row 1 is still twice row 0, and their correlation now computes as 1
  // to within rounding.
  for (double& v : scaled) v *= 1e81;
  correlrows(pp.data(), scaled.data(), 3, 4);
  EXPECT_TRUE(correlationsok(pp.data(), scaled.data(), 3, 4, "d.txt", &err)) << err.message();
  EXPECT_EQ(rowwarnings(scaled.data(), 3, 4, "d.txt"), "");
}

// A row needs two different non-zero counts, taken from its cells right of the diagonal and from
// its column above it. Item 3 has no cells to its right, so its counts are the three 5s of its
// column, and the 9s below the diagonal are ignored. Counts of 2.2, 2.7 and 3 become 2, 2 and 3,
// which is enough. A row of zeros has no non-zero count to judge and passes this check.
TEST(Countrowsok, RefusesRowsWithOneDistinctCount) {
  const struct {
    const char* name;
    std::vector<double> m;  // 4 x 4, upper triangle read
    std::string err;
  } cases[] = {
      {"two counts in every row", {0, 1, 2, 1, 0, 0, 2, 1, 0, 0, 0, 3, 0, 0, 0, 0}, ""},
      {"row 0 holds only 2s", {0, 2, 2, 2, 0, 0, 1, 3, 0, 0, 0, 0, 0, 0, 0, 0},
       "d.txt:2: the non-zero counts of item 0 all share one value, 2, which cannot be smoothed, so its "
       "affinities are not finite numbers (expected two or more different non-zero counts; a row's counts are "
       "those right of the diagonal and, mirrored, those above it in its column)"},
      {"row 3's counts come from its column", {0, 1, 2, 5, 0, 0, 3, 5, 0, 0, 0, 5, 9, 9, 9, 9},
       "d.txt:5: the non-zero counts of item 3 all share one value, 5, which cannot be smoothed, so its "
       "affinities are not finite numbers (expected two or more different non-zero counts; a row's counts are "
       "those right of the diagonal and, mirrored, those above it in its column)"},
      {"a row of zeros is not refused here", {0, 0, 0, 0, 0, 0, 1, 2, 0, 0, 0, 3, 0, 0, 0, 0}, ""},
      {"fractions count by their whole part", {0, 2.2, 2.7, 3, 0, 0, 1, 3, 0, 0, 0, 1, 0, 0, 0, 0}, ""},
  };
  for (const auto& c : cases) {
    affimap::Error err;
    EXPECT_EQ(countrowsok(c.m.data(), 4, "d.txt", &err), c.err.empty()) << c.name;
    EXPECT_EQ(err.message(), c.err) << c.name;
  }
}
