// The XML writer: one escaping for every attribute and text, and no
// number that is not finite.
#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>

#include "xml.h"

namespace {

TEST(XmlWriter, EscapeMarkupControlsAndBadUtf8) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct {
    std::string in, out;
  } cases[] = {
      {"plain", "plain"},
      {"<a & 'b'> \"c\"", "&lt;a &amp; &apos;b&apos;&gt; &quot;c&quot;"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"x\ry\x01", "x" + fffd + "y" + fffd},
      {"bad\xFFtail", "bad" + fffd + "tail"},
      {"cut\xE2\x82", "cut" + fffd + fffd},
      {"overlong\xC0\xAF", "overlong" + fffd + fffd},
      {"surrogate\xED\xA0\x80", "surrogate" + fffd + fffd + fffd},
      {"nonchar\xEF\xBF\xBE", "nonchar" + fffd},
      // Direction controls never reach the document: U+202E (right-to-left
      // override) unbalanced, and every other embedding, isolate and mark.
      {"g\xE2\x80\xAE" "1 (item 3)", "g" + fffd + "1 (item 3)"},
      {"\xE2\x80\xAA\xE2\x80\xAB\xE2\x80\xAC\xE2\x80\xAD", fffd + fffd + fffd + fffd},
      {"\xE2\x81\xA6\xE2\x81\xA7\xE2\x81\xA8\xE2\x81\xA9", fffd + fffd + fffd + fffd},
      {"\xE2\x80\x8E\xE2\x80\x8F\xD8\x9C", fffd + fffd + fffd},
      // Their neighbours, and right-to-left letters themselves, stay.
      {"\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xD8\x9B\xD7\xA9",
       "\xE2\x80\x8D\xE2\x80\xAF\xE2\x81\xA5\xE2\x81\xAA\xD8\x9B\xD7\xA9"},
  };
  for (const auto& c : cases) EXPECT_EQ(xml::escape(c.in), c.out) << c.in;
}

TEST(XmlWriter, EscapesEveryAttributeAndTextAlike) {
  xml::Writer w;
  xml::start(w, "g", {{"id", "a\"b<c>&'d"}, {"data-x", "caf\xC3\xA9\x01"}});
  xml::textelement(w, "title", {}, "a\"b<c>&'d");
  xml::empty(w, "circle", {{"r", xml::px(2.5)}});
  xml::end(w);
  EXPECT_EQ(w.out,
            "<g id=\"a&quot;b&lt;c&gt;&amp;&apos;d\" data-x=\"caf\xC3\xA9\xEF\xBF\xBD\">"
            "<title>a&quot;b&lt;c&gt;&amp;&apos;d</title><circle r=\"2.50\"/></g>");
  EXPECT_TRUE(w.open.empty());
  EXPECT_THROW(xml::end(w), std::logic_error);
}

TEST(XmlWriter, PixelValuesMustBeFinite) {
  EXPECT_EQ(xml::px(-0.004), "-0.00");
  EXPECT_EQ(xml::px(1e6), "1000000.00");
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL}) EXPECT_THROW(xml::px(bad), std::domain_error) << bad;
}

}  // namespace
