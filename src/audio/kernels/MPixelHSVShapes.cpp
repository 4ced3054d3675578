// Shape forms of the colour operations that go through hue, saturation and value (MColorOp.h, MColor's byte HSV):
// CopyV gives a pixel the colour's value under the pixel's own hue and saturation, CopyS the colour's saturation
// under the pixel's hue and value, Color the colour's hue under the pixel's saturation and value,
// ColorWithSaturation the colour's hue and saturation under the pixel's value, ColorMulSaturation the colour's hue
// and the product of both saturations under the pixel's value; each then blends the pixel toward that target at its
// weight. Bytes 0, 1, 2 of a pixel are red, green and blue here (the hue tells them apart). One
// source for the three builds: eight pixels a step in 128-bit vectors (SSE2 only), sixteen in 256-bit vectors in the
// wide builds, each channel in a 16-bit lane. Every product below is at most 255 × 256 and every sum of the blend at
// most 255 × 255, so the 16-bit steps are exact. The two integer quotients of the pixel's saturation and hue are
// single-precision divisions truncated (see Quotient). The last pixels of a run that fill no step go through the same
// step on a padded copy, so every build gives every pixel the same arithmetic and so the same bits.
#include "audio/kernels/MKernelBuild.h"
#include "audio/kernels/MPixelLanes.h"

#include <immintrin.h>

#include <cstddef>
#include <cstring>

namespace MKERNEL_NS
{
  namespace
  {
    /// Eight pixels a step in two 128-bit vectors.
    struct Lanes128 : Lanes4
    {
      static constexpr int Bytes = 16; ///< one vector's bytes; a step takes two

      static I UnpackLo(I a, I b) { return _mm_unpacklo_epi16(a, b); }
      static I UnpackHi(I a, I b) { return _mm_unpackhi_epi16(a, b); }
#if MKERNEL_WIDE
      /// The rules' masks are whole 16-bit lanes, so one byte blend selects them.
      static I Select(I mask, I yes, I no) { return _mm_blendv_epi8(no, yes, mask); }
#endif
      /// The step's eight coverage bytes in 16-bit lanes, in the lane order of Pack32.
      static I Coverage(unsigned char const* coverage)
      {
        return _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<I const*>(coverage)), _mm_setzero_si128());
      }
    };

#if MKERNEL_WIDE
    /// Sixteen pixels a step in two 256-bit vectors. Packing and unpacking work within each 128-bit half, so the
    /// 16-bit lanes hold pixels 0–3, 8–11, 4–7, 12–15, and unpacking puts them back in place.
    struct Lanes256 : Lanes8
    {
      static constexpr int Bytes = 32;

      static I UnpackLo(I a, I b) { return _mm256_unpacklo_epi16(a, b); }
      static I UnpackHi(I a, I b) { return _mm256_unpackhi_epi16(a, b); }
      static I Coverage(unsigned char const* coverage)
      {
        I const c = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<__m128i const*>(coverage)));
        return _mm256_permute4x64_epi64(c, 0xd8); // quarters 0, 2, 1, 3: the lane order of Pack32
      }
    };
#endif

    /// ⌊n × scale / d⌋ truncated toward zero per lane, for integers |n| ≤ 255 and 1 ≤ d ≤ 255, scale 255 or 42.5:
    /// n × scale and d are exact in single precision, and the correctly rounded quotient, at most 255 in size, lies
    /// within 255 × 2^−24 < 2^−16 of the exact one, a fraction of denominator at most 2d. One that is not whole lies
    /// at least 1 / 510 from the integers around it, and a whole one is met exactly, so the truncation gives the
    /// integer quotient.
    template<class L>
    [[gnu::always_inline]] inline typename L::I Quotient(typename L::I n, typename L::I d, float scale)
    {
      typename L::F const s = L::SetF(scale);
      return L::FromF(L::DivF(L::MulF(L::LoFSigned(n), s), L::LoFSigned(d)),
                     L::DivF(L::MulF(L::HiFSigned(n), s), L::HiFSigned(d)));
    }

    /// The channel values of SetHSV's three roles from the saturation `sat` (0 … 255), the sector's factor `f`
    /// (its fraction f, or 255 − f in the even sectors, where 255 − f = f ^ 255) and v1 = value + 1: the smallest
    /// channel p = ((255 − sat) × v1) >> 8 and the middle one ((255 − ((f × (sat + 1)) >> 8)) × v1) >> 8. At
    /// saturation 0 both are the value itself ((255 × v1) >> 8 = value), as SetHSV's grey is.
    template<class L>
    [[gnu::always_inline]] inline void Roles(typename L::I sat, typename L::I f, typename L::I v1, typename L::I& p,
                                             typename L::I& u)
    {
      typename L::I const full = L::Set16(255);
      typename L::I const x = L::template Srl<8>(L::Mul(f, L::Add(sat, L::Set16(1))));
      u = L::template Srl<8>(L::Mul(L::Sub(full, x), v1));
      p = L::template Srl<8>(L::Mul(L::Sub(full, sat), v1));
    }

    /// d blended toward t at w per lane: d (w = 0), t (w = 255), else (d × (255 − w) + t × w) >> 8. Kind 1: one
    /// weight 0 < w < 255 for the run, Kind 2: w = 255, Kind 0: a weight per lane.
    template<class L, int Kind>
    [[gnu::always_inline]] inline typename L::I BlendTo(typename L::I d, typename L::I t, typename L::I w)
    {
      using I = typename L::I;
      if constexpr (Kind == 2)
        return t;
      else
      {
        I const mix = L::template Srl<8>(L::Add(L::Mul(d, L::Sub(L::Set16(255), w)), L::Mul(t, w)));
        if constexpr (Kind == 1)
          return mix;
        else
          return L::Select(L::Eq(w, L::Set16(255)), t, L::Select(L::Eq(w, L::Set16(0)), d, mix));
      }
    }

    /// GetHSV's hue and saturation of a colour, in the scalar steps of its rule (a grey one: both 0).
    inline void ColourHueSaturation(unsigned char const* colour, int& hue, int& sat)
    {
      int const r = colour[0], g = colour[1], b = colour[2];
      int const max = r > g ? (r > b ? r : b) : (g > b ? g : b);
      int const min = r < g ? (r < b ? r : b) : (g < b ? g : b);
      int const spread = max - min;
      hue = 0, sat = 0;
      if (spread > 0)
      {
        sat = spread * 255 / max;
        if (r == max)
          hue = (g - b) * 255 / (6 * spread);
        else if (g == max)
          hue = 85 + (b - r) * 255 / (6 * spread);
        else
          hue = 170 + (r - g) * 255 / (6 * spread);
        hue &= 0xff;
      }
    }

    /// SetHSV at one hue for the run: the sector's factor and each channel's role.
    template<class L>
    struct FixedHue
    {
      typename L::I factor;                    ///< f in the odd sectors, 255 − f in the even ones
      typename L::I valueR, valueG, valueB;    ///< per channel: all ones where it takes the value
      typename L::I middleR, middleG, middleB; ///< per channel: all ones where it takes the middle
    };
    template<class L>
    FixedHue<L> PrepareHue(int hue)
    {
      int const h6 = hue * 6, sector = h6 >> 8, f = h6 & 0xff;
      auto const mask = [](bool on) { return L::Set16(on ? -1 : 0); };
      auto const role = [&](int k) { return (k + 6) % 6; }; // green and blue take red's role of k − 2 and k + 2
      auto const value = [&](int k) { return k == 0 || k == 5; };
      auto const middle = [&](int k) { return k == 1 || k == 4; };
      return {L::Set16((h6 & 0x100) ? f : 255 - f),
              mask(value(role(sector))),
              mask(value(role(sector - 2))),
              mask(value(role(sector + 2))),
              mask(middle(role(sector))),
              mask(middle(role(sector - 2))),
              mask(middle(role(sector + 2)))};
    }
    /// The channels of a FixedHue from the value, middle and smallest per lane.
    template<class L>
    [[gnu::always_inline]] inline void PlaceFixed(FixedHue<L> const& k, typename L::I value, typename L::I u,
                                                  typename L::I p, typename L::I& r, typename L::I& g,
                                                  typename L::I& b)
    {
      r = L::Select(k.valueR, value, L::Select(k.middleR, u, p));
      g = L::Select(k.valueG, value, L::Select(k.middleG, u, p));
      b = L::Select(k.valueB, value, L::Select(k.middleB, u, p));
    }

    /// The pixels' hue as GetHSV gives it, from the channels, their brightest `max` and `spread` = max − min: the
    /// brightest channel picks the numerator (red before green before blue) and the base 0, 85 or 170, the quotient
    /// of numerator × 255 by 6 × spread truncated toward zero (numerator × 42.5 by spread, both exact: at most
    /// 255 × 42.5 and 255), the sum's low byte. A grey pixel's divisor is made 1; its numerator g − b is 0 and so is
    /// its hue, as GetHSV's.
    template<class L>
    [[gnu::always_inline]] inline typename L::I PixelHue(typename L::I r, typename L::I g, typename L::I b,
                                                         typename L::I max, typename L::I spread)
    {
      using I = typename L::I;
      I const redMax = L::Eq(r, max), greenMax = L::AndNot(redMax, L::Eq(g, max));
      I const numerator = L::Select(redMax, L::Sub(g, b), L::Select(greenMax, L::Sub(b, r), L::Sub(r, g)));
      I const base = L::Or(L::And(greenMax, L::Set16(85)), L::AndNot(L::Or(redMax, greenMax), L::Set16(170)));
      return L::And(L::Add(base, Quotient<L>(numerator, L::Max(spread, L::Set16(1)), 42.5f)), L::Set16(255));
    }

    /// SetHSV's sector k = (6 × hue) >> 8 and factor per lane (f in the odd sectors, where bit 8 of 6 × hue is set,
    /// 255 − f = f ^ 255 in the even ones).
    template<class L>
    [[gnu::always_inline]] inline void Sectors(typename L::I hue, typename L::I& sector, typename L::I& f)
    {
      using I = typename L::I;
      I const byte = L::Set16(255);
      I const h6 = L::Mul(hue, L::Set16(6));
      sector = L::template Srl<8>(h6);
      f = L::Xor(L::And(h6, byte), L::AndNot(L::Eq(L::And(h6, L::Set16(256)), L::Set16(256)), byte));
    }
    /// The channels of each lane's sector: red takes the value in sectors 0 and 5, the middle in 1 and 4, the
    /// smallest in 2 and 3; green and blue take red's role of sectors k − 2 and k + 2.
    template<class L>
    [[gnu::always_inline]] inline void Place(typename L::I sector, typename L::I value, typename L::I u,
                                             typename L::I p, typename L::I& r, typename L::I& g, typename L::I& b)
    {
      using I = typename L::I;
      I const s0 = L::Eq(sector, L::Set16(0)), s1 = L::Eq(sector, L::Set16(1)), s2 = L::Eq(sector, L::Set16(2));
      I const s3 = L::Eq(sector, L::Set16(3)), s4 = L::Eq(sector, L::Set16(4)), s5 = L::Eq(sector, L::Set16(5));
      r = L::Select(L::Or(s0, s5), value, L::Select(L::Or(s1, s4), u, p));
      g = L::Select(L::Or(s1, s2), value, L::Select(L::Or(s0, s3), u, p));
      b = L::Select(L::Or(s3, s4), value, L::Select(L::Or(s2, s5), u, p));
    }

    /// The pixels' saturation as GetHSV gives it: spread × 255 / max (a grey pixel's divisor made 1: 0).
    template<class L>
    [[gnu::always_inline]] inline typename L::I PixelSaturation(typename L::I max, typename L::I spread)
    {
      return Quotient<L>(spread, L::Max(max, L::Set16(1)), 255.0f);
    }

    /// CopyV: the pixel's hue and saturation, then SetHSV's channels with the colour's value. A grey pixel has
    /// saturation 0, whichever hue comes out.
    struct CopyVRule
    {
      template<class L>
      struct Set
      {
        typename L::I value, v1;
      };
      template<class L>
      static Set<L> Prepare(unsigned char const* colour)
      {
        unsigned char const v = colour[0] > colour[1] ? colour[0] : colour[1];
        unsigned char const value = v > colour[2] ? v : colour[2];
        return {L::Set16(value), L::Set16(value + 1)};
      }
      template<class L>
      [[gnu::always_inline]] static void Targets(typename L::I& r, typename L::I& g, typename L::I& b,
                                                 Set<L> const& k)
      {
        using I = typename L::I;
        I const max = L::Max(r, L::Max(g, b));
        I const spread = L::Sub(max, L::Min(r, L::Min(g, b)));
        I const sat = PixelSaturation<L>(max, spread);
        I sector, f, p, u;
        Sectors<L>(PixelHue<L>(r, g, b, max, spread), sector, f);
        Roles<L>(sat, f, k.v1, p, u);
        Place<L>(sector, k.value, u, p, r, g, b);
      }
    };

    /// CopyS: SetHSV with the pixel's hue and value and the colour's saturation, fixed for the run; the pixel's hue
    /// is CopyV's quotient.
    struct CopySRule
    {
      template<class L>
      struct Set
      {
        typename L::I sat; ///< the colour's saturation
      };
      template<class L>
      static Set<L> Prepare(unsigned char const* colour)
      {
        int hue, sat;
        ColourHueSaturation(colour, hue, sat);
        return {L::Set16(sat)};
      }
      template<class L>
      [[gnu::always_inline]] static void Targets(typename L::I& r, typename L::I& g, typename L::I& b,
                                                 Set<L> const& k)
      {
        using I = typename L::I;
        I const max = L::Max(r, L::Max(g, b));
        I const spread = L::Sub(max, L::Min(r, L::Min(g, b)));
        I const v1 = L::Add(max, L::Set16(1));
        I sector, f, p, u;
        Sectors<L>(PixelHue<L>(r, g, b, max, spread), sector, f);
        Roles<L>(k.sat, f, v1, p, u);
        Place<L>(sector, max, u, p, r, g, b);
      }
    };

    /// Color: SetHSV with the colour's hue and the pixel's saturation and value (its brightest channel). The hue
    /// fixes the sector, its factor and each channel's role for the run; the pixel's saturation is a quotient.
    struct ColorRule
    {
      template<class L>
      using Set = FixedHue<L>;
      template<class L>
      static Set<L> Prepare(unsigned char const* colour)
      {
        int hue, sat;
        ColourHueSaturation(colour, hue, sat);
        return PrepareHue<L>(hue);
      }
      template<class L>
      [[gnu::always_inline]] static void Targets(typename L::I& r, typename L::I& g, typename L::I& b,
                                                 Set<L> const& k)
      {
        using I = typename L::I;
        I const max = L::Max(r, L::Max(g, b));
        I const spread = L::Sub(max, L::Min(r, L::Min(g, b)));
        I p, u;
        Roles<L>(PixelSaturation<L>(max, spread), k.factor, L::Add(max, L::Set16(1)), p, u);
        PlaceFixed<L>(k, max, u, p, r, g, b);
      }
    };

    /// ColorWithSaturation: SetHSV with the colour's hue and saturation and the pixel's value. Only the value
    /// varies: the middle and smallest channels are fixed factors times value + 1, no quotient.
    struct ColorWithSaturationRule
    {
      template<class L>
      struct Set
      {
        FixedHue<L> hue;
        typename L::I middle, smallest; ///< 255 − ((factor × (saturation + 1)) >> 8); 255 − saturation
      };
      template<class L>
      static Set<L> Prepare(unsigned char const* colour)
      {
        int hue, sat;
        ColourHueSaturation(colour, hue, sat);
        int const h6 = hue * 6, f = h6 & 0xff, factor = (h6 & 0x100) ? f : 255 - f;
        return {PrepareHue<L>(hue), L::Set16(255 - ((factor * (sat + 1)) >> 8)), L::Set16(255 - sat)};
      }
      template<class L>
      [[gnu::always_inline]] static void Targets(typename L::I& r, typename L::I& g, typename L::I& b,
                                                 Set<L> const& k)
      {
        using I = typename L::I;
        I const max = L::Max(r, L::Max(g, b));
        I const v1 = L::Add(max, L::Set16(1));
        I const u = L::template Srl<8>(L::Mul(k.middle, v1));
        I const p = L::template Srl<8>(L::Mul(k.smallest, v1));
        PlaceFixed<L>(k.hue, max, u, p, r, g, b);
      }
    };

    /// ColorMulSaturation: SetHSV with the colour's hue, the saturation ((colour saturation + 1) × pixel saturation)
    /// >> 8 and the pixel's value (its brightest channel). The hue fixes the sector, its factor and each channel's
    /// role for the run; the pixel's saturation is CopyV's quotient.
    struct ColorMulSaturationRule
    {
      template<class L>
      struct Set
      {
        FixedHue<L> hue;
        typename L::I s1; ///< colour saturation + 1
      };
      template<class L>
      static Set<L> Prepare(unsigned char const* colour)
      {
        int hue, sat;
        ColourHueSaturation(colour, hue, sat);
        return {PrepareHue<L>(hue), L::Set16(sat + 1)};
      }
      template<class L>
      [[gnu::always_inline]] static void Targets(typename L::I& r, typename L::I& g, typename L::I& b,
                                                 Set<L> const& k)
      {
        using I = typename L::I;
        I const max = L::Max(r, L::Max(g, b));
        I const spread = L::Sub(max, L::Min(r, L::Min(g, b)));
        I const sat = L::template Srl<8>(L::Mul(PixelSaturation<L>(max, spread), k.s1));
        I p, u;
        Roles<L>(sat, k.hue.factor, L::Add(max, L::Set16(1)), p, u);
        PlaceFixed<L>(k.hue, max, u, p, r, g, b);
      }
    };

    /// One step of 2 × L::Bytes / 4 pixels at q: the channels into 16-bit lanes, the rule's targets, the blend at
    /// the step's weights (`coverage` with Kind 0, else `w`), the pixels' alpha kept.
    template<class L, class Rule, int Kind>
    [[gnu::always_inline]] inline void Step(unsigned char* q, unsigned char const* coverage, typename L::I w,
                                            typename L::I a1, typename Rule::template Set<L> const& k)
    {
      using I = typename L::I;
      I const x = L::Load(q), y = L::Load(q + L::Bytes);
      I const low = L::Set32(0xffu);
      I const r = L::Pack32(L::And(x, low), L::And(y, low));
      I const g = L::Pack32(L::And(L::template Srl32<8>(x), low), L::And(L::template Srl32<8>(y), low));
      I const b = L::Pack32(L::And(L::template Srl32<16>(x), low), L::And(L::template Srl32<16>(y), low));
      I tr = r, tg = g, tb = b;
      Rule::template Targets<L>(tr, tg, tb, k);
      if constexpr (Kind == 0)
        w = L::template Srl<8>(L::Mul(L::Coverage(coverage), a1));
      I const rg = L::Or(BlendTo<L, Kind>(r, tr, w), L::template Sll<8>(BlendTo<L, Kind>(g, tg, w)));
      I const bb = BlendTo<L, Kind>(b, tb, w);
      I const alpha = L::Set32(0xff000000u);
      L::Store(q, L::Or(L::UnpackLo(rg, bb), L::And(x, alpha)));
      L::Store(q + L::Bytes, L::Or(L::UnpackHi(rg, bb), L::And(y, alpha)));
    }

    /// The run of `count` pixels from p: whole steps, then the last pixels through one step on a padded copy.
    template<class L, class Rule, int Kind>
    [[gnu::always_inline]] inline void Row(unsigned char* p, int count, unsigned char const* coverage,
                                           typename L::I w, typename L::I a1, typename Rule::template Set<L> const& k)
    {
      constexpr int Pixels = L::Bytes / 2;
      int i = 0;
      for (; i + Pixels <= count; i += Pixels)
        Step<L, Rule, Kind>(p + 4 * i, Kind == 0 ? coverage + i : nullptr, w, a1, k);
      int const rest = count - i;
      if (rest == 0)
        return;
      alignas(32) unsigned char pixels[4 * Pixels] = {};
      alignas(16) unsigned char weights[Pixels] = {};
      std::memcpy(pixels, p + 4 * i, std::size_t(rest) * 4);
      if constexpr (Kind == 0)
        std::memcpy(weights, coverage + i, std::size_t(rest));
      Step<L, Rule, Kind>(pixels, weights, w, a1, k);
      std::memcpy(p + 4 * i, pixels, std::size_t(rest) * 4);
    }

    /// `rows` runs of `count` pixels `stride` bytes apart (`coverage` only with one row), the colour's set-up done
    /// once. At one weight of 0 nothing changes.
    template<class Rule>
    void Run(unsigned char* p, std::ptrdiff_t stride, int count, int rows, unsigned char const* colour,
             unsigned char const* coverage, unsigned uniform)
    {
      if (count <= 0 || rows <= 0)
        return;
#if MKERNEL_WIDE
      using L = Lanes256;
#else
      using L = Lanes128;
#endif
      unsigned const weight = ((colour[3] + 1u) * uniform) >> 8;
      if (!coverage && weight == 0)
        return;
      auto const k = Rule::template Prepare<L>(colour);
      typename L::I const w = L::Set16(int(weight)), a1 = L::Set16(colour[3] + 1);
      if (coverage)
        Row<L, Rule, 0>(p, count, coverage, w, a1, k);
      else if (weight == 255)
        for (int y = 0; y < rows; ++y, p += stride)
          Row<L, Rule, 2>(p, count, nullptr, w, a1, k);
      else
        for (int y = 0; y < rows; ++y, p += stride)
          Row<L, Rule, 1>(p, count, nullptr, w, a1, k);
    }
  } // namespace
} // namespace MKERNEL_NS

using namespace MKERNEL_NS;

#define MPIXEL_HSV_SHAPE(Name)                                                                                         \
  void MKERNEL_NAME(MPixel_##Name##Shape)(unsigned char* p, int count, unsigned char const* colour,                    \
                                          unsigned char const* coverage, unsigned uniform)                             \
  {                                                                                                                    \
    Run<Name##Rule>(p, 0, count, 1, colour, coverage, uniform);                                                        \
  }                                                                                                                    \
  void MKERNEL_NAME(MPixel_##Name##ShapeRows)(unsigned char* p, std::ptrdiff_t stride, int count, int rows,            \
                                              unsigned char const* colour, unsigned uniform)                           \
  {                                                                                                                    \
    Run<Name##Rule>(p, stride, count, rows, colour, nullptr, uniform);                                                 \
  }

MPIXEL_HSV_SHAPE(CopyV)
MPIXEL_HSV_SHAPE(ColorMulSaturation)
MPIXEL_HSV_SHAPE(Color)
MPIXEL_HSV_SHAPE(ColorWithSaturation)
MPIXEL_HSV_SHAPE(CopyS)
