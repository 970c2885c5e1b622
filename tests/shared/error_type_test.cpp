// The fit's library, affimap-plot's and affimap-cooc's refusals are one
// type, affimap::Error: a handler that catches it catches them all, and
// each program prints text(its name).
#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <type_traits>

#include "affimap/affimap.h"
#include "axes.h"
#include "cooc.h"
#include "groups.h"
#include "report.h"

namespace {

// The error `f` throws, caught as affimap::Error alone: an error of another
// type would end the test.
affimap::Error caught(const std::function<void()>& f) {
  try {
    f();
  } catch (const affimap::Error& e) {
    // Returns a copy, since e refers to the exception object, which may be destroyed when the
    // handler ends.
    return e;
  }
  // ADD_FAILURE records the failure and carries on, unlike FAIL, which cannot be used in a
  // function that returns a value; the empty error below then fails the caller's comparisons too.
  ADD_FAILURE() << "nothing thrown";
  return affimap::Error();
}

}  // namespace

// Each row pairs a call that must throw with the message, file and line its error must carry, and
// one loop checks them all. The zero-byte row gives its string an explicit length of 12, because
// building it from the bare literal would stop at the zero and lose the very byte under test.
TEST(ErrorType, EveryProgramsRefusalIsTheLibrarysError) {
  const struct {
    const char* name;
    std::function<void()> throws;
    const char* program;
    const char* text;  // text(program)
    // Empty when the error concerns no file.
    const char* file;
    // Counted from 1; 0 when the message names no line, as in "run.txt: empty file" beside
    // "d.txt:1:".
    long line;
  } cases[] = {
      {"the fit's library", [] { affimap::make_data(1, 2, {1, 2}, {}, "d.txt"); }, "affimap",
       "affimap: d.txt:1: N is 1, but at least 2 items are needed (expected a first line \"N items\": the number of "
       "rows, then the number of values in each row, such as \"4 3\")\n",
       "d.txt", 1},
      {"affimap-plot's report reader",
       [] {
         std::istringstream in("");
         plot::readresult(in, "run.txt");
       },
       "affimap-plot", "affimap-plot: run.txt: empty file; expected the standard output of affimap\n", "run.txt", 0},
      {"affimap-plot's groups",
       [] {
         std::istringstream in("label,group\n\"p\"x,a\n");
         plot::readgroups(in, "g.txt", {"p", "q"});
       },
       "affimap-plot", "affimap-plot: g.txt:2: text after the closing quote of field 1\n", "g.txt", 2},
      {"affimap-plot's principal axes",
       [] { plot::principalaxes({1.5e308, 1.5e308, 0, -1.5e308, -1.5e308, 0, 1, -1, 0}, 3, 3, 2); }, "affimap-plot",
       "affimap-plot: item 0: its co-ordinate on principal axis 1 exceeds the range of a double; use --axes=first\n",
       "", 0},
      {"affimap-cooc's reader",
       [] { cooc::read_corpus({{"f.txt", std::string("ok\nbad\0byte\n", 12)}}, cooc::Settings{}); }, "affimap-cooc",
       "affimap-cooc: f.txt:2: holds a zero byte: not a text file (expected plain text)\n", "f.txt", 2},
      {"affimap-cooc's counts",
       [] {
         std::string warnings;
         const cooc::Settings s;
         cooc::count(cooc::read_corpus({{"t.txt", "one\n"}}, s), s, &warnings);
       },
       "affimap-cooc",
       "affimap-cooc: only 0 words to count (expected at least 2 words that occur together; check the input, "
       "--min-count, --stopwords and --words)\n",
       "", 0},
  };
  for (const auto& c : cases) {
    const affimap::Error e = caught(c.throws);
    // A mismatch does not stop the loop, so the remaining cases still run; the case name tells
    // which row failed.
    EXPECT_EQ(e.text(c.program), c.text) << c.name;
    EXPECT_EQ(e.file(), c.file) << c.name;
    EXPECT_EQ(e.line(), c.line) << c.name;
  }
}

// What the handlers catch is what the headers declare.
static_assert(std::is_same_v<decltype(affimap::Error::in("", 0, "")), affimap::Error>);
// decltype never evaluates the call, so no reader is built; is_same_v demands the exact type, so a
// class derived from Error would not pass.
static_assert(std::is_same_v<decltype(std::declval<cooc::CorpusReader>().fault("")), affimap::Error>);
