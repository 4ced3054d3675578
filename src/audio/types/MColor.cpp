/*
 * Converts colours between RGB and hue, saturation and value, mixes them by alpha, and reads and
 * writes them as text. CopyS and CopyV split both colours with GetHSV, swap one component, rebuild
 * with the byte SetHSV and blend through MixTowards. Colorize makes its own split, sharing HueOf
 * with GetHSV, because it needs the components of both colours as ints for its brightness
 * formulas. The only shared data are constant tables, and a blend's weight comes from the other
 * colour's alpha while the changed pixel keeps its own.
 */
#include "audio/types/MColor.h"

#include "values/MKeywordResolver.h"

#include <algorithm>
#include <cmath>
#include <climits>
#include <cstdint>

// Indexed by the enum value, so the order must follow Enum. The names are what gets stored: a
// reworded one no longer matches older text, which then reads as Fallback.
char const* const MColorizationBrightnessAlgorithm::Names[3] = {
    "Full brightness", "Linear brightness", "Brightness only saturated"};

MColorizationBrightnessAlgorithm::Enum MColorizationBrightnessAlgorithm::ParseString(MStringT<60> const& text)
{
  return MParseKeyword<MColorizationBrightnessAlgorithm>(text, Fallback);
}

void MColor::SetHSV(unsigned char hue, unsigned char saturation, unsigned char value) noexcept
{
  if (saturation == 0)
  {
    R = G = B = value;
    return;
  }
  // Six sectors of 256 steps each; the +1 terms let the shifts by 8 reach full scale (255 * 256 / 256).
  unsigned h6 = unsigned(hue) * 6;
  // The high bits pick the sector, the low byte is the position inside it. Hue 85 gives h6 = 510,
  // so sector 1 and f = 254; at full saturation and value q is 1 and the result is (1, 255, 0).
  // The largest hue, 255, gives 1530, still sector 5.
  unsigned sector = h6 >> 8;
  unsigned f = h6 & 0xFF;
  unsigned v = value;
  unsigned v1 = v + 1;
  unsigned s1 = unsigned(saturation) + 1;
  auto byte = [](unsigned x) { return static_cast<unsigned char>(x); };
  unsigned p = ((255 - saturation) * v1) >> 8;
  // This bit is the sector's parity: in even sectors the middle channel rises with f (t), in odd
  // ones it falls (q).
  if ((h6 & 0x100) == 0)
  {
    unsigned t = ((255 - (((255 - f) * s1) >> 8)) * v1) >> 8;
    if (sector == 0)
      R = byte(v), G = byte(t), B = byte(p);
    else if (sector == 2)
      R = byte(p), G = byte(v), B = byte(t);
    else
      R = byte(t), G = byte(p), B = byte(v);
  }
  else
  {
    unsigned q = ((255 - ((s1 * f) >> 8)) * v1) >> 8;
    if (sector == 1)
      R = byte(q), G = byte(v), B = byte(p);
    else if (sector == 3)
      R = byte(p), G = byte(q), B = byte(v);
    else
      R = byte(v), G = byte(p), B = byte(q);
  }
}

void MColor::SetHSV(float hue, float saturation, float value) noexcept
{
  auto channel = [](float x) {
    // Ties to even, as the default rounding mode does; the low byte is stored.
    return static_cast<unsigned char>(static_cast<long long>(std::nearbyint(x * 255.0f)));
  };
  // Tested before the hue, so a grey is set even when the hue is out of range or NaN.
  if (saturation == 0.0f)
  {
    R = G = B = static_cast<unsigned char>(static_cast<int>(value * 255.0f));
    return;
  }
  float h6 = hue * 6.0f;
  if (!(h6 >= 0.0f && h6 < 6.0f))
    return; // also refuses NaN
  // Truncation is a floor here because h6 is not negative. Hue 0.25 with saturation and value 1
  // gives h6 = 1.5, i = 1, f = 0.5 and q = 0.5, stored as (128, 255, 0).
  int i = static_cast<int>(h6);
  float f = h6 - float(i);
  float p = (1.0f - saturation) * value;
  float r, g, b;
  if ((i & 1) == 0)
  {
    float t = ((f - 1.0f) * saturation + 1.0f) * value;
    if (i == 0)
      r = value, g = t, b = p;
    else if (i == 2)
      r = p, g = value, b = t;
    else
      r = t, g = p, b = value;
  }
  else
  {
    float q = (1.0f - f * saturation) * value;
    if (i == 1)
      r = q, g = value, b = p;
    else if (i == 3)
      r = p, g = q, b = value;
    else
      r = value, g = p, b = q;
  }
  R = channel(r);
  G = channel(g);
  B = channel(b);
}

namespace
{
  // The byte hue of a colour whose largest channel exceeds its smallest by d > 0 (red, then green wins ties).
  unsigned char HueOf(int r, int g, int b, int max, int d) noexcept
  {
    int hue;
    if (r == max)
      hue = (g - b) * 255 / (6 * d);
    else if (g == max)
      hue = 85 + (b - r) * 255 / (6 * d);
    else
      hue = 170 + (r - g) * 255 / (6 * d);
    // With red largest and blue above green the hue is negative, and the mask wraps it round the
    // circle: (255, 0, 255) gives -42, stored as 214.
    return static_cast<unsigned char>(hue & 0xFF);
  }
}

void MColor::GetHSV(unsigned char& hue, unsigned char& saturation, unsigned char& value) const noexcept
{
  int max = std::max({R, G, B});
  int min = std::min({R, G, B});
  int d = max - min;
  value = static_cast<unsigned char>(max);
  if (d == 0)
  {
    hue = saturation = 0;
    return;
  }
  // d > 0 implies max > 0, so black has already returned and the division cannot meet zero.
  saturation = static_cast<unsigned char>(d * 255 / max);
  hue = HueOf(R, G, B, max, d);
}

namespace
{
  void MixTowards(MColor& p, MColor t, unsigned a) noexcept
  {
    // The weights sum to 255 but the shift divides by 256, so a partial mix lands slightly low:
    // 255 mixed with 255 at weight 128 gives 254. The two early returns keep the end points exact.
    if (a == 0)
      return;
    if (a == 255)
    {
      p.R = t.R, p.G = t.G, p.B = t.B;
      return;
    }
    auto mix = [a](unsigned d, unsigned v) { return static_cast<unsigned char>((d * (255u - a) + v * a) >> 8); };
    p.R = mix(p.R, t.R), p.G = mix(p.G, t.G), p.B = mix(p.B, t.B);
  }
}

void MColor::CopyS(MColor c) noexcept
{
  unsigned char h, s, v, ch, cs, cv;
  GetHSV(h, s, v);
  c.GetHSV(ch, cs, cv);
  MColor copy = c;
  // SetHSV leaves alpha alone, so c.A is still the weight below. A grey destination has hue 0 and
  // therefore takes on red when c is saturated.
  copy.SetHSV(h, cs, v);
  MixTowards(*this, copy, c.A);
}

void MColor::CopyV(MColor c) noexcept
{
  unsigned char h, s, v, ch, cs, cv;
  GetHSV(h, s, v);
  c.GetHSV(ch, cs, cv);
  MColor copy = c;
  copy.SetHSV(h, s, cv);
  MixTowards(*this, copy, c.A);
}

MStringT<60> MColor::GetString() const
{
  static constexpr char Digits[] = "0123456789ABCDEF";
  char text[9];
  unsigned char const channels[4] = {R, G, B, A};
  for (int i = 0; i < 4; ++i)
  {
    text[2 * i] = Digits[channels[i] >> 4];
    text[2 * i + 1] = Digits[channels[i] & 15];
  }
  text[8] = 0;
  return MStringT<60>(text);
}

void MColor::ParseString(MStringT<60> const& text) noexcept
{
  std::uint64_t v = 0;
  int length = text.GetLength();
  for (int i = 0; i < length; ++i)
  {
    unsigned c = text[i];
    unsigned digit;
    if (c >= '0' && c <= '9')
      digit = c - '0';
    else if (c >= 'A' && c <= 'F')
      digit = c - 'A' + 10;
    else if (c >= 'a' && c <= 'f')
      digit = c - 'a' + 10;
    else
      break;
    v = v * 16 + digit; // wraps past 16 digits: only the low bytes count
  }
  auto byte = [v](int shift) { return static_cast<unsigned char>(v >> shift); };
  // The length is that of the whole text, not of the digits read. "FF8000" gives v = 0xFF8000 and
  // an opaque (255, 128, 0).
  if (length == 8)
    *this = MColor(byte(24), byte(16), byte(8), byte(0));
  else
    *this = MColor(byte(16), byte(8), byte(0), 255);
}

void MColor::Colorize(MColor target, char colorizeSaturation, char colorizeBrightness,
                      MColorizationBrightnessAlgorithm::Enum algorithm) noexcept
{
  int vP = std::max({R, G, B});
  int mP = std::min({R, G, B});
  int sP = vP == mP ? 0 : (vP - mP) * 255 / vP;
  int vT = std::max({target.R, target.G, target.B});
  int mT = std::min({target.R, target.G, target.B});
  int sT = 0;
  int hT = 0;
  if (vT != mT)
  {
    sT = (vT - mT) * 255 / vT;
    hT = HueOf(target.R, target.G, target.B, vT, vT - mT);
  }
  int v = vP;
  if (colorizeBrightness != 0)
  {
    switch (algorithm)
    {
    case MColorizationBrightnessAlgorithm::FullBrightness:
      // A dark target scales the value down, a bright one scales its distance from white. For vP =
      // 200, vT = 64 gives 101, vT = 128 leaves 200 and vT = 192 gives 228.
      v = vT < 128 ? ((vP + 1) * (2 * vT + 1)) >> 8 : 255 - (((256 - vP) * (511 - 2 * vT)) >> 8);
      break;
    case MColorizationBrightnessAlgorithm::LinearBrightness:
      // Adds vT - 128, limited to 0..255: 100 with vT = 64 gives 36.
      v = std::clamp(vP + vT, 128, 383) - 128;
      break;
    case MColorizationBrightnessAlgorithm::BrightnessOnlySaturated:
      // The shift grows with the square of the pixel's saturation, so greys keep their value. With
      // vT = 192 and sP = 255 it adds 127.
      v = std::clamp(vP + (vT - 128) * sP * sP / 32768, 0, 255);
      break;
    default:
      break;
    }
  }
  // Without the switch the pixel's own saturation scales the target's, so greys stay grey. A grey
  // target has sT = 0 and removes the colour either way.
  int s = colorizeSaturation != 0 ? sT : ((sP + 1) * sT) >> 8;
  // The by-value target becomes the recoloured pixel, so its components must be read before this;
  // its alpha survives as the weight.
  target.SetHSV(static_cast<unsigned char>(hT), static_cast<unsigned char>(s), static_cast<unsigned char>(v));
  int a = target.A;
  if (a == 0)
    return;
  if (a == 255)
  {
    R = target.R, G = target.G, B = target.B;
    return;
  }
  auto mix = [a](int p, int t) { return static_cast<unsigned char>((p * (255 - a) + t * a) >> 8); };
  R = mix(R, target.R);
  G = mix(G, target.G);
  B = mix(B, target.B);
}

MColor MColor::GetColorByPluginCategory(MStringT<60> const& category) noexcept
{
  struct Row
  {
    char const* Text;
    unsigned char R, G, B;
  };
  static constexpr Row Equal[] = {
      {"Dynamics", 127, 93, 0},    {"Distortion", 127, 0, 0},  {"Modulation", 0, 73, 127},
      {"Stereo", 0, 127, 125},     {"Spectral", 127, 0, 50},   {"Special", 127, 0, 0},
      {"Synthesis", 127, 42, 110}, {"Instrument", 127, 42, 110}, {"Pobrexa", 0, 73, 127},
      {"Studio", 0, 73, 127},      {"Guitar", 127, 0, 0},      {"Stomps Main", 0, 127, 27},
      {"Stomps FX", 127, 93, 0},
  };
  static constexpr Row Contained[] = {
      {"Reverb", 114, 127, 0},    {"Delay", 114, 127, 0}, {"EQ", 0, 127, 27},      {"Generator", 127, 42, 110},
      {"Filter", 0, 127, 27},     {"Saturation", 127, 0, 0}, {"Limit", 127, 0, 0}, {"Time", 127, 42, 110},
      {"Pitch", 127, 0, 50},      {"FX", 127, 0, 0},
  };
  // Whole names come first because a part could match too: "Stomps FX" gets its own row here, not
  // that of "FX" below.
  for (Row const& row : Equal)
    if (MStringT<60>::CompareStrings(category, 0, MStringT<60>::FromStatic(row.Text), 0, INT_MAX) == 0)
      return MColor(row.R, row.G, row.B);
  // The first matching row wins, so row order matters: "Filter FX" takes the colour of "Filter".
  for (Row const& row : Contained)
    if (category.SearchT(row.Text) >= 0)
      return MColor(row.R, row.G, row.B);
  return MColor(79, 108, 127);
}
