// The process-level choices the environment makes for the command lines:
// the steps' threads and kernels, and the pacing of the output and the
// progress display.  The library reads no environment; each program reads
// it here and passes its choice in; a refusal is an Error that the
// program prints in its own voice.
#pragma once

#include "affimap/affimap.h"

namespace env {

// AFFIMAP_THREADS: the threads of the step and the exponent search (unset
// or empty: 0, one per core).  Throws Error for a value that is not a
// whole number of threads.
int threads();
// AFFIMAP_KERNELS: the step's kernel path (unset or empty: automatic).
// Throws Error for a name it does not know or this processor cannot run.
affimap::Kernels kernels();
// A pacing setting in whole milliseconds from 0 to an hour (unset or
// empty: fallback).  Throws Error for another value.
int milliseconds(const char* name, int fallback);

}  // namespace env
