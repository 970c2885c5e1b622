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
