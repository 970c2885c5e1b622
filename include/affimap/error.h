// The one error type of affimap's library and of its programs (affimap,
// affimap-map, affimap-plot, affimap-cooc).
//
// An Error holds a plain message, in no program's voice and without a
// newline at its end, such as
//     data.txt:3: item 1 "pear" has 2 values (expected a label and 3 values)
// and what the thrower knew of the fault: the input, its line, the item and
// the offending value.  A program prints text(its name) on standard error.
#pragma once

#include <exception>
#include <string>
#include <string_view>
#include <utility>

namespace affimap {

class Error : public std::exception {
 public:
  Error() = default;
  explicit Error(std::string message) : message_(std::move(message)) {}

  // "FILE:LINE: what" (": LINE" left out when line is 0, and "FILE: " too
  // when file is empty), the name's control characters escaped so that it
  // cannot forge a line; file() and line() are set.
  static Error in(std::string file, long line, std::string_view what);

  // The message; several lines are separated by newlines.
  const char* what() const noexcept override { return message_.c_str(); }
  const std::string& message() const noexcept { return message_; }
  // The input at fault, as the caller named it (empty: none), and its
  // 1-based line (0: none).
  const std::string& file() const noexcept { return file_; }
  long line() const noexcept { return line_; }
  // The 0-based item at fault (-1: none) and the offending token or number
  // as text (empty: none).
  int item() const noexcept { return item_; }
  const std::string& value() const noexcept { return value_; }
  // A few refusals end a line of the report under way: the text that goes
  // to standard output before the message.
  const std::string& output() const noexcept { return output_; }
  // The bare lines the command line has always printed beside some
  // messages ("No mode" before one, "Cannot read data dimension" after
  // one), without a newline; empty: none.
  const std::string& status_before() const noexcept { return before_; }
  const std::string& status_after() const noexcept { return after_; }
  // A mistake in the command line's arguments: text() ends with the pointer
  // to --help.
  bool usage() const noexcept { return usage_; }

  // The fields, set by the thrower where it knows them:
  //     throw Error::in(path, line, what).with_item(i).with_value(token);
  Error& with_file(std::string file, long line = 0);
  Error& with_item(int item);
  Error& with_value(std::string value);
  Error& with_output(std::string output);
  Error& with_status_before(std::string line);
  Error& with_status_after(std::string line);
  Error& with_usage();
  // Adds a line to the message.
  Error& add_line(std::string_view line);

  // What `program` prints on standard error: each line of the message after
  // "PROGRAM: ", with status_lines the status lines around them, and for
  // usage() "Try 'PROGRAM --help' for more information."; every line ends
  // in a newline.
  std::string text(std::string_view program, bool status_lines = true) const;

 private:
  std::string message_;
  std::string file_;
  long line_ = 0;
  int item_ = -1;
  std::string value_;
  std::string output_;
  std::string before_, after_;
  bool usage_ = false;
};

}  // namespace affimap
