#include "utils.h"
#include <cmath>
int iswhite(int c) { return c == ' ' || c == '\t' || c == '\n'; }
int getdimension(const char*, int*, int*) { return 0; }
double mag(const double* v, int n) { double s = 0.0; for (int k = 0; k < n; k++) s = v[k] * v[k] + s; return std::sqrt(s); }
double dist(const double*, const double*, int) { return 0; }
void normalise(double*, double*, int, int) {}
void zerotranslate(double*, int, int) {}
void unitbox(double*, int, int) {}
extern "C" double corr(const double* x, const double* y, int n) {
  double sx = 0.0, sxx = 0.0, sy = 0.0, syy = 0.0;
  for (int k = 0; k < n; k++) { sx = x[k] + sx; sxx = x[k] * x[k] + sxx; sy = y[k] + sy; syy = y[k] * y[k] + syy; }
  double mx = sx / n, my = sy / n, vx = sxx / n - mx * mx, vy = syy / n - my * my, sxy = 0.0;
  for (int k = 0; k < n; k++) sxy = (y[k] - my) * (x[k] - mx) + sxy;
  return sxy / (std::sqrt(vx * vy) * n);
}
void init_co_ords(double*, int, int, int) {}
void dumpmatrix(const double*, int, int) {}
void dumpmatrixi(const int*, int, int) {}
