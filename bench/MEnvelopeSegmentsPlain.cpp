// Plain loops of the segment formulas and the library functions, at -O3 for the baseline processor.
#include "MEnvelopeSegmentsPlain.h"

#include <cmath>

namespace MEnvelopeSegmentsPlain
{
  // The fields are narrowed to float once, which keeps double arithmetic out of the loops; a to e
  // mean something else in each kind.
  void Segment(int kind, MEnvelopeComputerItemData const& d, float* out, float const* x, int count)
  {
    float const x0 = float(d.start), a = float(d.first), b = float(d.second), c = float(d.third), e = float(d.fourth);
    switch (kind)
    {
    case 0:
      for (int i = 0; i < count; ++i)
        out[i] = x[i] * a + x0;
      break;
    case 1:
      // The cast truncates toward zero, which equals floor only from start onwards: 3.5 gives
      // stair 3.
      for (int i = 0; i < count; ++i)
        out[i] = float(int((x[i] - x0) * c)) * e + a;
      break;
    case 2:
      for (int i = 0; i < count; ++i)
        out[i] = (int((x[i] - x0) * e) & 1) ? b : a;
      break;
    case 3:
      for (int i = 0; i < count; ++i)
      {
        // Only the fraction counts: u = 3.5 gives half of b above a.
        float const u = (x[i] - x0) * c;
        out[i] = (u - std::floor(u)) * b + a;
      }
      break;
    case 4:
      for (int i = 0; i < count; ++i)
      {
        // The height peaks at f = 0.5, so u = 6.25 gives 0.5 * b + a.
        float const u = (x[i] - x0) * e;
        float const f = u - std::floor(u);
        out[i] = (1.0f - std::fabs((f + f) - 1.0f)) * b + a;
      }
      break;
    default:
      // The quarter-wave shift makes the value at start a - b.
      for (int i = 0; i < count; ++i)
        out[i] = std::sin((x[i] - x0) * e - 1.5707964f) * b + a;
      break;
    }
  }

  void Library(int function, float* out, float const* x, int count)
  {
    for (int i = 0; i < count; ++i)
      out[i] = function == 0 ? sinf(x[i]) : function == 1 ? expf(x[i]) : function == 2 ? logf(x[i]) : powf(x[i], 1.7f);
  }
}
