// When a fitting phase ends.  Under --climbs=continue a step whose total
// force climbed moves the layout like any other, and the phase needs a
// guard: the trail below.  Under --climbs=end (the default) the first climb
// ends the phase, and early_end_warning says when that left the layout
// tangled.
#pragma once
#include <string>
#include <vector>

#include "affimap/stages.h"

// A layout that a moving step started from (copied before the step, so not
// yet rescaled by it), with the intercept and the total force that the
// step computed from it.
struct Waypoint {
  std::vector<double> layout;
  double aaa = 0.0;
  double force = 0.0;
  int step = 0;
};

// A phase that goes on through climbs can run away: its total force then
// climbs for good instead of falling back, the layout collapses (most items
// on top of each other, one or a few far off) and the correlation goes to
// 0.  The guard ends the phase once the total force has stayed above
// kRunawayFactor times the phase's lowest for kRunawaySteps moving steps in
// a row, and goes back to the layout of the lowest.  Untangling fits rose
// to at most 1.63 times their lowest (measured: README, "Long fits and when
// to stop them"); runaways passed 6 times within three steps and level off
// at 12 times or more.
constexpr double kRunawayFactor = 4.0;
constexpr int kRunawaySteps = 10;

// It can also reach a layout whose sums are no longer finite numbers (two
// items at one place, or co-ordinates beyond the doubles); the phase then
// ends at the layout that its last moving step started from.
struct PhaseTrail {
  std::vector<double> before;  // the layout before the step in hand
  double aaa_before = 0.0;     // the intercept before it
  bool moved = false;          // some step of the phase has moved
  Waypoint last;               // the last moving step's
  Waypoint lowest;             // the moving step's with the lowest total force
  int above = 0;               // moving steps in a row above the runaway bound
};

void trail_before_step(PhaseTrail& t, const std::vector<double>& layout, double aaa);
// After a moving step: true when the phase has run away.
bool trail_moved(PhaseTrail& t, int step, double force, double aaa);
// Where a phase whose step `step` failed goes back to.
Waypoint trail_fallback(const PhaseTrail& t, int step);

// A phase that a climb ends after at most kEarlyMoves moving steps, in a
// fit whose correlation is short of -kNoFit (of +kNoFit with a negative
// exponent, which makes far pairs the related ones), has stopped in its
// start layout's tangle.  Measured (README, "Long fits and when to stop
// them"): such fits ended after 1 to 10 steps at correlations between
// -0.21 and 0, while early ends from a good start came at -0.59 or beyond.
constexpr int kEarlyMoves = 20;
constexpr double kNoFit = 0.3;

// affimap::early_end_warning (affimap.h) tells of such a phase.
