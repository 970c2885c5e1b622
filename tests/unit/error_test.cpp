// The one error type: a plain message with the fields of the fault, and the
// lines each program prints for it.  The data-file refusals are those of
// the command-line cases: text("affimap") is affimap's standard error there,
// byte for byte, and text("affimap-map", false) affimap-map's.
#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "affimap/affimap.h"
#include "affimap/error.h"
#include "helpers.h"

namespace {

// Binary mode keeps every byte as stored, so the comparison with a program's output is exact. A
// path that cannot be opened gives an empty string rather than an error, and the caller's
// comparison with a non-empty text then fails.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

// The cases name their files from their own directory, where the programs
// ran: so does the test, while the object lives.
class InDirectory {
 public:
  // The initializer saves the current directory before the body leaves it. getcwd(nullptr, 0)
  // allocates a buffer of the needed size itself. A failed chdir is recorded with EXPECT, since
  // ASSERT returns from the function and cannot be used in a constructor.
  explicit InDirectory(const std::string& dir) : back_(getcwd(nullptr, 0)) { EXPECT_EQ(chdir(dir.c_str()), 0) << dir; }
  // Goes back first and frees after, since chdir still reads the saved path.
  ~InDirectory() {
    EXPECT_EQ(chdir(back_), 0);
    free(back_);
  }
  // A copy would hold the same back_ pointer, and the second destructor would free it again.
  InDirectory(const InDirectory&) = delete;
  InDirectory& operator=(const InDirectory&) = delete;

 private:
  // Owned by this object; getcwd allocated it with malloc, so it is released with free and not
  // delete.
  char* back_;
};

// The refusal of a data file read and checked as the programs read it.
affimap::Error refusal(const std::string& path, affimap::Mode mode) {
  // The four steps share one try block, so the first of them to throw decides which refusal is
  // returned: opening, checking the file for the mode, reading, or checking the values read.
  try {
    affimap::DataFile file(path);
    file.check(mode);
    const affimap::Data d = file.read({});
    affimap::check_data(d, mode, {});
  } catch (const affimap::Error& e) {
    // Returned by value, because the caught object does not outlive the handler.
    return e;
  }
  // Records a failure without stopping the test. The default Error returned next lets the caller's
  // field comparisons run and show what they expected.
  ADD_FAILURE() << path << ": not refused";
  return affimap::Error();
}

}  // namespace

TEST(Error, AShortRowNamesTheFileTheLineAndTheItem) {
  testutil::TempFile file("3 2\na 1 2\nb 3\nc 5 6\n");
  const std::string path = file.path();
  const affimap::Error e = refusal(path, affimap::Mode::correlation);
  const std::string message = path + ":3: item 1 \"b\" has 1 value (expected a label and 2 values)";
  EXPECT_EQ(e.message(), message);
  EXPECT_EQ(std::string(e.what()), message);
  EXPECT_EQ(e.file(), path);
  EXPECT_EQ(e.line(), 3);
  EXPECT_EQ(e.item(), 1);
  EXPECT_EQ(e.value(), "");
  EXPECT_EQ(e.output(), "");
  EXPECT_EQ(e.status_before(), "");
  EXPECT_EQ(e.status_after(), "");
  EXPECT_FALSE(e.usage());
  // This error has neither status lines nor a usage hint, so the two programs' texts differ in the
  // name alone.
  EXPECT_EQ(e.text("affimap"), "affimap: " + message + "\n");
  EXPECT_EQ(e.text("affimap-map", false), "affimap-map: " + message + "\n");
}

TEST(Error, DataRefusalsAreWhatTheProgramsPrint) {
  const std::string affimap = std::string(AFFIMAP_SOURCE_DIR) + "/tests/e2e/cases/";
  const std::string map = std::string(AFFIMAP_SOURCE_DIR) + "/map/tests/cases/";
  const struct {
    std::string dir;  // the case: its stderr is the program's text
    const char* file;
    affimap::Mode mode;
    // 0 where the fault belongs to no line, as for a file that does not exist.
    long line;
    // -1 where no single item is at fault, as in a bad first line; 0 is a real item, the first.
    int item;
    const char* value;
    // Checked for affimap-map's cases too, although its text leaves the status out:
    // err-missing-data carries "Cannot read data dimension" in the error but not in the printed
    // line.
    const char* status_after;
  } cases[] = {
      {affimap + "read-short-row", "d.txt", affimap::Mode::correlation, 3, 1, "", ""},
      {affimap + "read-blank-row", "d.txt", affimap::Mode::correlation, 2, 0, "", ""},
      {affimap + "read-value-label-space", "d.txt", affimap::Mode::correlation, 2, 0, "acid", ""},
      {affimap + "read-zero-items", "d.txt", affimap::Mode::correlation, 1, -1, "0", "Cannot read affinities"},
      {affimap + "read-empty-file", "empty.txt", affimap::Mode::correlation, 1, -1, "", "Cannot read data dimension"},
      {affimap + "opt-missing-file", "nosuch.txt", affimap::Mode::correlation, 0, -1, "", "Cannot read data dimension"},
      {affimap + "read-affinities-not-square", "d.txt", affimap::Mode::affinities, 1, -1, "", ""},
      {affimap + "err-square-bad-count", "d.txt", affimap::Mode::square, 2, 0, "-2", ""},
      {affimap + "err-affinities-zero", "d.txt", affimap::Mode::affinities, 3, 1, "0", ""},
      {affimap + "err-corr-no-spread", "d.txt", affimap::Mode::correlation, 3, 1, "", ""},
      {map + "err-bad-row", "bad.txt", affimap::Mode::correlation, 3, 1, "x", ""},
      {map + "err-missing-data", "nosuch.txt", affimap::Mode::correlation, 0, -1, "", "Cannot read data dimension"},
  };
  for (const auto& c : cases) {
    // Lives for one pass of the loop, so both the bare data file name and "stderr" below resolve
    // in this case's directory, and the former directory is back before the next case.
    InDirectory in(c.dir);
    const affimap::Error e = refusal(c.file, c.mode);
    // rfind with position 0 can match only at the start, so this is a prefix test: true for the
    // cases under map/tests/cases/.
    const bool is_map = c.dir.rfind(map, 0) == 0;
    const std::string text = is_map ? e.text("affimap-map", false) : e.text("affimap");
    EXPECT_EQ(text, slurp("stderr")) << c.dir;
    // The name is kept as it was given, relative, without the directory put in front.
    EXPECT_EQ(e.file(), c.file) << c.dir;
    EXPECT_EQ(e.line(), c.line) << c.dir;
    EXPECT_EQ(e.item(), c.item) << c.dir;
    EXPECT_EQ(e.value(), c.value) << c.dir;
    EXPECT_EQ(e.status_after(), c.status_after) << c.dir;
    // The message is the program's line without the program's name.
    EXPECT_EQ(text.substr(0, text.find('\n')), (is_map ? "affimap-map: " : "affimap: ") + e.message()) << c.dir;
  }
}

TEST(Error, TextInEachProgramsVoice) {
  const struct {
    const char* name;
    affimap::Error error;
    const char* affimap;  // text("affimap"), the status lines in it
    const char* map;      // text("affimap-map", false)
  } cases[] = {
      {"plain", affimap::Error("phase 1, step 2: the sum of distances is 0"),
       "affimap: phase 1, step 2: the sum of distances is 0\n",
       "affimap-map: phase 1, step 2: the sum of distances is 0\n"},
      {"status before", affimap::Error("no mode given").with_status_before("No mode"),
       "No mode\naffimap: no mode given\n", "affimap-map: no mode given\n"},
      {"status after",
       affimap::Error::in("d.txt", 1, "the file is empty").with_status_after("Cannot read data dimension"),
       "affimap: d.txt:1: the file is empty\nCannot read data dimension\n", "affimap-map: d.txt:1: the file is empty\n"},
      {"usage", affimap::Error("option -a: 'x' is not a number").with_usage(),
       "affimap: option -a: 'x' is not a number\nTry 'affimap --help' for more information.\n",
       "affimap-map: option -a: 'x' is not a number\nTry 'affimap-map --help' for more information.\n"},
      {"two lines", affimap::Error("the given start layout: items 0 and 1 start at one place").add_line("drawn so"),
       "affimap: the given start layout: items 0 and 1 start at one place\naffimap: drawn so\n",
       "affimap-map: the given start layout: items 0 and 1 start at one place\naffimap-map: drawn so\n"},
      {"output aside", affimap::Error("d.txt:3: a and b have affinity 0").with_output("Zero in affinity matrix\n"),
       "affimap: d.txt:3: a and b have affinity 0\n", "affimap-map: d.txt:3: a and b have affinity 0\n"},
  };
  // Each error is rendered three ways: affimap with status lines, affimap-map without, and affimap
  // without.
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.text("affimap"), c.affimap) << c.name;
    EXPECT_EQ(c.error.text("affimap-map", false), c.map) << c.name;
    // Without its status lines, affimap says what affimap-map says.
    std::string alone = c.map;
    // Turns the expected affimap-map text into affimap's by replacing each 11-character name, both
    // in line prefixes and in the usage hint; the usage and two-line cases hold two of them. The
    // loop ends because "affimap" does not contain "affimap-map".
    for (std::size_t at; (at = alone.find("affimap-map")) != std::string::npos;) alone.replace(at, 11, "affimap");
    EXPECT_EQ(c.error.text("affimap", false), alone) << c.name;
  }
}

TEST(Error, InNamesTheInputAndKeepsItsName) {
  const struct {
    const char* file;
    // 0 drops the line number from the message, giving "d.txt: bad" instead of "d.txt:3: bad".
    long line;
    const char* message;
  } cases[] = {
      {"d.txt", 3, "d.txt:3: bad"},
      {"d.txt", 0, "d.txt: bad"},
      {"", 0, "bad"},
      // A name cannot forge a line of its own.
      {"a\nb.txt", 2, "a\\nb.txt:2: bad"},
  };
  for (const auto& c : cases) {
    const affimap::Error e = affimap::Error::in(c.file, c.line, "bad");
    EXPECT_EQ(e.message(), c.message);
    // Only the message escapes the name: file() still returns "a\nb.txt" with its real newline,
    // while the message shows a backslash and an n.
    EXPECT_EQ(e.file(), c.file);
    EXPECT_EQ(e.line(), c.line);
    // Error::in takes a file and a line but no item, so the item stays at -1, its value for none.
    EXPECT_EQ(e.item(), -1);
    EXPECT_EQ(e.text("affimap"), std::string("affimap: ") + c.message + "\n");
  }
}
