// Groups of items for colouring a map: read from a file or derived from
// the labels, ordered for the legend, and the look each group is drawn in.
#pragma once
#include <istream>
#include <memory>
#include <string>
#include <vector>

#include "report.h"

namespace re2 {
class RE2;
}

namespace plot {

// Every item's group.  Groups are numbered in legend order: names sorted
// with runs of digits compared as numbers ("2" before "10"), then byte by
// byte.  The look of a group follows its number (see lookof).
struct Groups {
  std::vector<std::string> names;  // legend order
  std::vector<int> count;          // items per group
  std::vector<int> of;             // per item: its group's number
  std::string file;                // where the groups came from
  std::vector<long> line;          // per group: line of `file` that first names it
};

// The order of the legend: true when name a comes before name b.
bool legendbefore(const std::string& a, const std::string& b);

// Reads a groups file for the items with these labels.  Either one group
// name per line, item by item in file order (spaces around a name and a
// carriage return at the end are dropped; blank lines after the last item
// and a UTF-8 byte order mark are ignored), or a CSV file whose header row
// has the columns "label" and "group" (in any order, among others, in any
// case), matched to the items by label;
// every item's label must be in it once.  A name may not be empty.  Throws
// affimap::Error naming `name` and the line at fault.
Groups readgroups(std::istream& in, const std::string& name, const std::vector<std::string>& labels);

// A compiled --group-by regular expression; copies share it.  RE2 matches
// in time linear in the label, whatever the pattern, and without
// recursion: no pattern can hang or overflow the stack on any label.
struct GroupRegex {
  std::shared_ptr<const re2::RE2> re;
  std::size_t mark_count() const;  // its capture groups
};

// A --group-by regular expression (RE2 syntax, matched as UTF-8), checked
// to have a capture group.  Throws affimap::Error (no file) when it is
// invalid or has none.
GroupRegex groupregex(const std::string& pattern);

// Each item's group is the first capture group of the first match of `re`
// in its label (leftmost, and among matches there, the one a backtracking
// search would find first); an empty or unused capture gives the group
// "(none)".  A label with no match at all is an error naming the data file
// `dataname` and the label's line there (item i on line i + 2, after the
// dimension line).
Groups groupsbylabel(const GroupRegex& re, const std::string& pattern, const std::vector<std::string>& labels,
                     const std::string& dataname);

// How a group is drawn.  The first eight groups get the eight colours of the
// Okabe-Ito palette, chosen to stay distinct under the common forms of
// colour blindness, as filled points; the next eight the same colours as
// rings; every further group is drawn as one filled grey, shared.
constexpr int kPaletteColours = 8;
constexpr int kDistinctGroups = 2 * kPaletteColours;
struct Look {
  const char* colour;  // "#rrggbb"
  bool ring;           // drawn hollow
  bool shared;         // grey, shared by every group beyond kDistinctGroups
};
Look lookof(int group);

// When there are more groups than kDistinctGroups: a warning naming the
// line that first names the first group drawn in the shared grey and how
// many share it, as "FILE:LINE: ..." without a newline.  Otherwise "".
std::string paletteoverflow(const Groups& g);

}  // namespace plot
