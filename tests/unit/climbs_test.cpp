/*
 * Checks how a phase's trail of steps decides that the total force has run away, which waypoint it
 * returns to when a step fails, and when an early end earns a warning. Each step makes two calls
 * in order: trail_before_step hands over the starting layout and intercept, then trail_moved
 * reports the force and the new intercept. The PhaseTrail carries the state between them, and a
 * step that fails calls trail_fallback in place of trail_moved.
 */
#include "climbs.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using affimap::early_end_warning;
using affimap::PhaseEnd;

namespace {

// Runs the total forces through a trail whose layouts are {step}; returns
// the step at which the phase ran away (0: never) and leaves the trail.
int run_away_at(const std::vector<double>& forces, PhaseTrail& t) {
  for (std::size_t k = 0; k < forces.size(); k++) {
    const int step = static_cast<int>(k) + 1;
    trail_before_step(t, {static_cast<double>(step)}, 0.5 * step);
    // The intercept passed here is -step, while the one before the step was 0.5 * step, so a
    // waypoint that kept the wrong one of the two is caught.
    if (trail_moved(t, step, forces[k], -static_cast<double>(step))) return step;
  }
  return 0;
}

std::vector<double> repeat(std::vector<double> v, double value, int times) {
  v.insert(v.end(), static_cast<std::size_t>(times), value);
  return v;
}

}  // namespace

// The bound in these rows is 4 times the lowest force: after a lowest of 2, a force of 8 is
// allowed and 9 is not. Ten steps in a row above it, 3 to 12, make a runaway at step 12; nine do
// not.
TEST(Climbs, RunawayNeedsTheBoundForTheWholeStretch) {
  struct Case {
    const char* what;
    std::vector<double> forces;
    int ran_away_at;
    int lowest_step;
  };
  const Case cases[] = {
      {"falling", {9, 8, 7, 6, 5, 4, 3, 2, 1, 0.5, 0.4, 0.3}, 0, 12},
      {"untangling: rises to 1.6 times the lowest, and back", repeat({10, 8, 12.8}, 12.8, 30), 0, 2},
      {"at exactly the bound, never above", repeat({10, 2}, 8, 30), 0, 2},
      {"above the bound for 9 steps, then back below", repeat(repeat({10, 2}, 9, 9), 7, 20), 0, 2},
      {"above the bound for 10 steps", repeat({10, 2}, 9, 10), 12, 2},
      {"a new lowest restarts the count", repeat(repeat({10, 2}, 9, 9), 0.1, 1), 0, 12},
  };
  for (const Case& c : cases) {
    PhaseTrail t;
    EXPECT_EQ(run_away_at(c.forces, t), c.ran_away_at) << c.what;
    EXPECT_EQ(t.lowest.step, c.lowest_step) << c.what;
    // The waypoint is the layout that the step started from, with the
    // intercept that the step found.
    EXPECT_EQ(t.lowest.layout, std::vector<double>{static_cast<double>(c.lowest_step)}) << c.what;
    EXPECT_EQ(t.lowest.aaa, -static_cast<double>(c.lowest_step)) << c.what;
  }
}

TEST(Climbs, FailedStepGoesBackToTheLastMovingStepsStart) {
  PhaseTrail t;
  // The first step fails: back to where it started, with the intercept
  // from before it.
  trail_before_step(t, {1.0, 2.0}, 0.25);
  Waypoint w = trail_fallback(t, 1);
  EXPECT_EQ(w.layout, (std::vector<double>{1.0, 2.0}));
  EXPECT_EQ(w.aaa, 0.25);
  EXPECT_EQ(w.step, 1);
  // Steps 1 and 2 move, step 3 fails: back to where step 2 started.
  trail_moved(t, 1, 5.0, -1.0);
  trail_before_step(t, {3.0, 4.0}, -1.0);
  trail_moved(t, 2, 6.0, -2.0);
  trail_before_step(t, {5.0, 6.0}, -2.0);
  // Step 2 started from {3, 4}, and -2.0 is the intercept it found, not the -1.0 it started with.
  w = trail_fallback(t, 3);
  EXPECT_EQ(w.layout, (std::vector<double>{3.0, 4.0}));
  EXPECT_EQ(w.aaa, -2.0);
  EXPECT_EQ(w.step, 2);
}

// The correlation is judged with the sign of the exponent: 0.8 is a good fit for -1.0 but would be
// an anti-fit for 4.0. A phase of exactly kEarlyMoves steps still counts as early, and a
// correlation of exactly -kNoFit is already good enough.
TEST(Climbs, EarlyEndWarning) {
  struct Case {
    const char* what;
    PhaseEnd end;
    double correlation;
    double bbb;
    bool warns;
  };
  const Case cases[] = {
      {"early climb, no fit", {1, 4, true}, -0.106, 4.0, true},
      {"early climb, an anti-fit", {1, 12, true}, 0.253, 6.4, true},
      {"early climb at the step bound", {2, kEarlyMoves, true}, -0.2, 4.0, true},
      {"climb after more steps", {1, kEarlyMoves + 1, true}, -0.2, 4.0, false},
      {"early climb from a good start", {1, 8, true}, -0.59, 4.0, false},
      {"early climb at the correlation bound", {1, 8, true}, -kNoFit, 4.0, false},
      {"ended by the step limit or by settling", {1, 5, false}, -0.01, 4.0, false},
      {"negative exponent: far pairs are the related ones", {1, 3, true}, 0.8, -1.0, false},
      {"negative exponent, no fit", {1, 3, true}, -0.1, -1.0, true},
      {"undefined correlation", {1, 3, true}, std::numeric_limits<double>::quiet_NaN(), 4.0, false},
  };
  for (const Case& c : cases) {
    const std::string w = early_end_warning(c.end, c.correlation, c.bbb);
    EXPECT_EQ(!w.empty(), c.warns) << c.what << ": " << w;
  }
  EXPECT_EQ(early_end_warning({2, 1, true}, -0.2174, 4.0),
            "affimap: warning: phase 2 ended after 1 step, at the first climb of the total force, and the fit's "
            "correlation, -0.217, shows next to no fit: the layout has not untangled (try --climbs=continue, or a "
            "higher -d and a 2-D fit started from its drawing)\n");
}
