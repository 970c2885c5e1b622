// Internals of the fit's start shared with the other modules of the fit.
#pragma once
#include <cstddef>
#include <vector>

#include "affimap/stages.h"

namespace affimap {

// Sizes v to count zeros, an N x N array on huge pages where the system
// offers them; throws Error ("Out of memory: cannot allocate WHAT ...") when
// it cannot.
void allocate_matrix(std::vector<double>& v, long long count, const char* what);

// Whether pair (i, j) is left out of the fit (Fit::left_out).
inline bool is_left_out(const Fit& f, std::size_t i, std::size_t j) {
  return !f.left_out.empty() && f.left_out[i * static_cast<std::size_t>(f.n) + j] != 0;
}

}  // namespace affimap
