/*
 * Prints what a run shows: report lines go out through the out writer, and warnings go to standard
 * error through warn. Free functions format the settings, matrices, exponent and result from
 * values handed to them. The lines of a phase come from observer callbacks instead: PhaseText
 * formats each event, while PhaseLines calls that same formatting and also drives the progress
 * display from begin to end. PhaseLines keeps how each phase ended, and early_end searches such a
 * list once the correlation is known.
 */
#include "runreport.h"

#include <cstdio>

#include "climbs.h"
#include "io.h"
#include "out.h"
#include "text.h"
#include "utils.h"
#include "watch.h"

namespace report {

void settings(const RunSettings& s, int n, int items, int dim) {
  out::str("File ");
  out::name(s.datafile);
  out::chr('\n');
  // The last branch takes every mode value other than 1 to 4, so a new mode prints as distances
  // until it gets a case of its own.
  out::str(s.mode == 1   ? "Mode is correlation\n"
           : s.mode == 2 ? "Mode is square\n"
           : s.mode == 3 ? "Mode is affinities\n"
           : s.mode == 4 ? "Mode is measurements\n"
                         : "Mode is distances\n");
  if (s.mode == 4) out::str(s.raw_units ? "Columns: raw units\n" : "Columns: standardised\n");
  out::str("Data size is ");
  out::integer(n, 0);
  out::str("\nData items is ");
  out::integer(items, 0);
  out::str("\nRandom seed: ");
  out::integer(s.seed, 0);
  out::str("\nIterations: ");
  out::integer(s.iterations, 0);
  out::str("\nMomentum: ");
  out::fixed(s.momentum, 6, 0);
  out::str("\nDimension: ");
  out::integer(dim, 0);
  out::str("\nAlphafactor: ");
  out::fixed(s.alphafactor, 6, 0);
  out::chr('\n');
  // The lbfgs line takes precedence: with fit_lbfgs set, the climbs and settle settings are not
  // printed even if climbs_continue is set too.
  if (s.fit_lbfgs) {
    const affimap::AccelRules r = accel_rules(s);
    out::str("Fit: lbfgs; ends at T/F <= ");
    out::g4(r.tolerance);
    out::str(", targets refreshed every ");
    out::integer(r.iterations, 0);
    out::str(" iterations\n");
  } else if (s.climbs_continue) {
    out::str("Climbs: continue; settle: ");
    out::g4(s.settle);
    out::str(" over ");
    out::integer(s.settle_window, 0);
    out::str(s.settle_implied ? " steps (the default with --climbs=continue)\n" : " steps\n");
  }
  if (s.coordfile != nullptr) {
    out::str("Co-ordinates: ");
    out::name(s.coordfile);
    out::chr('\n');
  }
}

// Through stdio's locking calls: the watcher may flush standard output
// while the smoothing runs.  A captured report takes the same bytes.
void smoothed_row(double p0, int zeros) {
  if (!out::capturing()) {
    std::printf("GT: P0\t%.4g, %d\n", p0, zeros);
    return;
  }
  char b[64];
  // The longest line is 32 characters: 7 before the number, 11 for a value such as -1.234e-308, 2
  // for the comma and space, 11 for the count and a newline. It therefore fits b, and len is the
  // exact number of bytes to write.
  const int len = std::snprintf(b, sizeof b, "GT: P0\t%.4g, %d\n", p0, zeros);
  out::write(b, static_cast<std::size_t>(len));
}

// finish_fit reuses ppaffinities for its lists of log affinities and log distances, so this has to
// run before the fit is finished.
void affinities(const char* title, const affimap::Fit& fit) {
  out::str(title);
  out::chr('\n');
  out::matrix(nullptr, fit.ppaffinities.data(), fit.n, fit.n, 3, 7);
}

std::string one_place_warning(const char* program, const affimap::ZeroPairs& z,
                              const std::vector<std::string>& labels) {
  return strformat("%s: warning: %lld of the %lld pairs %s at distance 0 (the first: %s and %s; identical rows, "
                   "or a distance of 0): their affinity is infinite, so they are left out of the fit, and such "
                   "items are placed by their affinities with the others\n",
                   program, z.zeros, z.pairs, z.zeros == 1 ? "is" : "are", itemname(z.first, labels).c_str(), itemname(z.second, labels).c_str());
}

// Chooses between two messages: pairs at distance 0 get the one-place warning, and pairs of
// affinity 0 get the leave-out note with the item that loses most.
void left_out(const affimap::ZeroPairs& z, const affimap::Fit& fit) {
  if (z.zeros == 0) return;
  if (z.at_one_place) {
    warn(one_place_warning("affimap", z, fit.labels));
    return;
  }
  // With 5 items and one zero this reads "1 of the 10 pairs has affinity 0 and is left out", and
  // the last number is 4, since an item has a pair with each of the other n - 1 items.
  warn(strformat("affimap: --zeros=leave-out: %lld of the %lld pairs ha%s affinity 0 and %s left out of the fit; "
                 "%s loses the most, %lld of its %d pairs\n",
                 z.zeros, z.pairs, z.zeros == 1 ? "s" : "ve", z.zeros == 1 ? "is" : "are",
                 itemname(z.worst, fit.labels).c_str(), z.worst_lost, fit.n - 1));
}

void exponent(const affimap::Exponent& e) {
  // A derived exponent also shows three indices: t0 = 4, t1 = 0 and t2 = 2 print as "(4) (0,2)"
  // after the value. A given exponent prints its value alone.
  if (e.derived) {
    out::str("Scaling triangularisation bbb: ");
    out::fixed(e.bbb, 6, 0);
    out::str(" (");
    out::integer(e.t0, 0);
    out::str(") (");
    out::integer(e.t1, 0);
    out::chr(',');
    out::integer(e.t2, 0);
    out::str(")\n");
  } else {
    out::str("Scaling: ");
    out::fixed(e.bbb, 6, 0);
    out::chr('\n');
  }
}

void logaffsum(double sum) {
  out::str("log-affinity sum: ");
  out::fixed(sum, 6, 0);
  out::chr('\n');
}

void warn(const std::string& lines) {
  // The order matters where both streams share a terminal: the progress display is cleared first,
  // then standard output is flushed, so the warning lands after it. fputs takes the text as it is,
  // so a percent sign in an item's label is not read as a format.
  watch::erase();
  std::fflush(stdout);
  std::fputs(lines.c_str(), stderr);
}

namespace {
// "maxd 1.234567: (0,5)"
void extreme(const char* name, double d, int i, int j) {
  out::str(name);
  out::fixed(d, 6, 0);
  out::str(": (");
  out::integer(i, 0);
  out::chr(',');
  out::integer(j, 0);
  out::str(")\n");
}
}  // namespace

// The Result that finish_fit returns holds spans into the Fit, not copies, so that Fit must still
// exist and be unchanged here. The correlation is the one number that may be NaN; finish_fit has
// checked that the others it shows are finite.
void result(const affimap::Result& r, bool brief) {
  if (!brief) out::listing(r.logdist.data(), r.logaff.data(), r.logdist.size());
  out::str("aaa: ");
  out::fixed(r.aaa, 6, 0);
  out::str(" (");
  out::fixed(r.exp_aaa, 6, 0);
  out::str("), bbb: ");
  out::fixed(r.bbb, 6, 0);
  out::str(", correlation ");
  out::fixed(r.correlation, 6, 0);
  out::chr('\n');
  // finish_fit scans pairs with i < j and replaces an extreme only on a strict comparison, so the
  // smaller index comes first and the earliest of several tied pairs is named.
  extreme("maxd ", r.maxd, r.maxi, r.maxj);
  extreme("mind ", r.mind, r.mini, r.minj);
  out::matrix("C", r.co_ords.data(), r.n, r.dim, 6, 0);
  if (!brief) out::matrix("D", r.distances.data(), r.n, r.n, 3, 1);
}

void PhaseLines::begin(int phase) { watch::enter(watch::Stage::phase, phase); }

void PhaseLines::refreshed(int phase, const affimap::Refresh& r) {
  // The qualified call runs the base formatting directly; an unqualified one would dispatch back
  // to this override and recurse without end.
  PhaseText::refreshed(phase, r);
  watch::step(r.number, r.force);
  out::tick();
}

// run_phase calls this for the step that ends a phase as still or climbed too, but not for a step
// that faults, which goes to not_finite.
void PhaseLines::stepped(int phase, int step, const affimap::Step& r) {
  PhaseText::stepped(phase, step, r);
  watch::step(step, r.force);
  out::tick();
}


void PhaseText::stepped(int, int, const affimap::Step& r) {
  // A still step prints this line alone, even as the first step. A first step that climbs prints
  // both the logsumdist line and the climbing line.
  if (r.outcome == affimap::Outcome::still) {
    out::str("Total force is zero: the layout already fits; phase ends\n");
  } else {
    if (r.first) {
      out::str("logsumdist ");
      out::fixed(r.logsumdist, 6, 0);
      out::str(": sumdist ");
      out::fixed(r.sumdist, 6, 0);
      out::str(": force ");
      out::fixed(r.force, 6, 0);
      out::str(": alpha ");
      out::fixed(r.alpha, 6, 0);
      out::chr('\n');
    }
    if (r.outcome == affimap::Outcome::climbed) {
      out::str("Force climbing ");
      out::fixed(r.force, 6, 0);
      out::chr('\n');
    } else {
      out::chr('I');
      out::integer(r.its, 5);
      out::str(": ");
      out::fixed(r.logsumdist, 6, 0);
      out::chr(' ');
      out::fixed(r.spread, 6, 0);
      out::chr(' ');
      out::expo(r.force);
      out::chr(' ');
      out::expo(r.aaa);
      out::str(" \n");
    }
  }
}

void PhaseText::refreshed(int, const affimap::Refresh& r) {
  out::chr('R');
  out::integer(r.number, 5);
  out::str(": passes ");
  out::integer(static_cast<long>(r.passes), 0);
  out::str(": force ");
  out::fixed(r.force, 6, 0);
  out::str(": T/F ");
  // This is the ratio that the settings line names as the ending test: a tangential part of 0.002
  // with a force of 4 gives 0.0005.
  out::expo(r.tangential / r.force);
  out::str(": aaa ");
  out::fixed(r.aaa, 6, 0);
  out::str(r.stalled ? ": the line search found no lower energy\n" : "\n");
}

void PhaseText::settled(double force, const affimap::PhaseRules& rules) {
  out::str("Force settled ");
  out::fixed(force, 6, 0);
  // The wording follows the test in run_phase: where climbs continue, the absolute change is
  // compared, otherwise only the fall.
  out::str(rules.climbs == affimap::Climbs::continue_on ? ": changed by less than " : ": fell by less than ");
  out::g4(rules.settle);
  out::str(" (relative) over the last ");
  out::integer(rules.settle_window, 0);
  out::str(" steps\n");
}

// By the time this is called the layout has not yet been put back; run_phase reports first and
// then returns to the lowest waypoint.
void PhaseText::ran_away(double force, int lowest_step, double lowest_force) {
  out::str("Force ran away ");
  out::fixed(force, 6, 0);
  out::str(": above ");
  out::g4(kRunawayFactor);
  out::str(" times the phase's lowest for ");
  out::integer(kRunawaySteps, 0);
  out::str(" steps; the phase ends at the layout that step ");
  out::integer(lowest_step, 0);
  out::str(" started from (force ");
  out::fixed(lowest_force, 6, 0);
  out::str(")\n");
}

void PhaseText::not_finite(int step, const char* quantity, double value, int back_to) {
  out::str("Step ");
  out::integer(step, 0);
  out::str(" not finite (the ");
  out::str(quantity);
  out::str(" is ");
  out::g4(value);
  out::str("): the phase ends at the layout that step ");
  out::integer(back_to, 0);
  out::str(" started from\n");
}

void PhaseLines::end(const affimap::PhaseEnd& e) {
  // Recorded for every ending, not just early ones, since early_end decides later which of them
  // deserves a warning.
  ends.push_back(e);
  watch::leave();
  // Every step of a phase that reached its limit moved the layout.
  if (note_limit > 0 && e.ending == affimap::Ending::iterations && e.moves > 0)
    warn(strformat("affimap: phase %d reached the step limit, %d steps (-i%d), before it ended by itself; "
                   "--settle=1e-4 ends a phase once it has settled, -iK sets the limit\n",
                   e.number, e.moves, note_limit));
}

// Goes through the phases in order and prints at most one warning, for the first phase whose text
// is not empty.
void early_end(const std::vector<affimap::PhaseEnd>& ends, double correlation, double bbb) {
  for (const affimap::PhaseEnd& e : ends) {
    const std::string line = affimap::early_end_warning(e, correlation, bbb);
    if (line.empty()) continue;
    // warn flushes only stdio's buffer, so text still held by the out writer has to be passed on
    // first to stay ahead of the warning.
    out::flush();
    warn(line);
    return;
  }
}

}  // namespace report
