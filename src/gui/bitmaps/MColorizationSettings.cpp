/*
 * Loads and saves the recolouring settings of a bitmap, turns them into a text key and applies
 * them to a bitmap's pixels. Store moves the fields through one XML item in either direction, and
 * GetID writes the same fields as text. MBitmap::Colorize reads the settings without changing
 * them: it recolours towards the target colour first, then runs the contrast, brightness, hue and
 * saturation adjustments on the result.
 */
#include "gui/bitmaps/MColorizationSettings.h"

#include "data/xml/MXmlStore.h"
#include "gui/bitmaps/MBitmap.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

namespace
{
  // The negated comparison makes NaN count as different, because a NaN distance is never below
  // 1e-10.
  bool Differs(double value, double defaultValue) noexcept { return !(std::fabs(value - defaultValue) < 1e-10); }
} // namespace

bool MColorizationSettings::HasAdjustments() const noexcept
{
  return Differs(AdjustBrightness, 0.0) || Differs(AdjustContrast, 1.0) || Differs(AdjustSaturation, 0.0) ||
         Differs(AdjustHue, 0.0);
}

void MColorizationSettings::Store(MXmlStore& store)
{
  MXmlItem& item = store.GetItem();
  store.Store("ColorizeEnable", ColorizeEnable, char(0));
  // The colour travels as text: saving writes this string, while loading overwrites it, which is
  // why it is parsed back only on load.
  MStringT<60> color = Colorize.GetString();
  store.Store("Colorize", color, DefaultColor.GetString());
  if (store.IsLoading())
    Colorize.ParseString(color);
  store.Store("ColorizeSaturation", ColorizeSaturation, char(0));
  store.Store("ColorizeBrightness", ColorizeBrightness, char(0));
  store.Store("AdjustBrightness", AdjustBrightness, 0.0);
  store.Store("AdjustContrast", AdjustContrast, 1.0);
  store.Store("AdjustSaturation", AdjustSaturation, 0.0);
  store.Store("AdjustHue", AdjustHue, 0.0);
  if (store.IsSaving())
  {
    int const index = int(ColorizeAlgorithm);
    if (index > 0 && index < MColorizationBrightnessAlgorithm::Count)
      item.SetAttribute("ColorizeAlgorithm", MStringT<60>(MColorizationBrightnessAlgorithm::Names[index]));
    return;
  }
  // Set before the attribute is looked at, so a missing or unknown name does not leave the
  // algorithm of an earlier load in place.
  ColorizeAlgorithm = MColorizationBrightnessAlgorithm::FullBrightness;
  if (item.HasAttribute("ColorizeAlgorithm"))
  {
    auto const parsed = MColorizationBrightnessAlgorithm::ParseString(item.GetAttribute().GetString());
    if (int(parsed) >= 1 && int(parsed) < MColorizationBrightnessAlgorithm::Count)
      ColorizeAlgorithm = parsed;
  }
}

MStringT<60> MColorizationSettings::GetID() const
{
  MStringT<60> const color = Colorize.GetString();
  std::string id;
  for (int i = 0; i < color.GetLength(); ++i)
    id += char(color[i]); // hexadecimal digits: ASCII
  if (ColorizeEnable)
  {
    // The four values are written together or not at all: with only a hue of 0.25 set, the key
    // gains 0.0000, 1.0000, 0.0000 and 0.2500.
    if (HasAdjustments())
      for (double v : {AdjustBrightness, AdjustContrast, AdjustSaturation, AdjustHue})
      {
        char text[64];
        // Tiny values and negative zero print as 0.0000, since -0.0 equals 0.0 but would otherwise
        // print with a minus sign and give equal settings different keys.
        std::snprintf(text, sizeof text, "%.4f", std::fabs(v) < 1e-6 ? 0.0 : v);
        id += text;
      }
    if (ColorizeSaturation || ColorizeBrightness)
      id += std::to_string(int(ColorizeSaturation)) + std::to_string(int(ColorizeBrightness));
    if (ColorizeAlgorithm != 0)
      id += std::to_string(int(ColorizeAlgorithm));
  }
  return MStringT<60>(id.c_str());
}

void MBitmap::Colorize(MColorizationSettings const& settings) noexcept
{
  if (!settings.IsColorizing())
    return;
  MColor const target = settings.Colorize;
  if (HasPixels())
  {
    // A palletized bitmap is recoloured through its 256 palette entries, so its pixel indices stay
    // as they are.
    MColor* colors = m_palletized ? GetPalette()->Entries : GetPixels();
    long long const count = m_palletized ? 256 : (long long)m_width * m_height;
    char const cs = settings.ColorizeSaturation, cb = settings.ColorizeBrightness;
    if (cb)
      for (long long i = 0; i < count; ++i)
        colors[i].Colorize(target, cs, cb, settings.ColorizeAlgorithm);
    else if (target.A != 0)
    {
      unsigned char th, ts, tv;
      target.GetHSV(th, ts, tv);
      // The weights add up to 255 but the shift divides by 256, so a mix comes out slightly dark:
      // two channels of 200 at alpha 128 give 199. Full alpha therefore takes the target directly.
      unsigned const a = target.A, ia = 255u - a;
      // Skins hold long runs of one colour: the last colour's result is kept. The pixel's saturation and value are
      // those of MColor::GetHSV, without its hue, which this step does not use.
      std::uint32_t lastKey = 0xFFFFFFFF;
      MColor lastResult;
      for (long long i = 0; i < count; ++i)
      {
        MColor& p = colors[i];
        // The key uses 24 bits, so it can't equal the initial lastKey and the first pixel is
        // computed. Alpha is left out and put back from each pixel below.
        std::uint32_t const key = std::uint32_t(p.R) | std::uint32_t(p.G) << 8 | std::uint32_t(p.B) << 16;
        if (key != lastKey)
        {
          int const pv = std::max({p.R, p.G, p.B});
          int const d = pv - std::min({p.R, p.G, p.B});
          // Black has a maximum of 0, and the test for d keeps it from dividing by zero. For (200,
          // 100, 50), d is 150 and the saturation 150 * 255 / 200 = 191.
          int const ps = d == 0 ? 0 : d * 255 / pv;
          MColor t = target;
          t.SetHSV(th, cs ? ts : static_cast<unsigned char>(ps), static_cast<unsigned char>(pv));
          lastResult = a == 255 ? t
                                : MColor(static_cast<unsigned char>((p.R * ia + t.R * a) >> 8),
                                         static_cast<unsigned char>((p.G * ia + t.G * a) >> 8),
                                         static_cast<unsigned char>((p.B * ia + t.B * a) >> 8));
          lastKey = key;
        }
        p = MColor(lastResult.R, lastResult.G, lastResult.B, p.A);
      }
    }
  }
  AdjustContrastBrightness(settings.AdjustContrast, settings.AdjustBrightness);
  AdjustHSV(settings.AdjustHue, settings.AdjustSaturation, 0.0);
  SetChanged(true);
}
