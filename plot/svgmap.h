// The SVG map of a run: where the points and labels go, which pairs are
// joined, and the document itself.
#pragma once
#include <string>
#include <vector>

#include "report.h"

namespace plot {

// The k pairs (index into the pair listing) with the largest log affinity,
// strongest first; ties keep pair order, NaN values are never chosen.
std::vector<long> strongestpairs(const std::vector<double>& logaff, long k);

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
