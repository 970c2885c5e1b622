/*
 * Checks the readers of data and co-ordinate files, from whole files down to single lines and
 * tokens. The file tests write their text to a TempFile, read it back through affimap::DataFile or
 * read_layout and compare the values; a refused file shows as an affimap::Error. The token and
 * line tests call tokennumber, parsewhole and readline directly. The tests on random numbers take
 * strtod as the reference and compare bits, so that -0.0 and 0.0 differ.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "affimap/stages.h"
#include "helpers.h"
#include "io.h"
#include "text.h"
#include "utils.h"

using testutil::TempFile;

namespace {
// A data file through DataFile (labelled), or a co-ordinates file.
std::vector<double> read(const std::string& text, int rows, int cols, int labelled) {
  TempFile file(text);
  // -99 marks slots that read_layout leaves unwritten, which the comparison with the wanted values
  // then shows.
  std::vector<double> v(static_cast<std::size_t>(rows) * cols, -99.0);
  if (labelled == 0) {
    read_layout(file.path(), v.data(), rows, cols, nullptr);
    return v;
  }
  affimap::DataFile f(file.path());
  EXPECT_EQ(f.n(), rows);
  EXPECT_EQ(f.items(), cols);
  return f.read({}).values;
}
}  // namespace

TEST(Getaffinity, ReadsTheLayoutsOfTheDataFile) {
  const struct {
    const char* name;
    const char* text;
    std::vector<double> want;
  } cases[] = {
      {"blanks and tabs", "2 2\n  a\t1   2 \t\n\tb 3\t\t4\n", {1, 2, 3, 4}},
      {"carriage returns", "2 2\r\na 1 2\r\nb 3 4\r\n", {1, 2, 3, 4}},
      {"one comma or semicolon after a value", "2 2\na, 1, 2;\nb 3; 4,\n", {1, 2, 3, 4}},
      {"last line without newline", "2 2\na 1 2\nb 3 4", {1, 2, 3, 4}},
      {"extra values and lines", "2 2 9 9\na 1 2 7\nb 3 4 8\nc 5 6\n", {1, 2, 3, 4}},
      {"numeric labels", "2 2\n17 1 2\n-3.5 3 4\n", {1, 2, 3, 4}},
      {"number forms", "2 3\na 1e3 -2.5E-1 7.\nb .5 -.25 7e0\n", {1000, -0.25, 7, 0.5, -0.25, 7}},
      {"forms only strtod reads", "2 3\na +5 0x10 \v9\nb 0x1p-2 1e-400 -0x2\n", {5, 16, 9, 0.25, 0, -2}},
  };
  // Each case has two rows, so the columns are half the wanted count: six values make 2 by 3. In
  // the last case 0x10 is 16, 0x1p-2 is 0.25 and 1e-400 underflows to 0.
  for (const auto& c : cases) EXPECT_EQ(read(c.text, 2, c.want.size() / 2, 1), c.want) << c.name;
}

TEST(Getaffinity, CoordinateFilesHaveNoDimensionLineOrLabels) {
  EXPECT_EQ(read("1 2\n3 4\n", 2, 2, 0), (std::vector<double>{1, 2, 3, 4}));
}

TEST(Getaffinity, ReadsLongLinesWhole) {
  std::string row1 = "a";
  for (int k = 0; k < 5000; k++) row1 += " 12345.6789";
  std::string text = "2 5000\n" + row1 + "\n" + row1 + "\n";
  // Each value adds 11 characters, so a row is 1 + 5000 * 11 = 55001 long; the assertion guards
  // the test's purpose if the row is ever shortened.
  ASSERT_GT(row1.size(), 32768u);
  std::vector<double> v = read(text, 2, 5000, 1);
  for (double x : v) ASSERT_EQ(x, 12345.6789);
}

TEST(DataFile, EmptyFileIsRefusedWithItsMessage) {
  TempFile file("");
  const std::string path = file.path();
  try {
    affimap::DataFile f(path);
    FAIL() << "read an empty file";
  } catch (const affimap::Error& e) {
    const std::string message =
        path + ":1: the file is empty (expected a first line \"N items\": the number of rows, then the number of "
               "values in each row, such as \"4 3\")";
    EXPECT_EQ(std::string(e.what()), message);
    EXPECT_EQ(e.text("affimap"), "affimap: " + message + "\nCannot read data dimension\n");
    EXPECT_EQ(e.file(), path);
    EXPECT_EQ(e.line(), 1);
  }
}

TEST(DataFile, ReadsTheFirstTwoWholeNumbers) {
  // Both numbers must stand on the first line and fit an int, with at most a comma or semicolon
  // attached: 3.9 and 4x are refused, and so is 2147483648, one past the largest int. Signs pass,
  // so -2 is taken here.
  const struct {
    const char* text;
    int ok, n, items;
  } cases[] = {
      {"3 4\n", 1, 3, 4}, {"  3\t4 5 6\nrest\n", 1, 3, 4}, {"3, 4;\n", 1, 3, 4}, {"3 4\r\n", 1, 3, 4},
      {"-2 +7", 1, -2, 7}, {"3.9 4\n", 0, -1, -1}, {"3 4x\n", 0, -1, -1}, {"abc 5\n", 0, -1, -1},
      {"3\n4\n", 0, -1, -1}, {"\n", 0, -1, -1}, {"", 0, -1, -1}, {"99999999999 2\n", 0, -1, -1},
      {"2 2147483648\n", 0, -1, -1},
  };
  for (const auto& c : cases) {
    TempFile file(c.text);
  const std::string path = file.path();
    int n = -1, items = -1;
    std::string err;
    try {
      affimap::DataFile f(path);
      n = f.n();
      items = f.items();
    } catch (const affimap::Error& e) {
      err = e.what();
    }
    EXPECT_EQ(n, c.n) << c.text;
    EXPECT_EQ(items, c.items) << c.text;
    EXPECT_EQ(err.empty(), c.ok == 1) << c.text;
  }
}

// The fast paths must give exactly what strtod gives, for every token, and
// take exactly the tokens that strtod reads whole (but for one "," or ";"
// after the number) as finite numbers.
TEST(Tokennumber, AgreesWithStrtod) {
  std::mt19937 gen(3);
  const char alphabet[] = "0123456789.-+eExXpPinfa,;\v";
  for (int t = 0; t < 200000; t++) {
    std::string tok;
    int len = 1 + gen() % 12;
    for (int k = 0; k < len; k++) tok += alphabet[gen() % (sizeof alphabet - 1)];
    // Random characters seldom form long numbers, so every third token is instead a well-formed
    // number with six decimals, with e-3 added when t is odd.
    if (t % 3 == 0) tok = std::to_string(static_cast<double>(gen()) / (1 + gen() % 1000)) + (t % 2 ? "e-3" : "");
    std::string buf = tok + " ";
    double ours = -7.0;
    const Token r = tokennumber(buf.data(), tok.size(), &ours);
    char* end;
    errno = 0;
    const double libc = std::strtod(tok.c_str(), &end);
    const std::string rest(end);
    // strtod must have used at least one character and left nothing or a single separator: "12,"
    // counts, "12,," does not. A spelled inf or nan, or an overflow, is read whole but fails
    // isfinite below.
    const bool whole = end != tok.c_str() && (rest.empty() || rest == "," || rest == ";");
    ASSERT_EQ(r == Token::number, whole && std::isfinite(libc)) << tok;
    if (r == Token::number) {
      ASSERT_EQ(std::memcmp(&ours, &libc, sizeof ours), 0) << tok << ": " << ours << " vs " << libc;
    }
  }
}

// The reader converts plain integers itself and hands everything else to
// the general conversion: every token, whichever way it goes, must give
// the bits strtod gives (signed zeros included), and the token boundaries
// must not move.
TEST(Reader, EveryTokenAsStrtod) {
  std::mt19937 gen(5);
  const char digits[] = "0123456789";
  // Three of the eleven tails are empty, which keeps plain integers frequent; the longest, "e+1;",
  // fills the five bytes with its terminating zero.
  const char tails[][5] = {"", "", "", ".", ".5", "e2", ",", ";", "e-3", ".0,", "e+1;"};
  const int rows = 40, cols = 97;
  std::vector<std::string> tokens;
  for (int t = 0; t < rows * cols; t++) {
    std::string tok;
    switch (gen() % 4) {
      case 0: tok = "-"; break;
      case 1: tok = gen() % 5 == 0 ? "+" : ""; break;
      default: break;
    }
    const int len = gen() % 3 == 0 ? 13 + gen() % 5 : 1 + gen() % 3;  // around the 15-digit limit
    for (int k = 0; k < len; k++) tok += digits[gen() % 10];
    tok += tails[gen() % (sizeof tails / sizeof tails[0])];
    tokens.push_back(tok);
  }
  std::string text = std::to_string(rows) + " " + std::to_string(cols) + "\n";
  for (int i = 0; i < rows; i++) {
    text += "label" + std::to_string(i);
    for (int k = 0; k < cols; k++) text += (k % 7 == 0 ? "\t" : " ") + tokens[i * cols + k];
    text += i % 2 ? "\r\n" : "  \n";
  }
  TempFile file(text);
  const std::vector<double> v = affimap::DataFile(file.path()).read({}).values;
  ASSERT_EQ(v.size(), static_cast<std::size_t>(rows * cols));
  for (int t = 0; t < rows * cols; t++) {
    std::string tok = tokens[t];
    // strtod stops at a trailing comma or semicolon by itself, so the token needs no trimming.
    double want = std::strtod(tok.c_str(), nullptr);
    ASSERT_EQ(std::memcmp(&v[t], &want, sizeof want), 0) << "token '" << tok << "': " << v[t] << " vs " << want;
  }
}

// The one parser of whole numbers, in its three forms.
TEST(Parsewhole, FormsAndRanges) {
  // The form sets what may surround the digits: digits allows nothing, whole allows leading blanks
  // and a sign, token also one closing comma or semicolon. Bad text outranks size: a long run of
  // nines is out_of_range, but with an x after it not_number.
  const struct {
    const char* text;
    Whole form;
    long lo, hi;
    Token want;
    long v;
  } cases[] = {
      {"42", Whole::digits, 0, 100, Token::number, 42},
      {"", Whole::digits, 0, 100, Token::not_number, 0},
      {"+4", Whole::digits, 0, 100, Token::not_number, 0},
      {" 4", Whole::digits, 0, 100, Token::not_number, 0},
      {"101", Whole::digits, 0, 100, Token::out_of_range, 0},
      {"0", Whole::digits, 1, 100, Token::out_of_range, 0},
      {"99999999999999999999999", Whole::digits, 0, 100, Token::out_of_range, 0},
      {"99999999999999999999x", Whole::digits, 0, 100, Token::not_number, 0},
      {" -7", Whole::whole, -10, 10, Token::number, -7},
      {"7,", Whole::whole, -10, 10, Token::not_number, 0},
      {"7,", Whole::token, -10, 10, Token::number, 7},
      {"7;;", Whole::token, -10, 10, Token::not_number, 0},
      {"-11", Whole::whole, -10, 10, Token::out_of_range, 0},
      {"99999999999999999999", Whole::whole, -10, 10, Token::out_of_range, 0},
  };
  for (const auto& c : cases) {
    long v = 0;
    EXPECT_EQ(parsewhole(c.text, std::strlen(c.text), c.form, c.lo, c.hi, &v), c.want) << c.text;
    if (c.want == Token::number) {
      EXPECT_EQ(v, c.v) << c.text;
    }
  }
}

// Lines around the reader's chunk sizes (256, then doubling), with zero
// bytes, carriage returns and a last line without newline: each comes back
// whole, its text ending at its first zero byte, and the next line starts
// where it ended.
TEST(Readline, ChunksZeroBytesAndLineEnds) {
  std::vector<std::string> lines;
  // The first chunk of 256 and the next of 512 add up to 768, hence the lengths around both; the
  // newline adds one character to each.
  for (std::size_t len : {0u, 1u, 254u, 255u, 256u, 257u, 767u, 768u, 769u, 5000u}) {
    std::string l(len, 'x');
    for (std::size_t k = 0; k < len; k++) l[k] = static_cast<char>('a' + k % 26);
    lines.push_back(l + "\n");
  }
  // The explicit length 5 keeps the characters after the zero byte. The text returned ends at
  // "ab", yet the next call must start past the whole line.
  lines.push_back(std::string("ab\0cd", 5) + std::string(600, 'z') + "\n");  // a zero byte inside
  lines.push_back("crlf\r\n");
  lines.push_back(std::string(300, 'q'));  // no newline at the end
  std::string text;
  for (const auto& l : lines) text += l;
  std::FILE* f = fmemopen(text.data(), text.size(), "r");
  ASSERT_NE(f, nullptr);
  TextLine line;
  for (std::size_t k = 0; k < lines.size(); k++) {
    ASSERT_TRUE(readline(f, line)) << k;
    std::string want = lines[k];
    if (want.find('\0') != std::string::npos) want = want.substr(0, want.find('\0'));
    if (want == "crlf\r\n") want = "crlf\n";
    EXPECT_EQ(std::string(line.text), want) << k;
    EXPECT_EQ(line.length, static_cast<long>(want.size())) << k;
    EXPECT_EQ(line.number, static_cast<long>(k) + 1);
  }
  // A false return with error 0 means the end of the input; a nonzero error tells a failure apart.
  EXPECT_FALSE(readline(f, line));
  EXPECT_EQ(line.error, 0);
  std::fclose(f);
  freeline(line);
}

TEST(Readline, RefusesALineBeyondTheLimit) {
  // /dev/zero gives zero bytes without end and never a newline, so only the reader's own limit can
  // stop it.
  std::FILE* f = std::fopen("/dev/zero", "r");
  ASSERT_NE(f, nullptr);
  TextLine line;
  EXPECT_FALSE(readline(f, line));
  EXPECT_EQ(line.error, E2BIG);
  // The size may pass kMaxLine, but must stay within twice that.
  EXPECT_LE(line.size, 2 * kMaxLine);
  std::fclose(f);
  freeline(line);
}
