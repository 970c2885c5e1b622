#include "format.h"

#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstdint>
#include <cstring>

#include "watch.h"

namespace out {
namespace {
// Pads a converted field on the left with blanks to `width`, as printf does.
std::size_t pad(char* p, std::size_t n, int width) {
  if (width <= 0 || n >= static_cast<std::size_t>(width)) return n;
  std::size_t w = static_cast<std::size_t>(width);
  std::memmove(p + (w - n), p, n);
  std::memset(p, ' ', w - n);
  return w;
}
}  // namespace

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

constexpr std::uint64_t kPow10[10] = {1,      10,      100,      1000,      10000,
                                     100000, 1000000, 10000000, 100000000, 1000000000};

// The common case of %.<prec>f in integer arithmetic: v = m * 2^e exactly,
// so v * 10^prec = m * 10^prec * 2^e, which for the values a report prints
// (|v| < 2^53, exponents down to -120) fits in 128 bits; dropping the
// binary fraction and rounding it half to even is exactly what printf does
// with the exact binary value.  Returns false when v is outside that range.
template <int prec>
bool fast_fixed(char* p, std::size_t* n, double v) {
  static_assert(prec >= 0 && prec <= 9);
  std::uint64_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  const bool neg = (bits >> 63) != 0;
  const int biased = static_cast<int>((bits >> 52) & 0x7ff);
  const std::uint64_t frac = bits & ((std::uint64_t{1} << 52) - 1);
  std::uint64_t scaled;  // round(|v| * 10^prec)
  if (biased == 0) {
    scaled = 0;  // zero or subnormal: below any printed digit
  } else {
    const std::uint64_t m = frac | (std::uint64_t{1} << 52);
    const int e = biased - 1075;
    if (e >= 0) return false;
    const int s = -e;
    if (s > 120) {
      scaled = 0;  // below 2^-67: rounds to zero
    } else {
      const unsigned __int128 prod = static_cast<unsigned __int128>(m) * kPow10[prec];
      unsigned __int128 q = prod >> s;
      const unsigned __int128 rem = prod - (q << s);
      const unsigned __int128 half = static_cast<unsigned __int128>(1) << (s - 1);
      if (rem > half || (rem == half && (q & 1) != 0)) q++;
      if ((q >> 64) != 0) return false;
      scaled = static_cast<std::uint64_t>(q);
    }
  }
  char* o = p;
  if (neg) *o++ = '-';
  const std::uint64_t ip = scaled / kPow10[prec];
  std::uint64_t fp = scaled - ip * kPow10[prec];
  o = std::to_chars(o, o + 24, ip).ptr;
  if (prec > 0) {
    *o++ = '.';
    for (int k = prec - 1; k >= 0; k--) {
      o[k] = static_cast<char>('0' + fp % 10);
      fp /= 10;
    }
    o += prec;
  }
  *n = static_cast<std::size_t>(o - p);
  return true;
}

// Values outside the fast path: std::to_chars with a precision rounds the
// exact binary value half to even, as glibc's printf does; non-finite values
// take printf itself, which also decides between "nan" and "-nan".
std::size_t put_fixed(char* p, double v, int prec, int width) {
  std::size_t n;
  // The precisions in use get their own code, with constant divisors.
  if (prec == 6 ? fast_fixed<6>(p, &n, v) : prec == 3 ? fast_fixed<3>(p, &n, v) : false) return pad(p, n, width);
  if (!std::isfinite(v)) return std::snprintf(p, kMax, "%*.*f", width, prec, v);
  auto r = std::to_chars(p, p + kMax, v, std::chars_format::fixed, prec);
  return pad(p, r.ptr - p, width);
}

std::size_t put_expo(char* p, double v) {
  if (!std::isfinite(v)) return std::snprintf(p, kMax, "%e", v);
  return std::to_chars(p, p + kMax, v, std::chars_format::scientific, 6).ptr - p;
}

std::size_t put_g4(char* p, double v) {
  if (!std::isfinite(v)) return std::snprintf(p, kMax, "%.4g", v);
  return std::to_chars(p, p + kMax, v, std::chars_format::general, 4).ptr - p;
}

std::size_t put_integer(char* p, long v, int width) {
  return pad(p, std::to_chars(p, p + kMax, v).ptr - p, width);
}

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

namespace {
// Output assembled in a local buffer and handed to stdio in large pieces.
struct Chunk {
  static constexpr std::size_t kSize = 1 << 16;
  char b[kSize];
  std::size_t n = 0;
  char* room() {
    if (n + 2 * kMax > kSize) flush();
    return b + n;
  }
  void flush() {
    write(b, n);
    n = 0;
  }
};
}  // namespace

void matrix(const char* tag, const double* q, int r, int c, int prec, int width) {
  Chunk ch;
  const std::size_t cols = c > 0 ? static_cast<std::size_t>(c) : 0;
  for (int i = 0; i < r; i++) {
    char* p = ch.room();
    std::size_t len = 0;
    if (tag != nullptr) {
      while (tag[len] != '\0') p[len] = tag[len], len++;
      p[len++] = ' ';
      len += put_integer(p + len, i, 2);
      p[len++] = ':';
    }
    ch.n += len;
    const double* row = q + static_cast<std::size_t>(i) * cols;
    for (std::size_t k = 0; k < cols; k++) {
      p = ch.room();
      len = put_fixed(p, row[k], prec, width);
      p[len++] = ' ';
      ch.n += len;
    }
    *ch.room() = '\n';
    ch.n++;
  }
  ch.flush();
}

void listing(const double* logdist, const double* logaff, std::size_t count) {
  Chunk ch;
  for (std::size_t k = 0; k < count; k++) {
    char* p = ch.room();
    p[0] = 'L', p[1] = ':', p[2] = ' ';
    std::size_t len = 3;
    len += put_fixed(p + len, logdist[k], 6, 0);
    p[len++] = ',';
    len += put_fixed(p + len, logaff[k], 6, 0);
    p[len++] = ',';
    p[len++] = '\n';
    ch.n += len;
  }
  ch.flush();
}
}  // namespace out

void finish(int status) {
  watch::stop();
  errno = 0;
  bool ok = std::fflush(stdout) == 0 && !std::ferror(stdout);
  if (ok) ok = std::fclose(stdout) == 0;
  if (!ok) out::write_failed(errno != 0 ? errno : EIO);
  std::exit(status);
}
