#include "neighbours.h"

#include <algorithm>
#include <cmath>
#include <tuple>

#include "pairgrid.h"

namespace affimap {

namespace {

struct Candidate {
  double l;  // log affinity
  int j;
};

// The k most related items of item i (the larger log affinity first, then
// the lower index), in increasing index.
void candidates(const std::vector<double>& logaff, int n, int i, int k, std::vector<Candidate>& row) {
  row.clear();
  for (int j = 0; j < n; j++) {
    if (j == i) continue;
    const double l = logaff[j < i ? pair_index(j, i, n) : pair_index(i, j, n)];
    if (std::isfinite(l)) row.push_back({l, j});
  }
  const auto closer = [](const Candidate& a, const Candidate& b) { return a.l > b.l || (a.l == b.l && a.j < b.j); };
  if (static_cast<int>(row.size()) > k) {
    std::nth_element(row.begin(), row.begin() + k, row.end(), closer);
    row.resize(static_cast<std::size_t>(k));
  }
  std::sort(row.begin(), row.end(), [](const Candidate& a, const Candidate& b) { return a.j < b.j; });
}

// p(j|i) over the candidates, proportional to exp(beta (l - lmax)), with
// beta found by bisection so that the entropy is log(perplexity).
void conditional(const std::vector<Candidate>& row, double perplexity, std::vector<double>& p) {
  p.assign(row.size(), 0.0);
  if (row.empty()) return;
  double lmax = row[0].l;
  for (const Candidate& c : row) lmax = std::max(lmax, c.l);
  const double target = std::log(perplexity);
  double lo = 0.0, hi = HUGE_VAL, beta = 1.0;
  for (int it = 0; it < 200; it++) {
    double sum = 0.0, sl = 0.0;
    for (std::size_t k = 0; k < row.size(); k++) {
      const double t = row[k].l - lmax;
      p[k] = std::exp(beta * t);
      sum += p[k];
      sl += p[k] * t;
    }
    // H = log sum - beta * sum(p t) / sum.
    const double h = std::log(sum) - beta * sl / sum;
    for (double& v : p) v /= sum;
    if (std::fabs(h - target) < 1e-10) break;
    if (h > target) {  // too flat: sharpen
      lo = beta;
      beta = std::isinf(hi) ? beta * 2.0 : 0.5 * (beta + hi);
    } else {
      hi = beta;
      beta = 0.5 * (beta + lo);
    }
  }
}

}  // namespace

NeighbourProbs neighbour_probs(const std::vector<double>& logaff, int n, double perplexity) {
  NeighbourProbs out;
  out.perplexity = std::clamp((n - 1) / 3.0, 1.0, perplexity);
  const int k = std::min(n - 1, static_cast<int>(std::ceil(3.0 * out.perplexity)));
  std::vector<std::tuple<int, int, double>> entries;
  entries.reserve(static_cast<std::size_t>(n) * static_cast<std::size_t>(k));
  std::vector<Candidate> row;
  std::vector<double> p;
  const double half = 1.0 / (2.0 * n);
  for (int i = 0; i < n; i++) {
    candidates(logaff, n, i, k, row);
    conditional(row, out.perplexity, p);
    for (std::size_t c = 0; c < row.size(); c++)
      entries.emplace_back(std::min(i, row[c].j), std::max(i, row[c].j), p[c] * half);
  }
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
    return std::get<0>(a) < std::get<0>(b) || (std::get<0>(a) == std::get<0>(b) && std::get<1>(a) < std::get<1>(b));
  });
  out.start.assign(static_cast<std::size_t>(n) + 1, 0);
  for (std::size_t e = 0; e < entries.size();) {
    const auto [i, j, v] = entries[e];
    double sum = v;
    std::size_t f = e + 1;
    // Both directions of a pair: the one of the lower item first (sorted stably by construction).
    while (f < entries.size() && std::get<0>(entries[f]) == i && std::get<1>(entries[f]) == j) sum += std::get<2>(entries[f++]);
    e = f;
    if (sum <= 0.0) continue;
    out.col.push_back(j);
    out.p.push_back(sum);
    out.start[static_cast<std::size_t>(i) + 1]++;
    out.plogp += 2.0 * sum * std::log(sum);
  }
  for (int i = 0; i < n; i++) out.start[static_cast<std::size_t>(i) + 1] += out.start[static_cast<std::size_t>(i)];
  return out;
}

}  // namespace affimap
