// The triangle exponent search as its steps read, with none of the stops
// that make the program's search always end: each loop is bounded only by
// its own test.  Shared by the unit tests and the fuzz harness, which set
// the program's search beside it.
#pragma once

#include <cmath>
#include <utility>

namespace testutil {

// Searches the symmetric n x n matrix m (pairs marked in skip, when given,
// take no part).  Returns false when the search has not ended after
// `budget` evaluations of a triangle's sides; otherwise sets *bbb and the
// triangle t[0..2] it recorded (t is left alone when none is).
inline bool literal_exponent(const double* m, int n, long budget, double* bbb, int t[3],
                             const unsigned char* skip = nullptr) {
  long left = budget;
  auto sides = [&](double a, double b, double c, double q, double* x, double* y, double* z) {
    left--;
    *x = std::pow(1.0 / a, q);
    *y = std::pow(1.0 / b, q);
    *z = std::pow(1.0 / c, q);
  };
  auto holds = [&](double a, double b, double c, double q) {
    double x, y, z;
    sides(a, b, c, q, &x, &y, &z);
    return y + z > x;
  };
  auto fails = [&](double a, double b, double c, double q) {
    double x, y, z;
    sides(a, b, c, q, &x, &y, &z);
    return x > y + z;
  };
  double p = -1.0;
  for (int i = 0; i < n; i++)
    for (int j = 0; j < n; j++)
      for (int k = 0; k < n; k++) {
        if (j == i || k == i || k == j) continue;
        if (skip && (skip[i * n + j] || skip[i * n + k] || skip[j * n + k])) continue;
        double a = m[j * n + k], b = m[i * n + k], c = m[i * n + j];
        if (a == b || a == c || b == c) continue;
        int t0 = j, t1 = k, t2 = i;
        if (a >= b && c >= b) {
          std::swap(a, b);
          t0 = i, t1 = k, t2 = j;
        } else if (a >= c && b >= c) {
          std::swap(a, c);
          t0 = k, t1 = j, t2 = i;
        }
        if (p < 0) {
          p = 1.0;
          if (holds(a, b, c, 1.0)) do {
              p = p + p;
              if (left < 0) return false;
            } while (!fails(a, b, c, p));
        }
        if (holds(a, b, c, p)) continue;
        t[0] = t0, t[1] = t1, t[2] = t2;
        double lo = p;
        do {
          lo = lo / 2;
          if (left < 0) return false;
        } while (!holds(a, b, c, lo));
        do {
          const double mid = (p + lo) / 2;
          if (fails(a, b, c, mid))
            p = mid;
          else
            lo = mid;
          if (left < 0) return false;
        } while (!(p - lo < 0.0001));
      }
  *bbb = 1.0 / p;
  return true;
}

}  // namespace testutil
