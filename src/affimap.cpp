// affimap: places items in a space so that their distances follow their
// pair affinities through the power law affinity = exp(aaa) * distance^-bbb.
//
// The command line over the library (affimap/affimap.h): parse, load,
// affinities, exponent, phases, report.  Only this file prints failures
// and ends the process.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "affimap/affimap.h"
#include "out.h"
#include "io.h"
#include "kernels.h"
#include "options.h"
#include "parallel.h"
#include "runreport.h"
#include "text.h"
#include "watch.h"

namespace {

[[noreturn]] void finish(int status);

// The largest pacing delay the environment may set: an hour.
constexpr int kMaxMilliseconds = 3600000;

// The process-level choices the environment makes, read once the command
// line has a run to make (--version and --help work whatever it holds) and
// before the run prints anything.
struct Environment {
  affimap::Kernels kernels = affimap::Kernels::automatic;
  int threads = 0;  // 0: the machine's cores
  int show_after_ms = watch::kDefaultShowAfterMs;
};

// AFFIMAP_KERNELS: the step's kernel path.
affimap::Kernels env_kernels() {
  KernelPath p;
  std::string err;
  if (!kernels_named(std::getenv("AFFIMAP_KERNELS"), &p, &err)) throw affimap::Error(err);
  switch (p) {
    case KernelPath::plain: return affimap::Kernels::plain;
    case KernelPath::sse2: return affimap::Kernels::sse2;
    case KernelPath::avx2: return affimap::Kernels::avx2;
  }
  return affimap::Kernels::automatic;
}

// AFFIMAP_THREADS: the threads of the step and the exponent search (unset
// or empty: one per core).
int env_threads() {
  const char* text = std::getenv("AFFIMAP_THREADS");
  if (text == nullptr || *text == '\0') return 0;
  const int n = par::parse_threads(text);
  if (n == 0)
    throw affimap::Error(strformat("AFFIMAP_THREADS is \"%s\": the number of threads must be a whole number "
                                   "from 1 to %d (or unset, for one per core)",
                                   escaped(text).c_str(), par::kMaxThreads));
  return n;
}

// A pacing setting from the environment, in milliseconds: how soon the
// progress display shows, how often a phase flushes its output.  Unset or
// empty leaves the default.
int env_milliseconds(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  long v = 0;
  if (parsewhole(text, std::strlen(text), Whole::digits, 0, kMaxMilliseconds, &v) != Token::number)
    throw affimap::Error(strformat("%s is \"%s\": it must be a whole number of milliseconds from 0 to %d",
                                   name, escaped(text).c_str(), kMaxMilliseconds));
  return static_cast<int>(v);
}

// The command line: usage, version, option errors and warnings.
ParsedOptions command_line(int argc, char** argv, RunSettings& s) {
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
    throw affimap::Error(p.error).with_usage();
  std::fputs(p.warnings.c_str(), stderr);
  return p;
}

// The checks that end the run before anything else is printed, then the
// data file itself, read in one pass.  The mode and the header are checked
// before any row is read, so a short or lying file fails fast with little
// memory.
affimap::Data load(int argc, char** argv, const ParsedOptions& p, RunSettings& s, int* dim) {
  const int pos = p.pos;
  if (s.mode == 0)
    throw affimap::Error("no mode given: write -m1 (correlation), -m2 (square), -m3 (affinities), "
                         "-m4 (measurements) or -m5 (distances) before the data file")
        .with_status_before("No mode");
  if (s.mode < 1 || s.mode > 5)
    throw affimap::Error(strformat("unknown mode %d: use -m1 (correlation), -m2 (square), -m3 (affinities), "
                                   "-m4 (measurements) or -m5 (distances)",
                                   s.mode));
  if (s.raw_units && s.mode != 4)
    throw affimap::Error("--scale=none (columns in raw units) needs measurement mode, -m4");
  if (s.reiterate && s.mode != 2)
    throw affimap::Error("-g (a second phase without the pairs whose count is zero) needs square mode, -m2")
        .with_status_before("Cannot use -g unless in square mode");
  if (s.leave_out_zeros && s.mode != 2)
    throw affimap::Error("--zeros=leave-out (pairs of affinity 0 left out of the fit) needs square mode, -m2")
        .with_status_before("Cannot use --zeros=leave-out unless in square mode");
  if (pos >= argc)
    throw affimap::Error("no data file given: name it after the options, or write - to read standard input")
        .with_status_before("No file name");
  s.datafile = argv[pos];
  const char* path = s.datafile;
  // The data would swallow the co-ordinates (or wait forever on a FIFO
  // that is opened twice).
  if (s.coordfile != nullptr && samestream(path, s.coordfile))
    throw affimap::Error(strformat("the data file %s and the co-ordinates file (-c) %s are one stream, "
                                   "which can be read only once: give one of them as a regular file",
                                   escaped(path).c_str(), escaped(s.coordfile).c_str()));
  const char* option = p.detached;
  if (option != nullptr && std::strcmp(path, "-") != 0 && access(path, R_OK) != 0)
    throw inputerror(path, 0, "cannot open: %s (option values are written attached to the letter: %s%s, not %s %s)",
                     std::strerror(errno), option, path, option, path)
        .with_status_after("Cannot read data dimension");
  const affimap::Mode mode = static_cast<affimap::Mode>(s.mode);
  affimap::DataFile file(path);
  file.check(mode);
  *dim = affimap::fit_dimension(file.n(), s.dim, path);
  affimap::Data data = file.read(report::warn);
  affimap::check_data(data, mode, report::warn);
  return data;
}

// The environment, in this order; a bad value ends the run before any
// output.
Environment environment() {
  Environment env;
  env.threads = env_threads();
  env.kernels = env_kernels();
  out::set_flush_every(env_milliseconds("AFFIMAP_FLUSH_INTERVAL", out::kDefaultFlushEveryMs));
  env.show_after_ms = env_milliseconds("AFFIMAP_DISPLAY_DELAY", watch::kDefaultShowAfterMs);
  return env;
}

void run(int argc, char** argv) {
  RunSettings s;
  const ParsedOptions options = command_line(argc, argv, s);
  const Environment env = environment();
  const int show_after_ms = env.show_after_ms;
  int dim = 0;
  affimap::Data data = load(argc, argv, options, s, &dim);
  report::settings(s, data.n, data.items, dim);

  const affimap::Mode mode = static_cast<affimap::Mode>(s.mode);
  affimap::Start start;
  start.seed = s.seed;
  if (s.coordfile != nullptr) start.path = s.coordfile;
  affimap::Fit fit = affimap::start_fit(std::move(data), mode, dim, std::move(start));
  fit.kernels = env.kernels;
  fit.threads = env.threads;
  fit.zeros = s.leave_out_zeros ? affimap::Zeros::leave_out : affimap::Zeros::refuse;
  fit.standardise = !s.raw_units;

  watch::start(show_after_ms);
  if (mode == affimap::Mode::correlation || mode == affimap::Mode::square)
    watch::enter(mode == affimap::Mode::correlation ? watch::Stage::correlations : watch::Stage::smoothing);
  affimap::raw_affinities(fit, report::smoothed_row);
  watch::leave();
  if (!s.brief) report::affinities("Raw affinities", fit);
  affimap::process_affinities(fit);
  if (!s.brief) report::affinities("Processed affinities", fit);
  affimap::check_affinities(fit);
  report::left_out(affimap::apply_zeros(fit), fit);

  if (s.bbb < 0) {
    watch::enter(watch::Stage::exponent);
    const affimap::Exponent e = affimap::derive_exponent(fit);
    watch::leave();
    report::exponent(e);
  } else {
    report::exponent(affimap::fixed_exponent(fit));
  }
  report::logaffsum(affimap::log_affinities(fit, report::warn));

  const affimap::PhaseRules r = phase_rules(s);
  report::PhaseLines lines;
  // A limit set with -i is the user's own: only the default one is noted.
  if (!s.iterations_given && !s.fit_lbfgs) lines.note_limit = s.iterations;
  // Each phase by the force steps, or by the accelerated fit.
  auto run_phase = [&] {
    if (s.fit_lbfgs) affimap::run_phase_accelerated(fit, accel_rules(s), &lines);
    else affimap::run_phase(fit, r, &lines);
  };
  affimap::begin_phase(fit, 1, false, fit.logaffsum);
  run_phase();
  if (s.reiterate) {
    out::str("Reiterating from a good starting position\n");
    const affimap::SecondPhase second = affimap::second_phase(fit);
    report::logaffsum(second.logaffsum);
    if (second.fitted == 0) {
      out::str("No pair has a non-zero count: second phase skipped\n");
    } else {
      affimap::begin_phase(fit, 2, true, second.logaffsum);
      run_phase();
    }
  }

  const affimap::Result result = affimap::finish_fit(fit, report::warn);
  report::result(result, s.brief);
  report::early_end(lines.ends, result.correlation, result.bbb);
}

// What the run has to say on standard error at its end, and the status 1.
[[noreturn]] void fail(const std::string& output, const char* text) {
  watch::stop();
  if (!output.empty()) out::str(output.c_str());
  std::fflush(stdout);
  std::fputs(text, stderr);
  finish(1);
}

// Stops the watcher, flushes and closes standard output (a failure there
// turns the status into 1, with a message) and ends the program.
[[noreturn]] void finish(int status) {
  watch::stop();
  errno = 0;
  bool ok = std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (ok) ok = std::fclose(stdout) == 0;
  if (!ok) out::write_failed(errno != 0 ? errno : EIO);
  std::exit(status);
}

}  // namespace

int main(int argc, char** argv) {
  out::init();
  try {
    run(argc, argv);
  } catch (const affimap::Error& e) {
    fail(e.output(), e.text("affimap").c_str());
  } catch (const std::bad_alloc&) {
    fail("", "affimap: out of memory\n");
  } catch (const std::exception& e) {
    fail("", strformat("affimap: %s\n", e.what()).c_str());
  }
  finish(0);
}
