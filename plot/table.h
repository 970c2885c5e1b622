// The layout as text for other programs: CSV with labels, or a
// co-ordinates file that `affimap -c` reads.
#pragma once
#include <string>
#include <vector>

#include "axes.h"
#include "groups.h"

namespace plot {

// One CSV field as RFC 4180 quotes it: in double quotes, with inner quotes
// doubled, when it holds a comma, a quote, a carriage return or a newline;
// otherwise as it is.  A field that starts with =, +, -, @, a tab or a
// carriage return, which a spreadsheet would evaluate as a formula, first
// gets a leading ' ("=1+2" becomes "'=1+2").
std::string csvfield(const std::string& s);

// A header row "item,label,<axis>...", then one row per item: its number
// (from 0, as affimap numbers items), its label and its co-ordinates in the
// shortest form that reads back as the same double.  Axes are named pc1,
// pc2, ... on principal axes and c1, c2, ... on the layout's own.  Rows end
// in a newline alone; no field has padding.  With `groups`, a last column
// "group" gives each item's group name.
std::string writecsv(const View& view, const std::vector<std::string>& labels, const Groups* groups = nullptr);

// One line per item: its co-ordinates with "%.17g", separated by one space,
// so that reading them back gives the same doubles.
std::string writecoords(const View& view, int n);

}  // namespace plot
