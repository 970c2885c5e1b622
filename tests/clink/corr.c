/* A C program's own corr() for linking correlrows.o without the rest of the
   project: Pearson's correlation with population moments, the variances
   from the raw second moments, in the same operation order as the
   program's, so both give the same bits. */
#include <math.h>

double corr(const double* x, const double* y, int n) {
  double sx = 0.0, sxx = 0.0, sy = 0.0, syy = 0.0;
  for (int k = 0; k < n; k++) {
    sx = x[k] + sx;
    sxx = x[k] * x[k] + sxx;
    sy = y[k] + sy;
    syy = y[k] * y[k] + syy;
  }
  double mx = sx / n, my = sy / n;
  double vx = sxx / n - mx * mx, vy = syy / n - my * my;
  double sxy = 0.0;
  for (int k = 0; k < n; k++) sxy = (y[k] - my) * (x[k] - mx) + sxy;
  return sxy / (sqrt(vx * vy) * n);
}
