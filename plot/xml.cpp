// The XML writer of the map.
#include "xml.h"

#include <cmath>
#include <cstdio>
#include <stdexcept>

namespace xml {

namespace {

// Decodes one UTF-8 character at s[i]; returns its length, or 0 when the
// bytes there are not a valid (shortest, non-surrogate) encoding.
std::size_t utf8char(const std::string& s, std::size_t i, unsigned long* cp) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
  if (len == 0 || i + len > s.size()) return 0;
  unsigned long v = len == 1 ? c : len == 2 ? (c & 0x1F) : len == 3 ? (c & 0x0F) : (c & 0x07);
  for (std::size_t k = 1; k < len; ++k) {
    unsigned char d = static_cast<unsigned char>(s[i + k]);
    if ((d >> 6) != 2) return 0;
    v = (v << 6) | (d & 0x3F);
  }
  static const unsigned long least[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (v < least[len] || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return len;
}

bool xmlallowed(unsigned long cp) {
  return cp == 0x9 || cp == 0xA || cp == 0xD || (cp >= 0x20 && cp <= 0xD7FF) || (cp >= 0xE000 && cp <= 0xFFFD) ||
         cp >= 0x10000;
}

// The characters that set or change the direction of the text around them:
// the Arabic letter mark, the left-to-right and right-to-left marks, the
// embeddings and overrides, and the isolates.  An unbalanced override in a
// label would reverse everything after it, the rest of a hover title
// included.
bool bidicontrol(unsigned long cp) {
  return cp == 0x61C || cp == 0x200E || cp == 0x200F || (cp >= 0x202A && cp <= 0x202E) ||
         (cp >= 0x2066 && cp <= 0x2069);
}

void attributes(Writer& w, const Attrs& attrs) {
  for (const Attr& a : attrs) {
    w.out += ' ';
    w.out += a.name;
    w.out += "=\"";
    w.out += escape(a.value);
    w.out += '"';
  }
}

}  // namespace

std::string escape(const std::string& s) {
  std::string out;
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned long cp = 0;
    std::size_t len = utf8char(s, i, &cp);
    // Control characters, tab and newline included, would be normalised
    // away in an attribute; U+FFFD keeps them visible and well-formed.  A
    // direction control shows as U+FFFD too, where it can change nothing.
    if (len == 0 || !xmlallowed(cp) || cp < 0x20 || bidicontrol(cp)) {
      out += "\xEF\xBF\xBD";
      i += len ? len : 1;
      continue;
    }
    switch (cp) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&apos;"; break;
      default: out.append(s, i, len);
    }
    i += len;
  }
  return out;
}

std::string px(double v) {
  if (!std::isfinite(v)) throw std::domain_error("a position on the page is not a finite number");
  char buf[400];
  std::snprintf(buf, sizeof buf, "%.2f", v);
  return buf;
}

void declaration(Writer& w) { w.out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"; }

void start(Writer& w, const char* tag, const Attrs& attrs) {
  w.out += '<';
  w.out += tag;
  attributes(w, attrs);
  w.out += '>';
  w.open.push_back(tag);
}

void empty(Writer& w, const char* tag, const Attrs& attrs) {
  w.out += '<';
  w.out += tag;
  attributes(w, attrs);
  w.out += "/>";
}

void text(Writer& w, const std::string& s) { w.out += escape(s); }

void end(Writer& w) {
  if (w.open.empty()) throw std::logic_error("no element to close");
  w.out += "</";
  w.out += w.open.back();
  w.out += '>';
  w.open.pop_back();
}

void textelement(Writer& w, const char* tag, const Attrs& attrs, const std::string& s) {
  start(w, tag, attrs);
  text(w, s);
  end(w);
}

void newline(Writer& w) { w.out += '\n'; }

}  // namespace xml
