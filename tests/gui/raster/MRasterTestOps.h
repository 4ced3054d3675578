#pragma once

// Test support of the software drawer: the typed list of the 26 operation types, seeded random pixels, a
// recording operation that logs each pixel it is handed as (x, y, coverage), in order, the trace of a shape member
// through it, and filled bitmaps.

#include "gui/bitmaps/MBitmap.h"
#include "gui/bitmaps/MColorOp.h"
#include "gui/raster/MRasterSurface.h"

#include <cstddef>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

namespace MRasterTest
{
  using AllOperations = std::tuple<MColorOp::AlphaBlendOp, MColorOp::CombineOp, MColorOp::ModulateOp,
                                   MColorOp::ScreenOp, MColorOp::ModulateScreenOp, MColorOp::ScreenModulateOp,
                                   MColorOp::ColorOp, MColorOp::ColorWithSaturationOp, MColorOp::ColorMulSaturationOp,
                                   MColorOp::CopySOp, MColorOp::CopyVOp, MColorOp::CopyOp, MColorOp::OverlayOp,
                                   MColorOp::InvertOp, MColorOp::AddOp, MColorOp::SubtractOp, MColorOp::AverageOp,
                                   MColorOp::MinOp, MColorOp::MaxOp, MColorOp::LightenOp, MColorOp::DarkenOp,
                                   MColorOp::DifferenceOp, MColorOp::IncContrastOp, MColorOp::DecContrastOp,
                                   MColorOp::LightenByContrastOp, MColorOp::DarkenByContrastOp>;

  template<class F>
  void ForEachOperation(F&& f)
  {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (f(std::tuple_element_t<I, AllOperations>{}), ...);
    }(std::make_index_sequence<std::tuple_size_v<AllOperations>>{});
  }

  /// Random pixels, one in eight transparent (Overlay's and Average's other branch).
  inline void Randomise(MColor* p, int n, std::mt19937& random)
  {
    for (int i = 0; i < n; ++i)
    {
      unsigned const r = random();
      p[i] = MColor::FromWord(r);
      if ((r & 7) == 0)
        p[i].A = 0;
    }
  }

  struct Touch
  {
    int x, y, coverage;
    bool operator==(Touch const&) const = default;
  };

  /// Logs the position (from the pixel's address in a surface of `Stride`-pixel rows at `Base`) and the coverage.
  struct RecordingOp
  {
    static constexpr MColorOp::Enum Value = MColorOp::None;
    MColor Color;
    MColor const* Base = nullptr;
    int Stride = 0;
    std::vector<Touch>* Log = nullptr;

    void ProcessShapePixel(MColor& pixel, unsigned char coverage) const
    {
      long const i = long(&pixel - Base);
      Log->push_back(Touch{int(i % Stride), int(i / Stride), coverage});
    }
  };

  /// The pixels a shape member hands its operation, in order, on a surface of `w` × `h` with `clip`; `draw(surface,
  /// op)` calls the member.
  template<class Draw>
  std::vector<Touch> Trace(int w, int h, MRectT<int> clip, Draw&& draw)
  {
    std::vector<MColor> pixels(std::size_t(w) * std::size_t(h));
    std::vector<Touch> log;
    RecordingOp op;
    op.Base = pixels.data();
    op.Stride = w;
    op.Log = &log;
    draw(MRasterSurface{pixels.data(), w, h, w, clip}, op);
    return log;
  }

  /// A bitmap of `w` × `h` in colour `c`, its changed mark cleared.
  inline MBitmap Filled(int w, int h, MColor c)
  {
    MBitmap b(MVector2DT<int>(w, h));
    b.Fill(c);
    b.SetChanged(false);
    return b;
  }
  /// A w × h bitmap of Randomise's pixels, the same for the same seed.
  inline MBitmap RandomSource(int w, int h, unsigned seed)
  {
    std::mt19937 random(seed);
    MBitmap b(MVector2DT<int>(w, h));
    Randomise(b.GetPixels(), w * h, random);
    return b;
  }

  /// The bitmap mirrored about its main diagonal, for checking a vertical member against its horizontal twin.
  inline MBitmap Transposed(MBitmap const& b)
  {
    MBitmap t(MVector2DT<int>(b.GetHeight(), b.GetWidth()));
    for (int y = 0; y < b.GetHeight(); ++y)
      for (int x = 0; x < b.GetWidth(); ++x)
        t.GetPixels()[x * b.GetHeight() + y] = b.GetPixel(x, y);
    return t;
  }

  inline MRectT<int> Transposed(MRectT<int> const& r) { return MRectT<int>(r.top, r.left, r.bottom, r.right); }
} // namespace MRasterTest
