// The force step written as one plain loop per stage, with its own copy of
// the state: the yardstick for the parallel, vectorised step, shared by the
// unit tests (which compare its bits and lines with the step's) and the
// benchmarks (which time it beside the step).
#pragma once
#include <cmath>
#include <cstdio>
#include <vector>

#include "utils.h"

struct Plain {
  bool print = true;  // the step's lines on standard output
  int n = 0, dim = 0;
  std::vector<double> affinities, paffinities, distances, co_ords, forces, lastforces, co_ord;
  double alpha = 0.0, force = -1.0;
  int howmany = 0, its = 0;

  bool fitted(int dropzeros, int i, int j) const { return dropzeros == 0 || affinities[i * n + j] != 0.0; }

  void init(int dropzeros) {
    alpha = -1.0;
    howmany = n * (n - 1) / 2;
    if (dropzeros)
      for (int i = 0; i < n - 1; i++)
        for (int j = i + 1; j < n; j++)
          if (affinities[i * n + j] == 0.0) howmany--;
    its = 0;
  }

  // With take_climbs, a step whose total force climbed moves the layout like
  // any other (--climbs=continue).
  int step(double* aaa, int dropzeros, double bbb, double alphafactor, double momentum, double logaffsum,
           bool take_climbs = false) {
    for (int i = 0; i < n - 1; i++)
      for (int j = i + 1; j < n; j++) {
        for (int k = 0; k < dim; k++) co_ord[k] = co_ords[i * dim + k] - co_ords[j * dim + k];
        double d = mag(co_ord.data(), dim);
        distances[i * n + j] = d;
        distances[j * n + i] = d;
      }
    normalise(co_ords.data(), distances.data(), n, dim);
    int nfit = 0;
    double logsumdist = 0.0, sumdist = 0.0, squares = 0.0;
    for (int i = 0; i < n - 1; i++)
      for (int j = i + 1; j < n; j++) {
        if (!fitted(dropzeros, i, j)) continue;
        double d = distances[i * n + j];
        nfit = nfit + 1;
        logsumdist = std::log(d) + logsumdist;
        sumdist = d + sumdist;
        squares = d * d + squares;
      }
    double mean = sumdist / nfit;
    double spread = squares / nfit - mean * mean;
    for (int k = 0; k < n * dim; k++) {
      lastforces[k] = forces[k];
      forces[k] = 0.0;
    }
    *aaa = (bbb * logsumdist + logaffsum) / howmany;
    for (int i = 0; i < n - 1; i++)
      for (int j = i + 1; j < n; j++) {
        if (!fitted(dropzeros, i, j)) continue;
        for (int k = 0; k < dim; k++) co_ord[k] = co_ords[i * dim + k] - co_ords[j * dim + k];
        double t = std::exp((*aaa - paffinities[i * n + j]) / bbb);
        double g = t - distances[i * n + j];
        for (int k = 0; k < dim; k++) {
          forces[i * dim + k] = co_ord[k] * g + forces[i * dim + k];
          forces[j * dim + k] = forces[j * dim + k] - g * co_ord[k];
        }
      }
    double prev = force;
    force = 0.0;
    for (int i = 0; i < n; i++) force = mag(&forces[i * dim], dim) + force;
    if (alpha < 0) {
      if (force == 0.0) {
        if (print) std::printf("Total force is zero: the layout already fits; phase ends\n");
        return 0;
      }
      alpha = (alphafactor * sumdist) / ((n - 1) * force);
      if (print) std::printf("logsumdist %f: sumdist %f: force %f: alpha %f\n", logsumdist, sumdist, force, alpha);
      prev = 1.0 + force;
    }
    if (force > prev && prev >= 0 && !take_climbs) {
      if (print) std::printf("Force climbing %f\n", force);
      return 0;
    }
    for (int k = 0; k < n * dim; k++)
      co_ords[k] = (lastforces[k] * momentum + forces[k] * (1.0 - momentum)) * alpha + co_ords[k];
    its = its + 1;
    if (print) std::printf("I%5d: %f %f %e %e \n", its, logsumdist, spread, force, *aaa);
    return 1;
  }
};
