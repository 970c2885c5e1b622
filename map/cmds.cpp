#include "cmds.h"

#include <Spectra/SymEigsSolver.h>

#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>

#include "affimap/stages.h"
#include "pairgrid.h"

namespace affimap {

namespace {

// The double-centred matrix B = -1/2 J D2 J as an operator: J u = u - mean
// u, D2 the squared dissimilarities, kept as one triangle.
struct CentredSquares {
  using Scalar = double;
  int n = 0;
  std::vector<double> d2;  // pair order
  mutable std::vector<double> u, v;

  Eigen::Index rows() const { return n; }
  Eigen::Index cols() const { return n; }

  void perform_op(const double* in, double* out) const {
    double mean = 0.0;
    for (int i = 0; i < n; i++) mean += in[i];
    mean /= n;
    for (int i = 0; i < n; i++) u[i] = in[i] - mean;
    std::fill(v.begin(), v.end(), 0.0);
    std::size_t k = 0;
    for (int i = 0; i < n - 1; i++) {
      double vi = 0.0;
      for (int j = i + 1; j < n; j++, k++) {
        vi += d2[k] * u[j];
        v[j] += d2[k] * u[i];
      }
      v[i] += vi;
    }
    double vmean = 0.0;
    for (int i = 0; i < n; i++) vmean += v[i];
    vmean /= n;
    for (int i = 0; i < n; i++) out[i] = -0.5 * (v[i] - vmean);
  }
};

// Up to this many items the matrix is formed and solved whole.
constexpr int kDense = 400;

// The sign that makes the first non-zero co-ordinate positive, so that the
// picture does not depend on the solver's choice.
double sign_of(const Eigen::VectorXd& v) {
  for (Eigen::Index i = 0; i < v.size(); i++)
    if (v[i] != 0.0) return v[i] < 0.0 ? -1.0 : 1.0;
  return 1.0;
}

void axes_from(const Eigen::VectorXd& values, const Eigen::MatrixXd& vectors, int first, int step,
               std::vector<double>& y) {
  const Eigen::Index n = vectors.rows();
  for (int c = 0; c < 2; c++) {
    const int k = first + step * c;
    const double s = std::sqrt(std::max(values[k], 0.0)) * sign_of(vectors.col(k));
    for (Eigen::Index i = 0; i < n; i++) y[2 * static_cast<std::size_t>(i) + c] = vectors(i, k) * s;
  }
}

// Axes that are numbers and spread the items.
bool usable(const std::vector<double>& y) {
  double ss = 0.0;
  for (double v : y) ss += v * v;
  return std::isfinite(ss) && ss > 0.0;
}

bool dense_axes(const CentredSquares& op, std::vector<double>& y) {
  const int n = op.n;
  Eigen::MatrixXd b(n, n);
  Eigen::VectorXd e = Eigen::VectorXd::Zero(n), r(n);
  for (int c = 0; c < n; c++) {
    e[c] = 1.0;
    op.perform_op(e.data(), r.data());
    b.col(c) = r;
    e[c] = 0.0;
  }
  Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(b);
  if (es.info() != Eigen::Success) return false;
  axes_from(es.eigenvalues(), es.eigenvectors(), n - 1, -1, y);
  return usable(y);
}

bool lanczos_axes(CentredSquares& op, std::vector<double>& y) {
  try {
    Spectra::SymEigsSolver<CentredSquares> eigs(op, 2, std::min(op.n, 20));
    eigs.init();
    eigs.compute(Spectra::SortRule::LargestAlge, 1000, 1e-10);
    if (eigs.info() != Spectra::CompInfo::Successful) return false;
    axes_from(eigs.eigenvalues(), eigs.eigenvectors(), 0, 1, y);
  } catch (const std::exception&) {
    return false;
  }
  return usable(y);
}

}  // namespace

std::vector<double> classical_scaling(const std::vector<double>& logaff, int n, double bbb) {
  CentredSquares op;
  op.n = n;
  const std::size_t m = pair_count(n);
  op.d2.resize(m);
  double largest = 0.0;
  for (std::size_t k = 0; k < m; k++) {
    const double d = std::exp(-logaff[k] / bbb);
    op.d2[k] = std::isfinite(d) ? d * d : -1.0;
    if (std::isfinite(d)) largest = std::max(largest, d * d);
  }
  for (double& d : op.d2)
    if (d < 0.0) d = largest;
  op.u.assign(static_cast<std::size_t>(n), 0.0);
  op.v.assign(static_cast<std::size_t>(n), 0.0);
  std::vector<double> y(static_cast<std::size_t>(n) * 2, 0.0);
  if (!(n <= kDense ? dense_axes(op, y) : lanczos_axes(op, y))) {
    // The iteration failed (affinities that hardly differ leave nothing to
    // find): a start that spreads the items evenly does as well.
    for (int i = 0; i < n; i++) {
      const double a = 2.399963229728653 * i, r = std::sqrt((i + 0.5) / n);
      y[2 * static_cast<std::size_t>(i)] = r * std::cos(a);
      y[2 * static_cast<std::size_t>(i) + 1] = r * std::sin(a);
    }
  }
  return y;
}

}  // namespace affimap
