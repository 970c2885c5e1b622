/*
 * Reads the process settings from environment variables on each call and keeps no state of its
 * own. Text that the parsers refuse is thrown as affimap::Error, never replaced by a default.
 */
#include "environment.h"

#include <cstdlib>
#include <cstring>
#include <string>

#include "kernels.h"
#include "parallel.h"
#include "text.h"

namespace env {

namespace {
// The largest pacing delay the environment may set: an hour.
constexpr int kMaxMilliseconds = 3600000;
}  // namespace

int threads() {
  const char* text = std::getenv("AFFIMAP_THREADS");
  if (text == nullptr || *text == '\0') return 0;
  const int n = par::parse_threads(text);
  // Zero from parse_threads is a refusal, whereas the 0 returned above means one thread per core,
  // so empty text has to be handled before parsing.
  if (n == 0)
    throw affimap::Error(strformat("AFFIMAP_THREADS is \"%s\": the number of threads must be a whole number "
                                   "from 1 to %d (or unset, for one per core)",
                                   escaped(text).c_str(), par::kMaxThreads));
  return n;
}

affimap::Kernels kernels() {
  KernelPath p;
  std::string err;
  if (!kernels_named(std::getenv("AFFIMAP_KERNELS"), &p, &err)) throw affimap::Error(err);
  switch (p) {
    case KernelPath::plain: return affimap::Kernels::plain;
    case KernelPath::sse2: return affimap::Kernels::sse2;
    case KernelPath::avx2: return affimap::Kernels::avx2;
  }
  return affimap::Kernels::automatic;
}

int milliseconds(const char* name, int fallback) {
  const char* text = std::getenv(name);
  if (text == nullptr || *text == '\0') return fallback;
  long v = 0;
  if (parsewhole(text, std::strlen(text), Whole::digits, 0, kMaxMilliseconds, &v) != Token::number)
    throw affimap::Error(strformat("%s is \"%s\": it must be a whole number of milliseconds from 0 to %d", name,
                                   escaped(text).c_str(), kMaxMilliseconds));
  // The upper bound given to parsewhole, 3600000, fits in an int, so this narrowing loses nothing.
  return static_cast<int>(v);
}

}  // namespace env
