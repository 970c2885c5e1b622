#include "flatpass.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pairgrid.h"
#include "parallel.h"

namespace affimap {

namespace {

// Partial sums of one block in pass 1.
enum Sum { kSy, kSyy, kSxy, kZ, kPlogw, kSums };

// Two points this close are taken as this close: the log of a distance of
// 0 would make every sum infinite.
constexpr double kTinySquare = 1e-300;

int threads_for(int threads) { return threads > 0 ? threads : par::default_threads(); }

// Pass 1 over the rows of one block: each pair's log distance, and the
// block's sums of it (over the fitted pairs) and of the kernel w.
template <bool Skip, bool Kernel>
void pass_sums(const FlatPairs& pr, const double* y, int r0, int r1, double* logdist, double* s) {
  const int n = pr.n;
  const double* x = pr.x.data();
  const unsigned char* skip = pr.skip.data();
  double sy = 0.0, syy = 0.0, sxy = 0.0, z = 0.0;
  for (int i = r0; i < r1; i++) {
    const double yi0 = y[2 * i], yi1 = y[2 * i + 1];
    const std::size_t k0 = pair_index(i, i + 1, n) - static_cast<std::size_t>(i + 1);
    for (int j = i + 1; j < n; j++) {
      const std::size_t k = k0 + static_cast<std::size_t>(j);
      const double d0 = yi0 - y[2 * j], d1 = yi1 - y[2 * j + 1];
      const double q = std::max(d0 * d0 + d1 * d1, kTinySquare);
      const double l = 0.5 * std::log(q);
      logdist[k] = l;
      if (Kernel) z += 1.0 / (1.0 + q);
      if (Skip && skip[k]) continue;
      sy += l;
      syy += l * l;
      sxy += x[k] * l;
    }
  }
  s[kSy] = sy;
  s[kSyy] = syy;
  s[kSxy] = sxy;
  s[kZ] = z;
}

// The gradient's factors, the same for every pair.
struct Factors {
  double a = 0.0;     // times x / q
  double b = 0.0;     // times (log d - mean) / q
  double mean = 0.0;  // mean log distance
  double r = 0.0;     // times w^2 (the kernel's repulsion)
  double att = 0.0;   // times p w (the neighbours' attraction)
};

// Pass 2 over the rows of one block: the gradient, into g (n x 2, cleared
// here), and the sum of p log w over the block's neighbour pairs.
template <bool Skip, bool Kernel>
double pass_grad(const FlatPairs& pr, const NeighbourProbs* probs, const Factors& f, const double* y,
                 const double* logdist, int r0, int r1, double* g) {
  const int n = pr.n;
  const double* x = pr.x.data();
  const unsigned char* skip = pr.skip.data();
  std::memset(g, 0, sizeof(double) * 2 * static_cast<std::size_t>(n));
  double plogw = 0.0;
  for (int i = r0; i < r1; i++) {
    const double yi0 = y[2 * i], yi1 = y[2 * i + 1];
    double gi0 = 0.0, gi1 = 0.0;
    const std::size_t k0 = pair_index(i, i + 1, n) - static_cast<std::size_t>(i + 1);
    for (int j = i + 1; j < n; j++) {
      const std::size_t k = k0 + static_cast<std::size_t>(j);
      const double d0 = yi0 - y[2 * j], d1 = yi1 - y[2 * j + 1];
      const double q = std::max(d0 * d0 + d1 * d1, kTinySquare);
      double c = (f.a * x[k] + f.b * (logdist[k] - f.mean)) / q;
      if (Skip && skip[k]) c = 0.0;
      if (Kernel) {
        const double w = 1.0 / (1.0 + q);
        c -= f.r * w * w;
      }
      gi0 += c * d0;
      gi1 += c * d1;
      g[2 * j] -= c * d0;
      g[2 * j + 1] -= c * d1;
    }
    if (Kernel) {
      for (long e = probs->start[i]; e < probs->start[i + 1]; e++) {
        const int j = probs->col[e];
        const double d0 = yi0 - y[2 * j], d1 = yi1 - y[2 * j + 1];
        const double w = 1.0 / (1.0 + d0 * d0 + d1 * d1);
        const double c = f.att * probs->p[e] * w;
        plogw += probs->p[e] * std::log(w);
        gi0 += c * d0;
        gi1 += c * d1;
        g[2 * j] -= c * d0;
        g[2 * j + 1] -= c * d1;
      }
    }
    g[2 * i] += gi0;
    g[2 * i + 1] += gi1;
  }
  return plogw;
}

template <bool Skip, bool Kernel>
FlatValue objective(const FlatPairs& pr, const NeighbourProbs* probs, FlatWeights wt, const double* y, double* grad,
                    FlatWork& w, int threads) {
  const int n = pr.n;
  const std::size_t nb = w.blocks.size() - 1;
  const std::size_t row = 2 * static_cast<std::size_t>(n);
  par::blocks(threads, nb, 1, [&](std::size_t b, std::size_t) {
    pass_sums<Skip, Kernel>(pr, y, w.blocks[b], w.blocks[b + 1], w.logdist.data(), &w.sums[b * kSums]);
  });
  double s[kSums] = {0.0, 0.0, 0.0, 0.0, 0.0};
  for (std::size_t b = 0; b < nb; b++)
    for (int t = 0; t < kPlogw; t++) s[t] += w.sums[b * kSums + t];
  const double m = pr.fitted;
  const double mean = s[kSy] / m;
  const double yvar = std::max(s[kSyy] - s[kSy] * mean, 0.0);
  const double ynorm = std::sqrt(yvar);
  FlatValue v;
  v.rho = s[kSxy] / (pr.xnorm * ynorm);
  Factors f;
  // d rho / d log d_k = x_k / (|x| |y~|) - rho (log d_k - mean) / |y~|^2,
  // and d log d / d y_i = (y_i - y_j) / d^2.
  f.a = wt.corr / (pr.xnorm * ynorm);
  f.b = -wt.corr * v.rho / yvar;
  f.mean = mean;
  const double zall = 2.0 * s[kZ];  // both orders of every pair
  if (Kernel) {
    f.r = 4.0 * wt.kl / zall;
    f.att = 4.0 * wt.kl;
  }
  par::blocks(threads, nb, 1, [&](std::size_t b, std::size_t) {
    w.sums[b * kSums + kPlogw] =
        pass_grad<Skip, Kernel>(pr, probs, f, y, w.logdist.data(), w.blocks[b], w.blocks[b + 1], &w.grads[b * row]);
  });
  std::fill(grad, grad + row, 0.0);
  for (std::size_t b = 0; b < nb; b++) {
    const double* g = &w.grads[b * row];
    for (std::size_t c = 0; c < row; c++) grad[c] += g[c];
    s[kPlogw] += w.sums[b * kSums + kPlogw];
  }
  v.f = wt.corr * v.rho;
  if (Kernel) {
    // KL = sum p log p - sum p log w + log Z over both orders of each pair.
    v.kl = probs->plogp - 2.0 * s[kPlogw] + std::log(zall);
    v.f += wt.kl * v.kl;
  }
  return v;
}

}  // namespace

FlatPairs flat_pairs(const std::vector<double>& logaff, int n) {
  FlatPairs p;
  p.n = n;
  const std::size_t m = pair_count(n);
  p.x.assign(m, 0.0);
  double sum = 0.0, count = 0.0;
  for (std::size_t k = 0; k < m; k++)
    if (std::isfinite(logaff[k])) {
      sum += logaff[k];
      count += 1.0;
    } else {
      if (p.skip.empty()) p.skip.assign(m, 0);
      p.skip[k] = 1;
    }
  const double mean = count > 0.0 ? sum / count : 0.0;
  double ss = 0.0;
  for (std::size_t k = 0; k < m; k++)
    if (p.skip.empty() || !p.skip[k]) {
      p.x[k] = logaff[k] - mean;
      ss += p.x[k] * p.x[k];
    }
  p.mean = mean;
  p.xnorm = std::sqrt(ss);
  p.fitted = count;
  return p;
}

FlatValue flat_objective(const FlatPairs& pairs, const NeighbourProbs* probs, FlatWeights w, const double* y,
                         double* grad, FlatWork& work, int threads) {
  const int n = pairs.n;
  if (work.blocks.empty()) {
    work.blocks = pair_blocks(n);
    const std::size_t nb = work.blocks.size() - 1;
    work.logdist.assign(pair_count(n), 0.0);
    work.grads.assign(nb * 2 * static_cast<std::size_t>(n), 0.0);
    work.sums.assign(nb * kSums, 0.0);
  }
  threads = threads_for(threads);
  const bool skip = !pairs.skip.empty();
  const bool kernel = w.kl != 0.0 && probs != nullptr;
  if (skip)
    return kernel ? objective<true, true>(pairs, probs, w, y, grad, work, threads)
                  : objective<true, false>(pairs, probs, w, y, grad, work, threads);
  return kernel ? objective<false, true>(pairs, probs, w, y, grad, work, threads)
                : objective<false, false>(pairs, probs, w, y, grad, work, threads);
}

Law layout_law(const FlatPairs& pr, const double* y, int dim) {
  const int n = pr.n;
  double sy = 0.0, syy = 0.0, sxy = 0.0;
  for (int i = 0; i < n - 1; i++)
    for (int j = i + 1; j < n; j++) {
      const std::size_t k = pair_index(i, j, n);
      if (!pr.skip.empty() && pr.skip[k]) continue;
      double q = 0.0;
      for (int c = 0; c < dim; c++) {
        const double d = y[i * dim + c] - y[j * dim + c];
        q += d * d;
      }
      const double l = 0.5 * std::log(std::max(q, kTinySquare));
      sy += l;
      syy += l * l;
      sxy += pr.x[k] * l;
    }
  const double mean = sy / pr.fitted;
  const double yvar = std::max(syy - sy * mean, 0.0);
  Law law;
  law.correlation = sxy / (pr.xnorm * std::sqrt(yvar));
  law.bbb = -sxy / yvar;
  law.aaa = pr.mean + law.bbb * mean;
  return law;
}

}  // namespace affimap
