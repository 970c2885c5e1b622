// Drawing the map: point and label placement, and the SVG document.
#include "svgmap.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <stdexcept>

#include "xml.h"

namespace plot {

namespace {

using xml::px;

constexpr double kMargin = 24;   // around the picture
constexpr double kHeading = 64;  // title and model line
constexpr double kFooter = 44;   // the two caption lines below the map
constexpr double kLine = 16;     // between lines of the caption and rows of the legend
constexpr double kSmall = 11;    // font size of the caption and the legend
// A generous estimate of the advance of a character at kSmall, so that a
// line wrapped by it never runs past the picture.
constexpr double kSmallChar = 0.58 * kSmall;
const char* const kDot = " \xC2\xB7 ";

// Characters of a label (for the width estimate).
std::size_t charcount(const std::string& s) {
  std::size_t n = 0;
  for (unsigned char c : s)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// The bytes of the first `count` characters of s.
std::size_t charbytes(const std::string& s, std::size_t count) {
  std::size_t b = 0;
  for (std::size_t n = 0; b < s.size(); ++b)
    if ((static_cast<unsigned char>(s[b]) & 0xC0) != 0x80 && n++ == count) break;
  return b;
}

std::string fixed(double v, const char* format = "%f") {
  char buf[400];
  std::snprintf(buf, sizeof buf, format, v);
  return buf;
}

struct Box {
  double x0, y0, x1, y1;
};

double overlap(const Box& a, const Box& b) {
  const double w = std::min(a.x1, b.x1) - std::max(a.x0, b.x0);
  const double h = std::min(a.y1, b.y1) - std::max(a.y0, b.y0);
  return w > 0 && h > 0 ? w * h : 0.0;
}

// Boxes taken on the page, filed by the cells of a coarse grid that they
// touch, so that a new label is tested only against its neighbours.
struct Taken {
  double cell = 48;
  int cols = 1, rows = 1;
  std::vector<std::vector<int>> cells;
  std::vector<Box> boxes;
  std::vector<long> seen;  // per box: the last query that counted it
  long query = 0;
};

Taken makegrid(double width, double height) {
  Taken t;
  t.cols = static_cast<int>(width / t.cell) + 1;
  t.rows = static_cast<int>(height / t.cell) + 1;
  t.cells.resize(static_cast<std::size_t>(t.cols) * t.rows);
  return t;
}

// The range of cells [c0, c1] x [r0, r1] that box b touches.
void cellsof(const Taken& t, const Box& b, int* c0, int* c1, int* r0, int* r1) {
  auto clamp = [](double v, int most) { return std::max(0, std::min(most, static_cast<int>(std::floor(v)))); };
  *c0 = clamp(b.x0 / t.cell, t.cols - 1);
  *c1 = clamp(b.x1 / t.cell, t.cols - 1);
  *r0 = clamp(b.y0 / t.cell, t.rows - 1);
  *r1 = clamp(b.y1 / t.cell, t.rows - 1);
}

void take(Taken& t, const Box& b) {
  const int id = static_cast<int>(t.boxes.size());
  t.boxes.push_back(b);
  t.seen.push_back(-1);
  int c0, c1, r0, r1;
  cellsof(t, b, &c0, &c1, &r0, &r1);
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c) t.cells[static_cast<std::size_t>(r) * t.cols + c].push_back(id);
}

// Area of b covered by taken boxes other than `skip`, each counted once.
double covered(Taken& t, const Box& b, int skip) {
  ++t.query;
  int c0, c1, r0, r1;
  cellsof(t, b, &c0, &c1, &r0, &r1);
  double sum = 0;
  for (int r = r0; r <= r1; ++r)
    for (int c = c0; c <= c1; ++c)
      for (int id : t.cells[static_cast<std::size_t>(r) * t.cols + c]) {
        if (id == skip || t.seen[id] == t.query) continue;
        t.seen[id] = t.query;
        sum += overlap(b, t.boxes[id]);
      }
  return sum;
}

// The caption's two lines: what is shown, and on which axes.
void caption(const Result& r, const View& view, std::size_t pairs, int labelled, std::string* first,
             std::string* second) {
  std::string s = std::to_string(r.n) + " items";
  if (!r.mode.empty()) s = r.mode + kDot + s;
  s += kDot + std::string("dimension ") + std::to_string(r.dim);
  if (pairs == 1) s += kDot + std::string("line: the strongest pair");
  if (pairs > 1) s += kDot + std::string("lines: the ") + std::to_string(pairs) + " strongest pairs";
  if (labelled < r.n)
    s += kDot + std::string("labels: ") + std::to_string(labelled) + " of " + std::to_string(r.n) +
         " (hover over a point for its label)";
  *first = s;

  if (view.k == 1) {
    s = view.principal ? "x: principal axis 1" : "x: co-ordinate 1";
  } else {
    s = view.principal ? "x, y: principal axes 1 and 2" : "x, y: co-ordinates 1 and 2";
    if (r.dim > 2 || view.principal)
      s += std::isnan(view.share) ? " (the layout is a single point)"
                                  : " (" + fixed(100 * view.share, "%.1f") + " % of the variance)";
  }
  const double corr = mapcorrelation(view, r.n, r.logaff);
  if (!std::isnan(corr)) s += kDot + std::string("log affinity vs log map distance: r = ") + fixed(corr, "%.3f");
  *second = s;
}

// Splits s at every occurrence of sep.
std::vector<std::string> split(const std::string& s, const std::string& sep) {
  std::vector<std::string> parts;
  std::size_t from = 0;
  for (std::size_t at; (at = s.find(sep, from)) != std::string::npos; from = at + sep.size())
    parts.push_back(s.substr(from, at - from));
  parts.push_back(s.substr(from));
  return parts;
}

// One legend entry's text: the name, shortened with an ellipsis where the
// entry would be wider than `most` characters, and the count.
std::string entrytext(const std::string& name, int count, std::size_t most) {
  const std::string tail = " (" + std::to_string(count) + ")";
  if (charcount(name) + charcount(tail) <= most) return name + tail;
  const std::size_t keep = most > charcount(tail) + 1 ? most - charcount(tail) - 1 : 1;
  return name.substr(0, charbytes(name, keep)) + "\xE2\x80\xA6" + tail;
}

struct Entry {
  std::string text, title;
  Look look;
};

// The legend's entries: one per group the palette tells apart, then one
// for all the groups that share its grey.
std::vector<Entry> legendentries(const Groups& g, std::size_t most) {
  std::vector<Entry> entries;
  const int n = static_cast<int>(g.names.size());
  for (int k = 0; k < std::min(n, kDistinctGroups); ++k)
    entries.push_back({entrytext(g.names[k], g.count[k], most),
                       g.names[k] + ": " + std::to_string(g.count[k]) + (g.count[k] == 1 ? " item" : " items"),
                       lookof(k)});
  if (n > kDistinctGroups) {
    int items = 0;
    for (int k = kDistinctGroups; k < n; ++k) items += g.count[k];
    entries.push_back({entrytext(std::to_string(n - kDistinctGroups) + " more groups", items, most),
                       "groups " + g.names[kDistinctGroups] + " to " + g.names[n - 1] + ", sharing this grey",
                       lookof(kDistinctGroups)});
  }
  return entries;
}

// The attributes that draw a point (or a legend swatch) in a group's look.
xml::Attrs pointattrs(double x, double y, double radius, const Look& look) {
  if (!look.ring) return {{"cx", px(x)}, {"cy", px(y)}, {"r", px(radius)}, {"fill", look.colour}};
  // A ring as wide across as a filled point, its stroke inside that size.
  const double stroke = std::max(1.2, 0.45 * radius);
  return {{"cx", px(x)},
          {"cy", px(y)},
          {"r", px(radius - stroke / 2)},
          {"fill", "#ffffff"},
          {"stroke", look.colour},
          {"stroke-width", px(stroke)}};
}

}  // namespace

std::vector<std::string> wraptext(const std::string& s, double width, double charwidth) {
  const std::size_t most = std::max<std::size_t>(1, static_cast<std::size_t>(width / charwidth));
  std::vector<std::string> lines;
  std::string line;
  auto add = [&](const std::string& piece, const std::string& sep) {
    const std::string joined = line.empty() ? piece : line + sep + piece;
    if (charcount(joined) <= most) {
      line = joined;
      return true;
    }
    return false;
  };
  for (const std::string& part : split(s, kDot)) {
    if (add(part, kDot)) continue;
    if (!line.empty()) lines.push_back(line);
    line.clear();
    if (add(part, kDot)) continue;
    for (const std::string& word : split(part, " ")) {
      if (add(word, " ")) continue;
      if (!line.empty()) lines.push_back(line);
      line = word;
      while (charcount(line) > most) {  // a word longer than a line
        const std::size_t cut = charbytes(line, most);
        lines.push_back(line.substr(0, cut));
        line.erase(0, cut);
      }
    }
  }
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

std::vector<long> strongestpairs(const std::vector<double>& logaff, long k) {
  std::vector<long> order;
  // A log affinity of -inf is a pair that the fit left out (affimap
  // --zeros=leave-out): no relation to draw.
  for (long p = 0; p < static_cast<long>(logaff.size()); ++p)
    if (!std::isnan(logaff[p]) && logaff[p] != -HUGE_VAL) order.push_back(p);
  std::stable_sort(order.begin(), order.end(), [&](long a, long b) { return logaff[a] > logaff[b]; });
  if (k < 0) k = 0;
  if (static_cast<long>(order.size()) > k) order.resize(k);
  return order;
}

Style styleof(int n) {
  Style st;
  st.radius = n <= 100 ? 4 : n <= 400 ? 3 : 2.5;
  st.font = n <= 100 ? 12 : n <= 400 ? 10 : 9;
  return st;
}

Placement placepoints(const View& view, const std::vector<std::string>& labels, int width, const Style& st) {
  const std::size_t n = labels.size();
  double labelw = 0;
  for (const std::string& l : labels) labelw = std::max(labelw, labelwidth(l, st.font) + st.radius + 3);
  labelw = std::min(labelw, width / 3.0);
  // The map's box: full width less margins and labels, and as high as wide.
  const double boxw = width - 2 * kMargin - 2 * st.radius - labelw;
  const double boxh = boxw;
  // Co-ordinates divided by a power of two (exactly) so that they lie
  // within (-1, 1): their ranges and the scale stay finite for any finite
  // layout.
  double most = 0;
  for (double v : view.coords) most = std::max(most, std::fabs(v));
  int e = 0;
  if (most > 0) std::frexp(most, &e);
  std::vector<double> x(n), y(n, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    x[i] = std::ldexp(view.coords[i * view.k], -e);
    if (view.k > 1) y[i] = std::ldexp(view.coords[i * view.k + 1], -e);
  }
  const double xmin = *std::min_element(x.begin(), x.end()), xmax = *std::max_element(x.begin(), x.end());
  const double ymin = *std::min_element(y.begin(), y.end()), ymax = *std::max_element(y.begin(), y.end());
  const double xr = xmax - xmin, yr = ymax - ymin;
  double s = 1.0;  // pixels per unit, the same on both axes
  if (xr > 0 && yr > 0)
    s = std::min(boxw / xr, boxh / yr);
  else if (xr > 0)
    s = boxw / xr;
  else if (yr > 0)
    s = boxh / yr;
  const double left = kMargin + st.radius + (boxw - xr * s) / 2;
  const double top = kHeading + st.radius + 6;
  Placement pl;
  for (std::size_t i = 0; i < n; ++i) {
    pl.px.push_back(left + (x[i] - xmin) * s);
    pl.py.push_back(top + (ymax - y[i]) * s);  // y grows upwards on the map
  }
  pl.width = width;
  pl.height = std::ceil(top + yr * s + st.radius + 8 + kFooter);
  return pl;
}

namespace {

// Advances of the printable ASCII characters (space to '~') in DejaVu Sans,
// the first font the map asks for, in thousandths of the font size,
// rounded up.  Verdana and Arial, the fallbacks, are no wider.
constexpr short kAdvance[95] = {
    318, 401, 460, 838, 637, 951, 780, 275, 391, 391, 500, 838, 318, 361, 318, 337, 637, 637, 637,
    637, 637, 637, 637, 637, 637, 637, 337, 337, 838, 838, 838, 531, 1000, 685, 687, 699, 771, 632,
    576, 775, 752, 295, 295, 656, 558, 863, 749, 788, 604, 788, 695, 635, 611, 732, 685, 989, 686,
    611, 686, 391, 337, 391, 838, 500, 500, 613, 635, 550, 635, 616, 353, 635, 634, 278, 278, 580,
    278, 975, 634, 612, 635, 635, 412, 521, 393, 634, 592, 818, 592, 592, 525, 637, 337, 637, 838};

// Room kept between a label and the picture's edge, for the white halo
// drawn around the text.
constexpr double kEdge = 3;

// The candidate places of a label around its point, in order of
// preference: right, left, above, below, then the four corners.
struct Candidate {
  LabelSpot spot;
  Box box;
};

std::vector<Candidate> candidates(double x, double y, double w, const Style& st) {
  const double h = st.font, gap = st.radius + 3, base = st.font / 3;  // baseline below the middle of the text
  // The boxes the text covers, with a little room on either side so that
  // neighbouring labels never run into one another.  A corner label sits
  // one line above or below a side label, clear of it and of the point.
  const double pad = 2, up = y - 1.5 * h - 1, down = y + 0.5 * h + 1;
  return {{{x + gap, y + base, "start", true}, {x + gap, y - h / 2, x + gap + w + pad, y + h / 2}},
          {{x - gap, y + base, "end", true}, {x - gap - w - pad, y - h / 2, x - gap, y + h / 2}},
          {{x, y - gap - 2, "middle", true}, {x - w / 2 - pad, y - gap - h, x + w / 2 + pad, y - gap}},
          {{x, y + gap + h - 2, "middle", true}, {x - w / 2 - pad, y + gap, x + w / 2 + pad, y + gap + h}},
          {{x + gap, up + h / 2 + base, "start", true}, {x + gap, up, x + gap + w + pad, up + h}},
          {{x + gap, down + h / 2 + base, "start", true}, {x + gap, down, x + gap + w + pad, down + h}},
          {{x - gap, up + h / 2 + base, "end", true}, {x - gap - w - pad, up, x - gap, up + h}},
          {{x - gap, down + h / 2 + base, "end", true}, {x - gap - w - pad, down, x - gap, down + h}}};
}

// Whether box b lies in the part of the picture that labels may use: below
// the heading, above the caption, clear of the side edges.
bool inside(const Box& b, const Placement& pl) {
  return b.x0 >= kEdge && b.x1 <= pl.width - kEdge && b.y0 >= kHeading - 8 && b.y1 <= pl.height - kFooter + 6;
}

// Candidate c moved the least that brings it inside the picture, for
// LabelMode::all when no place beside the point is.
Candidate shiftedinside(Candidate c, const Placement& pl) {
  const double dx = std::max(0.0, kEdge - c.box.x0) - std::max(0.0, c.box.x1 - (pl.width - kEdge));
  const double dy = std::max(0.0, kHeading - 8 - c.box.y0) - std::max(0.0, c.box.y1 - (pl.height - kFooter + 6));
  c.box = {c.box.x0 + dx, c.box.y0 + dy, c.box.x1 + dx, c.box.y1 + dy};
  c.spot.x += dx;
  c.spot.y += dy;
  return c;
}

// s cut short with an ellipsis where it is wider than `room` pixels at
// `font` (widened by `weight` for bold type), so that it stays inside the
// picture; the whole text is in the document's title or description.
std::string fitted(const std::string& s, double room, double font, double weight) {
  if (labelwidth(s, font) * weight <= room) return s;
  const std::string ellipsis = "\xE2\x80\xA6";
  std::size_t keep = charcount(s);
  while (keep > 0 && labelwidth(s.substr(0, charbytes(s, keep)) + ellipsis, font) * weight > room) --keep;
  return s.substr(0, charbytes(s, keep)) + ellipsis;
}

}  // namespace

double labelwidth(const std::string& s, double font) {
  double em = 0;
  for (std::size_t b = 0; b < s.size(); ++b) {
    const unsigned char c = static_cast<unsigned char>(s[b]);
    if (c >= 32 && c < 127)
      em += kAdvance[c - 32] / 1000.0;
    else if (c >= 0xE0)
      em += 1.0;  // three or four bytes: CJK and symbols, a full em at most
    else if (c >= 0xC0)
      em += 0.8;  // two bytes: accented letters, Greek, Cyrillic
  }
  // A little more, for hinting and for fonts a shade wider than these.
  return em * font * 1.04;
}

std::vector<LabelSpot> placelabels(const Placement& pl, const std::vector<std::string>& labels, LabelMode mode,
                                   const Style& st) {
  const std::size_t n = pl.px.size();
  std::vector<LabelSpot> spots(n);
  if (mode == LabelMode::none) return spots;
  Taken taken = makegrid(pl.width, pl.height);  // every point, then the placed labels
  for (std::size_t i = 0; i < n; ++i)
    take(taken, {pl.px[i] - st.radius, pl.py[i] - st.radius, pl.px[i] + st.radius, pl.py[i] + st.radius});
  // Greedy, in item order (the data file's first items are placed first):
  // each label takes the first of its candidate places that covers nothing.
  for (std::size_t i = 0; i < n; ++i) {
    const std::vector<Candidate> cand = candidates(pl.px[i], pl.py[i], labelwidth(labels[i], st.font), st);
    int best = -1;
    double bestcost = 0;
    for (int c = 0; c < static_cast<int>(cand.size()); ++c) {
      if (!inside(cand[c].box, pl)) continue;  // no label leaves the picture
      const double cost = covered(taken, cand[c].box, static_cast<int>(i));
      if (best < 0 || cost < bestcost) {
        best = c;
        bestcost = cost;
      }
      if (cost == 0) break;
    }
    if (mode == LabelMode::fit && (best < 0 || bestcost > 0)) continue;
    const Candidate chosen = best >= 0 ? cand[best] : shiftedinside(cand[0], pl);
    if (!inside(chosen.box, pl)) continue;  // wider than the picture
    spots[i] = chosen.spot;
    take(taken, chosen.box);
  }
  return spots;
}

std::string makesvg(const Result& r, const View& view, const std::vector<std::string>& labels,
                    const SvgOptions& opt, const Groups* groups) {
  if (groups && groups->of.size() != labels.size())
    throw std::invalid_argument("groups for " + std::to_string(groups->of.size()) + " items, labels for " +
                                std::to_string(labels.size()));
  const Style st = styleof(r.n);
  Placement pl = placepoints(view, labels, opt.width, st);
  // Labels stay above the footer that placepoints left for two caption
  // lines; the legend and any further caption lines add to the height.
  const std::vector<LabelSpot> spots = placelabels(pl, labels, opt.labels, st);
  int labelled = 0;
  for (const LabelSpot& s : spots) labelled += s.shown;
  const std::vector<long> pairs = strongestpairs(r.logaff, opt.lines);
  std::string first, second;
  caption(r, view, pairs.size(), labelled, &first, &second);
  const double textwidth = pl.width - 2 * kMargin;
  std::vector<std::string> captionlines = wraptext(first, textwidth, kSmallChar);
  for (const std::string& l : wraptext(second, textwidth, kSmallChar)) captionlines.push_back(l);

  // The legend: entries of one width in rows under the map.
  const double swatch = 4.5, textgap = 2 * swatch + 5, colgap = 16;
  std::vector<Entry> entries;
  if (groups) entries = legendentries(*groups, static_cast<std::size_t>((textwidth - textgap) / kSmallChar));
  std::size_t widest = 0;
  for (const Entry& e : entries) widest = std::max(widest, charcount(e.text));
  const double colw = textgap + widest * kSmallChar + colgap;
  // As many columns as fit, then as few as leave the rows that needs, so
  // that the last row is not nearly empty.
  std::size_t cols = std::max<std::size_t>(1, static_cast<std::size_t>((textwidth + colgap) / colw));
  const std::size_t rows = (entries.size() + cols - 1) / cols;
  if (rows > 0) cols = (entries.size() + rows - 1) / rows;
  const double legendtop = pl.height - kFooter + 8;
  const double legendheight = rows > 0 ? rows * kLine + 8 : 0;
  pl.height += legendheight + kLine * (static_cast<double>(captionlines.size()) - 2);

  const std::string w = fixed(pl.width, "%.0f"), h = fixed(pl.height, "%.0f");  // whole pixels
  const std::string title =
      !opt.title.empty() ? opt.title : "affimap: " + (r.file == "-" ? std::string("standard input") : r.file);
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
                   fitted(title, textwidth, 16, 1.12));
  xml::newline(x);
  xml::textelement(x, "text", {{"x", px(kMargin)}, {"y", "48"}, {"font-size", "12"}, {"fill", "#555555"}},
                   fitted(r.model, textwidth, 12, 1.0));
  xml::newline(x);

  // Strongest pairs under the points, the strongest drawn last and widest.
  xml::start(x, "g", {{"id", "pairs"}, {"stroke", "#3b6ea5"}, {"stroke-linecap", "round"}});
  xml::newline(x);
  for (long k = static_cast<long>(pairs.size()) - 1; k >= 0; --k) {
    int i = 0, j = 0;
    pairitems(pairs[k], r.n, &i, &j);
    const double rank = pairs.size() > 1 ? 1.0 - static_cast<double>(k) / (pairs.size() - 1) : 1.0;
    xml::start(x, "line",
               {{"x1", px(pl.px[i])},
                {"y1", px(pl.py[i])},
                {"x2", px(pl.px[j])},
                {"y2", px(pl.py[j])},
                {"stroke-width", px(1.0 + 1.6 * rank)},
                {"stroke-opacity", px(0.45 + 0.4 * rank)},
                {"data-pair", std::to_string(i) + " " + std::to_string(j)}});
    xml::textelement(x, "title", {},
                     labels[i] + " \xE2\x80\x93 " + labels[j] + ": log affinity " + fixed(r.logaff[pairs[k]]));
    xml::end(x);
    xml::newline(x);
  }
  xml::end(x);
  xml::newline(x);

  // Points, each with its label as a hover title and, where it fits, as text.
  xml::start(x, "g", {{"id", "items"}, {"font-size", px(st.font)}});
  xml::newline(x);
  for (int i = 0; i < r.n; ++i) {
    std::string at;
    for (int c = 0; c < view.k; ++c) {
      // As affimap prints co-ordinates, or in exponent form when that
      // would run to more than a dozen digits.
      const double v = view.coords[static_cast<std::size_t>(i) * view.k + c];
      at += (c ? ", " : "") + fixed(v, std::fabs(v) < 1e9 ? "%f" : "%e");
    }
    if (groups) {
      const int g = groups->of[i];
      const std::string& name = groups->names[g];
      xml::start(x, "g", {{"id", "item-" + std::to_string(i)}, {"data-group", name}});
      xml::textelement(x, "title", {}, labels[i] + " (item " + std::to_string(i) + ", group " + name + "): " + at);
      xml::empty(x, "circle", pointattrs(pl.px[i], pl.py[i], st.radius, lookof(g)));
    } else {
      xml::start(x, "g", {{"id", "item-" + std::to_string(i)}});
      xml::textelement(x, "title", {}, labels[i] + " (item " + std::to_string(i) + "): " + at);
      xml::empty(x, "circle",
                 {{"cx", px(pl.px[i])}, {"cy", px(pl.py[i])}, {"r", px(st.radius)}, {"fill", "#c0392b"}});
    }
    if (spots[i].shown) {
      xml::Attrs t = {{"x", px(spots[i].x)}, {"y", px(spots[i].y)}};
      if (spots[i].anchor[0] != 's') t.push_back({"text-anchor", spots[i].anchor});
      t.insert(t.end(), {{"fill", "#222222"},
                         {"stroke", "#ffffff"},
                         {"stroke-width", "3"},
                         {"stroke-linejoin", "round"},
                         {"paint-order", "stroke"}});
      xml::textelement(x, "text", t, labels[i]);
    }
    xml::end(x);
    xml::newline(x);
  }
  xml::end(x);
  xml::newline(x);

  if (!entries.empty()) {
    xml::start(x, "g", {{"id", "legend"}, {"font-size", px(kSmall)}, {"fill", "#222222"}});
    xml::newline(x);
    for (std::size_t k = 0; k < entries.size(); ++k) {
      const double cx = kMargin + swatch + (k % cols) * colw, cy = legendtop + kLine / 2 + (k / cols) * kLine;
      xml::start(x, "g", {{"id", "legend-" + std::to_string(k)}});
      xml::textelement(x, "title", {}, entries[k].title);
      xml::empty(x, "circle", pointattrs(cx, cy, swatch, entries[k].look));
      xml::textelement(x, "text", {{"x", px(cx - swatch + textgap)}, {"y", px(cy + kSmall / 3)}}, entries[k].text);
      xml::end(x);
      xml::newline(x);
    }
    xml::end(x);
    xml::newline(x);
  }
  for (std::size_t k = 0; k < captionlines.size(); ++k) {
    const double y = pl.height - 10 - kLine * static_cast<double>(captionlines.size() - 1 - k);
    xml::textelement(x, "text", {{"x", px(kMargin)}, {"y", px(y)}, {"font-size", "11"}, {"fill", "#777777"}},
                     captionlines[k]);
    xml::newline(x);
  }
  xml::end(x);
  xml::newline(x);
  return x.out;
}

}  // namespace plot
