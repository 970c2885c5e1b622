#include "io.h"
int getaffinity(const char*, double*, int, int cols, int) { return cols; }
