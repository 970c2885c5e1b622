// affimap: places items in a space so that their distances follow their
// pair affinities through the power law affinity = exp(aaa) * distance^-bbb.
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include "climbs.h"
#include "correlrows.h"
#include "datacheck.h"
#include "format.h"
#include "io.h"
#include "iterate.h"
#include "kernels.h"
#include "options.h"
#include "parallel.h"
#include "smoothrows.h"
#include "utils.h"
#include "watch.h"
#include "workspace.h"

namespace {

// Pair affinities closer than this, relative to the largest, are equal but
// for rounding (rows that are exact linear functions of each other give
// correlations a few units in the last place from 1).
constexpr double kFlat = 1e-12;

// The largest pacing delay the environment may set: an hour.
constexpr int kMaxMilliseconds = 3600000;

// Set when all pair affinities are equal: the run has said so, and the
// report's correlation is undefined.
bool flat = false;

// --zeros=leave-out: pairs whose affinity is below the zero threshold, N x N
// and non-zero at (i, j) and (j, i) for each; empty when none is left out.
// They take no part in the exponent search, the fit or the correlation.
std::vector<unsigned char> left_out;
long long left_out_pairs = 0;

bool is_left_out(int i, int j) {
  return !left_out.empty() && left_out[static_cast<std::size_t>(i) * static_cast<std::size_t>(ws.N) +
                                       static_cast<std::size_t>(j)] != 0;
}

[[noreturn]] void fail(const char* fmt, ...) {
  watch::stop();
  std::fflush(stdout);
  va_list ap;
  va_start(ap, fmt);
  std::vfprintf(stderr, fmt, ap);
  va_end(ap);
  finish(1);
}

std::size_t at(int i, int j, int cols) {
  return static_cast<std::size_t>(i) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(j);
}

void allocate(std::vector<double>& v, long long count, const char* what) {
  try {
    v.assign(static_cast<std::size_t>(count), 0.0);
  } catch (const std::bad_alloc&) {
    fail("affimap: out of memory: cannot allocate %s (%lld values)\n", what, count);
  } catch (const std::length_error&) {
    fail("affimap: out of memory: cannot allocate %s (%lld values)\n", what, count);
  }
}

// "-d 2 data.txt": the option took an empty value, and its value became the
// data file.  Returns the option as written ("-d"), or nullptr.
const char* detached_option(char** argv, int pos) {
  if (pos < 2) return nullptr;
  const char* prev = argv[pos - 1];
  if (prev[0] != '-' || prev[1] == '\0' || prev[2] != '\0' || std::strchr("abdimrsx", prev[1]) == nullptr)
    return nullptr;
  // The argument after -c is its path, whatever it looks like.
  if (pos >= 3 && argv[pos - 2][0] == '-' && argv[pos - 2][1] == 'c') return nullptr;
  return prev;
}

// The checks that end the run before anything else is printed, then the
// data file itself, read in one pass.  The mode and the header are checked
// before any row is read, and the data matrix grows with the rows actually
// read, so a short or lying file fails fast with little memory.
void load(int argc, int pos, char** argv, RunSettings& s) {
  if (s.mode == 0)
    fail("No mode\naffimap: no mode given: write -m1 (correlation), -m2 (square) or -m3 (affinities) before the "
         "data file\n");
  if (s.mode < 1 || s.mode > 3)
    fail("affimap: unknown mode %d: use -m1 (correlation), -m2 (square) or -m3 (affinities)\n", s.mode);
  if (s.reiterate && s.mode != 2)
    fail("Cannot use -g unless in square mode\naffimap: -g (a second phase without the pairs whose count is zero) "
         "needs square mode, -m2\n");
  if (s.leave_out_zeros && s.mode != 2)
    fail("Cannot use --zeros=leave-out unless in square mode\naffimap: --zeros=leave-out (pairs of affinity 0 "
         "left out of the fit) needs square mode, -m2\n");
  if (pos >= argc)
    fail("No file name\naffimap: no data file given: name it after the options, or write - to read standard "
         "input\n");
  s.datafile = argv[pos];
  const char* path = s.datafile;
  // The data would swallow the co-ordinates (or wait forever on a FIFO
  // that is opened twice).
  if (s.coordfile != nullptr && samestream(path, s.coordfile))
    fail("affimap: the data file %s and the co-ordinates file (-c) %s are one stream, which can be read only "
         "once: give one of them as a regular file\n",
         escaped(path).c_str(), escaped(s.coordfile).c_str());
  const char* option = detached_option(argv, pos);
  if (option != nullptr && std::strcmp(path, "-") != 0 && access(path, R_OK) != 0) {
    inputwarn(path, 0, "cannot open: %s (option values are written attached to the letter: %s%s, not %s %s)",
              std::strerror(errno), option, path, option, path);
    fail("Cannot read data dimension\n");
  }
  if (!getdimension(path, &ws.N, &ws.items)) fail("Cannot read data dimension\n");
  std::string err;
  if (!headerok(path, ws.N, ws.items, s.mode, &err)) {
    printmessage(err);
    finish(1);
  }
  if (ws.dim == 0) ws.dim = ws.N - 1;
  if (static_cast<long long>(ws.N) * ws.dim > 2147483647LL)
    inputfail(path, 1, "the dimension %d (-d) is too large for %d items (expected N x dimension below 2^31)", ws.dim,
              ws.N);

  try {
    if (getaffinity(path, ws.affinities, ws.N, ws.items, 1) == 0) fail("Cannot read affinities\n");
  } catch (const std::exception&) {
    fail("affimap: out of memory: cannot allocate the data matrix (%lld values)\n",
         static_cast<long long>(ws.N) * ws.items);
  }
  // Rows that can only give affinities that are not numbers end the run
  // here, before anything of size N x N is allocated.
  if (s.mode == 2) {
    if (!countsok(ws.affinities.data(), ws.N, path, &err) || !squareok(ws.affinities.data(), ws.N, path, &err) ||
        !countrowsok(ws.affinities.data(), ws.N, path, &err)) {
      printmessage(err);
      finish(1);
    }
    // A file of the upper triangle alone is as good as a symmetric one.
    const std::string warn =
        (lowerempty(ws.affinities.data(), ws.N) ? "" : affinitywarnings(ws.affinities.data(), ws.N, path)) +
        countwarnings(ws.affinities.data(), ws.N, path);
    if (!warn.empty()) {
      std::fflush(stdout);
      std::fputs(warn.c_str(), stderr);
    }
  }
  if (s.mode == 3) {
    if (!affinitiesok(ws.affinities.data(), ws.N, path, &err)) {
      printmessage(err);
      finish(1);
    }
    const std::string warn = affinitywarnings(ws.affinities.data(), ws.N, path);
    if (!warn.empty()) {
      std::fflush(stdout);
      std::fputs(warn.c_str(), stderr);
    }
  }
  if (s.mode == 1) {
    const std::string warn = rowwarnings(ws.affinities.data(), ws.N, ws.items, path);
    if (!warn.empty()) {
      std::fflush(stdout);
      std::fputs(warn.c_str(), stderr);
    }
    if (!rowsusable(ws.affinities.data(), ws.N, ws.items, path, &err)) {
      printmessage(err);
      finish(1);
    }
  }
}

// Square mode reads the count matrix as its upper triangle.
void mirror() {
  for (int i = 0; i < ws.N - 1; i++)
    for (int j = i + 1; j < ws.N; j++) ws.affinities[at(j, i, ws.N)] = ws.affinities[at(i, j, ws.N)];
}

void print_settings(const RunSettings& s) {
  out::str("Data size is ");
  out::integer(ws.N, 0);
  out::str("\nData items is ");
  out::integer(ws.items, 0);
  out::str("\nRandom seed: ");
  out::integer(s.seed, 0);
  out::str("\nIterations: ");
  out::integer(s.iterations, 0);
  out::str("\nMomentum: ");
  out::fixed(s.momentum, 6, 0);
  out::str("\nDimension: ");
  out::integer(ws.dim, 0);
  out::str("\nAlphafactor: ");
  out::fixed(s.alphafactor, 6, 0);
  out::chr('\n');
  if (s.climbs_continue) {
    out::str("Climbs: continue; settle: ");
    out::g4(s.settle);
    out::str(" over ");
    out::integer(s.settle_window, 0);
    out::str(s.settle_implied ? " steps (the default with --climbs=continue)\n" : " steps\n");
  }
  if (s.coordfile != nullptr) {
    out::str("Co-ordinates: ");
    out::name(s.coordfile);
    out::chr('\n');
  }
}

// The N x N arrays, on huge pages where the system offers them: the steps
// walk down columns as well as along rows, and with small pages each row
// would be a TLB miss of its own.
void allocate_matrix(std::vector<double>& v, long long count, const char* what) {
  try {
    v.reserve(static_cast<std::size_t>(count));
  } catch (const std::exception&) {
    fail("affimap: out of memory: cannot allocate %s (%lld values)\n", what, count);
  }
  const std::uintptr_t page = std::uintptr_t{1} << 21;
  const std::uintptr_t b = (reinterpret_cast<std::uintptr_t>(v.data()) + page - 1) & ~(page - 1);
  const std::uintptr_t e = reinterpret_cast<std::uintptr_t>(v.data() + count) & ~(page - 1);
  if (e > b) madvise(reinterpret_cast<void*>(b), e - b, MADV_HUGEPAGE);
  allocate(v, count, what);
}

bool all_finite(const double* row, int len) {
  for (int k = 0; k < len; k++)
    if (!std::isfinite(row[k])) return false;
  return true;
}

bool all_zero(const double* v, int len) {
  for (int k = 0; k < len; k++)
    if (v[k] != 0.0) return false;
  return true;
}

// Ends the run with a message about the start layout: in the co-ordinates
// file's format (its name escaped, and the line), or naming the random
// start layout and its seed.
[[noreturn]] void layout_fail(const RunSettings& s, long line, const std::string& what) {
  if (s.coordfile != nullptr) inputfail(s.coordfile, line, "%s", what.c_str());
  fail("affimap: the random start layout (seed %d): %s\n", s.seed, what.c_str());
}

void start_layout(const RunSettings& s) {
  const long long n = ws.N;
  allocate(ws.co_ords, n * ws.dim, "the layout");
  allocate(ws.forces, n * ws.dim, "the forces");
  allocate(ws.lastforces, n * ws.dim, "the forces");
  allocate(ws.co_ord, ws.dim, "the layout");
  allocate_matrix(ws.distances, n * n, "the distance matrix");
  allocate_matrix(ws.ppaffinities, n * n, "the affinity matrix");

  if (s.coordfile == nullptr) {
    init_co_ords(ws.co_ords.data(), ws.dim, ws.N, s.seed);
  } else {
    // The reader refuses values that are not finite numbers.
    if (getaffinity(s.coordfile, ws.co_ords.data(), ws.N, ws.dim, 0) == 0) fail("Cannot read co-ordinates\n");
  }

  double* co_ord = ws.co_ord.data();
  for (int i = 0; i < ws.N - 1; i++)
    for (int j = i + 1; j < ws.N; j++) {
      for (int k = 0; k < ws.dim; k++) co_ord[k] = ws.co_ords[at(i, k, ws.dim)] - ws.co_ords[at(j, k, ws.dim)];
      double d = mag(co_ord, ws.dim);
      // A zero distance has no logarithm: the fit would be NaN from the start.
      if (d == 0.0 && all_zero(co_ord, ws.dim))
        layout_fail(s, j + 1, strformat("items %d and %d (lines %d and %d) start at the same position (expected a "
                                        "different point for each item)", i, j, i + 1, j + 1));
      if (d == 0.0 || !std::isfinite(d))
        layout_fail(s, j + 1, strformat("items %d and %d (lines %d and %d) start too %s: their distance %s", i, j,
                                        i + 1, j + 1, d == 0.0 ? "close together" : "far apart",
                                        d == 0.0 ? "underflows to 0" : "is not a finite number"));
      ws.distances[at(i, j, ws.N)] = d;
      ws.distances[at(j, i, ws.N)] = d;
    }
  // Each distance is now a positive finite number no larger than the
  // largest double's square root, so neither their mean (the scale) nor
  // the scaled distances can overflow or reach zero; co-ordinates far from
  // 0 with small distances between them can overflow, though.
  normalise(ws.co_ords.data(), ws.distances.data(), ws.N, ws.dim);
  for (int i = 0; i < ws.N; i++)
    if (!all_finite(ws.co_ords.data() + at(i, 0, ws.dim), ws.dim))
      layout_fail(s, i + 1, strformat("item %d (line %d) lies too far from 0 for distances this small: scaled to a "
                                      "mean distance of 1, its co-ordinates are not finite numbers (move the layout "
                                      "nearer to 0)", i, i + 1));
}

[[noreturn]] void refuse_pair(const RunSettings& s, int i, int j, double v);

void pair_affinities(const RunSettings& s) {
  double* pp = ws.ppaffinities.data();
  if (s.mode == 1) {
    // An item's correlation with itself.
    for (int i = 0; i < ws.N; i++) pp[at(i, i, ws.N)] = 1.0;
    watch::enter(watch::Stage::correlations);
    correlrows(pp, ws.affinities.data(), ws.N, ws.items);
    // A correlation beyond [-1, 1] would give an affinity that looks
    // plausible and is wrong: refused before anything is printed of it.
    std::string err;
    if (!correlationsok(pp, ws.affinities.data(), ws.N, ws.items, s.datafile, &err)) {
      printmessage(err);
      finish(1);
    }
  } else if (s.mode == 2) {
    watch::enter(watch::Stage::smoothing);
    smoothrows(pp, ws.affinities.data(), ws.N, ws.items);
  } else {
    // Ready-made affinities, mirrored as read: no processing step.
    std::copy(ws.affinities.begin(), ws.affinities.end(), ws.ppaffinities.begin());
  }
  watch::leave();
  if (!s.brief) {
    out::str("Raw affinities\n");
    dumpmatrix(pp, ws.N, ws.N);
  }
  if (s.mode == 1)
    processaffinity_c(pp, ws.N);
  else if (s.mode == 2)
    processaffinity_s(pp, ws.N);
  if (!s.brief) {
    out::str("Processed affinities\n");
    dumpmatrix(pp, ws.N, ws.N);
  }
  // An affinity that is not a finite number ends the run before the
  // exponent search, which could only spend its time on it.
  for (int i = 0; i < ws.N - 1; i++)
    for (int j = i + 1; j < ws.N; j++)
      if (!std::isfinite(pp[at(i, j, ws.N)])) refuse_pair(s, i, j, pp[at(i, j, ws.N)]);
}

// With every pair affinity the same there is nothing to fit, and the
// report's correlation has no value.  The run goes on as usual; standard
// error says why its results mean little.  Called after the exponent
// search, whose result -1 means that it found no triangle.
void warn_if_flat(bool searched, double bbb) {
  if (ws.N < 3) return;
  double lo = HUGE_VAL, hi = -HUGE_VAL;
  for (int i = 0; i < ws.N - 1; i++)
    for (int j = i + 1; j < ws.N; j++) {
      if (is_left_out(i, j)) continue;
      const double v = ws.ppaffinities[at(i, j, ws.N)];
      if (!std::isfinite(v)) return;  // refused later, with its own message
      lo = std::min(lo, v);
      hi = std::max(hi, v);
    }
  // Affinities at zero are refused later, with their own message.
  if (lo < kZero || hi - lo > kFlat * hi) return;
  const double v = hi;
  const long long pairs = static_cast<long long>(ws.N) * (ws.N - 1) / 2 - left_out_pairs;
  std::fprintf(stderr, "affimap: warning: all %lld pair affinities are equal (%g): they carry no structure to fit%s\n",
               pairs, v,
               searched && bbb < 0 ? "; no triangle sets the exponent (the exponent line's (0) (0,0) is a "
                                     "placeholder), and the correlation is undefined"
                                   : ", and the correlation is undefined");
  flat = true;
}

void choose_exponent(RunSettings& s) {
  if (s.bbb < 0) {
    int t0 = 0, t1 = 0, t2 = 0;
    watch::enter(watch::Stage::exponent);
    try {
      if (left_out_pairs > 0)
        setexponent_skipping(ws.ppaffinities.data(), ws.N, left_out.data(), &s.bbb, &t0, &t1, &t2);
      else
        setexponent(ws.ppaffinities.data(), ws.N, &s.bbb, &t0, &t1, &t2);
    } catch (const std::bad_alloc&) {
      fail("affimap: out of memory: cannot allocate the exponent search's table (%lld values)\n",
           static_cast<long long>(ws.N) * ws.N);
    }
    watch::leave();
    out::str("Scaling triangularisation bbb: ");
    out::fixed(s.bbb, 6, 0);
    out::str(" (");
    out::integer(t0, 0);
    out::str(") (");
    out::integer(t1, 0);
    out::chr(',');
    out::integer(t2, 0);
    out::str(")\n");
  } else {
    s.bbb = 4;
    out::str("Scaling: ");
    out::fixed(s.bbb, 6, 0);
    out::chr('\n');
  }
}

bool all_equal(const double* row, int len) {
  for (int k = 1; k < len; k++)
    if (!(row[k] == row[0])) return false;
  return true;
}

// The distinct non-zero counts of item r's row (off the diagonal) number
// exactly one: such a row has no slope to smooth along.
bool single_count(int r) {
  double seen = 0.0;
  for (int j = 0; j < ws.N; j++) {
    if (j == r) continue;
    double c = std::trunc(ws.affinities[at(r, j, ws.N)]);
    if (c < 1) continue;
    if (seen == 0.0) seen = c;
    else if (c != seen) return false;
  }
  return seen != 0.0;
}

// Pairs of the upper triangle whose affinity is below the zero threshold.
long long zero_pairs() {
  long long count = 0;
  for (int i = 0; i < ws.N - 1; i++)
    for (int j = i + 1; j < ws.N; j++) count += ws.ppaffinities[at(i, j, ws.N)] < kZero;
  return count;
}

// How a square-mode run may go on despite pairs of affinity 0.
std::string zero_remedy() {
  const long long zeros = zero_pairs(), pairs = static_cast<long long>(ws.N) * (ws.N - 1) / 2;
  if (zeros == pairs) return "";  // leaving them out would leave nothing
  return strformat("; %lld of the %lld pairs ha%s affinity 0: --zeros=leave-out leaves %s out of the fit", zeros,
                   pairs, zeros == 1 ? "s" : "ve", zeros == 1 ? "it" : "them");
}

// Explains on stderr why pair (i, j) has no usable affinity v, naming the
// items and the line of the row at fault, and ends the run.
[[noreturn]] void refuse_pair(const RunSettings& s, int i, int j, double v) {
  const double* data = ws.affinities.data();
  const char* path = s.datafile;
  const std::string a = itemname(i), b = itemname(j);
  if (v < kZero) {
    out::str("Zero in affinity matrix\n");
    if (s.mode == 1) {
      double r = corr(data + at(i, 0, ws.items), data + at(j, 0, ws.items), ws.items);
      inputfail(path, itemline(j),
                "%s and %s have affinity %g, below the zero threshold: their rows are opposed, correlation %.17g "
                "(expected rows that are not exact opposites)",
                a.c_str(), b.c_str(), v, r);
    }
    double c = data[at(i, j, ws.N)];
    const std::string remedy = zero_remedy();
    if (c >= kZero && c < 1)
      inputfail(path, itemline(i),
                "%s and %s have affinity %g, below the zero threshold: their count %g is below 1, which square mode "
                "counts as 0, and neither item's row has a count of 1, so zero cells get no probability (expected "
                "whole counts; for ready-made affinities such as similarities from 0 to 1, use -m3)%s",
                a.c_str(), b.c_str(), v, c, remedy.c_str());
    if (c < 1)
      inputfail(path, itemline(i),
                "%s and %s have affinity %g, below the zero threshold: their count is %g and neither item's row "
                "has a count of 1, so zero cells get no probability (expected a count of 1 in either row)%s",
                a.c_str(), b.c_str(), v, c, remedy.c_str());
    inputfail(path, itemline(i), "%s and %s have affinity %g, below the zero threshold (expected at least %g)%s",
              a.c_str(), b.c_str(), v, kZero, remedy.c_str());
  }
  for (int r : {i, j}) {
    const std::string item = itemname(r), other = itemname(r == i ? j : i);
    if (s.mode == 1) {
      const double* row = data + at(r, 0, ws.items);
      if (!all_finite(row, ws.items))
        inputfail(path, itemline(r), "%s has a value that is not a finite number, so its affinity with %s is not "
                  "a finite number (expected finite values)", item.c_str(), other.c_str());
      std::string err;
      if (!rowusable(row, ws.items, r, path, &err)) {
        printmessage(err);
        finish(1);
      }
    } else if (data[at(i, j, ws.N)] >= 1 && single_count(r)) {
      inputfail(path, itemline(r), "the non-zero counts of %s all share one value, which cannot be smoothed, so "
                "its affinity with %s is not a finite number (expected two or more different non-zero counts)",
                item.c_str(), other.c_str());
    }
  }
  inputfail(path, itemline(j), "%s and %s have an affinity that is not a finite number (%g)", a.c_str(), b.c_str(),
            v);
}

// Square mode: pairs of affinity 0 (below the zero threshold) are refused
// here, before the exponent search, with the remedy named; with
// --zeros=leave-out they are left out of everything that follows.
void square_zeros(const RunSettings& s) {
  const long long zeros = zero_pairs();
  if (zeros == 0) return;
  const int n = ws.N;
  if (!s.leave_out_zeros)
    for (int i = 0; i < n - 1; i++)
      for (int j = i + 1; j < n; j++)
        if (ws.ppaffinities[at(i, j, n)] < kZero) refuse_pair(s, i, j, ws.ppaffinities[at(i, j, n)]);
  const long long pairs = static_cast<long long>(n) * (n - 1) / 2;
  if (zeros == pairs) fail("affimap: %s: every pair has affinity 0: no pair is left to fit\n", s.datafile);
  left_out.assign(static_cast<std::size_t>(n) * static_cast<std::size_t>(n), 0);
  std::vector<long long> lost(static_cast<std::size_t>(n), 0);
  for (int i = 0; i < n - 1; i++)
    for (int j = i + 1; j < n; j++)
      if (ws.ppaffinities[at(i, j, n)] < kZero) {
        left_out[at(i, j, n)] = left_out[at(j, i, n)] = 1;
        lost[static_cast<std::size_t>(i)]++;
        lost[static_cast<std::size_t>(j)]++;
      }
  const int worst = static_cast<int>(std::max_element(lost.begin(), lost.end()) - lost.begin());
  left_out_pairs = zeros;
  std::fflush(stdout);
  std::fprintf(stderr,
               "affimap: --zeros=leave-out: %lld of the %lld pairs ha%s affinity 0 and %s left out of the fit; "
               "%s loses the most, %lld of its %d pairs\n",
               zeros, pairs, zeros == 1 ? "s" : "ve", zeros == 1 ? "is" : "are", itemname(worst).c_str(),
               lost[static_cast<std::size_t>(worst)], n - 1);
  iterate_leave_out(left_out);
}

double log_affinities(const RunSettings& s) {
  // Allocated only now: the exponent search before this holds a table of
  // the same size while it runs, and the two need not coexist.
  allocate_matrix(ws.paffinities, static_cast<long long>(ws.N) * ws.N, "the affinity matrix");
  double logaffsum = 0.0;
  for (int i = 0; i < ws.N - 1; i++)
    for (int j = i + 1; j < ws.N; j++) {
      double v = ws.ppaffinities[at(i, j, ws.N)];
      if (is_left_out(i, j)) {
        // Its log affinity is -inf, as the pair listing shows; no sum takes it.
        ws.paffinities[at(i, j, ws.N)] = ws.paffinities[at(j, i, ws.N)] = -HUGE_VAL;
        continue;
      }
      if (v < kZero || !std::isfinite(v)) refuse_pair(s, i, j, v);
      double l = std::log(v);
      ws.paffinities[at(i, j, ws.N)] = l;
      ws.paffinities[at(j, i, ws.N)] = l;
      logaffsum = l + logaffsum;
    }
  out::str("log-affinity sum: ");
  out::fixed(logaffsum, 6, 0);
  out::chr('\n');
  return logaffsum;
}

// Whether the phase has settled after `moved` moving steps: its total force
// fell by less than the fraction s.settle over the last window.  `recent`
// holds the total force after each moving step, a ring of window + 1.
// Where steps may climb, a force that rose over the window is untangling,
// not settled: it must have changed by less than the fraction either way.
// (Where they may not, the force never rises, and the two tests agree.)
bool settled(const RunSettings& s, std::vector<double>& recent, int moved) {
  const std::size_t w = static_cast<std::size_t>(s.settle_window);
  recent[static_cast<std::size_t>(moved) % (w + 1)] = iterate_total_force();
  if (static_cast<std::size_t>(moved) <= w) return false;
  const double then = recent[(static_cast<std::size_t>(moved) - w) % (w + 1)];
  const double drop = then - iterate_total_force();
  if (!((s.climbs_continue ? std::fabs(drop) : drop) < s.settle * then)) return false;
  out::str("Force settled ");
  out::fixed(iterate_total_force(), 6, 0);
  out::str(s.climbs_continue ? ": changed by less than " : ": fell by less than ");
  out::g4(s.settle);
  out::str(" (relative) over the last ");
  out::integer(s.settle_window, 0);
  out::str(" steps\n");
  return true;
}

// A step whose sums or total force are no longer finite numbers ends the
// run: every later step and the report would only print NaN.
[[noreturn]] void diverged(int number, int step) {
  double v = 0.0;
  const char* what = iterate_fault(&v);
  if (v == 0.0) fail("affimap: phase %d, step %d: the %s is 0: all items have come to one place\n", number, step, what);
  fail("affimap: phase %d, step %d: the %s is not a finite number (%g); the fit cannot go on\n", number, step, what, v);
}

// A pacing setting from the environment, in milliseconds: how soon the
// progress display shows, how often a phase flushes its output.  Unset or
// empty leaves the default.
int env_milliseconds(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  long v = 0;
  const char* p = text;
  for (; *p >= '0' && *p <= '9' && v <= kMaxMilliseconds; p++) v = v * 10 + (*p - '0');
  if (p == text || *p != '\0' || v > kMaxMilliseconds)
    fail("affimap: %s is \"%s\": it must be a whole number of milliseconds from 0 to %d\n", name,
         escaped(text).c_str(), kMaxMilliseconds);
  return static_cast<int>(v);
}

// How each phase ended, for the warning after the report.
std::vector<PhaseEnd> phase_ends;

// The distances of the layout in co_ords, rescaled with it to a mean of 1.
void layout_distances() {
  double* co_ord = ws.co_ord.data();
  for (int i = 0; i < ws.N - 1; i++)
    for (int j = i + 1; j < ws.N; j++) {
      for (int k = 0; k < ws.dim; k++) co_ord[k] = ws.co_ords[at(i, k, ws.dim)] - ws.co_ords[at(j, k, ws.dim)];
      const double d = mag(co_ord, ws.dim);
      ws.distances[at(i, j, ws.N)] = d;
      ws.distances[at(j, i, ws.N)] = d;
    }
  normalise(ws.co_ords.data(), ws.distances.data(), ws.N, ws.dim);
}

// A phase that went on through climbs ends at an earlier layout: the
// report then shows it, its distances and its intercept.  The forces of
// the steps after it belong to other layouts, so a phase that follows (-g)
// starts without previous forces, as the first phase of a run does.
void go_back(const Waypoint& w, double* aaa) {
  ws.co_ords = w.layout;
  *aaa = w.aaa;
  layout_distances();
  std::fill(ws.forces.begin(), ws.forces.end(), 0.0);
  std::fill(ws.lastforces.begin(), ws.lastforces.end(), 0.0);
}

// Step `step` failed (see PhaseTrail).
void end_not_finite(const PhaseTrail& t, int step, double* aaa) {
  double v = 0.0;
  const char* what = iterate_fault(&v);
  const Waypoint w = trail_fallback(t, step);
  go_back(w, aaa);
  out::str("Step ");
  out::integer(step, 0);
  out::str(" not finite (the ");
  out::str(what);
  out::str(" is ");
  out::g4(v);
  out::str("): the phase ends at the layout that step ");
  out::integer(w.step, 0);
  out::str(" started from\n");
}

// The phase ran away (see PhaseTrail).
void end_runaway(const PhaseTrail& t, double* aaa) {
  out::str("Force ran away ");
  out::fixed(iterate_total_force(), 6, 0);
  out::str(": above ");
  out::g4(kRunawayFactor);
  out::str(" times the phase's lowest for ");
  out::integer(kRunawaySteps, 0);
  out::str(" steps; the phase ends at the layout that step ");
  out::integer(t.lowest.step, 0);
  out::str(" started from (force ");
  out::fixed(t.lowest.force, 6, 0);
  out::str(")\n");
  go_back(t.lowest, aaa);
}

void phase(const RunSettings& s, int number, int dropzeros, double logaffsum, double* aaa) {
  watch::enter(watch::Stage::phase, number);
  std::vector<double> recent;
  if (s.settle > 0.0) recent.assign(static_cast<std::size_t>(s.settle_window) + 1, 0.0);
  PhaseTrail trail;
  PhaseEnd end;
  end.number = number;
  bool ended = false;  // by a climb, a runaway, a step that failed or settling
  int step = 0;
  while (step < s.iterations) {
    step++;
    if (s.climbs_continue) trail_before_step(trail, ws.co_ords, *aaa);
    const int moved = iterate(aaa, dropzeros, s.bbb, s.alphafactor, s.momentum, logaffsum, s.climbs_continue);
    if (moved < 0 && !s.climbs_continue) diverged(number, step);
    ended = true;
    if (moved < 0) {
      end_not_finite(trail, step, aaa);
      break;
    }
    watch::step(step, iterate_total_force());
    out::tick();
    if (moved == 0) {
      end.climbed = iterate_total_force() > 0.0;
      break;
    }
    end.moves++;
    if (s.climbs_continue && trail_moved(trail, step, iterate_total_force(), *aaa)) {
      end_runaway(trail, aaa);
      break;
    }
    if (s.settle > 0.0 && settled(s, recent, end.moves)) break;
    ended = false;
  }
  phase_ends.push_back(end);
  watch::leave();
  // A phase cut off by the default step limit has not finished, which the
  // user did not ask for: say so, beside the output, which stays as it is.
  // A limit set with -i is the user's own.
  if (!ended && step > 0 && !s.iterations_given) {
    watch::erase();
    std::fflush(stdout);
    std::fprintf(stderr,
                 "affimap: phase %d reached the step limit, %d steps (-i%d), before it ended by itself; "
                 "--settle=1e-4 ends a phase once it has settled, -iK sets the limit\n",
                 number, step, s.iterations);
  }
}

void second_phase(const RunSettings& s, double* aaa) {
  out::str("Reiterating from a good starting position\n");
  iterate_init(1);
  double logaffsum = 0.0;
  long long fitted = 0;
  for (int i = 0; i < ws.N - 1; i++)
    for (int j = i + 1; j < ws.N; j++) {
      if (is_left_out(i, j)) continue;
      double raw = ws.affinities[at(i, j, ws.N)];
      if (!(raw < kZero)) logaffsum = ws.paffinities[at(i, j, ws.N)] + logaffsum;
      if (raw != 0.0) fitted++;
    }
  out::str("log-affinity sum: ");
  out::fixed(logaffsum, 6, 0);
  out::chr('\n');
  if (fitted == 0) {
    out::str("No pair has a non-zero count: second phase skipped\n");
    return;
  }
  phase(s, 2, 1, logaffsum, aaa);
}

// The two pair lists live in the affinity matrix, which nothing reads after
// the log affinities are taken: it holds N*N values, at least twice the
// number of pairs.
// "maxd 1.234567: (0,5)"
void print_extreme(const char* name, double d, int i, int j) {
  out::str(name);
  out::fixed(d, 6, 0);
  out::str(": (");
  out::integer(i, 0);
  out::chr(',');
  out::integer(j, 0);
  out::str(")\n");
}

// The correlation of the log affinities with the log distances has no
// value when either list is constant, as with a single pair: it is then
// the quotient 0/0 that the single pair's computation gives, and with more
// pairs standard error says why.
double correlation(const double* la, const double* ld, long long pairs) {
  const int count = static_cast<int>(pairs);
  const bool flat_la = all_equal(la, count), flat_ld = all_equal(ld, count);
  double r = corr(la, ld, count);
  // Lists that vary little about their means lose the digits of their
  // variances in corr's raw second moments; the centred form keeps them.
  if (!flat_la && !flat_ld && !(variancedigits(la, count) >= kDigitsWarn && variancedigits(ld, count) >= kDigitsWarn))
    r = corrcentred(la, ld, count);
  if (!flat && !flat_la && !flat_ld && std::isfinite(r)) return r;
  if (pairs > 1 && !flat) {
    watch::erase();
    std::fprintf(stderr, "affimap: warning: %s: the correlation is undefined\n",
                 flat_la   ? "all pair log affinities are equal"
                 : flat_ld ? "all final pair distances are equal"
                           : "the log affinities or log distances vary too little for a correlation");
  }
  volatile double zero = 0.0;
  return zero / zero;
}

// Before any line of the report: every number it prints must be finite
// (but for an undefined correlation).
void check_report(double aaa, const double* ld) {
  std::size_t k = 0;
  for (int i = 0; i < ws.N - 1; i++)
    for (int j = i + 1; j < ws.N; j++, k++)
      if (!std::isfinite(ld[k]))
        fail("affimap: items %d and %d end at distance %g, which has no finite logarithm; the fit cannot be "
             "reported\n", i, j, std::exp(ld[k]));
  if (!std::isfinite(std::exp(aaa)))
    fail("affimap: the intercept aaa is %f, too large for exp(aaa); the fit cannot be reported\n", aaa);
  for (int i = 0; i < ws.N; i++)
    if (!all_finite(ws.co_ords.data() + at(i, 0, ws.dim), ws.dim))
      fail("affimap: after the last step the co-ordinates of item %d are not finite numbers; the fit has "
           "diverged\n", i);
}

// Returns the fit's correlation.
double report(const RunSettings& s, double aaa) {
  const int n = ws.N;
  const long long pairs = static_cast<long long>(n) * (n - 1) / 2;
  double* la = ws.ppaffinities.data();
  double* ld = la + pairs;
  double maxd = 0.0, mind = 10000.0;
  int maxi = 0, maxj = 0, mini = 0, minj = 0;
  std::size_t k = 0;
  for (int i = 0; i < n - 1; i++)
    for (int j = i + 1; j < n; j++, k++) {
      double d = ws.distances[at(i, j, n)];
      la[k] = ws.paffinities[at(i, j, n)];
      ld[k] = std::log(d);
      if (d > maxd) maxd = d, maxi = i, maxj = j;
      if (d < mind) mind = d, mini = i, minj = j;
    }
  // The final layout, centred and at mean distance 1, computed before
  // anything is printed so that it can be checked first.
  normalise(ws.co_ords.data(), ws.distances.data(), n, ws.dim);
  zerotranslate(ws.co_ords.data(), n, ws.dim);
  check_report(aaa, ld);

  if (!s.brief) out::listing(ld, la, static_cast<std::size_t>(pairs));
  // The pairs left out of the fit take no part in its correlation either.
  long long fitted = pairs;
  if (left_out_pairs > 0) {
    fitted = 0;
    k = 0;
    for (int i = 0; i < n - 1; i++)
      for (int j = i + 1; j < n; j++, k++)
        if (!is_left_out(i, j)) la[fitted] = la[k], ld[fitted] = ld[k], fitted++;
  }
  out::str("aaa: ");
  out::fixed(aaa, 6, 0);
  out::str(" (");
  out::fixed(std::exp(aaa), 6, 0);
  out::str("), bbb: ");
  out::fixed(s.bbb, 6, 0);
  out::str(", correlation ");
  const double r = correlation(la, ld, fitted);
  out::fixed(r, 6, 0);
  out::chr('\n');
  print_extreme("maxd ", maxd, maxi, maxj);
  print_extreme("mind ", mind, mini, minj);
  out::matrix("C", ws.co_ords.data(), n, ws.dim, 6, 0);
  if (!s.brief) out::matrix("D", ws.distances.data(), n, n, 3, 1);
  return r;
}

// After the report, on standard error: the first phase that an early climb
// ended, when the fit shows next to nothing.
void warn_early_end(double correlation, double bbb) {
  for (const PhaseEnd& end : phase_ends) {
    const std::string line = early_end_warning(end, correlation, bbb);
    if (line.empty()) continue;
    out::flush();
    watch::erase();
    std::fputs(line.c_str(), stderr);
    return;
  }
}

// The command line: usage, version, option errors and warnings.  Returns
// the position of the data file argument when the run goes on.
int command_line(int argc, char** argv, RunSettings& s) {
  if (argc <= 1) {
    std::fputs(usage_text(), stderr);
    finish(1);
  }
  ParsedOptions p = parse_options(argc, argv, s);
  if (p.action == OptionAction::help) {
    out::str(usage_text());
    finish(0);
  }
  if (p.action == OptionAction::version) {
    out::str(version_text());
    finish(0);
  }
  out::write(p.notes.data(), p.notes.size());
  if (p.action == OptionAction::error)
    fail("affimap: %s\nTry 'affimap --help' for more information.\n", p.error.c_str());
  std::fputs(p.warnings.c_str(), stderr);
  // The environment matters only for a run: --version and --help above
  // work whatever it holds.
  for (const std::string& e : {par::threads_env_error(), kernels_env_error()})
    if (!e.empty()) fail("%s\n", e.c_str());
  par::default_threads();
  ws.dim = s.dim;
  return p.pos;
}

void run(int argc, char** argv) {
  RunSettings s;
  int pos = command_line(argc, argv, s);
  // Pacing comes from the environment; a bad value ends the run before any output.
  out::set_flush_every(env_milliseconds("AFFIMAP_FLUSH_INTERVAL", out::kDefaultFlushEveryMs));
  const int show_after_ms = env_milliseconds("AFFIMAP_DISPLAY_DELAY", watch::kDefaultShowAfterMs);
  load(argc, pos, argv, s);

  out::str("File ");
  out::name(s.datafile);
  out::chr('\n');
  if (s.mode == 1) {
    out::str("Mode is correlation\n");
  } else {
    out::str(s.mode == 2 ? "Mode is square\n" : "Mode is affinities\n");
    mirror();
  }
  print_settings(s);

  start_layout(s);
  watch::start(show_after_ms);
  pair_affinities(s);
  if (s.mode == 2) square_zeros(s);
  const bool searched = s.bbb < 0;
  choose_exponent(s);
  warn_if_flat(searched, s.bbb);
  double logaffsum = log_affinities(s);

  double aaa = 0.0;
  iterate_init(0);
  phase(s, 1, 0, logaffsum, &aaa);
  if (s.reiterate) second_phase(s, &aaa);

  warn_early_end(report(s, aaa), s.bbb);
}

}  // namespace

int main(int argc, char** argv) {
  out::init();
  try {
    run(argc, argv);
  } catch (const std::bad_alloc&) {
    fail("affimap: out of memory\n");
  } catch (const std::exception& e) {
    fail("affimap: %s\n", e.what());
  }
  finish(0);
}
