#include <gtest/gtest.h>

#include "cooc.h"

namespace {

struct Split {
  const char* line;
  bool lower;
  std::vector<std::string> words;
};

const Split kSplits[] = {
    {"In the beginning God created", false, {"In", "the", "beginning", "God", "created"}},
    {"In the beginning", true, {"in", "the", "beginning"}},
    {"LORD's house, 'tis said: don't!", false, {"LORD's", "house", "tis", "said", "don't"}},
    {"'quoted'  ''  '", false, {"quoted"}},
    {"well-known 3.14 x2", false, {"well", "known", "3", "14", "x2"}},
    {"", false, {}},
    // UTF-8 letters are word bytes; U+2019 is an apostrophe, U+2014 (em
    // dash) and U+00AB/U+00BB (guillemets) separate words.
    {"caf\xc3\xa9 na\xc3\xafve", false, {"caf\xc3\xa9", "na\xc3\xafve"}},
    {"don\xe2\x80\x99t", false, {"don't"}},
    {"word\xe2\x80\x94word", false, {"word", "word"}},
    {"\xc2\xab" "oui\xc2\xbb", false, {"oui"}},
    {"a\xc2\xa0" "b", false, {"a", "b"}},
    // Lower case beyond ASCII: Latin-1, Greek, Cyrillic.
    {"\xc3\x89t\xc3\xa9 \xce\x9b\xce\xbf\xce\xb3\xce\xbf\xcf\x82 \xd0\x9c\xd0\xb8\xd1\x80", true,
     {"\xc3\xa9t\xc3\xa9", "\xce\xbb\xce\xbf\xce\xb3\xce\xbf\xcf\x82", "\xd0\xbc\xd0\xb8\xd1\x80"}},
    // Bytes that are not UTF-8 stay in their word, never split.
    {"ab\xff" "cd \xe2\x80", false, {"ab\xff" "cd", "\xe2\x80"}},
    // A four-byte sequence (an emoji) is a word byte run, like any letter.
    {"x\xf0\x9f\x98\x80y", false, {"x\xf0\x9f\x98\x80y"}},
    // Ill-formed sequences are never decoded, with or without --lower: an
    // overlong newline, space or NUL, a surrogate, a code point beyond
    // U+10FFFF and a truncated sequence stay bytes of their word, and an
    // overlong U+2019 or U+00A0 is neither an apostrophe nor a space.
    {"alpha\xe0\x80\x8a" "omega beta", true, {"alpha\xe0\x80\x8a" "omega", "beta"}},
    {"a\xe0\x80\xa0" "b a\xf0\x80\x80\x80" "b", true, {"a\xe0\x80\xa0" "b", "a\xf0\x80\x80\x80" "b"}},
    {"A\xe0\x83\x89" "B", true, {"a\xe0\x83\x89" "b"}},
    {"x\xed\xa0\x80y \xf4\x90\x80\x80z", true, {"x\xed\xa0\x80y", "\xf4\x90\x80\x80z"}},
    {"don\xf0\x82\x80\x99t a\xe0\x82\xa0" "b", false, {"don\xf0\x82\x80\x99t", "a\xe0\x82\xa0" "b"}},
    {"Caf\xc3 \xe2\x82", true, {"caf\xc3", "\xe2\x82"}},
};

TEST(Words, SplitsAsDocumented) {
  for (const Split& c : kSplits) EXPECT_EQ(cooc::words_of(c.line, c.lower), c.words) << c.line;
}

cooc::Matrix run(const std::string& text, cooc::Settings s, std::string* warnings) {
  return cooc::count(cooc::read_corpus({{"t", text}}, s), s, warnings);
}

TEST(Count, LineContextsAreSetsOfWords) {
  cooc::Settings s;
  std::string w;
  const cooc::Matrix m = run("a b a\nb c\nc a\na\n", s, &w);
  ASSERT_EQ(m.labels, (std::vector<std::string>{"a", "b", "c"}));
  // a in 3 lines, b in 2, c in 2; a-b 1 (one line, though a occurs twice),
  // a-c 1, b-c 1.
  EXPECT_EQ(m.counts, (std::vector<std::int64_t>{3, 1, 1, 1, 2, 1, 1, 1, 2}));
  EXPECT_EQ(w, "");
}

TEST(Count, ParagraphsEndAtBlankLines) {
  cooc::Settings s;
  s.context = cooc::Context::paragraph;
  std::string w;
  const cooc::Matrix m = run("a b\nc\n \t\nb\nc\n\n\nd a\n", s, &w);
  ASSERT_EQ(m.labels, (std::vector<std::string>{"a", "b", "c", "d"}));
  EXPECT_EQ(m.counts, (std::vector<std::int64_t>{2, 1, 1, 1, 1, 2, 2, 0, 1, 2, 2, 0, 1, 0, 0, 1}));
}

TEST(Count, WindowsCountPairsOfOccurrences) {
  cooc::Settings s;
  s.context = cooc::Context::window;
  s.window = 2;
  std::string w;
  // Positions: a0 b1 x2 a3 b4; x is not chosen (min-count 2) but holds its
  // place.  Pairs within 2: a0-b1, b1-a3, a3-b4: 3.
  s.min_count = 2;
  const cooc::Matrix m = run("a b x\na b\n", s, &w);
  ASSERT_EQ(m.labels, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(m.counts, (std::vector<std::int64_t>{2, 3, 3, 2}));
}

TEST(Count, StopWordsTopAndIsolatedWords) {
  cooc::Settings s;
  s.stop = {"the"};
  s.top = 3;
  std::string w;
  // "The" is a stop word whatever its case; "lone" co-occurs with nothing
  // chosen and is left out with a warning; ties go by bytes.
  const cooc::Matrix m = run("The x y\nThe y x\nlone\nlone\nlone\nz x\n", s, &w);
  EXPECT_EQ(m.labels, (std::vector<std::string>{"x", "y"}));
  EXPECT_EQ(w, "warning: \"lone\" occurs in 3 contexts but with none of the other chosen words: left out\n");
}

TEST(Count, TooFewWordsIsAnError) {
  cooc::Settings s;
  std::string w;
  EXPECT_THROW(run("one\n", s, &w), affimap::Error);
  EXPECT_THROW(run("", s, &w), affimap::Error);
}

TEST(Count, ZeroByteIsAnError) {
  cooc::Settings s;
  try {
    cooc::read_corpus({{"f.txt", std::string("ok\nbad\0byte\n", 12)}}, s);
    FAIL();
  } catch (const affimap::Error& e) {
    EXPECT_EQ(e.message(), "f.txt:2: holds a zero byte: not a text file (expected plain text)");
  }
}

// The text fed in pieces of every size gives the corpus of the whole text:
// pieces may cut a word, a UTF-8 sequence or a line end.
TEST(Stream, PiecesGiveTheWholeText) {
  const std::string text = "Caf\xc3\xa9 na\xc3\xafve don\xe2\x80\x99t\n\n \t\nstop word\xe2\x80\x94word\nx\xf0\x9f\x98\x80y\n";
  for (cooc::Context context : {cooc::Context::line, cooc::Context::paragraph, cooc::Context::window}) {
    cooc::Settings s;
    s.context = context;
    s.lower = true;
    const cooc::Corpus whole = cooc::read_corpus({{"t", text}}, s);
    for (std::size_t size = 1; size <= text.size(); size++) {
      cooc::CorpusReader r(s);
      r.begin("t");
      for (std::size_t at = 0; at < text.size(); at += size) r.feed(std::string_view(text).substr(at, size));
      r.end();
      const cooc::Corpus c = r.finish();
      EXPECT_EQ(c.vocabulary, whole.vocabulary) << size;
      EXPECT_EQ(c.tokens, whole.tokens) << size;
      EXPECT_EQ(c.starts, whole.starts) << size;
    }
  }
}

TEST(Stream, ContextsOfLinesAndParagraphs) {
  cooc::Settings s;
  const std::string text = "a b\nc\n \t\r\nd\n-\ne";
  cooc::Corpus c = cooc::read_corpus({{"t", text}, {"u", "f"}}, s);
  EXPECT_EQ(c.starts, (std::vector<std::size_t>{0, 2, 3, 4, 5, 6}));
  s.context = cooc::Context::paragraph;
  c = cooc::read_corpus({{"t", text}, {"u", "f"}}, s);
  EXPECT_EQ(c.starts, (std::vector<std::size_t>{0, 3, 5, 6}));
}

// Errors name the text and the line where the bytes were read.
TEST(Stream, ErrorsNameTheLineReached) {
  cooc::Settings s;
  cooc::CorpusReader r(s);
  r.begin("a.txt");
  r.feed("one\ntwo\nthr");
  try {
    r.feed(std::string("ee\0", 3));
    FAIL();
  } catch (const affimap::Error& e) {
    EXPECT_EQ(e.message(), "a.txt:3: holds a zero byte: not a text file (expected plain text)");
  }
  cooc::CorpusReader longer(s);
  longer.begin("b.txt");
  longer.feed("x\n" + std::string(cooc::kLongestRun, '\xe9'));
  try {
    longer.feed("z");
    FAIL();
  } catch (const affimap::Error& e) {
    EXPECT_EQ(e.message(),
              "b.txt:2: more than 1048576 bytes without a space, line end or punctuation: not plain text "
              "(expected words separated by spaces)");
  }
}

}  // namespace

TEST(MinLength, CountsCharactersNotBytes) {
  EXPECT_EQ(cooc::charcount(""), 0u);
  EXPECT_EQ(cooc::charcount("map"), 3u);
  EXPECT_EQ(cooc::charcount("\xC3\xA9t\xC3\xA9"), 3u);    // été
  EXPECT_EQ(cooc::charcount("\xE5\x9C\xB0\xE5\x9B\xBE"), 2u);  // two CJK characters
  EXPECT_EQ(cooc::charcount("a\xFF"), 2u);               // an ill-formed byte is one
}

TEST(MinLength, TopLeavesOutShortWords) {
  cooc::Settings s;
  s.stop.clear();
  s.min_length = 2;
  std::string w;
  // "a", "o" and "x" are in more lines than "to", but one letter long.
  const cooc::Matrix m = run("a map o\na o x map\nx to map\na x o\n", s, &w);
  EXPECT_EQ(m.labels, (std::vector<std::string>{"map", "to"}));
}
