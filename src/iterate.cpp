#include "iterate.h"

#include <cmath>
#include <cstddef>

#include "format.h"
#include "utils.h"
#include "workspace.h"

Workspace ws;

namespace {
double alpha = 0.0;  // step size of the phase; negative until its first step sets it
int howmany = 0;     // fitted pairs of the phase
int its = 0;         // steps of the phase that moved the layout
double force = -1.0; // total force of the latest step

bool fitted(int dropzeros, std::size_t i, std::size_t j, std::size_t n) {
  return dropzeros == 0 || ws.affinities[i * n + j] != 0.0;
}
}  // namespace

void iterate_init(int dropzeros) {
  alpha = -1.0;
  const std::size_t n = static_cast<std::size_t>(ws.N);
  long long pairs = static_cast<long long>(ws.N) * (ws.N - 1) / 2;
  if (dropzeros != 0)
    for (std::size_t i = 0; i + 1 < n; i++)
      for (std::size_t j = i + 1; j < n; j++)
        if (ws.affinities[i * n + j] == 0.0) pairs--;
  howmany = static_cast<int>(pairs);
  its = 0;
}

int iterate(double* aaa, int dropzeros, double bbb, double alphafactor, double momentum, double logaffsum) {
  const std::size_t n = static_cast<std::size_t>(ws.N);
  const std::size_t dim = static_cast<std::size_t>(ws.dim);
  double* co_ords = ws.co_ords.data();
  double* distances = ws.distances.data();
  double* co_ord = ws.co_ord.data();
  double* forces = ws.forces.data();
  double* lastforces = ws.lastforces.data();
  const double* paff = ws.paffinities.data();

  for (std::size_t i = 0; i + 1 < n; i++)
    for (std::size_t j = i + 1; j < n; j++) {
      for (std::size_t k = 0; k < dim; k++) co_ord[k] = co_ords[i * dim + k] - co_ords[j * dim + k];
      double d = mag(co_ord, ws.dim);
      distances[i * n + j] = d;
      distances[j * n + i] = d;
    }
  normalise(co_ords, distances, ws.N, ws.dim);

  int nfit = 0;
  double logsumdist = 0.0, sumdist = 0.0, squares = 0.0;
  for (std::size_t i = 0; i + 1 < n; i++)
    for (std::size_t j = i + 1; j < n; j++) {
      if (!fitted(dropzeros, i, j, n)) continue;
      double d = distances[i * n + j];
      nfit = nfit + 1;
      logsumdist = std::log(d) + logsumdist;
      sumdist = d + sumdist;
      squares = d * d + squares;
    }
  double mean = sumdist / nfit;
  double spread = squares / nfit - mean * mean;

  for (std::size_t k = 0; k < n * dim; k++) {
    lastforces[k] = forces[k];
    forces[k] = 0.0;
  }

  *aaa = (bbb * logsumdist + logaffsum) / howmany;

  for (std::size_t i = 0; i + 1 < n; i++)
    for (std::size_t j = i + 1; j < n; j++) {
      if (!fitted(dropzeros, i, j, n)) continue;
      for (std::size_t k = 0; k < dim; k++) co_ord[k] = co_ords[i * dim + k] - co_ords[j * dim + k];
      double t = std::exp((*aaa - paff[i * n + j]) / bbb);
      double g = t - distances[i * n + j];
      for (std::size_t k = 0; k < dim; k++) {
        forces[i * dim + k] = co_ord[k] * g + forces[i * dim + k];
        forces[j * dim + k] = forces[j * dim + k] - g * co_ord[k];
      }
    }

  double prev = force;
  force = 0.0;
  for (std::size_t i = 0; i < n; i++) force = mag(forces + i * dim, ws.dim) + force;

  if (alpha < 0) {
    if (force == 0.0) {
      // Every pair already sits at its target distance: the step size would
      // be infinite and the move would turn the layout into NaN.
      out::str("Total force is zero: the layout already fits; phase ends\n");
      return 0;
    }
    alpha = (alphafactor * sumdist) / ((ws.N - 1) * force);
    out::str("logsumdist ");
    out::fixed(logsumdist, 6, 0);
    out::str(": sumdist ");
    out::fixed(sumdist, 6, 0);
    out::str(": force ");
    out::fixed(force, 6, 0);
    out::str(": alpha ");
    out::fixed(alpha, 6, 0);
    out::chr('\n');
    prev = 1.0 + force;
  }
  if (force > prev && prev >= 0) {
    out::str("Force climbing ");
    out::fixed(force, 6, 0);
    out::chr('\n');
    return 0;
  }
  for (std::size_t k = 0; k < n * dim; k++)
    co_ords[k] = (lastforces[k] * momentum + forces[k] * (1.0 - momentum)) * alpha + co_ords[k];

  its = its + 1;
  out::chr('I');
  out::integer(its, 5);
  out::str(": ");
  out::fixed(logsumdist, 6, 0);
  out::chr(' ');
  out::fixed(spread, 6, 0);
  out::chr(' ');
  out::expo(force);
  out::chr(' ');
  out::expo(*aaa);
  out::str(" \n");
  return 1;
}
