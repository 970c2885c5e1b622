// affimap-plot's inputs: the standard output of one affimap run and the
// labels in the data file of that run.
//
// A failure in one of the inputs throws affimap::Error (affimap/error.h),
// "FILE:LINE: what" with the file and its 1-based line (0 when the message
// is about the file as a whole).
#pragma once
#include <istream>
#include <string>
#include <vector>

#include "affimap/error.h"

namespace plot {

// What the map needs from one run's standard output.
struct Result {
  int n = 0;                      // "Data size is %d"
  int items = -1;                 // "Data items is %d" (-1: line absent)
  int dim = 0;                    // "Dimension: %d"
  std::string file;               // value of the "File %s" line
  std::string mode;               // the "Mode is ..." line, if any
  std::string model;              // the "aaa: ..." line as printed
  std::vector<double> logaff;     // log affinities of the pair listing, in pair
                                  // order; empty when the run left the listing out
  std::vector<double> coords;     // the C block: n rows of dim co-ordinates
};

// Reads affimap's standard output, whole or brief (without the matrix
// dumps, the pair listing and the D block).  Lines before the result
// report are skipped except the settings it needs; the report itself must
// be complete and exact.  Throws affimap::Error naming `name` and the
// offending line.
Result readresult(std::istream& in, const std::string& name);

// Reads the first token of each of the n rows of a data file (after its
// dimension line) as the item labels.  The dimension line must give n rows
// and, when items >= 0, items values per row.  Throws affimap::Error.
std::vector<std::string> readlabels(std::istream& in, const std::string& name, int n, int items);

// Item indices (i, j) of pair number p of n items, in the listing's pair
// order (0,1), (0,2), ..., (1,2), ...
void pairitems(long p, int n, int* i, int* j);

}  // namespace plot
