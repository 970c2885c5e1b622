#include "text.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdarg>
#include <cstdint>
#include <cstdlib>
#include <cstring>


int iswhite(int c) { return c == ' ' || c == '\t' || c == '\n'; }

namespace {
// Room for `need` bytes in line.text; false (and nothing changed) when the
// memory cannot be had.
bool reserve(TextLine& line, std::size_t need) {
  if (need <= line.size) return true;
  const std::size_t size = std::max(need, 2 * line.size);
  char* p = static_cast<char*>(std::realloc(line.text, size));
  if (p == nullptr) return false;
  line.text = p;
  line.size = size;
  return true;
}
}  // namespace

// fgets in chunks that double, each chunk filled with newlines first: the
// zero byte that fgets writes after what it read is then the last zero in
// the chunk, which tells how much it read even when the line itself holds
// zero bytes.  Every line costs about twice its length in memset, and no
// line grows the buffer beyond kMaxLine.
bool readline(std::FILE* f, TextLine& line) {
  line.error = 0;
  std::size_t used = 0, chunk = 256;
  for (;;) {
    if (used >= kMaxLine) {
      line.error = E2BIG;
      return false;
    }
    chunk = std::min(chunk, kMaxLine - used);
    if (!reserve(line, used + chunk + 1)) {
      line.error = ENOMEM;
      return false;
    }
    char* p = line.text + used;
    std::memset(p, '\n', chunk + 1);
    if (fgets_unlocked(p, static_cast<int>(chunk + 1), f) == nullptr) {
      if (used == 0 || std::ferror(f)) return false;
      break;  // the last line, without its newline, ended on a chunk's end
    }
    const std::size_t got = static_cast<std::size_t>(static_cast<char*>(memrchr(p, '\0', chunk + 1)) - p);
    used += got;
    if (got > 0 && p[got - 1] == '\n') break;
    if (got < chunk) {
      if (std::ferror(f)) return false;
      break;  // end of file
    }
    chunk *= 2;
  }
  line.text[used] = '\0';
  const std::size_t n = used;
  line.number++;
  if (n >= 2 && line.text[n - 1] == '\n' && line.text[n - 2] == '\r') {
    line.text[n - 2] = '\n';
    line.text[n - 1] = '\0';
  } else if (n >= 1 && line.text[n - 1] == '\r') {
    line.text[n - 1] = '\0';
  }
  // Text ends at a zero byte, as it would for any C string reader.
  line.length = static_cast<long>(std::strlen(line.text));
  return true;
}

void freeline(TextLine& line) {
  std::free(line.text);
  line.text = nullptr;
  line.size = 0;
}

char* nexttoken(char** pos, std::size_t* len) {
  char* p = *pos;
  while (iswhite(static_cast<unsigned char>(*p))) p++;
  if (*p == '\0') {
    *pos = p;
    return nullptr;
  }
  char* start = p;
  while (*p != '\0' && !iswhite(static_cast<unsigned char>(*p))) p++;
  *pos = p;
  *len = static_cast<std::size_t>(p - start);
  return start;
}

namespace {
// What may follow a number in its token: nothing, or one ',' or ';'.
bool tailok(const char* p, const char* end) { return p == end || (p + 1 == end && (*p == ',' || *p == ';')); }

bool digit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

// Counts and most data are plain integers: up to 15 digits, maybe after a
// minus sign, are below 2^53 and convert exactly, which is what strtod gives
// (a minus sign before zero gives -0.0, as it does for strtod).  Other
// decimal forms go through std::from_chars, which rounds correctly just as
// strtod does; everything else strtod reads differently (a plus sign,
// leading control characters, hexadecimal, inf/nan spellings, values out of
// range) takes strtod itself.
Token tokennumber(const char* tok, std::size_t len, double* v) {
  const char* end = tok + len;
  const char* p = tok;
  const bool neg = p < end && *p == '-';
  if (neg) p++;
  const char* digits = p;
  std::uint64_t x = 0;
  for (; p < end && p - digits < 16 && digit(*p); p++) x = x * 10 + static_cast<unsigned>(*p - '0');
  const std::ptrdiff_t nd = p - digits;
  if (nd > 0 && nd <= 15 && tailok(p, end)) {
    const double r = static_cast<double>(x);
    *v = neg ? -r : r;
    return Token::number;
  }
  if (digits < end && (digit(*digits) || *digits == '.')) {
    double r;
    auto res = std::from_chars(tok, end, r);
    if (res.ec == std::errc() && (res.ptr == end || (*res.ptr != 'x' && *res.ptr != 'X'))) {
      if (!tailok(res.ptr, end)) return Token::not_number;
      *v = r;
      return Token::number;
    }
  }
  const std::string s(tok, len);
  char* e;
  errno = 0;
  const double r = std::strtod(s.c_str(), &e);
  if (e == s.c_str() || !tailok(e, s.c_str() + len)) return Token::not_number;
  if (std::isinf(r) && errno == ERANGE) return Token::out_of_range;
  if (!std::isfinite(r)) return Token::not_finite;
  *v = r;
  return Token::number;
}

bool nextnumber(char** pos, char** tok, std::size_t* len, Token* kind, double* v) {
  char* p = *pos;
  while (iswhite(static_cast<unsigned char>(*p))) p++;
  if (*p == '\0') {
    *pos = p;
    return false;
  }
  char* start = p;
  const bool neg = *p == '-';
  if (neg) p++;
  const char* digits = p;
  std::uint64_t x = 0;
  for (unsigned d; (d = static_cast<unsigned char>(*p) - '0') <= 9; p++) x = x * 10 + d;
  const std::ptrdiff_t nd = p - digits;
  if (nd > 0 && nd <= 15 && (*p == '\0' || iswhite(static_cast<unsigned char>(*p)))) {
    const double r = static_cast<double>(x);
    *v = neg ? -r : r;
    *kind = Token::number;
  } else {
    while (*p != '\0' && !iswhite(static_cast<unsigned char>(*p))) p++;
    *kind = tokennumber(start, static_cast<std::size_t>(p - start), v);
  }
  *pos = p;
  *tok = start;
  *len = static_cast<std::size_t>(p - start);
  return true;
}

Token parsewhole(const char* text, std::size_t len, Whole form, long lo, long hi, long* v) {
  if (form == Whole::digits) {
    // Digits alone; the value is capped once it passes hi, so that any
    // length of digits is told out of range rather than overflowing.
    long x = 0;
    bool over = false;
    for (std::size_t k = 0; k < len; k++) {
      if (!digit(text[k])) return Token::not_number;
      if (!over) x = x * 10 + (text[k] - '0');
      over = over || x > hi;
    }
    if (len == 0) return Token::not_number;
    if (over || x < lo) return Token::out_of_range;
    *v = x;
    return Token::number;
  }
  const std::string s(text, len);
  char* e;
  errno = 0;
  const long r = std::strtol(s.c_str(), &e, 10);
  const bool tail = form == Whole::token ? tailok(e, s.c_str() + len) : e == s.c_str() + len;
  if (e == s.c_str() || !tail) return Token::not_number;
  if (errno == ERANGE || r < lo || r > hi) return Token::out_of_range;
  *v = r;
  return Token::number;
}

Token tokenwhole(const char* tok, std::size_t len, long* v) {
  return parsewhole(tok, len, Whole::token, INT_MIN, INT_MAX, v);
}


namespace {
std::string vformat(const char* fmt, va_list ap) {
  va_list copy;
  va_copy(copy, ap);
  const int n = std::vsnprintf(nullptr, 0, fmt, copy);
  va_end(copy);
  std::string r(n > 0 ? static_cast<std::size_t>(n) : 0, '\0');
  if (n > 0) std::vsnprintf(r.data(), r.size() + 1, fmt, ap);
  return r;
}

}  // namespace

affimap::Error vinputerror(const char* path, long line, const char* fmt, va_list ap) {
  return affimap::Error::in(path, line, vformat(fmt, ap));
}

affimap::Error inputerror(const char* path, long line, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  affimap::Error e = vinputerror(path, line, fmt, ap);
  va_end(ap);
  return e;
}

std::string strformat(const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string r = vformat(fmt, ap);
  va_end(ap);
  return r;
}

std::string inputmessage(const char* path, long line, const char* fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  std::string r = "affimap: " + vinputerror(path, line, fmt, ap).message();
  va_end(ap);
  return r;
}

bool textopen(const char* path, TextFile& t, affimap::Error* err) {
  t.path = path;
  t.line.number = 0;
  if (std::strcmp(path, "-") == 0) {
    t.f = stdin;
    t.owned = false;
    return true;
  }
  t.f = std::fopen(path, "r");
  t.owned = t.f != nullptr;
  if (t.f == nullptr) {
    *err = inputerror(path, 0, "cannot open: %s", std::strerror(errno));
    return false;
  }
  return true;
}

bool textnext(TextFile& t, affimap::Error* err) {
  *err = affimap::Error();
  errno = 0;
  if (readline(t.f, t.line)) return true;
  if (t.line.error == E2BIG)
    *err = inputerror(t.path.c_str(), t.line.number + 1,
                      "the line is longer than %zu bytes (%zu MiB), the longest line read (expected a row of "
                      "values ending in a newline; is this a text file?)",
                      kMaxLine, kMaxLine >> 20);
  else if (t.line.error == ENOMEM)
    *err = inputerror(t.path.c_str(), t.line.number + 1, "out of memory while reading the line (%zu bytes so far)",
                      t.line.size);
  else if (std::ferror(t.f))
    *err = inputerror(t.path.c_str(), t.line.number + 1, "cannot read: %s", std::strerror(errno));
  return false;
}

long long textremaining(const TextFile& t) {
  const int fd = fileno(t.f);
  struct stat st;
  if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return -1;
  const long long at = ftello(t.f);
  return at < 0 ? -1 : static_cast<long long>(st.st_size) - at;
}

void textclose(TextFile& t) {
  if (t.owned && t.f != nullptr) std::fclose(t.f);
  t.f = nullptr;
  t.owned = false;
  freeline(t.line);
  t.line = TextLine{};
}
