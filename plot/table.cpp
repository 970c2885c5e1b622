// CSV and co-ordinates-file export of a layout.
#include "table.h"

#include <charconv>
#include <cstdio>
#include <stdexcept>

namespace plot {

std::string csvfield(const std::string& text) {
  // A spreadsheet evaluates a field that starts with one of these as a
  // formula (=HYPERLINK(...), +cmd|...): a leading ' makes it text, which
  // is how spreadsheets themselves mark such text.
  const std::string s = !text.empty() && std::string("=+-@\t\r").find(text[0]) != std::string::npos ? "'" + text : text;
  if (s.find_first_of(",\"\r\n") == std::string::npos) return s;
  std::string out = "\"";
  for (char c : s) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string writecsv(const View& view, const std::vector<std::string>& labels, const Groups* groups) {
  if (groups && groups->of.size() != labels.size())
    throw std::invalid_argument("groups for " + std::to_string(groups->of.size()) + " items, labels for " +
                                std::to_string(labels.size()));
  std::string out = "item,label";
  for (int c = 0; c < view.k; ++c) out += (view.principal ? ",pc" : ",c") + std::to_string(c + 1);
  if (groups) out += ",group";
  out += '\n';
  char buf[64];
  for (std::size_t i = 0; i < labels.size(); ++i) {
    out += std::to_string(i) + "," + csvfield(labels[i]);
    for (int c = 0; c < view.k; ++c) {
      const auto r = std::to_chars(buf, buf + sizeof buf, view.coords[i * view.k + c]);
      out += ',';
      out.append(buf, r.ptr);
    }
    if (groups) out += "," + csvfield(groups->names[groups->of[i]]);
    out += '\n';
  }
  return out;
}

std::string writecoords(const View& view, int n) {
  std::string out;
  char buf[64];
  for (int i = 0; i < n; ++i) {
    for (int c = 0; c < view.k; ++c) {
      std::snprintf(buf, sizeof buf, c == 0 ? "%.17g" : " %.17g", view.coords[static_cast<std::size_t>(i) * view.k + c]);
      out += buf;
    }
    out += '\n';
  }
  return out;
}

}  // namespace plot
