// Drawing the map: point and label placement, and the SVG document.
#include "svgmap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "xml.h"

namespace plot {

namespace {

using xml::px;

// Characters of a label (for the width estimate).
std::size_t charcount(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

constexpr double kMargin = 24;       // around the picture
constexpr double kRadius = 4;        // of a point
constexpr double kFont = 12;         // label size
constexpr double kCharWidth = 7.2;   // estimated advance of one label character
constexpr double kHeading = 64;      // title and model line
constexpr double kFooter = 30;       // the caption line below the map

}  // namespace

std::vector<long> strongestpairs(const std::vector<double>& logaff, long k) {
  std::vector<long> order;
  for (long p = 0; p < static_cast<long>(logaff.size()); ++p)
    if (!std::isnan(logaff[p])) order.push_back(p);
  std::stable_sort(order.begin(), order.end(), [&](long a, long b) { return logaff[a] > logaff[b]; });
  if (k < 0) k = 0;
  if (static_cast<long>(order.size()) > k) order.resize(k);
  return order;
}

Placement placepoints(const Result& r, const std::vector<std::string>& labels, int width) {
  double labelw = 0;
  for (const std::string& l : labels) labelw = std::max(labelw, charcount(l) * kCharWidth + kRadius + 3);
  labelw = std::min(labelw, width / 3.0);
  // The map's box: full width less margins and labels, and as high as wide.
  const double boxw = width - 2 * kMargin - 2 * kRadius - labelw;
  const double boxh = boxw;
  double xmin = r.x[0], xmax = r.x[0], ymin = r.y[0], ymax = r.y[0];
  for (int i = 1; i < r.n; ++i) {
    xmin = std::min(xmin, r.x[i]);
    xmax = std::max(xmax, r.x[i]);
    ymin = std::min(ymin, r.y[i]);
    ymax = std::max(ymax, r.y[i]);
  }
  const double xr = xmax - xmin, yr = ymax - ymin;
  double s = 1.0;  // pixels per unit, the same on both axes
  if (xr > 0 && yr > 0)
    s = std::min(boxw / xr, boxh / yr);
  else if (xr > 0)
    s = boxw / xr;
  else if (yr > 0)
    s = boxh / yr;
  const double left = kMargin + kRadius + (boxw - xr * s) / 2;
  const double top = kHeading + kRadius + 6;
  Placement pl;
  for (int i = 0; i < r.n; ++i) {
    pl.px.push_back(left + (r.x[i] - xmin) * s);
    pl.py.push_back(top + (ymax - r.y[i]) * s);  // y grows upwards on the map
  }
  pl.width = width;
  pl.height = std::ceil(top + yr * s + kRadius + 8 + kFooter);
  return pl;
}

namespace {

struct Box {
  double x0, y0, x1, y1;
};

double overlap(const Box& a, const Box& b) {
  const double w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
  const double h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  return w > 0 && h > 0 ? w * h : 0.0;
}

}  // namespace

std::vector<LabelSpot> placelabels(const Placement& pl, const std::vector<std::string>& labels) {
  const std::size_t n = pl.px.size();
  // Beyond this many items the pairwise search costs too much; every label
  // then simply goes to the right of its point.
  const bool search = n <= 2000;
  std::vector<Box> taken;  // placed labels, then every point
  for (std::size_t i = 0; i < n && search; ++i)
    taken.push_back({pl.px[i] - kRadius, pl.py[i] - kRadius, pl.px[i] + kRadius, pl.py[i] + kRadius});
  std::vector<LabelSpot> spots;
  for (std::size_t i = 0; i < n; ++i) {
    const double x = pl.px[i], y = pl.py[i], w = charcount(labels[i]) * kCharWidth, h = kFont;
    const double gap = kRadius + 3;
    // Candidates: text position, anchor and the box the text covers
    // (baseline 4 px below the middle of the text's height).
    const LabelSpot cand[4] = {{x + gap, y + 4, "start"},
                               {x - gap, y + 4, "end"},
                               {x, y - gap - 2, "middle"},
                               {x, y + gap + h - 2, "middle"}};
    const Box box[4] = {{x + gap, y - h / 2, x + gap + w, y + h / 2},
                        {x - gap - w, y - h / 2, x - gap, y + h / 2},
                        {x - w / 2, y - gap - h, x + w / 2, y - gap},
                        {x - w / 2, y + gap, x + w / 2, y + gap + h}};
    int best = 0;
    double bestcost = -1;
    for (int c = 0; c < 4 && search; ++c) {
      // Leaving the map costs more than any overlap; the right side is
      // always inside, since room is kept there.
      double cost = 0;
      if (c > 0 && (box[c].x0 < 2 || box[c].x1 > pl.width - 2 || box[c].y0 < kHeading - 8 ||
                    box[c].y1 > pl.height - kFooter + 6))
        cost += 1e12;
      for (std::size_t k = 0; k < taken.size(); ++k)
        if (k != i) cost += overlap(box[c], taken[k]);
      if (bestcost < 0 || cost < bestcost) {
        best = c;
        bestcost = cost;
      }
      if (cost == 0) break;
    }
    spots.push_back(cand[best]);
    if (search) taken.push_back(box[best]);
  }
  return spots;
}

std::string makesvg(const Result& r, const std::vector<std::string>& labels, const SvgOptions& opt) {
  const Placement pl = placepoints(r, labels, opt.width);
  char size[2][32];  // whole pixels
  std::snprintf(size[0], sizeof size[0], "%.0f", pl.width);
  std::snprintf(size[1], sizeof size[1], "%.0f", pl.height);
  const std::string w = size[0], h = size[1];
  const std::string title = opt.title.empty() ? "affimap: " + r.file : opt.title;
  xml::Writer x;
  xml::declaration(x);
  xml::start(x, "svg",
             {{"xmlns", "http://www.w3.org/2000/svg"},
              {"version", "1.1"},
              {"width", w},
              {"height", h},
              {"viewBox", "0 0 " + w + " " + h},
              {"font-family", "DejaVu Sans, Verdana, Arial, sans-serif"}});
  xml::newline(x);
  xml::textelement(x, "title", {}, title);
  xml::newline(x);
  xml::textelement(x, "desc", {}, r.model);
  xml::newline(x);
  xml::empty(x, "rect", {{"x", "0"}, {"y", "0"}, {"width", w}, {"height", h}, {"fill", "#ffffff"}});
  xml::newline(x);
  xml::textelement(x, "text",
                   {{"x", px(kMargin)}, {"y", "28"}, {"font-size", "16"}, {"font-weight", "bold"}, {"fill", "#222222"}},
                   title);
  xml::newline(x);
  xml::textelement(x, "text", {{"x", px(kMargin)}, {"y", "48"}, {"font-size", "12"}, {"fill", "#555555"}}, r.model);
  xml::newline(x);

  // Strongest pairs under the points, the strongest drawn last and widest.
  const std::vector<long> pairs = strongestpairs(r.logaff, opt.lines);
  xml::start(x, "g", {{"id", "pairs"}, {"stroke", "#3b6ea5"}, {"stroke-linecap", "round"}});
  xml::newline(x);
  for (long k = static_cast<long>(pairs.size()) - 1; k >= 0; --k) {
    int i = 0, j = 0;
    pairitems(pairs[k], r.n, &i, &j);
    const double rank = pairs.size() > 1 ? 1.0 - static_cast<double>(k) / (pairs.size() - 1) : 1.0;
    char value[400];
    std::snprintf(value, sizeof value, "%f", r.logaff[pairs[k]]);
    xml::start(x, "line",
               {{"x1", px(pl.px[i])},
                {"y1", px(pl.py[i])},
                {"x2", px(pl.px[j])},
                {"y2", px(pl.py[j])},
                {"stroke-width", px(1.0 + 1.6 * rank)},
                {"stroke-opacity", px(0.45 + 0.4 * rank)},
                {"data-pair", std::to_string(i) + " " + std::to_string(j)}});
    xml::textelement(x, "title", {}, labels[i] + " \xE2\x80\x93 " + labels[j] + ": log affinity " + value);
    xml::end(x);
    xml::newline(x);
  }
  xml::end(x);
  xml::newline(x);

  const std::vector<LabelSpot> spots = placelabels(pl, labels);
  xml::start(x, "g", {{"id", "items"}, {"font-size", px(kFont)}});
  xml::newline(x);
  for (int i = 0; i < r.n; ++i) {
    std::string at = r.xtext[i];
    if (r.dim > 1) at += ", " + r.ytext[i];
    xml::start(x, "g", {{"id", "item-" + std::to_string(i)}});
    xml::textelement(x, "title", {}, labels[i] + " (item " + std::to_string(i) + "): " + at);
    xml::empty(x, "circle", {{"cx", px(pl.px[i])}, {"cy", px(pl.py[i])}, {"r", px(kRadius)}, {"fill", "#c0392b"}});
    xml::Attrs t = {{"x", px(spots[i].x)}, {"y", px(spots[i].y)}};
    if (spots[i].anchor[0] != 's') t.push_back({"text-anchor", spots[i].anchor});
    t.insert(t.end(), {{"fill", "#222222"},
                       {"stroke", "#ffffff"},
                       {"stroke-width", "3"},
                       {"stroke-linejoin", "round"},
                       {"paint-order", "stroke"}});
    xml::textelement(x, "text", t, labels[i]);
    xml::end(x);
    xml::newline(x);
  }
  xml::end(x);
  xml::newline(x);

  std::string caption = std::to_string(r.n) + " items";
  if (!r.mode.empty()) caption = r.mode + " \xC2\xB7 " + caption;
  caption += " \xC2\xB7 dimension " + std::to_string(r.dim);
  caption += r.dim > 1 ? ", showing co-ordinates 1 (x) and 2 (y)" : ", co-ordinate 1 along x";
  if (pairs.size() == 1) caption += " \xC2\xB7 line: the strongest pair";
  if (pairs.size() > 1) caption += " \xC2\xB7 lines: the " + std::to_string(pairs.size()) + " strongest pairs";
  xml::textelement(x, "text", {{"x", px(kMargin)}, {"y", px(pl.height - 12)}, {"font-size", "11"}, {"fill", "#777777"}},
                   caption);
  xml::newline(x);
  xml::end(x);
  xml::newline(x);
  return x.out;
}
}  // namespace plot
