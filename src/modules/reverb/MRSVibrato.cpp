/*
 * Runs a sine-swept delay for each channel, with a ring, a phase and a phase step of its own.
 * Initialize turns the stored seconds and hertz into samples and radians per sample, so parameters
 * loaded later take effect only at its next call for that channel. ProcessChannel works from those
 * derived values alone and gives silence for a channel that has no ring.
 */
#include "modules/reverb/MRSVibrato.h"

#include "kernel/system/MDebugCheck.h"
#include "modules/reverb/MRSConstruct.h"
#include "platform/accelerate/MVectorDSP.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

namespace MRS
{
  namespace
  {
    constexpr int Chunk = 1024;
    /// Beyond any sample rate × 10 ms: keeps the ring far below what a delay line can hold.
    constexpr int LargestDepth = 1 << 20;

    /// The leading number of a parameter field; not-a-number reads as 0.
    double Number(MStringT<60> const& text)
    {
      double const v = text.GetDouble();
      // std::clamp hands not-a-number through unchanged, so without this test it would reach the
      // conversion to int in Initialize.
      return std::isnan(v) ? 0.0 : v;
    }
  } // namespace

  int Vibrato::RingSize(int depth) noexcept
  {
    // The longest delay is 2·depth + 3 samples and the interpolation reads one sample older still.
    // A depth of 48 asks for 101 and gets 128; depths 0 and 1 ask for 6 and 7 and both get 8.
    return int(std::bit_ceil(unsigned(std::max(2 * depth, 1) + 5)));
  }

  void Vibrato::LoadParameters(MStringT<60> text)
  {
    Depth = std::clamp(Number(text) * 0.001, 0.00001, 0.01);
    if (NextParameterPlease(text))
      return;
    Rate = std::clamp(Number(text), 0.00001, 20000.0);
    RateGiven = true;
  }

  void Vibrato::Reset()
  {
    for (auto& line : DelayLines)
      line.Release();
    std::fill(Phases.begin(), Phases.end(), 0.0);
  }

  int Vibrato::GetDelay(int channel) const
  {
    return channel >= 0 && channel < int(DepthSamples.size()) ? DepthSamples[std::size_t(channel)] : 0;
  }

  void Vibrato::Initialize(int channel, Settings& settings)
  {
    if (channel < 0)
      return;
    std::size_t const c = std::size_t(channel);
    if (DelayLines.size() <= c)
    {
      DelayLines.resize(c + 1);
      DepthSamples.resize(c + 1, 0);
      Phases.resize(c + 1, 0.0);
      PhaseIncrements.resize(c + 1, 0.0);
    }
    double const rate = settings.sampleRate > 0 && std::isfinite(settings.sampleRate) ? settings.sampleRate : 0.0;
    double const samples = std::min(rate * Depth, double(LargestDepth));
    int depth = int(std::nearbyint(samples));
    // An unusable sample rate counts as 0 and ends here with depth 1, so the swing never vanishes.
    // The default 0.001 s at 48 kHz gives 48.
    if (depth < 2)
      depth = 1;
    DepthSamples[c] = depth;
    // The ring is cleared only when its size changes; its read offset is size − 3 whatever the depth.
    if (DelayLines[c].GetCount() != RingSize(depth))
      DelayLines[c].SetMaximumDepth(depth, false);

    double hertz = Rate;
    if (!RateGiven)
    {
      // Drawn only when no rate was given. Squaring favours slow rates: t = 0.5 gives 0.35 Hz.
      double const t = settings.NextUniform();
      hertz = t * t + 0.1;
    }
    PhaseIncrements[c] = rate > 0 ? hertz * 2.0 * std::numbers::pi / rate : 0.0;
  }

  void Vibrato::ProcessChannel(int channel, float* in, float* out, int count)
  {
    if (count < 0)
      return;
    std::size_t const c = std::size_t(channel);
    if (channel < 0 || c >= DelayLines.size() || DelayLines[c].GetCount() < 1)
    {
      if (VH_DEBUG_CHECKS)
        MDebugCheckFailed("MRS::Vibrato::ProcessChannel: the channel was never initialised");
      if (count > 0)
        std::memset(out, 0, sizeof(float) * std::size_t(count));
      return;
    }
    MDelayInterpolated<float>& line = DelayLines[c];
    double const start = Phases[c], step = PhaseIncrements[c];
    double const depth = DepthSamples[c];
    alignas(32) float sine[Chunk];
    double phase = start;
    for (int done = 0; done < count;)
    {
      int const n = std::min(Chunk, count - done);
      for (int i = 0; i < n; ++i)
      {
        sine[i] = float(phase);
        phase += step;
      }
      MVectorDSP::Sine(sine, sine, n);
      for (int i = 0; i < n; ++i)
      {
        // The input is read before the output is written, so both may be the same buffer. With
        // sine − 1 in [−2, 0], the offset runs from −2·depth to 0.
        float const x = in[done + i];
        out[done + i] = line.Get(double(sine[i] - 1.0f) * depth);
        line.WriteSample(x);
      }
      done += n;
    }
    // Taken from the start phase, not the running sum, so the rounding of single steps does not
    // pile up over blocks.
    Phases[c] = std::fmod(start + double(count) * step, 2.0 * std::numbers::pi);
  }

  void Vibrato::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    for (int c = 0; c < channels; ++c)
      ProcessChannel(c, in[c], out[c], count);
  }
} // namespace MRS
