// A good 2-D map of a data set in one call: the route of affimap-map.
//
//     affimap::Data data = affimap::load_data("digits.txt", affimap::Mode::correlation, warn);
//     affimap::check_data(data, affimap::Mode::correlation, warn);
//     affimap::MapOptions o;                     // mode correlation, the neighbourhood map
//     affimap::MapResult m = affimap::make_map(std::move(data), o, nullptr, warn);
//     // m.map.co_ords: n rows of 2 co-ordinates; m.map.result.correlation, ...
//
// The affinities and the exponent are computed once.  The map then starts
// from the classical scaling of the dissimilarities affinity^(-1/bbb) (or,
// with `via`, from the principal axes of a fit in `via` dimensions) and is
// fitted in two dimensions by one of three methods (MapOptions::flat):
//
// - neighbours (the default): the layout whose log distances correlate best
//   with the log affinities, then the one that also keeps each item's
//   nearest neighbours (a Student-t neighbourhood fit, as t-SNE's) with
//   that correlation held as a penalty;
// - correlation: the first of those alone;
// - force: affimap's own force fit in 2 dimensions from the principal axes
//   of the `via`-dimensional fit (10 unless given).  Its result equals, bit
//   for bit, that of the four commands
//       affimap OPTS -dVIA DATA > high.out
//       affimap-plot --format=coords high.out DATA > start.txt
//       affimap OPTS -d2 -c start.txt DATA > run.out
//       affimap-plot [drawing options] run.out DATA > map.svg
//   where OPTS are the options each stage's settings stand for (see
//   MapOptions): the layout passes through the same decimal forms on the
//   way, the report's "%f" co-ordinates and the start file's "%.17g" values.
//
// The first two are deterministic too: the same data and options give the
// same bits on any number of threads.
//
// Errors throw affimap::Error (affimap/error.h), whose text("affimap-map",
// false) is what the command line prints; warnings go to the Warn callback.  Nothing is printed and the
// process is never ended.  Calls share nothing but the thread pool and may
// run at once on different threads (see affimap.h).
#pragma once

#include <string>
#include <vector>

#include "affimap/affimap.h"

namespace affimap {

// The rules of one stage's fit: those of its phases (affimap's -i, -a, -s,
// --settle and the climbing rule) and whether square mode adds the second
// phase without the zero-count pairs (affimap's -g).
struct StageRules {
  PhaseRules phase;
  bool second_phase = false;
};

// The rules the route uses unless told otherwise: the high-dimensional fit
// goes on through climbing steps until its force settles (1e-4 over 100
// steps); the 2-D fit, which starts from a good layout, ends at its first
// climbing step.  make_map runs the rules as they are given (affimap-map,
// like affimap, adds --settle=1e-4,100 to a stage that goes on through
// climbs without a settle rule).
StageRules default_high_rules();
StageRules default_map_rules();

// How the 2-D map is fitted (see above).
enum class FlatFit { neighbours, correlation, force };

struct MapOptions {
  Mode mode = Mode::correlation;
  FlatFit flat = FlatFit::neighbours;
  // Measurement mode: standardise the columns (affimap's --scale).
  bool standardise = true;
  // Weight of the correlation beside the neighbourhoods (FlatFit::neighbours),
  // per item, and the neighbourhoods' perplexity (their effective number of
  // neighbours; at most (n - 1) / 3 is used).
  double corr_weight = 0.01;
  double perplexity = 20.0;
  // L-BFGS iterations of the correlation fit and of the neighbourhood fit
  // (which first runs 100 with a quarter of the correlation's weight).
  int correlation_iterations = 100;
  int neighbour_iterations = 200;
  // Dimensions of a first fit whose principal axes start the map: at most
  // n - 1 (a larger value is taken as n - 1), at least 2; 0 means none
  // (the map starts from the classical scaling), but 10 with FlatFit::force.
  int via = 0;
  // The exponent: automatic, the route's rule (the derived exponent, which
  // measured as good as 4 or better; MapResult::exponent_from says which
  // was used); derive or fixed (4) as affimap's -b-1 and -b4.
  ExponentRule exponent = ExponentRule::automatic;
  // Square mode's pairs of affinity 0 (affimap's --zeros): left out of
  // both fits by default, since a matrix of word counts seldom lacks them
  // and leaving them out rescued every such matrix measured without moving
  // the maps of the others.  Zeros::refuse ends the route at the first, as
  // affimap does by default.  The other modes have no such pairs and
  // ignore it.
  Zeros zeros = Zeros::leave_out;
  // Seed of the random start layout of the first fit (affimap's -r).
  int seed = 0;
  // Each stage's rules; the defaults are the ones measured to give the
  // better map (see default_high_rules() and default_map_rules()).
  StageRules high = default_high_rules();
  // The first fit, when it goes on through climbs, by the accelerated fit
  // (affimap's --fit=lbfgs: the same optimum in a tenth of the passes);
  // false: by the force steps.
  bool accelerated = true;
  StageRules map = default_map_rules();
  // Threads (0: the machine's cores) and kernels of the steps; they change
  // no bit of the result.
  int threads = 0;
  Kernels kernels = Kernels::automatic;
  // Reports to keep as text (MapResult::reports): the bytes affimap prints
  // on standard output for each fit, whole or --brief.  The 2-D fit's
  // report names its start file `start_name` ("Co-ordinates: NAME").
  enum class Reports { none, brief, whole };
  Reports reports = Reports::none;
  std::string start_name = "start.txt";
  // The name the data goes by in the reports ("File NAME"); empty: the
  // data's source.
  std::string data_name;
};

// Where the exponent came from.
enum class ExponentFrom {
  derived_by_rule,    // ExponentRule::automatic; the rule chose the derived exponent
  fixed_by_rule,      // ExponentRule::automatic; the rule chose 1 (measurements, distances)
  derived_by_option,  // ExponentRule::derive
  fixed_by_option,    // ExponentRule::fixed
};

// One stage: a fit and its report figures.
struct MapStage {
  int dim = 0;
  // The report's numbers.  Its spans are empty: the fit's arrays are gone;
  // co_ords below holds the layout.
  Result result;
  // The final layout, n rows of dim values, exactly as finish_fit left it
  // (the report prints these rounded to 6 decimals).
  std::vector<double> co_ords;
  int phases = 0;       // 1, or 2 with the second phase of square mode
  int steps[2] = {0, 0};  // steps taken by each phase (climbing ones too), or its passes
  bool accelerated = false;  // run by the accelerated fit
  PhaseEnd ends[2];     // how each phase ended, and its moving steps
  double seconds = 0.0;  // wall-clock time of the fit's phases and report
};

struct MapResult {
  int n = 0;
  FlatFit flat = FlatFit::neighbours;
  // A first fit was made (MapOptions::via, or FlatFit::force).
  bool via_fit = false;
  // FlatFit::neighbours and correlation: the correlation after the
  // correlation fit, and the passes over the pairs of each objective.
  double correlation_first = 0.0;
  int evaluations[2] = {0, 0};
  // Items whose affinities say they are at one place with an earlier item
  // (identical rows, or a distance of 0): same_as[i] is that earlier item,
  // or i itself.  The map fits one item of each such set and draws the
  // others at its place.
  std::vector<int> same_as;
  int duplicates = 0;  // items drawn at another's place
  // The exponent the start's dissimilarities used (the exponent, or 1 when
  // it is not positive).
  double start_bbb = 0.0;
  std::vector<std::string> labels;
  Exponent exponent;
  ExponentFrom exponent_from = ExponentFrom::derived_by_rule;
  std::string exponent_why;  // one line, without a newline, saying why
  double affinity_seconds = 0.0;  // the affinities and the exponent
  // Square mode's pairs of affinity 0 left out of both fits (zeros.zeros
  // is 0 when none was).
  ZeroPairs zeros;
  MapStage high;  // the fit in `via` dimensions (when via_fit)
  // The start of the 2-D fit, n rows of 2: the classical scaling, or the
  // high-dimensional layout on its two principal axes, as read back from
  // the start file's text, and the share of the layout's variance those
  // axes hold.
  std::vector<double> start;
  double start_share = 0.0;
  // The fit in 2 dimensions: the map.  Without FlatFit::force its result
  // holds the law the map follows (aaa and bbb fitted by least squares to
  // the map's log distances, and their correlation), its extreme distances,
  // and steps holds the passes over the pairs.
  MapStage map;
  // The log affinity of every pair, in pair order (0,1), (0,2), ...,
  // (n-2,n-1): the report's "L: " listing, exactly (both fits share it).
  std::vector<double> logaff;
  // With a first fit: the share of each item's k nearest items in the
  // high-dimensional layout that are also among its k nearest on the map,
  // averaged over the items (k = min(10, n - 1)); distances on the exact
  // layouts, ties taken in item order.
  double faithfulness = 0.0;
  int faithfulness_k = 0;
  // The share of each item's k most related items (the highest affinities,
  // ties in item order) that are among its k nearest on the map, averaged
  // over the items (same k).
  double kept = 0.0;
  // With MapOptions::reports: each fit's report, high then map.
  std::string reports[2];
};

// Watches the route.  part() marks the start of each part (the phase
// calls that follow belong to it; dim is the fit's dimension, 0 before the
// fits); of the FitObserver calls, it gets those of each phase (the
// PhaseObserver calls) for every phase of
// both fits, on the calling thread.
enum class MapPart { affinities, exponent, high, map };
struct MapObserver : FitObserver {
  virtual void part(MapPart /*part*/, int /*dim*/) {}
};

// The whole route on `data` (checked with check_data by the caller, as
// affimap does).  Throws Error as affimap would for either fit.
MapResult make_map(Data data, const MapOptions& options, MapObserver* observer = nullptr, const Warn& warn = {});

// The faithfulness figure of MapResult for any two layouts of the same n
// items (high: n x dim_high, low: n x dim_low).
double faithfulness(const std::vector<double>& high, int dim_high, const std::vector<double>& low, int dim_low, int n,
                    int k);

}  // namespace affimap
