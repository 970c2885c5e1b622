// Reader of the data file and of the co-ordinates file.
#pragma once

// Reads `rows` lines of `cols` numbers into dest (row-major).  With
// `labelled` set, the first line (the dimension line) is skipped and the
// first token of every row is discarded.  Returns cols on success and 0 when
// a labelled file's first line cannot be read; ends the program on the other
// failures.
int getaffinity(const char* path, double* dest, int rows, int cols, int labelled);
