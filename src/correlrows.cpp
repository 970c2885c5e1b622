// Correlation mode.  Kept free of the C++ runtime (no new, no exceptions, no
// iostream) so that correlrows.o also links into a plain C program.
#include "correlrows.h"

#include <cstddef>

#include "utils.h"

extern "C" void correlrows(double* pp, const double* data, int n, int items) {
  for (int i = 0; i < n - 1; i++) {
    const double* ri = data + (std::size_t)i * items;
    for (int j = i + 1; j < n; j++) {
      double r = corr(ri, data + (std::size_t)j * items, items);
      pp[(std::size_t)i * n + j] = r;
      pp[(std::size_t)j * n + i] = r;
    }
  }
}

extern "C" void processaffinity_c(double* pp, int n) {
  if (n <= 0) return;
  std::size_t cells = (std::size_t)n * n;
  for (std::size_t k = 0; k < cells; k++) {
    double t = 1 + pp[k];
    pp[k] = t * t;  // a product, not pow(): the bits are part of the output
  }
}
