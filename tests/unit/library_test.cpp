// The fit through the library, as a program that embeds it runs it: the
// command line's bytes, and fits that share nothing, one after the other or
// side by side on threads of their own.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "affimap/stages.h"
#include "helpers.h"
#include "printer.h"
#include "runtext.h"

namespace {

using testutil::bits;

// One run's settings, as an e2e case's arguments give them.
struct Case {
  const char* name;     // the e2e case whose standard output this run prints
  const char* data;     // in tests/data
  affimap::Mode mode;
  int dim, iterations, seed;
  double bbb, momentum;  // bbb < 0: derived
  bool reiterate, brief;
  affimap::Zeros zeros;
};

const Case kRuns[] = {
    {"run-corr-brief", "corr10.txt", affimap::Mode::correlation, 2, 30, 0, -1.0, 0.0, false, true,
     affimap::Zeros::refuse},
    {"run-square-reiterate", "square8.txt", affimap::Mode::square, 2, 6, 0, 4.0, 0.3, true, false,
     affimap::Zeros::refuse},
    // Pairs of affinity 0 left out of the exponent search, both phases and
    // the correlation.
    {"run-square-leave-out-zeros", "square10zeros.txt", affimap::Mode::square, 3, 20, 0, -1.0, 0.0, true, false,
     affimap::Zeros::leave_out},
};

std::string source(const std::string& rel) { return std::string(AFFIMAP_SOURCE_DIR) + "/" + rel; }

std::string contents(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

affimap::FitOptions options(const Case& r, int threads = 0) {
  affimap::FitOptions o;
  o.mode = r.mode;
  o.dim = r.dim;
  o.start.seed = r.seed;
  o.exponent = r.bbb < 0 ? affimap::ExponentRule::derive : affimap::ExponentRule::fixed;
  o.zeros = r.zeros;
  o.phase.iterations = r.iterations;
  o.phase.momentum = r.momentum;
  o.second_phase = r.reiterate;
  o.threads = threads;
  return o;
}

affimap::Fit start(const Case& r, affimap::Data data, int threads = 0) {
  affimap::check_data(data, r.mode);
  affimap::Start s;
  s.seed = r.seed;
  affimap::Fit fit = affimap::start_fit(std::move(data), r.mode, r.dim, s);
  fit.threads = threads;
  fit.zeros = r.zeros;
  return fit;
}

affimap::Fit start(const Case& r, const std::string& path) {
  return start(r, affimap::load_data(path, r.mode));
}

// The whole run, quiet, to its result.
affimap::Fit fit_quietly(const Case& r, affimap::Data data, int threads = 0) {
  affimap::check_data(data, r.mode);
  return std::move(*affimap::fit(std::move(data), options(r, threads)).state);
}

affimap::Fit fit_quietly(const Case& r, const std::string& path) {
  return fit_quietly(r, affimap::load_data(path, r.mode));
}

// Rows of random values: enough items that a step shares its work among
// threads.
affimap::Data random_rows(int n, int items, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> u(-1.0, 1.0);
  std::vector<double> v(static_cast<std::size_t>(n) * items);
  for (double& x : v) x = u(gen);
  return affimap::make_data(n, items, std::move(v));
}

// The run with the command line's lines, from the data file named as the
// case names it.
std::string run_printing(const Case& r) {
  const std::string dir = source(std::string("tests/e2e/cases/") + r.name);
  return testutil::stdout_of([&] {
    affimap::DataFile file(dir + "/" + r.data);
    file.check(r.mode);
    affimap::Data data = file.read({});
    data.source = r.data;
    affimap::check_data(data, r.mode);
    const affimap::FitOptions o = options(r);
    std::string settings;
    runtext::settings(settings, o, {r.data, nullptr}, data.n, data.items, r.dim);
    print::text(settings);
    print::Printer printer;
    printer.mode = r.mode;
    printer.brief = r.brief;
    const affimap::FitRun run = affimap::fit(std::move(data), o, &printer);
    print::result(run.result, r.brief);
  });
}

struct Bits {
  std::vector<std::uint64_t> co_ords, distances;
  std::uint64_t aaa;
};

Bits bits_of(const affimap::Fit& f) { return {bits(f.co_ords), bits(f.distances), bits(f.aaa)}; }

void expect_same(const Bits& a, const Bits& b) {
  EXPECT_EQ(a.co_ords, b.co_ords);
  EXPECT_EQ(a.distances, b.distances);
  EXPECT_EQ(a.aaa, b.aaa);
}

}  // namespace

TEST(Library, PrintsTheCommandLinesBytes) {
  for (const Case& r : kRuns) {
    SCOPED_TRACE(r.name);
    EXPECT_EQ(run_printing(r), contents(source(std::string("tests/e2e/cases/") + r.name + "/stdout")));
  }
}

TEST(Library, TwoFitsOneAfterTheOtherAndSideBySide) {
  const std::string a = source("tests/data/corr10.txt"), b = source("tests/data/square8.txt");
  const Bits alone_a = bits_of(fit_quietly(kRuns[0], a));
  const Bits alone_b = bits_of(fit_quietly(kRuns[1], b));
  // Again in the same process, the other one first: nothing carries over.
  expect_same(bits_of(fit_quietly(kRuns[1], b)), alone_b);
  expect_same(bits_of(fit_quietly(kRuns[0], a)), alone_a);
  // Side by side, a few times over, each on a thread of its own.
  for (int round = 0; round < 3; round++) {
    Bits got_a, got_b;
    std::thread ta([&] { got_a = bits_of(fit_quietly(kRuns[0], a)); });
    std::thread tb([&] { got_b = bits_of(fit_quietly(kRuns[1], b)); });
    ta.join();
    tb.join();
    expect_same(got_a, alone_a);
    expect_same(got_b, alone_b);
  }
}

// Fits large enough that each step asks for the thread pool: one of them
// has it, the other works alone, and both give their bits.
TEST(Library, TwoThreadedFitsSideBySide) {
  Case r = kRuns[0];
  r.iterations = 12;
  const Bits alone_a = bits_of(fit_quietly(r, random_rows(150, 6, 1), 2));
  const Bits alone_b = bits_of(fit_quietly(r, random_rows(130, 9, 2), 3));
  expect_same(bits_of(fit_quietly(r, random_rows(150, 6, 1), 1)), alone_a);
  for (int round = 0; round < 3; round++) {
    Bits got_a, got_b;
    std::thread ta([&] { got_a = bits_of(fit_quietly(r, random_rows(150, 6, 1), 2)); });
    std::thread tb([&] { got_b = bits_of(fit_quietly(r, random_rows(130, 9, 2), 3)); });
    ta.join();
    tb.join();
    expect_same(got_a, alone_a);
    expect_same(got_b, alone_b);
  }
}

TEST(Library, ACopiedFitGoesOnAsTheOriginal) {
  const Case& r = kRuns[0];
  affimap::Fit fit = start(r, source("tests/data/corr10.txt"));
  affimap::raw_affinities(fit);
  affimap::process_affinities(fit);
  affimap::fixed_exponent(fit);
  affimap::log_affinities(fit);
  affimap::begin_phase(fit, 1, false, fit.logaffsum);
  affimap::PhaseRules p = options(r).phase;
  p.iterations = 5;
  affimap::run_phase(fit, p);
  affimap::Fit copy = fit;
  affimap::run_phase(fit, p);
  affimap::run_phase(copy, p);
  expect_same(bits_of(copy), bits_of(fit));
}

TEST(Library, ErrorsCarryTheMessageTheFileAndTheLine) {
  testutil::TempFile file("3 2\na 1 2\nb 3\nc 5 6\n");
  try {
    affimap::load_data(file.path(), affimap::Mode::correlation);
    FAIL() << "read a short row";
  } catch (const affimap::Error& e) {
    EXPECT_EQ(std::string(e.what()),
              std::string(file.path()) + ":3: item 1 \"b\" has 1 value (expected a label and 2 values)");
    EXPECT_EQ(e.file(), file.path());
    EXPECT_EQ(e.line(), 3);
    EXPECT_EQ(e.item(), 1);
  }
  // A fit from memory refuses a start layout of the wrong size.
  affimap::Data d = affimap::make_data(3, 2, {1, 2, 3, 4, 5, 7});
  affimap::Start s;
  s.co_ords = {0, 1};
  EXPECT_THROW(affimap::start_fit(d, affimap::Mode::correlation, 2, s), affimap::Error);
  EXPECT_THROW(affimap::fit_dimension(3, -1), affimap::Error);
}

// The refusals of the data before any fit: file() and line() are those the
// message names, as for the reader's own.
TEST(Library, DataRefusalsCarryTheFileAndTheLineTheyName) {
  const double nan = std::nan("");
  const struct {
    const char* name;
    affimap::Mode mode;
    std::vector<double> values;  // 3 x 3
    long line;
  } cases[] = {
      {"no spread", affimap::Mode::correlation, {1, 2, 3, 4, 4, 4, 3, 1, 2}, 3},
      {"squares overflow", affimap::Mode::correlation, {1, 2, 3, 3, 1, 2, 1e200, 3e200, 2e200}, 4},
      {"not a number", affimap::Mode::correlation, {1, 2, 3, 3, 1, 2, 1, nan, 2}, 4},
      {"negative count", affimap::Mode::square, {5, 1, -2, 1, 5, 3, 2, 3, 5}, 2},
      {"affinity 0", affimap::Mode::affinities, {1, 0.5, 0.5, 0.5, 1, 0, 0.5, 0, 1}, 3},
  };
  for (const auto& c : cases) {
    const affimap::Data d = affimap::make_data(3, 3, c.values, {}, "d.txt");
    try {
      affimap::check_data(d, c.mode);
      ADD_FAILURE() << c.name << ": not refused";
    } catch (const affimap::Error& e) {
      EXPECT_EQ(std::string(e.what()).rfind("d.txt:" + std::to_string(c.line) + ": ", 0), 0u)
          << c.name << ": " << e.what();
      EXPECT_EQ(e.file(), "d.txt") << c.name;
      EXPECT_EQ(e.line(), c.line) << c.name;
    }
  }
}

TEST(Library, WarningsGoToTheCallerNotToStandardError) {
  // All three pairs of equal affinity.
  affimap::Data d = affimap::make_data(3, 3, {1, 2, 3, 2, 4, 6, 3, 6, 9}, {"x", "y", "z"}, "d.txt");
  affimap::Fit fit = affimap::start_fit(d, affimap::Mode::correlation, 2, affimap::Start{});
  affimap::raw_affinities(fit);
  affimap::process_affinities(fit);
  affimap::fixed_exponent(fit);
  std::string warned;
  testing::internal::CaptureStderr();
  affimap::log_affinities(fit, [&](const std::string& lines) { warned += lines; });
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(fit.flat);
  EXPECT_EQ(warned.rfind("affimap: warning: all 3 pair affinities are equal", 0), 0u) << warned;
}

// Square mode's pairs of affinity 0: refused by default, with the remedy
// named; left out on request, and the left-out pairs travel with a copy.
TEST(Library, PairsOfAffinityZeroAreRefusedOrLeftOut) {
  const Case& r = kRuns[2];
  const std::string path = source("tests/data/square10zeros.txt");
  Case refusing = r;
  refusing.zeros = affimap::Zeros::refuse;
  affimap::Fit fit = start(refusing, path);
  affimap::raw_affinities(fit);
  affimap::process_affinities(fit);
  affimap::check_affinities(fit);
  affimap::Fit leaving = fit;
  try {
    affimap::apply_zeros(fit);
    FAIL() << "a pair of affinity 0 was not refused";
  } catch (const affimap::Error& e) {
    EXPECT_EQ(e.output(), "Zero in affinity matrix\n");
    const std::string text = e.what();
    EXPECT_EQ(text.substr(text.size() - 81),
              "; 7 of the 45 pairs have affinity 0: --zeros=leave-out leaves them out of the fit")
        << text;
  }
  EXPECT_TRUE(fit.left_out.empty());

  leaving.zeros = affimap::Zeros::leave_out;
  const affimap::ZeroPairs z = affimap::apply_zeros(leaving);
  EXPECT_EQ(z.zeros, 7);
  EXPECT_EQ(z.pairs, 45);
  EXPECT_EQ(z.worst, 6);
  EXPECT_EQ(z.worst_lost, 4);
  EXPECT_EQ(leaving.left_out_pairs, 7);
  affimap::fixed_exponent(leaving);
  affimap::log_affinities(leaving);
  long long minus_inf = 0;
  for (int i = 0; i < leaving.n; i++)
    for (int j = 0; j < leaving.n; j++)
      if (i != j) {
        const std::size_t k = static_cast<std::size_t>(i) * leaving.n + j;
        EXPECT_EQ(leaving.left_out[k] != 0, std::isinf(leaving.paffinities[k])) << i << "," << j;
        minus_inf += leaving.left_out[k] != 0;
      }
  EXPECT_EQ(minus_inf, 2 * 7);
  affimap::begin_phase(leaving, 1, false, leaving.logaffsum);
  EXPECT_EQ(leaving.howmany, 45 - 7);
  affimap::PhaseRules p = options(r).phase;
  p.iterations = 5;
  affimap::run_phase(leaving, p);
  affimap::Fit copy = leaving;
  affimap::run_phase(leaving, p);
  affimap::run_phase(copy, p);
  expect_same(bits_of(copy), bits_of(leaving));
  const affimap::Result res = affimap::finish_fit(leaving);
  EXPECT_TRUE(std::isfinite(res.correlation));

  // Outside square mode the rule has nothing to leave out.
  affimap::Fit rows = start(kRuns[0], source("tests/data/corr10.txt"));
  affimap::raw_affinities(rows);
  affimap::process_affinities(rows);
  EXPECT_EQ(affimap::apply_zeros(rows).zeros, 0);
  rows.zeros = affimap::Zeros::leave_out;
  EXPECT_THROW(affimap::apply_zeros(rows), affimap::Error);
}
