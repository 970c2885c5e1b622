// Force iteration of the layout, one step per call.
#pragma once

// Starts a fitting phase; with dropzeros set, pairs whose raw count is
// exactly zero are left out.
void iterate_init(int dropzeros);

// One step.  Stores the step's intercept in *aaa.  Returns 1 when the layout
// moved, 0 when the step was refused because the total force climbed.
int iterate(double* aaa, int dropzeros, double bbb, double alphafactor,
            double momentum, double logaffsum);

// Number of threads the steps use: 0 (the default) takes
// par::default_threads().  Small layouts always take one.  Every thread
// count gives the same bits.
void iterate_set_threads(int threads);
