#include "io.h"

#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "format.h"
#include "utils.h"

bool readline(std::FILE* f, TextLine& line) {
  ssize_t n = getline(&line.text, &line.size, f);
  if (n < 0) return false;
  line.number++;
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
  while (*p != '\0' && iswhite(static_cast<unsigned char>(*p))) p++;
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

// Plain decimal tokens go through std::from_chars, which rounds correctly
// just as strtod does; everything else that strtod reads differently (a plus
// sign, leading control characters, hexadecimal, inf/nan spellings, values
// out of range) takes strtod itself.
double tokendouble(char* tok, std::size_t len) {
  const char* end = tok + len;
  const char* digits = tok + (tok[0] == '-' ? 1 : 0);
  if (digits < end && ((*digits >= '0' && *digits <= '9') || *digits == '.')) {
    double v;
    auto r = std::from_chars(tok, end, v);
    if (r.ec == std::errc() && (r.ptr == end || (*r.ptr != 'x' && *r.ptr != 'X'))) return v;
  }
  char saved = tok[len];
  tok[len] = '\0';
  double v = std::strtod(tok, nullptr);
  tok[len] = saved;
  return v;
}

long tokenlong(char* tok, std::size_t len) {
  char saved = tok[len];
  tok[len] = '\0';
  long v = std::strtol(tok, nullptr, 10);
  tok[len] = saved;
  return v;
}

namespace {
bool white(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The next token of a line (whitespace as iswhite has it; the text ends at
// its zero byte), or nullptr.
inline char* token(char** pos, std::size_t* len) {
  char* p = *pos;
  while (white(*p)) p++;
  if (*p == '\0') {
    *pos = p;
    return nullptr;
  }
  char* start = p;
  while (*p != '\0' && !white(*p)) p++;
  *pos = p;
  *len = static_cast<std::size_t>(p - start);
  return start;
}

// Reads the next token of a line as a number, as atof would.  Counts and
// most data are plain integers: up to 15 digits, maybe after a minus sign,
// are below 2^53 and convert exactly, which is what atof gives (a minus
// sign before zero gives -0.0, as it does for atof); they are read in the
// same pass that finds the token's end.  Everything else goes through
// tokendouble.  Returns false when the line holds no further token.
inline bool number(char** pos, double* v) {
  char* p = *pos;
  while (white(*p)) p++;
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
  // The digits end the token, or a carriage return (of a line ending in
  // CR LF) follows them, which ends the number as well.
  if (nd > 0 && nd <= 15 && (white(*p) || *p == '\0' || *p == '\r')) {
    const double r = static_cast<double>(x);
    *v = neg ? -r : r;
    while (*p != '\0' && !white(*p)) p++;
    *pos = p;
    return true;
  }
  while (*p != '\0' && !white(*p)) p++;
  *pos = p;
  *v = tokendouble(start, static_cast<std::size_t>(p - start));
  return true;
}

[[noreturn]] void short_row(const char* path, long line, int labelled, int cols, int found, bool label) {
  if (!labelled)
    std::fprintf(stderr, "%s: line %ld: expected %d values, found %d\n", path, line, cols, found);
  else if (!label)
    std::fprintf(stderr, "%s: line %ld: expected a label and %d values, found nothing\n", path, line, cols);
  else
    std::fprintf(stderr, "%s: line %ld: expected a label and %d values, found a label and %d values\n", path,
                 line, cols, found);
  finish(1);
}
}  // namespace

int getaffinity(const char* path, double* dest, int rows, int cols, int labelled) {
  std::FILE* f = std::fopen(path, "r");
  if (f == nullptr) {
    std::fprintf(stderr, "Cannot open %s\n", path);
    finish(1);
  }
  TextLine line;
  if (labelled && !readline(f, line)) {
    std::fprintf(stderr, "Cannot read from %s\n", path);
    std::fclose(f);
    freeline(line);
    return 0;
  }
  double* to = dest;
  for (int i = 0; i < rows; i++) {
    if (!readline(f, line)) {
      std::fprintf(stderr, "Cannot read from %s\n", path);
      finish(1);
    }
    char* pos = line.text;
    std::size_t len;
    if (labelled && token(&pos, &len) == nullptr) short_row(path, line.number, labelled, cols, 0, false);
    for (int k = 0; k < cols; k++)
      if (!number(&pos, to++)) short_row(path, line.number, labelled, cols, k, true);
  }
  std::fclose(f);
  freeline(line);
  return cols;
}
