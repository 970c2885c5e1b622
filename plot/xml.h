// A small XML writer: every element of the map goes through it, so that
// every attribute value and every piece of text is escaped the same way.
#pragma once
#include <string>
#include <vector>

namespace xml {

// Text made safe for XML character data and attribute values: markup
// characters escaped, bytes that are not valid UTF-8, characters XML
// forbids, control characters and the bidirectional controls (U+061C,
// U+200E, U+200F, U+202A to U+202E, U+2066 to U+2069), which could reverse
// the text after them, replaced by U+FFFD.
std::string escape(const std::string& s);

// One attribute; its value is escaped when written.
struct Attr {
  const char* name;
  std::string value;
};
using Attrs = std::vector<Attr>;

// A length or position in pixels with two decimals.  A value that is not
// finite is a fault in the caller's arithmetic: it throws std::domain_error
// rather than let "nan" or "inf" into the document.
std::string px(double v);

// The document being written and the elements still open in it.
struct Writer {
  std::string out;
  std::vector<const char*> open;
};

void declaration(Writer& w);  // <?xml ...?> and a newline
void start(Writer& w, const char* tag, const Attrs& attrs = {});
void empty(Writer& w, const char* tag, const Attrs& attrs = {});  // <tag .../>
void text(Writer& w, const std::string& s);
void end(Writer& w);  // closes the innermost open element
// <tag ...>text</tag>
void textelement(Writer& w, const char* tag, const Attrs& attrs, const std::string& s);
void newline(Writer& w);

}  // namespace xml
