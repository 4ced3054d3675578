#pragma once

// What the raster benchmarks set up alike: the two targets (our bitmap with its drawer, a cairo image surface with
// its context, filled with the same background) and source images held both ways (our straight-alpha bitmap and
// cairo's premultiplied ARGB32 copy of the same pixels).

#include "audio/types/MColor.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"

#include <cairo.h>
#include <cstdint>

/// Cairo's and pixman's premultiplied a8r8g8b8 word of a straight-alpha colour.
inline std::uint32_t PremultipliedARGB(MColor c)
{
  auto pm = [&](unsigned v) { return (v * c.A + 127) / 255; };
  return std::uint32_t(c.A) << 24 | pm(c.R) << 16 | pm(c.G) << 8 | pm(c.B);
}

/// Cairo: the source rectangle (sx, sy, sw, sh) of `image` scaled onto (dx, dy, dw, dh), bilinear, edges padded.
void CairoBlit(cairo_t* cr, cairo_surface_t* image, double sx, double sy, double sw, double sh, double dx, double dy,
               double dw, double dh);
/// Cairo: a 24 × 24 skin as a nine-patch with 8-pixel corners onto `r` (inclusive bounds), as our drawer's
/// StretchBltWithCorners draws it.
void CairoNinePatch(cairo_t* cr, cairo_surface_t* skin, MRectT<int> const& r);
/// Cairo: a 64 × 64 knob image (`knob`, a bilinear pattern of it) turned by `angle` about its centre at `at`.
void CairoRotatedKnob(cairo_t* cr, cairo_pattern_t* knob, MVector2DT<int> at, double angle);

/// Our bitmap and drawer beside a cairo surface and context of the same size, both filled with `background`.
class MRasterBenchTargets
{
public:
  MRasterBenchTargets(int width, int height, MColor background = MColor(30, 60, 90, 255));
  ~MRasterBenchTargets();
  MRasterBenchTargets(MRasterBenchTargets const&) = delete;
  MRasterBenchTargets& operator=(MRasterBenchTargets const&) = delete;

  /// Sets cairo's operator and its source to `colour` (straight alpha, as our drawer takes it).
  void SetCairoSource(cairo_operator_t op, MColor colour);
  /// Cairo paints `pattern` inside `dest` (inclusive pixel bounds); with `sweep` above 0 only inside the pie of
  /// `radius` about dest's centre from our angle 0 (pointing down, growing clockwise on screen) over `sweep`, without
  /// antialiasing, as our arc blits cut it.
  void PaintClipped(cairo_pattern_t* pattern, MRectT<int> dest, double radius = 0, double sweep = 0);

  MBitmap bitmap;
  MDrawerToMBitmap drawer;
  cairo_surface_t* surface;
  cairo_t* cr;
};

/// A source image both ways; cairo's copy is destroyed with it.
class MRasterBenchImage
{
public:
  enum class Alpha
  {
    Opaque,
    Translucent, ///< alpha 128 … 255 from the random word's top byte
    Knob         ///< opaque inside a centred disc, transparent outside, a 2-pixel soft edge between
  };
  /// Colours (r, r >> 8, r >> 16) from an mt19937 seeded with `seed`, one word per pixel in row order.
  MRasterBenchImage(int width, int height, unsigned seed, Alpha alpha);
  /// Cairo's copy of `pixels`.
  explicit MRasterBenchImage(MBitmap pixels);
  ~MRasterBenchImage();
  MRasterBenchImage(MRasterBenchImage&& other) noexcept;
  MRasterBenchImage(MRasterBenchImage const&) = delete;
  MRasterBenchImage& operator=(MRasterBenchImage const&) = delete;

  MBitmap bitmap;
  cairo_surface_t* image = nullptr;

private:
  void MakeCairoCopy();
};
