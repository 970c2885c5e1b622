// Limited-memory BFGS with a More-Thuente line search (libLBFGS), for the
// smooth objectives of the 2-D map.
#pragma once
#include <functional>
#include <vector>

namespace affimap {

// f(x, grad) returns the objective at x and writes its gradient.
using Objective = std::function<double(const double* x, double* grad)>;

struct Minimised {
  double f = 0.0;        // the objective at the result
  int iterations = 0;    // L-BFGS iterations
  int evaluations = 0;   // calls of f
};

// Minimises f from x, for at most `iterations` iterations (memory 10);
// leaves the best point found in x.
Minimised minimise(std::vector<double>& x, const Objective& f, int iterations);

}  // namespace affimap
