// Principal axes of a layout, and how well a flat view keeps its affinities.
#include "axes.h"

#include <Eigen/Dense>
#include <algorithm>
#include <cmath>
#include <limits>

#include "report.h"

namespace plot {

namespace {

using Matrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// The binary exponent e with every |value| below 2^e (0 for an all-zero
// array).  Dividing by 2^e is exact and keeps sums of squares of the
// co-ordinates far from overflow, whatever their size.
int exponentof(const double* v, std::size_t count) {
  double most = 0;
  for (std::size_t i = 0; i < count; ++i) most = std::max(most, std::fabs(v[i]));
  int e = 0;
  if (most > 0) std::frexp(most, &e);
  return e;
}

// Sum of squares of each of the k columns about its mean, and of all of them.
void spread(const double* rows, int n, int k, std::vector<double>* column, double* total) {
  column->assign(k, 0.0);
  *total = 0;
  for (int c = 0; c < k; ++c) {
    double mean = 0;
    for (int i = 0; i < n; ++i) mean += rows[static_cast<std::size_t>(i) * k + c];
    mean /= n;
    double s = 0;
    for (int i = 0; i < n; ++i) {
      const double d = rows[static_cast<std::size_t>(i) * k + c] - mean;
      s += d * d;
    }
    (*column)[c] = s;
    *total += s;
  }
}

double share(const std::vector<double>& column, int k, double total) {
  if (!(total > 0)) return std::nan("");
  double s = 0;
  for (int c = 0; c < k; ++c) s += column[c];
  return std::min(1.0, s / total);
}

// Makes each column of p point towards its item farthest from zero.
void fixsigns(Matrix& p) {
  for (Eigen::Index c = 0; c < p.cols(); ++c) {
    Eigen::Index far = 0;
    for (Eigen::Index i = 1; i < p.rows(); ++i)
      if (std::fabs(p(i, c)) > std::fabs(p(far, c))) far = i;
    if (p(far, c) < 0) p.col(c) = -p.col(c);
  }
}

// The eigenvectors of a symmetric matrix with the k largest eigenvalues,
// the largest first, as columns, and those eigenvalues.
Eigen::MatrixXd topvectors(const Eigen::MatrixXd& sym, int k, std::vector<double>* values) {
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver(sym);
  const Eigen::MatrixXd& all = solver.eigenvectors();  // eigenvalues ascending
  const int have = static_cast<int>(all.cols());
  Eigen::MatrixXd top = Eigen::MatrixXd::Zero(sym.rows(), k);
  values->assign(k, 0.0);
  for (int c = 0; c < k && c < have; ++c) {
    top.col(c) = all.col(have - 1 - c);
    (*values)[c] = solver.eigenvalues()(have - 1 - c);
  }
  return top;
}

}  // namespace

View firstaxes(const std::vector<double>& coords, int n, int dim, int k) {
  View v;
  v.k = k;
  v.coords.resize(static_cast<std::size_t>(n) * k);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < k; ++c)
      v.coords[static_cast<std::size_t>(i) * k + c] = coords[static_cast<std::size_t>(i) * dim + c];
  const int e = exponentof(coords.data(), coords.size());
  std::vector<double> scaled(coords.size());
  for (std::size_t i = 0; i < coords.size(); ++i) scaled[i] = std::ldexp(coords[i], -e);
  std::vector<double> column;
  double total = 0;
  spread(scaled.data(), n, dim, &column, &total);
  v.share = share(column, k, total);
  return v;
}

View principalaxes(const std::vector<double>& coords, int n, int dim, int k) {
  const int e = exponentof(coords.data(), coords.size());
  Matrix x(n, dim);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < dim; ++c) x(i, c) = std::ldexp(coords[static_cast<std::size_t>(i) * dim + c], -e);
  x.rowwise() -= x.colwise().mean();

  // The covariance X'X when there are at least as many items as
  // dimensions, else the smaller Gram matrix XX', whose eigenvectors u give
  // the same axes as X'u.
  Eigen::MatrixXd axes;
  std::vector<double> values;
  if (dim <= n) {
    axes = topvectors(x.transpose() * x, k, &values);
  } else {
    const Eigen::MatrixXd u = topvectors(x * x.transpose(), std::min(k, n), &values);
    axes = Eigen::MatrixXd::Zero(dim, k);
    // An eigenvalue at rounding level belongs to no direction of the
    // layout: X'u is then noise, and the axis stays empty.
    const double least = values[0] * n * std::numeric_limits<double>::epsilon();
    for (Eigen::Index c = 0; c < u.cols(); ++c) {
      if (!(values[c] > least)) continue;
      Eigen::VectorXd a = x.transpose() * u.col(c);
      axes.col(c) = a / a.norm();
    }
  }
  Matrix p = x * axes;
  fixsigns(p);

  View v;
  v.k = k;
  v.principal = true;
  std::vector<double> column;
  double total = 0, ignored = 0;
  spread(x.data(), n, dim, &column, &total);
  spread(p.data(), n, k, &column, &ignored);
  v.share = share(column, k, total);
  v.coords.resize(static_cast<std::size_t>(n) * k);
  for (int i = 0; i < n; ++i)
    for (int c = 0; c < k; ++c) {
      const double value = std::ldexp(p(i, c), e);
      if (!std::isfinite(value))
        throw affimap::Error("item " + std::to_string(i) + ": its co-ordinate on principal axis " +
                             std::to_string(c + 1) + " exceeds the range of a double; use --axes=first")
            .with_item(i);
      v.coords[static_cast<std::size_t>(i) * k + c] = value;
    }
  return v;
}

double mapcorrelation(const View& view, int n, const std::vector<double>& logaff) {
  if (logaff.size() != static_cast<std::size_t>(n) * (n - 1) / 2) return std::nan("");
  const int k = view.k;
  const int e = exponentof(view.coords.data(), view.coords.size());
  auto at = [&](int i, int c) { return std::ldexp(view.coords[static_cast<std::size_t>(i) * k + c], -e); };
  std::vector<double> a, d;
  a.reserve(logaff.size());
  d.reserve(logaff.size());
  std::size_t p = 0;
  for (int i = 0; i < n; ++i)
    for (int j = i + 1; j < n; ++j, ++p) {
      const double dx = at(i, 0) - at(j, 0);
      const double dy = k > 1 ? at(i, 1) - at(j, 1) : 0.0;
      const double logd = std::log(std::hypot(dx, dy));
      if (std::isfinite(logd) && std::isfinite(logaff[p])) {
        a.push_back(logaff[p]);
        d.push_back(logd);
      }
    }
  const std::size_t m = a.size();
  if (m < 2) return std::nan("");
  double ma = 0, md = 0;
  for (std::size_t q = 0; q < m; ++q) {
    ma += a[q];
    md += d[q];
  }
  ma /= m;
  md /= m;
  double saa = 0, sdd = 0, sad = 0;
  for (std::size_t q = 0; q < m; ++q) {
    saa += (a[q] - ma) * (a[q] - ma);
    sdd += (d[q] - md) * (d[q] - md);
    sad += (a[q] - ma) * (d[q] - md);
  }
  if (!(saa > 0 && sdd > 0)) return std::nan("");
  return sad / std::sqrt(saa * sdd);
}

}  // namespace plot
