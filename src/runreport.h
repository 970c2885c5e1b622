// What the command line prints of a run: the settings, the affinity
// matrices, the exponent, each phase's lines and the report.  The library
// prints nothing; this module turns what it returns into the lines.
#pragma once
#include <string>
#include <vector>

#include "affimap/affimap.h"
#include "options.h"

namespace report {

// "File ...", "Mode is ...", the settings block.
void settings(const RunSettings& s, int n, int items, int dim);
// One row's "GT: P0" line of square mode.
void smoothed_row(double p0, int zeros);
// "Raw affinities" or "Processed affinities" and the matrix.
void affinities(const char* title, const affimap::Fit& fit);
// Square mode, on standard error: the pairs of affinity 0 that
// --zeros=leave-out left out, and the item that loses the most (nothing
// when none was).
// The warning for pairs at distance 0, left out of the fit.
std::string one_place_warning(const char* program, const affimap::ZeroPairs& z, const std::vector<std::string>& labels);
void left_out(const affimap::ZeroPairs& z, const affimap::Fit& fit);
// The exponent line.
void exponent(const affimap::Exponent& e);
// "log-affinity sum: ..."
void logaffsum(double sum);
// Warning lines on standard error, after standard output so far.
void warn(const std::string& lines);
// The report: the pair listing (unless brief), aaa, bbb and the
// correlation, the extreme distances, the layout and (unless brief) the
// distances.
void result(const affimap::Result& r, bool brief);

// A phase's lines, and nothing else: for a report kept as text.
struct PhaseText : affimap::PhaseObserver {
  void stepped(int phase, int step, const affimap::Step& r) override;
  void settled(double force, const affimap::PhaseRules& rules) override;
  // The accelerated fit's line for each refresh of its targets.
  void refreshed(int phase, const affimap::Refresh& r) override;
  void ran_away(double force, int lowest_step, double lowest_force) override;
  void not_finite(int step, const char* quantity, double value, int back_to) override;
};

// A phase's lines on standard output and its progress on the display.
struct PhaseLines : PhaseText {
  void begin(int phase) override;
  void stepped(int phase, int step, const affimap::Step& r) override;
  void refreshed(int phase, const affimap::Refresh& r) override;
  void end(const affimap::PhaseEnd& e) override;
  // How each phase ended, for the warning after the report.
  std::vector<affimap::PhaseEnd> ends;
  // The default step limit: a phase cut off by it has not finished, which
  // the user did not ask for, so standard error says so (the output stays
  // as it is).  0: no note.
  int note_limit = 0;
};

// After the report, on standard error: the first phase that an early climb
// ended, when the fit shows next to nothing.
void early_end(const std::vector<affimap::PhaseEnd>& ends, double correlation, double bbb);

}  // namespace report
