/*
 * Turns samples into shaped or random ones, through a waveshaper with a dry/wet blend and a
 * uniform noise source. The shaper's settings serve all channels while its running state is kept
 * per channel, so channel 0 must be initialised before shaping takes place; until then the input
 * is copied through. Each multichannel call is a plain loop over the single-channel path.
 */
#include "modules/reverb/MRSSaturation.h"

#include "modules/reverb/MRSConstruct.h"
#include "platform/accelerate/MVectorDSP.h"

#include <algorithm>

namespace MRS
{
  // ---- Saturation ---------------------------------------------------------------------------------------------

  Saturation::Saturation()
  {
    Shaper.Initialize(0, 0.0, 0, 0);
  }

  void Saturation::LoadParameters(MStringT<60> text)
  {
    Mix = text.GetDouble();
    if (NextParameterPlease(text))
      return;
    Shape = std::clamp(IntegerParameter(text), 0, 8);
  }

  void Saturation::Reset()
  {
    std::fill(States.begin(), States.end(), MSaturationState{});
  }

  void Saturation::Initialize(int channel, Settings& settings)
  {
    if (channel != 0)
      return;
    Shaper.Initialize(Shape, 0.0, 0, 0);
    // The drawn value goes to the shaper only. Mix keeps its negative marker, so the next
    // initialisation draws again.
    double const mix = Mix < 0 ? settings.NextUniform() : Mix;
    Shaper.Mix = float(mix);
    States.assign(std::size_t(std::max(settings.channelCount, 1)), MSaturationState{});
  }

  void Saturation::ProcessChannel(int channel, float* in, float* out, int count)
  {
    if (count < 1)
      return;
    // Without states the input passes unshaped and without OutputGain. Leaving here also keeps
    // States.size() - 1 below from wrapping around to a huge index at size zero.
    if (States.empty())
    {
      std::copy(in, in + count, out);
      return;
    }
    // A record may name fewer channels than the tree is run with: those channels share the last state.
    std::size_t const c = std::min(std::size_t(channel), States.size() - 1);
    Shaper.ProcessSamplesFn(Shaper, States[c], in, out, count);
    MVectorDSP::ScalarMultiply(out, OutputGain, out, count);
  }

  void Saturation::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    for (int c = 0; c < channels; ++c)
      ProcessChannel(c, in[c], out[c], count);
  }

  // ---- Noise --------------------------------------------------------------------------------------------------

  Noise::Noise() noexcept : Random(MRand::ClockSeed()) {}

  void Noise::ProcessChannel(int, float*, float* out, int count)
  {
    for (int i = 0; i < count; ++i)
      out[i] = float(Settings::Uniform(Random.Next()));
  }

  void Noise::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    for (int c = 0; c < channels; ++c)
      ProcessChannel(c, in[c], out[c], count);
  }
} // namespace MRS
