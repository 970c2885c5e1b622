/* Square mode: Simple Good-Turing smoothing of each row of a count matrix.
   Usable from C and C++ (smoothrows.o needs only libc and libm). */
#ifndef AFFIMAP_SMOOTHROWS_H
#define AFFIMAP_SMOOTHROWS_H
#ifdef __cplusplus
extern "C" {
#endif

/* pp (n x n) off-diagonal cell (i,j) := probability of cell j in row i of
   the count matrix counts (n x items; items must equal n, else "We cannot
   get here" on stdout and exit(1)).  Prints one "GT: P0" line per row.
   Off-diagonal counts must lie in [0, 2^31) (the integer part is the count)
   and each row's integer parts must add up to less than 2^30; otherwise a
   message naming the item goes to stderr and the program exits with status
   1 before any row is smoothed. */
void smoothrows(double* pp, const double* counts, int n, int items);
/* Smooths one row of len counts from src into probabilities in dst, with the
   same checks on the counts. */
void smoothrows_doit(const double* src, double* dst, int len);
/* Combines the two directed values of each pair: both become
   (pp(i,j) + pp(j,i)) * (n - 1) / 2.  Diagonal untouched. */
void processaffinity_s(double* pp, int n);

#ifdef __cplusplus
}
#endif
#endif
