// affimap-plot internals: reading affimap's standard output and the data
// file's labels, choosing the pairs to draw, and writing the SVG map.
#pragma once
#include <istream>
#include <string>
#include <vector>

namespace plot {

// A failure in one of the inputs: file name, 1-based line (0 when the
// message is about the file as a whole) and what was wrong.
struct Error {
  std::string file;
  long line = 0;
  std::string what;
};
// "FILE:LINE: what" (or "FILE: what" when line is 0).
std::string describe(const Error& e);

// What the map needs from one run's standard output.
struct Result {
  int n = 0;                      // "Data size is %d"
  int items = -1;                 // "Data items is %d" (-1: line absent)
  int dim = 0;                    // "Dimension: %d"
  std::string file;               // value of the "File %s" line
  std::string mode;               // the "Mode is ..." line, if any
  std::string model;              // the "aaa: ..." line as printed
  std::vector<double> logaff;     // pair listing, in pair order
  std::vector<double> x, y;       // first two co-ordinates (y = 0 when dim is 1)
  std::vector<std::string> xtext, ytext;  // the same as printed ("" for a missing y)
};

// Reads affimap's standard output.  Lines before the result report are
// skipped except the settings it needs; the report itself must be complete
// and exact.  Throws Error naming `name` and the offending line.
Result readresult(std::istream& in, const std::string& name);

// Reads the first token of each of the n rows of a data file (after its
// dimension line) as the item labels.  The dimension line must give n rows
// and, when items >= 0, items values per row.  Throws Error.
std::vector<std::string> readlabels(std::istream& in, const std::string& name, int n, int items);

// The k pairs (index into the pair listing) with the largest log affinity,
// strongest first; ties keep pair order, NaN values are never chosen.
std::vector<long> strongestpairs(const std::vector<double>& logaff, long k);

// Item indices (i, j) of pair number p of n items, in pair order.
void pairitems(long p, int n, int* i, int* j);

// Text made safe for XML character data and attribute values: markup
// characters escaped, bytes that are not valid UTF-8 and characters XML
// forbids replaced by U+FFFD.
std::string xmlescape(const std::string& s);

struct SvgOptions {
  int width = 720;          // picture width in pixels
  long lines = 0;           // strongest pairs to draw
  std::string title;        // heading; empty: derived from the run
};

// Pixel positions of the items and the picture size: one scale for both
// axes, y pointing up, everything inside the picture.
struct Placement {
  std::vector<double> px, py;
  double width = 0, height = 0;
};
Placement placepoints(const Result& r, const std::vector<std::string>& labels, int width);

// Where each label goes: its text position and anchor ("start", "end" or
// "middle").  Labels go right of their point where they fit, else left,
// above or below, so that they overlap neither each other nor the points
// when there is room.
struct LabelSpot {
  double x = 0, y = 0;
  const char* anchor = "start";
};
std::vector<LabelSpot> placelabels(const Placement& pl, const std::vector<std::string>& labels);

// The whole self-contained SVG document.
std::string makesvg(const Result& r, const std::vector<std::string>& labels, const SvgOptions& opt);

}  // namespace plot
