#include "cmds.h"

#include <Spectra/SymEigsSolver.h>

#include <Eigen/Core>
#include <Eigen/Eigenvalues>
#include <algorithm>
#include <cmath>

#include "affimap/affimap.h"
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
  if (n == 3) {
    // Too few items for the iteration's subspace: the matrix itself.
    Eigen::MatrixXd b(3, 3);
    for (int c = 0; c < 3; c++) {
      Eigen::Vector3d e = Eigen::Vector3d::Zero();
      e[c] = 1.0;
      Eigen::Vector3d r;
      op.perform_op(e.data(), r.data());
      b.col(c) = r;
    }
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> es(b);
    for (int c = 0; c < 2; c++) {
      const double s = std::sqrt(std::max(es.eigenvalues()[2 - c], 0.0));
      for (int i = 0; i < 3; i++) y[2 * i + c] = es.eigenvectors()(i, 2 - c) * s;
    }
    return y;
  }
  const int ncv = std::min(n, 20);
  Spectra::SymEigsSolver<CentredSquares> eigs(op, 2, ncv);
  eigs.init();
  eigs.compute(Spectra::SortRule::LargestAlge, 1000, 1e-10);
  if (eigs.info() != Spectra::CompInfo::Successful)
    throw Error("affimap-map: the classical scaling of the affinities did not converge; try --via=10 to start from a fit instead\n");
  const Eigen::VectorXd values = eigs.eigenvalues();
  const Eigen::MatrixXd vectors = eigs.eigenvectors();
  for (int c = 0; c < 2; c++) {
    const double s = std::sqrt(std::max(values[c], 0.0));
    // The sign that makes the first item's co-ordinate not negative, so
    // that the picture does not depend on the solver's choice.
    double sign = 1.0;
    for (int i = 0; i < n; i++)
      if (vectors(i, c) != 0.0) {
        sign = vectors(i, c) < 0.0 ? -1.0 : 1.0;
        break;
      }
    for (int i = 0; i < n; i++) y[2 * i + c] = sign * vectors(i, c) * s;
  }
  return y;
}

}  // namespace affimap
