// affimap: places items in a space so that their distances follow their
// pair affinities through the power law affinity = exp(aaa) * distance^-bbb.
#include <sys/mman.h>

#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <stdexcept>
#include <vector>

#include "correlrows.h"
#include "format.h"
#include "io.h"
#include "iterate.h"
#include "parallel.h"
#include "smoothrows.h"
#include "utils.h"
#include "workspace.h"

namespace {

struct RunSettings {
  double alphafactor = 0.1;
  double bbb = -1.0;
  double momentum = 0.0;
  int iterations = 50000;
  int seed = 0;
  int mode = 0;
  bool reiterate = false;
  const char* coordfile = nullptr;
  const char* datafile = nullptr;
};

[[noreturn]] void fail(const char* fmt, ...) {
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
    fail("Out of memory: cannot allocate %s (%lld values)\n", what, count);
  } catch (const std::length_error&) {
    fail("Out of memory: cannot allocate %s (%lld values)\n", what, count);
  }
}

// Options: one argument each, the value attached to the letter; only -c
// takes the next argument.  Returns the position of the data file argument.
int parse_options(int argc, char** argv, RunSettings& s) {
  int pos = 1;
  while (pos < argc) {
    const char* arg = argv[pos];
    if (arg[0] != '-') break;
    const char* value = arg + 2;
    switch (arg[1]) {
      case 'a': s.alphafactor = std::atof(value); break;
      case 'b': s.bbb = std::atof(value); break;
      case 'c':
        pos++;
        if (pos < argc) s.coordfile = argv[pos];
        break;
      case 'd': ws.dim = std::atoi(value); break;
      case 'g': s.reiterate = true; break;
      case 'i': s.iterations = std::atoi(value); break;
      case 'm': s.mode = std::atoi(value); break;
      case 'r': s.seed = std::atoi(value); break;
      case 's': s.momentum = std::atof(value); break;
      case 'x': (void)std::atof(value); break;
      default:
        out::str("Unknown switch ");
        out::chr(arg[1]);
        out::chr('\n');
    }
    pos++;
  }
  return pos;
}

// The checks that end the run before anything else is printed, then the
// data file itself.
void load(int argc, int pos, char** argv, RunSettings& s) {
  if (s.mode == 0) fail("No mode\n");
  if (s.reiterate && s.mode != 2) fail("Cannot use -g unless in square mode\n");
  if (pos >= argc) fail("No file name\n");
  s.datafile = argv[pos];
  const char* path = s.datafile;
  if (!getdimension(path, &ws.N, &ws.items)) fail("Cannot read data dimension\n");

  const long long n = ws.N, items = ws.items;
  if (n < 2) fail("%s: line 1: N is %d, but at least 2 items are needed\n", path, ws.N);
  if (items < 0) fail("%s: line 1: items is %d, which is negative\n", path, ws.items);
  if (ws.dim < 0) fail("Dimension %d (-d) is negative\n", ws.dim);
  if (ws.dim == 0) ws.dim = ws.N - 1;
  // Pair counts, rows and layouts are indexed with ints elsewhere.
  const long long limit = 2147483647LL;
  if (n * (n - 1) > limit) fail("%s: line 1: N is %d; at most 46341 items are supported\n", path, ws.N);
  if (n * items > limit) fail("%s: line 1: %d rows of %d values are too many\n", path, ws.N, ws.items);
  if (n * ws.dim > limit) fail("Dimension %d is too large for %d items\n", ws.dim, ws.N);

  allocate(ws.affinities, n * items, "the data matrix");
  if (getaffinity(path, ws.affinities.data(), ws.N, ws.items, 1) == 0) fail("Cannot read affinities\n");
  if (s.mode != 1 && s.mode != 2) fail("Unknown mode %d: use -m1 (correlation) or -m2 (square)\n", s.mode);
  if (s.mode == 2 && ws.items != ws.N)
    fail("%s: square mode needs an N x N count matrix, but the file has %d rows of %d values\n", path, ws.N,
         ws.items);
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
  if (s.coordfile != nullptr) {
    out::str("Co-ordinates: ");
    out::str(s.coordfile);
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
    fail("Out of memory: cannot allocate %s (%lld values)\n", what, count);
  }
  const std::uintptr_t page = std::uintptr_t{1} << 21;
  const std::uintptr_t b = (reinterpret_cast<std::uintptr_t>(v.data()) + page - 1) & ~(page - 1);
  const std::uintptr_t e = reinterpret_cast<std::uintptr_t>(v.data() + count) & ~(page - 1);
  if (e > b) madvise(reinterpret_cast<void*>(b), e - b, MADV_HUGEPAGE);
  allocate(v, count, what);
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
    if (getaffinity(s.coordfile, ws.co_ords.data(), ws.N, ws.dim, 0) == 0) fail("Cannot read co-ordinates\n");
    for (int i = 0; i < ws.N; i++)
      for (int k = 0; k < ws.dim; k++)
        if (!std::isfinite(ws.co_ords[at(i, k, ws.dim)]))
          fail("%s: line %d: co-ordinate %d of item %d is not a finite number\n", s.coordfile, i + 1, k + 1, i);
  }

  double* co_ord = ws.co_ord.data();
  for (int i = 0; i < ws.N - 1; i++)
    for (int j = i + 1; j < ws.N; j++) {
      for (int k = 0; k < ws.dim; k++) co_ord[k] = ws.co_ords[at(i, k, ws.dim)] - ws.co_ords[at(j, k, ws.dim)];
      double d = mag(co_ord, ws.dim);
      // A zero distance has no logarithm: the fit would be NaN from the start.
      if (d == 0.0) fail("Items %d and %d start at the same position\n", i, j);
      ws.distances[at(i, j, ws.N)] = d;
      ws.distances[at(j, i, ws.N)] = d;
    }
  normalise(ws.co_ords.data(), ws.distances.data(), ws.N, ws.dim);
}

void pair_affinities(const RunSettings& s) {
  double* pp = ws.ppaffinities.data();
  if (s.mode == 1) {
    // An item's correlation with itself.
    for (int i = 0; i < ws.N; i++) pp[at(i, i, ws.N)] = 1.0;
    correlrows(pp, ws.affinities.data(), ws.N, ws.items);
  } else {
    smoothrows(pp, ws.affinities.data(), ws.N, ws.items);
  }
  out::str("Raw affinities\n");
  dumpmatrix(pp, ws.N, ws.N);
  if (s.mode == 1)
    processaffinity_c(pp, ws.N);
  else
    processaffinity_s(pp, ws.N);
  out::str("Processed affinities\n");
  dumpmatrix(pp, ws.N, ws.N);
}

void choose_exponent(RunSettings& s) {
  if (s.bbb < 0) {
    int t0 = 0, t1 = 0, t2 = 0;
    try {
      setexponent(ws.ppaffinities.data(), ws.N, &s.bbb, &t0, &t1, &t2);
    } catch (const std::bad_alloc&) {
      fail("Out of memory: cannot allocate the exponent search's table (%lld values)\n",
           static_cast<long long>(ws.N) * ws.N);
    }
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

bool all_finite(const double* row, int len) {
  for (int k = 0; k < len; k++)
    if (!std::isfinite(row[k])) return false;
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

// Explains on stderr why pair (i, j) has no usable affinity v and ends the run.
[[noreturn]] void refuse_pair(const RunSettings& s, int i, int j, double v) {
  const double* data = ws.affinities.data();
  if (v < kZero) {
    out::str("Zero in affinity matrix\n");
    if (s.mode == 1) {
      double r = corr(data + at(i, 0, ws.items), data + at(j, 0, ws.items), ws.items);
      fail("Items %d and %d have affinity %g, below the zero threshold: their rows are opposed "
           "(correlation %.17g)\n", i, j, v, r);
    }
    double c = data[at(i, j, ws.N)];
    if (c < 1)
      fail("Items %d and %d have affinity %g, below the zero threshold: their count is %g and neither "
           "item's row has a count of 1, so zero cells get no probability\n", i, j, v, c);
    fail("Items %d and %d have affinity %g, below the zero threshold\n", i, j, v);
  }
  for (int r : {i, j}) {
    if (s.mode == 1) {
      const double* row = data + at(r, 0, ws.items);
      if (!all_finite(row, ws.items))
        fail("Items %d and %d have an affinity that is not a finite number: item %d has a value that is "
             "not a finite number\n", i, j, r);
      if (all_equal(row, ws.items))
        fail("Items %d and %d have an affinity that is not a finite number: item %d has no spread "
             "(all its values are equal)\n", i, j, r);
    } else if (data[at(i, j, ws.N)] >= 1 && single_count(r)) {
      fail("Items %d and %d have an affinity that is not a finite number: the non-zero counts of item %d "
           "all share one value, which cannot be smoothed\n", i, j, r);
    }
  }
  fail("Items %d and %d have an affinity that is not a finite number (%g)\n", i, j, v);
}

double log_affinities(const RunSettings& s) {
  // Allocated only now: the exponent search before this holds a table of
  // the same size while it runs, and the two need not coexist.
  allocate_matrix(ws.paffinities, static_cast<long long>(ws.N) * ws.N, "the affinity matrix");
  double logaffsum = 0.0;
  for (int i = 0; i < ws.N - 1; i++)
    for (int j = i + 1; j < ws.N; j++) {
      double v = ws.ppaffinities[at(i, j, ws.N)];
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

void phase(const RunSettings& s, int dropzeros, double logaffsum, double* aaa) {
  for (int step = 0; step < s.iterations;) {
    step++;
    if (iterate(aaa, dropzeros, s.bbb, s.alphafactor, s.momentum, logaffsum) == 0) break;
  }
}

void second_phase(const RunSettings& s, double* aaa) {
  out::str("Reiterating from a good starting position\n");
  iterate_init(1);
  double logaffsum = 0.0;
  long long fitted = 0;
  for (int i = 0; i < ws.N - 1; i++)
    for (int j = i + 1; j < ws.N; j++) {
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
  phase(s, 1, logaffsum, aaa);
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

void report(const RunSettings& s, double aaa) {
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
  out::listing(ld, la, static_cast<std::size_t>(pairs));
  out::str("aaa: ");
  out::fixed(aaa, 6, 0);
  out::str(" (");
  out::fixed(std::exp(aaa), 6, 0);
  out::str("), bbb: ");
  out::fixed(s.bbb, 6, 0);
  out::str(", correlation ");
  out::fixed(corr(la, ld, static_cast<int>(pairs)), 6, 0);
  out::chr('\n');
  print_extreme("maxd ", maxd, maxi, maxj);
  print_extreme("mind ", mind, mini, minj);

  normalise(ws.co_ords.data(), ws.distances.data(), n, ws.dim);
  zerotranslate(ws.co_ords.data(), n, ws.dim);
  out::matrix("C", ws.co_ords.data(), n, ws.dim, 6, 0);
  out::matrix("D", ws.distances.data(), n, n, 3, 1);
}

}  // namespace

int main(int argc, char** argv) {
  out::init();
  par::default_threads();  // an AFFIMAP_THREADS it refuses ends the run before any output
  RunSettings s;
  int pos = parse_options(argc, argv, s);
  load(argc, pos, argv, s);

  out::str("File ");
  out::str(s.datafile);
  out::chr('\n');
  if (s.mode == 1) {
    out::str("Mode is correlation\n");
  } else {
    out::str("Mode is square\n");
    mirror();
  }
  print_settings(s);

  start_layout(s);
  pair_affinities(s);
  choose_exponent(s);
  double logaffsum = log_affinities(s);

  double aaa = 0.0;
  iterate_init(0);
  phase(s, 0, logaffsum, &aaa);
  if (s.reiterate) second_phase(s, &aaa);

  report(s, aaa);
  finish(0);
}
