// A fitting phase: steps by the phase's rules until one of them ends it.
#include <cstddef>
#include <vector>

#include "affimap/affimap.h"
#include "text.h"
#include "utils.h"

namespace affimap {

namespace {

// Whether the phase has settled after `moved` moving steps: its total force
// fell by less than the fraction rules.settle over the last window.
// `recent` holds the total force after each moving step, a ring of
// window + 1.
bool settled(const PhaseRules& rules, std::vector<double>& recent, int moved, double force) {
  const std::size_t w = static_cast<std::size_t>(rules.settle_window);
  recent[static_cast<std::size_t>(moved) % (w + 1)] = force;
  if (static_cast<std::size_t>(moved) <= w) return false;
  const double then = recent[(static_cast<std::size_t>(moved) - w) % (w + 1)];
  const double drop = then - force;
  return drop < rules.settle * then;
}

// A step whose sums or total force are no longer finite numbers ends the
// run: every later step and the report would only print NaN.
[[noreturn]] void diverged(int number, int step, const Step& r) {
  if (r.value == 0.0)
    throw Error(strformat("affimap: phase %d, step %d: the %s is 0: all items have come to one place\n", number,
                          step, r.fault));
  throw Error(strformat("affimap: phase %d, step %d: the %s is not a finite number (%g); the fit cannot go on\n",
                        number, step, r.fault, r.value));
}

}  // namespace

PhaseEnd run_phase(Fit& fit, const PhaseRules& rules, PhaseObserver* observer) {
  PhaseObserver quiet;
  PhaseObserver& o = observer != nullptr ? *observer : quiet;
  const int number = fit.phase;
  o.begin(number);
  std::vector<double> recent;
  if (rules.settle > 0.0) recent.assign(static_cast<std::size_t>(rules.settle_window) + 1, 0.0);
  int moves = 0;
  PhaseEnd end = PhaseEnd::iterations;
  for (int n = 0; n < rules.iterations;) {
    n++;
    const Step r = step(fit, rules);
    if (r.outcome == Outcome::fault) diverged(number, n, r);
    o.stepped(number, n, r);
    if (r.outcome == Outcome::still) {
      end = PhaseEnd::still;
      break;
    }
    if (r.outcome == Outcome::climbed) {
      if (rules.climbs == Climbs::end) {
        end = PhaseEnd::climbed;
        break;
      }
      continue;
    }
    moves++;
    if (rules.settle > 0.0 && settled(rules, recent, moves, r.force)) {
      o.settled(r.force, rules);
      end = PhaseEnd::settled;
      break;
    }
  }
  o.end(number, end);
  return end;
}

SecondPhase second_phase(Fit& fit) {
  SecondPhase p;
  const std::size_t n = static_cast<std::size_t>(fit.n);
  for (std::size_t i = 0; i + 1 < n; i++)
    for (std::size_t j = i + 1; j < n; j++) {
      const double raw = fit.affinities[i * n + j];
      if (!(raw < kZero)) p.logaffsum = fit.paffinities[i * n + j] + p.logaffsum;
      if (raw != 0.0) p.fitted++;
    }
  return p;
}

}  // namespace affimap
