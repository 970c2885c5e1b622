// A whole fit in one call (affimap::fit), and the stages it is made of
// for the tools that run them one by one (affimap/stages.h).
#include <memory>
#include <utility>

#include "affimap/stages.h"
#include "runtext.h"

namespace affimap {

void configure(Fit& fit, const FitOptions& o) {
  fit.threads = o.threads;
  fit.kernels = o.kernels;
  fit.zeros = o.zeros;
  fit.standardise = o.standardise;
}

// Runs the steps in a fixed order: raw, processed, checked, then the zero pairs. The row callback
// stays empty without an observer. The observer gets the same matrix twice, with false as
// raw_affinities left it and with true after process_affinities.
ZeroPairs affinities(Fit& fit, FitObserver* observer, const Warn& warn) {
  if (observer) observer->entered(FitStage::affinities);
  std::function<void(double, int)> row;
  if (observer) row = [observer](double p0, int zeros) { observer->smoothed_row(p0, zeros); };
  raw_affinities(fit, row);
  if (observer) {
    observer->left(FitStage::affinities);
    observer->affinities(false, fit.ppaffinities, fit.n);
  }
  process_affinities(fit);
  if (observer) observer->affinities(true, fit.ppaffinities, fit.n);
  check_affinities(fit);
  const ZeroPairs z = apply_zeros(fit);
  if (warn && z.zeros > 0) warn(runtext::left_out_warning("affimap", z, fit.labels, fit.n));
  return z;
}

// Only a derived exponent is a stage to the observer: a fixed one skips entered and left, but both
// are reported through exponent().
Exponent choose_exponent(Fit& fit, ExponentRule rule, FitObserver* observer) {
  Exponent e;
  if (rule == ExponentRule::fixed) {
    e = fixed_exponent(fit);
  } else {
    if (observer) observer->entered(FitStage::exponent);
    e = derive_exponent(fit);
    if (observer) observer->left(FitStage::exponent);
  }
  if (observer) observer->exponent(e);
  return e;
}

// Returns one PhaseEnd for each phase run, so one or two. The second phase starts only when
// second.fitted is above 0, and it takes its logaffsum from that result, not from the fit.
std::vector<PhaseEnd> run_phases(Fit& fit, const FitOptions& o, FitObserver* observer) {
  // A phase through climbs settles as every front end's does.
  const PhaseRules rules = with_default_settle(o.phase);
  std::vector<PhaseEnd> ends;
  const auto run = [&] {
    ends.push_back(o.method == FitMethod::lbfgs ? run_phase_accelerated(fit, o.accel, observer)
                                                : run_phase(fit, rules, observer));
  };
  begin_phase(fit, 1, false, fit.logaffsum);
  run();
  if (o.second_phase) {
    const SecondPhase second = affimap::second_phase(fit);
    if (observer) observer->second_phase(second);
    if (second.fitted > 0) {
      begin_phase(fit, 2, true, second.logaffsum);
      run();
    }
  }
  return ends;
}

FitRun fit(Data data, const FitOptions& o, FitObserver* observer, const Warn& warn) {
  // Refused before start_fit, so no array has been allocated yet.
  if (o.second_phase && o.mode != Mode::square)
    throw Error("-g (a second phase without the pairs whose count is zero) needs square mode, -m2")
        .with_status_before("Cannot use -g unless in square mode");
  FitRun run;
  // The run owns the fit through this pointer; f is just a short name for it.
  run.state = std::make_shared<Fit>(start_fit(std::move(data), o.mode, o.dim, o.start));
  Fit& f = *run.state;
  configure(f, o);
  run.zeros = affinities(f, observer, warn);
  run.exponent = choose_exponent(f, o.exponent, observer);
  log_affinities(f, warn);
  if (observer) observer->logaffsum(f.logaffsum);
  run.ends = run_phases(f, o, observer);
  // With a second phase asked for, a single end means run_phases found nothing to fit in it.
  run.second_skipped = o.second_phase && run.ends.size() == 1;
  run.result = finish_fit(f, warn);
  return run;
}

}  // namespace affimap
