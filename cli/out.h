// Standard output of the command lines: one process-wide sink, written
// through stdio's stdout (so it interleaves correctly with plain printf
// calls), with the flush policy of a long run.  The library never writes
// here; the programs and their printer do.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace out {

// Gives stdout a large buffer; call once before any output.
void init();
void str(const char* s);                    // %s
void chr(char c);                           // %c (a zero byte included)
void fixed(double v, int prec, int width);  // %<width>.<prec>f  (%f: prec 6, width 0)
void expo(double v);                        // %e
void g4(double v);                          // %.4g
void integer(long v, int width);            // %<width>d

// Writes n bytes to standard output.  Every write and flush is checked: at
// the first failure the process prints the system's reason and ends with
// status 1, rather than computing on with its output lost (the watcher
// thread flushes too, so the sink itself ends it).
void write(const char* p, std::size_t n);
// The same for a piece of text (runtext::Put).
void put(std::string_view text);

// A file name, escaped where it holds control characters (escaped() in
// text.h): a newline could otherwise forge a line of the report.
void name(const char* s);

// Flushes standard output (checked).
void flush();
// How often a running phase flushes standard output at the least.
constexpr int kDefaultFlushEveryMs = 1000;
void set_flush_every(int ms);
// Called between steps: flushes standard output when the flush interval
// (a second unless set otherwise) has passed since its last flush, or at
// once when the work since the previous call took long enough that a flush
// costs nothing beside it.
void tick();
// Reports a failed write to standard output with the system's reason
// (errno value `err`) and ends the process with status 1.
[[noreturn]] void write_failed(int err);

}  // namespace out
