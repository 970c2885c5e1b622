// Force iteration of the layout, one step per call.
#pragma once

// Starts a fitting phase; with dropzeros set, pairs whose raw count is
// exactly zero are left out.
void iterate_init(int dropzeros);

// One step.  Stores the step's intercept in *aaa.  Returns 1 when the layout
// moved, 0 when the step was refused because the total force climbed.
int iterate(double* aaa, int dropzeros, double bbb, double alphafactor,
            double momentum, double logaffsum);

// Total force of the latest step (moved or refused); -1 before the first.
double iterate_force();

// Number of threads the steps use: 0 (the default) takes the environment
// variable AFFIMAP_THREADS when it holds a positive number, else the
// machine's cores.  Every thread count gives the same bits.
void iterate_set_threads(int threads);
