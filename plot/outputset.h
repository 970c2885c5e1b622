// Several output files written all or none: a run that fails on any of
// them replaces none.
#pragma once
#include <string>
#include <vector>

namespace plot {

struct Output {
  std::string path;  // "-": standard output
  std::string data;
};

// Writes every output or none.  Each file is first written whole into a
// temporary file beside it; then the outputs that cannot be staged so
// (standard output, a device, a pipe) are written in place; only when all
// of that has succeeded are the temporary files renamed into place.  On a
// failure every temporary file is removed and nothing is replaced.
// Returns "" on success, else "cannot write PATH: REASON".
std::string write_all_or_none(const std::vector<Output>& outputs);

}  // namespace plot
