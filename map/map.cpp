// The route to a good map: a fit in `via` dimensions, its principal axes,
// a fit in 2 dimensions from there.  The layout crosses from one fit to the
// next through the decimal forms the four-command route writes and reads,
// so that both routes give the same bits.
#include <algorithm>
#include <cmath>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <numeric>
#include <utility>

#include "affimap/map.h"
#include "affimap/stages.h"
#include "axes.h"
#include "cmds.h"
#include "flatmap.h"
#include "pairgrid.h"
#include "format.h"
#include "io.h"
#include "runtext.h"
#include "table.h"
#include "text.h"
#include "utils.h"

namespace affimap {

StageRules default_high_rules() {
  StageRules r;
  r.phase.climbs = Climbs::continue_on;
  r.phase.settle = kContinueSettle;
  r.phase.settle_window = kContinueSettleWindow;
  return r;
}

StageRules default_map_rules() { return StageRules{}; }

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// The exponent the options ask for, or the route's rule: the derived
// exponent, whose maps measured as good as those with 4 or better on every
// data set tried (README, "Drawing a good map"), where 4 once made the
// first fit collapse.
// fits: the route runs affimap's force fits, whose exponent matters.
Exponent route_exponent(Fit& fit, const MapOptions& o, MapResult& m, bool fits, FitObserver* observer) {
  if (o.exponent == ExponentRule::derive) {
    m.exponent_from = ExponentFrom::derived_by_option;
    m.exponent_why = "derived from the affinities, as -b asks";
    return choose_exponent(fit, ExponentRule::derive, observer);
  }
  if (o.exponent == ExponentRule::fixed) {
    m.exponent_from = ExponentFrom::fixed_by_option;
    m.exponent_why = "fixed at 4, as -b asks";
    return choose_exponent(fit, ExponentRule::fixed, observer);
  }
  if (!fits && (fit.mode == Mode::measurements || fit.mode == Mode::distances)) {
    // The affinities are 1 / distance: the distances themselves start the
    // map, and the search over all N^3 triangles, which at 5000 items took
    // longer than the map, is not needed (for a metric it finds 1 or just
    // below).
    m.exponent_from = ExponentFrom::fixed_by_rule;
    m.exponent_why = "fixed by the mode: the affinities are 1 / distance (the triangle search is not needed for "
                     "the map; -b-1 runs it)";
    fit.bbb = 1.0;
    Exponent e;
    e.bbb = 1.0;
    if (observer) observer->exponent(e);
    return e;
  }
  m.exponent_from = ExponentFrom::derived_by_rule;
  m.exponent_why =
      "derived from the affinities (the default: its maps were as good as with 4 or better on every data set "
      "measured; -b4 fixes it)";
  return choose_exponent(fit, ExponentRule::derive, observer);
}

// The options of affimap's run that a stage stands for: --climbs=continue
// with its --settle written out, or --fit=lbfgs.
FitOptions stage_options(const MapOptions& o, const StageRules& rules, int dim, bool fast = false) {
  FitOptions f;
  f.mode = o.mode;
  f.dim = dim;
  f.start.seed = o.seed;
  f.zeros = o.mode == Mode::square ? o.zeros : Zeros::refuse;
  f.standardise = o.standardise;
  f.method = fast ? FitMethod::lbfgs : FitMethod::steps;
  f.phase = rules.phase;
  f.accel.passes = rules.phase.iterations;
  f.second_phase = rules.second_phase;
  f.threads = o.threads;
  f.kernels = o.kernels;
  return f;
}

// Counts a stage's steps, keeps its phase lines when a report is kept, and
// passes every call on to the caller's observer.
struct StageWatch : FitObserver {
  MapStage* stage = nullptr;
  MapObserver* user = nullptr;
  std::string* report = nullptr;  // null: no report kept
  int index = 0;

  void begin(int phase) override {
    index = phase - 1;
    stage->phases = phase;
    if (user) user->begin(phase);
  }
  void stepped(int phase, int step, const Step& r) override {
    stage->steps[index] = step;
    if (report) runtext::step(*report, r);
    if (user) user->stepped(phase, step, r);
  }
  void refreshed(int phase, const Refresh& r) override {
    stage->steps[index] = static_cast<int>(r.passes);
    if (report) runtext::refresh(*report, r);
    if (user) user->refreshed(phase, r);
  }
  void settled(double force, const PhaseRules& rules) override {
    if (report) runtext::settled(*report, force, rules);
    if (user) user->settled(force, rules);
  }
  void ran_away(double force, int lowest_step, double lowest_force) override {
    if (report) runtext::ran_away(*report, force, lowest_step, lowest_force);
    if (user) user->ran_away(force, lowest_step, lowest_force);
  }
  void not_finite(int step, const char* quantity, double value, int back_to) override {
    if (report) runtext::not_finite(*report, step, quantity, value, back_to);
    if (user) user->not_finite(step, quantity, value, back_to);
  }
  void second_phase(const SecondPhase& second) override {
    if (report) runtext::second_phase(*report, second);
  }
  void end(const PhaseEnd& e) override {
    stage->ends[index] = e;
    if (user) user->end(e);
  }
};

// The lines both reports share between the settings and the log-affinity
// sum: the smoothed rows, the matrices (whole reports only), the exponent.
struct SharedLines : FitObserver {
  std::string text;
  bool whole = false;
  void smoothed_row(double p0, int zeros) override { runtext::smoothed_row(text, p0, zeros); }
  void affinities(bool processed, std::span<const double> matrix, int n) override {
    if (whole) runtext::affinities(text, processed, matrix, n);
  }
  void exponent(const Exponent& e) override { runtext::exponent(text, e); }
};

// The phases of one fit and its result, as affimap runs them after the
// log-affinity sum.
void run_stage(Fit& fit, const FitOptions& options, const MapOptions& o, MapObserver* user, std::string* report,
               MapStage& stage, std::vector<double>* logaff, const Warn& warn) {
  const Clock::time_point t0 = Clock::now();
  StageWatch w;
  w.stage = &stage;
  w.user = user;
  w.report = report;
  stage.dim = fit.dim;
  stage.accelerated = options.method == FitMethod::lbfgs;
  const std::vector<PhaseEnd> ends = run_phases(fit, options, &w);
  Result r = finish_fit(fit, warn);
  // A phase that an early climb ended in a tangle, as affimap warns of it.
  const std::string early = runtext::early_end(ends, r.correlation, r.bbb);
  if (warn && !early.empty()) warn(early);
  if (report) runtext::result(*report, r, o.reports == MapOptions::Reports::brief);
  stage.co_ords.assign(r.co_ords.begin(), r.co_ords.end());
  if (logaff) logaff->assign(r.logaff.begin(), r.logaff.end());
  r.logdist = {};
  r.logaff = {};
  r.co_ords = {};
  r.distances = {};
  stage.result = r;
  stage.seconds = seconds_since(t0);
}

// The layout as affimap-plot reads it from the report: each co-ordinate
// printed with "%f" and read back with strtod.
std::vector<double> as_printed(const std::vector<double>& co_ords) {
  std::vector<double> v(co_ords.size());
  char b[out::kMax + 1];
  for (std::size_t k = 0; k < co_ords.size(); k++) {
    const std::size_t len = out::put_fixed(b, co_ords[k], 6, 0);
    b[len] = '\0';
    v[k] = std::strtod(b, nullptr);
  }
  return v;
}

// The start layout of the 2-D fit: the layout as printed, on its two
// principal axes (as it is when it has only two), written as affimap-plot
// writes a co-ordinates file and read back by affimap's own reader.
std::vector<double> start_layout(const MapStage& high, int n, const std::string& name, double* share) {
  const std::vector<double> printed = as_printed(high.co_ords);
  plot::View view;
  try {
    view = high.dim > 2 ? plot::principalaxes(printed, n, high.dim, 2) : plot::firstaxes(printed, n, high.dim, 2);
  } catch (const Error& e) {
    throw Error("the layout's principal axes: " + e.message());
  }
  *share = view.share;
  std::string text = plot::writecoords(view, n);
  std::vector<double> start(static_cast<std::size_t>(n) * 2);
  TextFile t;
  t.path = name;
  t.f = fmemopen(text.data(), text.size(), "r");
  if (t.f == nullptr) throw Error("no memory for the start layout");
  t.owned = true;
  Error err;
  std::string warnings;
  const bool ok = readrows(t, start.data(), nullptr, n, 2, false, nullptr, &err, &warnings);
  textclose(t);
  if (!ok) throw err.message().empty() ? Error("the start layout cannot be read") : err;
  return start;
}

struct Neighbour {
  double d;
  int j;
  bool operator<(const Neighbour& o) const { return d < o.d || (d == o.d && j < o.j); }
};

// Item i's k nearest items on a layout, in item order.
std::vector<int> nearest(const std::vector<double>& x, int dim, int n, int i, int k, std::vector<Neighbour>& buf) {
  buf.clear();
  for (int j = 0; j < n; j++) {
    if (j == i) continue;
    double s = 0.0;
    for (int c = 0; c < dim; c++) {
      const double t = x[static_cast<std::size_t>(i) * dim + c] - x[static_cast<std::size_t>(j) * dim + c];
      s = t * t + s;
    }
    buf.push_back({s, j});
  }
  std::partial_sort(buf.begin(), buf.begin() + k, buf.end());
  std::vector<int> idx(static_cast<std::size_t>(k));
  for (int m = 0; m < k; m++) idx[m] = buf[m].j;
  std::sort(idx.begin(), idx.end());
  return idx;
}

}  // namespace

double faithfulness(const std::vector<double>& high, int dim_high, const std::vector<double>& low, int dim_low, int n,
                    int k) {
  k = std::min(k, n - 1);
  if (k < 1) return 0.0;
  std::vector<Neighbour> buf;
  buf.reserve(static_cast<std::size_t>(n));
  double sum = 0.0;
  for (int i = 0; i < n; i++) {
    const std::vector<int> a = nearest(high, dim_high, n, i, k, buf);
    const std::vector<int> b = nearest(low, dim_low, n, i, k, buf);
    std::vector<int> both;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
    sum = static_cast<double>(both.size()) / k + sum;
  }
  return sum / n;
}

namespace {

// The log affinity of every pair, in pair order, from a fit's matrix.
std::vector<double> pair_logaff(const Fit& fit) {
  std::vector<double> l;
  l.reserve(pair_count(fit.n));
  for (int i = 0; i < fit.n - 1; i++)
    for (int j = i + 1; j < fit.n; j++) l.push_back(fit.paffinities[at(i, j, fit.n)]);
  return l;
}

// In the modes of measurements and distances, the pairs left out are those
// at distance 0: their items are one.  same_as[i] is the first item of i's
// set.
std::vector<int> same_places(const Fit& fit, int* duplicates) {
  const int n = fit.n;
  std::vector<int> same(static_cast<std::size_t>(n));
  std::iota(same.begin(), same.end(), 0);
  *duplicates = 0;
  if ((fit.mode != Mode::measurements && fit.mode != Mode::distances) || fit.left_out.empty()) return same;
  for (int j = 1; j < n; j++)
    for (int i = 0; i < j; i++)
      if (same[i] == i && fit.left_out[at(i, j, n)]) {
        same[j] = i;
        ++*duplicates;
        break;
      }
  return same;
}

// Below this standard deviation of the log affinities nearly every pair is
// as related as every other: raw measurements whose largest column decides
// every correlation measured 0.004, the standardised tables and digits
// 0.2 to 3.6.
constexpr double kNarrowSpread = 0.02;

// A warning ("" for none) when the pairs' log affinities hardly differ.
std::string narrow_spread_warning(const std::vector<double>& logaff, Mode mode) {
  double sum = 0.0, count = 0.0;
  for (double l : logaff)
    if (std::isfinite(l)) {
      sum += l;
      count += 1.0;
    }
  if (count < 3.0) return "";
  const double mean = sum / count;
  double ss = 0.0;
  for (double l : logaff)
    if (std::isfinite(l)) ss += (l - mean) * (l - mean);
  const double sd = std::sqrt(ss / count);
  if (sd >= kNarrowSpread) return "";
  std::string why = mode == Mode::correlation
                        ? "; in correlation mode this comes of a column whose units dwarf the others', which decides "
                          "every correlation: standardise the columns, or use measurement mode, -m4, which does"
                        : "; check the data's units and scale";
  return strformat("affimap-map: warning: the pairs' log affinities spread by only %.3g (standard deviation): nearly "
                   "every pair is as related as every other, so the map can show little%s\n",
                   sd, why.c_str());
}

// The log affinities of the pairs of the items that are their own place.
std::vector<double> kept_pairs(const std::vector<double>& logaff, const std::vector<int>& same, int n,
                               std::vector<int>& items) {
  items.clear();
  for (int i = 0; i < n; i++)
    if (same[i] == i) items.push_back(i);
  const int k = static_cast<int>(items.size());
  std::vector<double> l;
  l.reserve(pair_count(k));
  for (int a = 0; a < k - 1; a++)
    for (int b = a + 1; b < k; b++) l.push_back(logaff[pair_index(items[a], items[b], n)]);
  return l;
}

// The start of the flat map: the classical scaling, or the first fit's
// principal axes.
std::vector<double> pick_rows(const std::vector<double>& y, const std::vector<int>& items) {
  std::vector<double> out;
  out.reserve(items.size() * 2);
  for (int i : items) {
    out.push_back(y[2 * static_cast<std::size_t>(i)]);
    out.push_back(y[2 * static_cast<std::size_t>(i) + 1]);
  }
  return out;
}

// The report's figures of a flat map: the law it follows and its extreme
// pairs, on the layout of all n items.
Result flat_result(const FlatResult& fr, const std::vector<double>& y, int n) {
  Result r;
  r.aaa = fr.law.aaa;
  r.exp_aaa = std::exp(fr.law.aaa);
  r.bbb = fr.law.bbb;
  r.correlation = fr.law.correlation;
  r.n = n;
  r.dim = 2;
  for (int i = 0; i < n - 1; i++)
    for (int j = i + 1; j < n; j++) {
      const double d0 = y[2 * i] - y[2 * j], d1 = y[2 * i + 1] - y[2 * j + 1];
      const double d = std::sqrt(d0 * d0 + d1 * d1);
      if (d > r.maxd) {
        r.maxd = d;
        r.maxi = i;
        r.maxj = j;
      }
      if (d < r.mind) {
        r.mind = d;
        r.mini = i;
        r.minj = j;
      }
    }
  return r;
}

// Item i's k most related items by log affinity, in item order.
std::vector<int> most_related(const std::vector<double>& logaff, int n, int i, int k, std::vector<Neighbour>& buf) {
  buf.clear();
  for (int j = 0; j < n; j++)
    if (j != i) buf.push_back({-logaff[j < i ? pair_index(j, i, n) : pair_index(i, j, n)], j});
  std::partial_sort(buf.begin(), buf.begin() + k, buf.end());
  std::vector<int> idx(static_cast<std::size_t>(k));
  for (int m = 0; m < k; m++) idx[m] = buf[m].j;
  std::sort(idx.begin(), idx.end());
  return idx;
}

double kept_share(const std::vector<double>& logaff, const std::vector<double>& low, int n, int k) {
  k = std::min(k, n - 1);
  if (k < 1) return 0.0;
  std::vector<Neighbour> buf;
  double sum = 0.0;
  for (int i = 0; i < n; i++) {
    const std::vector<int> a = most_related(logaff, n, i, k, buf);
    const std::vector<int> b = nearest(low, 2, n, i, k, buf);
    std::vector<int> both;
    std::set_intersection(a.begin(), a.end(), b.begin(), b.end(), std::back_inserter(both));
    sum = static_cast<double>(both.size()) / k + sum;
  }
  return sum / n;
}

// The flat map of the items that are their own place, drawn for all.
void fit_flat(MapResult& m, const MapOptions& o, const std::vector<double>& start) {
  const Clock::time_point t0 = Clock::now();
  std::vector<int> items;
  const std::vector<double> l = kept_pairs(m.logaff, m.same_as, m.n, items);
  FlatOptions fo;
  fo.method = o.flat == FlatFit::correlation ? FlatMethod::correlation : FlatMethod::neighbours;
  fo.corr_weight = o.corr_weight;
  fo.perplexity = o.perplexity;
  fo.correlation_iterations = o.correlation_iterations;
  fo.neighbour_iterations = o.neighbour_iterations;
  fo.threads = o.threads;
  const FlatResult fr = flat_map(l, static_cast<int>(items.size()), pick_rows(start, items), fo);
  std::vector<double> y(static_cast<std::size_t>(m.n) * 2);
  for (int i = 0; i < m.n; i++) {
    // Position of i's own place among the items fitted.
    const int rep = m.same_as[i];
    const std::size_t a = static_cast<std::size_t>(std::lower_bound(items.begin(), items.end(), rep) - items.begin());
    y[2 * static_cast<std::size_t>(i)] = fr.co_ords[2 * a];
    y[2 * static_cast<std::size_t>(i) + 1] = fr.co_ords[2 * a + 1];
  }
  m.map.dim = 2;
  m.map.result = flat_result(fr, y, m.n);
  m.map.co_ords = std::move(y);
  m.map.steps[0] = fr.evaluations[0];
  m.map.steps[1] = fr.evaluations[1];
  m.correlation_first = fr.correlation_first;
  m.evaluations[0] = fr.evaluations[0];
  m.evaluations[1] = fr.evaluations[1];
  m.map.seconds = seconds_since(t0);
}

}  // namespace

MapResult make_map(Data data, const MapOptions& given, MapObserver* observer, const Warn& warn) {
  // A stage that goes on through climbs without a settle rule settles as
  // affimap's would; its report then writes that rule out.
  MapOptions o = given;
  o.high.phase = with_default_settle(o.high.phase);
  o.map.phase = with_default_settle(o.map.phase);
  MapResult m;
  m.flat = o.flat;
  const bool force = o.flat == FlatFit::force;
  if ((o.high.second_phase || o.map.second_phase) && o.mode != Mode::square)
    throw Error("-g (a second phase without the pairs whose count is zero) needs square mode, -m2")
        .with_status_before("Cannot use -g unless in square mode");
  if (data.n < 3) throw Error(strformat("a map needs at least 3 items; the data has %d", data.n));
  if (o.via < 0 || o.via == 1)
    throw Error(strformat("--via=%d: the first fit needs at least 2 dimensions", o.via));
  if (!(o.corr_weight >= 0.0) || !std::isfinite(o.corr_weight))
    throw Error(strformat("--corr-weight=%g: the weight must be a finite number, 0 or more", o.corr_weight));
  if (!(o.perplexity >= 1.0) || !std::isfinite(o.perplexity))
    throw Error(strformat("--perplexity=%g: it must be a finite number, 1 or more", o.perplexity));
  const int asked = force && o.via == 0 ? 10 : o.via;
  const int via = std::min(asked, data.n - 1);
  m.via_fit = via > 0;
  if (m.via_fit && via < 2)
    throw Error(strformat("--via=%d: the first fit needs at least 2 dimensions", asked));
  const std::string data_name = o.data_name.empty() ? data.source : o.data_name;
  const bool reports = o.reports != MapOptions::Reports::none && m.via_fit;
  const bool whole = o.reports == MapOptions::Reports::whole;
  m.n = data.n;
  m.labels = data.labels;

  Data again;  // the 2-D force fit's own copy of the rows
  if (force) again = data;
  const Clock::time_point t0 = Clock::now();
  // The first fit runs by the accelerated fit when it goes on through
  // climbs and the options ask for it; the 2-D force fit never does.
  const bool fast = o.accelerated && o.high.phase.climbs == Climbs::continue_on;
  const FitOptions high_options = stage_options(o, o.high, via, fast);
  Fit high = start_fit(std::move(data), o.mode, m.via_fit ? via : 2, Start{o.seed, {}, {}});
  configure(high, high_options);

  // What both reports print between the settings and the log-affinity sum.
  SharedLines shared;
  shared.whole = whole;
  FitObserver* lines = reports ? &shared : nullptr;
  if (observer) observer->part(MapPart::affinities, 0);
  m.zeros = affinities(high, lines);
  if (observer) observer->part(MapPart::exponent, 0);
  m.exponent = route_exponent(high, o, m, m.via_fit, lines);
  if (force && !(m.exponent.bbb > 0.0))
    throw Error(strformat("the exponent is %f: a force fit with it would draw the least related items "
                          "closest; draw the map without --flat=force, or fix the exponent with -b4",
                          m.exponent.bbb));
  std::vector<double> processed;
  if (force) processed = high.ppaffinities;
  log_affinities(high, warn);
  m.logaff = pair_logaff(high);
  m.same_as = same_places(high, &m.duplicates);
  if (warn && !high.flat) warn(narrow_spread_warning(m.logaff, o.mode));
  if (m.zeros.at_one_place && m.zeros.zeros > 0 && warn)
    warn(runtext::left_out_warning("affimap-map", m.zeros, m.labels, m.n));
  m.affinity_seconds = seconds_since(t0);

  std::vector<unsigned char> left_out;
  if (m.via_fit) {
    if (observer) observer->part(MapPart::high, via);
    std::string* report0 = reports ? &m.reports[0] : nullptr;
    if (reports) {
      runtext::settings(m.reports[0], high_options, {data_name, nullptr}, m.n, high.items, via);
      m.reports[0] += shared.text;
      runtext::logaffsum(m.reports[0], high.logaffsum);
    }
    run_stage(high, high_options, o, observer, report0, m.high, nullptr, warn);
    left_out = std::move(high.left_out);
    high = Fit();  // the 2-D fit needs the memory
    m.start = start_layout(m.high, m.n, o.start_name, &m.start_share);
    m.start_bbb = m.exponent.bbb;
  } else {
    high = Fit();
    m.start_bbb = m.exponent.bbb > 0.0 ? m.exponent.bbb : 1.0;
    m.start = classical_scaling(m.logaff, m.n, m.start_bbb);
  }
  if (observer) observer->part(MapPart::map, 2);
  if (!force) {
    fit_flat(m, o, m.start);
  } else {
    const Clock::time_point t1 = Clock::now();
    const FitOptions map_options = stage_options(o, o.map, 2);
    Fit flat;
    try {
      flat = start_fit(std::move(again), o.mode, 2, Start{o.seed, {}, m.start});
    } catch (Error& e) {
      // The start is made here, not given: say where it came from.
      e.add_line("the 2-D fit starts from the first fit's layout on its two principal axes, as printed; two "
                 "items at one place there come from identical data rows or a first fit that collapsed: draw "
                 "the map without --flat=force, which places such items together");
      throw;
    }
    configure(flat, map_options);
    std::copy(processed.begin(), processed.end(), flat.ppaffinities.begin());
    processed = {};
    // The pairs the first fit left out stay out of the second.
    flat.left_out = std::move(left_out);
    flat.left_out_pairs = m.zeros.zeros;
    flat.bbb = m.exponent.bbb;
    log_affinities(flat);  // its warnings were given for the first fit
    if (reports) {
      runtext::settings(m.reports[1], map_options, {data_name, o.start_name.c_str()}, m.n, flat.items, 2);
      m.reports[1] += shared.text;
      runtext::logaffsum(m.reports[1], flat.logaffsum);
    }
    run_stage(flat, map_options, o, observer, reports ? &m.reports[1] : nullptr, m.map, &m.logaff, warn);
    m.map.seconds = seconds_since(t1);  // from its start, with its log affinities
  }

  m.faithfulness_k = std::min(10, m.n - 1);
  if (m.via_fit) m.faithfulness = faithfulness(m.high.co_ords, m.high.dim, m.map.co_ords, 2, m.n, m.faithfulness_k);
  m.kept = kept_share(m.logaff, m.map.co_ords, m.n, m.faithfulness_k);
  return m;
}

}  // namespace affimap
