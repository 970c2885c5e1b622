#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "io.h"

// The reader converts plain integers itself and hands everything else to
// the general conversion: every token, whichever way it goes, must give
// the bits strtod gives (signed zeros included), and the token boundaries
// must not move.
TEST(Reader, EveryTokenAsStrtod) {
  std::mt19937 gen(5);
  const char digits[] = "0123456789";
  const char tails[][5] = {"", "", "", ".", ".5", "e2", ",", ";", "e-3", ".0,", "e+1;"};
  const int rows = 40, cols = 97;
  std::vector<std::string> tokens;
  for (int t = 0; t < rows * cols; t++) {
    std::string tok;
    switch (gen() % 4) {
      case 0: tok = "-"; break;
      case 1: tok = gen() % 5 == 0 ? "+" : ""; break;
      default: break;
    }
    const int len = gen() % 3 == 0 ? 13 + gen() % 5 : 1 + gen() % 3;  // around the 15-digit limit
    for (int k = 0; k < len; k++) tok += digits[gen() % 10];
    tok += tails[gen() % (sizeof tails / sizeof tails[0])];
    tokens.push_back(tok);
  }
  std::string text = std::to_string(rows) + " " + std::to_string(cols) + "\n";
  for (int i = 0; i < rows; i++) {
    text += "label" + std::to_string(i);
    for (int k = 0; k < cols; k++) text += (k % 7 == 0 ? "\t" : " ") + tokens[i * cols + k];
    text += i % 2 ? "\r\n" : "  \n";
  }
  char name[] = "/tmp/affimap_reader_XXXXXX";
  int fd = mkstemp(name);
  std::FILE* f = fdopen(fd, "w");
  std::fwrite(text.data(), 1, text.size(), f);
  std::fclose(f);
  std::vector<double> v(rows * cols);
  ASSERT_EQ(getaffinity(name, v.data(), rows, cols, 1), cols);
  std::remove(name);
  for (int t = 0; t < rows * cols; t++) {
    std::string tok = tokens[t];
    double want = std::strtod(tok.c_str(), nullptr);
    ASSERT_EQ(std::memcmp(&v[t], &want, sizeof want), 0) << "token '" << tok << "': " << v[t] << " vs " << want;
  }
}
