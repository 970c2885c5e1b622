// Plain-text input shared by the readers of the data file and of the
// co-ordinates file: opening a file ("-" is standard input), whole lines of
// any length, whitespace-separated tokens, the rules for number tokens, and
// the one format of every message about an input,
//     FILE:LINE: what is wrong (what was expected)
#pragma once
#include <cstdarg>
#include <cstddef>
#include <cstdio>
#include <string>

#include "affimap/error.h"
#include "escape.h"

// Whitespace of the input files: space, tab and newline only.
int iswhite(int c);

// The longest line read, newline included: far above any real row (46341
// values of 20 characters take under 1 MiB), and small enough that an
// endless stream without newlines (/dev/zero) is refused in a fraction of
// a second rather than filling the memory.
constexpr std::size_t kMaxLine = std::size_t{64} << 20;

// One line of a text file, read whole up to kMaxLine bytes.
struct TextLine {
  char* text = nullptr;    // the line, newline included, zero-terminated
  std::size_t size = 0;    // capacity of text
  long length = 0;         // characters up to the first zero byte
  long number = 0;         // 1-based number of the line last read
  int error = 0;           // after a failed read: E2BIG (too long), ENOMEM, or 0
};
// Reads the next line; false at end of file, on a read error, and (with
// line.error set) for a line longer than kMaxLine or when memory runs out,
// which are thus told apart from the end of the file.  A carriage
// return just before the line's end is dropped, so files with CR LF line
// ends read as files with LF ones.  The text ends at its first zero byte.
bool readline(std::FILE* f, TextLine& line);
void freeline(TextLine& line);

// Moves *pos past whitespace and then past one token; returns the token's
// start and stores its length, or returns nullptr when the line holds no
// further token.
char* nexttoken(char** pos, std::size_t* len);

// What a token holds, for the numbers of the input files.
enum class Token {
  number,        // a finite number
  not_number,    // no number at its start, or other characters after it
  out_of_range,  // digits whose value is beyond a double (or, for whole numbers, an int)
  not_finite,    // inf, nan or one of their spellings
};
// A value: a number as strtod reads it, optionally followed by one ',' or
// ';' (so that ", "-separated files read), and nothing else.  Its value is
// strtod's, bit for bit.
Token tokennumber(const char* tok, std::size_t len, double* v);
// The next token of a line as a value: moves *pos past it, stores its start
// and length, and returns what tokennumber says of it; false when the line
// holds no further token.  Plain integers, most of the data, are found and
// converted in one pass.
bool nextnumber(char** pos, char** tok, std::size_t* len, Token* kind, double* v);
// The one parser of whole numbers, in base 10.  `token`: as strtol reads it
// (leading blanks, a sign), optionally followed by one ',' or ';'; `whole`:
// the same with nothing after it; `digits`: decimal digits alone.  A whole
// number outside [lo, hi] is out_of_range.
enum class Whole { token, whole, digits };
Token parsewhole(const char* text, std::size_t len, Whole form, long lo, long hi, long* v);
// A whole number token within the range of an int.
Token tokenwhole(const char* tok, std::size_t len, long* v);

// escaped() and shown(): escape.h.

// The error "PATH:LINE: TEXT" (": LINE" left out when line is 0 or less)
// about an input, with its file and line (affimap::Error::in).
affimap::Error inputerror(const char* path, long line, const char* fmt, ...) __attribute__((format(printf, 3, 4)));
affimap::Error vinputerror(const char* path, long line, const char* fmt, va_list ap);
// A warning's "affimap: PATH:LINE: TEXT", without a newline.
std::string inputmessage(const char* path, long line, const char* fmt, ...)
    __attribute__((format(printf, 3, 4)));
// printf into a std::string.
std::string strformat(const char* fmt, ...) __attribute__((format(printf, 1, 2)));

// A text file open for reading, from its first line to its end.
struct TextFile {
  std::FILE* f = nullptr;
  std::string path;  // as the caller gave it
  TextLine line;     // the line last read, and its number
  bool owned = false;  // closed by textclose (standard input is not)
};
// Opens path ("-": standard input).  On failure stores the error
// "PATH: cannot open: REASON" in *err and returns false.
bool textopen(const char* path, TextFile& t, affimap::Error* err);
// Reads the next line into t.line.  At end of file returns false with an
// empty *err; on a read error returns false with the error in *err.
bool textnext(TextFile& t, affimap::Error* err);
// Bytes from the current position to the end of a regular file, or -1 when
// that cannot be known (a pipe, a terminal, a stream in memory).
long long textremaining(const TextFile& t);
void textclose(TextFile& t);
