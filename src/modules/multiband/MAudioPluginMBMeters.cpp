// The multiband base's bypassed channels and meters: a channel the core leaves unprocessed meets the analog
// crossover's all-pass phase, the input and output meters show the gains, and the band plug-ins' gain reductions
// merge into one meter that reaches the parent weighted by the dry/wet amount.

#include "modules/multiband/MAudioPluginMB.h"

#include "kernel/system/MException.h"

#include <algorithm>
#include <cmath>

void MAudioPluginMB::ProcessBypassed(float* buffer, int n, int channel)
{
  try
  {
    if (std::min(BandCount, BuiltBandCount) >= 2 && CurrentCrossoverType == MCrossoverType::Analog && channel >= 0 &&
        channel < IIRStates.GetCount() && buffer)
      IIRCrossover.ProcessBypassed<float>(IIRStates.GetItem(channel), channel, buffer, buffer, n);
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MAudioPluginMB::ProcessBypassed");
  }
}

float MAudioPluginMB::GetMeterInputGain()
{
  return HasFeature(HasInputGain) ? float(std::exp(InputGain.Value.GetValue() * 0.11512925464970228)) : 1.0f;
}

float MAudioPluginMB::GetMeterOutputGain()
{
  return HasFeature(HasOutputGain) ? float(std::exp(OutputGain.Value.GetValue() * 0.11512925464970228)) : 1.0f;
}

void MAudioPluginMB::ProcessGainReport(MAudioPlugin* plugin, float** gains, int n, int channels)
{
  if (!Meters || !plugin)
    return;
  MergeGainReport(*plugin, gains, n, channels);
}

void MAudioPluginMB::MergeGainReport(MAudioPlugin& band, float** gains, int n, int)
{
  int const ch = std::min(int(MaxMeterChannels), int(BaseChannelCount));
  int const k = band.BandIndex;
  if (k < 0 || k >= BandCount || n < 0)
    return;
  bool const muted = k < BandMutes.GetCount() && BandMutes.GetItem(k).GetState();
  if (!HasHostingFlag(GainReportBits) || ch <= 0 || GainReportBuffers.GetCount() < ch ||
      GainReportPointers.GetCount() < ch)
    return;
  bool const ownBypass = band.Bypass.GetState() != 0;
  for (int c = 0; c < ch; ++c)
  {
    float* meter = GainReportPointers[c];
    if (!meter)
      continue;
    // A buffer shorter than the report ends the merge: no partial write into it.
    if (GainReportBuffers.GetItem(c).GetCount() < n)
      return;
    float const* g = gains ? gains[c] : nullptr;
    if (k == 0)
    {
      if (muted || !g || ownBypass)
        std::fill(meter, meter + n, 1.0f);
      else
        std::copy(g, g + n, meter);
    }
    else if (!muted && g && !ownBypass)
      for (int j = 0; j < n; ++j)
        meter[j] = std::min(meter[j], g[j]);
  }
}

void MAudioPluginMB::ProcessMeterGainReduction(int channels, int n)
{
  channels = std::min({channels, GainReportPointers.GetCount(), GainReportBuffers.GetCount()});
  if (HasFeature(HasDryWet) && channels > 0 && GainReportPointers[0])
  {
    float const w = DryWet100 ? 1.0f : DryWet0 ? 0.0f : float(DryWet.GetProcessingValue());
    for (int c = 0; c < channels; ++c)
      if (float* meter = GainReportPointers[c])
      {
        int const length = std::min(n, GainReportBuffers.GetItem(c).GetCount());
        for (int j = 0; j < length; ++j)
        {
          meter[j] = meter[j] * w;
          meter[j] = meter[j] + (1.0f - w);
        }
      }
  }
  if (Parent)
    Parent->ProcessGainReport(this, GainReportPointers.GetData(), n, channels);
}

void MAudioPluginMB::ProcessLevelDetectorReport(MAudioPlugin*, float**, int, int)
{
}
