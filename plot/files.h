// Output files written whole or not at all.
#pragma once
#include <string>

namespace plot {

// Writes `data` to `path` whole or not at all: into a temporary file in the
// same directory, renamed into place once it is complete.  A device or a
// pipe given as the path is written in place, since it cannot be replaced.
// Returns "" on success, else the message "cannot write PATH: REASON".
std::string writewhole(const std::string& path, const std::string& data);

}  // namespace plot
