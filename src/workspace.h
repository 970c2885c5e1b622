// The run's shared arrays and sizes, owned by the driver for the whole run
// and read and written by the force iteration.
#pragma once
#include <vector>

struct Workspace {
  int N = 0;      // number of items
  int items = 0;  // values per row of the data file
  int dim = 0;    // embedding dimension
  std::vector<double> affinities;    // N x items: the data rows (the count matrix in square mode)
  std::vector<double> ppaffinities;  // N x N: the pair affinities (the step's scratch once their logs are taken)
  std::vector<double> paffinities;   // N x N: their logarithms
  std::vector<double> distances;     // N x N: pair distances of the layout
  std::vector<double> co_ords;       // N x dim: the layout
  std::vector<double> forces;        // N x dim: forces of the latest step
  std::vector<double> lastforces;    // N x dim: forces of the step before
  std::vector<double> co_ord;        // dim: scratch difference vector
};

extern Workspace ws;
