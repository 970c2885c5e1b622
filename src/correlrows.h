/* Correlation mode: pair affinities from the Pearson correlation of rows.
   Usable from C and C++; correlrows.o needs corr() at link time. */
#ifndef AFFIMAP_CORRELROWS_H
#define AFFIMAP_CORRELROWS_H
#ifdef __cplusplus
extern "C" {
#endif

/* pp (n x n) cells (i,j) and (j,i) := corr(row i, row j); diagonal untouched. */
void correlrows(double* pp, const double* data, int n, int items);
/* Every cell v of pp (n x n), diagonal included, becomes (1 + v)^2. */
void processaffinity_c(double* pp, int n);

#ifdef __cplusplus
}
#endif
#endif
