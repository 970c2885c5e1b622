// The sample run the unit tests of affimap-plot share, and helpers to
// edit it line by line.
#pragma once
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "report.h"

namespace plottest {

// A complete run of three items in two dimensions, as affimap prints it.
inline const char* const kSample =
    "File tiny.dat\n"
    "Mode is correlation\n"
    "Data size is 3\n"
    "Data items is 4\n"
    "Random seed: 0\n"
    "Iterations: 50000\n"
    "Momentum: 0.000000\n"
    "Dimension: 2\n"
    "Alphafactor: 0.100000\n"
    "Raw affinities\n"
    "  1.000   0.800  -0.200 \n"
    "  0.800   1.000   0.100 \n"
    " -0.200   0.100   1.000 \n"
    "Processed affinities\n"
    "  4.000   3.240   0.640 \n"
    "  3.240   4.000   1.210 \n"
    "  0.640   1.210   4.000 \n"
    "Scaling triangularisation bbb: 1.234567 (1) (0,2)\n"
    "log-affinity sum: 0.920000\n"
    "logsumdist -0.100000: sumdist 3.000000: force 1.000000: alpha 0.050000\n"
    "I    1: -0.100000 0.010000 1.000000e+00 2.000000e-01 \n"
    "Force climbing 0.950000\n"
    "L: -0.500000,1.175573,\n"          // line 23
    "L: 0.300000,-0.446287,\n"          // 24
    "L: -0.100000,0.190620,\n"          // 25
    "aaa: 0.210000 (1.233678), bbb: 1.234567, correlation -0.950000\n"  // 26
    "maxd 1.349859: (0,2)\n"            // 27
    "mind 0.606531: (0,1)\n"            // 28
    "C  0:-0.400000 0.100000 \n"        // 29
    "C  1:-0.100000 0.300000 \n"        // 30
    "C  2:0.500000 -0.400000 \n"        // 31
    "D  0:0.000 0.607 1.350 \n"         // 32
    "D  1:0.607 0.000 0.905 \n"         // 33
    "D  2:1.350 0.905 0.000 \n";        // 34

inline std::vector<std::string> lines(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream in(text);
  std::string l;
  while (std::getline(in, l)) out.push_back(l);
  return out;
}

// Undoes lines() for a text that ends in a newline, as both samples do. Every element gets its
// newline back, the last included, so a test can change, drop or insert one element and parse the
// rest unaltered.
inline std::string join(const std::vector<std::string>& ls) {
  std::string s;
  for (const std::string& l : ls) s += l + "\n";
  return s;
}

// Reads text as if it came from a file called run.txt. An affimap::Error from the reader passes
// through to the caller, which parseerror() depends on.
inline plot::Result parse(const std::string& text) {
  std::istringstream in(text);
  return plot::readresult(in, "run.txt");
}

// The same run as affimap --brief prints it: without the two matrix dumps,
// the pair listing and the D block.
inline const char* const kBrief =
    "File tiny.dat\n"
    "Mode is correlation\n"
    "Data size is 3\n"
    "Data items is 4\n"
    "Random seed: 0\n"
    "Iterations: 50000\n"
    "Momentum: 0.000000\n"
    "Dimension: 2\n"
    "Alphafactor: 0.100000\n"
    "Scaling triangularisation bbb: 1.234567 (1) (0,2)\n"
    "log-affinity sum: 0.920000\n"
    "logsumdist -0.100000: sumdist 3.000000: force 1.000000: alpha 0.050000\n"
    "I    1: -0.100000 0.010000 1.000000e+00 2.000000e-01 \n"
    "Force climbing 0.950000\n"
    "aaa: 0.210000 (1.233678), bbb: 1.234567, correlation -0.950000\n"  // line 15
    "maxd 1.349859: (0,2)\n"
    "mind 0.606531: (0,1)\n"
    "C  0:-0.400000 0.100000 \n"        // 18
    "C  1:-0.100000 0.300000 \n"
    "C  2:0.500000 -0.400000 \n";       // 20

// Returns a copy of the error that parse() throws for text, so that a test can look at its fields.
inline affimap::Error parseerror(const std::string& text) {
  try {
    parse(text);
  } catch (const affimap::Error& e) {
    return e;
  }
  // ADD_FAILURE marks the test as failed without leaving the function, which must still return a
  // value. The default Error then lets the caller's remaining checks run.
  ADD_FAILURE() << "no error for:\n" << text;
  return {};
}

}  // namespace plottest
