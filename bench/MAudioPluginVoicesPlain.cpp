/*
 * Two scalar loops ramp a value linearly over count samples and apply it to both channels; the
 * dry/wet one works in place on the wet buffers.
 */
#include "MAudioPluginVoicesPlain.h"

#include <cmath>

namespace VoicesPlain
{
  void GainPerSample(float const* inLeft, float const* inRight, float* outLeft, float* outRight, int count, float from,
                     float step)
  {
    for (int i = 0; i < count; ++i)
    {
      // One factor serves both channels; 6 dB gives expf(0.6908), about 1.995.
      float g = expf((from + float(i) * step) * 0.115129255f);
      outLeft[i] = inLeft[i] * g;
      outRight[i] = inRight[i] * g;
    }
  }

  void DryWetEqualPower(float const* dryLeft, float const* dryRight, float* wetLeft, float* wetRight, int count,
                        float from, float step)
  {
    for (int i = 0; i < count; ++i)
    {
      float s, c;
      // At 0.5 both s and c are 0.7071, and their squares add up to 1.
      sincosf((from + float(i) * step) * 1.5707964f, &s, &c);
      wetLeft[i] = wetLeft[i] * s + dryLeft[i] * c;
      wetRight[i] = wetRight[i] * s + dryRight[i] * c;
    }
  }
} // namespace VoicesPlain
