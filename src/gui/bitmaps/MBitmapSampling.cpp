/*
 * Bitmaps are resampled, turned, repaired and recoloured here. CreateSized chooses between a plain
 * copy, exact halving and a general stretch; ChangeSize and RotateRight build their result in a
 * second bitmap and then take over its storage. Stretching, rotation and vertical lines are handed
 * to the shared MRaster templates, with a surface describing this bitmap's pixels and clip. The
 * colour adjustments go through ForEachColor, which edits the palette of a palettised bitmap
 * instead of its indices.
 */
#include "gui/bitmaps/MBitmap.h"
#include "gui/bitmaps/MBilinearSampler.h"
#include "gui/bitmaps/MColorOp.h"
#include "gui/bitmaps/MSamplingRules.h"
#include "gui/raster/MRasterOutline.h"
#include "gui/raster/MRasterRotatedBlit.h"
#include "gui/raster/MRasterScaledBlit.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <emmintrin.h>
#include <utility>
#include <vector>

namespace
{
  // Nearest integer, ties to even, of a caller's double; saturated so that no later product overflows, NaN as 0.
  int RoundToInt(double v) noexcept
  {
    // Only NaN differs from itself. It is caught first because std::clamp lets it through and its
    // conversion to int is undefined.
    if (!(v == v))
      return 0;
    return int(std::nearbyint(std::clamp(v, -1e9, 1e9)));
  }

  unsigned char ClampByte(long long v) noexcept { return static_cast<unsigned char>(std::clamp<long long>(v, 0, 255)); }

  using MSamplingRules::ClampPosition;

  // The colours the adjustments act on: the pixels, or the palette.
  template<class F>
  void ForEachColor(MBitmap& bitmap, F f) noexcept
  {
    if (!bitmap.HasPixels())
      return;
    // Changing a palette entry recolours every pixel that uses it, so 256 steps are enough
    // whatever the image size.
    MColor* colors = bitmap.IsPalletized() ? bitmap.GetPalette()->Entries : bitmap.GetPixels();
    long long const count = bitmap.IsPalletized() ? 256 : (long long)bitmap.GetWidth() * bitmap.GetHeight();
    for (long long i = 0; i < count; ++i)
      f(colors[i]);
  }
} // namespace

MColor MBitmap::GetItemf(float x, float y) const noexcept
{
  MColor const* pixels = GetPixels();
  if (!pixels)
    return MColor();
  MBilinearSampler sampler(pixels, m_width, m_height);
  sampler.SetRow(y);
  return sampler.At(x);
}

// Blends the 4 x 4 pixels around the position, first along x in each of four rows, then along y
// over the four results. Alpha is blended like the colours and does not weight them, so colours
// under transparent pixels do influence the result.
MColor MBitmap::GetItemfCubic(float x, float y) const noexcept
{
  MColor const* pixels = GetPixels();
  if (!pixels)
    return MColor();
  int const w = m_width, h = m_height;
  x = ClampPosition(x, w - 1);
  y = ClampPosition(y, h - 1);
  int const ix = int(x), iy = int(y);
  float const tx = std::clamp(x - float(ix), 0.0f, 1.0f);
  float const ty = std::clamp(y - float(iy), 0.0f, 1.0f);
  int cols[4], rows[4];
  for (int k = 0; k < 4; ++k)
  {
    // Columns ix - 1 to ix + 2, with the edge pixel repeated outside the image: x = 0.25 in a
    // width of 10 uses columns 0, 0, 1, 2 with tx = 0.25.
    cols[k] = std::clamp(ix + k - 1, 0, w - 1);
    rows[k] = std::clamp(iy + k - 1, 0, h - 1);
  }
  // The four channels in single-precision lanes: each lane takes the per-channel curve's operations in its order
  // (no contraction), so the bits are those of MSamplingRules::CatmullRom channel by channel.
  auto curve = [](__m128 p0, __m128 p1, __m128 p2, __m128 p3, float t) {
    __m128 const tv = _mm_set1_ps(t), half = _mm_set1_ps(t * 0.5f), square = _mm_set1_ps(t * t);
    __m128 const z = _mm_add_ps(_mm_sub_ps(_mm_mul_ps(_mm_sub_ps(p1, p2), _mm_set1_ps(3.0f)), p0), p3);
    __m128 const w = _mm_sub_ps(_mm_mul_ps(_mm_set1_ps(-5.0f), p1), p3);
    __m128 const inner = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_set1_ps(2.0f), p2), p0),
                                    _mm_mul_ps(_mm_set1_ps(0.5f), _mm_add_ps(_mm_mul_ps(z, tv), w)));
    // The curve gives p1 at t = 0 and p2 at t = 1, but can overshoot between them. For 0, 100,
    // 100, 0 at t = 0.5, inner is -50 and s is 25 + 100 - 12.5 = 112.5, which ends as 112. Near
    // white the same overshoot would pass 255, hence the limit.
    __m128 const s = _mm_add_ps(_mm_add_ps(_mm_mul_ps(_mm_sub_ps(p2, p0), half), p1), _mm_mul_ps(square, inner));
    // Limited to 0 … 255, then truncated.
    __m128 const limited = _mm_min_ps(_mm_max_ps(s, _mm_setzero_ps()), _mm_set1_ps(255.0f));
    // The fraction is dropped after the row pass too, so the column pass works on whole numbers.
    // Keeping it would change the resulting bits.
    return _mm_cvtepi32_ps(_mm_cvttps_epi32(limited));
  };
  auto channels = [](MColor p) {
    __m128i const zero = _mm_setzero_si128();
    // Widens the four bytes of the pixel word to one lane each, lowest byte first; the packing at
    // the end restores the same order.
    __m128i const bytes = _mm_cvtsi32_si128(int(p.GetWord()));
    return _mm_cvtepi32_ps(_mm_unpacklo_epi16(_mm_unpacklo_epi8(bytes, zero), zero));
  };
  __m128 rowValues[4];
  for (int r = 0; r < 4; ++r)
  {
    MColor const* line = pixels + (long long)rows[r] * w;
    rowValues[r] =
      curve(channels(line[cols[0]]), channels(line[cols[1]]), channels(line[cols[2]]), channels(line[cols[3]]), tx);
  }
  __m128i const result = _mm_cvttps_epi32(curve(rowValues[0], rowValues[1], rowValues[2], rowValues[3], ty));
  // The lanes already lie in 0 to 255, so the saturating packs only narrow them.
  __m128i const words = _mm_packs_epi32(result, result);
  return MColor::FromWord(std::uint32_t(_mm_cvtsi128_si32(_mm_packus_epi16(words, words))));
}

// `source` must be another bitmap, because its sides and pixels are read after this one has been
// created anew.
void MBitmap::CreateHalfSized(MBitmap const& source)
{
  // An odd last column or row is dropped: 5 x 3 becomes 2 x 1. A side of 1 becomes 0.
  MVector2DT<int> const size(source.m_width / 2, source.m_height / 2);
  if (source.m_palletized)
  {
    CreatePalletized(size);
    if (!HasPixels())
      return;
    *GetPalette() = *source.GetPalette();
    unsigned char* to = GetIndices();
    unsigned char const* from = source.GetIndices();
    // Indices cannot be averaged, so the top left pixel of each 2 x 2 block stands for the block.
    for (int y = 0; y < size.y; ++y)
      for (int x = 0; x < size.x; ++x)
        to[(long long)y * size.x + x] = from[(long long)(2 * y) * source.m_width + 2 * x];
    SetChanged(true);
    return;
  }
  Create(size);
  if (!HasPixels() || !source.GetPixels())
    return;
  MColor* to = GetPixels();
  MColor const* from = source.GetPixels();
  long long const sw = source.m_width;
  for (int y = 0; y < size.y; ++y)
    for (int x = 0; x < size.x; ++x)
    {
      MColor const* top = from + (long long)(2 * y) * sw + 2 * x;
      MColor const q[4] = {top[0], top[1], top[sw], top[sw + 1]};
      // The alpha sum chooses the method: 1020 means all four are opaque and a plain mean will do.
      // At 0 the weighted mean would divide by zero, so the top left colour is kept with alpha 0.
      unsigned const s = unsigned(q[0].A) + q[1].A + q[2].A + q[3].A;
      MColor& d = to[(long long)y * size.x + x];
      if (s == 4 * 255)
        d = MColor(static_cast<unsigned char>((q[0].R + q[1].R + q[2].R + q[3].R) / 4),
                   static_cast<unsigned char>((q[0].G + q[1].G + q[2].G + q[3].G) / 4),
                   static_cast<unsigned char>((q[0].B + q[1].B + q[2].B + q[3].B) / 4), 255);
      else if (s > 0)
      {
        // Weighted by alpha, so transparent pixels do not darken the edges.
        auto weighted = [&q, s](unsigned char MColor::*c) {
          // One opaque pixel with R 200 among three transparent ones gives 51000 / 255 = 200, not
          // 50; the block's alpha becomes 255 / 4 = 63.
          unsigned sum = 0;
          for (MColor const& p : q)
            sum += unsigned(p.*c) * p.A;
          return static_cast<unsigned char>(sum / s);
        };
        d = MColor(weighted(&MColor::R), weighted(&MColor::G), weighted(&MColor::B),
                   static_cast<unsigned char>(s / 4));
      }
      else
        d = MColor(q[0].R, q[0].G, q[0].B, 0);
    }
  SetChanged(true);
}

void MBitmap::CreateSized(MBitmap const& source, MVector2DT<int> const& size, int mode)
{
  // In this case and the next `mode` has no effect, and `source` must not be this bitmap, which is
  // emptied or created anew before the source is read.
  if (size == source.GetSize())
  {
    Clear();
    Duplicate(source);
  }
  else if (size == MVector2DT<int>(source.m_width / 2, source.m_height / 2))
    CreateHalfSized(source);
  else
  {
    // The stretched result is a 32-bit image even for a palettised source, whereas halving keeps
    // the palette.
    Create(size);
    // Only the width decides: going from 32 to 64 wide raises mode 0 to 1, while going to 16
    // leaves it at 0. Modes from 2 up pass unchanged.
    int const sampling = size.x > source.m_width && mode < 2 ? 1 : mode;
    // The stretch reads 32-bit pixels; a palettised source is stretched through its colours.
    MBitmap colours;
    MBitmap const* from = &source;
    if (source.m_palletized)
    {
      colours.Duplicate(source);
      colours.MakeNonpalletized();
      from = &colours;
    }
    // Both rectangles name their last pixel, hence the - 1 on each side: a 64 wide target runs
    // from 0 to 63.
    StretchBlt<MColorOp::CopyOp, MBitmap>(MRectT<int>(0, 0, m_width - 1, m_height - 1), *from, 0.0f, 0.0f,
                                          float(source.m_width - 1), float(source.m_height - 1),
                                          MColorOp::CopyOp(255, 255, 255, 255), sampling);
  }
  SetChanged(true);
}

void MBitmap::ChangeSize(MVector2DT<int> const& size, int mode)
{
  if (size == GetSize())
    return;
  // The new size is built separately because CreateSized needs the old pixels until it is done. If
  // it throws, this bitmap is unchanged.
  MBitmap sized;
  sized.CreateSized(*this, size, mode);
  TakeStorage(sized);
}

void MBitmap::RotateRight()
{
  if (!HasPixels())
    return;
  int const w = m_width, h = m_height;
  MBitmap turned;
  if (m_palletized)
  {
    turned.CreatePalletized(MVector2DT<int>(h, w), *GetPalette());
    unsigned char* to = turned.GetIndices();
    unsigned char const* from = GetIndices();
    // Old column y, read from the bottom up, becomes new row y. For an image 3 wide and 2 high,
    // the new top row holds the old bottom left pixel and then the old top left one.
    for (int y = 0; y < w; ++y)
      for (int x = 0; x < h; ++x)
        to[(long long)y * h + x] = from[(long long)(h - 1 - x) * w + y];
  }
  else
  {
    turned.Create(MVector2DT<int>(h, w));
    MColor* to = turned.GetPixels();
    MColor const* from = GetPixels();
    for (int y = 0; y < w; ++y)
      for (int x = 0; x < h; ++x)
        to[(long long)y * h + x] = from[(long long)(h - 1 - x) * w + y];
  }
  TakeStorage(turned);
}

template<class Operation, class Source>
void MBitmap::StretchBlt(MRectT<int> dest, Source const& source, float left, float top, float right, float bottom,
                         Operation op, int mode) noexcept
{
  // One scaling template for every operation: the drawer's members are its other instances.
  if (MColor* pixels = GetPixels())
    MRaster::StretchBlt(MRasterSurface{pixels, m_width, m_height, m_width, m_clip}, dest, source, left, top, right,
                        bottom, op, mode);
}

template<class Operation, class Source>
void MBitmap::RotatedBlt(MRectT<int> dest, Source const& source, float left, float top, float right, float bottom,
                         float angle, Operation op) noexcept
{
  // One rotation template for every operation: the drawer's members are its other instances.
  if (MColor* pixels = GetPixels())
    MRaster::RotatedBlt(MRasterSurface{pixels, m_width, m_height, m_width, m_clip}, dest, source, left, top, right,
                        bottom, angle, op);
}

template<class Operation>
void MBitmap::VLine(int x, int y1, int y2, Operation op) noexcept
{
  if (MColor* pixels = GetPixels())
    MRaster::VLine(MRasterSurface{pixels, m_width, m_height, m_width, m_clip}, x, y1, y2, op);
}

// The template bodies are in this source file, so code elsewhere can link only to the instances
// named here. A further operation or source type needs its own line.
template void MBitmap::StretchBlt<MColorOp::CopyOp, MBitmap>(MRectT<int>, MBitmap const&, float, float, float,
                                                              float, MColorOp::CopyOp, int) noexcept;
template void MBitmap::RotatedBlt<MColorOp::CopyOp, MBitmap>(MRectT<int>, MBitmap const&, float, float, float,
                                                              float, float, MColorOp::CopyOp) noexcept;
template void MBitmap::VLine<MColorOp::OverlayOp>(int, int, int, MColorOp::OverlayOp) noexcept;

// Gives fully transparent pixels a colour taken from nearby visible ones while their alpha stays
// 0, so filters that mix colours without regard to alpha do not pull in a stray colour at the
// edges. First the pixels touching a visible one are coloured, then those colours spread outwards
// from the work list.
void MBitmap::FixZeroAlpha()
{
  MColor* pixels = GetPixels();
  if (!pixels)
    return;
  int const w = m_width, h = m_height;
  long long const count = (long long)w * h;
  constexpr std::uint32_t Marker = 0x000000FF; // R 255, alpha 0: not yet repaired
  // The old colours under alpha 0 are discarded. If the image has no visible pixel, nothing enters
  // the work list and all pixels keep this marker.
  for (long long i = 0; i < count; ++i)
    if (pixels[i].A == 0)
      pixels[i] = MColor::FromWord(Marker);
  std::vector<std::pair<int, int>> work;
  static constexpr int Neighbours[8][2] = {{-1, -1}, {-1, 0}, {-1, 1}, {0, -1}, {0, 1}, {1, -1}, {1, 0}, {1, 1}};
  for (int x = 0; x < w; ++x)
    for (int y = 0; y < h; ++y)
    {
      MColor& p = pixels[(long long)y * w + x];
      if (p.A != 0)
        continue;
      MColor const* winner = nullptr;
      for (auto const& n : Neighbours)
      {
        int const nx = x + n[0], ny = y + n[1];
        if (nx < 0 || ny < 0 || nx >= w || ny >= h)
          continue;
        MColor const& q = pixels[(long long)ny * w + nx];
        // Only visible pixels count, so pixels coloured earlier in this scan do not affect later
        // ones. The highest alpha wins, and among equals the first in Neighbours order.
        if (q.A != 0 && (!winner || q.A > winner->A))
          winner = &q;
      }
      if (!winner)
        continue;
      // Pure red with alpha 0 would equal the marker and the pixel would look unrepaired, so red
      // is stored as 254.
      bool const red = winner->R == 255 && winner->G == 0 && winner->B == 0;
      p = MColor(red ? 254 : winner->R, winner->G, winner->B, 0);
      work.emplace_back(x, y);
    }
  static constexpr int Diagonals[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
  // The list grows while it is walked, so it is indexed rather than iterated. A pixel loses the
  // marker when it is added and thus enters only once, which ends the loop.
  for (std::size_t k = 0; k < work.size() && (long long)k < count; ++k)
  {
    // Must be a copy: the emplace_back below may move the vector's storage and leave a reference
    // dangling.
    auto const [x, y] = work[k];
    MColor const value = pixels[(long long)y * w + x];
    for (auto const& n : Diagonals)
    {
      int const nx = x + n[0], ny = y + n[1];
      if (nx < 0 || ny < 0 || nx >= w || ny >= h)
        continue;
      MColor& q = pixels[(long long)ny * w + nx];
      if (q.GetWord() == Marker)
      {
        q = value;
        work.emplace_back(nx, ny);
      }
    }
  }
}

void MBitmap::AdjustContrastBrightness(double contrast, double brightness) noexcept
{
  long long const c = RoundToInt(contrast * 255.0);
  long long const bo = RoundToInt(brightness * 255.0);
  if (c != 255 || bo != 0)
    ForEachColor(*this, [c, bo](MColor& p) {
      // Contrast pivots on 127. At contrast 2.0 c is 510, so 100 becomes -54 + 127 = 73, and 200
      // becomes 273, limited to 255. Alpha is untouched.
      auto adjust = [c, bo](unsigned char v) { return ClampByte((((long long)v - 127) * c) / 255 + bo + 127); };
      p.R = adjust(p.R);
      p.G = adjust(p.G);
      p.B = adjust(p.B);
    });
  // Marked as changed even when neutral values skipped the loop.
  SetChanged(true);
}

void MBitmap::AdjustHSV(double hue, double saturation, double value) noexcept
{
  long long const hh = RoundToInt(hue * 255.0);
  long long const ss = RoundToInt(saturation * 255.0);
  long long const vv = RoundToInt(value * 255.0);
  if (hh != 0 || ss != 0 || vv != 0)
    ForEachColor(*this, [hh, ss, vv](MColor& p) {
      unsigned char h, s, v;
      p.GetHSV(h, s, v);
      // Hue wraps while saturation and value are limited. The second + 256 handles negative sums:
      // h = 10 with hh = -51 gives -41, then 215. Saturation is scaled: -1.0 makes ss -255, and s
      // / 256 is 0 for any byte.
      p.SetHSV(static_cast<unsigned char>(((h + hh) % 256 + 256) % 256), ClampByte(((ss + 256) * s) / 256),
               ClampByte(v + vv));
    });
  SetChanged(true);
}

void MBitmap::ChangeSaturation(int offset, float factor) noexcept
{
  ForEachColor(*this, [offset, factor](MColor& p) {
    unsigned char h, s, v;
    p.GetHSV(h, s, v);
    // The limits keep the conversion to an integer defined. NaN survives the clamp and is turned
    // into 0 below. With s = 100, factor 1.5 and offset -20 the result is 130.
    float const scaled = std::clamp(float(s) * factor, -1e6f, 1e6f);
    p.SetHSV(h, ClampByte((long long)offset + (long long)(scaled == scaled ? scaled : 0.0f)), v);
  });
  SetChanged(true);
}

void MBitmap::InvertBrightness() noexcept
{
  ForEachColor(*this, [](MColor& p) {
    unsigned const m = std::max({p.R, p.G, p.B});
    // Black has no channel ratios to keep and would divide by zero, so it becomes white directly.
    if (m == 0)
    {
      p.R = p.G = p.B = 255;
      return;
    }
    // Scaling all channels by (255 - m) / m turns the largest into 255 - m and keeps their
    // proportions, apart from truncation: 200, 100, 50 becomes 55, 27, 13.
    p.R = static_cast<unsigned char>(p.R * (255 - m) / m);
    p.G = static_cast<unsigned char>(p.G * (255 - m) / m);
    p.B = static_cast<unsigned char>(p.B * (255 - m) / m);
  });
  SetChanged(true);
}
