// A fitting phase: steps by the phase's rules until one of them ends it.
#include <algorithm>
#include <cmath>
#include <cstddef>
#include <vector>

#include "affimap/stages.h"
#include "climbs.h"
#include "fit.h"
#include "text.h"
#include "utils.h"

namespace affimap {

namespace {

// Whether the phase has settled after `moved` moving steps: its total force
// fell by less than the fraction rules.settle over the last window.
// `recent` holds the total force after each moving step, a ring of
// window + 1.  Where steps may climb, a force that rose over the window is
// untangling, not settled: it must have changed by less than the fraction
// either way.  (Where they may not, the force never rises, and the two
// tests agree.)
bool settled(const PhaseRules& rules, std::vector<double>& recent, int moved, double force) {
  const std::size_t w = static_cast<std::size_t>(rules.settle_window);
  recent[static_cast<std::size_t>(moved) % (w + 1)] = force;
  if (static_cast<std::size_t>(moved) <= w) return false;
  const double then = recent[(static_cast<std::size_t>(moved) - w) % (w + 1)];
  const double drop = then - force;
  return (rules.climbs == Climbs::continue_on ? std::fabs(drop) : drop) < rules.settle * then;
}

// A step whose sums or total force are no longer finite numbers ends the
// run: every later step and the report would only print NaN.
[[noreturn]] void diverged(int number, int step, const Step& r) {
  if (r.value == 0.0)
    throw Error(strformat("phase %d, step %d: the %s is 0: all items have come to one place", number,
                          step, r.fault));
  throw Error(strformat("phase %d, step %d: the %s is not a finite number (%g); the fit cannot go on",
                        number, step, r.fault, r.value));
}

// The distances of the layout, rescaled with it to a mean of 1.
void layout_distances(Fit& f) {
  std::vector<double> d(static_cast<std::size_t>(f.dim));
  const std::size_t n = static_cast<std::size_t>(f.n), dim = static_cast<std::size_t>(f.dim);
  for (std::size_t i = 0; i + 1 < n; i++)
    for (std::size_t j = i + 1; j < n; j++) {
      for (std::size_t k = 0; k < dim; k++) d[k] = f.co_ords[i * dim + k] - f.co_ords[j * dim + k];
      const double v = mag(d.data(), f.dim);
      f.distances[i * n + j] = v;
      f.distances[j * n + i] = v;
    }
  normalise(f.co_ords.data(), f.distances.data(), f.n, f.dim);
}

// A phase that went on through climbs ends at an earlier layout: the report
// then shows it, its distances and its intercept.  The forces of the steps
// after it belong to other layouts, so a phase that follows starts without
// previous forces, as the first phase of a run does.
void go_back(Fit& f, const Waypoint& w) {
  f.co_ords = w.layout;
  f.aaa = w.aaa;
  layout_distances(f);
  std::fill(f.forces.begin(), f.forces.end(), 0.0);
  std::fill(f.lastforces.begin(), f.lastforces.end(), 0.0);
}

}  // namespace

PhaseRules with_default_settle(PhaseRules rules) {
  if (rules.climbs == Climbs::continue_on && rules.settle == 0.0) {
    rules.settle = kContinueSettle;
    rules.settle_window = kContinueSettleWindow;
  }
  return rules;
}

PhaseEnd run_phase(Fit& fit, const PhaseRules& rules, PhaseObserver* observer) {
  PhaseObserver quiet;
  PhaseObserver& o = observer != nullptr ? *observer : quiet;
  const bool go_on = rules.climbs == Climbs::continue_on;
  PhaseEnd end;
  end.number = fit.phase;
  o.begin(end.number);
  std::vector<double> recent;
  if (rules.settle > 0.0) recent.assign(static_cast<std::size_t>(rules.settle_window) + 1, 0.0);
  PhaseTrail trail;
  for (int n = 0; n < rules.iterations;) {
    n++;
    if (go_on) trail_before_step(trail, fit.co_ords, fit.aaa);
    const Step r = step(fit, rules);
    if (r.outcome == Outcome::fault) {
      if (!go_on) diverged(end.number, n, r);
      const Waypoint w = trail_fallback(trail, n);
      go_back(fit, w);
      o.not_finite(n, r.fault, r.value, w.step);
      end.ending = Ending::not_finite;
      break;
    }
    o.stepped(end.number, n, r);
    if (r.outcome != Outcome::moved) {
      end.climbed = r.force > 0.0;
      end.ending = end.climbed ? Ending::climbed : Ending::still;
      break;
    }
    end.moves++;
    if (go_on && trail_moved(trail, n, r.force, fit.aaa)) {
      o.ran_away(r.force, trail.lowest.step, trail.lowest.force);
      go_back(fit, trail.lowest);
      end.ending = Ending::ran_away;
      break;
    }
    if (rules.settle > 0.0 && settled(rules, recent, end.moves, r.force)) {
      o.settled(r.force, rules);
      end.ending = Ending::settled;
      break;
    }
  }
  o.end(end);
  return end;
}

SecondPhase second_phase(Fit& fit) {
  SecondPhase p;
  const std::size_t n = static_cast<std::size_t>(fit.n);
  for (std::size_t i = 0; i + 1 < n; i++)
    for (std::size_t j = i + 1; j < n; j++) {
      if (is_left_out(fit, i, j)) continue;
      const double raw = fit.affinities[i * n + j];
      if (!(raw < kZero)) p.logaffsum = fit.paffinities[i * n + j] + p.logaffsum;
      if (raw != 0.0) p.fitted++;
    }
  return p;
}

}  // namespace affimap
