// affimap._core: the library's fit for Python, numpy arrays in and out.
//
// The package (python/affimap/__init__.py) checks and converts the
// arguments; this module runs the same chain of library calls as the
// command line, with the GIL released, so a fit gives the command line's
// bits and two fits may run at once on two Python threads.  affimap::Error
// becomes affimap.Error (a ValueError) with the command line's message, and
// the error's fields as its attributes.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "affimap/stages.h"
#ifdef AFFIMAP_HAVE_MAP
#include <cstdlib>
#include <sstream>

#include "affimap/map.h"
#include "axes.h"
#include "groups.h"
#include "htmlmap.h"
#include "png.h"
#include "svgmap.h"
#endif
#include "format.h"
#include "io.h"
#include "runtext.h"
#include "text.h"

namespace py = pybind11;

namespace {

using Array = py::array_t<double, py::array::c_style | py::array::forcecast>;

// ---- arguments ------------------------------------------------------------------

affimap::Data data_of(const Array& a, std::vector<std::string> labels, const std::string& source,
                      affimap::Mode mode) {
  // This has to come first, because the column count read below exists only in a 2-D array.
  if (a.ndim() != 2)
    throw inputerror(source.c_str(), 0,
                     "the data is a %d-dimensional array (expected a 2-D array: a row of values per item)",
                     static_cast<int>(a.ndim()));
  const py::ssize_t rows = a.shape(0), cols = a.shape(1);
  const py::ssize_t limit = 2147483647;
  // Counts beyond the range of int are replaced by 0 or -1 before the cast, which could otherwise
  // wrap round to a plausible number. headerok() then judges the replacement.
  const int n = rows > limit ? 0 : static_cast<int>(rows);
  const int items = cols > limit ? -1 : static_cast<int>(cols);
  affimap::Error err;
  if (!headerok(source.c_str(), n, items, static_cast<int>(mode), &err)) throw err;
  // The Array type guarantees contiguous rows of doubles, so a flat copy keeps the item order. The
  // fit works on this copy without the GIL, and Python code may change its own array meanwhile.
  std::vector<double> values(a.data(), a.data() + a.size());
  return affimap::make_data(n, items, std::move(values), std::move(labels), source);
}

// Finds the kernels by the library's own names for them. A known name that this processor cannot
// run and an unknown name are refused with different messages.
affimap::Kernels kernels_of(const std::string& name) {
  for (affimap::Kernels k : {affimap::Kernels::automatic, affimap::Kernels::plain, affimap::Kernels::sse2,
                             affimap::Kernels::avx2})
    if (name == affimap::kernels_name(k)) {
      if (!affimap::kernels_supported(k))
        throw affimap::Error("kernels \"" + name + "\" do not run on this processor");
      return k;
    }
  throw affimap::Error("kernels \"" + name + "\" (expected automatic, plain, sse2 or avx2)");
}

// The arguments of a fit, checked by the package.
struct FitArgs {
  // The number of an affimap::Mode. It is cast without a range check here.
  int mode = 1;
  int dim = 10;
  std::string exponent = "automatic";  // "automatic", "derive" or "fixed" (ExponentRule)
  int seed = 0;
  double alpha = 0.1;
  double momentum = 0.0;
  int iterations = 50000;
  double settle = 0.0;
  int settle_window = 100;
  bool climbs_continue = false;
  bool lbfgs = false;  // each phase by the accelerated fit (run_phase_accelerated)
  // When set, fit() requires exactly one row per item and as many columns as the dimension the fit
  // really uses.
  std::optional<Array> start;  // a layout, n x dim
  std::string start_path;      // or a co-ordinates file
  bool second_phase = false;
  bool leave_out_zeros = false;  // square mode's pairs of affinity 0 left out, else refused
  bool verbose = false;
  // A Python reference, so a FitArgs must be made, copied and destroyed with the GIL held.
  py::object callback = py::none();  // None: no callback
  // Must be at least 1, because Progress takes the step number modulo this value.
  int callback_every = 1;
  int threads = 0;
  std::string kernels = "automatic";
};

// ---- progress -------------------------------------------------------------------


// Progress lines to sys.stderr (so that notebooks and pytest see them),
// the callback every `every` steps, and Ctrl-C now and then.  Runs with
// the GIL released and takes it only for those.  Made and destroyed with
// the GIL held, since it holds the callback.
#ifdef AFFIMAP_HAVE_MAP
using ObserverBase = affimap::MapObserver;
#else
using ObserverBase = affimap::FitObserver;
#endif

// The library calls these methods from inside a fit. Each one formats its line with the runtext
// functions the command line uses, then hands it to say(). An exception from the callback or from
// Ctrl-C unwinds through the library's fit and ends it.
struct Progress : ObserverBase {
  bool verbose;
  py::object callback;
  int every;
  std::string lines;  // the lines of the call under way, reused
  Progress(bool v, py::object c, int e) : verbose(v), callback(std::move(c)), every(e) {}

  void say(const std::string& text) const {
    // Tested before the GIL is taken, so that a quiet run never waits for another Python thread
    // just to say nothing.
    if (!verbose) return;
    py::gil_scoped_acquire gil;
    // sys.stderr is looked up at every call, so a stream that was replaced during the run is the
    // one written to.
    py::module_::import("sys").attr("stderr").attr("write")(text);
  }
  // Says the command line's lines that f appends.
  template <class F>
  void say_text(F&& f) {
    if (!verbose) return;
    lines.clear();
    f(lines);
    say(lines);
  }
  void exponent(const affimap::Exponent& e) override {
    say_text([&](std::string& t) { runtext::exponent(t, e); });
  }
  void logaffsum(double sum) override {
    say_text([&](std::string& t) { runtext::logaffsum(t, sum); });
  }
  void second_phase(const affimap::SecondPhase& second) override {
    say_text([&](std::string& t) { runtext::second_phase(t, second); });
  }
  // Most steps return without touching the GIL. With every = 100 the callback runs at steps 100,
  // 200 and 300, while steps 256 and 512 take the GIL only to look for signals. Without a callback
  // the signals are still checked every 256 steps.
  void stepped(int, int step, const affimap::Step& r) override {
    say_text([&](std::string& t) { runtext::step(t, r); });
    const bool call = !callback.is_none() && step % every == 0;
    if (!call && step % 256 != 0) return;
    py::gil_scoped_acquire gil;
    // Python only notes Ctrl-C until a check like this one runs its handler. A nonzero result
    // means the handler raised, and error_already_set carries that exception out of the fit.
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    if (call) callback(step, r.force, r.aaa);
  }
  void settled(double force, const affimap::PhaseRules& rules) override {
    say_text([&](std::string& t) { runtext::settled(t, force, rules); });
  }
  // The accelerated fit: a line and a callback (refresh, force, aaa) per
  // refresh of its targets.
  void refreshed(int, const affimap::Refresh& r) override {
    say_text([&](std::string& t) { runtext::refresh(t, r); });
    const bool call = !callback.is_none() && r.number % every == 0;
    // Unlike stepped(), this takes the GIL and checks for signals at every refresh, whether or not
    // the callback is due.
    py::gil_scoped_acquire gil;
    if (PyErr_CheckSignals() != 0) throw py::error_already_set();
    if (call) callback(r.number, r.force, r.aaa);
  }
  void ran_away(double force, int lowest_step, double lowest_force) override {
    say_text([&](std::string& t) { runtext::ran_away(t, force, lowest_step, lowest_force); });
  }
  void not_finite(int step, const char* quantity, double value, int back_to) override {
    say_text([&](std::string& t) { runtext::not_finite(t, step, quantity, value, back_to); });
  }
#ifdef AFFIMAP_HAVE_MAP
  // Announces the two fits of the route to a map and passes over its other parts in silence.
  void part(affimap::MapPart p, int dim) override {
    if (p == affimap::MapPart::high || p == affimap::MapPart::map)
      say("Fit in " + std::to_string(dim) + " dimensions\n");
  }
#endif
};

// The words that the ended lists of fit() and make_map() give to Python, so changing one changes
// what callers compare with. The empty string is only for a value outside the enumeration.
const char* end_name(affimap::Ending e) {
  switch (e) {
    case affimap::Ending::iterations: return "iterations";
    case affimap::Ending::climbed: return "climbed";
    case affimap::Ending::still: return "still";
    case affimap::Ending::settled: return "settled";
    case affimap::Ending::ran_away: return "ran away";
    case affimap::Ending::not_finite: return "not finite";
  }
  return "";
}

// ---- the calls ------------------------------------------------------------------

py::array_t<double> matrix(int rows, int cols) { return py::array_t<double>({rows, cols}); }

// The length comes from the array, so from must point to at least as many doubles as a holds. No
// Python object is created here, which lets affinities() and fit() call it with the GIL released.
void copy_into(py::array_t<double>& a, const double* from) {
  std::memcpy(a.mutable_data(), from, static_cast<std::size_t>(a.size()) * sizeof(double));
}

// A fit that only computes affinities: its layout is a line of distinct
// points, which start_fit needs and nothing here uses.
affimap::Fit affinity_fit(affimap::Data data, affimap::Mode mode) {
  affimap::Start start;
  // The size is read from data before data is moved into start_fit() below. Item i is placed at
  // co-ordinate i, which keeps all points distinct in the single dimension.
  start.co_ords.resize(static_cast<std::size_t>(data.n));
  for (int i = 0; i < data.n; i++) start.co_ords[i] = i;
  return affimap::start_fit(std::move(data), mode, 1, std::move(start));
}

// Runs only the affinity stages of a fit: the rows are checked, a fit with a dummy layout is made,
// and its matrix is copied out once raw and once processed.
py::tuple affinities(const Array& values, int mode_number, std::vector<std::string> labels,
                     const std::string& source, int threads) {
  const auto mode = static_cast<affimap::Mode>(mode_number);
  affimap::Data data = data_of(values, std::move(labels), source, mode);
  const int n = data.n;
  // Allocating numpy arrays needs the GIL, so both results are created before it is released and
  // only filled afterwards.
  py::array_t<double> raw = matrix(n, n), processed = matrix(n, n);
  std::string warnings;
  {
    py::gil_scoped_release release;
    affimap::check_data(data, mode, [&](const std::string& s) { warnings += s; });
    affimap::Fit fit = affinity_fit(std::move(data), mode);
    fit.threads = threads;
    affimap::raw_affinities(fit);
    // Both stages leave their result in the same matrix, so the raw values must be copied out
    // before process_affinities() runs.
    copy_into(raw, fit.ppaffinities.data());
    affimap::process_affinities(fit);
    copy_into(processed, fit.ppaffinities.data());
  }
  return py::make_tuple(raw, processed, warnings);
}

// The exponent's rule by its name, as the package passes it.
affimap::ExponentRule exponent_rule(const std::string& name) {
  // The names must match exactly. Any other string is refused, not read as automatic.
  if (name == "automatic") return affimap::ExponentRule::automatic;
  if (name == "derive") return affimap::ExponentRule::derive;
  if (name == "fixed") return affimap::ExponentRule::fixed;
  throw affimap::Error("exponent rule \"" + name + "\" (expected automatic, derive or fixed)");
}

// The raw and processed affinities of a fit, copied as they are made.
struct Keep : Progress {
  py::array_t<double>* raw;
  py::array_t<double>* processed;
  Keep(const FitArgs& a, py::array_t<double>* r, py::array_t<double>* p)
      : Progress(a.verbose, a.callback, a.callback_every), raw(r), processed(p) {}
  // The library calls this once the raw matrix is there, with done false, and again with done true
  // for the processed one. The view m is copied at once, and the target array must be at least as
  // large.
  void affinities(bool done, std::span<const double> m, int) override {
    std::memcpy((done ? processed : raw)->mutable_data(), m.data(), m.size() * sizeof(double));
  }
};

// Turns the arguments into the library's options, runs the whole fit without the GIL, and copies
// everything wanted out of the run before it is destroyed. The dict is built last, with the GIL
// held again.
py::dict fit(const Array& values, std::vector<std::string> labels, const std::string& source, const FitArgs& a) {
  const auto mode = static_cast<affimap::Mode>(a.mode);
  affimap::Data data = data_of(values, std::move(labels), source, mode);
  const int n = data.n;
  // The dimension the library settles on for n items, which need not be the one asked for. The
  // start layout's check and the size of the coords array both use this value and not a.dim.
  const int dim = affimap::fit_dimension(n, a.dim);
  affimap::FitOptions o;
  o.mode = mode;
  o.dim = dim;
  o.start.seed = a.seed;
  o.start.path = a.start_path;
  if (a.start) {
    if (a.start->ndim() != 2 || a.start->shape(0) != n || a.start->shape(1) != dim)
      throw affimap::Error(strformat("the start layout must be an array of %d rows of %d co-ordinates", n, dim));
    // The start layout is contiguous row by row, so the flat copy keeps item i's co-ordinates
    // together at i * dim.
    o.start.co_ords.assign(a.start->data(), a.start->data() + a.start->size());
  }
  o.exponent = exponent_rule(a.exponent);
  o.zeros = a.leave_out_zeros ? affimap::Zeros::leave_out : affimap::Zeros::refuse;
  o.method = a.lbfgs ? affimap::FitMethod::lbfgs : affimap::FitMethod::steps;
  o.phase.iterations = a.iterations;
  o.phase.alphafactor = a.alpha;
  o.phase.momentum = a.momentum;
  o.phase.settle = a.settle;
  o.phase.settle_window = a.settle_window;
  o.phase.climbs = a.climbs_continue ? affimap::Climbs::continue_on : affimap::Climbs::end;
  // The same limit serves both methods: it bounds the steps of the plain fit above and the passes
  // of the accelerated one here.
  o.accel.passes = a.iterations;
  o.second_phase = a.second_phase;
  o.threads = a.threads;
  o.kernels = kernels_of(a.kernels);

  // Created while the GIL is still held. The progress observer fills raw and processed during the
  // fit, and coords and distances are copied in once it has ended.
  py::array_t<double> raw = matrix(n, n), processed = matrix(n, n), coords = matrix(n, dim),
                      distances = matrix(n, n);
  std::string warnings;
  const affimap::Warn warn = [&](const std::string& s) { warnings += s; };
  Keep progress(a, &raw, &processed);
  std::vector<int> steps;
  std::vector<std::string> ended;
  affimap::Exponent e;
  affimap::Result r;
  {
    py::gil_scoped_release release;
    affimap::check_data(data, mode, warn);
    affimap::FitRun run = affimap::fit(std::move(data), o, &progress, warn);
    // r outlives run, but its layout and distances are only views into the fit that run holds.
    // They must be copied before this block closes, and the views are emptied at its end.
    r = run.result;
    e = run.exponent;
    // The command line's warning of a phase that a climb ended early.
    const std::string early = runtext::early_end(run.ends, r.correlation, r.bbb);
    if (!early.empty()) warn(early);
    // The closing model line goes through say_text() like the lines of the steps, so it too
    // appears only when verbose is set.
    progress.say_text([&](std::string& t) { runtext::model(t, r); });
    copy_into(coords, r.co_ords.data());
    copy_into(distances, r.distances.data());
    for (const affimap::PhaseEnd& end : run.ends) {
      steps.push_back(end.moves);
      ended.push_back(end_name(end.ending));
    }
    // A second phase that was asked for but not run still gets an entry, so steps and ended stay
    // equally long and show why the phase is missing.
    if (run.second_skipped) {
      steps.push_back(0);
      ended.push_back("skipped");
    }
    r.logdist = {};  // views of the fit, which ends here
    r.logaff = {};
    r.co_ords = {};
    r.distances = {};
  }
  py::dict d;
  d["coords"] = coords;
  d["distances"] = distances;
  d["raw_affinities"] = raw;
  d["affinities"] = processed;
  d["aaa"] = r.aaa;
  d["exp_aaa"] = r.exp_aaa;
  d["bbb"] = r.bbb;
  d["correlation"] = r.correlation;
  d["exponent_derived"] = e.derived;
  d["triangle"] = py::make_tuple(e.t0, e.t1, e.t2);
  d["maxd"] = py::make_tuple(r.maxd, r.maxi, r.maxj);
  d["mind"] = py::make_tuple(r.mind, r.mini, r.minj);
  d["steps"] = steps;
  d["ended"] = ended;
  d["warnings"] = warnings;
  return d;
}


#ifdef AFFIMAP_HAVE_MAP
// ---- the map --------------------------------------------------------------------

// A stage's rules as a dict of fit()'s keywords, and back.
py::dict rules_dict(const affimap::StageRules& r) {
  // The keys here and in stage_rules() must stay the same, since the package can take these
  // defaults, change some and hand them back to make_map().
  py::dict d;
  d["max_steps"] = r.phase.iterations;
  d["alpha"] = r.phase.alphafactor;
  d["momentum"] = r.phase.momentum;
  // A settle value of 0 means the rule is off, which Python sees as None. stage_rules() turns None
  // back into 0.
  d["settle"] = r.phase.settle > 0.0 ? py::object(py::float_(r.phase.settle)) : py::object(py::none());
  d["settle_window"] = r.phase.settle_window;
  d["climbs"] = r.phase.climbs == affimap::Climbs::end ? "end" : "continue";
  d["second_phase"] = r.second_phase;
  return d;
}

// Needs the GIL, as it reads Python objects. A value of the wrong type raises when it is cast, and
// a missing key raises when it is read.
affimap::StageRules stage_rules(const py::dict& d) {
  affimap::StageRules r;
  r.phase.iterations = d["max_steps"].cast<int>();
  r.phase.alphafactor = d["alpha"].cast<double>();
  r.phase.momentum = d["momentum"].cast<double>();
  r.phase.settle = d["settle"].is_none() ? 0.0 : d["settle"].cast<double>();
  r.phase.settle_window = d["settle_window"].cast<int>();
  // Only the exact word end selects that rule. Any other string means that the fit continues after
  // a climb.
  r.phase.climbs = d["climbs"].cast<std::string>() == "end" ? affimap::Climbs::end : affimap::Climbs::continue_on;
  r.second_phase = d["second_phase"].cast<bool>();
  return r;
}

py::dict map_defaults() {
  py::dict d;
  d["high"] = rules_dict(affimap::default_high_rules());
  d["final"] = rules_dict(affimap::default_map_rules());
  return d;
}

// v must hold at least rows * cols values, stored row by row. The result is a copy that does not
// depend on v.
py::array_t<double> matrix_of(const std::vector<double>& v, int rows, int cols) {
  py::array_t<double> a = matrix(rows, cols);
  copy_into(a, v.data());
  return a;
}

py::dict stage_dict(const affimap::MapStage& st, int n) {
  py::dict d;
  d["coords"] = matrix_of(st.co_ords, n, st.dim);
  d["aaa"] = st.result.aaa;
  d["exp_aaa"] = st.result.exp_aaa;
  d["bbb"] = st.result.bbb;
  d["correlation"] = st.result.correlation;
  d["maxd"] = py::make_tuple(st.result.maxd, st.result.maxi, st.result.maxj);
  d["mind"] = py::make_tuple(st.result.mind, st.result.mini, st.result.minj);
  std::vector<int> moves, steps;
  std::vector<std::string> ended;
  // Only the first st.phases entries of steps and ends are read, so a stage without a second phase
  // gives lists of length one.
  for (int p = 0; p < st.phases; p++) {
    steps.push_back(st.steps[p]);
    moves.push_back(st.ends[p].moves);
    ended.push_back(end_name(st.ends[p].ending));
  }
  d["steps"] = moves;  // as fit() counts them: the steps that moved the layout
  d["all_steps"] = steps;
  d["ended"] = ended;
  d["seconds"] = st.seconds;
  return d;
}

// The wording tells two things apart: whether the exponent was derived or fixed, and whether a
// rule or the caller's option decided it.
const char* exponent_from_name(affimap::ExponentFrom f) {
  switch (f) {
    case affimap::ExponentFrom::derived_by_rule: return "derived by rule";
    case affimap::ExponentFrom::fixed_by_rule: return "fixed by rule";
    case affimap::ExponentFrom::derived_by_option: return "derived";
    case affimap::ExponentFrom::fixed_by_option: return "fixed";
  }
  return "";
}

// The counterpart of fit() for the route to a 2-D map: an optional fit in more dimensions, then
// the final one. Options are read from Python objects first, the library runs without the GIL, and
// its result is turned into a dict afterwards.
py::dict make_map(const Array& values, std::vector<std::string> labels, const std::string& source, int mode_number,
                  int via, const std::string& exponent, int seed, const py::dict& high, const py::dict& final,
                  bool leave_out_zeros, bool verbose, py::object callback, int callback_every, int threads, const std::string& kernels,
                  const std::string& flat, double corr_weight, double perplexity, bool standardise, bool accelerated) {
  const auto mode = static_cast<affimap::Mode>(mode_number);
  affimap::Data data = data_of(values, std::move(labels), source, mode);
  affimap::MapOptions o;
  o.mode = mode;
  o.via = via;
  // Any name other than force or correlation selects the neighbours fit, so a misspelt name is not
  // refused here. The dict's flat entry repeats the string as it was passed.
  o.flat = flat == "force" ? affimap::FlatFit::force
           : flat == "correlation" ? affimap::FlatFit::correlation
                                   : affimap::FlatFit::neighbours;
  o.corr_weight = corr_weight;
  o.perplexity = perplexity;
  o.standardise = standardise;
  o.accelerated = accelerated;
  o.exponent = exponent_rule(exponent);
  o.seed = seed;
  // Both dicts are converted here, before the GIL is released, so that the library sees only plain
  // C++ values.
  o.high = stage_rules(high);
  o.map = stage_rules(final);
  o.zeros = leave_out_zeros ? affimap::Zeros::leave_out : affimap::Zeros::refuse;
  o.threads = threads;
  o.kernels = kernels_of(kernels);
  std::string warnings;
  const affimap::Warn warn = [&](const std::string& s) { warnings += s; };
  // Takes over the callback reference. It is declared outside the block below so that it is
  // destroyed after the GIL has been taken again.
  Progress progress(verbose, std::move(callback), callback_every);
  affimap::MapResult m;
  {
    py::gil_scoped_release release;
    affimap::check_data(data, mode, warn);
    m = affimap::make_map(std::move(data), o, &progress, warn);
  }
  // The warning about pairs left out is put in front of those gathered during the run. It is not
  // given when the library reports the zeros as lying at one place.
  if (m.zeros.zeros > 0 && !m.zeros.at_one_place) warnings = runtext::left_out_warning("affimap", m.zeros, m.labels, m.n, "both fits") + warnings;
  py::dict d;
  d["coords"] = matrix_of(m.map.co_ords, m.n, 2);
  // Without a fit in more dimensions there is no such layout, and both this entry and high below
  // are None, not empty arrays.
  d["high_coords"] = m.via_fit ? py::object(matrix_of(m.high.co_ords, m.n, m.high.dim)) : py::object(py::none());
  d["start"] = matrix_of(m.start, m.n, 2);
  d["start_share"] = m.start_share;
  d["high"] = m.via_fit ? py::object(stage_dict(m.high, m.n)) : py::object(py::none());
  d["final"] = stage_dict(m.map, m.n);
  d["flat"] = flat;
  d["correlation_first"] = m.correlation_first;
  d["passes"] = py::make_tuple(m.evaluations[0], m.evaluations[1]);
  d["duplicates"] = m.duplicates;
  d["same_as"] = m.same_as;
  d["kept"] = m.kept;
  d["start_bbb"] = m.start_bbb;
  d["bbb"] = m.exponent.bbb;
  d["exponent_derived"] = m.exponent.derived;
  d["triangle"] = py::make_tuple(m.exponent.t0, m.exponent.t1, m.exponent.t2);
  d["exponent_from"] = exponent_from_name(m.exponent_from);
  d["exponent_why"] = m.exponent_why;
  d["faithfulness"] = m.faithfulness;
  d["faithfulness_k"] = m.faithfulness_k;
  d["left_out_pairs"] = m.zeros.zeros;
  d["affinity_seconds"] = m.affinity_seconds;
  // Given no owner for the memory, py::array_t copies the values. That is needed here, because m
  // is destroyed when this function returns.
  d["log_affinities"] = py::array_t<double>(static_cast<py::ssize_t>(m.logaff.size()), m.logaff.data());
  d["warnings"] = warnings;
  return d;
}

// ---- drawing ----------------------------------------------------------------

// Every item's group: names given item by item (read as a groups file of
// one name per line), or the first capture of `group_by` in each label.
plot::Groups groups_of(const std::vector<std::string>& labels, const std::optional<std::vector<std::string>>& names,
                       const std::optional<std::string>& group_by) {
  // If both ways are given, group_by wins. If neither is, names would be dereferenced while empty,
  // so the caller must set one of them, as draw_svg() makes sure.
  if (group_by) return plot::groupsbylabel(plot::groupregex(*group_by), *group_by, labels, "(labels)");
  std::string lines;
  for (const std::string& g : *names) {
    // The names are read back one line per item. A name such as "a\nb" would take up two lines and
    // shift the group of every later item by one, so line breaks are refused first.
    if (g.find_first_of("\r\n") != std::string::npos)
      throw affimap::Error::in("groups", 0,
                               "group name '" + escaped(g.c_str()) +
                                   "' holds a line break: give each group a one-line name");
    lines += g + "\n";
  }
  std::istringstream in(lines);
  return plot::readgroups(in, "groups", labels);
}

// The SVG map of a layout (or with `page` the interactive HTML page that
// holds it), as affimap-map draws its map (2 dimensions, its
// own axes) and affimap-plot a run's layout (its principal axes above 2
// dimensions): the same document for the same layout and options.  The
// pair log affinities pass through "%f", as the programs read them from a
// report.
std::string draw_svg(const Array& coords, std::vector<std::string> labels, const Array& logaff, int mode_number,
                     double aaa, double exp_aaa, double bbb, double correlation, const std::string& title, long lines,
                     int label_mode, int width, std::optional<std::vector<std::string>> groups,
                     std::optional<std::string> group_by, bool page) {
  static const char* const kModes[] = {"correlation", "square", "affinities", "measurements", "distances"};
  plot::Result r;
  r.n = static_cast<int>(coords.shape(0));
  r.dim = static_cast<int>(coords.shape(1));
  // Modes count from 1, so mode 2 picks "square". The number must lie between 1 and 5, since it is
  // used as an index without a check.
  r.mode = std::string("Mode is ") + kModes[mode_number - 1];
  // Rebuilds the model line in the form a report has it, with six decimals, since the map prints
  // that text.
  r.model = strformat("aaa: %f (%f), bbb: %f, correlation %f", aaa, exp_aaa, bbb, correlation);
  r.coords.assign(coords.data(), coords.data() + coords.size());
  r.logaff.resize(static_cast<std::size_t>(logaff.size()));
  char b[out::kMax + 1];
  for (std::size_t k = 0; k < r.logaff.size(); k++) {
    // put_fixed() returns the length it wrote, which is where the terminator goes; the buffer has
    // one extra byte for it. A value of 1.1755733 is written as 1.175573 and read back as that, so
    // later ties and line choices match those made from a report.
    b[out::put_fixed(b, logaff.data()[k], 6, 0)] = '\0';
    r.logaff[k] = std::strtod(b, nullptr);
  }
  // Gives exactly one label per item: a short list is filled up with empty labels and a long one
  // is cut.
  labels.resize(static_cast<std::size_t>(r.n));
  plot::SvgOptions opt;
  opt.title = title;
  opt.lines = lines;
  opt.labels = static_cast<plot::LabelMode>(label_mode);
  opt.width = width;
  // Above two dimensions the first two columns alone could miss most of the spread, so the
  // principal axes are used. A layout of one or two dimensions keeps its own axes, and min() stops
  // a single column from being read as two.
  const plot::View view = r.dim > 2 ? plot::principalaxes(r.coords, r.n, r.dim, 2)
                                    : plot::firstaxes(r.coords, r.n, r.dim, std::min(r.dim, 2));
  plot::Groups g;
  if (groups || group_by) g = groups_of(labels, groups, group_by);
  // Points into g, which therefore has to live until the document is made. A null pointer means a
  // map without groups.
  const plot::Groups* grouped = groups || group_by ? &g : nullptr;
  return page ? plot::makehtml(r, view, labels, opt, grouped) : plot::makesvg(r, view, labels, opt, grouped);
}

// The PNG of an SVG document at `dpi`, as affimap-map -o map.png writes it.
py::bytes svg_to_png(const std::string& svg, int dpi) {
  std::string error;
  std::string png;
  {
    py::gil_scoped_release release;
    png = plot::svgtopng(svg, dpi, &error);
  }
  if (png.empty()) throw affimap::Error("cannot draw the map as PNG: " + error);
  return py::bytes(png);
}
#endif

}  // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The compiled core of affimap: see the affimap package.";
  m.attr("__version__") = AFFIMAP_VERSION;

  // Created once and kept for the life of the process, like the module.
  static py::handle error = py::exception<affimap::Error>(m, "Error", PyExc_ValueError).release();
  // The class is created inside _core, but tracebacks should show the name users import,
  // affimap.Error.
  error.attr("__module__") = "affimap";
  error.attr("__doc__") = "A refusal of the fit, with the message the command line prints for it.";
  // What the error knew of the fault; the package's own refusals have none.
  error.attr("file") = "";
  error.attr("line") = 0;
  error.attr("item") = -1;
  error.attr("value") = "";
  error.attr("output") = "";
  // An exception of another type leaves the lambda through the rethrow, and pybind11 passes it on
  // to the next translator. The lambda captures nothing, as pybind11 needs a plain function here,
  // and so reaches the class through the static handle.
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      if (p) std::rethrow_exception(p);
    } catch (const affimap::Error& e) {
      // The command line's message, as affimap prints it, without the
      // bare status lines that some refusals add before or after it.
      std::string text = e.text("affimap", false);
      // Removes the newline that ends the printed message, as a Python exception's text has none.
      text.pop_back();
      // Calling the class makes an instance, and the fields are set on that instance. They hide
      // the class's defaults set above without changing them for other errors.
      py::object exc = py::reinterpret_borrow<py::object>(error)(text);
      exc.attr("file") = e.file();
      exc.attr("line") = e.line();
      exc.attr("item") = e.item();
      exc.attr("value") = e.value();
      exc.attr("output") = e.output();
      PyErr_SetObject(error.ptr(), exc.ptr());
    }
  });

  // Python makes a FitArgs with the defaults of the struct and sets attributes one by one. A new
  // field needs its own line here, since assigning a name that is not listed raises
  // AttributeError.
  py::class_<FitArgs>(m, "FitArgs")
      .def(py::init<>())
      .def_readwrite("mode", &FitArgs::mode)
      .def_readwrite("dim", &FitArgs::dim)
      .def_readwrite("exponent", &FitArgs::exponent)
      .def_readwrite("seed", &FitArgs::seed)
      .def_readwrite("alpha", &FitArgs::alpha)
      .def_readwrite("momentum", &FitArgs::momentum)
      .def_readwrite("iterations", &FitArgs::iterations)
      .def_readwrite("settle", &FitArgs::settle)
      .def_readwrite("settle_window", &FitArgs::settle_window)
      .def_readwrite("climbs_continue", &FitArgs::climbs_continue)
      .def_readwrite("lbfgs", &FitArgs::lbfgs)
      .def_readwrite("start", &FitArgs::start)
      .def_readwrite("start_path", &FitArgs::start_path)
      .def_readwrite("second_phase", &FitArgs::second_phase)
      .def_readwrite("leave_out_zeros", &FitArgs::leave_out_zeros)
      .def_readwrite("verbose", &FitArgs::verbose)
      .def_readwrite("callback", &FitArgs::callback)
      .def_readwrite("callback_every", &FitArgs::callback_every)
      .def_readwrite("threads", &FitArgs::threads)
      .def_readwrite("kernels", &FitArgs::kernels);

  m.def("affinities", &affinities, py::arg("values"), py::arg("mode"), py::arg("labels"), py::arg("source"),
        py::arg("threads") = 0,
        "(raw, processed, warnings): the pair-affinity matrices of the data rows.");
  // The values pass through the Array type, so a list, an integer array or one in column order is
  // converted to rows of doubles before fit() sees it.
  m.def("fit", &fit, py::arg("values"), py::arg("labels"), py::arg("source"), py::arg("args"),
        "The fit as a dict of arrays and numbers; the GIL is released while it runs.");
#ifdef AFFIMAP_HAVE_MAP
  // From here on the functions exist only in a build with the map, so the package has to find out
  // whether the module has them before it calls them.
  m.def("map_defaults", &map_defaults, "The rules of the route's two fits: {'high': {...}, 'final': {...}}.");
  m.def("make_map", &make_map, py::arg("values"), py::arg("labels"), py::arg("source"), py::arg("mode"),
        py::arg("via"), py::arg("exponent"), py::arg("seed"), py::arg("high"), py::arg("final"), py::arg("leave_out_zeros"), py::arg("verbose"),
        py::arg("callback"), py::arg("callback_every"), py::arg("threads"), py::arg("kernels"), py::arg("flat"),
        py::arg("corr_weight"), py::arg("perplexity"), py::arg("standardise"), py::arg("accelerated"),
        "The route to a 2-D map as a dict; the GIL is released while it runs.");
  m.def("draw_svg", &draw_svg, py::arg("coords"), py::arg("labels"), py::arg("logaff"), py::arg("mode"),
        py::arg("aaa"), py::arg("exp_aaa"), py::arg("bbb"), py::arg("correlation"), py::arg("title"),
        py::arg("lines"), py::arg("label_mode"), py::arg("width"), py::arg("groups"), py::arg("group_by"),
        py::arg("page") = false,
        "The SVG map of a layout, as affimap-map and affimap-plot draw it (page: the interactive HTML page).");
  m.def("svg_to_png", &svg_to_png, py::arg("svg"), py::arg("dpi"),
        "The PNG picture of an SVG document at dpi dots per inch (96: one pixel per SVG pixel).");
  // The order is lowest, highest, then the resolution at which one SVG pixel becomes one picture
  // pixel. The package can check dpi against these limits without a copy of the numbers.
  m.attr("PNG_DPI") = py::make_tuple(plot::kMinDpi, plot::kMaxDpi, plot::kSvgDpi);
#endif
}
