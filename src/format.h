// Formatting numbers with exactly the bytes of libc printf for the
// conversions the program uses, without a printf call per number.  Pure
// and thread-safe: each call writes into the caller's buffer.
#pragma once
#include <cstddef>

namespace out {

// Every conversion needs at most this many bytes.
constexpr std::size_t kMax = 400;

// Each returns the number of bytes written to p (at least kMax bytes).
std::size_t put_fixed(char* p, double v, int prec, int width);  // %<width>.<prec>f
std::size_t put_expo(char* p, double v);                         // %e
std::size_t put_g4(char* p, double v);                           // %.4g
std::size_t put_integer(char* p, long v, int width);             // %<width>d

}  // namespace out
