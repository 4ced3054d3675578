#include "modules/stereo/MStereoConversionPlugins.h"

#include "audio/kernels/MKernels.h"
#include "modules/MModuleCreation.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <type_traits>

namespace
{
  /// Whether every pointer of the list is there.
  bool AllThere(std::initializer_list<float const*> pointers)
  {
    for (float const* p : pointers)
      if (!p)
        return false;
    return true;
  }

  /// Whether the arrays of `count` floats lie apart pairwise: then the splits may run whole-array loops. Every
  /// pair is compared without branches: at short blocks the checks cost as much as the samples.
  template<std::size_t N>
  bool ApartPairwise(float const* const (&arrays)[N], int count)
  {
    std::uintptr_t const bytes = sizeof(float) * std::uintptr_t(count);
    bool overlap = false;
    for (std::size_t a = 0; a < N; ++a)
      for (std::size_t b = a + 1; b < N; ++b)
      {
        auto const x = reinterpret_cast<std::uintptr_t>(arrays[a]);
        auto const y = reinterpret_cast<std::uintptr_t>(arrays[b]);
        overlap |= (x < y + bytes) & (y < x + bytes);
      }
    return !overlap;
  }
} // namespace

MStereoConversionPlugin::MStereoConversionPlugin(MPluginCreateParams const& params, char const* pluginID,
                                                 int inputBuses, int outputBuses)
    : MAudioPlugin(params)
{
  InitializePluginID(MStringT<60>(pluginID), MStringT<60>("Tools"));
  InputBuses = CurrentInputBuses = inputBuses;
  OutputBuses = outputBuses;
}

bool MStereoConversionPlugin::ClearWithoutInput(float** in, float** out, int samples)
{
  if (!out || samples <= 0)
    return true;
  if (in)
    return false;
  int const stride = Stride();
  for (int bus = 0; bus < OutputBuses; ++bus)
    for (int c = 0; c < Channels(); ++c)
      if (float* target = out[bus * stride + c])
        std::memset(target, 0, sizeof(float) * std::size_t(samples));
  return true;
}

int MStereoConversionPlugin::ProcessVoice(MVoiceInfo const&, MVoiceData*, float** in, float** out, int samples, char)
{
  ProcessBasicPlugin(in, out, samples);
  return 0;
}

void MStereoConversionPlugin::CopyToBothBuses(float** in, float** out, int samples)
{
  int const stride = Stride();
  int const buses = std::min(2, int(OutputBuses));
  for (int c = 0; c < Channels(); ++c)
  {
    float const* source = in[c];
    if (!source)
      continue;
    for (int bus = 0; bus < buses; ++bus)
      if (float* target = out[bus * stride + c])
        MPerformancePrimitives::Copy(source, target, samples);
  }
}

void MStereoConversionPlugin::CopyFirstBus(float** in, float** out, int samples)
{
  for (int c = 0; c < Channels(); ++c)
    if (in[c] && out[c] && in[c] != out[c])
      MPerformancePrimitives::Copy(in[c], out[c], samples);
}

MLR2MSPlugin::MLR2MSPlugin(MPluginCreateParams const& params) : MStereoConversionPlugin(params, "MLR2MS", 1, 2) {}

template<class Whole, class Split>
void MStereoConversionPlugin::SplitBuses(float** in, float** out, int samples, Whole const& whole, Split const& split)
{
  // The stereo pair onto two buses first, tested with plain conditions: at short blocks every call and loop on the
  // way costs as much as the samples.
  if (in && out && samples > 0 && OutputBuses == 2 && Channels() == 2)
  {
    int const w = Stride();
    float* const x0 = out[0];
    float* const x1 = out[1];
    float* const y0 = out[w];
    float* const y1 = out[w + 1];
    if (in[0] && in[1] && x0 && x1 && y0 && y1)
    {
      // Long blocks on separate buffers: whole-array passes, each writing one buffer from start to end, which stores
      // at twice the rate of four buffers written in turn. Otherwise one pass writes all four channels; the kernel
      // reads every input of a sample before its outputs, so outputs on the inputs' buffers need no separate path.
      if (samples >= WholePassSamples && ApartPairwise({in[0], in[1], x0, x1, y0, y1}, samples))
        whole(in[0], in[1], x0, x1, y0, y1, samples);
      else
        split(x0, x1, y0, y1, in[0], in[1], samples);
      return;
    }
  }
  if (ClearWithoutInput(in, out, samples))
    return;
  CopyToBothBuses(in, out, samples);
}

void MLR2MSPlugin::ProcessBasicPlugin(float** in, float** out, int samples)
{
  SplitBuses(
      in, out, samples,
      [](float const* l, float const* r, float* x0, float* x1, float* y0, float* y1, int n) {
        // The kernel's (r + l) × 0.5 and (l − r) × 0.5 are the one-pass kernel's values.
        MArray_LRtoMS_FloatPtr(x0, y0, l, r, n);
        std::memcpy(x1, x0, sizeof(float) * std::size_t(n));
        std::memcpy(y1, y0, sizeof(float) * std::size_t(n));
      },
      MArray_SplitMS_FloatPtr);
}

MLR2MSPluginBasic::~MLR2MSPluginBasic() = default;

MAudioPlugin& MLR2MSPluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MLR2MSPluginBasic>(params, true);
}

MMS2LRPlugin::MMS2LRPlugin(MPluginCreateParams const& params) : MStereoConversionPlugin(params, "MMS2LR", 2, 1) {}

template<class Whole, class Join>
void MStereoConversionPlugin::JoinBuses(float** in, float** out, int samples, Whole whole, Join join)
{
  if (ClearWithoutInput(in, out, samples))
    return;
  int const w = Stride();
  if (Channels() != 2 || !AllThere({in[0], in[w], out[0], out[1]}))
  {
    CopyFirstBus(in, out, samples);
    return;
  }
  float const* a = in[0];
  float const* b = in[w];
  float* l = out[0];
  float* r = out[1];
  if constexpr (std::is_same_v<Join, std::nullptr_t>)
    whole(a, b, l, r, samples);
  else
  {
    if (ApartPairwise({a, b, l, r}, samples))
    {
      whole(a, b, l, r, samples);
      return;
    }
    for (int i = 0; i < samples; ++i)
      join(a[i], b[i], l[i], r[i]);
  }
}

void MMS2LRPlugin::ProcessBasicPlugin(float** in, float** out, int samples)
{
  // The kernel reads each sample's mid and side before writing its left and right: any layout in one pass.
  JoinBuses(
      in, out, samples,
      [](float const* mid, float const* side, float* l, float* r, int n) { MArray_MStoLR_FloatPtr(l, r, mid, side, n); },
      nullptr);
}

MMS2LRPluginBasic::~MMS2LRPluginBasic() = default;

MAudioPlugin& MMS2LRPluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MMS2LRPluginBasic>(params, true);
}

MLR2LandRPlugin::MLR2LandRPlugin(MPluginCreateParams const& params) : MStereoConversionPlugin(params, "MLR2LandR", 1, 2)
{
}

void MLR2LandRPlugin::ProcessBasicPlugin(float** in, float** out, int samples)
{
  SplitBuses(
      in, out, samples,
      [](float const* l, float const* r, float* x0, float* x1, float* y0, float* y1, int n) {
        std::size_t const bytes = sizeof(float) * std::size_t(n);
        std::memcpy(x0, l, bytes);
        std::memcpy(x1, l, bytes);
        std::memcpy(y0, r, bytes);
        std::memcpy(y1, r, bytes);
      },
      MArray_SplitLR_FloatPtr);
}

MLR2LandRPluginBasic::~MLR2LandRPluginBasic() = default;

MAudioPlugin& MLR2LandRPluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MLR2LandRPluginBasic>(params, true);
}

MLandR2LRPlugin::MLandR2LRPlugin(MPluginCreateParams const& params) : MStereoConversionPlugin(params, "MLandR2LR", 2, 1)
{
}

void MLandR2LRPlugin::ProcessBasicPlugin(float** in, float** out, int samples)
{
  JoinBuses(
      in, out, samples,
      [](float const* left, float const* right, float* l, float* r, int n) {
        std::memcpy(l, left, sizeof(float) * std::size_t(n));
        std::memcpy(r, right, sizeof(float) * std::size_t(n));
      },
      [](float left, float right, float& l, float& r) {
        l = left;
        r = right;
      });
}

MLandR2LRPluginBasic::~MLandR2LRPluginBasic() = default;

MAudioPlugin& MLandR2LRPluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MLandR2LRPluginBasic>(params, true);
}
