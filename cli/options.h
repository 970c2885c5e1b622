// The command line: run settings, usage and version, option checks.
// Parsing prints nothing and never ends the program, so that it can be
// tested and fuzzed; the driver prints what it returns.
#pragma once
#include <string>

#include "affimap/affimap.h"

struct RunSettings {
  double alphafactor = 0.1;
  double bbb = -1.0;
  double momentum = 0.0;
  int iterations = 50000;
  bool iterations_given = false;  // -i: the user chose the step limit
  int seed = 0;
  int mode = 0;
  int dim = 0;  // 0: N - 1
  bool reiterate = false;
  bool brief = false;  // --brief: no matrix dumps, pair listing or D block
  // --settle=REL[,WINDOW]: a phase also ends once its total force has
  // fallen by less than the fraction REL of itself over the last WINDOW
  // moving steps; off while settle is 0.
  double settle = 0.0;
  // --zeros=leave-out (square mode): pairs whose affinity is below the zero
  // threshold are left out of the fit instead of refused.
  bool leave_out_zeros = false;
  int settle_window = 100;
  // --climbs=end|continue: a step whose total force climbed ends the phase
  // (end, the default) or moves the layout like any other (continue).
  // Without --settle, continue settles at 1e-4 over 100 steps, and
  // settle_implied records that the run chose it.
  bool climbs_continue = false;
  // --scale=none (measurement mode): the columns keep their raw units
  // instead of being standardised.
  bool raw_units = false;
  bool settle_implied = false;
  // --fit=step|lbfgs: each phase by the force steps (the default) or by
  // the accelerated fit (run_phase_accelerated), -i then limiting its
  // passes over the pairs.
  bool fit_lbfgs = false;
  const char* coordfile = nullptr;
  const char* datafile = nullptr;
};

enum class OptionAction { run, help, version, error };

struct ParsedOptions {
  OptionAction action = OptionAction::run;
  // Position of the data file argument (argc when there is none, and more
  // when -c is the last argument).
  int pos = 1;
  // "Unknown switch c" lines for standard output, in argument order.
  std::string notes;
  // Warning lines for standard error, each starting "affimap: warning: ".
  std::string warnings;
  // With OptionAction::error: what is wrong, one line without a newline.
  std::string error;
  // The option just before the data file when it was given without its
  // value ("-d 2 data.txt": "-d"), whose value may have become the data
  // file; else null.
  const char* detached = nullptr;
};

// Options come first, one argument each, the value attached to the letter
// (-a0.2); only -c takes the next argument.  Options stop at the first
// argument that does not start with '-', at a lone "-" (the data file) and
// after "--".  Long options are "--name" or "--name=value".  Parsing stops
// at the first error, at -h/--help and at -V/--version.
ParsedOptions parse_options(int argc, char* const* argv, RunSettings& s);

// For a program that takes affimap's fit options among its own: when arg
// is one of -a, -b, -g, -i, -m, -r, -s, --settle[=...] or --zeros[=...], applies it to s
// and returns true, with p.error set when its value is bad (as
// parse_options words it); returns false for any other argument.
bool fit_option(const char* arg, RunSettings& s, ParsedOptions& p);
// Refuses a mode the settings cannot run in (none, unknown, or one that an
// option needs another than), before any input is read.
void check_mode(const RunSettings& s);
// The fit these settings ask for.
affimap::FitOptions fit_options(const RunSettings& s);
// The warning for "-bX" with X neither negative nor 4, for `program`'s
// standard error ("" for other values).
std::string exponent_warning(const char* program, const char* btext, double bbb);

// The usage text of -h/--help, ending in a newline.
const char* usage_text();
// "affimap <version>\n".
const char* version_text();
