// Numeric utilities shared by the fit's modules.
#pragma once

#include <cstddef>

// Index of element (i, j) of a row-major matrix of `cols` columns, formed in
// size_t: N x N elements may outnumber an int.
inline std::size_t at(int i, int j, int cols) {
  return static_cast<std::size_t>(i) * static_cast<std::size_t>(cols) + static_cast<std::size_t>(j);
}

// Whether each of the len values is a finite number.
bool all_finite(const double* row, int len);

// Affinities and counts below this count as zero: the machine epsilon of a
// double, 2^-52.
constexpr double kZero = 2.220446049250313e-16;

double mag(const double* v, int n);
void normalise(double* co_ords, double* distances, int n, int dim);
void zerotranslate(double* q, int r, int c);

// Beyond this distance of the layout's centroid from the origin, recentre
// moves the layout back: every doubling of the centroid costs each
// co-ordinate one bit, and up to here at most 10 bits are lost.
constexpr double kRecentreLimit = 1024.0;

// Centroid of the r x c layout q into centroid[c] (column sums in row
// order, divided by r).  When any of its co-ordinates lies further than
// kRecentreLimit from 0, subtracts it from every row and returns 1; else
// leaves q alone and returns 0.  A translation changes no distance.
int recentre(double* q, int r, int c, double* centroid);

// C linkage so that a C program can link correlrows.o against its own corr
// or ours.
extern "C" double corr(const double* x, const double* y, int n);

// The same correlation from the deviations about the means, in two passes:
// slower, but it keeps its digits for data far from 0 that varies little.
double corrcentred(const double* x, const double* y, int n);

// n x dim uniform values in [0, 1] from libc's random() sequence for seed
// (without touching the process's own generator).
void init_co_ords(double* q, int dim, int n, int seed);
