// The force step on a Fit (affimap.h: begin_phase, step), and its scratch.
#pragma once
#include <vector>

#include "affimap/stages.h"
#include "kernels.h"

// Buffers a step reuses from one step to the next; nothing in them carries
// from step to step but guesses that change no bit of the result.
struct affimap::StepScratch {
  std::vector<double> cT;     // dim x N: the co-ordinates, one row per co-ordinate
  std::vector<double> own;    // N x N pair terms when ppaffinities is not there to borrow
  std::vector<double> fmag;   // N: length of each item's force
  std::vector<unsigned char> fit;  // N x N, phases that fit only some pairs: pair (i, j) is fitted
  std::vector<double> centroid;    // dim: the layout's centroid at the start of the step
  // Sums of each row of the ordered passes (kernels.h), and the binades of
  // the running sums at the start of each row in the step before: the
  // guesses for the next step's row sums.
  std::vector<Partial> dparts;
  std::vector<int> dguess;
  std::vector<FitPartials> fparts;
  std::vector<int> fguess;  // three a row: the logs, the distances, their squares
};

// The kernel path of Kernels k (automatic: the widest the processor runs).
KernelPath kernel_path(affimap::Kernels k);
