#include "utils.h"
void setexponent(const double*, int, double* bbb, int*, int*, int*) { *bbb = -1.0; }
