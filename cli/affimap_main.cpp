// affimap: places items in a space so that their distances follow their
// pair affinities through the power law affinity = exp(aaa) * distance^-bbb.
//
// The command line over the library (affimap/affimap.h): parse, load,
// print the settings, fit, print the report.  Only this file prints
// failures and ends the process.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>

#include "affimap/affimap.h"
#include "environment.h"
#include "io.h"
#include "options.h"
#include "out.h"
#include "printer.h"
#include "runtext.h"
#include "text.h"
#include "watch.h"

namespace {

[[noreturn]] void finish(int status);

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
  check_mode(s);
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
  affimap::Data data = file.read(print::warn);
  affimap::check_data(data, mode, print::warn);
  return data;
}

// The process-level choices the environment makes, read once the command
// line has a run to make (--version and --help work whatever it holds) and
// before the run prints anything; a bad value ends the run before any
// output.
struct Environment {
  affimap::Kernels kernels = affimap::Kernels::automatic;
  int threads = 0;  // 0: the machine's cores
  int show_after_ms = watch::kDefaultShowAfterMs;
};

Environment environment() {
  Environment e;
  e.threads = env::threads();
  e.kernels = env::kernels();
  out::set_flush_every(env::milliseconds("AFFIMAP_FLUSH_INTERVAL", out::kDefaultFlushEveryMs));
  e.show_after_ms = env::milliseconds("AFFIMAP_DISPLAY_DELAY", watch::kDefaultShowAfterMs);
  return e;
}

void run(int argc, char** argv) {
  RunSettings s;
  const ParsedOptions options = command_line(argc, argv, s);
  const Environment env = environment();
  int dim = 0;
  affimap::Data data = load(argc, argv, options, s, &dim);
  affimap::FitOptions o = fit_options(s);
  o.threads = env.threads;
  o.kernels = env.kernels;
  std::string settings;
  runtext::settings(settings, o, {s.datafile, s.coordfile}, data.n, data.items, dim);
  print::text(settings);

  print::Printer printer;
  printer.mode = o.mode;
  printer.brief = s.brief;
  // A limit set with -i is the user's own: only the default one is noted.
  if (!s.iterations_given && !s.fit_lbfgs) printer.note_limit = s.iterations;
  watch::start(env.show_after_ms);
  const affimap::FitRun fit = affimap::fit(std::move(data), o, &printer, print::warn);
  print::result(fit.result, s.brief);
  const std::string early = runtext::early_end(fit.ends, fit.result.correlation, fit.result.bbb);
  if (!early.empty()) {
    out::flush();
    print::warn(early);
  }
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
