#include "correlrows.h"
