/*
 * Wraps the SVG from makesvg in one HTML string, together with the labels, a block of JSON
 * numbers, and the style and script constants. The JSON comes from pagedata, which calls
 * strongestpartners to reduce the pair listing to a few partners per item. Items are known by
 * position throughout: the entry and partner arrays and the label list follow item order, so none
 * may skip an item.
 */
#include "htmlmap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "htmlpage.h"
#include "xml.h"

namespace plot {

namespace {

constexpr int kPartners = 5;

// Needs a finite v: "nan" or "inf" would not be valid JSON.
std::string number(double v) {
  char b[64];
  std::snprintf(b, sizeof b, "%.6f", v);
  return b;
}

// The page's numbers as JSON: no strings, so nothing in them needs escaping.
std::string pagedata(const Result& r, const Groups* groups) {
  std::string s = "{\"n\":" + std::to_string(r.n) + ",\"entry\":";
  if (groups) {
    s += "[";
    // Groups past the distinct ones share one entry: with kDistinctGroups at 16, group 15 stays
    // 15, while 16 and 20 both become 16.
    for (int i = 0; i < r.n; ++i)
      s += (i ? "," : "") + std::to_string(std::min(groups->of[static_cast<std::size_t>(i)], kDistinctGroups));
    s += "]";
  } else {
    s += "null";
  }
  s += ",\"partners\":";
  if (r.logaff.empty()) return s + "null}";
  s += "[";
  const auto partners = strongestpartners(r, kPartners);
  for (std::size_t i = 0; i < partners.size(); ++i) {
    // An item without partners still gets "[]", which keeps later items at their own index.
    s += i ? ",[" : "[";
    for (std::size_t k = 0; k < partners[i].size(); ++k)
      s += (k ? ",[" : "[") + std::to_string(partners[i][k].first) + "," + number(partners[i][k].second) + "]";
    s += "]";
  }
  return s + "]}";
}

}  // namespace

std::vector<std::vector<std::pair<int, double>>> strongestpartners(const Result& r, int most) {
  // Without a pair listing the result still holds r.n lists, each empty.
  std::vector<std::vector<std::pair<int, double>>> top(static_cast<std::size_t>(r.n));
  if (r.logaff.empty()) return top;
  // Keeps each list sorted, strongest first; an equal one stays behind.
  auto offer = [&](int i, int j, double v) {
    auto& t = top[static_cast<std::size_t>(i)];
    auto at = std::find_if(t.begin(), t.end(), [&](const auto& e) { return v > e.second; });
    // With most = 2 and values 3, 1, a new 3 goes in at index 1 and the 1 is popped; a further 1
    // would land at index 2 and is turned away.
    if (static_cast<int>(at - t.begin()) >= most) return;
    t.insert(at, {j, v});
    if (static_cast<int>(t.size()) > most) t.pop_back();
  };
  for (long p = 0; p < static_cast<long>(r.logaff.size()); ++p) {
    const double v = r.logaff[static_cast<std::size_t>(p)];
    if (!std::isfinite(v)) continue;  // NaN, or a pair left out of the fit
    int i = 0, j = 0;
    pairitems(p, r.n, &i, &j);
    offer(i, j, v);
    offer(j, i, v);
  }
  return top;
}

std::string makehtml(const Result& r, const View& view, const std::vector<std::string>& labels,
                     const SvgOptions& opt, const Groups* groups) {
  std::string svg = makesvg(r, view, labels, opt, groups);
  // Were there no newline, npos + 1 wraps to 0 and nothing is erased.
  svg.erase(0, svg.find('\n') + 1);  // the XML declaration: the page declares its encoding
  const std::string title =
      !opt.title.empty() ? opt.title : "affimap: " + (r.file == "-" ? std::string("standard input") : r.file);
  std::string page = "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n"
                     "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">\n<title>" +
                     xml::escape(title) + "</title>\n<style>\n:root { --map-width: " + std::to_string(opt.width) +
                     "px; }\n" + kMapStyle + "</style>\n</head>\n<body>\n<div id=\"bar\">"
                     "<input id=\"search\" type=\"search\" placeholder=\"Find an item\" aria-label=\"Find an item\">"
                     "<button id=\"reset\" type=\"button\">Whole map</button>"
                     "<span id=\"info\" aria-live=\"polite\">Drag to pan, scroll to zoom, click a point for its "
                     "strongest partners" + std::string(groups ? ", a legend entry to hide its group" : "") +
                     ".</span></div>\n<div id=\"map\">\n" + svg + "</div>\n<ol id=\"labels\" hidden>";
  for (const std::string& l : labels) page += "<li>" + xml::escape(l) + "</li>";
  // The data element comes before the script, so it is already parsed when the script runs.
  page += "</ol>\n<script id=\"map-data\" type=\"application/json\">" + pagedata(r, groups) + "</script>\n<script>\n" +
          kMapScript + "</script>\n</body>\n</html>\n";
  return page;
}

}  // namespace plot
