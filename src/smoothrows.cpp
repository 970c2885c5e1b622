#include "smoothrows.h"
