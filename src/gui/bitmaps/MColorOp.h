#pragma once

// Colour operations of the software drawer, shape form: a pixel of a bitmap combined with a flat colour at a
// coverage (0 … 255), in 8-bit integer arithmetic. The weight is w = ((A + 1) × coverage) >> 8 with A the
// operation's alpha; the blend step mixes a channel d toward a result t as d (w = 0), t (w = 255) or
// (d × (255 − w) + t × w) >> 8. So far the Average operation and the alpha maximum, which the waveform images
// combine into one compound processor; the other operations join them here.

#include "audio/types/MColor.h"

class MBitmap;

namespace MColorOp
{
  /// The colour operations by value; drawing with a value outside 1 … 26 draws nothing.
  enum Enum : int
  {
    None = 0, AlphaBlend = 1, Combine = 2, Modulate = 3, Screen = 4, ModulateScreen = 5, ScreenModulate = 6,
    Color = 7, ColorWithSaturation = 8, ColorMulSaturation = 9, CopyS = 10, CopyV = 11, Copy = 12, Overlay = 13,
    Invert = 14, Add = 15, Subtract = 16, Average = 17, Min = 18, Max = 19, Lighten = 20, Darken = 21,
    Difference = 22, IncContrast = 23, DecContrast = 24, LightenByContrast = 25, DarkenByContrast = 26
  };

  /// The Copy operation's op object: a colour whose alpha is the operation's alpha.
  struct CopyOp : MColor
  {
    using MColor::MColor;
    constexpr CopyOp(MColor c) noexcept : MColor(c) {}
  };
  /// The Overlay operation's op object: a colour whose alpha is the operation's alpha.
  struct OverlayOp : MColor
  {
    using MColor::MColor;
    constexpr OverlayOp(MColor c) noexcept : MColor(c) {}
  };

  inline unsigned char Blend(unsigned char d, unsigned t, unsigned w) noexcept
  {
    if (w == 0)
      return d;
    if (w == 255)
      return static_cast<unsigned char>(t);
    return static_cast<unsigned char>((d * (255u - w) + t * w) >> 8);
  }

  /// AlphaBlend: each channel blends toward the colour; the pixel keeps its alpha.
  inline void AlphaBlendPixel(MColor& d, MColor s, unsigned w) noexcept
  {
    d.R = Blend(d.R, s.R, w);
    d.G = Blend(d.G, s.G, w);
    d.B = Blend(d.B, s.B, w);
  }

  /// Copy: the pixel takes the colour outright with alpha w.
  inline void CopyPixel(MColor& d, MColor s, unsigned w) noexcept
  {
    d = MColor(s.R, s.G, s.B, static_cast<unsigned char>(w));
  }

  /// Average: a transparent pixel takes the colour with alpha w; otherwise each channel blends toward the mean of
  /// itself and the colour, and the pixel keeps its alpha.
  struct AverageOp
  {
    MColor Color;

    void ProcessShapePixel(MColor& d, unsigned char coverage) const noexcept
    {
      unsigned const w = ((unsigned(Color.A) + 1u) * coverage) >> 8;
      if (d.A == 0)
      {
        d = MColor(Color.R, Color.G, Color.B, static_cast<unsigned char>(w));
        return;
      }
      d.R = Blend(d.R, (unsigned(Color.R) + d.R) >> 1, w);
      d.G = Blend(d.G, (unsigned(Color.G) + d.G) >> 1, w);
      d.B = Blend(d.B, (unsigned(Color.B) + d.B) >> 1, w);
    }
  };
} // namespace MColorOp

namespace MAlphaOp
{
  /// Raises a pixel's alpha to at least (coverage × (Level + 1)) >> 8.
  struct Max
  {
    unsigned char Level = 255;

    void ProcessShapePixel(MColor& d, unsigned char coverage) const noexcept
    {
      unsigned char const a = static_cast<unsigned char>((unsigned(coverage) * (unsigned(Level) + 1u)) >> 8);
      if (a > d.A)
        d.A = a;
    }
  };
} // namespace MAlphaOp

/// A colour operation followed by an alpha operation at the same coverage.
template<class ColorOperation, class AlphaOperation>
struct MCompoundProcessor
{
  ColorOperation Color;
  AlphaOperation Alpha;

  void ProcessShapePixel(MColor& d, unsigned char coverage) const noexcept
  {
    Color.ProcessShapePixel(d, coverage);
    Alpha.ProcessShapePixel(d, coverage);
  }
};

using MAverageMaxProcessor = MCompoundProcessor<MColorOp::AverageOp, MAlphaOp::Max>;
