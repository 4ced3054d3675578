#pragma once

// The 26 colour operations of the drawers: a pixel of a bitmap combined with a colour under a weight w (0 … 255),
// in 8-bit integer arithmetic with shifts by 8 for divisions by 255. Each operation is one rule over (destination,
// colour, weight), written once in Apply; its operation type (MColorOp::AddOp, …) holds one MColor whose R, G, B
// are the operation colour and whose A is the operation alpha, and applies the rule in two forms:
// - shape form, a flat colour at a coverage (0 outside … 255 inside): w = ((A + 1) × coverage) >> 8;
// - source form, a pixel sampled from a source bitmap: w = ((source alpha + 1) × A) >> 8, the source the colour.
// The blend step mixes a channel d toward a result t as d (w = 0), t (w = 255), else (d × (255 − w) + t × w) >> 8.
// Quotients truncate toward zero (signed where an operand can be negative); every divisor is guarded by its rule.

#include "audio/types/MColor.h"

#include <algorithm>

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
  /// The number of values, None included.
  inline constexpr int Count = 27;

  /// The keyword of each value in value order ("None" … "DarkenByContrast"), then a null entry. Style definitions
  /// name operations with these words.
  inline constexpr char const* Names[Count + 1] = {
    "None", "AlphaBlend", "Combine", "Modulate", "Screen", "ModulateScreen", "ScreenModulate", "Color",
    "ColorWithSaturation", "ColorMulSaturation", "CopyS", "CopyV", "Copy", "Overlay", "Invert", "Add", "Subtract",
    "Average", "Min", "Max", "Lighten", "Darken", "Difference", "IncContrast", "DecContrast", "LightenByContrast",
    "DarkenByContrast", nullptr};

  /// The value a keyword names (letter case and diacritics ignored), or -1 for an empty or unknown text.
  /// [any thread]
  int IndexOf(MStringT<60> const& text);
  /// The value a keyword names, `fallback` for an empty or unknown text. [any thread]
  Enum ParseString(MStringT<60> const& text, Enum fallback = None);

  inline unsigned char Blend(unsigned char d, unsigned t, unsigned w) noexcept
  {
    if (w == 0)
      return d;
    if (w == 255)
      return static_cast<unsigned char>(t);
    return static_cast<unsigned char>((d * (255u - w) + t * w) >> 8);
  }

  /// The shape form's weight of operation alpha `a` at `coverage`.
  constexpr unsigned ShapeWeight(unsigned a, unsigned coverage) noexcept { return ((a + 1u) * coverage) >> 8; }
  /// The source form's weight of a source pixel alpha under operation alpha `a`.
  constexpr unsigned SourceWeight(unsigned sourceAlpha, unsigned a) noexcept { return ((sourceAlpha + 1u) * a) >> 8; }

  namespace Detail
  {
    inline unsigned char Byte(int v) noexcept { return static_cast<unsigned char>(v); }
    inline unsigned Mod(unsigned d, unsigned s) noexcept { return ((d + 1u) * s) >> 8; }
    inline unsigned Scr(unsigned d, unsigned s) noexcept { return 255u - (((256u - d) * (255u - s)) >> 8); }
    inline int Max3(MColor c) noexcept { return std::max<int>(c.R, std::max(c.G, c.B)); }

    template<class F>
    inline void EachChannel(MColor& d, MColor s, unsigned w, F target) noexcept
    {
      d.R = Blend(d.R, target(d.R, s.R), w);
      d.G = Blend(d.G, target(d.G, s.G), w);
      d.B = Blend(d.B, target(d.B, s.B), w);
    }
    // The HSV transfers: T is S with (hue, saturation, value) set, all from the pixel as it was before writing.
    inline void BlendToward(MColor& d, MColor t, unsigned w) noexcept
    {
      d.R = Blend(d.R, t.R, w);
      d.G = Blend(d.G, t.G, w);
      d.B = Blend(d.B, t.B, w);
    }
    // Lighten and Darken: the brightest channel becomes v2 and the others scale with it.
    inline void ScaleValue(MColor& d, int v, int v2) noexcept
    {
      if (v == 0)
      {
        d.R = d.G = d.B = Byte(v2);
        return;
      }
      d.R = Byte(d.R * v2 / v);
      d.G = Byte(d.G * v2 / v);
      d.B = Byte(d.B * v2 / v);
    }
  } // namespace Detail

  /// The rule of operation V: destination pixel d, colour s (its alpha unused), weight w.
  template<Enum V>
  inline void Apply(MColor& d, MColor s, unsigned w) noexcept
  {
    using namespace Detail;
    if constexpr (V == AlphaBlend)
      EachChannel(d, s, w, [](unsigned, unsigned c) { return c; });
    else if constexpr (V == Combine)
      EachChannel(d, s, w, [](unsigned p, unsigned c) {
        return p < 128 ? 2u * Mod(p, c) : 255u - (((512u - 2u * p) * (255u - c)) >> 8);
      });
    else if constexpr (V == Modulate)
      EachChannel(d, s, w, [](unsigned p, unsigned c) { return Mod(p, c); });
    else if constexpr (V == Screen)
      EachChannel(d, s, w, [](unsigned p, unsigned c) { return Scr(p, c); });
    else if constexpr (V == ModulateScreen)
      EachChannel(d, s, w, [](unsigned p, unsigned c) {
        return p == 255 ? Scr(p, c) : p == 0 ? Mod(p, c) : (Mod(p, c) * (255u - p) + Scr(p, c) * p) >> 8;
      });
    else if constexpr (V == ScreenModulate)
      EachChannel(d, s, w, [](unsigned p, unsigned c) {
        return p == 0 ? Scr(p, c) : p == 255 ? Mod(p, c) : (Mod(p, c) * p + Scr(p, c) * (255u - p)) >> 8;
      });
    else if constexpr (V == Color || V == ColorWithSaturation || V == ColorMulSaturation)
    {
      unsigned char ph, ps, pv, sh, ss, sv;
      d.GetHSV(ph, ps, pv);
      s.GetHSV(sh, ss, sv);
      MColor t = s;
      if constexpr (V == Color)
        t.SetHSV(sh, ps, pv);
      else if constexpr (V == ColorWithSaturation)
        t.SetHSV(sh, ss, pv);
      else
        t.SetHSV(sh, static_cast<unsigned char>(((unsigned(ss) + 1u) * ps) >> 8), pv);
      BlendToward(d, t, w);
    }
    else if constexpr (V == CopyS || V == CopyV)
    {
      s.A = static_cast<unsigned char>(w);
      if constexpr (V == CopyS)
        d.CopyS(s);
      else
        d.CopyV(s);
    }
    else if constexpr (V == Copy)
      d = MColor(s.R, s.G, s.B, static_cast<unsigned char>(w));
    else if constexpr (V == Overlay)
    {
      if (d.A == 0)
      {
        d = MColor(s.R, s.G, s.B, static_cast<unsigned char>(w));
        return;
      }
      BlendToward(d, s, w);
      d.A = static_cast<unsigned char>(std::min(unsigned(d.A) + w, 255u));
    }
    else if constexpr (V == Invert)
      EachChannel(d, s, w, [](unsigned p, unsigned) { return 255u - p; });
    else if constexpr (V == Add || V == Subtract)
    {
      auto step = [w](unsigned char p, unsigned c) {
        int const e = int(((c + 1u) * w) >> 8);
        return V == Add ? Byte(std::min(p + e, 255)) : Byte(std::max(p - e, 0));
      };
      d.R = step(d.R, s.R);
      d.G = step(d.G, s.G);
      d.B = step(d.B, s.B);
    }
    else if constexpr (V == Average)
    {
      if (d.A == 0)
      {
        d = MColor(s.R, s.G, s.B, static_cast<unsigned char>(w));
        return;
      }
      EachChannel(d, s, w, [](unsigned p, unsigned c) { return (c + p) >> 1; });
    }
    else if constexpr (V == Min)
      EachChannel(d, s, w, [](unsigned p, unsigned c) { return std::min(p, c); });
    else if constexpr (V == Max)
      EachChannel(d, s, w, [](unsigned p, unsigned c) { return std::max(p, c); });
    else if constexpr (V == Lighten)
    {
      int const v = Max3(d);
      ScaleValue(d, v, std::min(v + int(((unsigned(Max3(s)) + 1u) * w) >> 8), 255));
    }
    else if constexpr (V == Darken)
    {
      int const v = Max3(d);
      ScaleValue(d, v, std::max(v - int(((256u - unsigned(Max3(s))) * w) >> 8), 0));
    }
    else if constexpr (V == Difference)
      EachChannel(d, s, w, [](unsigned p, unsigned c) { return unsigned(std::max(int(c) - int(p), 0)); });
    else if constexpr (V == IncContrast)
      EachChannel(d, s, w, [](unsigned p, unsigned c) {
        int const q = (4335 - 16 * int(c)) * (int(p) - 127) / 255; // fits 32 bits: at most 4335 × 128
        return unsigned(std::clamp(q, -127, 128) + 127);
      });
    else if constexpr (V == DecContrast)
      EachChannel(d, s, w, [](unsigned p, unsigned c) { return unsigned((int(p) - 127) * int(c) / 255 + 127); });
    else if constexpr (V == LightenByContrast)
    {
      auto dodge = [w](unsigned char p, unsigned c) {
        unsigned const e = ((c + 1u) * w) >> 8;
        return e == 255 ? Byte(255) : Byte(int(std::min(p * 255u / (255u - e), 255u)));
      };
      d.R = dodge(d.R, s.R);
      d.G = dodge(d.G, s.G);
      d.B = dodge(d.B, s.B);
    }
    else if constexpr (V == DarkenByContrast)
    {
      auto burn = [w](unsigned char p, unsigned c) {
        int const b = int(((256u - c) * w) >> 8);
        return b == 255 ? Byte(0) : Byte(std::clamp((int(p) - b) * 255 / (255 - b), 0, 255));
      };
      d.R = burn(d.R, s.R);
      d.G = burn(d.G, s.G);
      d.B = burn(d.B, s.B);
    }
    else
      static_assert(V >= AlphaBlend && V <= DarkenByContrast, "no rule for this value");
  }

  /// The operation type of value V: the colour and alpha it applies, and its two forms.
  template<Enum V>
  struct Operation
  {
    static constexpr Enum Value = V;
    MColor Color;

    constexpr Operation() noexcept = default;
    constexpr Operation(MColor color) noexcept : Color(color) {}
    constexpr Operation(unsigned char r, unsigned char g, unsigned char b, unsigned char a = 255) noexcept
      : Color(r, g, b, a)
    {
    }

    /// Shape form: the operation colour at `coverage`. [any thread; no allocation]
    void ProcessShapePixel(MColor& pixel, unsigned char coverage) const noexcept
    {
      Apply<V>(pixel, Color, ShapeWeight(Color.A, coverage));
    }
    /// Source form: a sampled source pixel under the operation alpha. [any thread; no allocation]
    void ProcessPixel(MColor& pixel, MColor source) const noexcept
    {
      Apply<V>(pixel, source, SourceWeight(source.A, Color.A));
    }
  };

  using AlphaBlendOp = Operation<AlphaBlend>;
  using CombineOp = Operation<Combine>;
  using ModulateOp = Operation<Modulate>;
  using ScreenOp = Operation<Screen>;
  using ModulateScreenOp = Operation<ModulateScreen>;
  using ScreenModulateOp = Operation<ScreenModulate>;
  using ColorOp = Operation<Color>;
  using ColorWithSaturationOp = Operation<ColorWithSaturation>;
  using ColorMulSaturationOp = Operation<ColorMulSaturation>;
  using CopySOp = Operation<CopyS>;
  using CopyVOp = Operation<CopyV>;
  using CopyOp = Operation<Copy>;
  using OverlayOp = Operation<Overlay>;
  using InvertOp = Operation<Invert>;
  using AddOp = Operation<Add>;
  using SubtractOp = Operation<Subtract>;
  using AverageOp = Operation<Average>;
  using MinOp = Operation<Min>;
  using MaxOp = Operation<Max>;
  using LightenOp = Operation<Lighten>;
  using DarkenOp = Operation<Darken>;
  using DifferenceOp = Operation<Difference>;
  using IncContrastOp = Operation<IncContrast>;
  using DecContrastOp = Operation<DecContrast>;
  using LightenByContrastOp = Operation<LightenByContrast>;
  using DarkenByContrastOp = Operation<DarkenByContrast>;

  /// Calls `f` with the operation type of `op` holding `color`; false (nothing called) for a value outside 1 … 26.
  /// The dispatchers of the drawers pick their template member this way.
  template<class F>
  bool Visit(Enum op, MColor color, F&& f)
  {
    switch (op)
    {
#define VH_COLOR_OP_CASE(name)                                                                                         \
  case name:                                                                                                           \
    f(Operation<name>(color));                                                                                         \
    return true;
      VH_COLOR_OP_CASE(AlphaBlend) VH_COLOR_OP_CASE(Combine) VH_COLOR_OP_CASE(Modulate) VH_COLOR_OP_CASE(Screen)
      VH_COLOR_OP_CASE(ModulateScreen) VH_COLOR_OP_CASE(ScreenModulate) VH_COLOR_OP_CASE(Color)
      VH_COLOR_OP_CASE(ColorWithSaturation) VH_COLOR_OP_CASE(ColorMulSaturation) VH_COLOR_OP_CASE(CopyS)
      VH_COLOR_OP_CASE(CopyV) VH_COLOR_OP_CASE(Copy) VH_COLOR_OP_CASE(Overlay) VH_COLOR_OP_CASE(Invert)
      VH_COLOR_OP_CASE(Add) VH_COLOR_OP_CASE(Subtract) VH_COLOR_OP_CASE(Average) VH_COLOR_OP_CASE(Min)
      VH_COLOR_OP_CASE(Max) VH_COLOR_OP_CASE(Lighten) VH_COLOR_OP_CASE(Darken) VH_COLOR_OP_CASE(Difference)
      VH_COLOR_OP_CASE(IncContrast) VH_COLOR_OP_CASE(DecContrast) VH_COLOR_OP_CASE(LightenByContrast)
      VH_COLOR_OP_CASE(DarkenByContrast)
#undef VH_COLOR_OP_CASE
    default:
      return false;
    }
  }

  /// AlphaBlend's rule on one pixel (the software drawer's inlined loops).
  inline void AlphaBlendPixel(MColor& d, MColor s, unsigned w) noexcept { Apply<AlphaBlend>(d, s, w); }
  /// Copy's rule: the pixel takes the colour outright with alpha w.
  inline void CopyPixel(MColor& d, MColor s, unsigned w) noexcept { Apply<Copy>(d, s, w); }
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
