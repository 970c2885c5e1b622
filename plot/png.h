// A PNG picture of an SVG document, rendered in the process with librsvg
// (which reads the SVG, its text through Pango) onto a cairo image surface
// (which cairo writes as PNG).
#pragma once
#include <string>

namespace plot {

// Resolutions that --dpi takes.  96 dots per inch draws one SVG pixel (a
// CSS pixel) as one PNG pixel.
constexpr int kMinDpi = 24;
constexpr int kMaxDpi = 1200;
constexpr int kSvgDpi = 96;
// The largest side of a picture that cairo can draw.
constexpr int kMaxPngSide = 32767;

// The PNG of `svg` at `dpi` dots per inch on a white background, with the
// resolution recorded in the file (pHYs); "" and *error set when it cannot
// be made (a document librsvg rejects, a picture too large).
std::string svgtopng(const std::string& svg, int dpi, std::string* error);

// Whether `path`'s extension names a picture: "svg", "png" or another
// picture format (returned lower-cased), or "" for any other name.
std::string pictureextension(const std::string& path);

}  // namespace plot
