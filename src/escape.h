// The one escaper of names and values quoted in messages and reports, shared
// by affimap and affimap-plot: a file name, an option's value or an
// environment variable holding a newline or an escape sequence could
// otherwise forge a line or reach the terminal.
#pragma once
#include <cstddef>
#include <string>

// Text as given or, when it holds control characters, in C escape
// notation: \n, \t, \r, \xHH for the others, and a backslash doubled.
// For file names in the report and for values quoted in messages.
std::string escaped(const char* s);

// A token or label as messages show it: at most 40 characters (longer ones
// end in "..."), with control characters, quotes and backslashes escaped.
std::string shown(const char* s, std::size_t len);
std::string shown(const std::string& s);
