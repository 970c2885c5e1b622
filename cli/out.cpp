#include "out.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "format.h"
#include "text.h"
#include "watch.h"

namespace out {

void init() {
  static char buffer[1 << 20];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
}

void write(const char* p, std::size_t n) {
  // stdio may take the bytes and fail only in the flush they start; its
  // error flag then says so while errno still holds the reason (ENOSPC),
  // which a later flush of the discarded buffer would no longer give.
  errno = 0;
  if (fwrite_unlocked(p, 1, n, stdout) != n || ferror_unlocked(stdout)) write_failed(errno != 0 ? errno : EIO);
}

void name(const char* s) {
  const std::string e = escaped(s);
  write(e.data(), e.size());
}

namespace {
// Monotonic time in nanoseconds, from the cheap coarse clock (a few
// milliseconds of resolution are plenty here).
long long now_ns() {
  timespec t;
  clock_gettime(CLOCK_MONOTONIC_COARSE, &t);
  return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}
std::atomic<long long> flush_every{kDefaultFlushEveryMs * 1000000LL};
constexpr long long kSlowWork = 50000000LL;      // 50 ms between ticks
std::atomic<long long> last_flush{0};
long long last_tick = 0;
}  // namespace

void flush() {
  errno = 0;
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) write_failed(errno != 0 ? errno : EIO);
  last_flush.store(now_ns(), std::memory_order_relaxed);
}

void set_flush_every(int ms) { flush_every.store((ms < 0 ? 0 : ms) * 1000000LL, std::memory_order_relaxed); }

void tick() {
  const long long now = now_ns();
  const bool slow = now - last_tick >= kSlowWork;
  last_tick = now;
  if (slow || now - last_flush.load(std::memory_order_relaxed) >= flush_every.load(std::memory_order_relaxed)) flush();
}

void write_failed(int err) {
  watch::erase();
  std::fprintf(stderr, "affimap: cannot write to standard output: %s\n", std::strerror(err));
  // What is still buffered cannot be written either; end without trying again.
  _exit(1);
}

void str(const char* s) { write(s, std::strlen(s)); }

void chr(char c) { write(&c, 1); }

void fixed(double v, int prec, int width) {
  char b[kMax];
  write(b, put_fixed(b, v, prec, width));
}

void expo(double v) {
  char b[kMax];
  write(b, put_expo(b, v));
}

void g4(double v) {
  char b[kMax];
  write(b, put_g4(b, v));
}

void integer(long v, int width) {
  char b[kMax];
  write(b, put_integer(b, v, width));
}

void put(std::string_view text) { write(text.data(), text.size()); }

}  // namespace out
