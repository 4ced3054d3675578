/*
 * Mixes and pans float arrays sample by sample, with no state kept between calls. The stereo
 * functions turn their parameters into a 2x2 gain matrix and read both inputs of a sample before
 * writing either output, so they also work in place.
 */
#include "MArrayStereoMixPlain.h"

namespace MArrayStereoMixPlain
{
  void CombineI(float* dst, float const* src, int count, float gainDst, float gainSrc)
  {
    for (int i = 0; i < count; ++i)
      dst[i] = src[i] * gainSrc + dst[i] * gainDst;
  }

  void CombineIncreasing(float* dst, float const* srcA, float const* srcB, int count, double gainA, double gainAStep,
                         double gainB, double gainBStep)
  {
    for (int i = 0; i < count; ++i)
      dst[i] = static_cast<float>(gainB + i * gainBStep) * srcB[i] + static_cast<float>(gainA + i * gainAStep) * srcA[i];
  }

  void Panorama(float* dstLeft, float* dstRight, float const* srcLeft, float const* srcRight, int count, float gain,
                float pan)
  {
    // Positive pan moves left into right, negative pan the reverse; each input's two gains add up
    // to gain. With gain 1 and pan 0.5, left splits 0.5 and 0.5 while right stays whole.
    float ll = pan >= 0 ? (1 - pan) * gain : gain, rl = pan >= 0 ? 0 : -gain * pan;
    float lr = pan >= 0 ? pan * gain : 0, rr = pan >= 0 ? gain : (1 + pan) * gain;
    for (int i = 0; i < count; ++i)
    {
      float l = srcLeft[i], r = srcRight[i];
      dstLeft[i] = ll * l + rl * r;
      dstRight[i] = lr * l + rr * r;
    }
  }

  void PanoramaIncreasing(float* dstLeft, float* dstRight, float const* srcLeft, float const* srcRight, int count,
                          float gain, float gainStep, float pan, float panStep)
  {
    for (int i = 0; i < count; ++i)
    {
      // The matrix is rebuilt per sample because the pan may change sign midway.
      float g = gain + i * gainStep, p = pan + i * panStep;
      float ll = p >= 0 ? (1 - p) * g : g, rl = p >= 0 ? 0 : -g * p;
      float lr = p >= 0 ? p * g : 0, rr = p >= 0 ? g : (1 + p) * g;
      float l = srcLeft[i], r = srcRight[i];
      dstLeft[i] = ll * l + rl * r;
      dstRight[i] = lr * l + rr * r;
    }
  }

  void StereoControl(float* dstLeft, float* dstRight, float const* srcLeft, float const* srcRight, int count,
                     float width)
  {
    // Width 1 gives a = 0, b = 1 and passes the input through; width 0 gives the mean on both
    // sides; 1.6 gives -0.3 and 1.3.
    float a = (1 - width) * 0.5f, b = (1 + width) * 0.5f;
    for (int i = 0; i < count; ++i)
    {
      float l = srcLeft[i], r = srcRight[i];
      dstLeft[i] = b * l + a * r;
      dstRight[i] = a * l + b * r;
    }
  }
}
