/*
 * Turns the events of a running fit into report lines on standard output and stages on the
 * progress display. Most callbacks have runtext format into the shared line_, which is then
 * written out and emptied for the next one. begin() and entered() open a stage on the display,
 * end() and left() close it, and the step callbacks pass it the step number and force in between.
 */
#include "printer.h"

#include <cstdio>

#include "out.h"
#include "runtext.h"
#include "watch.h"

namespace print {

void text(const std::string& s) { out::write(s.data(), s.size()); }

void warn(const std::string& lines) {
  watch::erase();
  // A failure of this flush is left to the next out::write or out::flush, which test the stream's
  // error flag.
  std::fflush(stdout);
  std::fputs(lines.c_str(), stderr);
}

void result(const affimap::Result& r, bool brief) { runtext::result(r, brief, out::put); }

void Printer::flush_line() {
  out::write(line_.data(), line_.size());
  line_.clear();
}

void Printer::entered(affimap::FitStage stage) {
  if (stage == affimap::FitStage::exponent) watch::enter(watch::Stage::exponent);
  else if (mode == affimap::Mode::correlation) watch::enter(watch::Stage::correlations);
  else if (mode == affimap::Mode::square) watch::enter(watch::Stage::smoothing);
}

void Printer::left(affimap::FitStage) { watch::leave(); }

// Through stdio's locking calls: the watcher may flush standard output
// while the smoothing runs.
void Printer::smoothed_row(double p0, int zeros) {
  runtext::smoothed_row(line_, p0, zeros);
  std::fputs(line_.c_str(), stdout);
  line_.clear();
}

void Printer::affinities(bool processed, std::span<const double> matrix, int n) {
  if (!brief) runtext::affinities(out::put, processed, matrix, n);
}

void Printer::exponent(const affimap::Exponent& e) {
  runtext::exponent(line_, e);
  flush_line();
}

void Printer::logaffsum(double sum) {
  runtext::logaffsum(line_, sum);
  flush_line();
}

void Printer::second_phase(const affimap::SecondPhase& second) {
  runtext::second_phase(line_, second);
  flush_line();
}

void Printer::begin(int phase) { watch::enter(watch::Stage::phase, phase); }

void Printer::stepped(int, int step, const affimap::Step& r) {
  runtext::step(line_, r);
  flush_line();
  watch::step(step, r.force);
  // In a phase the watcher thread does not flush standard output, so this call keeps the lines
  // moving to the reader.
  out::tick();
}

void Printer::refreshed(int, const affimap::Refresh& r) {
  runtext::refresh(line_, r);
  flush_line();
  watch::step(r.number, r.force);
  out::tick();
}

void Printer::settled(double force, const affimap::PhaseRules& rules) {
  runtext::settled(line_, force, rules);
  flush_line();
}

void Printer::ran_away(double force, int lowest_step, double lowest_force) {
  runtext::ran_away(line_, force, lowest_step, lowest_force);
  flush_line();
}

void Printer::not_finite(int step, const char* quantity, double value, int back_to) {
  runtext::not_finite(line_, step, quantity, value, back_to);
  flush_line();
}

void Printer::end(const affimap::PhaseEnd& e) {
  // The stage ends before the note is printed; otherwise the watcher could draw its line again
  // over the warning.
  watch::leave();
  const std::string note = runtext::limit_note("affimap", e, note_limit);
  if (!note.empty()) warn(note);
}

}  // namespace print
