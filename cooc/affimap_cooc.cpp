// affimap-cooc: counts which words of a plain text occur together, and
// writes the count matrix that affimap reads in square mode (-m2).
#include <getopt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "cooc.h"
#include "escape.h"
#include "files.h"

#ifndef AFFIMAP_VERSION
// Shown by --version when the build defines no version.
#define AFFIMAP_VERSION "unknown"
#endif

namespace {

const char* const kUsage =
    "Usage: affimap-cooc [OPTION]... [FILE]...\n"
    "Count how often the words of plain text occur together, and write the\n"
    "N x N count matrix that affimap reads in square mode (affimap -m2).\n"
    "With no FILE, or when FILE is -, read standard input.\n"
    "\n"
    "Off the diagonal, the count of two words is the number of contexts that\n"
    "hold both; on it, the number of contexts that hold the word.\n"
    "\n"
    "Options:\n"
    "      --context=C     line (default): each line is a context;\n"
    "                      paragraph: lines up to a blank line;\n"
    "                      window=K: two words count once each time they occur\n"
    "                      within K words of each other (the diagonal: the\n"
    "                      word's occurrences)\n"
    "      --top=N         the N words in the most contexts (default 100)\n"
    "      --words=FILE    these words instead, one a line, in this order\n"
    "      --min-count=K   only words in at least K contexts (default 1)\n"
    "      --min-length=K  only words of at least K characters (default 1), so\n"
    "                      that one-letter names do not fill the map\n"
    "      --stopwords=FILE  words never chosen by --top, one or more a line\n"
    "                      (# starts a comment); default: a list of English\n"
    "                      function words; none: no stop words\n"
    "      --show-stopwords  print the default list and exit\n"
    "      --lower         lower-case every word first\n"
    "  -h, --help          show this help and exit\n"
    "  -V, --version       show the version and exit\n"
    "\n"
    "A word is a run of letters, digits and apostrophes; any UTF-8 letter\n"
    "counts as a letter, while UTF-8 punctuation and spaces separate words.\n"
    "A word with no co-occurrence among the chosen words is left out, with a\n"
    "warning.\n"
    "\n"
    "Exit status: 0 on success, 1 on any error (the message names the file and\n"
    "line).\n"
    "\n"
    "Example:\n"
    "  affimap-cooc --context=paragraph --top=50 --lower text.txt > words.txt\n"
    "  affimap -m2 -g words.txt > run.txt\n";

// The message is printed as it stands, so callers pass file names through escaped() first. Callers
// also count on this not returning: openinput() would otherwise hand back a negative descriptor.
[[noreturn]] void die(const std::string& message) {
  std::fflush(stdout);
  std::fprintf(stderr, "affimap-cooc: %s\n", message.c_str());
  std::exit(1);
}

// The error formats its own text, given the program's name; it is written by size and nothing is
// added to it.
[[noreturn]] void failed(const affimap::Error& e) {
  std::fflush(stdout);
  const std::string text = e.text("affimap-cooc");
  std::fwrite(text.data(), 1, text.size(), stderr);
  std::exit(1);
}

[[noreturn]] void usageerror(const std::string& message) {
  std::fprintf(stderr, "affimap-cooc: %s\nTry 'affimap-cooc --help' for more information.\n", message.c_str());
  std::exit(1);
}

// Writes all of `text` to standard output and closes it, checked.
void emit(const std::string& text) {
  // Cleared so that a reason found below comes from these calls; a failure that sets no errno is
  // reported as EIO.
  errno = 0;
  bool ok = std::fwrite(text.data(), 1, text.size(), stdout) == text.size();
  // The flush stands first in the condition so that it runs even after a short fwrite. The close
  // is tried only when all went well, as it can still report an error of its own. Standard output
  // is gone afterwards, so callers do nothing more than return.
  ok = std::fflush(stdout) == 0 && ok && !std::ferror(stdout);
  if (ok) ok = std::fclose(stdout) == 0;
  if (!ok) {
    std::fprintf(stderr, "affimap-cooc: cannot write standard output: %s\n", std::strerror(errno ? errno : EIO));
    std::exit(1);
  }
}

// Accepts a decimal number only when strtol uses up the whole text and the value lies in lo to hi,
// both included. For --top (2 to 46341), "50" gives 50, while "50x" stops at the x, an empty text
// moves end nowhere, "1" is below lo, and a number too big for long sets errno; each of these ends
// in the usage error.
long numberarg(const char* option, const char* text, long lo, long hi) {
  char* end = nullptr;
  errno = 0;
  const long v = std::strtol(text, &end, 10);
  if (end == text || *end != '\0' || errno != 0 || v < lo || v > hi)
    usageerror(std::string("option ") + option + ": '" + text + "' is not a whole number from " +
               std::to_string(lo) + " to " + std::to_string(hi));
  return v;
}

// A named input as a file descriptor; "-" is standard input.
int openinput(const std::string& path) {
  if (path == "-") return 0;
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) die(escaped(path.c_str()) + ": cannot open: " + std::strerror(errno));
  return fd;
}

std::string input_name(const std::string& path) { return path == "-" ? "(standard input)" : path; }

// Hands the bytes of a named input to `take` piece by piece, as they are
// read.  A read error (a directory, a closed standard input) ends the
// program naming the input; it is never taken for the end of the text.
template <typename Take>
void readinput(const std::string& path, Take take) {
  const int fd = openinput(path);
  // The buffer is filled afresh by each read, so `take` must copy what it wants to keep. A piece
  // ends wherever the read did, perhaps in the middle of a word or of a UTF-8 character.
  std::vector<char> buffer(std::size_t{1} << 16);
  for (;;) {
    const ssize_t got = ::read(fd, buffer.data(), buffer.size());
    // A signal that interrupts the read before any byte arrives is no error; the read is simply
    // repeated.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) die(escaped(input_name(path).c_str()) + ": cannot read: " + std::strerror(errno));
    if (got == 0) break;
    take(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
  }
  // Descriptor 0 was not opened here and stays open.
  if (fd != 0) ::close(fd);
}

// The whole of a small named input (stop words, --words).
std::string slurp(const std::string& path) {
  std::string all;
  readinput(path, [&](std::string_view piece) { all.append(piece); });
  return all;
}

// --stopwords=FILE: whitespace-separated words, # to the end of a line a
// comment.
void read_stopwords(const std::string& path, std::unordered_set<std::string>& stop) {
  // An empty path stands for the built-in list; run() passes one when --stopwords is not given,
  // and skips this call altogether for "none".
  std::istringstream in(path.empty() ? std::string(cooc::default_stopwords()) : slurp(path));
  std::string line;
  while (std::getline(in, line)) {
    // Without a # find() gives npos, and substr then keeps the whole line.
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    // Stop words are stored lower-cased whether or not --lower was given.
    std::string w;
    while (words >> w) stop.insert(cooc::lowered(w));
  }
}

// --words=FILE: one word a line, blank lines and # comments skipped.
void read_words(const std::string& path, cooc::Settings& s) {
  const std::string name = path == "-" ? "(standard input)" : path;
  std::istringstream in(slurp(path));
  std::string line;
  // Maps each word to the line that listed it first, for the message about a repeat.
  std::unordered_map<std::string, long> seen;
  // Blank and comment lines are counted too, so the numbers in messages match the file.
  for (long lineno = 1; std::getline(in, line); lineno++) {
    const std::string text = line.substr(0, line.find('#'));
    // The split depends on s.lower, so all options must be parsed before this function runs.
    const std::vector<std::string> w = cooc::words_of(text, s.lower);
    if (w.empty()) {
      // Only blanks left after the comment is cut: the line is skipped. Anything else without a
      // word, such as a line of dashes, is an error rather than silently dropped.
      if (text.find_first_not_of(" \t\r") == std::string::npos) continue;
      failed(affimap::Error::in(name, lineno, "\"" + shown(text) + "\" holds no word (expected one word a line)"));
    }
    // A hyphen is no part of a word, so "well-known" counts as two words and is refused here.
    if (w.size() > 1)
      failed(affimap::Error::in(name, lineno,
                         "\"" + shown(text) + "\" is " + std::to_string(w.size()) +
                             " words as the text is split (expected one word a line)"));
    auto [it, fresh] = seen.emplace(w[0], lineno);
    if (!fresh)
      failed(affimap::Error::in(name, lineno,
                         "\"" + shown(w[0]) + "\" is listed again (first on line " + std::to_string(it->second) +
                             "; expected each word once)"));
    // words and words_lines grow together: entry i of one belongs to entry i of the other.
    s.words.push_back(w[0]);
    s.words_lines.push_back(lineno);
  }
  if (s.words.empty()) failed(affimap::Error::in(name, 0, "lists no word (expected one word a line)"));
  s.words_file = name;
}

// Gives each line of the collected warnings the program's name; an empty string prints nothing.
void print_warnings(const std::string& warnings) {
  std::istringstream lines(warnings);
  for (std::string line; std::getline(lines, line);) std::fprintf(stderr, "affimap-cooc: %s\n", line.c_str());
}

void parse_context(const char* text, cooc::Settings& s) {
  const std::string v = text;
  if (v == "line") {
    s.context = cooc::Context::line;
  } else if (v == "paragraph") {
    s.context = cooc::Context::paragraph;
  } else if (v.rfind("window=", 0) == 0) {
    s.context = cooc::Context::window;
    // Skips the seven characters of "window=", so "window=5" hands "5" to numberarg(), and
    // "window=" an empty text that it refuses. The upper limit keeps the value within an int.
    s.window = static_cast<int>(numberarg("--context=window", v.c_str() + 7, 1, 1000000));
  } else {
    usageerror("option --context: '" + v + "' is not line, paragraph or window=K");
  }
}

// The texts to read ("-": standard input, also when none is named), once
// standard input is known to be read at most once: by the text, by
// --stopwords=- or by --words=-.
std::vector<std::string> textpaths(int argc, char** argv, const std::string& stopfile, const std::string& wordsfile) {
  // getopt_long has moved the operands behind the options by the time it returns -1, so optind
  // marks the first FILE only after the option loop is done.
  std::vector<std::string> paths(argv + optind, argv + argc);
  // The option that reads standard input, or null when neither does.
  const char* reader = wordsfile == "-" ? "--words=-" : stopfile == "-" ? "--stopwords=-" : nullptr;
  if (wordsfile == "-" && stopfile == "-") usageerror("standard input (-) can be read only once");
  if (paths.empty()) {
    if (reader) usageerror(std::string(reader) + " reads standard input, so the text must come from a FILE");
    paths.push_back("-");
  }
  // Starts out true when an option already takes standard input, so a single "-" among the texts
  // is then refused; otherwise the first "-" is accepted and a second one is not.
  bool stdin_used = reader != nullptr;
  for (const std::string& path : paths) {
    if (path != "-") continue;
    if (stdin_used) usageerror("standard input (-) can be read only once");
    stdin_used = true;
  }
  return paths;
}

// Standard output, the matrix, must not be one of the inputs: the shell
// has emptied a text redirected onto itself, and appending to it would
// count the matrix next time.
void refuse_clash(const std::vector<std::string>& paths, const std::string& stopfile, const std::string& wordsfile) {
  // Each input is paired with the label of where it was given. The options' files are added only
  // when named, since an empty string means that none was.
  std::vector<plot::NamedPath> inputs;
  for (const std::string& path : paths) inputs.push_back({"FILE", path});
  if (!stopfile.empty()) inputs.push_back({"--stopwords", stopfile});
  if (!wordsfile.empty()) inputs.push_back({"--words", wordsfile});
  const std::string clash = plot::clash(inputs, {{"", "-"}});
  if (!clash.empty()) die(clash);
}

}  // namespace

static int run(int argc, char** argv) {
  // The values start above every character code, so a long option without a short form cannot be
  // mistaken for 'h', 'V' or ':'.
  enum { kContext = 256, kTop, kWords, kMinCount, kStop, kShowStop, kLower, kMinLength };
  static const option longopts[] = {
      {"context", required_argument, nullptr, kContext},   {"top", required_argument, nullptr, kTop},
      {"words", required_argument, nullptr, kWords},       {"min-count", required_argument, nullptr, kMinCount},
      {"stopwords", required_argument, nullptr, kStop},    {"show-stopwords", no_argument, nullptr, kShowStop},
      {"lower", no_argument, nullptr, kLower},             {"help", no_argument, nullptr, 'h'},
      {"min-length", required_argument, nullptr, kMinLength},
      {"version", no_argument, nullptr, 'V'},              {nullptr, 0, nullptr, 0}};
  cooc::Settings s;
  std::string stopfile, wordsfile;
  bool nostop = false, top_given = false;
  // Silences getopt's own messages. The colon that opens the option string makes a missing value
  // come back as ':' rather than '?', so that the two mistakes get different messages.
  opterr = 0;
  int c;
  while ((c = getopt_long(argc, argv, ":hV", longopts, nullptr)) != -1) {
    switch (c) {
      case kContext: parse_context(optarg, s); break;
      case kTop:
        s.top = static_cast<int>(numberarg("--top", optarg, 2, 46341));
        top_given = true;
        break;
      case kWords: wordsfile = optarg; break;
      case kMinCount: s.min_count = numberarg("--min-count", optarg, 1, LONG_MAX); break;
      case kMinLength: s.min_length = static_cast<int>(numberarg("--min-length", optarg, 1, 1000000)); break;
      case kStop:
        stopfile = optarg;
        // Worked out anew each time, so the last --stopwords given decides.
        nostop = stopfile == "none";
        if (stopfile.empty()) usageerror("option --stopwords needs a file name, or none");
        break;
      // Like --help and --version, this acts at once: mistakes in later options go unnoticed,
      // while earlier ones have already ended the program.
      case kShowStop: emit(cooc::default_stopwords()); return 0;
      case kLower: s.lower = true; break;
      case 'h': emit(kUsage); return 0;
      case 'V': emit(std::string("affimap-cooc ") + AFFIMAP_VERSION + "\n"); return 0;
      case ':': usageerror(std::string("option '") + argv[optind - 1] + "' needs a value");
      default:
        // An unknown short option leaves its character in optopt, so "-x" is named as such even
        // inside a cluster; an unknown long option leaves 0 there, and the argument itself is
        // quoted.
        if (optopt > 0 && optopt < 256) usageerror(std::string("unknown option '-") + static_cast<char>(optopt) + "'");
        usageerror(std::string("unknown option '") + argv[optind - 1] + "'");
    }
  }
  // A flag is needed because s.top has a default, so its value does not tell whether --top was
  // given.
  if (!wordsfile.empty() && top_given) usageerror("--words and --top cannot be combined: --words chooses the words");
  // "none" is no file name, so it is passed on as an empty string here and below.
  const std::vector<std::string> paths = textpaths(argc, argv, nostop ? "" : stopfile, wordsfile);
  refuse_clash(paths, nostop ? "" : stopfile, wordsfile);
  if (!nostop) read_stopwords(stopfile, s.stop);
  if (!wordsfile.empty()) read_words(wordsfile, s);

  std::string warnings;
  std::string out;
  // Built once the settings are complete, and outside the try block so that the handler for
  // exhausted memory can still ask it for the place reached.
  cooc::CorpusReader reader(s);
  bool read = false;
  try {
    for (const std::string& path : paths) {
      // One reader takes all the texts in turn, each enclosed in its own begin() and end();
      // finish() comes once, after the last.
      reader.begin(input_name(path));
      readinput(path, [&](std::string_view piece) { reader.feed(piece); });
      reader.end();
    }
    cooc::Corpus corpus = reader.finish();
    // Set only after finish() has returned, so running out of memory there still counts as reading
    // and is reported with the reader's position.
    read = true;
    out = cooc::format(cooc::count(corpus, s, &warnings));
  } catch (const affimap::Error& e) {
    print_warnings(warnings);  // they may explain a matrix too small
    failed(e);
  } catch (const std::bad_alloc&) {
    // The words read are held as numbers, four bytes each, and the
    // matrix of the chosen words as N x N counts.
    if (!read)
      failed(reader.fault("out of memory for the words read so far (count a shorter text)"));
    die("out of memory for the counts of the chosen words (choose fewer with --top or --words)");
  }
  // Warnings go out before the matrix, so they are seen even if writing it fails.
  print_warnings(warnings);
  // The matrix is written only now, from a finished string: an error in reading or counting leaves
  // standard output empty.
  emit(out);
  return 0;
}

int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::bad_alloc&) {
    // Catches what run() does not handle itself, such as memory running out while the options or
    // word lists are read.
    die("out of memory");
  }
}
