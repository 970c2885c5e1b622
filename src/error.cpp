/*
 * Builds an error's message and the details kept beside it, then lays them out as the text to
 * print. The with_ setters return the same object, so calls chain, and leave the message
 * untouched; only add_line extends it.
 */
#include "affimap/error.h"

#include "escape.h"

namespace affimap {

Error Error::in(std::string file, long line, std::string_view what) {
  std::string message;
  if (!file.empty()) {
    // Escaping keeps a newline in the path from being taken by text() for a break between message
    // lines.
    message = escaped(file.c_str());
    if (line > 0) message += ":" + std::to_string(line);
    message += ": ";
  }
  message += what;
  Error e(std::move(message));
  // Moved only here, since the prefix above still reads the path.
  e.file_ = std::move(file);
  e.line_ = line;
  return e;
}

Error& Error::with_file(std::string file, long line) {
  file_ = std::move(file);
  line_ = line;
  return *this;
}

Error& Error::with_item(int item) {
  item_ = item;
  return *this;
}

Error& Error::with_value(std::string value) {
  value_ = std::move(value);
  return *this;
}

Error& Error::with_output(std::string output) {
  output_ = std::move(output);
  return *this;
}

Error& Error::with_status_before(std::string line) {
  before_ = std::move(line);
  return *this;
}

Error& Error::with_status_after(std::string line) {
  after_ = std::move(line);
  return *this;
}

Error& Error::with_usage() {
  usage_ = true;
  return *this;
}

Error& Error::add_line(std::string_view line) {
  message_ += '\n';
  message_ += line;
  return *this;
}

std::string Error::text(std::string_view program, bool status_lines) const {
  std::string r;
  if (status_lines && !before_.empty()) r += before_ + "\n";
  std::size_t from = 0;
  for (;;) {
    // Each message line gets its own prefix: "a\nb" under program p prints "p: a", then "p: b". An
    // empty message still prints one prefixed line.
    const std::size_t end = message_.find('\n', from);
    r += program;
    r += ": ";
    r += std::string_view(message_).substr(from, end == std::string::npos ? std::string::npos : end - from);
    r += '\n';
    if (end == std::string::npos) break;
    from = end + 1;
  }
  if (status_lines && !after_.empty()) r += after_ + "\n";
  if (usage_) {
    r += "Try '";
    r += program;
    r += " --help' for more information.\n";
  }
  return r;
}

}  // namespace affimap
