// affimap as a library: places items in a space so that their distances
// follow their pair affinities through the power law
//     affinity = exp(aaa) * distance^-bbb.
//
// One call makes a fit, from data read from a file or made in memory:
//
//     affimap::Data data = affimap::load_data("words.txt", affimap::Mode::square, warn);
//     affimap::check_data(data, affimap::Mode::square, warn);
//     affimap::FitOptions options;
//     options.mode = affimap::Mode::square;
//     options.dim = 2;
//     options.zeros = affimap::Zeros::leave_out;
//     affimap::FitRun run = affimap::fit(std::move(data), options, &observer, warn);
//     // run.result: aaa, bbb, the correlation, the layout (run.result.co_ords)
//
// where warn is a Warn (or {} to drop warnings) and observer a FitObserver
// (or nullptr).  The stages a fit is made of, for the tools that run them
// one by one, are in affimap/stages.h.
//
// Nothing here prints or ends the process.  A failure throws affimap::Error
// (affimap/error.h): a plain message, such as "data.txt:3: item 1 has 2
// values (expected a label and 3 values)", with the file, line, item and
// value at fault where they are known; text("affimap") gives the lines the
// command line prints for it.  Warnings go to the caller's Warn callback,
// and everything else the command line prints is either returned or handed
// to an observer.  Nothing here reads the environment: FitOptions::threads
// and ::kernels are the caller's choice (the command lines read
// AFFIMAP_THREADS and AFFIMAP_KERNELS).  Several fits may run one after the
// other or at once on different threads, and each gives the bits of a
// command-line run with the same settings.  They share the process's thread
// pool: while one fit's step holds it, a step of another runs on its
// calling thread alone, which changes its speed but not its bits.
#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "affimap/error.h"

namespace affimap {

// Receives warning lines (each ending in a newline) meant for standard
// error.  An empty Warn drops them.
using Warn = std::function<void(const std::string& lines)>;

// ---- the data ----------------------------------------------------------------

// How pair affinities come from the data rows.
enum class Mode {
  correlation = 1,  // rows of values: the Pearson correlation of two rows
  square = 2,       // an N x N count matrix: Good-Turing smoothed rows
  affinities = 3,   // an N x N matrix of ready-made positive affinities, used as read
  measurements = 4,     // rows of measurements: 1 / the Euclidean distance of two rows
  distances = 5,    // an N x N matrix of distances: 1 / distance
};

// The data matrix: n rows of `items` values, row-major, each row with its
// label (labels may be fewer than rows, or none, for data made in memory).
struct Data {
  int n = 0;
  int items = 0;
  std::vector<double> values;
  std::vector<std::string> labels;
  // The name messages give the data: the file's path as given.
  std::string source;
};

// A data file opened and its first line ("N items") read; the rows are
// read by read().  The checks run in the order the command line needs to
// interleave its own: the dimension line first, then check(), then the rows.
class DataFile {
 public:
  // Opens path ("-": standard input) and reads the dimension line.
  explicit DataFile(const std::string& path);
  ~DataFile();
  DataFile(DataFile&&) noexcept;
  DataFile& operator=(DataFile&&) noexcept;
  DataFile(const DataFile&) = delete;
  DataFile& operator=(const DataFile&) = delete;

  int n() const { return n_; }
  int items() const { return items_; }
  // The dimension line's values checked before any row is read: N of at
  // least 2, items not negative, sizes whose arrays an int indexes, and in
  // square mode items equal to N.
  void check(Mode mode) const;
  // Reads the rows and the labels; the rest of the file is read too, and
  // rows or values beyond those declared are reported to warn.  The matrix
  // grows with the rows actually read, so a header that promises more
  // costs no more memory than the file.
  Data read(const Warn& warn);

 private:
  struct Stream;
  std::unique_ptr<Stream> stream_;
  std::string path_;
  int n_ = 0;
  int items_ = 0;
};

// DataFile(path), check(mode) and read(warn) in one.
Data load_data(const std::string& path, Mode mode, const Warn& warn = {});
// A matrix from memory: values holds n rows of items values.
Data make_data(int n, int items, std::vector<double> values, std::vector<std::string> labels = {},
               std::string source = "(memory)");
// The checks of the rows that the mode needs before a fit starts: first
// the shape the mode needs (as DataFile::check); then in square mode every
// count above the diagonal is a count and each row's total stays
// below 2^30, the upper triangle is not all 0 beside a non-zero lower one,
// every item has a count with some other, and no row's non-zero counts all
// share one value (throws, in this order), and warnings for a lower
// triangle that differs from the upper one (unless it is all 0) and for
// counts that are not whole; in affinity mode every affinity
// above the diagonal is positive (throws), and a warning when the matrix is
// not symmetric; in correlation mode, warnings for rows whose variance has
// lost its digits, overflows or is rounding noise, and a refusal of a row
// whose correlations cannot be numbers.
void check_data(const Data& data, Mode mode, const Warn& warn = {});

// ---- the start -----------------------------------------------------------------

// Where the layout starts: the co-ordinates file `path` (one line of dim
// values per item) when it is set, else `co_ords` (n x dim) when they are
// given, else uniform random values from libc's generator seeded with seed.
struct Start {
  int seed = 0;
  std::string path;
  std::vector<double> co_ords;
};

// How the step's passes run; none of these changes a bit of the result.
enum class Kernels { automatic, plain, sse2, avx2 };
// Whether this processor runs the kernels (automatic and plain always run).
bool kernels_supported(Kernels k);
// "plain", "sse2", "avx2", or "automatic".
const char* kernels_name(Kernels k);


// What becomes of square mode's pairs of affinity 0 (below the zero
// threshold), which have no log affinity: a pair of two items that never
// co-occur where neither row has a count of 1 to give zero cells a
// probability.
enum class Zeros {
  refuse,     // such a pair ends the run, with the remedy named (--zeros=refuse, the default)
  leave_out,  // such pairs are left out of the exponent search, every phase's sums,
              // forces and pair count, and the correlation (--zeros=leave-out)
};


// The pairs of affinity 0 that apply_zeros found: how many of all the
// pairs, and the item that loses the most pairs (the first of those that
// lose as many) and how many it loses.  zeros is 0 when there are none.
struct ZeroPairs {
  long long zeros = 0;
  long long pairs = 0;
  int worst = 0;
  long long worst_lost = 0;
  // Measurement and distance mode: the pairs are at distance 0 (affinity
  // infinite), not of affinity 0; first and second name the first of them.
  bool at_one_place = false;
  int first = 0, second = 0;
};

struct Exponent {
  double bbb = 4.0;
  bool derived = false;  // found by the triangle search
  // The triangle that set it (0 0 0 when none did: bbb is then -1).
  int t0 = 0, t1 = 0, t2 = 0;
};

// ---- steps and phases ------------------------------------------------------------

// What a step whose total force climbed does.
enum class Climbs {
  end,          // it ends the phase (--climbs=end); the layout keeps the shape the step
                // before gave it, only centred and scaled to mean pair distance 1
  continue_on,  // it moves the layout like any other step (--climbs=continue); the
                // phase then ends by settling, at the step limit, when it runs
                // away (back to its lowest force's layout) or when a step is not
                // finite (back to the layout that the last moving step started from)
};

// The rules of a phase.
struct PhaseRules {
  int iterations = 50000;   // steps at most
  double alphafactor = 0.1; // the first step's size is alphafactor * sumdist / ((n - 1) * force)
  double momentum = 0.0;    // share of the step before in each move
  // settle > 0: the phase also ends once its total force has fallen by
  // less than the fraction settle over the last settle_window moving steps
  // (with Climbs::continue_on: has changed by less than that either way).
  double settle = 0.0;
  int settle_window = 100;
  Climbs climbs = Climbs::end;
};

// A phase that goes on through climbs ends only by settling or at the step
// limit, so without a settle rule of its own it settles at this fraction
// over this many moving steps: close to the correlation of a fit run to the
// limit, at a fraction of its steps.
constexpr double kContinueSettle = 1e-4;
constexpr int kContinueSettleWindow = 100;

// What a step did.
enum class Outcome {
  moved,    // the layout moved
  climbed,  // the total force rose: the layout was not moved (only centred and scaled to
            // mean pair distance 1, as every step begins)
  still,    // the first step found no force at all: the layout already fits
  fault,    // a sum, the intercept, the total force or the step size is not finite (or a sum is 0)
};

struct Step {
  Outcome outcome = Outcome::moved;
  // This step was the phase's first and set the step size alpha (the
  // line "logsumdist ...: sumdist ...: force ...: alpha ...").
  bool first = false;
  int its = 0;  // moving steps of the phase, this one included
  double logsumdist = 0.0, sumdist = 0.0, spread = 0.0, force = 0.0, aaa = 0.0, alpha = 0.0;
  // With Outcome::fault: the quantity and its value.
  const char* fault = nullptr;
  double value = 0.0;
};

// How a phase ended.
enum class Ending {
  iterations,  // at the step limit
  climbed,     // a climbing step (Climbs::end)
  still,       // its first step found no force
  settled,     // PhaseRules::settle
  ran_away,    // Climbs::continue_on: the force stayed far above its lowest
  not_finite,  // Climbs::continue_on: a step was not finite
};

struct PhaseEnd {
  int number = 1;        // 1, or 2 for the second phase
  int moves = 0;         // steps that moved the layout
  bool climbed = false;  // ended by a step whose total force climbed
  Ending ending = Ending::iterations;
};

struct Refresh;  // a refresh of the accelerated fit (below)

// Watches a phase: the command line prints its lines and progress here.
struct PhaseObserver {
  virtual ~PhaseObserver() = default;
  virtual void begin(int /*phase*/) {}
  // After every step but one that is not finite.
  virtual void stepped(int /*phase*/, int /*step*/, const Step&) {}
  // The phase has settled (PhaseRules::settle) at total force `force`.
  virtual void settled(double /*force*/, const PhaseRules&) {}
  // Climbs::continue_on: the force `force` ran away; the phase goes back to
  // the layout that step `lowest_step` started from, whose force was
  // `lowest_force`.
  virtual void ran_away(double /*force*/, int /*lowest_step*/, double /*lowest_force*/) {}
  // Climbs::continue_on: step `step` was not finite (the quantity and its
  // value); the phase goes back to the layout that step `back_to` started
  // from.
  virtual void not_finite(int /*step*/, const char* /*quantity*/, double /*value*/, int /*back_to*/) {}
  // run_phase_accelerated: the targets were refreshed (Refresh, below).
  virtual void refreshed(int /*phase*/, const Refresh&) {}
  virtual void end(const PhaseEnd&) {}
};

// ---- the accelerated fit ----------------------------------------------------------
//
// A phase that goes on through climbs reaches the same layout in a tenth of
// the passes over the pairs as a minimisation: the force on the items is
// minus the gradient of the energy E = sum over the fitted pairs of
// d^3/3 - t d^2/2, d a pair's distance and t its target distance
// exp((aaa - log affinity) / bbb), with the targets held fixed.  At each
// refresh the layout is centred and scaled to a mean pair distance of 1,
// aaa is computed from it as a step computes it, and the targets and the
// layout's norm rho are frozen; then at most `iterations` L-BFGS iterations
// (libLBFGS, More-Thuente line search) minimise E(rho * y^) over the sphere,
// y^ = (y - mean y) / |y - mean y| (scaled freely, the minimisation drifts
// to another optimum).  The phase ends when the tangential force
// T = sum_i |f_i - c x_i|, c = sum f.x / sum |x|^2 (the force that is not a
// pure rescaling), is at most `tolerance` times the total force
// F = sum_i |f_i|.  Its arithmetic is its own (not the steps'), and gives
// the same bits on every run and any number of threads.

struct AccelRules {
  long long passes = 50000;  // passes over the pairs at most (an energy-and-gradient evaluation is one)
  int iterations = 20;       // L-BFGS iterations between refreshes of the targets
  int memory = 10;           // L-BFGS correction pairs kept
  double tolerance = 1e-3;   // the phase ends once T <= tolerance * F
};

// What a refresh found: the layout's intercept, forces and progress.
struct Refresh {
  int number = 0;          // refreshes of the phase, this one included
  long long passes = 0;    // passes over the pairs of the phase so far
  double aaa = 0.0;        // the intercept of the refreshed layout
  double force = 0.0;      // F, the total force (as a step would report it)
  double tangential = 0.0; // T
  bool stalled = false;    // the line search could not move on from the layout before
};

// What the second phase of square mode fits: its log-affinity sum over
// the pairs whose count is not 0 (and that are not left out), and how many
// there are (none: the phase has nothing to fit).
// phase has nothing to fit).
struct SecondPhase {
  double logaffsum = 0.0;
  long long fitted = 0;
};

// ---- the result -----------------------------------------------------------------

struct Result {
  double aaa = 0.0;          // the intercept
  double exp_aaa = 0.0;      // exp(aaa)
  double bbb = 0.0;          // the exponent
  double correlation = 0.0;  // of the log affinities with the log distances, over the pairs fitted
                             // (none of fit.left_out); NaN when undefined
  double maxd = 0.0, mind = 10000.0;  // the largest and smallest pair distances ...
  int maxi = 0, maxj = 0, mini = 0, minj = 0;  // ... and their pairs
  // Pair order (0,1), (0,2), ..., (n-2,n-1): log distances and log
  // affinities (-inf for a pair left out).  Views into the fit's scratch,
  // valid until its next step.
  std::span<const double> logdist, logaff;
  // The final layout, centred and at mean pair distance 1, and its
  // distances: views of fit.co_ords and fit.distances.
  std::span<const double> co_ords, distances;
  int n = 0, dim = 0;
};

// ---- one call ------------------------------------------------------------------

// Where the exponent bbb comes from.
enum class ExponentRule {
  automatic,  // the caller's default: fit() derives it; the map route has a rule of its own
  derive,     // from the triangles of the processed affinities (the command line's -b-1)
  fixed,      // fixed at 4 (-b4)
};

// How each phase runs.
enum class FitMethod {
  steps,  // the force steps (PhaseRules), the command line's default
  lbfgs,  // the accelerated fit (AccelRules; --fit=lbfgs)
};

// Everything a fit takes but the data.  The defaults are the command
// line's.
struct FitOptions {
  Mode mode = Mode::correlation;
  int dim = 0;  // the embedding dimension (0: n - 1)
  Start start;  // the start layout: a file, given co-ordinates, or random from the seed
  ExponentRule exponent = ExponentRule::automatic;
  Zeros zeros = Zeros::refuse;  // square mode's pairs of affinity 0
  // Mode::measurements: the columns are standardised (mean 0, standard
  // deviation 1) before the distances are taken; false keeps raw units.
  bool standardise = true;
  FitMethod method = FitMethod::steps;
  // The force steps' rules.  A phase that goes on through climbs without a
  // settle rule of its own settles at kContinueSettle over
  // kContinueSettleWindow moving steps.
  PhaseRules phase;
  AccelRules accel;  // the accelerated fit's rules
  // Square mode: a second phase from the first's layout, fitting only the
  // pairs whose count is not 0 (the command line's -g).
  bool second_phase = false;
  // Threads of the steps and the exponent search (0: the machine's cores)
  // and the kernels of the steps; neither changes a bit of the result.
  int threads = 0;
  Kernels kernels = Kernels::automatic;
};

// The stages a fit goes through that may take long, for a progress display.
enum class FitStage { affinities, exponent };

// Watches a fit: each stage and what it found, then each phase as a
// PhaseObserver.  Every call comes from the thread that called fit().
struct FitObserver : PhaseObserver {
  virtual void entered(FitStage) {}
  virtual void left(FitStage) {}
  // Square mode: each row's zero-cell probability P0 and number of zero
  // cells, in row order.
  virtual void smoothed_row(double /*p0*/, int /*zeros*/) {}
  // The pair affinities, n x n: raw (as computed), then processed.
  virtual void affinities(bool /*processed*/, std::span<const double> /*matrix*/, int /*n*/) {}
  virtual void exponent(const Exponent&) {}
  // The log-affinity sum of the pairs the first phase fits.
  virtual void logaffsum(double) {}
  // Square mode's second phase is about to start (second.fitted 0: it has
  // no pair and is skipped).
  virtual void second_phase(const SecondPhase&) {}
};

struct Fit;  // a fit's whole state (affimap/stages.h)

// What fit() made.
struct FitRun {
  Result result;     // its spans view `state`, which every copy of the run shares
  Exponent exponent;
  ZeroPairs zeros;   // the pairs left out of the fit (zeros.zeros 0: none)
  std::vector<PhaseEnd> ends;  // each phase run, in order
  bool second_skipped = false;  // a second phase was asked for but had no pair
  std::shared_ptr<Fit> state;
};

// The embedding dimension a fit of n items takes for the option value dim
// (0: n - 1).  Throws when dim is negative or n * dim exceeds an int (the
// message names source, the data, at its first line).
int fit_dimension(int n, int dim, const std::string& source = "(memory)");

// The fit of data (checked with check_data) by the options: the affinities,
// the pairs left out, the exponent, the phases and the result.  Warns, in
// the command line's words, of the pairs left out, of affinities that are
// all the same and of an undefined correlation.  Throws Error as the
// command line would refuse the run.
FitRun fit(Data data, const FitOptions& options, FitObserver* observer = nullptr, const Warn& warn = {});


}  // namespace affimap