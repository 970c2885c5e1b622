/* Exercises the square mode through its C interface and prints every result
   as raw bits, so that two builds (the standalone smoothrows.o and the copy
   in the program's library) can be compared byte for byte.
   Usage: smoothrows_prog CASE, CASE one of good, negative, nan, infinite,
   huge, total, shape, doit-negative. */
#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "smoothrows.h"
#include "bits.h"

static double* matrix(int n) {
  double* m = malloc((size_t)n * n * sizeof *m);
  if (!m) exit(2);
  for (int k = 0; k < n * n; k++) m[k] = 0;
  return m;
}

/* Upper triangle onto the lower one, as the program does with its input. */
static void mirror(double* m, int n) {
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) m[j * n + i] = m[i * n + j];
}

static void random_counts(double* m, int n, unsigned range) {
  for (int i = 0; i < n; i++)
    for (int j = i + 1; j < n; j++) m[i * n + j] = next(range);
  mirror(m, n);
}

static void run(const char* name, double* counts, int n) {
  double* pp = matrix(n);
  for (int k = 0; k < n * n; k++) pp[k] = -7.0; /* the diagonal stays as it is */
  printf("case %s\n", name);
  smoothrows(pp, counts, n, n);
  dump("raw", pp, n * n);
  processaffinity_s(pp, n);
  dump("processed", pp, n * n);
  free(pp);
  free(counts);
}

/* Row 0 of an (len+1) x (len+1) matrix takes the given off-diagonal counts. */
static double* first_row(const double* row, int len, unsigned range) {
  int n = len + 1;
  double* m = matrix(n);
  random_counts(m, n, range);
  for (int j = 1; j < n; j++) m[j] = m[j * n] = row[j - 1];
  return m;
}

static void good(void) {
  static const double ex1[11] = {0, 1, 2, 1, 0, 3, 1, 5, 2, 1, 0};
  static const double ex2[15] = {1, 1, 0, 2, 1, 1, 3, 1, 1, 0, 1, 4, 1, 1, 1};
  static const double frac[12] = {2.7, 0.5, 1e-17, 1, 1.9, 0, 3.25, 1, 2, 0.999, 5, 1};
  static const double zeros[6] = {0, 0, 0, 0, 0, 0};
  static const double same[6] = {3, 0, 3, 3, 0, 3};
  static const double large[6] = {1000000000, 1, 1, 2, 0, 3};

  run("example 1", first_row(ex1, 11, 6), 12);
  run("example 2", first_row(ex2, 15, 5), 16);
  run("fractions", first_row(frac, 12, 4), 13);
  run("all zero", first_row(zeros, 6, 3), 7);
  run("one count", first_row(same, 6, 3), 7);
  run("large count", first_row(large, 6, 4), 7);
  run("one item", matrix(1), 1);
  {
    double* m = matrix(2);
    m[1] = m[2] = 1;
    run("two items", m, 2);
  }
  {
    double* m = matrix(40);
    random_counts(m, 40, 8);
    run("random", m, 40);
  }
  {
    /* Most rows hold more than 200 distinct counts. */
    double* m = matrix(230);
    random_counts(m, 230, 4000);
    run("many counts", m, 230);
  }
  {
    double dst[15];
    smoothrows_doit(ex2, dst, 15);
    dump("doit", dst, 15);
  }
}

static void bad(double value) {
  double* m = matrix(4);
  random_counts(m, 4, 3);
  m[2 * 4 + 1] = 1;
  m[2 * 4 + 3] = value;
  run("bad", m, 4);
}

int main(int argc, char** argv) {
  state = 88172645463325252ULL;
  const char* c = argc > 1 ? argv[1] : "good";
  if (!strcmp(c, "good"))
    good();
  else if (!strcmp(c, "negative"))
    bad(-1);
  else if (!strcmp(c, "nan"))
    bad(NAN);
  else if (!strcmp(c, "infinite"))
    bad(INFINITY);
  else if (!strcmp(c, "huge"))
    bad(2147483648.0);
  else if (!strcmp(c, "total"))
    bad(1073741823.0);
  else if (!strcmp(c, "shape")) {
    double pp[6], counts[6] = {0, 1, 1, 0, 1, 1};
    smoothrows(pp, counts, 2, 3);
  } else if (!strcmp(c, "doit-negative")) {
    double src[3] = {1, -0.5, 2}, dst[3];
    smoothrows_doit(src, dst, 3);
  } else {
    fprintf(stderr, "unknown case %s\n", c);
    return 2;
  }
  return 0;
}
