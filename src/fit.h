// Internals of the fit's start shared with the other modules of the fit.
#pragma once
#include <vector>

namespace affimap {

// Sizes v to count zeros, an N x N array on huge pages where the system
// offers them; throws Error ("Out of memory: cannot allocate WHAT ...") when
// it cannot.
void allocate_matrix(std::vector<double>& v, long long count, const char* what);

}  // namespace affimap
