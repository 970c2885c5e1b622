#include "rowdistances.h"

#include <cmath>
#include <cstddef>

namespace affimap {

std::vector<int> constant_columns(const double* rows, int n, int items) {
  std::vector<int> out;
  for (int c = 0; c < items; c++) {
    bool same = true;
    for (int i = 1; i < n && same; i++) same = rows[static_cast<std::size_t>(i) * items + c] == rows[c];
    if (same) out.push_back(c);
  }
  return out;
}

namespace {

// The rows with each varying column standardised and the constant ones
// dropped.
std::vector<double> standardised(const double* rows, int n, int items, int* kept) {
  const std::vector<int> constant = constant_columns(rows, n, items);
  std::vector<int> use;
  for (int c = 0, k = 0; c < items; c++) {
    if (k < static_cast<int>(constant.size()) && constant[k] == c) {
      k++;
      continue;
    }
    use.push_back(c);
  }
  const int m = static_cast<int>(use.size());
  std::vector<double> z(static_cast<std::size_t>(n) * m);
  for (int k = 0; k < m; k++) {
    const int c = use[k];
    double mean = 0.0;
    for (int i = 0; i < n; i++) mean += rows[static_cast<std::size_t>(i) * items + c];
    mean /= n;
    double ss = 0.0;
    for (int i = 0; i < n; i++) {
      const double d = rows[static_cast<std::size_t>(i) * items + c] - mean;
      ss += d * d;
    }
    const double sd = std::sqrt(ss / n);
    for (int i = 0; i < n; i++)
      z[static_cast<std::size_t>(i) * m + k] = (rows[static_cast<std::size_t>(i) * items + c] - mean) / sd;
  }
  *kept = m;
  return z;
}

}  // namespace

void row_distances(const double* rows, int n, int items, bool standardise, double* out) {
  std::vector<double> z;
  const double* x = rows;
  int m = items;
  if (standardise) {
    z = standardised(rows, n, items, &m);
    x = z.data();
  }
  const std::size_t nn = static_cast<std::size_t>(n);
  for (int i = 0; i < n; i++) {
    out[i * nn + i] = 0.0;
    for (int j = i + 1; j < n; j++) {
      double s = 0.0;
      for (int c = 0; c < m; c++) {
        const double d = x[static_cast<std::size_t>(i) * m + c] - x[static_cast<std::size_t>(j) * m + c];
        s += d * d;
      }
      out[i * nn + j] = out[j * nn + i] = std::sqrt(s);
    }
  }
}

}  // namespace affimap
