// Readers of the data file and of the co-ordinates file.
//
// The data file is read in one pass: affimap::DataFile (affimap.h) opens it
// and reads its first line, and goes on with the rows from the same open
// stream.  So standard input ("-"), /dev/stdin, pipes and FIFOs read like
// any file.
#pragma once
#include <string>
#include <vector>

#include "text.h"

// Reads the co-ordinates file: rows lines of cols numbers into dest
// (row-major).  Throws affimap::Error naming the line at fault, and the item
// by its label in the data file.
void read_layout(const char* path, double* dest, int rows, int cols, std::vector<std::string>* labels);

// Whether two input paths ("-": standard input) name one stream that can be
// read only once: standard input twice, or one pipe, FIFO, socket or
// device under two names.  The same regular file twice is no such stream.
bool samestream(const char* a, const char* b);

// "item 3 \"pear\"", or "item 3" when the data file gave no label for it.
std::string itemname(int i, const std::vector<std::string>& labels);
// The line of the data file that holds item i's row.
inline long itemline(int i) { return static_cast<long>(i) + 2; }

// Checks of the dimension line's values made before any row is read, in
// this order: N of at least 2, items not negative, sizes whose arrays fit
// in an int index, in correlation mode (1) not exactly 1 value per row
// (0 is refused once the rows are read), and in square mode (2) and affinity
// mode (3) items equal to N.  On failure
// stores the error and returns false.
bool headerok(const char* path, int n, int items, int mode, affimap::Error* err);

// The readers' cores, which report through *err instead of throwing (the
// fuzz harnesses and unit tests call them on streams in memory).  The
// error names the file and its line, and the item and the token at fault
// where there are such.
//
// The dimension line: N and items, two whole numbers.
bool readheader(TextFile& t, int* n, int* items, affimap::Error* err);
// Rows after the dimension line (labelled) or from the first line (not
// labelled) into `fixed` (room for rows * cols values) or, when fixed is
// null, appended to *grow.  Messages name items by *labels (may be null).
// For a labelled file, stores the labels in *labels and reads the rest of
// the file; *warn receives the warning lines (each ending in a newline)
// about rows and values that are not used.
bool readrows(TextFile& t, double* fixed, std::vector<double>* grow, int rows, int cols, bool labelled,
              std::vector<std::string>* labels, affimap::Error* err, std::string* warn);
