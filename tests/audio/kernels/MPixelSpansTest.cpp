// The pixel-run kernels of the colour operations against the rules written out pixel by pixel, in every build, at
// every length across the 4- and 8-pixel steps, with edge weights 0 and 255 reached, bytes beyond the run untouched.
#include "audio/kernels/MKernelTestRequirements.h"
#include "audio/kernels/MKernelTestSupport.h"

#include <gtest/gtest.h>

#include <cpuid.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace
{
  using Pixels = std::vector<unsigned char>;

  unsigned Weight(unsigned sourceAlpha, unsigned alpha) { return ((sourceAlpha + 1u) * alpha) >> 8; }

  void AlphaBlendRule(unsigned char* d, unsigned char const* s, unsigned alpha)
  {
    unsigned const w = Weight(s[3], alpha);
    for (int c = 0; c < 3; ++c)
      d[c] = w == 0 ? d[c] : w == 255 ? s[c] : static_cast<unsigned char>((d[c] * (255u - w) + s[c] * w) >> 8);
  }

  void AddRule(unsigned char* d, unsigned char const* s, unsigned alpha)
  {
    unsigned const w = Weight(s[3], alpha);
    for (int c = 0; c < 3; ++c)
      d[c] = static_cast<unsigned char>(std::min(d[c] + (((s[c] + 1u) * w) >> 8), 255u));
  }

  /// Random pixels; every fifth source alpha 0 or 255, so weights 0 and 255 occur beside the others.
  Pixels Random(std::mt19937& random, int count, bool source)
  {
    Pixels p(std::size_t(count) * 4);
    for (unsigned char& b : p)
      b = static_cast<unsigned char>(random());
    if (source)
      for (int i = 0; i < count; i += 5)
        p[std::size_t(i) * 4 + 3] = (i / 5) % 2 ? 255 : 0;
    return p;
  }

  /// Random pixels whose alphas come in runs of 1 … 20 opaque, transparent or random ones, as in images with
  /// solid insides and clear surroundings: whole blocks of each kind, at every offset to the blocks.
  Pixels AlphaRuns(std::mt19937& random, int count)
  {
    Pixels p = Random(random, count, false);
    for (int i = 0; i < count;)
    {
      int const kind = int(random() % 3), length = 1 + int(random() % 20);
      for (int k = 0; k < length && i < count; ++k, ++i)
        if (kind < 2)
          p[std::size_t(i) * 4 + 3] = kind == 0 ? 255 : 0;
    }
    return p;
  }

  template<class Builds, class Rule>
  void CheckAgainstRule(Builds const& builds, Rule rule)
  {
    std::mt19937 random(2202);
    for (auto const& build : builds)
    {
      if (!MKernelTest::Required(build.minimumLevel))
        continue;
      for (bool runs : {false, true})
        for (int count : MKernelTest::BlockCounts())
          for (unsigned alpha : {0u, 1u, 128u, 200u, 254u, 255u})
          {
            constexpr int Guard = 3; // pixels after the run that must stay
            Pixels const target = Random(random, count + Guard, false);
            Pixels const source = runs ? AlphaRuns(random, count + Guard) : Random(random, count + Guard, true);
            Pixels ours = target, model = target;
            build.function(ours.data(), source.data(), count, alpha);
            for (int i = 0; i < count; ++i)
              rule(model.data() + 4 * i, source.data() + 4 * i, alpha);
            ASSERT_EQ(ours, model) << build.name << (runs ? " alpha runs" : "") << " count " << count << " alpha "
                                   << alpha;
          }
      Pixels untouched = Random(random, 4, false), before = untouched;
      Pixels const source = Random(random, 4, true);
      build.function(untouched.data(), source.data(), -5, 255);
      EXPECT_EQ(untouched, before) << build.name << ": a negative count touches nothing";
    }
  }
} // namespace

TEST(MPixelSpans, AlphaBlendSourceGivesTheRuleInEveryBuild)
{
  CheckAgainstRule(MKERNEL_TEST_BUILDS(MPixel_AlphaBlendSource), AlphaBlendRule);
}

TEST(MPixelSpans, AddSourceGivesTheRuleInEveryBuild)
{
  CheckAgainstRule(MKERNEL_TEST_BUILDS(MPixel_AddSource), AddRule);
}

// Add's amounts made once and added later (a source blitted again and again) give Add's rule: every length across
// the 4- and 8-pixel steps, the edge weights, alpha runs, near-saturated targets; neither kernel writes past the run.
TEST(MPixelSpans, AddAmountsThenAddSaturatedGiveTheAddRuleInEveryBuild)
{
  auto const amountsBuilds = MKERNEL_TEST_BUILDS(MPixel_AddAmounts);
  auto const addBuilds = MKERNEL_TEST_BUILDS(MPixel_AddSaturated);
  ASSERT_EQ(amountsBuilds.size(), addBuilds.size());
  std::mt19937 random(2204);
  for (std::size_t b = 0; b < amountsBuilds.size(); ++b)
  {
    if (!MKernelTest::Required(amountsBuilds[b].minimumLevel))
      continue;
    for (bool runs : {false, true})
      for (int count : MKernelTest::BlockCounts())
        for (unsigned alpha : {0u, 1u, 128u, 200u, 254u, 255u})
        {
          constexpr int Guard = 3;
          Pixels target = Random(random, count + Guard, false);
          for (std::size_t i = 0; i < target.size(); i += 7)
            target[i] = static_cast<unsigned char>(250 + i % 6); // sums that saturate
          Pixels const source = runs ? AlphaRuns(random, count + Guard) : Random(random, count + Guard, true);
          Pixels amounts = Random(random, count + Guard, false), model = target, ours = target; // 3 bytes a pixel
          Pixels const amountsBefore = amounts;
          amountsBuilds[b].function(amounts.data(), source.data(), count, alpha);
          addBuilds[b].function(ours.data(), 0, amounts.data(), 0, count, 1);
          for (int i = 0; i < count; ++i)
            AddRule(model.data() + 4 * i, source.data() + 4 * i, alpha);
          ASSERT_EQ(ours, model) << amountsBuilds[b].name << (runs ? " alpha runs" : "") << " count " << count
                                 << " alpha " << alpha;
          ASSERT_TRUE(std::equal(amounts.begin() + 3 * count, amounts.end(), amountsBefore.begin() + 3 * count))
            << amountsBuilds[b].name << " count " << count;
        }
  }
}

// The rows form steps each row by its own stride on both sides: three rows with gaps between them in the target and
// in the amounts, the gaps never written.
TEST(MPixelSpans, AddSaturatedStepsEachRowByItsStrides)
{
  auto const builds = MKERNEL_TEST_BUILDS(MPixel_AddSaturated);
  std::mt19937 random(2205);
  constexpr int Rows = 3;
  for (auto const& build : builds)
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    for (int count : {1, 5, 8, 13, 16, 17, 40})
    {
      std::ptrdiff_t const dStride = 4 * (count + 2), aStride = 3 * count + 5;
      Pixels target(std::size_t(dStride) * Rows), amounts(std::size_t(aStride) * Rows + 8);
      for (unsigned char& b : target)
        b = static_cast<unsigned char>(random());
      for (unsigned char& b : amounts)
        b = static_cast<unsigned char>(random());
      Pixels model = target, ours = target;
      build.function(ours.data(), dStride, amounts.data(), aStride, count, Rows);
      for (int y = 0; y < Rows; ++y)
        for (int i = 0; i < count; ++i)
          for (int c = 0; c < 3; ++c)
          {
            unsigned char& d = model[std::size_t(y * dStride + 4 * i + c)];
            d = static_cast<unsigned char>(std::min(d + unsigned(amounts[std::size_t(y * aStride + 3 * i + c)]), 255u));
          }
      ASSERT_EQ(ours, model) << build.name << " count " << count;
    }
  }
}

// Add's rows form steps each row by its own stride on both sides: three rows with gaps between them in the target
// and in the source, across the 8- and 32-pixel steps and in a long blit, the gaps never written; and rows that
// continue one another (no gaps), which the kernel takes as one run.
TEST(MPixelSpans, AddSourceRowsStepsEachRowByItsStrides)
{
  std::mt19937 random(2206);
  constexpr int Rows = 3;
  for (auto const& build : MKERNEL_TEST_BUILDS(MPixel_AddSourceRows))
    if (MKernelTest::Required(build.minimumLevel))
      for (int count : {1, 5, 8, 13, 33, 40, 70, 22000})
        for (unsigned alpha : {255u, 200u})
          for (bool gaps : {true, false})
          {
            std::ptrdiff_t const dStride = 4 * (count + (gaps ? 2 : 0)), sStride = 4 * (count + (gaps ? 5 : 0));
            Pixels const target = Random(random, int(dStride) * Rows / 4, false);
            Pixels const source = AlphaRuns(random, int(sStride) * Rows / 4);
            Pixels model = target, ours = target;
            build.function(ours.data(), dStride, source.data(), sStride, count, Rows, alpha);
            for (int y = 0; y < Rows; ++y)
              for (int i = 0; i < count; ++i)
                AddRule(model.data() + y * dStride + 4 * i, source.data() + y * sStride + 4 * i, alpha);
            ASSERT_EQ(ours, model) << build.name << " count " << count << " alpha " << alpha << " gaps " << gaps;
          }
}

// Every source alpha under every operation alpha on one pixel each: the weight's full table, both rules.
TEST(MPixelSpans, EveryWeightOfTheSourceFormsInEveryBuild)
{
  Pixels target, source;
  for (unsigned sa = 0; sa < 256; ++sa)
  {
    unsigned char const px[4] = {static_cast<unsigned char>(sa * 7), static_cast<unsigned char>(255 - sa), 128,
                                 static_cast<unsigned char>(sa)};
    unsigned char const tx[4] = {static_cast<unsigned char>(sa * 13 + 5), 0, 255, 77};
    source.insert(source.end(), px, px + 4);
    target.insert(target.end(), tx, tx + 4);
  }
  for (unsigned alpha = 0; alpha < 256; alpha += 17)
  {
    Pixels blendModel = target, addModel = target;
    for (int i = 0; i < 256; ++i)
    {
      AlphaBlendRule(blendModel.data() + 4 * i, source.data() + 4 * i, alpha);
      AddRule(addModel.data() + 4 * i, source.data() + 4 * i, alpha);
    }
    for (auto const& build : MKERNEL_TEST_BUILDS(MPixel_AlphaBlendSource))
      if (MKernelTest::Required(build.minimumLevel))
      {
        Pixels ours = target;
        build.function(ours.data(), source.data(), 256, alpha);
        EXPECT_EQ(ours, blendModel) << build.name << " alpha " << alpha;
      }
    for (auto const& build : MKERNEL_TEST_BUILDS(MPixel_AddSource))
      if (MKernelTest::Required(build.minimumLevel))
      {
        Pixels ours = target;
        build.function(ours.data(), source.data(), 256, alpha);
        EXPECT_EQ(ours, addModel) << build.name << " alpha " << alpha;
      }
  }
}

// Add at operation alpha 255 takes the source alpha itself as the weight (((A + 1) × 255) >> 8 = A): every pair of
// source channel and source alpha, over targets near and at saturation, against the rule, in every build.
TEST(MPixelSpans, AddSourceAtFullAlphaHoldsForEveryChannelAndSourceAlpha)
{
  Pixels target, source;
  for (unsigned c = 0; c < 256; ++c)
    for (unsigned a = 0; a < 256; ++a)
    {
      unsigned char const px[4] = {static_cast<unsigned char>(c), static_cast<unsigned char>(255 - c),
                                   static_cast<unsigned char>(c ^ a), static_cast<unsigned char>(a)};
      unsigned char const tx[4] = {static_cast<unsigned char>(a * 3), static_cast<unsigned char>(c * 5),
                                   static_cast<unsigned char>(200 + (a & 55)), static_cast<unsigned char>(c)};
      source.insert(source.end(), px, px + 4);
      target.insert(target.end(), tx, tx + 4);
    }
  int const n = int(source.size() / 4);
  Pixels model = target;
  for (int i = 0; i < n; ++i)
    AddRule(model.data() + 4 * i, source.data() + 4 * i, 255);
  for (auto const& build : MKERNEL_TEST_BUILDS(MPixel_AddSource))
    if (MKernelTest::Required(build.minimumLevel))
    {
      Pixels ours = target;
      build.function(ours.data(), source.data(), n, 255);
      EXPECT_EQ(ours, model) << build.name;
    }
}

// Runs of thirty-two whose four eights are each all transparent, all opaque, mixed, or mixed behind two leading
// alphas of 0 or 255, in every combination, at offsets 0 … 3 into the run (the wide builds look at a run's first two
// alphas, then, if both are 0 or both 255, at each eight), against the rule in every build, at operation alphas with
// and without the opaque form.
TEST(MPixelSpans, AddSourceHoldsForEveryMixOfTransparentOpaqueAndMixedEights)
{
  enum Kind { Clear, Solid, Mixed, Led };
  constexpr int Kinds = 4, Mixes = Kinds * Kinds * Kinds * Kinds;
  std::mt19937 random(2204);
  for (auto const& build : MKERNEL_TEST_BUILDS(MPixel_AddSource))
    if (MKernelTest::Required(build.minimumLevel))
      for (int offset = 0; offset < 4; ++offset)
        for (unsigned alpha : {255u, 200u})
        {
          int const count = offset + Mixes * 32;
          Pixels const target = Random(random, count, false);
          Pixels source = Random(random, count, false);
          for (int mix = 0; mix < Mixes; ++mix)
            for (int k = 0; k < 32; ++k)
            {
              int digits = mix;
              for (int e = 0; e < k / 8; ++e)
                digits /= Kinds;
              Kind const kind = Kind(digits % Kinds);
              unsigned char& a = source[std::size_t(offset + 32 * mix + k) * 4 + 3];
              if (kind == Clear || kind == Solid)
                a = kind == Solid ? 255 : 0;
              else if (kind == Led && k % 8 < 2)
                a = (mix >> (2 * ((k / 8 + 1) % 4))) & 1 ? 255 : 0; // the first two alike, by the next eight's kind
              else if (a == 0 || a == 255)
                a = 77; // no alpha at 0 or 255: the eight is mixed
            }
          Pixels ours = target, model = target;
          build.function(ours.data(), source.data(), count, alpha);
          for (int i = 0; i < count; ++i)
            AddRule(model.data() + 4 * i, source.data() + 4 * i, alpha);
          EXPECT_EQ(ours, model) << build.name << " offset " << offset << " alpha " << alpha;
        }
}

// Opaque sources at operation alpha 255 (whole blocks of them take a shorter form): every source channel value over
// every target channel value, both rules, in every build; the target's alpha stays.
TEST(MPixelSpans, OpaqueSourcesAtFullAlphaHoldForEveryChannelPair)
{
  Pixels target, source;
  for (unsigned c = 0; c < 256; ++c)
    for (unsigned t = 0; t < 256; ++t)
    {
      unsigned char const px[4] = {static_cast<unsigned char>(c), static_cast<unsigned char>(255 - c),
                                   static_cast<unsigned char>(c * 7), 255};
      unsigned char const tx[4] = {static_cast<unsigned char>(t), static_cast<unsigned char>(t ^ c),
                                   static_cast<unsigned char>(255 - t), static_cast<unsigned char>(t * 3)};
      source.insert(source.end(), px, px + 4);
      target.insert(target.end(), tx, tx + 4);
    }
  int const n = int(source.size() / 4);
  Pixels blendModel = target, addModel = target;
  for (int i = 0; i < n; ++i)
  {
    AlphaBlendRule(blendModel.data() + 4 * i, source.data() + 4 * i, 255);
    AddRule(addModel.data() + 4 * i, source.data() + 4 * i, 255);
  }
  for (auto const& build : MKERNEL_TEST_BUILDS(MPixel_AlphaBlendSource))
    if (MKernelTest::Required(build.minimumLevel))
    {
      Pixels ours = target;
      build.function(ours.data(), source.data(), n, 255);
      EXPECT_EQ(ours, blendModel) << build.name;
    }
  for (auto const& build : MKERNEL_TEST_BUILDS(MPixel_AddSource))
    if (MKernelTest::Required(build.minimumLevel))
    {
      Pixels ours = target;
      build.function(ours.data(), source.data(), n, 255);
      EXPECT_EQ(ours, addModel) << build.name;
    }
}

// The shape kernels in the three builds give the same bits, at one coverage and with a coverage per pixel, at every
// length across the 4- and 8-pixel steps, and leave the pixels after the run alone. (The drawer's span test holds
// them to the rules themselves at every forced instruction-set level.)
TEST(MPixelSpans, ShapeKernelsAgreeAcrossTheBuilds)
{
  auto const check = [](char const* name, auto const& builds) {
    std::mt19937 random(2203);
    for (int count : MKernelTest::BlockCounts())
      for (int round = 0; round < 3; ++round)
      {
        constexpr int Guard = 3;
        Pixels const start = Random(random, count + Guard, true); // alpha 0 and 255 among the pixels
        unsigned char colour[4];
        for (unsigned char& c : colour)
          c = static_cast<unsigned char>(random());
        colour[3] = round == 0 ? 255 : colour[3];
        std::vector<unsigned char> coverage(std::size_t(count) + Guard);
        for (unsigned char& c : coverage)
          c = static_cast<unsigned char>(random() % 3 == 0 ? 255 : random());
        unsigned const uniform = random() & 255;
        Pixels first[2];
        for (auto const& build : builds)
        {
          if (!MKernelTest::Required(build.minimumLevel))
            continue;
          for (int form = 0; form < 2; ++form)
          {
            Pixels ours = start;
            build.function(ours.data(), count, colour, form ? coverage.data() : nullptr, uniform);
            ASSERT_TRUE(std::equal(ours.begin() + 4 * count, ours.end(), start.begin() + 4 * count))
              << name << ' ' << build.name << " wrote past the run of " << count;
            if (first[form].empty())
              first[form] = ours;
            else
              ASSERT_EQ(ours, first[form]) << name << ' ' << build.name << " count " << count << " form " << form;
          }
        }
      }
  };
  check("AlphaBlend", MKERNEL_TEST_BUILDS(MPixel_AlphaBlendShape));
  check("ModulateScreen", MKERNEL_TEST_BUILDS(MPixel_ModulateScreenShape));
  check("ScreenModulate", MKERNEL_TEST_BUILDS(MPixel_ScreenModulateShape));
  check("Overlay", MKERNEL_TEST_BUILDS(MPixel_OverlayShape));
  check("Average", MKERNEL_TEST_BUILDS(MPixel_AverageShape));
  check("Lighten", MKERNEL_TEST_BUILDS(MPixel_LightenShape));
  check("Darken", MKERNEL_TEST_BUILDS(MPixel_DarkenShape));
  check("IncContrast", MKERNEL_TEST_BUILDS(MPixel_IncContrastShape));
  check("DecContrast", MKERNEL_TEST_BUILDS(MPixel_DecContrastShape));
  check("ColorMulSaturation", MKERNEL_TEST_BUILDS(MPixel_ColorMulSaturationShape));
  check("CopyV", MKERNEL_TEST_BUILDS(MPixel_CopyVShape));
  check("Color", MKERNEL_TEST_BUILDS(MPixel_ColorShape));
  check("ColorWithSaturation", MKERNEL_TEST_BUILDS(MPixel_ColorWithSaturationShape));
  check("CopyS", MKERNEL_TEST_BUILDS(MPixel_CopySShape));
}

namespace
{
  /// `check(name, one-row builds, rows builds)` for each of the shape kernels.
  template<class Check>
  void ForEachShapeKernel(Check const& check)
  {
    check("AlphaBlend", MKERNEL_TEST_BUILDS(MPixel_AlphaBlendShape), MKERNEL_TEST_BUILDS(MPixel_AlphaBlendShapeRows));
    check("ModulateScreen", MKERNEL_TEST_BUILDS(MPixel_ModulateScreenShape),
          MKERNEL_TEST_BUILDS(MPixel_ModulateScreenShapeRows));
    check("ScreenModulate", MKERNEL_TEST_BUILDS(MPixel_ScreenModulateShape),
          MKERNEL_TEST_BUILDS(MPixel_ScreenModulateShapeRows));
    check("Overlay", MKERNEL_TEST_BUILDS(MPixel_OverlayShape), MKERNEL_TEST_BUILDS(MPixel_OverlayShapeRows));
    check("Average", MKERNEL_TEST_BUILDS(MPixel_AverageShape), MKERNEL_TEST_BUILDS(MPixel_AverageShapeRows));
    check("Lighten", MKERNEL_TEST_BUILDS(MPixel_LightenShape), MKERNEL_TEST_BUILDS(MPixel_LightenShapeRows));
    check("Darken", MKERNEL_TEST_BUILDS(MPixel_DarkenShape), MKERNEL_TEST_BUILDS(MPixel_DarkenShapeRows));
    check("IncContrast", MKERNEL_TEST_BUILDS(MPixel_IncContrastShape),
          MKERNEL_TEST_BUILDS(MPixel_IncContrastShapeRows));
    check("DecContrast", MKERNEL_TEST_BUILDS(MPixel_DecContrastShape),
          MKERNEL_TEST_BUILDS(MPixel_DecContrastShapeRows));
    check("ColorMulSaturation", MKERNEL_TEST_BUILDS(MPixel_ColorMulSaturationShape),
          MKERNEL_TEST_BUILDS(MPixel_ColorMulSaturationShapeRows));
    check("CopyV", MKERNEL_TEST_BUILDS(MPixel_CopyVShape), MKERNEL_TEST_BUILDS(MPixel_CopyVShapeRows));
    check("Color", MKERNEL_TEST_BUILDS(MPixel_ColorShape), MKERNEL_TEST_BUILDS(MPixel_ColorShapeRows));
    check("ColorWithSaturation", MKERNEL_TEST_BUILDS(MPixel_ColorWithSaturationShape),
          MKERNEL_TEST_BUILDS(MPixel_ColorWithSaturationShapeRows));
    check("CopyS", MKERNEL_TEST_BUILDS(MPixel_CopySShape), MKERNEL_TEST_BUILDS(MPixel_CopySShapeRows));
  }
} // namespace

// The rows form of each shape kernel, in every build, gives each row what the one-row form of that build gives it
// (which the test above holds to the other builds), at lengths across the 4-, 8- and 16-pixel steps, at the weight
// ends and between, and leaves the bytes between the rows (a stride wider than a row) alone; no rows touch nothing.
TEST(MPixelSpans, ShapeRowsGiveTheOneRowFormOnEveryRow)
{
  auto const check = [](char const* name, auto const& rowBuilds, auto const& rowsBuilds) {
    std::mt19937 random(2206);
    for (std::size_t b = 0; b < rowBuilds.size(); ++b)
    {
      if (!MKernelTest::Required(rowBuilds[b].minimumLevel))
        continue;
      for (int count : MKernelTest::BlockCounts())
        for (unsigned uniform : {0u, 1u, 128u, 255u})
          for (int rows : {0, 1, 3})
          {
            int const stride = 4 * count + 12; // three pixels past each row
            Pixels const start = Random(random, (stride / 4) * 3, true);
            unsigned char colour[4];
            for (unsigned char& c : colour)
              c = static_cast<unsigned char>(random());
            colour[3] = uniform == 128 ? colour[3] : 255; // weight 0, 1 or 255 exactly at the ends
            if (random() % 2)
              colour[random() % 3] = 255; // DecContrast's doubled form among them
            Pixels model = start;
            for (int y = 0; y < rows; ++y)
              rowBuilds[b].function(model.data() + y * stride, count, colour, nullptr, uniform);
            Pixels ours = start;
            rowsBuilds[b].function(ours.data(), stride, count, rows, colour, uniform);
            ASSERT_EQ(ours, model) << name << ' ' << rowBuilds[b].name << " count " << count << " rows " << rows
                                   << " uniform " << uniform;
          }
    }
  };
  ForEachShapeKernel(check);
}

// Large one-weight rectangles and long runs, where the wide builds take sixteen pixels a step after a head of eights,
// give the Default build's bits (which the drawer's span test holds to the rules): widths on both sides of a step's
// multiple, every byte value in every channel, weights between and at the ends, the bytes between the rows untouched.
TEST(MPixelSpans, LargeOneWeightRectanglesGiveTheDefaultBits)
{
  auto const check = [](char const* name, auto const& rowBuilds, auto const& rowsBuilds)
  {
    std::mt19937 random(2207);
    for (auto const& [count, rows] : {std::pair{95, 90}, {96, 85}, {96, 86}, {97, 90}, {113, 80}, {256, 40}, {1001, 9}})
      for (unsigned uniform : {1u, 128u, 254u, 255u})
      {
        int const stride = 4 * count + 8; // two pixels past each row
        Pixels start = Random(random, (stride / 4) * rows, false);
        for (int v = 0; v < 256; ++v)
          for (int c = 0; c < 3; ++c)
            start[std::size_t(4 * v + c)] = static_cast<unsigned char>(v);
        unsigned char colour[4];
        for (unsigned char& c : colour)
          c = static_cast<unsigned char>(random());
        colour[3] = uniform == 128 ? colour[3] : 255;
        Pixels rectangle = start, run = start;
        rowsBuilds[0].function(rectangle.data(), stride, count, rows, colour, uniform);
        rowBuilds[0].function(run.data(), int(start.size() / 4), colour, nullptr, uniform);
        for (std::size_t b = 1; b < rowBuilds.size(); ++b)
        {
          if (!MKernelTest::Required(rowBuilds[b].minimumLevel))
            continue;
          Pixels ours = start;
          rowsBuilds[b].function(ours.data(), stride, count, rows, colour, uniform);
          ASSERT_EQ(ours, rectangle) << name << ' ' << rowsBuilds[b].name << ' ' << count << " x " << rows
                                     << " uniform " << uniform;
          ours = start;
          rowBuilds[b].function(ours.data(), int(start.size() / 4), colour, nullptr, uniform);
          ASSERT_EQ(ours, run) << name << ' ' << rowBuilds[b].name << " run of " << start.size() / 4 << " uniform "
                               << uniform;
        }
      }
  };
  ForEachShapeKernel(check);
}

// One-weight runs at every weight (colour alpha 255, so the weight is the coverage given) give the Default build's
// bits in the wide builds, whose sixteen-pixel steps finish some rules on whole bytes: every byte value in every
// channel, alphas 0 and 255 among the others, colour channels of 0, 1, 254, 255 and between, and the pixels after the
// run untouched.
TEST(MPixelSpans, OneWeightRunsGiveTheDefaultBitsAtEveryWeight)
{
  constexpr int Count = 263, Guard = 2; // sixteen-pixel steps and a ragged last one
  Pixels start(std::size_t(Count + Guard) * 4);
  for (int i = 0; i < Count + Guard; ++i)
  {
    unsigned char* q = start.data() + 4 * i;
    q[0] = static_cast<unsigned char>(i);
    q[1] = static_cast<unsigned char>(255 - i);
    q[2] = static_cast<unsigned char>(i * 7);
    q[3] = static_cast<unsigned char>(i % 3 == 0 ? 255 : i % 3 == 1 ? 0 : i * 13);
  }
  auto const check = [&](char const* name, auto const& rowBuilds, auto const& rowsBuilds)
  {
    unsigned char const colours[][4] = {{0, 255, 128, 255}, {200, 120, 40, 255}, {255, 1, 254, 255}};
    for (auto const& colour : colours)
      for (unsigned uniform = 0; uniform < 256; ++uniform)
      {
        Pixels model = start;
        rowBuilds[0].function(model.data(), Count, colour, nullptr, uniform);
        for (std::size_t b = 1; b < rowsBuilds.size(); ++b)
        {
          if (!MKernelTest::Required(rowsBuilds[b].minimumLevel))
            continue;
          Pixels ours = start;
          rowsBuilds[b].function(ours.data(), 0, Count, 1, colour, uniform);
          ASSERT_EQ(ours, model) << name << ' ' << rowsBuilds[b].name << " colour " << int(colour[0]) << ' '
                                 << int(colour[1]) << ' ' << int(colour[2]) << " weight " << uniform;
        }
      }
  };
  ForEachShapeKernel(check);
}

// One-weight runs give the Default build's bits at every value of every colour channel (the wide builds take some
// rules' constants per channel value from tables), each against every byte value in every channel, at weights near
// both ends and between.
TEST(MPixelSpans, OneWeightRunsGiveTheDefaultBitsAtEveryColourValue)
{
  constexpr int Count = 263, Guard = 2;
  Pixels start(std::size_t(Count + Guard) * 4);
  for (int i = 0; i < Count + Guard; ++i)
  {
    unsigned char* q = start.data() + 4 * i;
    q[0] = static_cast<unsigned char>(i);
    q[1] = static_cast<unsigned char>(255 - i);
    q[2] = static_cast<unsigned char>(i * 7);
    q[3] = static_cast<unsigned char>(i * 13);
  }
  auto const check = [&](char const* name, auto const& rowBuilds, auto const& rowsBuilds)
  {
    for (int c = 0; c < 256; ++c)
      for (unsigned uniform : {1u, 2u, 127u, 128u, 254u, 255u})
      {
        unsigned char const colour[4] = {static_cast<unsigned char>(c), static_cast<unsigned char>(c + 85),
                                         static_cast<unsigned char>(c + 170), 255};
        Pixels model = start;
        rowBuilds[0].function(model.data(), Count, colour, nullptr, uniform);
        for (std::size_t b = 1; b < rowsBuilds.size(); ++b)
        {
          if (!MKernelTest::Required(rowsBuilds[b].minimumLevel))
            continue;
          Pixels ours = start;
          rowsBuilds[b].function(ours.data(), 0, Count, 1, colour, uniform);
          ASSERT_EQ(ours, model) << name << ' ' << rowsBuilds[b].name << " colour " << c << ' ' << (c + 85) % 256
                                 << ' ' << (c + 170) % 256 << " weight " << uniform;
        }
      }
  };
  ForEachShapeKernel(check);
}

// A one-weight Lighten or Darken rectangle of many rows gives the bits of the one-row form at every weight and
// brightest channel of the colour, every pixel value v in every row, black and (Lighten) lifted-past-twice pixels
// among them.
TEST(MPixelSpans, ValueRectanglesGiveTheOneRowBitsAtEveryWeight)
{
  constexpr int Width = 256, Rows = 9;
  Pixels start(std::size_t(Width) * Rows * 4);
  for (int y = 0; y < Rows; ++y)
    for (int x = 0; x < Width; ++x)
    {
      unsigned char* q = start.data() + 4 * (y * Width + x);
      q[y % 3] = static_cast<unsigned char>(x); // the brightest channel, v = x
      q[(y + 1) % 3] = static_cast<unsigned char>((x * (y + 2)) % (x + 1));
      q[(y + 2) % 3] = static_cast<unsigned char>((x * 3 + y) % (x + 1));
      q[3] = static_cast<unsigned char>(x ^ y);
    }
  auto const check = [&](char const* name, auto const& rowBuilds, auto const& rowsBuilds)
  {
    for (std::size_t b = 0; b < rowBuilds.size(); ++b)
    {
      if (!MKernelTest::Required(rowBuilds[b].minimumLevel))
        continue;
      for (int brightest : {0, 1, 100, 127, 200, 255})
        for (unsigned char alpha : {128, 255})
          for (unsigned uniform = 1; uniform < 256; ++uniform)
          {
            unsigned char const colour[4] = {static_cast<unsigned char>(brightest / 2),
                                             static_cast<unsigned char>(brightest),
                                             static_cast<unsigned char>(brightest / 3), alpha};
            Pixels model = start, ours = start;
            for (int y = 0; y < Rows; ++y)
              rowBuilds[b].function(model.data() + 4 * y * Width, Width, colour, nullptr, uniform);
            rowsBuilds[b].function(ours.data(), 4 * Width, Width, Rows, colour, uniform);
            ASSERT_EQ(ours, model) << name << ' ' << rowBuilds[b].name << " brightest " << brightest << " alpha "
                                   << int(alpha) << " uniform " << uniform;
          }
    }
  };
  check("Lighten", MKERNEL_TEST_BUILDS(MPixel_LightenShape), MKERNEL_TEST_BUILDS(MPixel_LightenShapeRows));
  check("Darken", MKERNEL_TEST_BUILDS(MPixel_DarkenShape), MKERNEL_TEST_BUILDS(MPixel_DarkenShapeRows));
}

namespace
{
  /// The processor's XINUSE bit of the upper vector halves (XGETBV with ECX = 1), or -1 where it cannot be read.
  int UpperHalvesInUse()
  {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d) || !(c & bit_OSXSAVE) || !__get_cpuid_count(0xd, 1, &a, &b, &c, &d) ||
        !(a & (1u << 2)))
      return -1;
    unsigned lo, hi;
    asm volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(1u));
    return int((lo >> 2) & 1);
  }
} // namespace

// Every shape kernel returns with the upper halves of the vector registers clear, in both forms and on every path
// (one-weight rectangles, weight 255, a coverage array): a return with them in use
// leaves the caller's next SSE code (a host's, a library's) waiting on the upper halves, several times slower.
TEST(MPixelSpans, ShapeKernelsReturnWithTheUpperVectorHalvesClear)
{
  if (UpperHalvesInUse() < 0)
  {
    if (MTest::OraclesRequired())
      FAIL() << "this processor does not report which state components are in use; VH_REQUIRE_ORACLES is set";
    GTEST_SKIP() << "this processor does not report which state components are in use";
  }
  constexpr int Width = 256, Rows = 16;
  Pixels const start = [] {
    std::mt19937 random(2207);
    return Random(random, Width * Rows, false);
  }();
  std::vector<unsigned char> coverage(Width);
  for (int i = 0; i < Width; ++i)
    coverage[std::size_t(i)] = static_cast<unsigned char>(i);
  auto const check = [&](char const* name, auto const& rowBuilds, auto const& rowsBuilds) {
    for (std::size_t b = 0; b < rowBuilds.size(); ++b)
    {
      if (!MKernelTest::Required(rowBuilds[b].minimumLevel))
        continue;
      for (unsigned alpha : {128u, 255u})
      {
        unsigned char const colour[4] = {200, 120, 40, static_cast<unsigned char>(alpha)};
        Pixels pixels = start;
        if (UpperHalvesInUse() == 1)
          asm volatile("vzeroupper"); // only reachable where the processor has the vector state
        rowsBuilds[b].function(pixels.data(), 4 * Width, Width, Rows, colour, 255);
        EXPECT_EQ(UpperHalvesInUse(), 0) << name << ' ' << rowsBuilds[b].name << " rows, alpha " << alpha;
        rowBuilds[b].function(pixels.data(), Width, colour, coverage.data(), 255);
        EXPECT_EQ(UpperHalvesInUse(), 0) << name << ' ' << rowBuilds[b].name << " coverage, alpha " << alpha;
      }
    }
  };
  ForEachShapeKernel(check);
}

// The blit kernels return with the upper vector halves clear too, over sources with transparent, opaque and mixed
// runs (every path of the 32-, 8- and 4-pixel steps), at operation alpha 255 and below it, with rows that continue
// one another and rows with gaps (the prefetching path).
TEST(MPixelSpans, SourceKernelsReturnWithTheUpperVectorHalvesClear)
{
  if (UpperHalvesInUse() < 0)
  {
    if (MTest::OraclesRequired())
      FAIL() << "this processor does not report which state components are in use; VH_REQUIRE_ORACLES is set";
    GTEST_SKIP() << "this processor does not report which state components are in use";
  }
  constexpr int Width = 203, Rows = 4, Gap = 3;
  std::mt19937 random(2208);
  Pixels const source = AlphaRuns(random, (Width + Gap) * Rows);
  Pixels const target = Random(random, (Width + Gap) * Rows, false);
  std::vector<unsigned char> amounts(std::size_t(3 * Width + 8));
  // Runs `call` on each build of a kernel that this processor can run, from clear upper halves, and checks them
  // right after it (nothing else runs between: `what` is made before).
  auto const each = [](char const* name, auto const& builds, std::string const& what, auto const& call) {
    for (auto const& build : builds)
      if (MKernelTest::Required(build.minimumLevel))
      {
        if (UpperHalvesInUse() == 1)
          asm volatile("vzeroupper"); // only reachable where the processor has the vector state
        call(build.function);
        EXPECT_EQ(UpperHalvesInUse(), 0) << name << ' ' << build.name << what;
      }
  };
  for (unsigned alpha : {200u, 255u})
  {
    std::string const at = " alpha " + std::to_string(alpha);
    Pixels d = target;
    each("AlphaBlendSource", MKERNEL_TEST_BUILDS(MPixel_AlphaBlendSource), at,
         [&](auto f) { f(d.data(), source.data(), Width, alpha); });
    each("AddSource", MKERNEL_TEST_BUILDS(MPixel_AddSource), at,
         [&](auto f) { f(d.data(), source.data(), Width, alpha); });
    for (int gap : {0, Gap})
    {
      std::ptrdiff_t const stride = 4 * (Width + gap);
      each("AddSourceRows", MKERNEL_TEST_BUILDS(MPixel_AddSourceRows), at + " gap " + std::to_string(gap),
           [&](auto f) { f(d.data(), stride, source.data(), stride, Width, Rows, alpha); });
    }
    each("AddAmounts", MKERNEL_TEST_BUILDS(MPixel_AddAmounts), at,
         [&](auto f) { f(amounts.data(), source.data(), Width, alpha); });
  }
  Pixels d = target;
  each("AddSaturated", MKERNEL_TEST_BUILDS(MPixel_AddSaturated), "",
       [&](auto f) { f(d.data(), 4 * Width, amounts.data(), 0, Width, 1); });
}

TEST(MPixelSpans, CopyMovesExactlyTheRunInEveryBuild)
{
  std::mt19937 random(2204);
  for (auto const& build : MKERNEL_TEST_BUILDS(MPixel_Copy))
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    for (int count : MKernelTest::BlockCounts())
      for (int offset : {0, 1, 3}) // unaligned starts
      {
        Pixels const source = Random(random, count + 4, false);
        Pixels const target = Random(random, count + 4, false);
        Pixels ours = target;
        build.function(ours.data() + 4 * offset, source.data() + 4, count);
        Pixels model = target;
        std::copy(source.begin() + 4, source.begin() + 4 + 4 * count, model.begin() + 4 * offset);
        ASSERT_EQ(ours, model) << build.name << " count " << count << " offset " << offset;
      }
    Pixels untouched(8, 7);
    Pixels const source(8, 1);
    build.function(untouched.data(), source.data(), -3);
    EXPECT_EQ(untouched, Pixels(8, 7)) << build.name;
  }
}

// One row of bilinear samples against the two-step rule written out channel by channel (the edge weights 0 and 255
// take the pixel, any other mixes p × (255 − w) + q × w >> 8; then the rows mix at wy), in every build, one row and
// two, at every length across the 4- and 8-pixel steps, the cells reaching the rows' last pair, nothing written
// past the run. The rows are exactly `Width` pixels, so a read past them shows under the address sanitizer.
TEST(MPixelSpans, BilinearRowGivesTheTwoStepRuleInEveryBuild)
{
  auto const mix = [](unsigned p, unsigned q, unsigned w) {
    return w == 0 ? p : w == 255 ? q : (p * (255u - w) + q * w) >> 8;
  };
  auto const spread = [](unsigned v) { return std::uint64_t(v) * 0x0001000100010001ull; };
  constexpr int Width = 37, Guard = 3;
  std::mt19937 random(2205);
  for (auto const& build : MKERNEL_TEST_BUILDS(MPixel_BilinearRow))
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    for (int count : MKernelTest::BlockCounts())
      for (bool two : {false, true})
      {
        Pixels const upper = Random(random, Width, false), lower = Random(random, Width, false);
        std::vector<int> cell(static_cast<std::size_t>(count));
        std::vector<unsigned> weight(static_cast<std::size_t>(count));
        std::vector<std::uint64_t> factors(2 * std::size_t(count));
        for (int i = 0; i < count; ++i)
        {
          cell[std::size_t(i)] = i % 7 == 3 ? Width - 2 : int(random() % (Width - 1));
          unsigned const w = i % 5 == 1 ? 0u : i % 5 == 2 ? 255u : unsigned(random() & 255);
          weight[std::size_t(i)] = w;
          factors[std::size_t(i)] = spread(w == 0 ? 256 : w == 255 ? 0 : 255 - w);
          factors[std::size_t(count + i)] = spread(w == 0 ? 0 : w == 255 ? 256 : w);
        }
        unsigned const wy = 1 + unsigned(random() % 254);
        Pixels const before = Random(random, count + Guard, false);
        Pixels ours = before, model = before;
        for (int i = 0; i < count; ++i)
          for (int k = 0; k < 4; ++k)
          {
            std::size_t const at = std::size_t(cell[std::size_t(i)]) * 4 + std::size_t(k);
            unsigned const w = weight[std::size_t(i)];
            unsigned const top = mix(upper[at], upper[at + 4], w), bottom = mix(lower[at], lower[at + 4], w);
            model[std::size_t(i) * 4 + std::size_t(k)] =
              static_cast<unsigned char>(two ? (top * (255u - wy) + bottom * wy) >> 8 : top);
          }
        build.function(ours.data(), upper.data(), two ? lower.data() : nullptr, cell.data(), factors.data(), count,
                       wy);
        ASSERT_EQ(ours, model) << build.name << " count " << count << (two ? " two rows" : " one row");
      }
  }
}

// Bilinear samples at scattered cells against the two-step rule written out channel by channel (each weight 0 or 255
// takes the pixel or row itself, any other mixes p × (255 − w) + q × w >> 8), in every build, at every length across
// the 4- and 8-pixel steps, with cells on the last column pair and the last row pair and nothing written past the
// run. The bitmap is exactly Width × Height pixels, so a read past it shows under the address sanitizer.
TEST(MPixelSpans, BilinearPointsGiveTheTwoStepRuleInEveryBuild)
{
  auto const mix = [](unsigned p, unsigned q, unsigned w) {
    return w == 0 ? p : w == 255 ? q : (p * (255u - w) + q * w) >> 8;
  };
  auto const weight = [](std::mt19937& random, int i, int phase) {
    int const k = (i + phase) % 7;
    return k == 1 ? 0 : k == 2 ? 255 : k == 3 ? 1 : k == 4 ? 254 : int(random() & 255);
  };
  constexpr int Width = 13, Height = 9, Guard = 3;
  std::mt19937 random(2206);
  Pixels const bitmap = Random(random, Width * Height, false);
  for (auto const& build : MKERNEL_TEST_BUILDS(MPixel_BilinearPoints))
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    for (int count : MKernelTest::BlockCounts())
    {
      std::size_t const n = static_cast<std::size_t>(count);
      std::vector<int> cellX(n), cellY(n), weightX(n), weightY(n);
      for (int i = 0; i < count; ++i)
      {
        cellX[std::size_t(i)] = i % 6 == 2 ? Width - 2 : int(random() % (Width - 1));
        cellY[std::size_t(i)] = i % 5 == 3 ? Height - 2 : int(random() % (Height - 1));
        weightX[std::size_t(i)] = weight(random, i, 0);
        weightY[std::size_t(i)] = weight(random, i, 3);
      }
      Pixels const before = Random(random, count + Guard, false);
      Pixels ours = before, model = before;
      for (int i = 0; i < count; ++i)
        for (int k = 0; k < 4; ++k)
        {
          std::size_t const at =
            (std::size_t(cellY[std::size_t(i)]) * Width + std::size_t(cellX[std::size_t(i)])) * 4 + std::size_t(k);
          unsigned const wx = unsigned(weightX[std::size_t(i)]), wy = unsigned(weightY[std::size_t(i)]);
          unsigned const top = mix(bitmap[at], bitmap[at + 4], wx);
          unsigned const bottom = mix(bitmap[at + Width * 4], bitmap[at + Width * 4 + 4], wx);
          model[std::size_t(i) * 4 + std::size_t(k)] = static_cast<unsigned char>(mix(top, bottom, wy));
        }
      build.function(ours.data(), bitmap.data(), Width, cellX.data(), cellY.data(), weightX.data(), weightY.data(),
                     count);
      ASSERT_EQ(ours, model) << build.name << " count " << count;
    }
  }
}

// The fill sets exactly its rows' pixels to the word, its byte 0 first, in every build: lengths across the 4-, 8-,
// 16- and 32-pixel steps, rows starting at every offset from a vector boundary (the stride moves each row 12 bytes
// on) and off whole pixels, the bytes between the rows and after the last row untouched; no rows and no pixels touch
// nothing.
TEST(MPixelSpans, FillRowsSetsEveryPixelOfItsRowsAlone)
{
  std::mt19937 random(2211);
  std::uint32_t const word = 0x80c87828u;
  unsigned char const bytes[4] = {0x28, 0x78, 0xc8, 0x80};
  for (auto const& build : MKERNEL_TEST_BUILDS(MPixel_FillRows))
  {
    if (!MKernelTest::Required(build.minimumLevel))
      continue;
    for (int count : MKernelTest::BlockCounts())
      for (int rows : {0, 1, 3, 9})
        for (int offset : {0, 4, 1})
        {
          int const stride = 4 * count + 12; // three pixels past each row
          Pixels const start = Random(random, (stride / 4) * rows + 12, false);
          Pixels model = start;
          for (int y = 0; y < rows; ++y)
            for (int i = 0; i < count; ++i)
              std::copy(bytes, bytes + 4, model.begin() + offset + y * stride + 4 * i);
          Pixels ours = start;
          build.function(ours.data() + offset, stride, count, rows, word);
          ASSERT_EQ(ours, model) << build.name << " count " << count << " rows " << rows << " offset " << offset;
        }
  }
}
