/*
 * Turns argv into a RunSettings, and a RunSettings into the library's FitOptions. parse_options
 * walks the arguments once and hands each to short_option or long_option, which write accepted
 * values straight into the settings and report through the shared ParsedOptions. A handler that
 * refuses a value fills p.error and returns false, and its caller turns that into
 * OptionAction::error. check_mode throws instead, and has to run before fit_options, which casts
 * the mode number without testing it. fit_option offers some of the same handlers to other
 * programs, one argument at a time.
 */
#include "options.h"

#include <cerrno>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "affimap/affimap.h"
#include "text.h"

#ifndef AFFIMAP_VERSION
// A definition from the build has to be a string literal, because kVersion joins it to its
// neighbours by literal concatenation.
#define AFFIMAP_VERSION "unknown"
#endif

namespace {

// The defaults quoted in this text are not tied to the initial values in RunSettings, so a change
// to one has to be made in the other by hand.
const char* const kUsage =
    "Usage: affimap [OPTION]... DATAFILE\n"
    "Place the items of DATAFILE as points whose distances follow their pair\n"
    "affinities, fitting affinity = exp(aaa) * distance^-bbb, and print the run.\n"
    "\n"
    "A value is written directly after its option letter (-m1, -a0.2); only -c\n"
    "takes the next argument.  Options come before DATAFILE.\n"
    "  -m1 ... -m5     mode: 1 correlation (a row of measurements per item),\n"
    "                  2 square (an N x N count matrix), 3 affinities (an\n"
    "                  N x N matrix of ready-made positive affinities),\n"
    "                  4 measurements (a row per item; affinity 1 / the\n"
    "                  Euclidean distance of two rows), 5 distances (an\n"
    "                  N x N distance matrix; affinity 1 / distance); required\n"
    "  -dK             dimension of the map (default N-1; -d0 means the default)\n"
    "  -iK             largest number of steps in each fitting phase\n"
    "                  (default 50000)\n"
    "  -aX             step-size factor (default 0.1)\n"
    "  -sX             momentum: share of the previous step's forces (default 0)\n"
    "  -bX             exponent: a negative value derives it from the affinities\n"
    "                  (default -1); any other value fixes it at 4\n"
    "  -rK             seed of the random start layout (default 0)\n"
    "  -c FILE         start layout from a co-ordinates file (default: random)\n"
    "  -g              square mode: a second phase without the zero-count pairs\n"
    "                  (default off)\n"
    "  -xX             accepted and ignored\n"
    "  --brief         leave out the two affinity matrices, the L: pair listing\n"
    "                  and the D distance block (default: print them)\n"
    "  --settle=REL[,W]\n"
    "                  also end a phase once its total force has fallen by less\n"
    "                  than the fraction REL over the last W steps (W default\n"
    "                  100; default off; --settle=1e-4 is a good start)\n"
    "  --climbs=RULE   when a step's total force climbs: end the phase (end,\n"
    "                  the default) or move on (continue; the phase ends when\n"
    "                  settled, by default at --settle=1e-4)\n"
    "  --zeros=leave-out\n"
    "                  square mode: leave pairs of affinity 0 out of the fit\n"
    "                  (default --zeros=refuse: such a pair ends the run)\n"
    "  --fit=METHOD    step (the force steps, the default) or lbfgs (L-BFGS on\n"
    "                  the fit's energy, ten times fewer passes than\n"
    "                  --climbs=continue; -iK limits its passes, -a, -s,\n"
    "                  --settle and --climbs do not apply)\n"
    "  --scale=RULE    measurement mode: standard (the default) standardises\n"
    "                  each column to mean 0 and standard deviation 1; none\n"
    "                  keeps the raw units\n"
    "  -h, --help      show this help and exit\n"
    "  -V, --version   show the version and exit\n"
    "\n"
    "Examples:\n"
    "  affimap -m1 -d10 --settle=1e-4 data.txt > run.txt\n"
    "                  a layout in 10 dimensions (a fit made directly in 2\n"
    "                  seldom untangles)\n"
    "  affimap-map -m1 -o map.svg data.txt\n"
    "                  a good 2-D map in one run: a fit like this one, its\n"
    "                  principal axes and a 2-D fit from there (man affimap-map)\n"
    "\n"
    "Exit status: 0 after the report, 1 on any error.\n"
    "Full manual: man affimap\n";

const char* const kVersion = "affimap " AFFIMAP_VERSION "\n";

// A value written attached to its letter, as in the hint "-d2".
const char* example_value(char letter) {
  // Has a case for each letter that whole_number and finite_number are called with. A new numeric
  // option without a case here would show 1 in its hint.
  switch (letter) {
    case 'a': return "0.2";
    case 'b': return "4";
    case 'd': return "2";
    case 'i': return "1000";
    case 'm': return "1";
    case 'r': return "7";
    case 's': return "0.5";
    default: return "1";
  }
}

std::string option_name(char letter) { return std::string("-") + letter; }

// The value of -<letter> as a whole int; false with p.error set otherwise.
bool whole_number(char letter, const char* text, int* out, ParsedOptions& p) {
  const std::string name = option_name(letter);
  // Tested before parsing so that a bare -d is answered with the attached form, -d2, instead of a
  // complaint about a malformed number.
  if (*text == '\0') {
    p.error = "option " + name + " needs a value written directly after it, as in " + name + example_value(letter);
    return false;
  }
  long v = 0;
  // The int limits are passed to parsewhole, so the cast below cannot truncate. -i3000000000
  // exceeds INT_MAX and is refused. On each failure *out keeps its earlier value.
  const Token r = parsewhole(text, std::strlen(text), Whole::whole, INT_MIN, INT_MAX, &v);
  if (r == Token::not_number) {
    p.error = "option " + name + ": '" + escaped(text) + "' is not a whole number";
    return false;
  }
  if (r != Token::number) {
    p.error = "option " + name + ": '" + escaped(text) + "' is out of range (-2147483648 to 2147483647)";
    return false;
  }
  *out = static_cast<int>(v);
  return true;
}

// The value of -<letter> as a finite double; false with p.error set otherwise.
bool finite_number(char letter, const char* text, double* out, ParsedOptions& p) {
  const std::string name = option_name(letter);
  if (*text == '\0') {
    p.error = "option " + name + " needs a value written directly after it, as in " + name + example_value(letter);
    return false;
  }
  char* end = nullptr;
  double v = std::strtod(text, &end);
  // strtod leaves end at the first character it did not use. For 0.2x that is the x, so the text
  // is refused as a whole instead of being read as 0.2; end == text means that nothing was
  // converted.
  if (end == text || *end != '\0') {
    p.error = "option " + name + ": '" + escaped(text) + "' is not a number";
    return false;
  }
  // strtod also accepts inf and nan, and returns an infinity when a number such as 1e999
  // overflows, so a complete parse does not yet prove a usable value.
  if (!std::isfinite(v)) {
    p.error = "option " + name + ": '" + escaped(text) + "' is not a finite number";
    return false;
  }
  *out = v;
  return true;
}

// Long options: "--name" or "--name=value".  `apply` gets the value (null
// without '=') and returns false with p.error set when it cannot use it.
struct LongOption {
  // Written without the leading dashes, since long_option compares it with the text after them.
  const char* name;
  bool (*apply)(const char* value, RunSettings& s, ParsedOptions& p);
};

bool no_value(const char* name, const char* value, ParsedOptions& p) {
  if (value == nullptr) return true;
  p.error = std::string("option '--") + name + "' takes no value";
  return false;
}

// --settle=REL[,WINDOW]: REL a fraction strictly between 0 and 1, WINDOW a
// number of steps.
bool settle(const char* value, RunSettings& s, ParsedOptions& p) {
  // A bare --settle arrives here as null, which strtod cannot take.
  const char* text = value != nullptr ? value : "";
  char* end = nullptr;
  const double rel = std::strtod(text, &end);
  long window = 100;
  bool ok = end != text;
  // For 0.01,50 strtod stops at the comma, the window is parsed from 50, and end is then moved to
  // the end of the text. That lets the single test of *end below serve the forms with and without
  // a window.
  if (ok && *end == ',') {
    const char* w = end + 1;
    ok = parsewhole(w, std::strlen(w), Whole::whole, 1, 1000000, &window) == Token::number;
    end = const_cast<char*>(w + std::strlen(w));
  }
  // The range is tested as a negated condition so that a NaN, for which both comparisons are
  // false, is refused as well.
  if (!ok || *end != '\0' || !(rel > 0.0 && rel < 1.0)) {
    p.error = "option --settle: '" + escaped(text) +
              "' is not REL[,WINDOW], REL a fraction between 0 and 1 (as in --settle=1e-4) and WINDOW a number "
              "of steps from 1 to 1000000";
    return false;
  }
  // Stored only after both parts have passed, so a refused value leaves the earlier settle rule in
  // place. The window is at most 1000000 and fits in an int.
  s.settle = rel;
  s.settle_window = static_cast<int>(window);
  return true;
}

// --climbs=end|continue.
bool climbs(const char* value, RunSettings& s, ParsedOptions& p) {
  const char* text = value != nullptr ? value : "";
  if (std::strcmp(text, "end") == 0 || std::strcmp(text, "continue") == 0) {
    // Only the two accepted words get this far, so the first letter is enough to tell them apart.
    s.climbs_continue = text[0] == 'c';
    return true;
  }
  p.error = "option --climbs: '" + escaped(text) + "' is neither end nor continue (as in --climbs=continue)";
  return false;
}

// --fit=step (the default) or --fit=lbfgs.
bool fit_method(const char* value, RunSettings& s, ParsedOptions& p) {
  const char* text = value != nullptr ? value : "";
  if (std::strcmp(text, "step") == 0 || std::strcmp(text, "lbfgs") == 0) {
    s.fit_lbfgs = text[0] == 'l';
    return true;
  }
  p.error = "option --fit: '" + escaped(text) + "' is neither step nor lbfgs (as in --fit=lbfgs)";
  return false;
}

// --zeros=refuse (the default) or --zeros=leave-out.
bool zeros(const char* value, RunSettings& s, ParsedOptions& p) {
  const std::string v = value != nullptr ? value : "";
  if (v == "refuse" || v == "leave-out") {
    // Assigned from the comparison rather than just switched on, so a later --zeros=refuse undoes
    // an earlier --zeros=leave-out.
    s.leave_out_zeros = v == "leave-out";
    return true;
  }
  p.error = "option --zeros: '" + escaped(v.c_str()) + "' is not refuse or leave-out";
  return false;
}

// --scale=standard (the default) or --scale=none.
bool scale(const char* value, RunSettings& s, ParsedOptions& p) {
  const std::string v = value != nullptr ? value : "";
  if (v == "standard" || v == "none") {
    s.raw_units = v == "none";
    return true;
  }
  p.error = "option --scale: '" + escaped(v.c_str()) + "' is not standard or none";
  return false;
}

// Adding an entry is all that long_option needs to recognise a new name. The lambdas capture
// nothing, which is what lets them convert to the plain function pointer in apply.
const LongOption kLongOptions[] = {
    {"brief",
     [](const char* value, RunSettings& s, ParsedOptions& p) {
       s.brief = true;
       return no_value("brief", value, p);
     }},
    {"settle", settle},
    {"climbs", climbs},
    {"zeros", zeros},
    {"fit", fit_method},
    {"scale", scale},
    {"help",
     [](const char* value, RunSettings&, ParsedOptions& p) {
       // Set before the value check. For --help=x no_value then returns false, and parse_options
       // replaces this action with error, so the help is not shown.
       p.action = OptionAction::help;
       return no_value("help", value, p);
     }},
    {"version",
     [](const char* value, RunSettings&, ParsedOptions& p) {
       p.action = OptionAction::version;
       return no_value("version", value, p);
     }},
};

// arg is "--name[=value]", name not empty.
bool long_option(const char* arg, RunSettings& s, ParsedOptions& p) {
  const char* name = arg + 2;
  const char* eq = std::strchr(name, '=');
  // For --settle=1e-4 the length is 6, the part before the first '='. Comparing both length and
  // characters means that abbreviations do not match, and a later '=' stays part of the value.
  const std::size_t len = eq != nullptr ? static_cast<std::size_t>(eq - name) : std::strlen(name);
  for (const LongOption& o : kLongOptions)
    if (std::strlen(o.name) == len && std::strncmp(o.name, name, len) == 0)
      return o.apply(eq != nullptr ? eq + 1 : nullptr, s, p);
  // Quotes the option without its value, so --foo=3 is reported as --foo.
  const std::string given(arg, eq != nullptr ? static_cast<std::size_t>(eq - arg) : std::strlen(arg));
  p.error = "unknown option '" + escaped(given.c_str()) + "'";
  return false;
}

// The short options whose value is written attached to the letter (-x
// takes one and ignores it).
constexpr const char* kValueLetters = "abdimrsx";

// One short option argument at argv[*pos]; -c also consumes the next.
bool short_option(int argc, char* const* argv, int* pos, RunSettings& s, ParsedOptions& p, const char** btext) {
  const char* arg = argv[*pos];
  const char letter = arg[1];
  const char* value = arg + 2;
  switch (letter) {
    case 'a': return finite_number(letter, value, &s.alphafactor, p);
    // The whole argument is kept, not just its value, because the exponent warning quotes it after
    // parsing. With several -b options the last one replaces the others.
    case 'b':
      *btext = arg;
      return finite_number(letter, value, &s.bbb, p);
    case 'c':
      // Attached, as every other option's value (-cstart.txt); else the next
      // argument, whatever it looks like.
      if (*value != '\0') {
        // Points into argv without copying, so argv has to outlive the settings.
        s.coordfile = value;
        return true;
      }
      (*pos)++;
      // Moving *pos on makes the loop in parse_options skip the file name. When -c is the last
      // argument, coordfile stays as it was and the loop's own increment takes the final position
      // to argc + 1.
      if (*pos < argc) s.coordfile = argv[*pos];
      return true;
    case 'd':
      // The number is stored before its sign is tested: -d-3 parses as an int, and is then refused
      // with a message of its own.
      if (!whole_number(letter, value, &s.dim, p)) return false;
      if (s.dim >= 0) return true;
      p.error = "option -d: '" + escaped(value) + "' is negative (expected 0, meaning N - 1, or a dimension of 1 or more)";
      return false;
    case 'g': s.reiterate = true; return true;
    case 'h': p.action = OptionAction::help; return true;
    case 'i':
      // Recorded separately because -i50000 gives the same number as the default, and run() notes
      // the limit only when the user did not choose it.
      s.iterations_given = true;
      return whole_number(letter, value, &s.iterations, p);
    case 'm': return whole_number(letter, value, &s.mode, p);
    case 'r': return whole_number(letter, value, &s.seed, p);
    case 's': return finite_number(letter, value, &s.momentum, p);
    case 'V': p.action = OptionAction::version; return true;
    case 'x': return true;  // accepted and ignored, whatever follows
    default:
      // An unknown letter does not stop the run: it leaves a line in the notes for standard output
      // and a fuller warning for standard error, and parsing goes on.
      p.notes += "Unknown switch ";
      p.notes += letter;
      p.notes += '\n';
      p.warnings += "affimap: warning: unknown option '" + escaped(arg) +
                    "' ignored (the options are -a -b -c -d -g -i -m -r -s -x and the long ones of affimap --help)\n";
      return true;
  }
}

}  // namespace

// The loop stops with pos on the argument that ended it, except after "--", which it steps past.
// For affimap -m1 -d2 data.txt it handles positions 1 and 2 and stops at 3, the data file. Later
// checks test pos against argc first, since no data file may be left.
ParsedOptions parse_options(int argc, char* const* argv, RunSettings& s) {
  ParsedOptions p;
  const char* btext = nullptr;  // the -b argument that set bbb
  int last_short = 0;           // where the latest short option was
  int pos = 1;
  for (; pos < argc; pos++) {
    const char* arg = argv[pos];
    if (arg[0] != '-' || arg[1] == '\0') break;  // the data file ("-" included)
    bool ok;
    if (arg[1] == '-') {
      if (arg[2] == '\0') {  // "--": the data file follows
        pos++;
        break;
      }
      ok = long_option(arg, s, p);
    } else {
      last_short = pos;
      ok = short_option(argc, argv, &pos, s, p, &btext);
    }
    // Whatever action the handler had set gives way to error here, and pos stays on the argument
    // that failed.
    if (!ok) {
      p.action = OptionAction::error;
      break;
    }
    if (p.action != OptionAction::run) break;
  }
  p.pos = pos;
  // "-d 2 data.txt": the option just before the data file took an empty
  // value, and its value became the data file.
  if (pos < argc && last_short == pos - 1 && argv[last_short][2] == '\0' &&
      std::strchr(kValueLetters, argv[last_short][1]) != nullptr)
    p.detached = argv[last_short];
  // Done after the loop so that --settle and --climbs=continue can come in either order. The
  // settle handler accepts only fractions above 0, so 0.0 here means that no --settle was given.
  if (s.climbs_continue && s.settle == 0.0) {
    s.settle = affimap::kContinueSettle;
    s.settle_window = affimap::kContinueSettleWindow;
    s.settle_implied = true;
  }
  // Nothing after the data file is read: say so, since it is most often an
  // option written in the wrong place.
  if (p.action == OptionAction::run && pos + 1 < argc) {
    // For data.txt -m1 -d2 this becomes '-m1' '-d2'. Their number, argc - pos - 1, then selects
    // the singular or plural wording.
    std::string ignored;
    for (int k = pos + 1; k < argc; k++) ignored += std::string(ignored.empty() ? "" : " ") + "'" + escaped(argv[k]) + "'";
    p.warnings += "affimap: warning: " + std::string(argc - pos - 1 == 1 ? "the argument" : "the arguments") +
                  " after the data file '" + escaped(argv[pos]) + "' " + (argc - pos - 1 == 1 ? "is" : "are") +
                  " ignored: " + ignored + " (options come before the data file)\n";
  }
  // Judged on the final exponent, so -b3 followed by -b4 gives no warning.
  if (p.action == OptionAction::run && btext != nullptr) p.warnings += exponent_warning("affimap", btext, s.bbb);
  return p;
}

// Only a negative exponent (derived) and 4 are what they say; any other
// value is run as 4, the one fixed exponent.
std::string exponent_warning(const char* program, const char* btext, double bbb) {
  // Zero counts as neither negative nor 4, so -b0 is warned about.
  if (bbb < 0 || bbb == 4.0) return "";
  return std::string(program) + ": warning: " + escaped(btext) +
         ": the exponent is fixed at 4 (a negative -b derives it from the affinities)\n";
}

// False means that the argument belongs to the caller, with s and p untouched. True means only
// that it was recognised, so the caller still has to look at p.action or p.error for a bad value.
bool fit_option(const char* arg, RunSettings& s, ParsedOptions& p) {
  if (arg[0] != '-') return false;
  if (arg[1] == '-') {
    // The bare name is matched along with the form with '=', so that --settle without a value gets
    // long_option's error instead of being handed back as unknown. The count 9 is the length of
    // "--settle=", which keeps a longer name such as --settled from matching.
    const bool settle = std::strcmp(arg, "--settle") == 0 || std::strncmp(arg, "--settle=", 9) == 0;
    const bool zeros = std::strcmp(arg, "--zeros") == 0 || std::strncmp(arg, "--zeros=", 8) == 0;
    const bool scale = std::strcmp(arg, "--scale") == 0 || std::strncmp(arg, "--scale=", 8) == 0;
    const bool fit = std::strcmp(arg, "--fit") == 0 || std::strncmp(arg, "--fit=", 6) == 0;
    if (!settle && !zeros && !scale && !fit) return false;
    if (!long_option(arg, s, p)) p.action = OptionAction::error;
    return true;
  }
  // The empty case needs its own test, because strchr finds the terminating zero and would return
  // non-null for a lone "-". Leaving out -c matters too: short_option would look for a next
  // argument, and the array below holds just one.
  if (arg[1] == '\0' || std::strchr("abgimrs", arg[1]) == nullptr) return false;
  // Filled by -b but not used afterwards: no exponent warning is made here, and a caller that
  // wants one calls exponent_warning itself.
  const char* btext = nullptr;
  int pos = 0;
  // short_option expects an argv, so the argument is wrapped in one of length 1. The cast drops
  // const only to fit that type; the text is read, not written.
  char* const argv[] = {const_cast<char*>(arg), nullptr};
  if (!short_option(1, argv, &pos, s, p, &btext)) p.action = OptionAction::error;
  return true;
}


const char* usage_text() { return kUsage; }

const char* version_text() { return kVersion; }

void check_mode(const RunSettings& s) {
  // 0 is the initial value of mode, so this catches a missing -m before the range test would call
  // it unknown. An explicit -m0 gets the same message.
  if (s.mode == 0)
    throw affimap::Error("no mode given: write -m1 (correlation), -m2 (square), -m3 (affinities), "
                         "-m4 (measurements) or -m5 (distances) before the data file")
        .with_status_before("No mode");
  if (s.mode < 1 || s.mode > 5)
    throw affimap::Error(strformat("unknown mode %d: use -m1 (correlation), -m2 (square), -m3 (affinities), "
                                   "-m4 (measurements) or -m5 (distances)",
                                   s.mode));
  // Only --scale=none sets raw_units, so spelling out --scale=standard is accepted in each mode.
  if (s.raw_units && s.mode != 4)
    throw affimap::Error("--scale=none (columns in raw units) needs measurement mode, -m4");
  if (s.reiterate && s.mode != 2)
    throw affimap::Error("-g (a second phase without the pairs whose count is zero) needs square mode, -m2")
        .with_status_before("Cannot use -g unless in square mode");
  if (s.leave_out_zeros && s.mode != 2)
    throw affimap::Error("--zeros=leave-out (pairs of affinity 0 left out of the fit) needs square mode, -m2")
        .with_status_before("Cannot use --zeros=leave-out unless in square mode");
}

// Expects settings that check_mode has accepted. Threads and kernels are not set here; run() fills
// them in from the environment afterwards.
affimap::FitOptions fit_options(const RunSettings& s) {
  affimap::FitOptions o;
  o.mode = static_cast<affimap::Mode>(s.mode);
  o.dim = s.dim;
  o.start.seed = s.seed;
  if (s.coordfile != nullptr) o.start.path = s.coordfile;
  // Only the sign of the exponent is passed on, so -b3 and -b4 produce the same options.
  o.exponent = s.bbb < 0 ? affimap::ExponentRule::derive : affimap::ExponentRule::fixed;
  o.zeros = s.leave_out_zeros ? affimap::Zeros::leave_out : affimap::Zeros::refuse;
  o.standardise = !s.raw_units;
  o.method = s.fit_lbfgs ? affimap::FitMethod::lbfgs : affimap::FitMethod::steps;
  o.phase.iterations = s.iterations;
  o.phase.alphafactor = s.alphafactor;
  o.phase.momentum = s.momentum;
  // A settle rule that --climbs=continue implied is the library's default.
  o.phase.settle = s.settle_implied ? 0.0 : s.settle;
  o.phase.settle_window = s.settle_window;
  o.phase.climbs = s.climbs_continue ? affimap::Climbs::continue_on : affimap::Climbs::end;
  // The one -i number is given to both methods, as steps in phase.iterations and as passes here,
  // whichever method was chosen.
  o.accel.passes = s.iterations;
  o.second_phase = s.reiterate;
  return o;
}
