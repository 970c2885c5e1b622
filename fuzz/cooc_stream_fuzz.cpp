// affimap-cooc's streaming reader against its line-by-line meaning: any
// bytes, fed in pieces of any sizes, give the words of words_of over each
// whole line and the contexts of lines and paragraphs (a paragraph ends at
// a line of spaces and tabs), or the error a line-by-line reading finds
// first (a zero byte, a run of word bytes beyond kLongestRun), on the same
// line.  The first byte picks the settings and the piece sizes.
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "cooc.h"
#include "fuzz_check.h"

namespace {

bool blank(std::string_view line) { return line.find_first_not_of(" \t\r\f\v") == std::string_view::npos; }

bool wordbyte(unsigned char b) {
  return b >= 0x80 || b == '\'' || (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9');
}

// The longest run of word bytes in a line.
std::size_t longestrun(std::string_view line) {
  std::size_t most = 0, run = 0;
  for (const char c : line) {
    run = wordbyte(static_cast<unsigned char>(c)) ? run + 1 : 0;
    most = std::max(most, run);
  }
  return most;
}

// The corpus read line by line, or the line of the first error (0: none).
long byline(const std::string& text, const cooc::Settings& s, cooc::Corpus* c) {
  std::unordered_map<std::string, int> ids;
  auto open = [&] {
    if (c->starts.empty() || c->starts.back() != c->tokens.size()) c->starts.push_back(c->tokens.size());
  };
  open();
  long lineno = 0;
  for (std::size_t pos = 0; pos < text.size();) {
    std::size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    const std::string_view line = std::string_view(text).substr(pos, end - pos);
    pos = end + 1;
    lineno++;
    if (line.find('\0') != std::string_view::npos || longestrun(line) > cooc::kLongestRun) return lineno;
    if (s.context == cooc::Context::line || (s.context == cooc::Context::paragraph && blank(line))) open();
    for (std::string& w : cooc::words_of(line, s.lower)) {
      auto [it, fresh] = ids.try_emplace(std::move(w), static_cast<int>(c->vocabulary.size()));
      if (fresh) c->vocabulary.push_back(it->first);
      c->tokens.push_back(it->second);
    }
  }
  open();
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  cooc::Settings s;
  const std::uint8_t b = data[0];
  s.context = b % 3 == 0 ? cooc::Context::line : b % 3 == 1 ? cooc::Context::paragraph : cooc::Context::window;
  s.lower = (b & 4) != 0;
  const std::size_t piece = 1 + (b >> 3);  // 1 to 32 bytes, the last piece shorter
  const std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);

  cooc::Corpus want;
  const long bad = byline(text, s, &want);
  cooc::CorpusReader r(s);
  try {
    r.begin("t.txt");
    for (std::size_t at = 0; at < text.size(); at += piece) r.feed(std::string_view(text).substr(at, piece));
    r.end();
  } catch (const affimap::Error& e) {
    FUZZ_CHECK(bad != 0 && e.line() == bad && e.file() == "t.txt");
    return 0;
  }
  FUZZ_CHECK(bad == 0);
  const cooc::Corpus got = r.finish();
  FUZZ_CHECK(got.vocabulary == want.vocabulary);
  FUZZ_CHECK(got.tokens == want.tokens);
  FUZZ_CHECK(got.starts == want.starts);
  return 0;
}
