// affimap-cooc: the square-mode count matrix of plain text.  Words are
// counted by the contexts (lines, paragraphs or windows of words) in which
// they occur together.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "affimap/error.h"

namespace cooc {


// The words of one line of text, in order.  A word is a run of ASCII
// letters, digits and apostrophes and of UTF-8 sequences other than the
// punctuation and spaces listed in cooc.cpp; a right single quotation mark
// (U+2019) or modifier apostrophe (U+02BC) counts as "'", and apostrophes at
// either end of a run are dropped.  Bytes that are not valid UTF-8
// (overlong forms, surrogates, beyond U+10FFFF, cut short) stay part of
// their word as they are, never decoded.  With lower, letters are
// lower-cased: ASCII, Latin-1, Greek and Cyrillic.
std::vector<std::string> words_of(std::string_view line, bool lower);
// The word in lower case, as above.
std::string lowered(std::string_view word);
// The characters of a word: its bytes that do not continue a UTF-8
// sequence (so an ill-formed byte counts as one).
std::size_t charcount(std::string_view word);

enum class Context { line, paragraph, window };

struct Settings {
  Context context = Context::line;
  int window = 0;        // Context::window: the K words after each word
  int top = 100;         // the N words in the most contexts
  long min_count = 1;    // and in at least this many
  int min_length = 1;    // and of at least this many characters
  bool lower = false;
  // Stop words in lower case; never chosen by --top.
  std::unordered_set<std::string> stop;
  // --words: the items, in this order (overrides top and stop).
  std::vector<std::string> words;
  std::string words_file;
  std::vector<long> words_lines;  // the line of each word in words_file
};

// The words of the texts as a stream of word numbers, with the start of
// every context (contexts never span two texts).
struct Corpus {
  std::vector<std::string> vocabulary;
  std::vector<int> tokens;
  std::vector<std::size_t> starts;  // contexts: tokens[starts[c] .. starts[c+1])
};

// The longest run of bytes without a space, a line end or ASCII punctuation
// that a text may hold: longer, it is not text (and its word would make a
// row longer than affimap reads).
constexpr std::size_t kLongestRun = std::size_t{1} << 20;

// Reads texts into a Corpus as they stream in: the bytes of a text may come
// in pieces of any size and give the words of words_of over its whole
// lines.  Only the run of word bytes being read is held, never a line.
class CorpusReader {
 public:
  explicit CorpusReader(const Settings& s) : context_(s.context), lower_(s.lower) {}
  // The next text, named `name` in messages; no context spans two texts.
  void begin(const std::string& name);
  // The text's next bytes.  Throws affimap::Error naming the text and the
  // line at a zero byte (not a text file) or at a run longer than
  // kLongestRun.
  void feed(std::string_view bytes);
  // After the text's last byte.
  void end();
  // The error `what` at the text and the line the reader is at.
  affimap::Error fault(const std::string& what) const { return affimap::Error::in(name_, line_, what); }
  // The corpus, once every text has ended.
  Corpus finish();

 private:
  void open_context();
  void end_run();
  void end_line();

  Context context_;
  bool lower_;
  Corpus c_;
  std::unordered_map<std::string, int> ids_;
  std::string name_;
  long line_ = 0;
  std::string run_;    // word bytes since the last separator
  bool blank_ = true;  // the line so far holds only spaces and tabs
};

// One input text: its name for messages and its bytes.
struct Text {
  std::string name;
  std::string bytes;
};
// The corpus of whole texts (a CorpusReader fed each text at once).
Corpus read_corpus(const std::vector<Text>& texts, const Settings& s);

struct Matrix {
  std::vector<std::string> labels;
  std::vector<std::int64_t> counts;  // n x n, row-major
  int n() const { return static_cast<int>(labels.size()); }
};

// The chosen words and their counts: off the diagonal the number of
// contexts holding both words (for windows: the number of times one occurs
// within K words after the other), on it the word's number of contexts
// (for windows: its number of occurrences).  Words that co-occur with no
// other chosen word are left out and named in `dropped`; `warnings` gets
// one line for each (and for --words entries that do not occur).  Throws
// affimap::Error when fewer than two words remain.
Matrix count(const Corpus& c, const Settings& s, std::string* warnings);

// "N N", then one row of a label and N counts per word.
std::string format(const Matrix& m);

// The stop word list used unless --stopwords says otherwise.
const char* default_stopwords();

}  // namespace cooc
