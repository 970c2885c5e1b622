// Numeric utilities shared by the driver, the modes and the force iteration,
// and the triangle exponent search.
#pragma once

// The input side of the interface, defined with the readers (text.cpp and
// io.cpp).
//
// Whitespace of the input files: space, tab and newline only.
int iswhite(int c);
// Reads N and items, two whole numbers, from the first line of a data file
// ("-": standard input) and leaves the file open for getaffinity (io.h),
// which goes on with its rows.  Returns 1 on success; on failure prints its
// own message to stderr and returns 0.
int getdimension(const char* path, int* n, int* items);

// Affinities and counts below this count as zero: the machine epsilon of a
// double, 2^-52.
constexpr double kZero = 2.220446049250313e-16;

double mag(const double* v, int n);
double dist(const double* a, const double* b, int n);
void normalise(double* co_ords, double* distances, int n, int dim);
void zerotranslate(double* q, int r, int c);
void unitbox(double* q, int r, int c);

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

void init_co_ords(double* q, int dim, int n, int seed);
void dumpmatrix(const double* q, int r, int c);
void dumpmatrixi(const int* q, int r, int c);

// Triangle exponent search over the symmetric affinity matrix m (n x n).
// Always writes *bbb; writes the three indices only when a triangle is
// recorded.
void setexponent(const double* m, int n, double* bbb, int* t0, int* t1, int* t2);
// The same search, skipping every visit that takes a pair (i, j) with
// skip[i*n + j] non-zero (an N x N mask, symmetric): such pairs are not
// part of the fit.  With no pair skipped it gives setexponent's results.
void setexponent_skipping(const double* m, int n, const unsigned char* skip, double* bbb, int* t0, int* t1,
                          int* t2);
