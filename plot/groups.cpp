// Groups of items: the two file forms, groups from labels, legend order and
// the palette.
#include "groups.h"

#include "escape.h"

#include <re2/re2.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <set>

namespace plot {

namespace {

// name empty: no file, the message is `what` alone.
[[noreturn]] void fail(const std::string& name, long line, const std::string& what) {
  throw affimap::Error::in(name, line, what);
}

bool isdigit(char c) { return c >= '0' && c <= '9'; }

std::string trim(const std::string& s) {
  const std::size_t a = s.find_first_not_of(" \t");
  if (a == std::string::npos) return "";
  return s.substr(a, s.find_last_not_of(" \t") - a + 1);
}

// Labels and patterns come from the user's files: escaped, so that none can
// forge a line of the message or reach the terminal.
std::string quoted(const std::string& s) { return "'" + escaped(s.c_str()) + "'"; }

// Lines of a text file without their line ends.
std::vector<std::string> readlines(std::istream& in, const std::string& name) {
  std::vector<std::string> lines;
  std::string line;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
  }
  if (in.bad()) fail(name, 0, "read error");
  // A byte order mark, which spreadsheets put before the header row.
  if (!lines.empty() && lines[0].rfind("\xEF\xBB\xBF", 0) == 0) lines[0].erase(0, 3);
  return lines;
}

// The fields of one CSV row; a quoted field may hold commas and doubled
// quotes but not a line end.  Spaces outside quotes are dropped.
std::vector<std::string> csvrow(const std::string& line, const std::string& name, long ln) {
  std::vector<std::string> fields(1);
  bool inquotes = false, wasquoted = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    if (inquotes) {
      if (c != '"') {
        fields.back() += c;
      } else if (i + 1 < line.size() && line[i + 1] == '"') {
        fields.back() += '"';
        ++i;
      } else {
        inquotes = false;
      }
    } else if (c == '"' && trim(fields.back()).empty() && !wasquoted) {
      fields.back().clear();
      inquotes = wasquoted = true;
    } else if (c == ',') {
      if (!wasquoted) fields.back() = trim(fields.back());
      fields.emplace_back();
      wasquoted = false;
    } else if (wasquoted) {
      if (c != ' ' && c != '\t') fail(name, ln, "text after the closing quote of field " + std::to_string(fields.size()));
    } else {
      fields.back() += c;
    }
  }
  if (inquotes) fail(name, ln, "a quoted field runs past the end of the line");
  if (!wasquoted) fields.back() = trim(fields.back());
  return fields;
}

// Groups from each item's group name and the line that gave it.
Groups assemble(const std::vector<std::string>& names, const std::vector<long>& lines, const std::string& file) {
  Groups g;
  g.file = file;
  g.names = names;
  std::sort(g.names.begin(), g.names.end(), legendbefore);
  g.names.erase(std::unique(g.names.begin(), g.names.end()), g.names.end());
  std::map<std::string, int> number;
  for (std::size_t k = 0; k < g.names.size(); ++k) number[g.names[k]] = static_cast<int>(k);
  g.count.assign(g.names.size(), 0);
  g.line.assign(g.names.size(), 0);
  for (std::size_t i = 0; i < names.size(); ++i) {
    const int k = number[names[i]];
    g.of.push_back(k);
    if (g.count[k]++ == 0 || lines[i] < g.line[k]) g.line[k] = lines[i];
  }
  return g;
}

// One group name per line, item by item.
Groups readlist(const std::vector<std::string>& lines, const std::string& name,
                const std::vector<std::string>& labels) {
  const std::size_t n = labels.size();
  std::vector<std::string> names;
  std::vector<long> at;
  for (std::size_t i = 0; i < n; ++i) {
    const long ln = static_cast<long>(i) + 1;
    if (i >= lines.size())
      fail(name, static_cast<long>(lines.size()),
           "end of file after " + std::to_string(i) + " of " + std::to_string(n) + " group names: item " +
               std::to_string(i) + " (label " + quoted(labels[i]) + ") has no group");
    names.push_back(trim(lines[i]));
    at.push_back(ln);
    if (names.back().empty())
      fail(name, ln, "no group name for item " + std::to_string(i) + " (label " + quoted(labels[i]) + ")");
  }
  for (std::size_t i = n; i < lines.size(); ++i)
    if (!trim(lines[i]).empty())
      fail(name, static_cast<long>(i) + 1,
           "a group name beyond the " + std::to_string(n) + " items of the data file: not the groups of these items");
  return assemble(names, at, name);
}

// A CSV file with "label" and "group" columns.
Groups readcsv(const std::vector<std::string>& lines, const std::string& name, const std::vector<std::string>& labels,
               std::size_t labelcol, std::size_t groupcol) {
  const std::set<std::string> known(labels.begin(), labels.end());
  std::map<std::string, std::pair<std::string, long>> given;  // label: group and line
  for (std::size_t r = 1; r < lines.size(); ++r) {
    const long ln = static_cast<long>(r) + 1;
    if (trim(lines[r]).empty()) continue;
    const std::vector<std::string> f = csvrow(lines[r], name, ln);
    if (f.size() <= std::max(labelcol, groupcol))
      fail(name, ln, "the row has " + std::to_string(f.size()) + (f.size() == 1 ? " field" : " fields") +
                         ", but the header puts the " +
                         (labelcol > groupcol ? "label" : "group") + " in field " +
                         std::to_string(std::max(labelcol, groupcol) + 1));
    const std::string& label = f[labelcol];
    if (known.count(label) == 0)
      fail(name, ln, "unknown label " + quoted(label) + ": no item of the data file has it");
    if (f[groupcol].empty()) fail(name, ln, "no group name for label " + quoted(label));
    const auto [it, fresh] = given.emplace(label, std::make_pair(f[groupcol], ln));
    if (!fresh) fail(name, ln, "label " + quoted(label) + " again (first on line " + std::to_string(it->second.second) + ")");
  }
  std::vector<std::string> names;
  std::vector<long> at;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const auto it = given.find(labels[i]);
    if (it == given.end())
      fail(name, 0, "no group for item " + std::to_string(i) + " (label " + quoted(labels[i]) +
                        "): every label of the data file needs a row");
    names.push_back(it->second.first);
    at.push_back(it->second.second);
  }
  return assemble(names, at, name);
}

}  // namespace

bool legendbefore(const std::string& a, const std::string& b) {
  std::size_t i = 0, j = 0;
  while (i < a.size() && j < b.size()) {
    if (isdigit(a[i]) && isdigit(b[j])) {
      // Two runs of digits: fewer significant digits is the smaller number.
      std::size_t ie = i, je = j;
      while (ie < a.size() && isdigit(a[ie])) ++ie;
      while (je < b.size() && isdigit(b[je])) ++je;
      while (i + 1 < ie && a[i] == '0') ++i;
      while (j + 1 < je && b[j] == '0') ++j;
      if (ie - i != je - j) return ie - i < je - j;
      const int c = a.compare(i, ie - i, b, j, je - j);
      if (c != 0) return c < 0;
      i = ie;
      j = je;
      continue;
    }
    if (a[i] != b[j]) return static_cast<unsigned char>(a[i]) < static_cast<unsigned char>(b[j]);
    ++i;
    ++j;
  }
  if (a.size() - i != b.size() - j) return a.size() - i < b.size() - j;
  return a < b;  // equal as numbers ("01" and "1"): still one order
}

Groups readgroups(std::istream& in, const std::string& name, const std::vector<std::string>& labels) {
  const std::vector<std::string> lines = readlines(in, name);
  if (lines.empty() && !labels.empty()) fail(name, 0, "empty file; expected one group name per item");
  // A header row naming "label" and "group" marks the CSV form.
  if (!lines.empty() && lines[0].find(',') != std::string::npos) {
    std::vector<std::string> head = csvrow(lines[0], name, 1);
    for (std::string& h : head)
      std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    const auto l = std::find(head.begin(), head.end(), "label"), g = std::find(head.begin(), head.end(), "group");
    if (l != head.end() && g != head.end())
      return readcsv(lines, name, labels, static_cast<std::size_t>(l - head.begin()),
                     static_cast<std::size_t>(g - head.begin()));
  }
  return readlist(lines, name, labels);
}

namespace {

// RE2's reason, "WHAT: PART", as "WHAT at 'PART'", with a hint where the
// pattern uses what RE2 leaves out.
std::string reason(const RE2& re) {
  const std::string error = re.error(), part = re.error_arg();
  std::string what = escaped(error.c_str());
  if (!part.empty() && error.size() > part.size() + 2 &&
      error.compare(error.size() - part.size() - 2, part.size() + 2, ": " + part) == 0)
    what = escaped(error.substr(0, error.size() - part.size() - 2).c_str()) + " at " + quoted(part);
  if (re.error_code() == RE2::ErrorBadEscape || re.error_code() == RE2::ErrorBadPerlOp)
    what += " (RE2 syntax: back-references and look-around are not supported)";
  return what;
}

}  // namespace

std::size_t GroupRegex::mark_count() const {
  return re ? static_cast<std::size_t>(re->NumberOfCapturingGroups()) : 0;
}

GroupRegex groupregex(const std::string& pattern) {
  RE2::Options options;
  options.set_log_errors(false);  // the message below says it all
  auto re = std::make_shared<const RE2>(pattern, options);
  if (!re->ok()) fail("", 0, "invalid --group-by regular expression " + quoted(pattern) + ": " + reason(*re));
  if (re->NumberOfCapturingGroups() == 0)
    fail("", 0, "--group-by regular expression " + quoted(pattern) +
                    " has no capture group: put the part of the label that names the group in parentheses, "
                    "as in '^d(\\d)'");
  return GroupRegex{std::move(re)};
}

Groups groupsbylabel(const GroupRegex& re, const std::string& pattern, const std::vector<std::string>& labels,
                     const std::string& dataname) {
  std::vector<std::string> names;
  std::vector<long> at;
  for (std::size_t i = 0; i < labels.size(); ++i) {
    const long ln = static_cast<long>(i) + 2;  // after the dimension line
    re2::StringPiece m[2];
    if (!re.re->Match(labels[i], 0, labels[i].size(), RE2::UNANCHORED, m, 2))
      fail(dataname, ln, "label " + quoted(labels[i]) + " of item " + std::to_string(i) + " does not match --group-by " +
                             quoted(pattern) + " (make the capture optional, as in '^d(\\d)?', to put such items in "
                             "the group \"(none)\")");
    names.push_back(m[1].empty() ? "(none)" : std::string(m[1].data(), m[1].size()));
    at.push_back(ln);
  }
  return assemble(names, at, dataname);
}

Look lookof(int group) {
  // Okabe-Ito: orange, sky blue, bluish green, vermillion, blue, reddish
  // purple, yellow, black; yellow, the faintest on white, comes late.
  static const char* const kColours[kPaletteColours] = {"#e69f00", "#56b4e9", "#009e73", "#d55e00",
                                                        "#0072b2", "#cc79a7", "#f0e442", "#000000"};
  if (group >= kDistinctGroups) return {"#999999", false, true};
  return {kColours[group % kPaletteColours], group >= kPaletteColours, false};
}

std::string paletteoverflow(const Groups& g) {
  const int n = static_cast<int>(g.names.size());
  if (n <= kDistinctGroups) return "";
  // The file and line in the form of an error's message.
  return affimap::Error::in(g.file, g.line[kDistinctGroups],
                            std::to_string(n) + " groups, more than the " + std::to_string(kDistinctGroups) +
                                " the map can tell apart (" + std::to_string(kPaletteColours) +
                                " colours, filled and as rings): the last " + std::to_string(n - kDistinctGroups) +
                                " in legend order, from " + quoted(g.names[kDistinctGroups]) +
                                " (first named on this line) on, share one grey")
      .message();
}

}  // namespace plot
