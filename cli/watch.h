// Keeping a long run visible.  A watcher thread flushes standard output at
// least once a second while the main thread computes without printing, and,
// when standard error is a terminal and standard output is not, keeps a
// one-line progress display on standard error: the stage, the step and
// total force of a fitting phase, and the time the stage has taken.
#pragma once
#include <string>

namespace watch {

enum class Stage { none, correlations, smoothing, exponent, phase };

// How soon a stage shows on the display.  Half a second keeps short stages
// from flickering; a test or a slow terminal may want another delay.
constexpr int kDefaultShowAfterMs = 500;

// Starts the watcher; without a call, the other functions do nothing.  A
// stage shows on the display once it has run `show_after_ms` milliseconds.
// The display's lines start with `program` and ": ".  A program whose
// standard output never goes to a terminal while it runs (own_output false)
// shows the display whenever standard error is a terminal.
void start(int show_after_ms = kDefaultShowAfterMs, const char* program = "affimap", bool own_output = true);

// Text shown before the stage on the display (as "10-D layout, "), for a
// program that runs more than one fit; empty by default.
void context(const std::string& text);

// The main thread enters a stage.  In every stage but `phase` it writes to
// standard output only through stdio's own (locking) calls, if at all, so
// the watcher may flush it; in a phase the main thread flushes it itself
// (out::tick).  Entering a stage flushes standard output.
void enter(Stage stage, int phase = 0);
// Step number and total force of the running phase.  The first step that
// finds the stage past its delay draws the display at once, from the
// calling thread, so that a phase shows however fast its steps are; later
// frames come from the watcher.
void step(int step, double force);
// Ends the stage and clears the display.
void leave();

// Stops the watcher and clears the display; call before printing a message
// to standard error.  Safe to call more than once.
void stop();

// Clears the display without waiting for the watcher: for the last message
// before the process ends, from any thread.
void erase();

}  // namespace watch
