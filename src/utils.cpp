#include "utils.h"

#include <cmath>
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <vector>


double mag(const double* v, int n) {
  double s = 0.0;
  for (int k = 0; k < n; k++) s = v[k] * v[k] + s;
  return std::sqrt(s);
}

void normalise(double* co_ords, double* distances, int n, int dim) {
  const std::size_t nn = static_cast<std::size_t>(n);
  double s = 0.0;
  for (std::size_t i = 0; i + 1 < nn; i++)
    for (std::size_t j = i + 1; j < nn; j++) s = distances[i * nn + j] + s;
  long long pairs = static_cast<long long>(n) * (n - 1) / 2;
  double m = s / static_cast<double>(pairs);
  std::size_t total = nn * static_cast<std::size_t>(dim);
  for (std::size_t k = 0; k < total; k++) co_ords[k] = co_ords[k] / m;
  for (std::size_t i = 0; i + 1 < nn; i++)
    for (std::size_t j = i + 1; j < nn; j++) {
      double v = distances[i * nn + j] / m;
      distances[i * nn + j] = v;
      distances[j * nn + i] = v;
    }
}

void zerotranslate(double* q, int r, int c) {
  std::vector<double> mean(static_cast<std::size_t>(c), 0.0);
  const std::size_t cc = static_cast<std::size_t>(c);
  for (std::size_t i = 0; i < static_cast<std::size_t>(r); i++)
    for (std::size_t k = 0; k < cc; k++) mean[k] = q[i * cc + k] + mean[k];
  for (std::size_t k = 0; k < cc; k++) mean[k] = mean[k] / r;
  for (std::size_t i = 0; i < static_cast<std::size_t>(r); i++)
    for (std::size_t k = 0; k < cc; k++) q[i * cc + k] = q[i * cc + k] - mean[k];
}

int recentre(double* q, int r, int c, double* centroid) {
  const std::size_t cc = static_cast<std::size_t>(c);
  for (std::size_t k = 0; k < cc; k++) centroid[k] = 0.0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(r); i++)
    for (std::size_t k = 0; k < cc; k++) centroid[k] = q[i * cc + k] + centroid[k];
  bool far = false;
  for (std::size_t k = 0; k < cc; k++) {
    centroid[k] = centroid[k] / static_cast<double>(r);
    if (std::fabs(centroid[k]) > kRecentreLimit) far = true;
  }
  if (!far) return 0;
  for (std::size_t i = 0; i < static_cast<std::size_t>(r); i++)
    for (std::size_t k = 0; k < cc; k++) q[i * cc + k] = q[i * cc + k] - centroid[k];
  return 1;
}

// Population moments from raw second moments, in one pass, then the
// cross-deviations in a second pass: every step is symmetric in x and y.
extern "C" double corr(const double* x, const double* y, int n) {
  double sx = 0.0, sxx = 0.0, sy = 0.0, syy = 0.0;
  for (int k = 0; k < n; k++) {
    sx = x[k] + sx;
    sxx = x[k] * x[k] + sxx;
    sy = y[k] + sy;
    syy = y[k] * y[k] + syy;
  }
  double mx = sx / n, my = sy / n;
  double vx = sxx / n - mx * mx, vy = syy / n - my * my;
  double sxy = 0.0;
  for (int k = 0; k < n; k++) sxy = (y[k] - my) * (x[k] - mx) + sxy;
  return sxy / (std::sqrt(vx * vy) * n);
}

double corrcentred(const double* x, const double* y, int n) {
  double sx = 0.0, sy = 0.0;
  for (int k = 0; k < n; k++) {
    sx = x[k] + sx;
    sy = y[k] + sy;
  }
  const double mx = sx / n, my = sy / n;
  double sxx = 0.0, syy = 0.0, sxy = 0.0;
  for (int k = 0; k < n; k++) {
    const double dx = x[k] - mx, dy = y[k] - my;
    sxx = dx * dx + sxx;
    syy = dy * dy + syy;
    sxy = dx * dy + sxy;
  }
  // Two square roots rather than the root of a product, which underflows
  // for far larger deviations than either sum of squares does.
  return sxy / (std::sqrt(sxx) * std::sqrt(syy));
}

// random_r on a state of random()'s own size and kind (128 bytes, the
// additive generator of degree 31) gives the sequence srandom(seed) and
// random() give, without sharing the process's generator with other fits.
void init_co_ords(double* q, int dim, int n, int seed) {
  alignas(std::int32_t) char state[128];
  random_data data{};
  initstate_r(static_cast<unsigned>(seed), state, sizeof state, &data);
  std::size_t total = static_cast<std::size_t>(n) * static_cast<std::size_t>(dim);
  for (std::size_t k = 0; k < total; k++) {
    std::int32_t v;
    random_r(&data, &v);
    q[k] = v / 2147483647.0;
  }
}

bool all_finite(const double* row, int len) {
  for (int k = 0; k < len; k++)
    if (!std::isfinite(row[k])) return false;
  return true;
}
