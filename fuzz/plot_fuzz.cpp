// affimap-plot's report reader and its CSV and SVG writers on any input:
// the reader accepts a report or throws an Error; what it accepts is
// written as CSV whose records parse back (RFC 4180) into one field per
// column, each label as it was but for the leading ' that keeps a formula
// from a spreadsheet, and as an SVG document of printable text, without a
// bidirectional control, that ends its root element.  The input is the report; after a zero byte, if any,
// come the labels, one a line.
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "axes.h"
#include "fuzz_check.h"
#include "report.h"
#include "svgmap.h"
#include "table.h"

namespace {
// RFC 4180 records of `text`; false when it is not well formed.
bool parsecsv(const std::string& text, std::vector<std::vector<std::string>>* records) {
  std::vector<std::string> record;
  std::string field;
  std::size_t k = 0;
  bool quoted = false, fieldstart = true;
  while (k < text.size()) {
    const char c = text[k++];
    if (quoted) {
      if (c != '"') {
        field += c;
      } else if (k < text.size() && text[k] == '"') {
        field += '"';
        k++;
      } else {
        quoted = false;
      }
    } else if (c == '"' && fieldstart) {
      quoted = true;
      fieldstart = false;
    } else if (c == ',') {
      record.push_back(field);
      field.clear();
      fieldstart = true;
    } else if (c == '\n') {
      record.push_back(field);
      records->push_back(record);
      record.clear();
      field.clear();
      fieldstart = true;
    } else {
      field += c;
      fieldstart = false;
    }
  }
  return !quoted && record.empty() && field.empty();
}

// A bidirectional control (U+061C, U+200E, U+200F, U+202A to U+202E,
// U+2066 to U+2069) anywhere in `s`, as UTF-8.
bool hasbidicontrol(const std::string& s) {
  for (const char* c : {"\xD8\x9C", "\xE2\x80\x8E", "\xE2\x80\x8F", "\xE2\x80\xAA", "\xE2\x80\xAB", "\xE2\x80\xAC",
                        "\xE2\x80\xAD", "\xE2\x80\xAE", "\xE2\x81\xA6", "\xE2\x81\xA7", "\xE2\x81\xA8", "\xE2\x81\xA9"})
    if (s.find(c) != std::string::npos) return true;
  return false;
}

bool formula_start(const std::string& s) { return !s.empty() && std::string("=+-@\t\r").find(s[0]) != std::string::npos; }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string input(reinterpret_cast<const char*>(data), size);
  const std::size_t zero = input.find('\0');
  std::istringstream in(input.substr(0, zero));
  plot::Result r;
  try {
    r = plot::readresult(in, "fuzz.out");
  } catch (const affimap::Error& e) {
    FUZZ_CHECK(!e.message().empty() && e.file() == "fuzz.out");
    return 0;
  }
  FUZZ_CHECK(r.n >= 0 && r.dim >= 0 && r.coords.size() == static_cast<std::size_t>(r.n) * r.dim);
  if (r.n < 1 || r.dim < 1 || r.n > 200) return 0;
  std::vector<std::string> labels;
  std::istringstream names(zero == std::string::npos ? std::string() : input.substr(zero + 1));
  for (std::string line; labels.size() < static_cast<std::size_t>(r.n);) {
    if (!std::getline(names, line)) line = "item" + std::to_string(labels.size());
    labels.push_back(line);
  }
  plot::View view;
  try {
    view = plot::firstaxes(r.coords, r.n, r.dim, std::min(r.dim, 2));
  } catch (const affimap::Error&) {
    return 0;
  }
  const std::string csv = plot::writecsv(view, labels);
  std::vector<std::vector<std::string>> records;
  FUZZ_CHECK(parsecsv(csv, &records));
  FUZZ_CHECK(records.size() == labels.size() + 1);
  for (std::size_t i = 0; i < labels.size(); i++) {
    const std::vector<std::string>& rec = records[i + 1];
    FUZZ_CHECK(rec.size() == 2 + static_cast<std::size_t>(view.k));
    FUZZ_CHECK(rec[0] == std::to_string(i));
    FUZZ_CHECK(!formula_start(rec[1]));
    FUZZ_CHECK(rec[1] == (formula_start(labels[i]) ? "'" + labels[i] : labels[i]));
  }
  try {
    plot::SvgOptions opt;
    opt.lines = r.logaff.empty() ? 0 : 3;
    const std::string svg = plot::makesvg(r, view, labels, opt);
    for (const char c : svg) FUZZ_CHECK(static_cast<unsigned char>(c) >= 0x20 || c == '\n');
    FUZZ_CHECK(!hasbidicontrol(svg));
    FUZZ_CHECK(svg.size() >= 7 && svg.compare(svg.size() - 7, 7, "</svg>\n") == 0);
  } catch (const affimap::Error&) {
  }
  return 0;
}
