// The text of a run's report: the settings block, the affinity matrices,
// the exponent, each phase's lines and the result, with the bytes the
// command line prints.  Each function appends to a string or hands its text
// on in pieces; none prints.  The command line writes the text to standard
// output, affimap-map keeps it as a file, Python shows it.
#pragma once
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "affimap/affimap.h"

namespace runtext {

// Where a long block goes, in pieces of about 64 KiB.
using Put = std::function<void(std::string_view)>;

// The names a report's settings block gives its inputs: the data file and
// the co-ordinates file (null: a random start layout).
struct Names {
  std::string data;
  const char* start = nullptr;
};

// "File ...", "Mode is ...", the settings block.
void settings(std::string& into, const affimap::FitOptions& o, const Names& names, int n, int items, int dim);
// One row's "GT: P0" line of square mode.
void smoothed_row(std::string& into, double p0, int zeros);
// "Raw affinities" or "Processed affinities" and the n x n matrix.
void affinities(const Put& put, bool processed, std::span<const double> matrix, int n);
void affinities(std::string& into, bool processed, std::span<const double> matrix, int n);
// The exponent line.
void exponent(std::string& into, const affimap::Exponent& e);
// "log-affinity sum: ..."
void logaffsum(std::string& into, double sum);
// The lines that open square mode's second phase (or say it is skipped).
void second_phase(std::string& into, const affimap::SecondPhase& second);

// A phase's lines.
void step(std::string& into, const affimap::Step& r);
void refresh(std::string& into, const affimap::Refresh& r);
void settled(std::string& into, double force, const affimap::PhaseRules& rules);
void ran_away(std::string& into, double force, int lowest_step, double lowest_force);
void not_finite(std::string& into, int step, const char* quantity, double value, int back_to);

// The report: the pair listing (unless brief), aaa, bbb and the
// correlation, the extreme distances, the layout and (unless brief) the
// distances, handed to put in pieces.
void result(const affimap::Result& r, bool brief, const Put& put);
void result(std::string& into, const affimap::Result& r, bool brief);
// The report's model line: "aaa: ... (...), bbb: ..., correlation ...".
void model(std::string& into, const affimap::Result& r);

// Whole blocks.  matrix: one line per row; with a tag, the line starts
// "<tag> %2d:" with the row index; every value as %<width>.<prec>f
// followed by one space.  listing: one line "L: %f,%f,\n" per pair.
void matrix(const Put& put, const char* tag, const double* q, int r, int c, int prec, int width);
void listing(const Put& put, const double* logdist, const double* logaff, std::size_t count);

// Warnings, each a line for standard error in `program`'s voice.
// The pairs left out of `what` ("the fit"): at distance 0 in measurement
// and distance mode, of affinity 0 in square mode ("" when none was).
std::string left_out_warning(const char* program, const affimap::ZeroPairs& z,
                             const std::vector<std::string>& labels, int n, const char* what = "the fit");
// A phase cut off by the default step limit `limit` ("" otherwise).
std::string limit_note(const char* program, const affimap::PhaseEnd& e, int limit);
// The first phase that an early climb ended, when the fit shows next to
// nothing ("" when none did).
std::string early_end(const std::vector<affimap::PhaseEnd>& ends, double correlation, double bbb);

}  // namespace runtext
