#include "audio/spectral/MTransientDetector.h"

#include "audio/kernels/MKernels.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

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

namespace
{
  /// Whether every value is finite, in integer lanes: the exponent bits plus one exponent step carry into bit 31
  /// only when they are all set.
  bool AllFinite(float const* x, int n) noexcept
  {
    std::uint32_t spent = 0;
    for (int i = 0; i < n; ++i)
    {
      std::uint32_t bits;
      std::memcpy(&bits, x + i, sizeof bits);
      spent |= (bits & 0x7F800000u) + 0x00800000u;
    }
    return (spent & 0x80000000u) == 0;
  }
}

template<int Symmetric>
void MTransientDetector::ProcessPipelined(float const* in, float* out, int count, bool multiply) noexcept
{
  // Both windows' running sums are serial chains of additions, the smoothing window's fed by the level window's
  // roots. Run one chunk apart, the two chains are independent and overlap: the level window's sums of chunk k
  // beside the smoothing window's of chunk k − 1. Each chain also takes four differences a step from the chunk's
  // start (MRMS::AddFour), so it is a quarter as long; the sums differ from one addition a value at rounding only.
  // Finite input and sums keep every sum finite, so no recount is skipped.
  constexpr int Chunk = 64;
  double sums[Chunk];
  float levels[Chunk];
  // smoothed[0]: the smoothing window's sum before chunk k − 1; smoothed[i + 1] its differences, then its sums.
  double smoothed[Chunk + 1];
  double const scale1 = LevelWindow.GetScale();
  double const scale2 = SmoothWindow.GetScale();
  double level = LevelWindow.GetSum();
  double smooth = SmoothWindow.GetSum();
  double last = 0;
  int pending = 0; // values of chunk k − 1 waiting for the smoothing chain
  int pendingStart = 0;
  auto detect = [&] {
    MArray_TransientDetection_FloatPtr(out + pendingStart, multiply ? in + pendingStart : nullptr, smoothed + 1,
                                       smoothed, pending, scale2, Sensitivity, Limit, Symmetric);
  };
  for (int start = 0; start < count; start += Chunk)
  {
    int const n = count - start < Chunk ? count - start : Chunk;
    LevelWindow.PushDifferences(in + start, sums, n);
    smoothed[0] = smooth;
    // One call a chain (grouped in vector lanes, the same groups from the chunk's start).
    level = MRMS::GroupedSums(level, sums, n);
    smooth = MRMS::GroupedSums(smooth, smoothed + 1, pending);
    last = sums[n - 1];
    if (pending > 0)
      detect();
    MArray_RootOfScaledSums_FloatPtr(levels, sums, n, scale1);
    SmoothWindow.PushDifferences(levels, smoothed + 1, n);
    pending = n;
    pendingStart = start;
  }
  smoothed[0] = smooth;
  smooth = MRMS::GroupedSums(smooth, smoothed + 1, pending);
  detect();
  LevelWindow.SetSum(level);
  SmoothWindow.SetSum(smooth);
  Level = std::sqrt(std::max(last * scale1, 0.0));
}

template<int Symmetric>
void MTransientDetector::ProcessSamples(float const* in, float* out, int count, bool multiply) noexcept
{
  if (count < 1)
    return;
  if (std::isfinite(LevelWindow.GetSum()) && std::isfinite(SmoothWindow.GetSum()) && AllFinite(in, count))
  {
    ProcessPipelined<Symmetric>(in, out, count, multiply);
    return;
  }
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
