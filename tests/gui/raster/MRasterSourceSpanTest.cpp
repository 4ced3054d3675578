// The four-pixel source spans of AlphaBlend and Copy and the blits that hand them their sampled rows: every result
// equals the operation's rule pixel by pixel, which a type derived from the operation still takes. Random sources
// with transparent, opaque and partial alpha, every span length to 35, operation alphas at the weight edges; the
// scaled blit down, up, 1:1 (whole source rows), fractional, clipped and drawn from its own target; the tiled,
// one-axis stretched, arc and rotated blits.

#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MRasterArcBlit.h"
#include "gui/raster/MRasterBandBlit.h"
#include "gui/raster/MRasterPattern.h"
#include "gui/raster/MRasterRotatedBlit.h"
#include "gui/raster/MRasterScaledBlit.h"
#include "gui/raster/MRasterSourceSpan.h"
#include "MRasterTestOps.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

namespace
{
  // Derived types are not the exact operation types, so the blits run their rule pixel by pixel.
  struct RuleAlphaBlend : MColorOp::AlphaBlendOp
  {
    using MColorOp::AlphaBlendOp::AlphaBlendOp;
  };
  struct RuleCopy : MColorOp::CopyOp
  {
    using MColorOp::CopyOp::CopyOp;
  };
  static_assert(MRaster::FastSourceSpan<MColorOp::AlphaBlendOp> && !MRaster::FastSourceSpan<RuleAlphaBlend>);

  unsigned char const Alphas[] = {0, 1, 2, 127, 128, 200, 254, 255};

  std::vector<MColor> Random(std::size_t n, std::mt19937& random)
  {
    std::vector<MColor> v(n);
    MRasterTest::Randomise(v.data(), int(n), random);
    for (std::size_t i = 0; i < n; i += 5)
      v[i].A = 255; // opaque samples too (weight 255 at operation alpha 255)
    return v;
  }

  template<class Fast, class Rule>
  void SpanMatchesRule()
  {
    std::mt19937 random(11);
    for (unsigned char a : Alphas)
      for (int n = 0; n <= 35; ++n)
      {
        std::vector<MColor> samples = Random(std::size_t(n), random);
        if (n % 3 == 0) // a transparent stretch: whole blocks of weight 0, which the kernels skip
          for (int i = 0; i < std::min(n, 13); ++i)
            samples[std::size_t(i)].A = 0;
        std::vector<MColor> fast = Random(std::size_t(n), random), rule = fast;
        MRaster::SourceSpan(fast.data(), samples.data(), n, Fast(10, 20, 30, a));
        Rule const op(10, 20, 30, a);
        for (int i = 0; i < n; ++i)
          op.ProcessPixel(rule[std::size_t(i)], samples[std::size_t(i)]);
        for (int i = 0; i < n; ++i)
          ASSERT_EQ(fast[std::size_t(i)], rule[std::size_t(i)]) << "alpha " << int(a) << " n " << n << " i " << i;
      }
  }

  TEST(MRasterSourceSpanTest, SpansEqualTheRulePixelByPixel)
  {
    SpanMatchesRule<MColorOp::AlphaBlendOp, RuleAlphaBlend>();
    SpanMatchesRule<MColorOp::CopyOp, RuleCopy>();
  }

  struct Geometry
  {
    char const* name;
    int sw, sh;
    MRectT<int> dest;
    float x0, y0, x1, y1;
    MRectT<int> clip;
  };

  Geometry const Geometries[] = {
    {"1:1", 40, 30, {0, 0, 39, 29}, 0, 0, 39, 29, {0, 0, 63, 47}},
    {"1:1 offset and clipped", 40, 30, {5, 3, 34, 22}, 7, 4, 36, 23, {8, 5, 30, 20}},
    {"1:1 reaching the last row and column", 40, 30, {0, 0, 9, 9}, 30, 20, 39, 29, {0, 0, 63, 47}},
    {"whole columns, half rows", 40, 30, {0, 0, 39, 40}, 0, 0, 39, 20, {0, 0, 63, 47}},
    {"down", 40, 30, {1, 1, 19, 14}, 0, 0, 39, 29, {0, 0, 63, 47}},
    {"up from a fraction", 17, 13, {0, 0, 63, 47}, 0.25f, 0.75f, 15.5f, 12.0f, {0, 0, 63, 47}},
    {"negative start, far edge past the width", 20, 20, {0, 0, 50, 40}, -2.5f, -1.0f, 21.0f, 20.5f, {3, 2, 60, 44}},
    {"one column", 20, 20, {4, 4, 4, 30}, 3, 0, 3, 19, {0, 0, 63, 47}},
  };

  template<class Fast, class Rule>
  void ScaledMatchesRule(MBitmap const& source, Geometry const& g, unsigned char a, int mode)
  {
    std::mt19937 random(5);
    std::vector<MColor> const start = Random(64 * 48, random);
    std::vector<MColor> fast = start, rule = start;
    MRaster::StretchBlt(MRasterSurface{fast.data(), 64, 48, 64, g.clip}, g.dest, source, g.x0, g.y0, g.x1, g.y1,
                        Fast(0, 0, 0, a), mode);
    MRaster::StretchBlt(MRasterSurface{rule.data(), 64, 48, 64, g.clip}, g.dest, source, g.x0, g.y0, g.x1, g.y1,
                        Rule(0, 0, 0, a), mode);
    for (std::size_t i = 0; i < fast.size(); ++i)
      ASSERT_EQ(fast[i], rule[i]) << g.name << " alpha " << int(a) << " mode " << mode << " pixel " << i;
  }

  TEST(MRasterSourceSpanTest, ScaledBlitsEqualTheRulePixelByPixel)
  {
    std::mt19937 random(3);
    for (Geometry const& g : Geometries)
    {
      MBitmap source(MVector2DT<int>(g.sw, g.sh));
      MRasterTest::Randomise(source.GetPixels(), g.sw * g.sh, random);
      for (unsigned char a : Alphas)
        for (int mode = 0; mode <= 1; ++mode)
        {
          ScaledMatchesRule<MColorOp::AlphaBlendOp, RuleAlphaBlend>(source, g, a, mode);
          ScaledMatchesRule<MColorOp::CopyOp, RuleCopy>(source, g, a, mode);
        }
    }
  }

  // Drawn from its own pixels, a later sample may read a pixel already written: the rule's order is kept.
  template<class Fast, class Rule>
  void OwnPixelsMatchTheRule(int mode)
  {
    std::mt19937 random(9);
    MBitmap fast(MVector2DT<int>(32, 32));
    MRasterTest::Randomise(fast.GetPixels(), 32 * 32, random);
    MBitmap rule = fast;
    MRectT<int> const clip(0, 0, 31, 31);
    MRaster::StretchBlt(MRasterSurface{fast.GetPixels(), 32, 32, 32, clip}, MRectT<int>(2, 1, 29, 30), fast, 0, 0,
                        27, 29, Fast(0, 0, 0, 200), mode);
    MRaster::StretchBlt(MRasterSurface{rule.GetPixels(), 32, 32, 32, clip}, MRectT<int>(2, 1, 29, 30), rule, 0, 0,
                        27, 29, Rule(0, 0, 0, 200), mode);
    for (int i = 0; i < 32 * 32; ++i)
      ASSERT_EQ(fast.GetPixels()[i], rule.GetPixels()[i]) << "mode " << mode << " pixel " << i;
  }

  TEST(MRasterSourceSpanTest, BlitsFromTheirOwnTargetKeepTheRulesOrder)
  {
    for (int mode = 0; mode <= 1; ++mode)
    {
      OwnPixelsMatchTheRule<MColorOp::AlphaBlendOp, RuleAlphaBlend>(mode);
      OwnPixelsMatchTheRule<MColorOp::CopyOp, RuleCopy>(mode);
    }
  }

  // The tiled blit, the one-axis stretched, arc and rotated blits, clipped, at several phases, bands, sectors and
  // angles.
  template<class Fast, class Rule>
  void OtherBlitsMatchTheRule(MBitmap const& source, unsigned char a)
  {
    std::mt19937 random(17);
    std::vector<MColor> const start = Random(64 * 48, random);
    MRectT<int> const clip(3, 2, 58, 45);
    int const sw = source.GetWidth(), sh = source.GetHeight();
    auto check = [&](char const* name, auto draw) {
      std::vector<MColor> fast = start, rule = start;
      draw(MRasterSurface{fast.data(), 64, 48, 64, clip}, Fast(0, 0, 0, a));
      draw(MRasterSurface{rule.data(), 64, 48, 64, clip}, Rule(0, 0, 0, a));
      for (std::size_t i = 0; i < fast.size(); ++i)
        ASSERT_EQ(fast[i], rule[i]) << name << " alpha " << int(a) << " pixel " << i;
    };
    for (int phase : {0, 3, -7})
      check("pattern", [&](MRasterSurface const& s, auto const& op) {
        MRaster::PatBlt(s, MRectT<int>(0, 1, 63, 40), source.GetPixels(), sw, sh, MRectT<int>(2, 1, 12, 9), op, phase,
                        -phase);
      });
    for (float angle : {0.0f, 0.7f, -2.2f, 3.14159265f, 1.5707964f})
      check("rotated", [&](MRasterSurface const& s, auto const& op) {
        MRaster::RotatedBlt(s, MRectT<int>(-3, 1, 60, 50), source, 0.0f, 0.0f, float(sw - 1), float(sh - 1), angle, op);
      });
    for (double limit : {0.0, 1.0, 3.14159, 4.71238898038469})
      check("arc", [&](MRasterSurface const& s, auto const& op) {
        MRaster::StretchBltArc(s, MRectT<int>(-2, 0, 61, 47), source, -1.5f, 0.0f, float(sw) + 0.5f, float(sh) - 1.0f,
                               limit, limit + 2.5, op);
      });
    // Unscaled (the samples of a run are the source row as it lies), whole and cut by the clip's left edge.
    for (int left : {4, 1})
      for (double limit : {0.0, 1.0, 3.14159})
        check("unscaled arc", [&](MRasterSurface const& s, auto const& op) {
          MRaster::StretchBltArc(s, MRectT<int>(left, 5, left + sw - 1, 5 + sh - 1), source, 0.0f, 0.0f,
                                 float(sw - 1), float(sh - 1), limit, limit == 0.0 ? 6.283185307179586 : limit + 2.5,
                                 op);
        });
    for (float x0 : {0.0f, -2.5f, 1.25f})
    {
      check("band H", [&](MRasterSurface const& s, auto const& op) {
        MRaster::StretchBltH(s, MRectT<int>(1, 0, 61, 47), source, x0, 2, float(sw) - 1.5f, 7, op);
      });
      check("band V", [&](MRasterSurface const& s, auto const& op) {
        MRaster::StretchBltV(s, MRectT<int>(0, 1, 63, 46), source, 3, x0, 11, float(sh) + 0.5f, op);
      });
    }
  }

  // The rotated blit finds each row's drawn run from its ends; the rule tests every pixel. Random sources, edges
  // inside, on and outside the bitmap, destinations from one pixel to wider than the target, clips, and angles at
  // and a hair off the quarter turns (a coordinate almost constant along a row, so its run ends are far from any
  // linear guess), tiny and large.
  TEST(MRasterSourceSpanTest, RotatedBlitRunsEqualThePixelByPixelTestAtAnyAngle)
  {
    std::mt19937 random(1307);
    auto pick = [&](int lo, int hi) { return lo + int(random() % unsigned(hi - lo + 1)); };
    auto eighth = [&](int lo, int hi) { return float(pick(lo * 8, hi * 8)) / 8.0f; };
    float const special[] = {0.0f, 1.5707964f, -1.5707964f, 1.5707963f, 4.712389f, 3.1415927f, 1e-7f, -3e-6f,
                             0.7f, 1.5707964f + 2e-6f, 100.0f, -6.2831855f};
    constexpr int W = 48, H = 40;
    for (int round = 0; round < 600; ++round)
    {
      int const sw = pick(2, 24), sh = pick(2, 20);
      MBitmap source(MVector2DT<int>(sw, sh));
      MRasterTest::Randomise(source.GetPixels(), sw * sh, random);
      float const l = eighth(-2, sw - 1), t = eighth(-2, sh - 1);
      float const rr = round % 11 == 0 ? l : l + eighth(0, sw + 2), b = round % 13 == 0 ? t : t + eighth(0, sh + 2);
      MRectT<int> dest(pick(-30, 40), pick(-30, 35), 0, 0);
      dest.right = dest.left + (round % 7 == 0 ? 0 : pick(0, 70));
      dest.bottom = dest.top + (round % 9 == 0 ? 0 : pick(0, 60));
      MRectT<int> clip(pick(0, 20), pick(0, 15), 0, 0);
      clip.right = std::min(W - 1, clip.left + pick(0, 47));
      clip.bottom = std::min(H - 1, clip.top + pick(0, 39));
      float const angle = round % 3 == 0 ? special[std::size_t(round / 3) % std::size(special)]
                                         : std::uniform_real_distribution<float>(-7, 7)(random);
      unsigned char const a = Alphas[std::size_t(round) % std::size(Alphas)];
      std::vector<MColor> const start = Random(W * H, random);
      auto check = [&](auto fast, auto rule, char const* name) {
        std::vector<MColor> ours = start, theirs = start;
        MRaster::RotatedBlt(MRasterSurface{ours.data(), W, H, W, clip}, dest, source, l, t, rr, b, angle, fast);
        MRaster::RotatedBlt(MRasterSurface{theirs.data(), W, H, W, clip}, dest, source, l, t, rr, b, angle, rule);
        for (std::size_t i = 0; i < ours.size(); ++i)
          ASSERT_EQ(ours[i], theirs[i]) << name << " round " << round << " pixel " << i << " angle " << angle;
      };
      check(MColorOp::AlphaBlendOp(0, 0, 0, a), RuleAlphaBlend(0, 0, 0, a), "AlphaBlend");
      check(MColorOp::CopyOp(0, 0, 0, a), RuleCopy(0, 0, 0, a), "Copy");
    }
  }

  TEST(MRasterSourceSpanTest, TiledBandArcAndRotatedBlitsEqualTheRulePixelByPixel)
  {
    std::mt19937 random(21);
    MBitmap source(MVector2DT<int>(20, 14));
    MRasterTest::Randomise(source.GetPixels(), 20 * 14, random);
    for (unsigned char a : Alphas)
    {
      OtherBlitsMatchTheRule<MColorOp::AlphaBlendOp, RuleAlphaBlend>(source, a);
      OtherBlitsMatchTheRule<MColorOp::CopyOp, RuleCopy>(source, a);
    }
  }
} // namespace
