#include "format.h"
#include <cstdlib>
namespace out {
void str(const char* s) { std::fputs(s, stdout); }
void chr(char c) { std::putchar(c); }
void fixed(double v, int prec, int width) { std::printf("%*.*f", width, prec, v); }
void expo(double v) { std::printf("%e", v); }
void g4(double v) { std::printf("%.4g", v); }
void integer(long v, int width) { std::printf("%*ld", width, v); }
void flush() { std::fflush(stdout); }
}  // namespace out
void finish(int status) { out::flush(); std::exit(status); }
