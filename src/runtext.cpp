/*
 * Builds the text of a run without printing it. Short pieces are appended to a string the caller
 * owns; matrices and the pair listing, which grow with the square of the number of items, are
 * assembled in a fixed buffer and handed to a Put callback in large pieces. The string overloads
 * wrap the callback ones through append_to, so both give the same bytes. Warnings are returned as
 * strings, empty when there is nothing to say. No state is kept between calls, so the order of the
 * text is the order in which the caller makes them.
 */
#include "runtext.h"

#include <cstdio>

#include "affimap/stages.h"
#include "climbs.h"
#include "format.h"
#include "io.h"
#include "text.h"

namespace runtext {

namespace {

// Appenders with libc printf's bytes.
void fixed(std::string& s, double v, int prec = 6, int width = 0) {
  char b[out::kMax];
  // Both arguments are evaluated before append reads b, so the digits are in place by then. The
  // returned length bounds the copy, and no terminating zero is needed.
  s.append(b, out::put_fixed(b, v, prec, width));
}
void expo(std::string& s, double v) {
  char b[out::kMax];
  s.append(b, out::put_expo(b, v));
}
void g4(std::string& s, double v) {
  char b[out::kMax];
  s.append(b, out::put_g4(b, v));
}
void integer(std::string& s, long v, int width = 0) {
  char b[out::kMax];
  s.append(b, out::put_integer(b, v, width));
}

const char* mode_line(affimap::Mode m) {
  // There is no default case, so a compiler that checks switches over enums can point out a mode
  // added later. Distances shares the final return with any value outside the enum.
  switch (m) {
    case affimap::Mode::correlation: return "Mode is correlation\n";
    case affimap::Mode::square: return "Mode is square\n";
    case affimap::Mode::affinities: return "Mode is affinities\n";
    case affimap::Mode::measurements: return "Mode is measurements\n";
    case affimap::Mode::distances: break;
  }
  return "Mode is distances\n";
}

// "maxd 1.234567: (0,5)"
void extreme(std::string& s, const char* name, double d, int i, int j) {
  s += name;
  fixed(s, d);
  s += ": (";
  integer(s, i);
  s += ',';
  integer(s, j);
  s += ")\n";
}

// Text assembled in a local buffer and handed on in large pieces.
struct Chunk {
  static constexpr std::size_t kSize = 1 << 16;
  // Held by reference: the Put must outlive the Chunk, which it does for the parameters of matrix
  // and listing.
  const Put& put;
  char b[kSize];
  std::size_t n = 0;
  explicit Chunk(const Put& p) : put(p) {}
  // Returns a place with at least 2 * kMax bytes free, flushing first if fewer remain. The caller
  // writes there and then adds the length to n itself. A flush moves the write position back to
  // the start of b, so a pointer from an earlier call must not be reused after a new one.
  char* room() {
    if (n + 2 * out::kMax > kSize) flush();
    return b + n;
  }
  // There is no destructor to do this, so each user has to flush at the end or lose the last
  // piece. The view points into b, which later text overwrites, so the receiver has to use or copy
  // it during the call.
  void flush() {
    if (n > 0) put(std::string_view(b, n));
    n = 0;
  }
};

Put append_to(std::string& into) {
  // The lambda keeps a reference to the string, so the string has to live as long as the returned
  // Put is used.
  return [&into](std::string_view t) { into.append(t); };
}

}  // namespace

void settings(std::string& s, const affimap::FitOptions& o, const Names& names, int n, int items, int dim) {
  s += "File ";
  s += escaped(names.data.c_str());
  s += '\n';
  s += mode_line(o.mode);
  if (o.mode == affimap::Mode::measurements) s += o.standardise ? "Columns: standardised\n" : "Columns: raw units\n";
  const bool lbfgs = o.method == affimap::FitMethod::lbfgs;
  s += "Data size is ";
  integer(s, n);
  s += "\nData items is ";
  integer(s, items);
  s += "\nRandom seed: ";
  integer(s, o.start.seed);
  s += "\nIterations: ";
  // The lbfgs fit is limited by passes rather than by phase steps, so the number shown comes from
  // a different option for each method.
  integer(s, lbfgs ? static_cast<long>(o.accel.passes) : o.phase.iterations);
  s += "\nMomentum: ";
  fixed(s, o.phase.momentum);
  s += "\nDimension: ";
  integer(s, dim);
  s += "\nAlphafactor: ";
  fixed(s, o.phase.alphafactor);
  s += '\n';
  if (lbfgs) {
    s += "Fit: lbfgs; ends at T/F <= ";
    g4(s, o.accel.tolerance);
    s += ", targets refreshed every ";
    integer(s, o.accel.iterations);
    s += " iterations\n";
  } else if (o.phase.climbs == affimap::Climbs::continue_on) {
    // Shows the settle values after the defaults are filled in: a settle of 0 with continuing
    // climbs is replaced by kContinueSettle and its window.
    const affimap::PhaseRules r = affimap::with_default_settle(o.phase);
    s += "Climbs: continue; settle: ";
    g4(s, r.settle);
    s += " over ";
    integer(s, r.settle_window);
    // Tests the caller's options and not r, where a 0 has already been replaced and would no
    // longer reveal that the default was taken.
    s += o.phase.settle == 0.0 ? " steps (the default with --climbs=continue)\n" : " steps\n";
  }
  if (names.start != nullptr) {
    s += "Co-ordinates: ";
    s += escaped(names.start);
    s += '\n';
  }
}

void smoothed_row(std::string& s, double p0, int zeros) {
  char b[64];
  const int len = std::snprintf(b, sizeof b, "GT: P0\t%.4g, %d\n", p0, zeros);
  s.append(b, static_cast<std::size_t>(len));
}

void affinities(const Put& put, bool processed, std::span<const double> m, int n) {
  put(processed ? "Processed affinities\n" : "Raw affinities\n");
  // The null tag leaves out the row prefix, so each row is only its n values with three decimals,
  // padded to width 7. m must hold n * n values.
  matrix(put, nullptr, m.data(), n, n, 3, 7);
}

void affinities(std::string& into, bool processed, std::span<const double> m, int n) {
  affinities(append_to(into), processed, m, n);
}

void exponent(std::string& s, const affimap::Exponent& e) {
  if (e.derived) {
    s += "Scaling triangularisation bbb: ";
    fixed(s, e.bbb);
    s += " (";
    integer(s, e.t0);
    s += ") (";
    integer(s, e.t1);
    s += ',';
    integer(s, e.t2);
    s += ")\n";
  } else {
    s += "Scaling: ";
    fixed(s, e.bbb);
    s += '\n';
  }
}

void logaffsum(std::string& s, double sum) {
  s += "log-affinity sum: ";
  fixed(s, sum);
  s += '\n';
}

void second_phase(std::string& s, const affimap::SecondPhase& second) {
  s += "Reiterating from a good starting position\n";
  logaffsum(s, second.logaffsum);
  // fitted counts pairs that are not left out and have a non-zero raw affinity. The sum line above
  // is printed even when there are none.
  if (second.fitted == 0) s += "No pair has a non-zero count: second phase skipped\n";
}

void step(std::string& s, const affimap::Step& r) {
  if (r.outcome == affimap::Outcome::still) {
    s += "Total force is zero: the layout already fits; phase ends\n";
    // Returning here keeps the logsumdist line out of a still step, even the first of a phase.
    return;
  }
  if (r.first) {
    s += "logsumdist ";
    fixed(s, r.logsumdist);
    s += ": sumdist ";
    fixed(s, r.sumdist);
    s += ": force ";
    fixed(s, r.force);
    s += ": alpha ";
    fixed(s, r.alpha);
    s += '\n';
  }
  // Comes after the block for a first step, so a phase that climbs at once still shows its
  // starting sums and alpha. A climbing step gets no 'I' line.
  if (r.outcome == affimap::Outcome::climbed) {
    s += "Force climbing ";
    fixed(s, r.force);
    s += '\n';
    return;
  }
  s += 'I';
  integer(s, r.its, 5);
  s += ": ";
  fixed(s, r.logsumdist);
  s += ' ';
  fixed(s, r.spread);
  s += ' ';
  expo(s, r.force);
  s += ' ';
  expo(s, r.aaa);
  s += " \n";
}

void refresh(std::string& s, const affimap::Refresh& r) {
  s += 'R';
  integer(s, r.number, 5);
  s += ": passes ";
  integer(s, static_cast<long>(r.passes));
  s += ": force ";
  fixed(s, r.force);
  s += ": T/F ";
  expo(s, r.tangential / r.force);
  s += ": aaa ";
  fixed(s, r.aaa);
  s += r.stalled ? ": the line search found no lower energy\n" : "\n";
}

void settled(std::string& s, double force, const affimap::PhaseRules& rules) {
  s += "Force settled ";
  fixed(s, force);
  // The same climbs rule decides whether settling was measured as a change either way or only as a
  // fall, and the text has to agree with it. With settle 0.0001 and a force of 2 at the start of
  // the window, the limit is 0.0002.
  s += rules.climbs == affimap::Climbs::continue_on ? ": changed by less than " : ": fell by less than ";
  g4(s, rules.settle);
  s += " (relative) over the last ";
  integer(s, rules.settle_window);
  s += " steps\n";
}

void ran_away(std::string& s, double force, int lowest_step, double lowest_force) {
  s += "Force ran away ";
  fixed(s, force);
  s += ": above ";
  g4(s, kRunawayFactor);
  s += " times the phase's lowest for ";
  integer(s, kRunawaySteps);
  s += " steps; the phase ends at the layout that step ";
  // lowest_step names the step whose starting layout is restored, not the layout that step
  // produced.
  integer(s, lowest_step);
  s += " started from (force ";
  fixed(s, lowest_force);
  s += ")\n";
}

void not_finite(std::string& s, int step, const char* quantity, double value, int back_to) {
  s += "Step ";
  integer(s, step);
  s += " not finite (the ";
  s += quantity;
  s += " is ";
  g4(s, value);
  s += "): the phase ends at the layout that step ";
  integer(s, back_to);
  s += " started from\n";
}

// The pieces reach put in report order: the listing flushes its own buffer before returning, then
// the short lines go out as one string, then the matrices. The spans in r refer to the Fit that
// finish_fit was given, which has to stay alive and unchanged meanwhile.
void result(const affimap::Result& r, bool brief, const Put& put) {
  if (!brief) listing(put, r.logdist.data(), r.logaff.data(), r.logdist.size());
  std::string s;
  model(s, r);
  extreme(s, "maxd ", r.maxd, r.maxi, r.maxj);
  extreme(s, "mind ", r.mind, r.mini, r.minj);
  // Has to come before the matrix call, which writes straight to put and would otherwise overtake
  // these lines.
  put(s);
  matrix(put, "C", r.co_ords.data(), r.n, r.dim, 6, 0);
  if (!brief) matrix(put, "D", r.distances.data(), r.n, r.n, 3, 1);
}

void model(std::string& s, const affimap::Result& r) {
  s += "aaa: ";
  fixed(s, r.aaa);
  s += " (";
  fixed(s, r.exp_aaa);
  s += "), bbb: ";
  fixed(s, r.bbb);
  s += ", correlation ";
  fixed(s, r.correlation);
  s += '\n';
}

void result(std::string& into, const affimap::Result& r, bool brief) { result(r, brief, append_to(into)); }

void matrix(const Put& put, const char* tag, const double* q, int r, int c, int prec, int width) {
  Chunk ch(put);
  // A column count of 0 or less gives rows without values, each only its prefix, if there is a
  // tag, and a newline; it also keeps a negative c from turning into a huge unsigned size.
  const std::size_t cols = c > 0 ? static_cast<std::size_t>(c) : 0;
  for (int i = 0; i < r; i++) {
    // One call covers the whole prefix, so the tag has to be short enough to fit in the guaranteed
    // room together with the index.
    char* p = ch.room();
    std::size_t len = 0;
    if (tag != nullptr) {
      while (tag[len] != '\0') p[len] = tag[len], len++;
      p[len++] = ' ';
      len += out::put_integer(p + len, i, 2);
      p[len++] = ':';
    }
    ch.n += len;
    const double* row = q + static_cast<std::size_t>(i) * cols;
    for (std::size_t k = 0; k < cols; k++) {
      // Room is asked for again before each value, so a row may be longer than the buffer and be
      // split between two pieces.
      p = ch.room();
      len = out::put_fixed(p, row[k], prec, width);
      p[len++] = ' ';
      ch.n += len;
    }
    *ch.room() = '\n';
    ch.n++;
  }
  ch.flush();
}

// A pair at distance 1 with log affinity -1.5 gives "L: 0.000000,-1.500000," and a newline, as the
// logarithm of 1 is 0.
void listing(const Put& put, const double* logdist, const double* logaff, std::size_t count) {
  Chunk ch(put);
  for (std::size_t k = 0; k < count; k++) {
    // A single call serves the whole line, which is why room keeps space for two numbers; the six
    // fixed characters have to fit in what the numbers leave.
    char* p = ch.room();
    p[0] = 'L', p[1] = ':', p[2] = ' ';
    std::size_t len = 3;
    len += out::put_fixed(p + len, logdist[k], 6, 0);
    p[len++] = ',';
    len += out::put_fixed(p + len, logaff[k], 6, 0);
    p[len++] = ',';
    p[len++] = '\n';
    ch.n += len;
  }
  ch.flush();
}

// The argument what completes the phrase "left out of", so callers can name different
// computations. n is the number of items and gives the n - 1 pairs each of them has.
std::string left_out_warning(const char* program, const affimap::ZeroPairs& z, const std::vector<std::string>& labels,
                             int n, const char* what) {
  if (z.zeros == 0) return {};
  // Pairs at distance 0 have infinite affinity and the others have affinity 0, so the two cases
  // need different explanations.
  if (z.at_one_place)
    return strformat("%s: warning: %lld of the %lld pairs %s at distance 0 (the first: %s and %s; identical rows, "
                     "or a distance of 0): their affinity is infinite, so they are left out of %s, and such "
                     "items are placed by their affinities with the others\n",
                     program, z.zeros, z.pairs, z.zeros == 1 ? "is" : "are", itemname(z.first, labels).c_str(),
                     itemname(z.second, labels).c_str(), what);
  return strformat("%s: --zeros=leave-out: %lld of the %lld pairs ha%s affinity 0 and %s left out of %s; "
                   "%s loses the most, %lld of its %d pairs\n",
                   program, z.zeros, z.pairs, z.zeros == 1 ? "s" : "ve", z.zeros == 1 ? "is" : "are", what,
                   itemname(z.worst, labels).c_str(), z.worst_lost, n - 1);
}

std::string limit_note(const char* program, const affimap::PhaseEnd& e, int limit) {
  // Every step of a phase that reached its limit moved the layout.
  if (limit <= 0 || e.ending != affimap::Ending::iterations || e.moves <= 0) return {};
  // A phase that ran to its limit moved once per step, so moves equals the number of steps taken.
  // The limit argument only fills in the -i part.
  return strformat("%s: phase %d reached the step limit, %d steps (-i%d), before it ended by itself; "
                   "--settle=1e-4 ends a phase once it has settled, -iK sets the limit\n",
                   program, e.number, e.moves, limit);
}

// Returns the first warning in phase order and ignores later phases; an empty string means that no
// phase calls for one.
std::string early_end(const std::vector<affimap::PhaseEnd>& ends, double correlation, double bbb) {
  for (const affimap::PhaseEnd& e : ends) {
    std::string line = affimap::early_end_warning(e, correlation, bbb);
    if (!line.empty()) return line;
  }
  return {};
}

}  // namespace runtext
