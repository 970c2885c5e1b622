#include "iterate.h"
#include "workspace.h"
Workspace ws;
void iterate_init(int) {}
int iterate(double*, int, double, double, double, double) { return 0; }
