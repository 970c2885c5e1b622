/*
 * Keeps a phase's latest and lowest-force layouts, to detect a runaway climb and hand back a
 * layout, and words the warning for an early end with a poor fit. trail_before_step must run
 * before each move, since trail_moved takes the layout it saved.
 */
#include "climbs.h"

#include <cstdio>
#include <utility>

void trail_before_step(PhaseTrail& t, const std::vector<double>& layout, double aaa) {
  t.before = layout;
  t.aaa_before = aaa;
}

bool trail_moved(PhaseTrail& t, int step, double force, double aaa) {
  // Swapping saves a copy, but leaves a stale layout in t.before.
  std::swap(t.last.layout, t.before);
  t.last.aaa = aaa;
  t.last.force = force;
  t.last.step = step;
  if (!t.moved || force < t.lowest.force) t.lowest = t.last;
  t.moved = true;
  // Counts moves in a row: one force within the limit resets it to 0.
  t.above = force > kRunawayFactor * t.lowest.force ? t.above + 1 : 0;
  return t.above >= kRunawaySteps;
}

Waypoint trail_fallback(const PhaseTrail& t, int step) {
  if (t.moved) return t.last;
  Waypoint w;
  w.layout = t.before;
  w.aaa = t.aaa_before;
  w.step = step;
  return w;
}

std::string affimap::early_end_warning(const PhaseEnd& end, double correlation, double bbb) {
  const double fit = bbb < 0 ? correlation : -correlation;
  // The negated test keeps a NaN correlation from warning.
  if (!end.climbed || end.moves > kEarlyMoves || !(fit < kNoFit)) return {};
  char line[512];
  std::snprintf(line, sizeof line,
                "affimap: warning: phase %d ended after %d step%s, at the first climb of the total force, and the "
                "fit's correlation, %.3f, shows next to no fit: the layout has not untangled (try "
                "--climbs=continue, or a higher -d and a 2-D fit started from its drawing)\n",
                end.number, end.moves, end.moves == 1 ? "" : "s", correlation);
  return line;
}
