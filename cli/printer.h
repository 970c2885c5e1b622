// What the command line prints of a run as it goes: the lines of the
// report's text (runtext) on standard output, warnings on standard error,
// and the stages and steps on the progress display.
#pragma once
#include <string>

#include "affimap/affimap.h"

namespace print {

// Text on standard output.
void text(const std::string& s);
// Warning lines on standard error, after standard output so far.
void warn(const std::string& lines);
// The report of a finished fit, streamed in pieces.
void result(const affimap::Result& r, bool brief);

// Prints a fit as it runs: each stage's lines (without the matrices when
// brief) and each phase's, with the display kept up to date.
struct Printer : affimap::FitObserver {
  affimap::Mode mode = affimap::Mode::correlation;
  bool brief = false;
  // The default step limit: a phase cut off by it has not finished, which
  // the user did not ask for, so standard error says so (the output stays
  // as it is).  0: no note.
  int note_limit = 0;

  void entered(affimap::FitStage stage) override;
  void left(affimap::FitStage stage) override;
  void smoothed_row(double p0, int zeros) override;
  void affinities(bool processed, std::span<const double> matrix, int n) override;
  void exponent(const affimap::Exponent& e) override;
  void logaffsum(double sum) override;
  void second_phase(const affimap::SecondPhase& second) override;

  void begin(int phase) override;
  void stepped(int phase, int step, const affimap::Step& r) override;
  void refreshed(int phase, const affimap::Refresh& r) override;
  void settled(double force, const affimap::PhaseRules& rules) override;
  void ran_away(double force, int lowest_step, double lowest_force) override;
  void not_finite(int step, const char* quantity, double value, int back_to) override;
  void end(const affimap::PhaseEnd& e) override;

 private:
  std::string line_;  // the line under way, reused
  void flush_line();
};

}  // namespace print
