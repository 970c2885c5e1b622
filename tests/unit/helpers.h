// Helpers shared by the unit tests.
#pragma once
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace testutil {

// Bit patterns, so that -0.0 and NaN compare as they print.
inline std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }
inline std::vector<std::uint64_t> bits(const std::vector<double>& v) {
  std::vector<std::uint64_t> b;
  b.reserve(v.size());
  for (double x : v) b.push_back(bits(x));
  return b;
}

// Runs f with standard output captured and returns what it printed.
template <class F>
std::string stdout_of(F&& f) {
  std::fflush(stdout);
  testing::internal::CaptureStdout();
  f();
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

// A file holding `text`, removed when the object goes.
class TempFile {
 public:
  explicit TempFile(const std::string& text);
  ~TempFile();
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  const char* path() const { return path_.c_str(); }

 private:
  std::string path_;
};

}  // namespace testutil
