// Formatting to standard output with exactly the bytes of libc printf for
// the conversions the program uses, without one printf call per number.
#pragma once
#include <cstdio>

namespace out {
void str(const char* s);                    // %s
void chr(char c);
void fixed(double v, int prec, int width);  // %<width>.<prec>f  (%f is prec 6, width 0)
void expo(double v);                        // %e
void g4(double v);                          // %.4g
void integer(long v, int width);            // %<width>d
void flush();                               // hand the buffer to stdout
}  // namespace out

// Flushes standard output and ends the program with the status.
[[noreturn]] void finish(int status);
