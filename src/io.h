// Readers of the data file and of the co-ordinates file, and the line and
// token helpers they share with getdimension.
#pragma once
#include <cstddef>
#include <cstdio>

// Reads `rows` lines of `cols` numbers into dest (row-major).  With
// `labelled` set, the first line (the dimension line) is skipped and the
// first token of every row is discarded.  Returns cols on success and 0 when
// a labelled file's first line cannot be read; ends the program on the other
// failures.
int getaffinity(const char* path, double* dest, int rows, int cols, int labelled);

// One line of a text file, read whole whatever its length.
struct TextLine {
  char* text = nullptr;    // the line, newline included, zero-terminated
  std::size_t size = 0;    // capacity of text
  long length = 0;         // characters up to the first zero byte
  long number = 0;         // 1-based number of the line last read
};
// Reads the next line; false at end of file or on a read error.
bool readline(std::FILE* f, TextLine& line);
void freeline(TextLine& line);

// Moves *pos past whitespace and then past one token; returns the token's
// start and stores its length, or returns nullptr when the line holds no
// further token.
char* nexttoken(char** pos, std::size_t* len);

// The token's value as libc's atof / atoi give it.  The token must be
// followed by a whitespace character or the line's terminating zero, which
// is briefly replaced while converting.
double tokendouble(char* tok, std::size_t len);
long tokenlong(char* tok, std::size_t len);
