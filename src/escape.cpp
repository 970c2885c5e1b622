#include "escape.h"

#include <cstdio>
#include <cstring>

namespace {
// The one escaper behind escaped() and shown(): control characters as C
// escapes; quoted text also escapes its quotes and backslashes, and stops
// after `limit` characters with "...".
std::string escape(const char* s, std::size_t len, bool quoted, std::size_t limit) {
  std::string r;
  for (std::size_t k = 0; k < len && k < limit; k++) {
    const unsigned char c = static_cast<unsigned char>(s[k]);
    if (c == '\\' || (quoted && c == '"')) {
      r += '\\';
      r += static_cast<char>(c);
    } else if (c == '\t') {
      r += "\\t";
    } else if (c == '\r') {
      r += "\\r";
    } else if (c == '\n' && !quoted) {
      r += "\\n";
    } else if (c < 0x20 || c == 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\x%02x", c);
      r += buf;
    } else {
      r += static_cast<char>(c);
    }
  }
  if (len > limit) r += "...";
  return r;
}
}  // namespace

std::string escaped(const char* s) {
  const std::size_t len = std::strlen(s);
  bool plain = true;
  for (std::size_t k = 0; k < len; k++)
    if (static_cast<unsigned char>(s[k]) < 0x20 || s[k] == 0x7f) plain = false;
  // A name without control characters shows as it is, backslashes and all.
  if (plain) return s;
  return escape(s, len, false, len);
}

std::string shown(const char* s, std::size_t len) { return escape(s, len, true, 40); }

std::string shown(const std::string& s) { return shown(s.data(), s.size()); }
