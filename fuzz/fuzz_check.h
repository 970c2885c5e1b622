// What the harnesses assert: a failed check is a crash that libFuzzer keeps.
#pragma once
#include <cstdio>
#include <cstdlib>
#include <string>

#include "affimap/error.h"

#define FUZZ_CHECK(cond)                                                   \
  do {                                                                     \
    if (!(cond)) {                                                         \
      std::fprintf(stderr, "check failed: %s (%s:%d)\n", #cond, __FILE__, __LINE__); \
      std::abort();                                                        \
    }                                                                      \
  } while (0)

// Messages are lines of printable text that start with "affimap: ": tokens
// and labels taken from the file are escaped.  Warnings are whole lines,
// each ending in a newline.
inline bool printable_lines(const std::string& s, bool newline_ends) {
  std::size_t start = 0;
  while (start < s.size()) {
    std::size_t end = s.find('\n', start);
    if (end == std::string::npos) {
      if (newline_ends) return false;
      end = s.size();
    } else if (!newline_ends) {
      return false;
    }
    if (s.compare(start, 9, "affimap: ") != 0) return false;
    for (std::size_t k = start; k < end; k++) {
      const unsigned char c = static_cast<unsigned char>(s[k]);
      if (c < 0x20 || c == 0x7f) return false;
    }
    start = end + 1;
  }
  return true;
}

// An error: a message of one line, printed by the command line as one line
// of printable text.
inline bool printable_error(const affimap::Error& e) {
  return !e.message().empty() && e.message().find('\n') == std::string::npos &&
         printable_lines(e.text("affimap", false), true);
}
