/*
 * Adds the chain summing and the random bypass on top of the shared group code, and instantiates
 * the group templates. Serial taps reuse the parallel group's weights and normalisers and change
 * only the summing mode and the delay.
 */
#include "modules/reverb/MRSGroupsImpl.h"

namespace MRS
{
  template<char Weighted>
  int SerialTapT<Weighted>::GetDelay(int channel) const
  {
    // Names Serial directly, since the inherited version would return the mean of the stages
    // instead.
    return Serial::GetDelay(channel);
  }

  template<char Weighted>
  void SerialTapT<Weighted>::ProcessChannel(int channel, float* in, float* out, int count)
  {
    this->template SumChannel<true>(channel, in, out, count);
  }

  template<char Weighted>
  void SerialTapT<Weighted>::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    this->template SumMultiChannel<true>(in, out, count, channels);
  }

  void Bypass::LoadParameters(MStringT<60> text)
  {
    Probability = ParameterValue(text, 0.0f, 1.0f);
  }

  void Bypass::Initialize(int channel, Settings& settings)
  {
    // The children initialise even when the group ends up bypassed, so the random draws they take
    // do not depend on the decision.
    Serial::Initialize(channel, settings);
    if (channel != 0)
      return;
    // With probability 0.25, a draw of 0.2 bypasses and 0.3 runs the chain.
    Bypassed = settings.NextUniform() <= double(Probability);
    if (Bypassed)
      for (int i = 0; i < Children.GetCount(); ++i)
        Children[i]->Reset();
  }

  void Bypass::ProcessChannel(int channel, float* in, float* out, int count)
  {
    if (Bypassed)
      MPerformancePrimitives::Copy(in, out, count);
    else
      Serial::ProcessChannel(channel, in, out, count);
  }

  void Bypass::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    if (!Bypassed)
    {
      Serial::ProcessMultiChannel(in, out, count, channels);
      return;
    }
    for (int c = 0; c < channels; ++c)
      MPerformancePrimitives::Copy(in[c], out[c], count);
  }

  template class ParallelT<0, Serial>;
  template class ParallelT<1, Serial>;
  template class SerialTapT<0>;
  template class SerialTapT<1>;
} // namespace MRS
