// affimap::fit, the one call: what its observer sees and in which order,
// the options it refuses, and the same bits as the stages run one by one.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "affimap/stages.h"
#include "helpers.h"

namespace {

using testutil::bits;

std::string data(const char* name) { return std::string(AFFIMAP_SOURCE_DIR) + "/tests/data/" + name; }

// Every observer call, as one word each.
struct Log : affimap::FitObserver {
  std::vector<std::string> calls;
  // Any stage other than affinities is logged as the exponent, so a further FitStage would need a
  // word of its own here.
  void entered(affimap::FitStage s) override {
    calls.push_back(s == affimap::FitStage::affinities ? "enter affinities" : "enter exponent");
  }
  // The stage left is not named; in the expected lists each "leave" closes the nearest "enter"
  // before it.
  void left(affimap::FitStage) override { calls.push_back("leave"); }
  // A run of consecutive row calls becomes one "rows", so the expected list does not depend on how
  // many rows the data has. Rows that come after some other call start a new entry.
  void smoothed_row(double, int) override {
    if (calls.empty() || calls.back() != "rows") calls.push_back("rows");
  }
  // The matrix must be full, n by n. The cast comes first so that the product is formed in size_t
  // and not in int.
  void affinities(bool processed, std::span<const double> m, int n) override {
    EXPECT_EQ(m.size(), static_cast<std::size_t>(n) * n);
    calls.push_back(processed ? "processed" : "raw");
  }
  void exponent(const affimap::Exponent& e) override { calls.push_back(e.derived ? "derived" : "fixed"); }
  void logaffsum(double) override { calls.push_back("logaffsum"); }
  void second_phase(const affimap::SecondPhase& s) override {
    calls.push_back(s.fitted > 0 ? "second" : "second skipped");
  }
  void begin(int phase) override { calls.push_back("begin " + std::to_string(phase)); }
  void end(const affimap::PhaseEnd& e) override { calls.push_back("end " + std::to_string(e.number)); }
};

struct Order {
  const char* name;
  const char* file;
  affimap::Mode mode;
  affimap::ExponentRule exponent;
  bool second_phase;
  std::vector<std::string> calls;
};

// The two cases differ in three ways. A derived exponent is bracketed by "enter exponent" and
// "leave", while a fixed one is reported alone; square mode smooths rows inside the affinity
// stage; and a second phase adds "second", "begin 2" and "end 2".
const Order kOrders[] = {
    {"correlation, derived", "corr10.txt", affimap::Mode::correlation, affimap::ExponentRule::automatic, false,
     {"enter affinities", "leave", "raw", "processed", "enter exponent", "leave", "derived", "logaffsum", "begin 1",
      "end 1"}},
    {"square, fixed, two phases", "square8.txt", affimap::Mode::square, affimap::ExponentRule::fixed, true,
     {"enter affinities", "rows", "leave", "raw", "processed", "fixed", "logaffsum", "begin 1", "end 1", "second",
      "begin 2", "end 2"}},
};

}  // namespace

TEST(FitCall, TheObserverSeesEachStageInOrder) {
  for (const Order& c : kOrders) {
    SCOPED_TRACE(c.name);
    affimap::Data d = affimap::load_data(data(c.file), c.mode);
    affimap::FitOptions o;
    o.mode = c.mode;
    o.dim = 2;
    o.exponent = c.exponent;
    o.second_phase = c.second_phase;
    // A short run is enough, as the order of the calls is tested and not the quality of the
    // layout.
    o.phase.iterations = 20;
    Log log;
    const affimap::FitRun run = affimap::fit(std::move(d), o, &log);
    EXPECT_EQ(log.calls, c.calls);
    EXPECT_EQ(run.ends.size(), c.second_phase ? 2u : 1u);
    EXPECT_FALSE(run.second_skipped);
    EXPECT_EQ(run.exponent.derived, c.exponent != affimap::ExponentRule::fixed);
    // Two coordinates for each item, from o.dim = 2 above.
    EXPECT_EQ(run.result.co_ords.size(), static_cast<std::size_t>(run.result.n) * 2);
  }
}

// The call and the stages it stands for give the same bits, with the
// continue rule's default settle filled in by both.
TEST(FitCall, SameBitsAsTheStages) {
  affimap::FitOptions o;
  o.dim = 3;
  o.phase.climbs = affimap::Climbs::continue_on;
  o.phase.iterations = 300;
  const affimap::FitRun run = affimap::fit(affimap::load_data(data("corr10.txt"), o.mode), o);

  // The stages by hand, in the order fit has to match. Each works on the state the earlier ones
  // left in f, so they cannot be reordered: the exponent is derived from processed affinities, and
  // begin_phase is given f.logaffsum after log_affinities has run.
  affimap::Fit f = affimap::start_fit(affimap::load_data(data("corr10.txt"), o.mode), o.mode, 3, o.start);
  affimap::raw_affinities(f);
  affimap::process_affinities(f);
  affimap::check_affinities(f);
  affimap::apply_zeros(f);
  affimap::derive_exponent(f);
  affimap::log_affinities(f);
  affimap::begin_phase(f, 1, false, f.logaffsum);
  // fit was given o.phase as it stands, while here the default settle is filled in explicitly;
  // without that the two runs could follow different rules.
  affimap::run_phase(f, affimap::with_default_settle(o.phase));
  const affimap::Result r = affimap::finish_fit(f);
  // Compared through bits, so that a difference in the last place fails, where a tolerance would
  // hide it.
  EXPECT_EQ(bits(std::vector<double>(run.result.co_ords.begin(), run.result.co_ords.end())),
            bits(std::vector<double>(r.co_ords.begin(), r.co_ords.end())));
  EXPECT_EQ(bits(run.result.correlation), bits(r.correlation));
  // A copy of the run shares the state its result views.
  const affimap::FitRun copy = run;
  // Equal data pointers show that the coordinates were not duplicated, so the copy's view stays
  // valid only with that shared state.
  EXPECT_EQ(copy.result.co_ords.data(), run.result.co_ords.data());
}

TEST(FitCall, RefusesWhatTheCommandLineRefuses) {
  struct Refusal {
    const char* name;
    affimap::FitOptions options;
    const char* message;
  };
  // Each set of options departs from the defaults in one field, so only that field can cause the
  // refusal.
  affimap::FitOptions second;
  second.second_phase = true;
  affimap::FitOptions zeros;
  zeros.zeros = affimap::Zeros::leave_out;
  affimap::FitOptions dim;
  dim.dim = -1;
  const Refusal cases[] = {
      {"second phase", second, "-g (a second phase without the pairs whose count is zero) needs square mode, -m2"},
      {"zeros", zeros, "--zeros=leave-out (pairs of affinity 0 left out of the fit) needs square mode, -m2"},
      {"dimension", dim, "the dimension -1 is negative (expected 0, meaning N - 1, or a dimension of 1 or more)"},
  };
  for (const Refusal& c : cases) {
    SCOPED_TRACE(c.name);
    try {
      // Loading is inside the try as well, but an error from it would carry another message and
      // fail the comparison below.
      affimap::fit(affimap::load_data(data("corr10.txt"), affimap::Mode::correlation), c.options);
      ADD_FAILURE() << "not refused";
    } catch (const affimap::Error& e) {
      EXPECT_EQ(e.message(), c.message);
    }
  }
}
