#include "watch.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "out.h"

namespace watch {
namespace {

using Clock = std::chrono::steady_clock;

// The watcher wakes this often to flush and redraw.
constexpr auto kPeriod = std::chrono::milliseconds(100);

std::mutex m;  // held by the watcher while it flushes or draws
std::condition_variable wake;
std::thread watcher;
bool running = false;  // under m
bool quit = false;     // under m
std::atomic<bool> display{false};  // set by start(); cleared when a line cannot be made
Clock::duration show_after = std::chrono::milliseconds(kDefaultShowAfterMs);  // set by start()
Stage stage = Stage::none;  // under m
std::string program_name = "affimap";  // set by start()
std::string context_text;  // under m
int phase_no = 0;           // under m
Clock::time_point since;    // under m: when the stage began
std::atomic<int> steps{0};
std::atomic<double> total_force{0.0};
std::atomic<int> shown{0};  // width of the line now on the display
// Whether the running stage has been drawn; step() draws it once itself.
std::atomic<bool> drawn{false};

void put(const std::string& s) {
  for (std::size_t done = 0; done < s.size();) {
    ssize_t n = ::write(STDERR_FILENO, s.data() + done, s.size() - done);
    if (n <= 0) return;  // a display that cannot be written is not worth a failure
    done += static_cast<std::size_t>(n);
  }
}

std::string describe(double seconds) {
  char b[160];
  switch (stage) {
    case Stage::correlations: std::snprintf(b, sizeof b, "correlations: %.1f s", seconds); break;
    case Stage::smoothing: std::snprintf(b, sizeof b, "smoothing: %.1f s", seconds); break;
    case Stage::exponent: std::snprintf(b, sizeof b, "exponent search: %.1f s", seconds); break;
    case Stage::phase: {
      int k = steps.load(std::memory_order_relaxed);
      if (k == 0)
        std::snprintf(b, sizeof b, "phase %d: %.1f s", phase_no, seconds);
      else
        std::snprintf(b, sizeof b, "phase %d: step %d, total force %e: %.1f s", phase_no, k,
                      total_force.load(std::memory_order_relaxed), seconds);
      break;
    }
    case Stage::none: b[0] = '\0'; break;
  }
  return program_name + ": " + context_text + b;
}

// Redraws the line in place: back to its start, the new text, and blanks
// over whatever the old one had beyond it.
void draw(Clock::time_point now) {
  const std::string text = describe(std::chrono::duration<double>(now - since).count());
  const int width = static_cast<int>(text.size());
  const int old = shown.exchange(width);
  drawn.store(true, std::memory_order_relaxed);
  put("\r" + text + std::string(old > width ? old - width : 0, ' ') + (old > width ? "\r" + text : ""));
}

void loop() {
  std::unique_lock<std::mutex> lock(m);
  while (!quit) {
    wake.wait_for(lock, kPeriod);
    if (quit || stage == Stage::none) continue;
    // In these stages the main thread writes to standard output only
    // through stdio's locking calls, so a flush from here is safe.
    if (stage != Stage::phase) out::flush();
    const Clock::time_point now = Clock::now();
    try {
      if (display && now - since >= show_after) draw(now);
    } catch (const std::exception&) {
      display = false;  // no memory for a line of text: the run matters more
    }
  }
}

}  // namespace

void start(int show_after_ms, const char* program, bool own_output) {
  std::lock_guard<std::mutex> lock(m);
  if (running) return;
  program_name = program;
  display = isatty(STDERR_FILENO) == 1 && (!own_output || isatty(STDOUT_FILENO) == 0);
  show_after = std::chrono::milliseconds(show_after_ms < 0 ? 0 : show_after_ms);
  quit = false;
  try {
    watcher = std::thread(loop);
  } catch (const std::system_error&) {
    return;  // no thread to be had: the run goes on unwatched
  }
  running = true;
  static bool registered = false;
  // exit() from anywhere (a reader's failure, say) stops the watcher
  // before stdio is torn down.
  if (!registered) registered = std::atexit([] { stop(); }) == 0;
}

void context(const std::string& text) {
  std::lock_guard<std::mutex> lock(m);
  context_text = text;
}

void enter(Stage s, int phase) {
  out::flush();
  std::lock_guard<std::mutex> lock(m);
  stage = s;
  phase_no = phase;
  since = Clock::now();
  steps.store(0, std::memory_order_relaxed);
  drawn.store(false, std::memory_order_relaxed);
}

void step(int k, double force) {
  total_force.store(force, std::memory_order_relaxed);
  steps.store(k, std::memory_order_relaxed);
  // Until the stage's first frame, each step checks whether it is due; once
  // drawn, the step costs one relaxed load.
  if (!display || drawn.load(std::memory_order_relaxed)) return;
  std::unique_lock<std::mutex> lock(m, std::try_to_lock);
  if (!lock.owns_lock() || stage != Stage::phase) return;  // the watcher is drawing
  const Clock::time_point now = Clock::now();
  if (now - since < show_after) return;
  try {
    draw(now);
  } catch (const std::exception&) {
    display = false;
  }
}

void leave() {
  std::lock_guard<std::mutex> lock(m);
  stage = Stage::none;
  erase();
}

void stop() {
  {
    std::lock_guard<std::mutex> lock(m);
    if (!running) return;
    quit = true;
    stage = Stage::none;
  }
  wake.notify_all();
  watcher.join();
  {
    std::lock_guard<std::mutex> lock(m);
    running = false;
  }
  erase();
}

void erase() {
  const int width = shown.exchange(0);
  if (width > 0) put("\r" + std::string(static_cast<std::size_t>(width), ' ') + "\r");
}

}  // namespace watch
