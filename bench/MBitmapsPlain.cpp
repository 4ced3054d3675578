/*
 * Both loops recolour pixels in place and do nothing for a count of zero or less; one mixes in
 * integers itself, the other leaves each pixel to MColor::Colorize.
 */
#include "MBitmapsPlain.h"

namespace BitmapsPlain
{
  void ColorizeHue(MColor* pixels, long long count, MColor target)
  {
    unsigned char th, ts, tv;
    target.GetHSV(th, ts, tv);
    unsigned const a = target.A, ia = 255 - a;
    for (long long i = 0; i < count; ++i)
    {
      MColor& p = pixels[i];
      unsigned char ph, ps, pv;
      p.GetHSV(ph, ps, pv);
      MColor t = target;
      t.SetHSV(th, ps, pv);
      // The weights sum to 255 but the shift divides by 256: 200 in both colours gives 200 * 255
      // >> 8 = 199. The pixel keeps its own alpha.
      p = MColor(static_cast<unsigned char>((p.R * ia + t.R * a) >> 8),
                 static_cast<unsigned char>((p.G * ia + t.G * a) >> 8),
                 static_cast<unsigned char>((p.B * ia + t.B * a) >> 8), p.A);
    }
  }

  void ColorizeBrightness(MColor* pixels, long long count, MColor target)
  {
    for (long long i = 0; i < count; ++i)
      pixels[i].Colorize(target, 0, 1, MColorizationBrightnessAlgorithm::FullBrightness);
  }
} // namespace BitmapsPlain
