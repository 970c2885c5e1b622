#include "rowdistances.h"

#include <algorithm>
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
  std::vector<double> x(static_cast<std::size_t>(n));
  int k = 0;
  for (int c : use) {
    // Standardising a column does not depend on its scale: dividing by its
    // largest magnitude first keeps the sums finite for any finite values.
    double top = 0.0;
    for (int i = 0; i < n; i++) top = std::max(top, std::fabs(rows[static_cast<std::size_t>(i) * items + c]));
    for (int i = 0; i < n; i++) x[i] = rows[static_cast<std::size_t>(i) * items + c] / top;
    double mean = 0.0;
    for (int i = 0; i < n; i++) mean += x[i] / n;
    double ss = 0.0;
    for (int i = 0; i < n; i++) ss += (x[i] - mean) * (x[i] - mean);
    const double sd = std::sqrt(ss / n);
    if (!(sd > 0.0)) continue;  // values that differ below the precision of their scale
    for (int i = 0; i < n; i++) z[static_cast<std::size_t>(i) * m + k] = (x[i] - mean) / sd;
    k++;
  }
  // Columns dropped above leave their places at 0, adding nothing.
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
