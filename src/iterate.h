// Force iteration of the layout, one step per call.
#pragma once
#include <vector>

// Starts a fitting phase; with dropzeros set, pairs whose raw count is
// exactly zero are left out.
void iterate_init(int dropzeros);
// Pairs left out of every later phase, whatever dropzeros says: an N x N
// mask, non-zero at (i, j) and (j, i) for a pair left out; empty (the
// default) leaves out none.  Takes effect at the next iterate_init.
void iterate_leave_out(std::vector<unsigned char> mask);

// One step.  Stores the step's intercept in *aaa.  Returns 1 when the layout
// moved, 0 when the step was refused because the total force climbed, and
// -1, before printing anything, when one of the step's sums, its intercept,
// its total force or its step size is not a finite number (or the distances
// sum to 0): the layout has diverged or collapsed, and iterate_fault names
// the quantity.
//
// With take_climbs set, a step whose total force climbed moves the layout
// like any other: the arithmetic is the same, only the decision differs.
int iterate(double* aaa, int dropzeros, double bbb, double alphafactor,
            double momentum, double logaffsum, bool take_climbs = false);
// The quantity that made the latest step return -1, and its value.
const char* iterate_fault(double* value);
// The total force of the latest step.
double iterate_total_force();

// Number of threads the steps use: 0 (the default) takes
// par::default_threads().  Small layouts always take one.  Every thread
// count gives the same bits.
void iterate_set_threads(int threads);
