#include "audio/spectral/MTransientDetector.h"

#include "audio/kernels/MKernels.h"

#include <algorithm>
#include <cmath>

MTransientDetector::MTransientDetector()
{
  LevelWindow.SetWindowSize(1);
  SmoothWindow.SetWindowSize(1);
}

double MTransientDetector::LimitForTime(double t) noexcept
{
  double const t2 = t * t;
  return ((6571.60321045 * t2 + 1110.73858786) * t2 + 9.19609538838) * t2 + 0.010402976880000026 +
         ((-4340.17949486 * t2 - 139.423931897) * t2 - 0.354776623542) * t;
}

void MTransientDetector::Initialize(double sampleRate)
{
  SampleRate = sampleRate;
  Sensitivity = sampleRate * 2.2675736961451248e-05;
  LevelWindow.SetWindowSize(std::max(Time, 0.01) * sampleRate);
  SmoothWindow.SetWindowSize(Time * sampleRate);
  Limit = LimitForTime(Time);
}

void MTransientDetector::ResetWindows() noexcept
{
  LevelWindow.Reset();
  SmoothWindow.Reset();
}

template<int Symmetric>
void MTransientDetector::ProcessSamples(float const* in, float* out, int count, bool multiply) noexcept
{
  if (count < 1)
    return;
  // The two running sums are serial; the square roots and quotients between them run over chunks in vector lanes,
  // the same operations in the same order as one sample at a time. smoothed[0] is the smoothing window's sum before
  // the chunk, smoothed[i + 1] the sum after its i-th push, so smoothed[i] is the sum before that push.
  constexpr int Chunk = 64;
  double sums[Chunk], smoothed[Chunk + 1];
  float levels[Chunk];
  double const scale1 = LevelWindow.GetScale();
  double const scale2 = SmoothWindow.GetScale();
  double last = 0;
  for (int start = 0; start < count; start += Chunk)
  {
    int const n = count - start < Chunk ? count - start : Chunk;
    float const* x = in + start;
    LevelWindow.PushSums(x, sums, n);
    last = sums[n - 1];
    MArray_RootOfScaledSums_FloatPtr(levels, sums, n, scale1);
    smoothed[0] = SmoothWindow.GetSum();
    SmoothWindow.PushSums(levels, smoothed + 1, n);
    MArray_TransientDetection_FloatPtr(out + start, multiply ? x : nullptr, smoothed + 1, smoothed, n, scale2,
                                       Sensitivity, Limit, Symmetric);
  }
  Level = std::sqrt(std::max(last * scale1, 0.0));
}

template void MTransientDetector::ProcessSamples<0>(float const*, float*, int, bool) noexcept;
template void MTransientDetector::ProcessSamples<1>(float const*, float*, int, bool) noexcept;
