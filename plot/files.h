// Output files written whole or not at all, and never over an input.
#pragma once
#include <string>
#include <vector>

namespace plot {

// Writes `data` to `path` whole or not at all: into a temporary file in the
// same directory, renamed into place once it is complete.  A device or a
// pipe given as the path is written in place, since it cannot be replaced.
// Returns "" on success, else the message "cannot write PATH: REASON".
std::string writewhole(const std::string& path, const std::string& data);

// Writes all of data to the file descriptor fd, through short writes and
// interruptions; false (errno set) when it cannot.
bool writeall(int fd, const std::string& data);

// A file a program reads or writes, and its part in the run for messages:
// an option ("-o", "--csv") or an argument ("DATAFILE").  The path "-" is
// standard input (an input) or standard output (an output).
struct NamedPath {
  std::string role;
  std::string path;
};

// Checked before any work: the message naming both when an output is one
// of the inputs or another of the outputs, else "".  Two paths are one
// file when they are the same regular file (device and inode: links and
// other spellings included), or, where neither exists yet, when they
// resolve to the same place.  Standard input and output are compared by
// the files they are.  Devices, pipes and terminals are never one file
// with anything: writing one replaces nothing.
std::string clash(const std::vector<NamedPath>& inputs, const std::vector<NamedPath>& outputs);

}  // namespace plot
