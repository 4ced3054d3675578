#include "audio/types/MColor.h"

void MColor::SetHSV(unsigned char hue, unsigned char saturation, unsigned char value) noexcept
{
  if (saturation == 0)
  {
    R = G = B = value;
    return;
  }
  // Six sectors of 256 steps each; the +1 terms let the shifts by 8 reach full scale (255 * 256 / 256).
  unsigned h6 = unsigned(hue) * 6;
  unsigned sector = h6 >> 8;
  unsigned f = h6 & 0xFF;
  unsigned v = value;
  unsigned v1 = v + 1;
  unsigned s1 = unsigned(saturation) + 1;
  auto byte = [](unsigned x) { return static_cast<unsigned char>(x); };
  unsigned p = ((255 - saturation) * v1) >> 8;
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
