/*
 * Reads data files and start layouts from text, and turns bad input into errors that name the
 * line, the item and often the remedy. For a data file, readheader takes the two counts, headerok
 * checks them against the mode, and readrows reads the labelled rows into a growing vector.
 * DataFile holds the open stream between these steps, so its constructor, check and read belong in
 * that order. A layout has no header or labels: read_layout sends it straight to readrows with a
 * fixed array. The readers return false and fill in an Error; the outer functions throw it.
 */
#include "io.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string_view>

#include "affimap/affimap.h"
#include "utils.h"

namespace {

// Lines after the last row that are read (to count them for the warning)
// before reading stops.
constexpr long kMaxSurplus = 1000000;

// Worded to follow "expected" in the messages below.
constexpr const char* kHeaderForm =
    "a first line \"N items\": the number of rows, then the number of values in each row, such as \"4 3\"";

// Zero takes the plural too, as in "0 values".
const char* plural(long n) { return n == 1 ? "" : "s"; }

// An empty line counts as blank. The cast is needed because isspace is undefined for a negative
// char.
bool blank(const char* p) {
  for (; *p != '\0'; p++)
    if (!std::isspace(static_cast<unsigned char>(*p))) return false;
  return true;
}

// Whether s[0 .. len) holds one of chars (a zero byte is never one).
bool holds(const char* s, std::size_t len, const char* chars) {
  // strchr would match a zero byte with the end of chars, hence the separate test for it.
  for (std::size_t k = 0; k < len; k++)
    if (s[k] != '\0' && std::strchr(chars, s[k]) != nullptr) return true;
  return false;
}

// The usual spellings of a missing value, compared without case.
bool missing_marker(std::string_view t) {
  // Only the token is lowered before comparing, so an entry with a capital letter here would never
  // match.
  static const char* const markers[] = {"na", "n/a", "#n/a", "nan", "-nan", "+nan", "?", "null", "none",
                                        "missing", "nil", "-", "--", ".", "*"};
  for (const char* m : markers) {
    // Equal lengths keep m[k] inside the marker in the loop below.
    if (t.size() != std::strlen(m)) continue;
    bool same = true;
    for (std::size_t k = 0; k < t.size() && same; k++)
      same = std::tolower(static_cast<unsigned char>(t[k])) == m[k];
    if (same) return true;
  }
  return false;
}

// Digits, one comma, digits: a number written with a decimal comma.
bool decimal_comma(std::string_view t) {
  // "-3,14" passes: the sign is skipped, before is 1, after is 2 and k reaches the end. ",5"
  // passes as well, but "3," has nothing after the comma and "1,2,3" stops at its second comma.
  std::size_t k = 0;
  if (k < t.size() && (t[k] == '-' || t[k] == '+')) k++;
  std::size_t before = 0, after = 0;
  while (k < t.size() && std::isdigit(static_cast<unsigned char>(t[k]))) k++, before++;
  if (k == t.size() || t[k] != ',') return false;
  k++;
  while (k < t.size() && std::isdigit(static_cast<unsigned char>(t[k]))) k++, after++;
  return k == t.size() && after > 0 && before + after > 0;
}

// Why a token is no value, and what to do about it where that can be told.
std::string valuehint(const char* tok, std::size_t len, int k, bool labelled, int item,
                      const std::vector<std::string>& labels) {
  std::string_view t(tok, len);
  std::string_view core = t;
  // One separator may follow a value, so "NA," has to be recognised like "NA".
  if (!core.empty() && (core.back() == ',' || core.back() == ';')) core.remove_suffix(1);
  if (missing_marker(core))
    return "; missing values are not supported: fill them in, or leave out the item or the column";
  if (decimal_comma(t)) {
    std::string fixed(t);
    // decimal_comma has just established that there is exactly one comma, so find cannot miss.
    fixed[fixed.find(',')] = '.';
    return "; \"" + shown(tok, len) + "\" looks like a decimal comma: write " + shown(fixed);
  }
  // A label with a space spills into the first value: in "New York 1 2" the label is "New" and
  // value 0 is "York". Having no digit, it brings the suggestion that "New York" is one label.
  bool digits = false;
  for (char c : t) digits = digits || std::isdigit(static_cast<unsigned char>(c));
  if (labelled && k == 0 && !digits && static_cast<std::size_t>(item) < labels.size())
    return "; a label cannot hold a space: is \"" + shown(labels[item]) + " " + shown(tok, len) +
           "\" one label? join its words, for example with _";
  return "";
}

// Called only for tokens that are not numbers, so the default covers the remaining kinds of
// failure.
const char* why(Token r) {
  switch (r) {
    case Token::out_of_range: return "out of the range of a double";
    case Token::not_finite: return "not a finite number";
    default: return "not a number";
  }
}

// Where the rows go: a caller's array of known size, or a vector that grows
// with the rows read, up to rows * cols values.
struct Sink {
  // A non-null fixed wins, and grow may then be null. Writes to fixed are not bounds-checked: the
  // caller must put no more than total values.
  double* fixed;
  std::vector<double>* grow;
  std::size_t total;
  std::size_t at = 0;
  void put(double v) {
    if (fixed != nullptr) {
      fixed[at++] = v;
      return;
    }
    // Capacity doubles, from at least 4096 up to total. With 65536 values held and a total of
    // 100000, it reserves 100000 rather than 131072.
    if (grow->size() == grow->capacity())
      grow->reserve(std::min(total, std::max<std::size_t>(4096, 2 * grow->capacity())));
    grow->push_back(v);
  }
};

}  // namespace

// Tells whether two paths would draw on one stream, so that reading the first leaves less for the
// second. A regular file does not count, since each opening starts at its beginning, but "-" given
// twice does, whatever standard input is. A path that cannot be examined gives false.
bool samestream(const char* a, const char* b) {
  struct stat sa, sb;
  // "-" stands for standard input, so descriptor 0 is examined instead of a file of that name.
  const auto look = [](const char* path, struct stat* st) {
    return std::strcmp(path, "-") == 0 ? fstat(0, st) == 0 : stat(path, st) == 0;
  };
  if (std::strcmp(a, "-") == 0 && std::strcmp(b, "-") == 0) return true;
  if (!look(a, &sa) || !look(b, &sb)) return false;
  return sa.st_dev == sb.st_dev && sa.st_ino == sb.st_ino && !S_ISREG(sa.st_mode);
}

// Gives, for example, item 2 "abc", counting from 0. Without a label for i, the number stands
// alone.
std::string itemname(int i, const std::vector<std::string>& labels) {
  std::string r = "item " + std::to_string(i);
  if (i >= 0 && static_cast<std::size_t>(i) < labels.size()) r += " \"" + shown(labels[i]) + "\"";
  return r;
}

namespace {
// A first line of two or more fields, split at whitespace, commas and
// semicolons, none of them a number (quotes aside): the column names of a
// spreadsheet's export rather than the line "N items".
bool names_header(const char* line) {
  // The terminating zero also ends a field, so the last one is examined before the loop breaks.
  // Empty fields, as between two commas, are not counted.
  int fields = 0;
  std::string f;
  for (const char* p = line;; p++) {
    const bool end = *p == '\0' || iswhite(static_cast<unsigned char>(*p)) || *p == ',' || *p == ';';
    if (!end) {
      if (*p != '"' && *p != '\'') f += *p;
      continue;
    }
    if (!f.empty()) {
      double v;
      // One number settles it: "4 3" returns false at the 4, while "name,x,y" reaches three fields
      // and returns true.
      if (tokennumber(f.data(), f.size(), &v) == Token::number) return false;
      fields++;
      f.clear();
    }
    if (*p == '\0') break;
  }
  return fields >= 2;
}

affimap::Error names_header_error(const char* path, const char* line, const char* tok, std::size_t len) {
  const bool commas = holds(line, std::strlen(line), ",;");
  return inputerror(path, 1,
                    "the first line, \"%s\", looks like a header of column names (expected %s); replace it "
                    "with the line \"N items\", the number of rows after it and the number of values in each "
                    "row%s",
                    shown(tok, len).c_str(), kHeaderForm,
                    commas ? "; separate the values with spaces or tabs, not commas or semicolons" : "");
}
}  // namespace

// Takes the first two tokens of the first line as N and items; a line with more is accepted and
// the rest ignored. Signs and sizes are left to headerok.
bool readheader(TextFile& t, int* n, int* items, affimap::Error* err) {
  const char* path = t.path.c_str();
  if (!textnext(t, err)) {
    // An empty message means the file ended; otherwise textnext has already described a read
    // error, which is kept.
    if (err->message().empty()) *err = inputerror(path, 1, "the file is empty (expected %s)", kHeaderForm);
    return false;
  }
  char* pos = t.line.text;
  std::size_t len[2];
  char* tok[2];
  int found = 0;
  while (found < 2 && (tok[found] = nexttoken(&pos, &len[found])) != nullptr) found++;
  if (found == 0) {
    *err = inputerror(path, 1, "the first line is blank (expected %s)", kHeaderForm);
    return false;
  }
  // Comes before the test for a single value, so that column names get their own message however
  // many tokens they made.
  if (names_header(t.line.text)) {
    // Trailing white space is cut so that the quoted line ends at its last visible character.
    std::size_t len = static_cast<std::size_t>(t.line.length);
    while (len > 0 && iswhite(static_cast<unsigned char>(t.line.text[len - 1]))) len--;
    *err = names_header_error(path, t.line.text, t.line.text, len);
    return false;
  }
  if (found == 1) {
    // "4,3" arrives here as one token, hence the hint about the comma.
    const bool commas = holds(tok[0], len[0], ",;");
    *err = inputerror(path, 1, "the first line holds one value, \"%s\" (expected %s)%s",
                      shown(tok[0], len[0]).c_str(), kHeaderForm,
                      commas ? "; separate N and items with a space, not a comma" : "");
    err->with_value(std::string(tok[0], len[0]));
    return false;
  }
  long v[2];
  const char* names[2] = {"N", "items"};
  for (int k = 0; k < 2; k++) {
    const Token r = tokenwhole(tok[k], len[k], &v[k]);
    if (r == Token::number) continue;
    std::string hint;
    // A byte-order mark sticks to the first token and makes it no number, though it looks like one
    // in an editor. Only N can be affected.
    if (k == 0 && len[0] >= 3 && std::memcmp(tok[0], "\xEF\xBB\xBF", 3) == 0)
      hint = "; the file starts with a byte-order mark: save it as plain text without one";
    else if (k == 0)
      hint = "; the first line looks like a data row: the file needs the line \"N items\" before its rows";
    if (r == Token::out_of_range)
      *err = inputerror(path, 1, "%s is %s, out of range (expected %s)", names[k], shown(tok[k], len[k]).c_str(),
                        k == 0 ? "N from 2 to 46341" : "at most 2147483647 values in all");
    else
      *err = inputerror(path, 1, "%s is \"%s\", not a whole number (expected %s)%s", names[k],
                        shown(tok[k], len[k]).c_str(), kHeaderForm, hint.c_str());
    err->with_value(std::string(tok[k], len[k]));
    return false;
  }
  *n = static_cast<int>(v[0]);
  *items = static_cast<int>(v[1]);
  return true;
}

// The first test that fails gives the message. Mode 0 matches none of the mode tests and so checks
// the sizes alone. Zero items can pass here in some modes; DataFile::read refuses them.
bool headerok(const char* path, int n, int items, int mode, affimap::Error* err) {
  // Widened so that the products below cannot overflow an int. 46341 * 46340 is 2147441940 and
  // fits the limit; 46342 * 46341 is 2147534622 and does not.
  const long long nn = n, ni = items;
  // Pair counts, rows and layouts are indexed with ints elsewhere.
  const long long limit = 2147483647LL;
  if (n < 2)
    *err = inputerror(path, 1, "N is %d, but at least 2 items are needed (expected %s)", n, kHeaderForm)
               .with_value(std::to_string(n));
  else if (items < 0)
    *err = inputerror(path, 1, "items is %d, which is negative (expected the number of values in each row)", items)
               .with_value(std::to_string(items));
  else if (nn * (nn - 1) > limit)
    *err = inputerror(path, 1, "N is %d, but at most 46341 items are supported (expected N from 2 to 46341)", n)
               .with_value(std::to_string(n));
  else if (nn * ni > limit)
    *err = inputerror(path, 1, "%d rows of %d values are too many (expected at most 2147483647 values in all)", n,
                      items);
  else if (mode == 1 && items == 1)
    *err = inputerror(path, 1,
                      "items is 1, but correlation mode needs at least 2 values in each row: a row of one value "
                      "has no spread to correlate (expected items of 2 or more)")
               .with_value("1");
  else if (mode == 2 && items != n)
    *err = inputerror(path, 1,
                      "square mode needs an N x N count matrix, but the header declares %d rows of %d values "
                      "(expected items equal to N)",
                      n, items);
  else if (mode == 4 && items < 1)
    *err = inputerror(path, 1,
                      "items is %d, but measurement mode needs at least 1 value in each row (expected items of 1 "
                      "or more)",
                      items)
               .with_value(std::to_string(items));
  else if (mode == 5 && items != n)
    *err = inputerror(path, 1,
                      "distance mode needs an N x N matrix of distances, but the header declares %d rows of %d "
                      "values (expected items equal to N)",
                      n, items);
  else if (mode == 3 && items != n)
    *err = inputerror(path, 1,
                      "affinity mode needs an N x N matrix of affinities, but the header declares %d rows of %d "
                      "values (expected items equal to N)",
                      n, items);
  else
    return true;
  return false;
}

// Reads exactly one line for each row, into fixed or, when that is null, into grow. On failure it
// returns false with err set, and rows already stored stay in the destination. Without labelled,
// labels_io is only read, to name items in messages.
bool readrows(TextFile& t, double* fixed, std::vector<double>* grow, int rows, int cols,
              bool labelled, std::vector<std::string>* labels_io, affimap::Error* err, std::string* warn) {
  std::vector<std::string> none;
  std::vector<std::string>& labels = labels_io != nullptr ? *labels_io : none;
  const char* path = t.path.c_str();
  // Must precede the conversion to size_t, where a negative count would become a huge one.
  if (rows < 0 || cols < 0) {
    *err = inputerror(path, 0, "cannot read %d rows of %d values", rows, cols);
    return false;
  }
  const std::size_t total = static_cast<std::size_t>(rows) * static_cast<std::size_t>(cols);
  Sink sink{fixed, grow, total};
  if (fixed == nullptr) {
    // A regular file's size bounds its values: each takes at least one
    // character and one separator.  Other streams start small and grow.
    const long long left = textremaining(t);
    grow->clear();
    // Keeps a header's claim from reserving more than the file could fill: with 5 bytes left, as
    // in "1 2 3", room is made for 3 values whatever total says. A negative left means the size is
    // unknown.
    grow->reserve(std::min<std::size_t>(total, left >= 0 ? static_cast<std::size_t>(left / 2 + 1) : 65536));
  }
  // An unlabelled read must keep the caller's labels, which belong to the data already loaded.
  if (labelled) labels.clear();
  long surplus_rows = 0, first_surplus = 0, widest = cols;
  for (int i = 0; i < rows; i++) {
    if (!textnext(t, err)) {
      if (!err->message().empty()) return false;
      // The line that should have come next, one past the last line read.
      const long line = t.line.number + 1;
      if (!labelled) {
        *err = inputerror(path, line,
                          "the file ends after %d line%s, but there are %d items (expected one line of %d "
                          "co-ordinate%s per item)",
                          i, plural(i), rows, cols, plural(cols));
      } else {
        std::string swapped;
        // A header of "4 3" over 3 rows of 4 values ends at i = 3, which equals cols, with widest
        // raised to 4, which equals rows.
        if (i == cols && widest == rows)
          swapped = strformat("; N and items look swapped: the file has %d rows of %d values", i, rows);
        *err = inputerror(path, line,
                          "the file ends after %d row%s, but the header declares %d (expected %d rows of a label "
                          "and %d value%s after the header)%s",
                          i, plural(i), rows, rows, cols, plural(cols), swapped.c_str());
      }
      return false;
    }
    char* pos = t.line.text;
    const long line = t.line.number;
    std::size_t len;
    if (labelled) {
      char* label = nexttoken(&pos, &len);
      if (label == nullptr) {
        *err = inputerror(path, line,
                          "blank line where the row of item %d belongs (expected a label and %d value%s; blank "
                          "lines are not skipped)",
                          i, cols, plural(cols))
                   .with_item(i);
        return false;
      }
      // Stored before the values are read, so that errors in this row can already quote its label.
      labels.emplace_back(label, len);
    }
    for (int k = 0; k < cols; k++) {
      char* tok;
      Token r;
      double v;
      // False means the line ran out of tokens; a token that is present but unusable is reported
      // through r below.
      if (!nextnumber(&pos, &tok, &len, &r, &v)) {
        const bool commas = holds(t.line.text, static_cast<std::size_t>(t.line.length), ",;");
        const char* hint = commas ? "; values are separated by spaces or tabs (one \",\" or \";\" may follow a "
                                    "value, but not join two)"
                                  : "";
        if (labelled)
          *err = inputerror(path, line, "%s has %d value%s (expected a label and %d value%s)%s",
                            itemname(i, labels).c_str(), k, plural(k), cols, plural(cols), hint);
        else
          *err = inputerror(path, line, "%s has %d co-ordinate%s (expected %d, one per dimension)%s",
                            itemname(i, labels).c_str(), k, plural(k), cols, hint);
        err->with_item(i);
        return false;
      }
      if (r != Token::number) {
        *err = inputerror(path, line, "%s %d of %s is \"%s\", %s (expected a number, optionally followed by one "
                          "\",\" or \";\")%s",
                          labelled ? "value" : "co-ordinate", k + 1, itemname(i, labels).c_str(), shown(tok, len).c_str(),
                          why(r), valuehint(tok, len, k, labelled, i, labels).c_str());
        err->with_item(i).with_value(std::string(tok, len));
        return false;
      }
      sink.put(v);
    }
    // The test itself takes the first extra token, so found starts at cols + 1: with cols 3 and 5
    // values, it goes from 4 to 5. Extra tokens are counted but not parsed.
    if (labelled && nexttoken(&pos, &len) != nullptr) {
      long found = cols + 1;
      while (nexttoken(&pos, &len) != nullptr) found++;
      if (surplus_rows++ == 0) first_surplus = line;
      widest = std::max(widest, found);
    }
  }
  // A layout ends here, so its extra co-ordinates or lines give no warning.
  if (!labelled) return true;

  // Rows after the last one asked for are not used; count them for the
  // warning (a file may be meant as a prefix of a larger one).
  // An endless stream after the rows (a pipe from `yes`) must not keep the
  // run waiting: counting stops after kMaxSurplus lines.
  long more = 0, first_more = 0, seen = 0;
  bool stopped = false;
  // The limit is tested first, so no further line is awaited once it is reached. Blank lines count
  // towards the limit but not as rows.
  while (!(stopped = seen >= kMaxSurplus) && textnext(t, err)) {
    seen++;
    if (!blank(t.line.text) && more++ == 0) first_more = t.line.number;
  }
  // A read error after the last row needed still fails the whole read.
  if (!err->message().empty()) return false;
  if (surplus_rows > 0)
    *warn += inputmessage(path, first_surplus,
                          "warning: the header declares %d value%s per row; %ld row%s hold%s more (up to %ld), "
                          "values after the first %d of a row are not used\n",
                          cols, plural(cols), surplus_rows, plural(surplus_rows), surplus_rows == 1 ? "s" : "",
                          widest, cols);
  // After an early stop the true number of rows is unknown, so only the other message gives a
  // total.
  if (more > 0 && stopped)
    *warn += inputmessage(path, first_more,
                          "warning: the header declares %d row%s; more follow (reading stopped %ld lines after "
                          "them), rows after line %ld are not used\n",
                          rows, plural(rows), kMaxSurplus, itemline(rows - 1));
  else if (more > 0)
    *warn += inputmessage(path, first_more,
                          "warning: the header declares %d row%s; %ld found, rows after line %ld are not used\n",
                          rows, plural(rows), rows + more, itemline(rows - 1));
  return true;
}

// Fills dest, which must hold rows * cols values, or throws. warn stays empty, because readrows
// returns before its warnings when the rows have no labels.
void read_layout(const char* path, double* dest, int rows, int cols, std::vector<std::string>* labels) {
  TextFile t;
  affimap::Error err;
  std::string warn;
  if (!textopen(path, t, &err)) throw err;
  const bool ok = readrows(t, dest, nullptr, rows, cols, false, labels, &err, &warn);
  // Closed before the throw, so neither outcome leaves the stream open.
  textclose(t);
  if (!ok) throw err;
}

namespace affimap {

struct DataFile::Stream {
  TextFile t;
  // Runs after read has closed the stream, and also when the constructor below throws, so
  // textclose must accept a stream already closed or never opened.
  ~Stream() { textclose(t); }
};

DataFile::DataFile(const std::string& path) : stream_(std::make_unique<Stream>()), path_(path) {
  Error err;
  // The header is read only if the file opened; either failure throws the same way. The counts are
  // not yet checked against a mode.
  if (!textopen(path.c_str(), stream_->t, &err) || !readheader(stream_->t, &n_, &items_, &err))
    throw err.with_status_after("Cannot read data dimension");
}

// Defaulted here, after Stream, because a unique_ptr needs the complete type to destroy what it
// holds.
DataFile::~DataFile() = default;
DataFile::DataFile(DataFile&&) noexcept = default;
DataFile& DataFile::operator=(DataFile&&) noexcept = default;

// The numeric values of Mode must stay those that headerok compares with. The stream is not
// touched, so read can follow.
void DataFile::check(Mode mode) const {
  Error err;
  if (!headerok(path_.c_str(), n_, items_, static_cast<int>(mode), &err)) throw err;
}

// Works once for each DataFile, since it uses up the stream and closes it. It does not call check
// itself.
Data DataFile::read(const Warn& warn) {
  Data d;
  d.n = n_;
  d.items = items_;
  d.source = path_;
  Error err;
  std::string warnings;
  bool ok;
  // readrows reports bad input through err, so an exception leaving it is taken as a failed
  // allocation.
  try {
    ok = readrows(stream_->t, nullptr, &d.values, n_, items_, true, &d.labels, &err, &warnings);
  } catch (const std::exception&) {
    throw Error(strformat("out of memory: cannot allocate the data matrix (%lld values)",
                          static_cast<long long>(n_) * items_));
  }
  textclose(stream_->t);
  if (!ok) throw err;
  if (!warnings.empty() && warn) warn(warnings);
  // Tested after the rows, so a missing row or label is reported first.
  if (items_ == 0)
    throw inputerror(path_.c_str(), 1, "items is 0 (expected at least one value in each row)")
        .with_value("0")
        .with_status_after("Cannot read affinities");
  return d;
}

// The shape is checked before any row is read; if a step throws, the destructor of f closes the
// stream.
Data load_data(const std::string& path, Mode mode, const Warn& warn) {
  DataFile f(path);
  f.check(mode);
  return f.read(warn);
}

Data make_data(int n, int items, std::vector<double> values, std::vector<std::string> labels, std::string source) {
  Error err;
  // The sizes alone: check_data checks the shape the mode needs.
  if (!headerok(source.c_str(), n, items, 0, &err)) throw err;
  // Compared in size_t, as the size of the vector is.
  if (values.size() != static_cast<std::size_t>(n) * static_cast<std::size_t>(items))
    throw inputerror(source.c_str(), 0, "%zu values for %d rows of %d", values.size(), n, items);
  Data d;
  d.n = n;
  d.items = items;
  d.values = std::move(values);
  d.labels = std::move(labels);
  d.source = std::move(source);
  return d;
}

}  // namespace affimap
