/* Exercises the correlation mode through its C interface and prints every
   result as raw bits, so that builds linked against the standalone
   correlrows.o and against the program's library can be compared byte for
   byte. */
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "correlrows.h"
#include "bits.h"

static void run(const char* name, const double* data, int n, int items) {
  double* pp = malloc((size_t)n * n * sizeof *pp + 1);
  if (!pp) exit(2);
  for (int k = 0; k < n * n; k++) pp[k] = 0.25; /* the diagonal stays as it is */
  printf("case %s\n", name);
  correlrows(pp, data, n, items);
  dump("raw", pp, n * n);
  processaffinity_c(pp, n);
  dump("processed", pp, n * n);
  free(pp);
}

int main(void) {
  state = 2463534242ULL;
  static const double linear[6] = {1, 2, 3, 2, 4, 6};
  static const double mirrored[6] = {1, 2, 3, 3, 2, 1};
  static const double four[8] = {1, 2, 3, 4, 1, 3, 2, 4};
  static const double flat[9] = {1, 2, 3, 5, 5, 5, 0, 7, 1};
  static const double single[3] = {1, 2, 3};
  static const double one[1] = {4};
  run("linear", linear, 2, 3);
  run("mirrored", mirrored, 2, 3);
  run("four", four, 2, 4);
  run("constant row", flat, 3, 3);
  run("one value per row", single, 3, 1);
  run("one item", one, 1, 1);
  {
    enum { N = 60, ITEMS = 17 };
    static double data[N * ITEMS];
    for (int k = 0; k < N * ITEMS; k++) data[k] = ((int)next(20001) - 10000) / 64.0 + next(1000) * 1e-7;
    run("random", data, N, ITEMS);
  }
  return 0;
}
