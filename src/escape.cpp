#include "escape.h"

#include <cstdio>

std::string escaped(const char* s) {
  bool plain = true;
  for (const char* c = s; *c != '\0'; c++)
    if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7f) plain = false;
  if (plain) return s;
  std::string e;
  for (const char* c = s; *c != '\0'; c++) {
    const unsigned char u = static_cast<unsigned char>(*c);
    const char* named = u == '\n' ? "\\n" : u == '\t' ? "\\t" : u == '\r' ? "\\r" : u == '\\' ? "\\\\" : nullptr;
    if (named != nullptr) {
      e += named;
    } else if (u < 0x20 || u == 0x7f) {
      char b[8];
      std::snprintf(b, sizeof b, "\\x%02x", u);
      e += b;
    } else {
      e += static_cast<char>(u);
    }
  }
  return e;
}
