/*
 * Renders an SVG string to PNG bytes in memory: librsvg parses it, cairo paints it onto a white
 * image surface, and the encoded bytes are collected in a string. A resolution chunk with its own
 * checksum is then spliced in behind the PNG header. Failures come back as an empty string with a
 * message in *error, and a separate helper recognises picture file names by extension.
 */
#include "png.h"

#include <cairo.h>
#include <librsvg/rsvg.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <memory>

// Fontconfig keeps its font caches for the life of the process, reached
// from no pointer that LeakSanitizer sees: in a sanitizer build they are
// not this program's leaks.
#if defined(__SANITIZE_ADDRESS__)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }
#endif
#endif

namespace plot {

namespace {

// Owners of the C libraries' objects, released on every path.
struct HandleFree {
  void operator()(RsvgHandle* h) const { g_object_unref(h); }
};
struct SurfaceFree {
  void operator()(cairo_surface_t* s) const { cairo_surface_destroy(s); }
};
struct CairoFree {
  void operator()(cairo_t* c) const { cairo_destroy(c); }
};

// cairo may deliver the PNG in several pieces, so they are added to the string that closure points
// to.
cairo_status_t append(void* closure, const unsigned char* data, unsigned int length) {
  static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
  return CAIRO_STATUS_SUCCESS;
}

std::uint32_t crc32(const std::string& bytes) {
  std::uint32_t c = 0xFFFFFFFFu;
  for (unsigned char b : bytes) {
    c ^= b;
    // The subtraction turns the low bit into a mask of all ones or all zeros, so the polynomial is
    // applied without a branch.
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
  }
  return c ^ 0xFFFFFFFFu;
}

std::string bigendian(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

// png with a pHYs chunk (pixels per metre) after its IHDR chunk, which
// cairo's writer leaves out: viewers and printers then know its size.
std::string withresolution(const std::string& png, int dpi) {
  const std::size_t afterheader = 8 + 4 + 4 + 13 + 4;  // signature, IHDR's length, type, data and CRC
  if (png.size() < afterheader) return png;
  // Dots per inch become dots per metre: 96 / 0.0254 is 3779.53, stored as 3780.
  const std::uint32_t perm = static_cast<std::uint32_t>(std::lround(dpi / 0.0254));
  const std::string body = "pHYs" + bigendian(perm) + bigendian(perm) + std::string(1, '\1');  // unit: metre
  // The length 9 counts the two 4-byte densities and the unit byte but not the type name, whereas
  // the checksum covers the type as well.
  const std::string chunk = bigendian(9) + body + bigendian(crc32(body));
  return png.substr(0, afterheader) + chunk + png.substr(afterheader);
}

}  // namespace

std::string svgtopng(const std::string& svg, int dpi, std::string* error) {
  GError* gerr = nullptr;
  std::unique_ptr<RsvgHandle, HandleFree> handle(
      rsvg_handle_new_from_data(reinterpret_cast<const guint8*>(svg.data()), svg.size(), &gerr));
  if (!handle) {
    *error = std::string("librsvg cannot read the picture: ") + (gerr ? gerr->message : "unknown error");
    if (gerr) g_error_free(gerr);
    return "";
  }
  double w = 0, h = 0;
  // Written as !(w > 0) so that NaN is refused along with zero and negative sizes.
  if (!rsvg_handle_get_intrinsic_size_in_pixels(handle.get(), &w, &h) || !(w > 0) || !(h > 0)) {
    *error = "the picture has no size in pixels";
    return "";
  }
  const double scale = static_cast<double>(dpi) / kSvgDpi;
  const double pw = std::ceil(w * scale), ph = std::ceil(h * scale);
  // Must come before the casts to int below. At 192 dpi the scale is 2, so a picture 720 wide
  // needs 1440 pixels.
  if (pw > kMaxPngSide || ph > kMaxPngSide) {
    *error = "a PNG of " + std::to_string(static_cast<long>(pw)) + " x " + std::to_string(static_cast<long>(ph)) +
             " pixels is larger than " + std::to_string(kMaxPngSide) + " on a side: lower --dpi or --width";
    return "";
  }
  std::unique_ptr<cairo_surface_t, SurfaceFree> surface(
      cairo_image_surface_create(CAIRO_FORMAT_RGB24, static_cast<int>(pw), static_cast<int>(ph)));
  // Declared after the surface, so it is destroyed first.
  std::unique_ptr<cairo_t, CairoFree> cr(cairo_create(surface.get()));
  cairo_set_source_rgb(cr.get(), 1, 1, 1);
  cairo_paint(cr.get());
  // The viewport keeps the unrounded size, so the drawing is not stretched to fill a partial last
  // pixel.
  const RsvgRectangle viewport = {0, 0, w * scale, h * scale};
  if (!rsvg_handle_render_document(handle.get(), cr.get(), &viewport, &gerr)) {
    *error = std::string("librsvg cannot draw the picture: ") + (gerr ? gerr->message : "unknown error");
    if (gerr) g_error_free(gerr);
    return "";
  }
  std::string png;
  if (cairo_status(cr.get()) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_write_to_png_stream(surface.get(), append, &png) != CAIRO_STATUS_SUCCESS) {
    *error = std::string("cairo cannot make the PNG: ") + cairo_status_to_string(cairo_status(cr.get()));
    return "";
  }
  return withresolution(png, dpi);
}

std::string pictureextension(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a directory, so "a.b/map" has no extension, while
  // "map.SVG" gives "svg".
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash) || dot + 1 == path.size()) return "";
  std::string ext = path.substr(dot + 1);
  for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  static const char* const kPictures[] = {"svg", "svgz", "png", "pdf", "ps",  "eps",  "jpg", "jpeg", "gif",
                                          "webp", "bmp", "tif", "tiff", "html", "htm", "avif", "heic", "emf"};
  for (const char* p : kPictures)
    if (ext == p) return ext;
  return "";
}

}  // namespace plot
