/*
 * Feeds argument lists to parse_options and checks what comes back: the action to take, the
 * settings filled in, the index where the options end, and the text of notes, warnings and errors.
 * The cases go through parse(), which builds an argv like the one main receives and returns the
 * strings together with the results that point into them. Each call starts from a new settings
 * object, so no case depends on the one before it. The usage text, the version text and the
 * escaping of names are checked directly, without a parse.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "text.h"
#include "options.h"

namespace {

// The settings point into the arguments (-c FILE), so the arguments live
// as long as the result.
struct Parsed {
  // Must not change once parsed: growing the vector or editing a string could leave coordfile
  // dangling. Moving a Parsed keeps the string objects where they are, but a copy's pointers would
  // still lead into the original's strings.
  std::vector<std::string> args;
  RunSettings s;
  ParsedOptions p;
};

// Puts a program name at index 0, so pos in the tests counts from there: the first argument given
// is argv[1].
Parsed parse(std::vector<std::string> args) {
  Parsed r;
  r.args = std::move(args);
  r.args.insert(r.args.begin(), "affimap");
  std::vector<char*> argv;
  // The pointers are taken only after the insertion above, which may reallocate the vector and
  // shifts its strings.
  for (std::string& a : r.args) argv.push_back(a.data());
  // Ends the array as main's argv ends. The null is not counted in argc, which is taken from args.
  argv.push_back(nullptr);
  r.p = parse_options(static_cast<int>(r.args.size()), argv.data(), r.s);
  return r;
}

}  // namespace

// Values as libc's strtod/strtol read them, so valid values are the bits
// atof and atoi gave.
TEST(Options, ValuesAttachedToTheirLetters) {
  Parsed r = parse({"-a0.2", "-b-1.5", "-s0.3", "-d3", "-i-7", "-m2", "-r-9", "-g", "-x", "--brief", "data.txt"});
  EXPECT_EQ(r.p.action, OptionAction::run);
  // The program name is index 0 and the ten options take 1 to 10, which leaves data.txt at 11.
  EXPECT_EQ(r.p.pos, 11);
  EXPECT_EQ(r.s.alphafactor, std::atof("0.2"));
  EXPECT_EQ(r.s.bbb, -1.5);
  EXPECT_EQ(r.s.momentum, std::atof("0.3"));
  EXPECT_EQ(r.s.dim, 3);
  EXPECT_EQ(r.s.iterations, -7);
  EXPECT_EQ(r.s.mode, 2);
  EXPECT_EQ(r.s.seed, -9);
  EXPECT_TRUE(r.s.reiterate);
  EXPECT_TRUE(r.s.brief);
  // A bare -x is accepted without a note, and the negative -b calls for no warning.
  EXPECT_EQ(r.p.notes, "");
  EXPECT_EQ(r.p.warnings, "");
}

// These values carry meanings of their own: a negative bbb has the exponent derived, and dim 0
// stands for N - 1. Changing a default here changes what a run without that option computes.
TEST(Options, DefaultsWithoutOptions) {
  Parsed r = parse({"data.txt"});
  EXPECT_EQ(r.p.pos, 1);
  EXPECT_EQ(r.s.alphafactor, 0.1);
  EXPECT_EQ(r.s.bbb, -1.0);
  EXPECT_EQ(r.s.momentum, 0.0);
  EXPECT_EQ(r.s.iterations, 50000);
  EXPECT_EQ(r.s.seed, 0);
  EXPECT_EQ(r.s.mode, 0);
  EXPECT_EQ(r.s.dim, 0);
  EXPECT_FALSE(r.s.reiterate);
  EXPECT_FALSE(r.s.brief);
  EXPECT_EQ(r.s.coordfile, nullptr);
}

// Covers the index of the data file, which is also where a missing one shows. With "-m1" alone pos
// is 2, equal to argc. With "-m1 -c" argc is 3 but pos is 4, because -c steps over a value that is
// not there; that is beyond even the closing null, so a caller has to test pos against argc before
// reading argv[pos].
TEST(Options, WhereTheOptionsEnd) {
  const struct {
    std::vector<std::string> args;
    int pos;
  } cases[] = {
      {{"-m1", "data.txt", "-d2"}, 2},     // options after the data file are not looked at
      {{"-m1", "-", "-d2"}, 2},            // a lone "-" is the data file
      {{"-m1", "--", "-d.txt"}, 3},        // "--" ends the options
      {{"-m1", "-c", "-d2", "d.txt"}, 4},  // -c takes the next argument whatever it is
      {{"-m1", "-c"}, 4},                  // -c last: past the end
      {{"-m1"}, 2},
  };
  for (const auto& c : cases) {
    Parsed r = parse(c.args);
    EXPECT_EQ(r.p.action, OptionAction::run) << c.args.back();
    EXPECT_EQ(r.p.pos, c.pos) << c.args.back();
  }
  Parsed r = parse({"-c", "-d2", "x"});
  EXPECT_STREQ(r.s.coordfile, "-d2");
  // The "-d2" was used up as -c's path, so it must not set the dimension as well.
  EXPECT_EQ(r.s.dim, 0);
}

TEST(Options, LastOccurrenceWins) {
  Parsed r = parse({"-m1", "-m2", "-b3", "-b-1", "-d4", "-d0", "f"});
  EXPECT_EQ(r.s.mode, 2);
  EXPECT_EQ(r.s.bbb, -1.0);
  // An explicit 0 overwrites the earlier 4; it is a value like the others, not a sign that -d was
  // left out.
  EXPECT_EQ(r.s.dim, 0);
  // The check on the exponent therefore has to look at the final value, -1, and not at each -b as
  // it is read.
  EXPECT_EQ(r.p.warnings, "");  // the -b3 that was overridden says nothing
}

// An unknown letter does not stop the parse: the notes gather one line for each, in the order
// given, and a later -h still takes effect. The 2 in "-h2" does not keep it from being read as -h.
TEST(Options, UnknownLettersAreNotesForStandardOutput) {
  Parsed r = parse({"-e", "-M", "-h2"});
  EXPECT_EQ(r.p.action, OptionAction::help);
  r = parse({"-e", "-M", "-t", "f"});
  EXPECT_EQ(r.p.action, OptionAction::run);
  EXPECT_EQ(r.p.notes, "Unknown switch e\nUnknown switch M\nUnknown switch t\n");
}

// Whichever deciding argument comes first wins: "-h -dtwo" gives help without the bad value being
// reported, while "-dtwo -h" gives the error. With one dash "-help" is the letter h with text
// after it, but "--help=1" is a long option given a value it does not take.
TEST(Options, HelpAndVersionStopParsing) {
  const struct {
    std::vector<std::string> args;
    OptionAction action;
  } cases[] = {
      {{"-h"}, OptionAction::help},          {{"--help"}, OptionAction::help},
      {{"-m1", "-h", "-dtwo"}, OptionAction::help}, {{"-V"}, OptionAction::version},
      {{"--version"}, OptionAction::version}, {{"-dtwo", "-h"}, OptionAction::error},
      {{"--help=1"}, OptionAction::error},    {{"-help"}, OptionAction::help},
  };
  for (const auto& c : cases) EXPECT_EQ(parse(c.args).p.action, c.action) << c.args[0];
}

// A number has to use up its whole text, so '5x' and '1e3' fail as whole numbers. The range cases
// lie just one outside a 32-bit int at either end. 1e400 overflows to infinity in strtod and so
// gets the same message as a written inf. Long names must match in full, without abbreviations,
// and control characters are escaped in the message so that it stays on one line.
TEST(Options, ValuesThatCannotBeUsedAreErrorsNamingTheOption) {
  const struct {
    const char* arg;
    const char* error;
  } cases[] = {
      {"-dtwo", "option -d: 'two' is not a whole number"},
      {"-i5x", "option -i: '5x' is not a whole number"},
      {"-i1e3", "option -i: '1e3' is not a whole number"},
      {"-m", "option -m needs a value written directly after it, as in -m1"},
      {"-d", "option -d needs a value written directly after it, as in -d2"},
      {"-a", "option -a needs a value written directly after it, as in -a0.2"},
      {"-r ", "option -r: ' ' is not a whole number"},
      {"-i2147483648", "option -i: '2147483648' is out of range (-2147483648 to 2147483647)"},
      {"-r-2147483649", "option -r: '-2147483649' is out of range (-2147483648 to 2147483647)"},
      {"-a0.2x", "option -a: '0.2x' is not a number"},
      {"-s3,5", "option -s: '3,5' is not a number"},
      {"-anan", "option -a: 'nan' is not a finite number"},
      {"-sinf", "option -s: 'inf' is not a finite number"},
      {"-b-inf", "option -b: '-inf' is not a finite number"},
      {"-a1e400", "option -a: '1e400' is not a finite number"},
      {"--verbose", "unknown option '--verbose'"},
      {"--brief=no", "option '--brief' takes no value"},
      {"--bri", "unknown option '--bri'"},
      {"--=x", "unknown option '--'"},
      {"-d2\n", "option -d: '2\\n' is not a whole number"},
      {"--x\ty", "unknown option '--x\\ty'"},
  };
  for (const auto& c : cases) {
    // The neighbours are valid, so an error can only come from the argument under test.
    Parsed r = parse({"-m1", c.arg, "data.txt"});
    EXPECT_EQ(r.p.action, OptionAction::error) << c.arg;
    EXPECT_EQ(r.p.error, c.error) << c.arg;
  }
}

// The limits are of finiteness and range, not of size. -1e-320 is a subnormal, for which strtod
// may report a range error through errno, so errno alone cannot decide a refusal. The 1e999 after
// -x does not make the parse fail, although the same overflow is an error for -a.
TEST(Options, ExtremeButFiniteValuesAreAccepted) {
  Parsed r = parse({"-a1e300", "-s-1e-320", "-i2147483647", "-r-2147483648", "-d+5", "-x1e999", "f"});
  EXPECT_EQ(r.p.action, OptionAction::run);
  EXPECT_EQ(r.s.alphafactor, 1e300);
  EXPECT_EQ(r.s.momentum, -1e-320);
  EXPECT_EQ(r.s.iterations, 2147483647);
  // Written as a subtraction because 2147483648 does not fit an int, and the minus sign would only
  // be applied to it afterwards.
  EXPECT_EQ(r.s.seed, -2147483647 - 1);
  EXPECT_EQ(r.s.dim, 5);
}

// The test is on the number, not its spelling, so 4.0 passes like 4. Minus zero is warned about
// because -0.0 < 0 is false. The run goes ahead in either case, and the warning repeats the option
// as the user typed it.
TEST(Options, ExponentOtherThanNegativeOrFourIsWarnedAbout) {
  const struct {
    const char* arg;
    bool warned;
  } cases[] = {{"-b-1", false}, {"-b-0.001", false}, {"-b4", false}, {"-b4.0", false},
               {"-b3", true},   {"-b0", true},       {"-b-0", true},  {"-b1e9", true}};
  for (const auto& c : cases) {
    Parsed r = parse({c.arg, "f"});
    EXPECT_EQ(r.p.action, OptionAction::run);
    if (c.warned)
      EXPECT_EQ(r.p.warnings, std::string("affimap: warning: ") + c.arg +
                                  ": the exponent is fixed at 4 (a negative -b derives it from the affinities)\n");
    else
      EXPECT_EQ(r.p.warnings, "") << c.arg;
  }
}

TEST(Options, UsageNamesEveryOptionAndTheManual) {
  const std::string usage = usage_text();
  for (const char* opt : {"-m1 ... -m5", "--scale=RULE", "-dK", "-iK", "-aX", "-sX", "-bX", "-rK", "-c FILE", "-g", "-xX", "--brief",
                          "-h, --help", "-V, --version", "man affimap", "Examples:", "affimap-map"})
    EXPECT_NE(usage.find(opt), std::string::npos) << opt;
  // Searching backwards from position 0 can match only at the start, so this asks for a prefix.
  EXPECT_EQ(std::string(version_text()).rfind("affimap ", 0), 0u);
}

// A name without control characters prints as given; one with them prints
// every control character and every backslash escaped.
TEST(Options, TextWithControlCharactersIsEscaped) {
  // The bytes c3 a9 must come through unchanged. Where char is signed they are negative, so a
  // plain comparison with 32 would take them for control characters. Control characters without a
  // short escape become \x and two lowercase hex digits.
  const struct { const char* name; const char* want; } cases[] = {
      {"data.txt", "data.txt"},
      {"dir/my data.txt", "dir/my data.txt"},
      {"back\\slash", "back\\slash"},
      {"caf\xc3\xa9", "caf\xc3\xa9"},
      {"a\nFile b", "a\\nFile b"},
      {"t\tr\r", "t\\tr\\r"},
      {"\x1b[31m", "\\x1b[31m"},
      {"\x01\x7f", "\\x01\\x7f"},
      {"back\\slash\n", "back\\\\slash\\n"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(escaped(c.name), c.want) << c.name;
}

// An option given without its value just before the data file: its value
// may have become the data file, which the driver says when it cannot open
// it.
TEST(Options, DetachedValueBeforeTheDataFile) {
  const struct {
    std::vector<std::string> args;
    // The option as it was written, or null if nothing suggests a detached value. In the first
    // case -x has no value attached, so "5" ends the options and stands as the data file.
    const char* detached;
  } cases[] = {
      {{"-m1", "-x", "5", "d.txt"}, "-x"},
      {{"-m1", "-x5", "d.txt"}, nullptr},
      {{"-m1", "-g", "d.txt"}, nullptr},     // -g takes no value
      {{"-m1", "-c", "-x", "d.txt"}, nullptr},  // -x is -c's path
      {{"-m1", "--", "d.txt"}, nullptr},
      {{"-m1", "-x"}, nullptr},               // no data file
  };
  for (const auto& c : cases) {
    Parsed r = parse(c.args);
    if (c.detached == nullptr) {
      EXPECT_EQ(r.p.detached, nullptr) << c.args.back();
    } else {
      EXPECT_STREQ(r.p.detached, c.detached) << c.args.back();
    }
  }
}

// --climbs=continue settles at 1e-4 over 100 steps unless --settle says
// otherwise, in either order; end (the default) leaves --settle alone.
TEST(Options, ClimbsAndTheirSettleRule) {
  // The expected outcome once all options are read. Going from continue back to end returns settle
  // to 0, so the implied rule follows from the final choice and is not left behind by the earlier
  // one.
  struct Case {
    std::vector<std::string> args;
    bool go_on;
    double settle;
    // Stays at 100 unless --settle gives a second number, as "--settle=1e-5" shows.
    int window;
    // True only when the rule comes from --climbs=continue itself; a --settle on either side of it
    // makes this false.
    bool implied;
  };
  const Case cases[] = {
      {{"-m1", "d.txt"}, false, 0.0, 100, false},
      {{"--climbs=end", "-m1", "d.txt"}, false, 0.0, 100, false},
      {{"--climbs=end", "--settle=1e-3,20", "d.txt"}, false, 1e-3, 20, false},
      {{"--climbs=continue", "d.txt"}, true, 1e-4, 100, true},
      {{"--climbs=continue", "--settle=1e-3,20", "d.txt"}, true, 1e-3, 20, false},
      {{"--settle=1e-5", "--climbs=continue", "d.txt"}, true, 1e-5, 100, false},
      {{"--climbs=continue", "--climbs=end", "d.txt"}, false, 0.0, 100, false},
  };
  for (const Case& c : cases) {
    Parsed r = parse(c.args);
    // Reads two arguments, so each case in the table needs at least two.
    SCOPED_TRACE(c.args[0] + " " + c.args[1]);
    EXPECT_EQ(r.p.action, OptionAction::run);
    EXPECT_EQ(r.s.climbs_continue, c.go_on);
    EXPECT_EQ(r.s.settle, c.settle);
    EXPECT_EQ(r.s.settle_window, c.window);
    EXPECT_EQ(r.s.settle_implied, c.implied);
  }
}

// The value is compared whole: case, a shortened word and a trailing space all count. A bare
// --climbs gets the same kind of message as an empty value.
TEST(Options, ClimbsTakesEndOrContinue) {
  for (const char* arg : {"--climbs", "--climbs=", "--climbs=END", "--climbs=cont", "--climbs=continue "}) {
    Parsed r = parse({arg, "-m1", "d.txt"});
    EXPECT_EQ(r.p.action, OptionAction::error) << arg;
    EXPECT_NE(r.p.error.find("option --climbs: '"), std::string::npos) << r.p.error;
    EXPECT_NE(r.p.error.find("is neither end nor continue"), std::string::npos) << r.p.error;
  }
}

// An attached path uses one argument and a detached one two, hence pos 2 or 3. A "-" attached to
// -c is its path, not the data file that a lone "-" would be.
TEST(Options, CoordinatesFileAttachedOrNext) {
  const struct {
    std::vector<std::string> args;
    const char* coordfile;
    int pos;
  } cases[] = {
      {{"-cstart.txt", "d.txt"}, "start.txt", 2},
      {{"-c", "start.txt", "d.txt"}, "start.txt", 3},
      {{"-c", "-m1", "d.txt"}, "-m1", 3},  // the next argument, whatever it looks like
      {{"-c-", "d.txt"}, "-", 2},
  };
  for (const auto& c : cases) {
    Parsed r = parse(c.args);
    // Ends the test on a null path, before the checks below compare it as a string.
    ASSERT_NE(r.s.coordfile, nullptr) << c.args[0];
    EXPECT_STREQ(r.s.coordfile, c.coordfile) << c.args[0];
    EXPECT_EQ(r.p.pos, c.pos) << c.args[0];
  }
}

// -5 is a well-formed whole number, so it gets a message of its own. It can be refused without
// knowing N, whereas 0 passes because it stands for N - 1.
TEST(Options, NegativeDimensionIsAnErrorWhileParsing) {
  Parsed r = parse({"-m1", "-d-5", "missing.txt"});
  EXPECT_EQ(r.p.action, OptionAction::error);
  EXPECT_EQ(r.p.error, "option -d: '-5' is negative (expected 0, meaning N - 1, or a dimension of 1 or more)");
  EXPECT_EQ(parse({"-m1", "-d0", "d.txt"}).p.action, OptionAction::run);
}

// An unknown option is reported twice: the notes carry just its letter, the warnings the whole
// argument, escaped. Warnings about unknown options come before the one about ignored arguments,
// which changes between "argument is" and "arguments are" with their number. A "--" is not listed
// among the ignored.
TEST(Options, IgnoredArgumentsAndUnknownLettersAreWarnedAbout) {
  const struct {
    std::vector<std::string> args;
    std::string notes, warnings;
  } cases[] = {
      {{"-m1", "d.txt"}, "", ""},
      {{"-m1", "d.txt", "-d2", "--brief"}, "",
       "affimap: warning: the arguments after the data file 'd.txt' are ignored: '-d2' '--brief' (options come "
       "before the data file)\n"},
      {{"d.txt", "-m1"}, "",
       "affimap: warning: the argument after the data file 'd.txt' is ignored: '-m1' (options come before the data "
       "file)\n"},
      {{"-m1", "-D2", "d.txt"}, "Unknown switch D\n",
       "affimap: warning: unknown option '-D2' ignored (the options are -a -b -c -d -g -i -m -r -s -x and the long "
       "ones of affimap --help)\n"},
      {{"-m1", "-e\x1b[1m", "d.txt", "x\ny"}, "Unknown switch e\n",
       "affimap: warning: unknown option '-e\\x1b[1m' ignored (the options are -a -b -c -d -g -i -m -r -s -x and "
       "the long ones of affimap --help)\n"
       "affimap: warning: the argument after the data file 'd.txt' is ignored: 'x\\ny' (options come before the "
       "data file)\n"},
      {{"-m1", "--", "d.txt", "e.txt"}, "",
       "affimap: warning: the argument after the data file 'd.txt' is ignored: 'e.txt' (options come before the "
       "data file)\n"},
  };
  for (const auto& c : cases) {
    Parsed r = parse(c.args);
    EXPECT_EQ(r.p.action, OptionAction::run);
    EXPECT_EQ(r.p.notes, c.notes) << c.args[1];
    EXPECT_EQ(r.p.warnings, c.warnings) << c.args[1];
  }
}

// --zeros: refuse (the default) or leave-out, the last one winning; -i marks
// the step limit as the user's own.
TEST(Options, ZerosAndTheStepLimitGiven) {
  // -i50000 repeats the default, so the value alone could not show that the user chose it;
  // iterations_given has to be set by the option's presence.
  struct Case {
    std::vector<std::string> args;
    OptionAction action;
    bool leave_out;
    bool iterations_given;
  };
  const Case cases[] = {
      {{"-m2", "d.txt"}, OptionAction::run, false, false},
      {{"--zeros=leave-out", "d.txt"}, OptionAction::run, true, false},
      {{"--zeros=leave-out", "--zeros=refuse", "d.txt"}, OptionAction::run, false, false},
      {{"-i50000", "d.txt"}, OptionAction::run, false, true},
      {{"--zeros", "d.txt"}, OptionAction::error, false, false},
      {{"--zeros=leave_out", "d.txt"}, OptionAction::error, false, false},
  };
  for (const Case& c : cases) {
    Parsed r = parse(c.args);
    SCOPED_TRACE(c.args[0]);
    EXPECT_EQ(r.p.action, c.action);
    if (c.action == OptionAction::error) {
      EXPECT_NE(r.p.error.find("option --zeros: '"), std::string::npos) << r.p.error;
      // After an error the settings are not looked at, so the last two columns of those rows are
      // fillers.
      continue;
    }
    EXPECT_EQ(r.s.leave_out_zeros, c.leave_out);
    EXPECT_EQ(r.s.iterations_given, c.iterations_given);
  }
}
