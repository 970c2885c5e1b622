// The SVG map of a run: where the points and labels go, which pairs are
// joined, and the document itself.
#pragma once
#include <string>
#include <vector>

#include "axes.h"
#include "groups.h"
#include "report.h"

namespace plot {

// The k pairs (index into the pair listing) with the largest log affinity,
// strongest first; ties keep pair order, NaN values and -inf (pairs left
// out of the fit) are never chosen.
std::vector<long> strongestpairs(const std::vector<double>& logaff, long k);

// Which labels are written on the map (every point keeps its label as a
// hover title): those that fit beside their point without covering another
// label or point, all of them wherever they cover least, or none.  No label
// is ever written across the picture's edge.
enum class LabelMode { fit, all, none };

struct SvgOptions {
  int width = 720;          // picture width in pixels
  long lines = 0;           // strongest pairs to draw
  std::string title;        // heading; empty: derived from the run
  LabelMode labels = LabelMode::fit;
};

// Sizes that follow the number of items, so that a few hundred points stay
// apart and their labels stay short.
struct Style {
  double radius;     // of a point
  double font;       // label size
};
Style styleof(int n);

// The width in pixels of a label at `font` pixels: DejaVu Sans's advances
// for ASCII, a generous em fraction for other characters, so that a box of
// this width holds the label as renderers draw it.
double labelwidth(const std::string& s, double font);

// Pixel positions of the items and the picture size: one scale for both
// axes, y pointing up, everything inside the picture, for any finite
// co-ordinates however large or small.
struct Placement {
  std::vector<double> px, py;
  double width = 0, height = 0;
};
Placement placepoints(const View& view, const std::vector<std::string>& labels, int width, const Style& st);

// Where each label goes: its text position and anchor ("start", "end" or
// "middle"), or not shown.  Greedy, in item order: each label takes the
// first of eight places that covers no other label or point (right of its
// point, left, above, below, then the four corners); a place that would
// leave the picture is never taken.  In LabelMode::fit a label with no free
// place is not shown; LabelMode::all takes the place that covers least, or
// moves the label into the picture, and leaves out only a label wider than
// the picture.
struct LabelSpot {
  double x = 0, y = 0;
  const char* anchor = "start";
  bool shown = false;
};
std::vector<LabelSpot> placelabels(const Placement& pl, const std::vector<std::string>& labels, LabelMode mode,
                                   const Style& st);

// Text broken into lines of at most `width` pixels at `charwidth` per
// character: between the parts that " \xC2\xB7 " separates where it can,
// else between words, and within a word that is longer than a line.
std::vector<std::string> wraptext(const std::string& s, double width, double charwidth);

// The whole self-contained SVG document of the run drawn on `view`.  With
// `groups`, each point has its group's look and name, and a legend under
// the map gives every group with its count.  The caption is wrapped at the
// picture's width; the picture grows to hold the legend and the caption.
std::string makesvg(const Result& r, const View& view, const std::vector<std::string>& labels,
                    const SvgOptions& opt, const Groups* groups = nullptr);

}  // namespace plot
