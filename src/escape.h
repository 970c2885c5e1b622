// The one escaper of names and values quoted in messages and reports, shared
// by affimap and affimap-plot: a file name, an option's value or an
// environment variable holding a newline or an escape sequence could
// otherwise forge a line or reach the terminal.
#pragma once
#include <string>

// Text as given or, when it holds control characters, in C escape
// notation: \n, \t, \r, \xHH for the others, and a backslash doubled.
std::string escaped(const char* s);
