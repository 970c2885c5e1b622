// The stages of a fit, for the tools that run them one by one (the map
// route, the tests); affimap::fit() (affimap/affimap.h) runs them all.
// A run is a chain of calls on one Fit value, which owns every array, the
// state of the running phase and the step's scratch:
//
//     affimap::Fit fit = affimap::start_fit(std::move(data), affimap::Mode::square, 2, affimap::Start{});
//     affimap::configure(fit, options);              // threads, kernels, the zeros rule
//     affimap::ZeroPairs z = affimap::affinities(fit, observer, warn);
//     affimap::Exponent e = affimap::choose_exponent(fit, affimap::ExponentRule::derive, observer);
//     affimap::log_affinities(fit, warn);
//     std::vector<affimap::PhaseEnd> ends = affimap::run_phases(fit, options, observer);
//     affimap::Result r = affimap::finish_fit(fit, warn);
//
// Each of those is made of the finer calls below, whose order matters:
// raw_affinities, process_affinities, check_affinities, apply_zeros (after
// fit.zeros is set), the exponent, log_affinities (after which
// fit.ppaffinities is the step's scratch), begin_phase and run_phase.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "affimap/affimap.h"

namespace affimap {

struct StepScratch;  // the step's reusable buffers (internal)

// A fit: the data, the pair affinities, the layout and the phase under way.
// Its members may be read at any time; the functions below change them.
struct Fit {
  Mode mode = Mode::correlation;
  int n = 0;      // items
  int items = 0;  // values per data row
  int dim = 0;    // embedding dimension
  std::string source;              // the data's name in messages
  std::vector<std::string> labels; // the data rows' labels
  std::string start_source;        // the layout's name in messages

  std::vector<double> affinities;    // n x items: the data rows (square mode: the mirrored counts)
  std::vector<double> ppaffinities;  // n x n: the pair affinities; once their logs are taken, the step's scratch
  std::vector<double> paffinities;   // n x n: the logs of the pair affinities
  std::vector<double> distances;     // n x n: pair distances of the layout
  std::vector<double> co_ords;       // n x dim: the layout
  std::vector<double> forces;        // n x dim: forces of the latest step
  std::vector<double> lastforces;    // n x dim: forces of the step before

  // Mode::measurements: the columns are standardised (mean 0, standard
  // deviation 1) before the distances are taken; false keeps raw units.
  bool standardise = true;

  double bbb = 4.0;        // the exponent
  double logaffsum = 0.0;  // the running phase's sum of the log affinities of its pairs
  double aaa = 0.0;        // the intercept of the latest step
  bool flat = false;       // every pair affinity is the same (warned of; the correlation is undefined)

  // Square mode's pairs of affinity 0: the rule (set before apply_zeros),
  // and the pairs it left out, n x n with 1 at (i, j) and (j, i) for each
  // (empty when none is), and how many.  Their log affinities are -inf.
  Zeros zeros = Zeros::refuse;
  std::vector<unsigned char> left_out;
  long long left_out_pairs = 0;

  // The running phase.
  int phase = 0;           // its number: 1, or 2 for the second phase of square mode
  bool dropzeros = false;  // pairs whose count is exactly 0 are left out (as well as those of left_out)
  double alpha = -1.0;     // step size; negative until the phase's first step sets it
  int howmany = 0;         // fitted pairs
  int its = 0;             // steps that moved the layout
  double force = -1.0;     // total force of the latest step

  // How steps run: threads (0: the machine's cores) and the kernels.
  int threads = 0;
  Kernels kernels = Kernels::automatic;

  Fit();
  ~Fit();
  Fit(const Fit&);
  Fit(Fit&&) noexcept;
  Fit& operator=(const Fit&);
  Fit& operator=(Fit&&) noexcept;
  // Scratch of the step; a copy of a fit starts with none.
  std::unique_ptr<StepScratch> scratch;
};

// The fit of data in `dim` dimensions (0: n - 1) from the start layout,
// scaled to a mean pair distance of 1.  In square and affinity mode the
// matrix is mirrored from its upper triangle.  Throws when the arrays cannot be
// allocated, the co-ordinates file cannot be read, or two items start at
// the same place or too far apart.
Fit start_fit(Data data, Mode mode, int dim, Start start);

// ---- affinities and the exponent ---------------------------------------------

// The raw pair affinities into fit.ppaffinities: row correlations (throws
// when one is not within [-1, 1]), each row's smoothed probabilities, or
// the affinities as read.  In square mode smoothed_row, when set, receives
// each row's zero-cell probability P0 and its number of zero cells, in row
// order.
void raw_affinities(Fit& fit, const std::function<void(double p0, int zeros)>& smoothed_row = {});
// The processed pair affinities: (1 + r)^2 in correlation mode; in square
// mode both directions of a pair get their sum times (n - 1) / 2; none in
// the other modes, whose raw affinities are 1 / distance (infinite at
// distance 0).
void process_affinities(Fit& fit);
// Throws, naming the pair and why, when a processed pair affinity is not a
// finite number (but for the infinite affinity of two items at distance 0
// in measurement and distance mode): the exponent search could only spend
// its time on it.
void check_affinities(const Fit& fit);

// Measurement and distance mode, after check_affinities: pairs at distance
// 0 (identical rows), whose affinity is infinite, are marked in
// fit.left_out and left out of everything that follows, like square
// mode's zeros; their items are placed by their affinities with the
// others.  Throws when every pair is at distance 0.
// Square mode, after check_affinities and before the exponent: applies
// fit.zeros to the pairs whose processed affinity is below the zero
// threshold.  Zeros::refuse throws for the first of them in pair order,
// naming the items, why, and (unless every pair is 0) the remedy;
// Zeros::leave_out throws when every pair is 0, and otherwise marks them in
// fit.left_out, which every later stage honours.  In the other modes it
// does nothing, but Zeros::leave_out is refused.
ZeroPairs apply_zeros(Fit& fit);

// The fixed exponent 4.
Exponent fixed_exponent(Fit& fit);
// The exponent derived from the triangles of the processed affinities.
Exponent derive_exponent(Fit& fit);

// Warns when every pair affinity is the same, and the logs of the pair
// affinities with their sum (fit.logaffsum, also returned).  Throws,
// naming the items, the line and why, when a pair's affinity is zero or
// not a finite number.  Pairs left out (apply_zeros) get -inf and take no
// part in the warning or the sum.
double log_affinities(Fit& fit, const Warn& warn = {});

// The rules with that settle rule filled in where they go on through climbs
// and have none; every program and the Python module run their phases so.
PhaseRules with_default_settle(PhaseRules rules);

// Starts phase `number` (1, or 2 for the second phase): with dropzeros,
// pairs whose count is exactly 0 are left out; the pairs of fit.left_out
// are left out of every phase.
void begin_phase(Fit& fit, int number, bool dropzeros, double logaffsum);
// One step of the running phase by its rules' alphafactor and momentum.
// Stores the intercept in fit.aaa.
Step step(Fit& fit, const PhaseRules& rules);

// Runs the phase begun with begin_phase by its rules.  With Climbs::end a
// step that is not finite throws Error ("phase P, step S: the QUANTITY
// ...").
PhaseEnd run_phase(Fit& fit, const PhaseRules& rules, PhaseObserver* observer = nullptr);

// Runs the phase begun with begin_phase as above.  PhaseEnd::moves counts
// passes over the pairs; the phase ends settled (T <= tolerance * F, or
// stalled: the line search finds no lower energy) or at rules.passes
// (Ending::iterations).  The observer sees each refresh.  Leaves the last
// refreshed layout, centred at mean pair distance 1, its distances and its
// intercept.  Throws Error when the layout's sums are no longer finite.
PhaseEnd run_phase_accelerated(Fit& fit, const AccelRules& rules, PhaseObserver* observer = nullptr);

// The warning (a line for standard error, or empty) for a phase that a
// climb ended after a few steps in a fit whose correlation shows next to
// no fit: its layout has not untangled.
std::string early_end_warning(const PhaseEnd& end, double correlation, double bbb);

// The second phase of square mode begins: the pairs it fits and their
// log-affinity sum (SecondPhase).
SecondPhase second_phase(Fit& fit);

// Ends the fit: the layout scaled to mean distance 1 and centred, every
// number the report shows, checked to be finite (but for an undefined
// correlation, which is warned of).  Throws when the fit has diverged.
Result finish_fit(Fit& fit, const Warn& warn = {});

// ---- the stages of fit() ------------------------------------------------------------

// The options' threads, kernels, measurement scaling and zeros rule, set on
// a fit just started.
void configure(Fit& fit, const FitOptions& options);
// The pair affinities: raw, processed and checked, then the pairs left out
// (apply_zeros), each shown to the observer; warns of the pairs left out.
ZeroPairs affinities(Fit& fit, FitObserver* observer = nullptr, const Warn& warn = {});
// The exponent by the rule (automatic derives it), shown to the observer.
Exponent choose_exponent(Fit& fit, ExponentRule rule, FitObserver* observer = nullptr);
// The phases after log_affinities: the first, and square mode's second when
// the options ask for it, each by the options' method and rules.
std::vector<PhaseEnd> run_phases(Fit& fit, const FitOptions& options, FitObserver* observer = nullptr);

}  // namespace affimap
