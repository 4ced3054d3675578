#pragma once

// The formulas of the benchmarked mixing and panorama kernels as plain loops, compiled at -O3 for the baseline
// processor: the reference each kernel build is measured against.
namespace MArrayStereoMixPlain
{
  void CombineI(float* dst, float const* src, int count, float gainDst, float gainSrc);
  void CombineIncreasing(float* dst, float const* srcA, float const* srcB, int count, double gainA, double gainAStep,
                         double gainB, double gainBStep);
  void Panorama(float* dstLeft, float* dstRight, float const* srcLeft, float const* srcRight, int count, float gain,
                float pan);
  void PanoramaIncreasing(float* dstLeft, float* dstRight, float const* srcLeft, float const* srcRight, int count,
                          float gain, float gainStep, float pan, float panStep);
  void StereoControl(float* dstLeft, float* dstRight, float const* srcLeft, float const* srcRight, int count,
                     float width);
}
