/*
 * Splits plain text into words, numbers them, and counts how often chosen words share a context.
 * CorpusReader gathers word bytes into a run, hands each finished run to words_of, and appends the
 * word numbers to the corpus, while open_context records where contexts begin. From that corpus,
 * count takes each word's frequency from context_counts, lets choose turn the frequencies into an
 * ordered list of items, and fills a square table of pairs for format to print. A reader needs
 * begin, feed and end for each text in turn, then finish once.
 */
#include "cooc.h"

#include <algorithm>
#include <cstdio>
#include <unordered_map>

namespace cooc {

namespace {

bool ascii_word_byte(unsigned char b) {
  return (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
}

// A well-formed UTF-8 sequence at s[i]: its code point and length, or
// length 0 when the bytes there are not one.  Overlong forms, surrogates
// and code points beyond U+10FFFF are not: decoded, they could become
// ASCII (a space, a line end, a zero byte) inside a word, or characters
// the text never held.
struct Decoded {
  char32_t cp = 0;
  std::size_t len = 0;
};

Decoded decode(std::string_view s, std::size_t i) {
  const auto b = static_cast<unsigned char>(s[i]);
  // 0xC0 and 0xC1 could only begin overlong two-byte forms, and bytes from 0xF5 up only code
  // points beyond U+10FFFF, so they get length 0, as does a continuation byte with no lead.
  std::size_t len = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 && b < 0xF0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  if (len == 0 || i + len > s.size()) return {};
  char32_t cp = b & (len == 2 ? 0x1F : len == 3 ? 0x0F : 0x07);
  for (std::size_t k = 1; k < len; k++) {
    const auto c = static_cast<unsigned char>(s[i + k]);
    if ((c & 0xC0) != 0x80) return {};
    cp = (cp << 6) | (c & 0x3F);
  }
  // The smallest code point that needs this length. E0 80 8A has the right bit pattern but decodes
  // to 0x0A, below 0x800, so it is refused instead of becoming a line end.
  const char32_t least = len == 2 ? 0x80 : len == 3 ? 0x800 : 0x10000;
  if (cp < least || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) return {};
  return {cp, len};
}

// Does no range check of its own: callers pass code points that came from decode or an ASCII byte,
// so no surrogate arrives here. U+00E9 gives C3 A9.
void encode(char32_t cp, std::string& out) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Code points beyond ASCII that separate words: the Latin-1 spaces, signs
// and punctuation, the multiplication and division signs, the general and
// supplemental punctuation (dashes, quotation marks, ellipsis), the CJK
// punctuation and the byte-order mark.
bool separator(char32_t cp) {
  return (cp >= 0x80 && cp <= 0xBF) || cp == 0xD7 || cp == 0xF7 || (cp >= 0x2000 && cp <= 0x206F) ||
         (cp >= 0x2E00 && cp <= 0x2E7F) || (cp >= 0x3000 && cp <= 0x303F) || cp == 0xFEFF;
}

bool apostrophe(char32_t cp) { return cp == 0x2019 || cp == 0x02BC; }

// Upper-case letters of Latin-1, Greek and Cyrillic to lower case; others
// as they are.
char32_t lower_cp(char32_t cp) {
  if (cp >= 'A' && cp <= 'Z') return cp + 0x20;
  // U+00D7 is the multiplication sign; adding 0x20 would turn it into the division sign, U+00F7.
  if (cp >= 0xC0 && cp <= 0xDE && cp != 0xD7) return cp + 0x20;
  if (cp >= 0x391 && cp <= 0x3A9 && cp != 0x3A2) return cp + 0x20;
  if (cp >= 0x410 && cp <= 0x42F) return cp + 0x20;
  if (cp >= 0x400 && cp <= 0x40F) return cp + 0x50;
  return cp;
}

void finish_word(std::string& w, std::vector<std::string>& out) {
  // Strips apostrophes from both ends only, so "'tis" gives "tis" while "don't" stays whole. A run
  // of nothing but apostrophes adds no word, and w is emptied either way for the next word.
  std::size_t b = 0, e = w.size();
  while (b < e && w[b] == '\'') b++;
  while (e > b && w[e - 1] == '\'') e--;
  if (e > b) out.emplace_back(w, b, e - b);
  w.clear();
}

}  // namespace

std::vector<std::string> words_of(std::string_view line, bool lower) {
  std::vector<std::string> out;
  std::string w;
  for (std::size_t i = 0; i < line.size();) {
    const auto b = static_cast<unsigned char>(line[i]);
    if (b < 0x80) {
      if (ascii_word_byte(b) || b == '\'')
        w += static_cast<char>(lower && b >= 'A' && b <= 'Z' ? b + 0x20 : b);
      else
        finish_word(w, out);
      i++;
      continue;
    }
    // When decoding fails, only one byte is consumed, so the bytes after it are tried again as
    // possible starts of a sequence.
    const Decoded d = decode(line, i);
    if (d.len == 0) {  // not UTF-8: the byte stays part of the word
      w += static_cast<char>(b);
      i++;
      continue;
    }
    // This test has to come before separator: U+2019 lies in the range 0x2000 to 0x206F, which
    // would otherwise split "don’t" in two.
    if (apostrophe(d.cp)) {
      w += '\'';
    } else if (separator(d.cp)) {
      finish_word(w, out);
    } else if (lower) {
      encode(lower_cp(d.cp), w);
    } else {
      w.append(line.substr(i, d.len));
    }
    i += d.len;
  }
  finish_word(w, out);
  return out;
}

std::string lowered(std::string_view word) {
  std::string out;
  for (std::size_t i = 0; i < word.size();) {
    const auto b = static_cast<unsigned char>(word[i]);
    // decode returns length 0 for ASCII, which is not a multi-byte lead, so ASCII bytes get their
    // length of 1 here.
    const Decoded d = b < 0x80 ? Decoded{b, 1} : decode(word, i);
    if (d.len == 0) {
      out += static_cast<char>(b);
      i++;
      continue;
    }
    encode(lower_cp(d.cp), out);
    i += d.len;
  }
  return out;
}

std::size_t charcount(std::string_view word) {
  std::size_t n = 0;
  // Continuation bytes have the top bits 10, so the comparison adds 0 for them and 1 for any other
  // byte: C3 A9 74 C3 A9 counts as 3.
  for (unsigned char b : word) n += (b & 0xC0) != 0x80;
  return n;
}

void CorpusReader::open_context() {
  // A start is added only if tokens have arrived since the last one, so no context is ever empty:
  // after "a b" and a line end the starts are 0 and 2, and further blank lines leave them so.
  if (c_.starts.empty() || c_.starts.back() != c_.tokens.size()) c_.starts.push_back(c_.tokens.size());
}

// Resets only the state of a single text. The vocabulary and ids_ carry over, so a word keeps its
// number across texts. In window mode this is the only place that separates one text's words from
// the next.
void CorpusReader::begin(const std::string& name) {
  open_context();
  name_ = name;
  line_ = 1;
  run_.clear();
  blank_ = true;
}

// A run holds no ASCII separator, and no UTF-8 sequence holds an ASCII
// byte, so splitting the run splits the line as words_of would.
void CorpusReader::end_run() {
  if (run_.empty()) return;
  for (std::string& w : words_of(run_, lower_)) {
    // The number offered is the next free one and is used only if the word is new. An inserted
    // word has been moved into the map, so its spelling is read back from the key.
    auto [it, fresh] = ids_.try_emplace(std::move(w), static_cast<int>(c_.vocabulary.size()));
    if (fresh) c_.vocabulary.push_back(it->first);
    c_.tokens.push_back(it->second);
  }
  run_.clear();
}

void CorpusReader::end_line() {
  // A line holding only punctuation, such as "-", has cleared blank_ and so does not end a
  // paragraph.
  if (context_ == Context::line || (context_ == Context::paragraph && blank_)) open_context();
  line_++;
  blank_ = true;
}

void CorpusReader::feed(std::string_view bytes) {
  for (const char ch : bytes) {
    const auto b = static_cast<unsigned char>(ch);
    if (b >= 0x80 || ascii_word_byte(b) || b == '\'') {
      // Checked before the byte is added, so a run of exactly kLongestRun bytes passes and the
      // next word byte throws. run_ outlives the call, so the limit also holds across pieces.
      if (run_.size() == kLongestRun)
        throw fault("more than " + std::to_string(kLongestRun) +
                    " bytes without a space, line end or punctuation: not plain text (expected words separated "
                    "by spaces)");
      run_ += ch;
      blank_ = false;
      continue;
    }
    if (b == 0) throw fault("holds a zero byte: not a text file (expected plain text)");
    // The pending word must reach the tokens before end_line looks at their number, or it would
    // fall into the following context.
    end_run();
    if (b == '\n')
      end_line();
    else if (b != ' ' && b != '\t' && b != '\r' && b != '\f' && b != '\v')
      blank_ = false;
  }
}

void CorpusReader::end() { end_run(); }

Corpus CorpusReader::finish() {
  open_context();  // the last start marks the end of the last context
  // The corpus is moved out while ids_ keeps its old numbers, so a reader can deliver only one
  // corpus.
  return std::move(c_);
}

Corpus read_corpus(const std::vector<Text>& texts, const Settings& s) {
  CorpusReader r(s);
  for (const Text& t : texts) {
    r.begin(t.name);
    r.feed(t.bytes);
    r.end();
  }
  return r.finish();
}

namespace {

// Each word's number of contexts (for windows: of occurrences).
std::vector<long> context_counts(const Corpus& c, const Settings& s) {
  std::vector<long> freq(c.vocabulary.size(), 0);
  if (s.context == Context::window) {
    for (int t : c.tokens) freq[static_cast<std::size_t>(t)]++;
    return freq;
  }
  // Holds the last context in which each word was counted. SIZE_MAX matches no context, and
  // comparing with k saves clearing the table between contexts.
  std::vector<std::size_t> seen(c.vocabulary.size(), SIZE_MAX);
  for (std::size_t k = 0; k + 1 < c.starts.size(); k++)
    for (std::size_t p = c.starts[k]; p < c.starts[k + 1]; p++) {
      const auto t = static_cast<std::size_t>(c.tokens[p]);
      if (seen[t] != k) seen[t] = k, freq[t]++;
    }
  return freq;
}

std::string quoted(const std::string& w) { return "\"" + w + "\""; }

// The word numbers of the items, in output order.
std::vector<int> choose(const Corpus& c, const Settings& s, const std::vector<long>& freq, std::string* warnings) {
  std::vector<int> chosen;
  if (!s.words.empty()) {
    std::unordered_map<std::string_view, int> ids;
    // The keys are views into the corpus's vocabulary, which must stay unchanged while this map is
    // in use.
    for (std::size_t i = 0; i < c.vocabulary.size(); i++) ids.emplace(c.vocabulary[i], static_cast<int>(i));
    for (std::size_t k = 0; k < s.words.size(); k++) {
      const std::string where = s.words_file + ":" + std::to_string(s.words_lines[k]) + ": warning: ";
      auto it = ids.find(s.words[k]);
      if (it == ids.end()) {
        *warnings += where + quoted(s.words[k]) + " does not occur in the text: left out\n";
        continue;
      }
      const long f = freq[static_cast<std::size_t>(it->second)];
      if (f < s.min_count) {
        *warnings += where + quoted(s.words[k]) + " has " + std::to_string(f) + " context" + (f == 1 ? "" : "s") +
                     ", fewer than --min-count=" + std::to_string(s.min_count) + ": left out\n";
        continue;
      }
      const std::size_t length = charcount(s.words[k]);
      if (length < static_cast<std::size_t>(s.min_length)) {
        *warnings += where + quoted(s.words[k]) + " has " + std::to_string(length) + " character" +
                     (length == 1 ? "" : "s") + ", fewer than --min-length=" + std::to_string(s.min_length) +
                     ": left out\n";
        continue;
      }
      chosen.push_back(it->second);
    }
    return chosen;
  }
  for (std::size_t i = 0; i < c.vocabulary.size(); i++)
    if (freq[i] >= s.min_count && charcount(c.vocabulary[i]) >= static_cast<std::size_t>(s.min_length) &&
        s.stop.count(lowered(c.vocabulary[i])) == 0)
      chosen.push_back(static_cast<int>(i));
  // Ties go by the words' bytes, so the choice never depends on hashing.
  std::sort(chosen.begin(), chosen.end(), [&](int a, int b) {
    const long fa = freq[static_cast<std::size_t>(a)], fb = freq[static_cast<std::size_t>(b)];
    if (fa != fb) return fa > fb;
    return c.vocabulary[static_cast<std::size_t>(a)] < c.vocabulary[static_cast<std::size_t>(b)];
  });
  // The cut comes before count drops isolated words, and nothing moves up to replace those, so the
  // matrix can have fewer than top rows.
  if (chosen.size() > static_cast<std::size_t>(s.top)) chosen.resize(static_cast<std::size_t>(s.top));
  return chosen;
}

}  // namespace

Matrix count(const Corpus& c, const Settings& s, std::string* warnings) {
  const std::vector<long> freq = context_counts(c, s);
  const std::vector<int> chosen = choose(c, s, freq, warnings);
  const std::size_t n = chosen.size();
  // Maps a word number to its row in the table, with -1 for words not chosen.
  std::vector<int> item(c.vocabulary.size(), -1);
  for (std::size_t k = 0; k < n; k++) item[static_cast<std::size_t>(chosen[k])] = static_cast<int>(k);
  // Dense, with 8 bytes a cell, so memory grows with the square of the chosen words: 100 words
  // take 80,000 bytes.
  std::vector<std::int64_t> m(n * n, 0);
  auto add = [&](int a, int b) {
    m[static_cast<std::size_t>(a) * n + static_cast<std::size_t>(b)]++;
  };
  std::vector<int> here;
  std::vector<std::size_t> seen(n, SIZE_MAX);
  for (std::size_t k = 0; k + 1 < c.starts.size(); k++) {
    const std::size_t b = c.starts[k], e = c.starts[k + 1];
    if (s.context == Context::window) {
      for (std::size_t p = b; p < e; p++) {
        const int x = item[static_cast<std::size_t>(c.tokens[p])];
        if (x < 0) continue;
        add(x, x);
        // With a window of 2 and p = 0, q runs over 1 and 2. Unchosen words still take up a
        // position, and looking only forward meets each pair of positions once.
        const std::size_t last = std::min(e, p + 1 + static_cast<std::size_t>(s.window));
        for (std::size_t q = p + 1; q < last; q++) {
          const int y = item[static_cast<std::size_t>(c.tokens[q])];
          // A repeat of the same word is skipped because the diagonal must stay its number of
          // occurrences.
          if (y < 0 || y == x) continue;
          add(x, y);
          add(y, x);
        }
      }
      continue;
    }
    here.clear();
    for (std::size_t p = b; p < e; p++) {
      const int x = item[static_cast<std::size_t>(c.tokens[p])];
      if (x >= 0 && seen[static_cast<std::size_t>(x)] != k) {
        seen[static_cast<std::size_t>(x)] = k;
        here.push_back(x);
      }
    }
    // here lists each row once, so "a b a" adds one to a, one to b and one to each of the two
    // mirrored a-b cells.
    for (std::size_t i = 0; i < here.size(); i++) {
      add(here[i], here[i]);
      for (std::size_t j = i + 1; j < here.size(); j++) {
        add(here[i], here[j]);
        add(here[j], here[i]);
      }
    }
  }

  // A word without a count beside any other would leave its row empty,
  // which square mode cannot smooth.
  std::vector<std::size_t> keep;
  // One pass is enough: a dropped word has zeros beside all the others, so removing it cannot
  // empty another row.
  for (std::size_t i = 0; i < n; i++) {
    bool any = false;
    for (std::size_t j = 0; j < n && !any; j++) any = j != i && m[i * n + j] != 0;
    if (any) {
      keep.push_back(i);
    } else {
      *warnings += "warning: " + quoted(c.vocabulary[static_cast<std::size_t>(chosen[i])]) + " occurs in " +
                   std::to_string(m[i * n + i]) + " context" + (m[i * n + i] == 1 ? "" : "s") +
                   " but with none of the other chosen words: left out\n";
    }
  }
  if (keep.size() < 2)
    throw affimap::Error("only " + std::to_string(keep.size()) + " word" + (keep.size() == 1 ? "" : "s") +
                         " to count (expected at least 2 words that occur together; check the input, "
                         "--min-count, --stopwords and --words)");
  Matrix out;
  const std::size_t k = keep.size();
  out.counts.assign(k * k, 0);
  for (std::size_t a = 0; a < k; a++) {
    // Two steps of indexing: keep gives the row in the full table, and chosen gives that row's
    // word number.
    out.labels.push_back(c.vocabulary[static_cast<std::size_t>(chosen[keep[a]])]);
    for (std::size_t b = 0; b < k; b++) {
      const std::int64_t v = m[keep[a] * n + keep[b]];
      // The sums are kept in 64 bits, so a count past the 32-bit limit is still exact here and can
      // be reported.
      if (v > 2147483647)
        throw affimap::Error("the count of " + quoted(out.labels.back()) + " and " +
                             quoted(c.vocabulary[static_cast<std::size_t>(chosen[keep[b]])]) + " is " +
                             std::to_string(v) + ", beyond what affimap reads (expected at most 2147483647)");
      out.counts[a * k + b] = v;
    }
  }
  return out;
}

// Labels from words_of hold no ASCII space or line end, so a space can delimit the columns. Labels
// a and b with counts 2, 3, 3, 2 give the lines "2 2", "a 2 3" and "b 3 2".
std::string format(const Matrix& m) {
  const std::size_t n = m.labels.size();
  std::string out = std::to_string(n) + " " + std::to_string(n) + "\n";
  for (std::size_t i = 0; i < n; i++) {
    out += m.labels[i];
    for (std::size_t j = 0; j < n; j++) {
      out += ' ';
      out += std::to_string(m.counts[i * n + j]);
    }
    out += '\n';
  }
  return out;
}

}  // namespace cooc
