// The map as one self-contained interactive web page.
#pragma once
#include <string>
#include <vector>

#include "svgmap.h"

namespace plot {

// For each item, its `most` strongest partners (highest log affinity, ties
// in pair order), strongest first: pairs of (item, log affinity).  Empty
// when the run has no pair listing.
std::vector<std::vector<std::pair<int, double>>> strongestpartners(const Result& r, int most);

// The HTML page of the map: the SVG map of makesvg inline, the labels, the
// numbers the page needs (each item's legend entry, its strongest
// partners) and its script and style, with nothing fetched from anywhere.
// Pan and zoom, a search box that finds and highlights an item, hover for
// the label and group, a click for the item's strongest partners, and a
// click on a legend entry hides or shows its groups.
std::string makehtml(const Result& r, const View& view, const std::vector<std::string>& labels,
                     const SvgOptions& opt, const Groups* groups = nullptr);

}  // namespace plot
