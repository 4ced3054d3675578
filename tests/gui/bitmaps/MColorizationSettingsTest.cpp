// Colourisation settings: what they store, their ID texts, and how they recolour pixels and palettes.
#include "gui/bitmaps/MColorizationSettings.h"

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "gui/bitmaps/MBitmap.h"
#include "kernel/strings/MStringUtf8.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace
{
  // Gives UTF-8, so that the tests can compare with plain literals.
  std::string Text(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }

  // Store works in both directions: with mode 0 it reads the item into the settings, with Saving
  // it writes them. A missing attribute sets its field to the default, so the 9 must not survive.
  MColorizationSettings Loaded(MXmlItem& item)
  {
    MColorizationSettings s;
    s.ColorizeEnable = 9; // overwritten by the load
    MXmlStore store(0, item);
    s.Store(store);
    return s;
  }

  // The alpha is random too, so a lost or mixed alpha shows up in comparisons.
  MBitmap Random(unsigned seed)
  {
    MBitmap b(MVector2DT<int>(16, 8));
    std::mt19937 rng(seed);
    for (int i = 0; i < 16 * 8; ++i)
      b.GetPixels()[i] = MColor((unsigned char)rng(), (unsigned char)rng(), (unsigned char)rng(), (unsigned char)rng());
    return b;
  }

  // The comparison is exact and includes the alpha. Both bitmaps must hold plain pixels, since
  // GetPixels is null for a palletised one.
  bool Same(MBitmap const& a, MBitmap const& b)
  {
    for (int i = 0; i < a.GetWidth() * a.GetHeight(); ++i)
      if (!(a.GetPixels()[i] == b.GetPixels()[i]))
        return false;
    return a.GetSize() == b.GetSize();
  }
} // namespace

TEST(MColorizationSettingsTest, DefaultsStoreNothingHaveTheColourAsIDAndChangeNothing)
{
  MColorizationSettings defaults;
  MXmlItem item("image");
  MXmlStore save(MXmlStore::Saving, item);
  defaults.Store(save);
  // Defaults write no attribute, and the item without attributes loads back as defaults.
  EXPECT_EQ(item.GetAttributeCount(), 0);
  EXPECT_EQ(Loaded(item), MColorizationSettings());
  EXPECT_EQ(Text(defaults.GetID()), "800000FF");
  EXPECT_FALSE(defaults.IsColorizing());

  MBitmap b = Random(1), before(b);
  // A newly created bitmap counts as changed, so the flag is lowered first; neither Colorize call
  // below may raise it.
  b.SetChanged(false);
  b.Colorize(defaults);
  EXPECT_TRUE(Same(b, before));
  EXPECT_FALSE(b.IsChanged());
  MColorizationSettings enabledTransparent;
  // Colourising is on, yet alpha 0 gives the colour no weight and the adjustments are neutral, so
  // the bitmap must stay unflagged.
  enabledTransparent.ColorizeEnable = 1;
  enabledTransparent.Colorize.A = 0;
  b.Colorize(enabledTransparent);
  EXPECT_FALSE(b.IsChanged());
}

TEST(MColorizationSettingsTest, IDsAndStoredAttributes)
{
  // The ID starts with the colour as RRGGBBAA. With colourising on and a number away from neutral
  // (contrast 1, the others 0), the four numbers follow with four decimals each, then both
  // switches and the algorithm as digits, left out in the first row where they are all 0. The
  // second row reads 3366CCFF, 0.0000, 1.2000, 0.0000, 0.0000, 011. In the fourth, -1e-8 appears
  // as 0.0000 without a minus sign.
  struct Case
  {
    char enable;
    MColor color;
    double brightness, contrast, saturation, hue;
    char cs, cb;
    int algorithm;
    char const* id;
  } const cases[] = {
    {1, {255, 0, 0, 255}, 0.1, 1, 0, 0, 0, 0, 0, "FF0000FF0.10001.00000.00000.0000"},
    {1, {0x33, 0x66, 0xCC, 255}, 0, 1.2, 0, 0, 0, 1, 1, "3366CCFF0.00001.20000.00000.0000011"},
    {0, {0x33, 0x66, 0xCC, 255}, 0.5, 1.2, 0, 0, 1, 1, 1, "3366CCFF"},
    {1, {1, 2, 3, 4}, 0, 1, -1e-8, 0.25, 1, 0, 2, "010203040.00001.00000.00000.2500102"},
    {1, {1, 2, 3, 4}, 0, 1, 0, 0, 0, 0, 0, "01020304"},
  };
  for (auto const& c : cases)
  {
    MColorizationSettings s;
    s.ColorizeEnable = c.enable;
    s.Colorize = c.color;
    s.AdjustBrightness = c.brightness;
    s.AdjustContrast = c.contrast;
    s.AdjustSaturation = c.saturation;
    s.AdjustHue = c.hue;
    s.ColorizeSaturation = c.cs;
    s.ColorizeBrightness = c.cb;
    s.ColorizeAlgorithm = MColorizationBrightnessAlgorithm::Enum(c.algorithm);
    EXPECT_EQ(Text(s.GetID()), c.id);
    MXmlItem item("image");
    MXmlStore save(MXmlStore::Saving, item);
    s.Store(save);
    // Storing keeps more than the ID does: the disabled row's ID is the colour alone, yet its
    // numbers and switches have to load back.
    EXPECT_EQ(Loaded(item), s) << c.id;
  }

  // What is written, and nothing more.
  MColorizationSettings s;
  // These four fields differ from their defaults, hence the four attributes counted below.
  s.ColorizeEnable = 1;
  s.Colorize = MColor(0x33, 0x66, 0xCC, 0x80);
  s.AdjustContrast = 1.2;
  s.ColorizeAlgorithm = MColorizationBrightnessAlgorithm::BrightnessOnlySaturated;
  MXmlItem item("image");
  MXmlStore save(MXmlStore::Saving, item);
  s.Store(save);
  EXPECT_EQ(item.GetAttributeCount(), 4);
  // HasAttribute also selects the attribute that GetAttribute then returns, so the two calls must
  // stay together. The ASSERT stops the test when there is nothing to read.
  ASSERT_TRUE(item.HasAttribute("Colorize"));
  EXPECT_EQ(Text(item.GetAttribute().GetString()), "3366CC80");
  ASSERT_TRUE(item.HasAttribute("ColorizeAlgorithm"));
  EXPECT_EQ(Text(item.GetAttribute().GetString()), "Brightness only saturated");
  EXPECT_FALSE(item.HasAttribute("AdjustBrightness"));

  // Odd values load without failing.
  struct Odd
  {
    // Letter case does not matter in the algorithm's name, and an unknown text gives 0.
    char const* algorithm;
    int expected;
  } const odd[] = {{"Brightness Only Saturated", 2}, {"BRIGHTNESS ONLY SATURATED", 2}, {"Full brightness", 0},
                   {"Linear brightness", 1}, {"no such thing", 0}, {"", 0}};
  for (auto const& o : odd)
  {
    MXmlItem loaded("image");
    loaded.SetAttribute("ColorizeAlgorithm", MStringT<60>(o.algorithm));
    // This is no hexadecimal colour and loads as opaque black. ColorizeEnable has no attribute and
    // falls to 0, although Loaded starts it at 9.
    loaded.SetAttribute("Colorize", MStringT<60>("xyz"));
    MColorizationSettings l = Loaded(loaded);
    EXPECT_EQ(int(l.ColorizeAlgorithm), o.expected) << o.algorithm;
    EXPECT_EQ(l.Colorize, MColor(0, 0, 0, 255));
    EXPECT_EQ(l.ColorizeEnable, 0);
  }
}

TEST(MColorizationSettingsTest, ColorizingRecoloursPixelsOrOnlyThePalette)
{
  MBitmap const source = Random(3);
  // Alpha 0: the colourise step leaves every pixel; the contrast still applies.
  MColorizationSettings contrastOnly;
  contrastOnly.ColorizeEnable = 1;
  contrastOnly.Colorize = MColor(0, 255, 0, 0);
  contrastOnly.AdjustContrast = 1.2;
  MBitmap a(source), b(source);
  a.Colorize(contrastOnly);
  // The contrast step called directly; an equal result shows that Colorize runs the same step even
  // when its colour has no weight.
  b.AdjustContrastBrightness(1.2, 0.0);
  EXPECT_TRUE(Same(a, b));

  // Full strength, no switches: hue from the colour, saturation and value from the pixel.
  MColorizationSettings hueOnly;
  hueOnly.ColorizeEnable = 1;
  hueOnly.Colorize = MColor(0, 0, 255, 255); // hue 170
  MBitmap c(source);
  c.SetChanged(false);
  c.Colorize(hueOnly);
  EXPECT_TRUE(c.IsChanged());
  for (int i = 0; i < 16 * 8; ++i)
  {
    MColor const p = source.GetPixels()[i], q = c.GetPixels()[i];
    unsigned char ph, ps, pv, qh, qs, qv;
    p.GetHSV(ph, ps, pv);
    q.GetHSV(qh, qs, qv);
    EXPECT_EQ(q.A, p.A);
    EXPECT_EQ(qv, pv);
    // At low saturation the hue read back from bytes is unreliable: with the channels 2 apart, one
    // rounding step moves it by about 42.5 / 2 = 21. Such pixels are left out.
    if (qs > 40)
    {
      EXPECT_NEAR(qh, 170, 3) << i;
    }
  }
  // Against the rule spelled out with the byte HSV of MColor, for both settings of the saturation switch and a
  // partial strength, over random pixels with runs of one colour.
  MBitmap runs(source);
  // Pixels 1, 4, 7 and so on repeat the colour before them, but with alpha 7. A result carried
  // over from the neighbour must not bring the neighbour's alpha along.
  for (int i = 1; i < 16 * 8; i += 3)
    runs.GetPixels()[i] = MColor(runs.GetPixels()[i - 1].R, runs.GetPixels()[i - 1].G, runs.GetPixels()[i - 1].B, 7);
  for (char saturation : {char(0), char(1)})
  {
    MColorizationSettings partial;
    partial.ColorizeEnable = 1;
    partial.Colorize = MColor(0x20, 0xA0, 0x50, 150);
    partial.ColorizeSaturation = saturation;
    MBitmap e(runs);
    e.Colorize(partial);
    unsigned char th, ts, tv;
    partial.Colorize.GetHSV(th, ts, tv);
    for (int i = 0; i < 16 * 8; ++i)
    {
      MColor const p = runs.GetPixels()[i];
      unsigned char ph, ps, pv;
      p.GetHSV(ph, ps, pv);
      MColor t = partial.Colorize;
      // The switch decides whose saturation counts; the hue comes from the settings' colour and
      // the value from the pixel in both cases.
      t.SetHSV(th, saturation ? ts : ps, pv);
      // Strength 150 leaves the pixel a weight of 255 - 150 = 105. The weights add up to 255 but
      // the shift divides by 256, so 200 mixed with 200 gives 51000 >> 8 = 199. The alpha stays
      // the pixel's own.
      MColor const expected((unsigned char)((p.R * 105 + t.R * 150) >> 8), (unsigned char)((p.G * 105 + t.G * 150) >> 8),
                            (unsigned char)((p.B * 105 + t.B * 150) >> 8), p.A);
      EXPECT_EQ(e.GetPixels()[i], expected) << i;
    }
  }

  // The brightness switch goes through the colour's own recolouring, pixel by pixel.
  MColorizationSettings bright;
  bright.ColorizeEnable = 1;
  bright.Colorize = MColor(0x33, 0x66, 0xCC, 200);
  bright.ColorizeBrightness = 1;
  bright.ColorizeAlgorithm = MColorizationBrightnessAlgorithm::LinearBrightness;
  MBitmap d(runs);
  d.Colorize(bright);
  for (int i = 0; i < 16 * 8; ++i)
  {
    MColor expected = runs.GetPixels()[i];
    // The 0 and 1 are the saturation and brightness switches, matching the settings in bright.
    expected.Colorize(bright.Colorize, 0, 1, MColorizationBrightnessAlgorithm::LinearBrightness);
    EXPECT_EQ(d.GetPixels()[i], expected);
  }

  MPalette palette;
  for (int i = 0; i < 256; ++i)
    palette.Entries[i] = MColor((unsigned char)i, (unsigned char)(i / 2), 30, 255);
  MBitmap indexed;
  indexed.CreatePalletized(MVector2DT<int>(4, 1), palette);
  // The pixels use entries 0, 60, 120 and 180.
  for (int i = 0; i < 4; ++i)
    indexed.GetIndices()[i] = (unsigned char)(60 * i);
  indexed.Colorize(hueOnly);
  ASSERT_TRUE(indexed.IsPalletized());
  for (int i = 0; i < 4; ++i)
    EXPECT_EQ(indexed.GetIndices()[i], 60 * i);
  // Entry 200 is used by no index, so its match with a recoloured single pixel shows that unused
  // entries are recoloured too.
  MBitmap single(MVector2DT<int>(1, 1));
  single.GetPixels()[0] = palette.Entries[200];
  single.Colorize(hueOnly);
  EXPECT_EQ(indexed.GetPalette()->Entries[200], single.GetPixel(0, 0));
}
