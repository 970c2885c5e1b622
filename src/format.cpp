#include "format.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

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

void write(const char* p, std::size_t n) { fwrite_unlocked(p, 1, n, stdout); }

void str(const char* s) { write(s, std::strlen(s)); }

void chr(char c) { write(&c, 1); }

// std::to_chars with a precision rounds the exact binary value half to even,
// as glibc's printf does; non-finite values take printf itself, which also
// decides between "nan" and "-nan".
std::size_t put_fixed(char* p, double v, int prec, int width) {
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
}  // namespace out

void finish(int status) {
  std::fflush(stdout);
  std::exit(status);
}
