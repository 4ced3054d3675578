/*
 * Modulates blocks of audio with sine oscillators, as a varying gain, a balance between two
 * channels or a shift in frequency. LoadParameters notes which values were given, and Initialize
 * draws the others from the settings and turns rates into phase increments. Processing then works
 * in pieces of Piece samples on stack buffers and stores the phase at the end, so the next call
 * continues without a jump. The per-channel lists are indexed unchecked while processing, so
 * Initialize must have run for each channel first.
 */
#include "modules/reverb/MRSModulation.h"

#include "audio/kernels/MKernels.h"
#include "modules/reverb/MRSConstruct.h"
#include "modules/reverb/MRSParameters.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <cmath>

namespace MRS
{
  namespace
  {
    /// Oscillator scratch per pass: blocks run in pieces of this many samples, with the same result.
    constexpr int Piece = 1024;

    /// s[i] = sin(φ + iΔ) for i below n, the argument accumulated in double and stored as float.
    void FillSine(float* s, double phase, double increment, int n) noexcept
    {
      // Each argument is computed from the start phase, so rounding errors do not build up along
      // the block.
      for (int i = 0; i < n; ++i)
        s[i] = float(phase + double(i) * increment);
      MVectorDSP::Sine(s, s, n);
    }

    /// A drawn rate: 10u² + 0.1 Hz, favouring slow rates.
    double DrawnRate(Settings& settings) noexcept
    {
      // A draw of 0.5 gives 2.6 Hz and 0.1 gives 0.2 Hz.
      double const u = settings.NextUniform();
      return 10.0 * u * u + 0.1;
    }

    /// |v|⁴ with the sign of v: positive for v > 0, else negative.
    double SignedFourth(double v) noexcept
    {
      double const v4 = v * v * v * v;
      return v > 0 ? v4 : -v4;
    }

    // Never shrinks the list and keeps existing entries, so initialising again leaves a running
    // phase where it was. New entries are value-initialised, which makes a new phase 0.
    template<class T>
    void GrowTo(std::vector<T>& list, int channel)
    {
      if (int(list.size()) < channel + 1)
        list.resize(std::size_t(channel) + 1);
    }
  } // namespace

  // ---- Tremolo ------------------------------------------------------------------------------------------------

  void Tremolo::LoadParameters(MStringT<60> text)
  {
    DepthValue = LimitParameter(text.GetDouble(), 0, 1);
    DepthGiven = true;
    // Stopping here leaves RateGiven unset, so Initialize draws a rate instead.
    if (NextParameterPlease(text))
      return;
    Rate = LimitParameter(text.GetDouble(), 0.00001, 20000);
    RateGiven = true;
  }

  void Tremolo::Reset()
  {
    // Only the phases restart; increments and depth stay valid, so processing can go on without
    // another Initialize.
    std::fill(Phases.begin(), Phases.end(), 0.0);
  }

  void Tremolo::Initialize(int channel, Settings& settings)
  {
    // Without a given rate each channel draws its own, so channels drift against each other. The
    // rate is drawn before the depth, and swapping them would change the result for the same
    // settings.
    double const rate = RateGiven ? Rate : DrawnRate(settings);
    GrowTo(Phases, channel);
    GrowTo(PhaseIncrements, channel);
    PhaseIncrements[std::size_t(channel)] = RateIncrement(rate, settings.sampleRate);
    Depth = float(DepthGiven ? DepthValue : settings.NextUniform());
  }

  void Tremolo::ProcessChannel(int channel, float* in, float* out, int count)
  {
    double phase = Phases[std::size_t(channel)];
    double const increment = PhaseIncrements[std::size_t(channel)];
    // The gain runs from 1 - Depth up to 1, so the effect only attenuates. With Depth 0.5, sine
    // values -1, 0 and 1 give gains 0.5, 0.75 and 1.
    float const half = Depth * 0.5f;
    float const floor = 1.0f - Depth;
    float s[Piece];
    for (int done = 0; done < count; done += Piece)
    {
      int const n = std::min(Piece, count - done);
      FillSine(s, phase, increment, n);
      for (int i = 0; i < n; ++i)
        out[done + i] = ((s[i] + 1.0f) * half + floor) * in[done + i];
      phase += double(n) * increment;
    }
    // Wrapping stops the phase from growing over a long run, which would cost precision when
    // FillSine narrows the arguments to float.
    Phases[std::size_t(channel)] = WrapPhase(phase);
  }

  void Tremolo::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    for (int c = 0; c < channels; ++c)
      ProcessChannel(c, in[c], out[c], count);
  }

  // ---- Autopan -----------------------------------------------------------------------------------------------

  void Autopan::LoadParameters(MStringT<60> text)
  {
    DepthValue = LimitParameter(text.GetDouble(), 0, 1);
    DepthGiven = true;
    if (NextParameterPlease(text))
      return;
    Rate = LimitParameter(text.GetDouble(), 0.00001, 20000);
    RateGiven = true;
  }

  void Autopan::Reset()
  {
    Phase = 0;
  }

  void Autopan::Initialize(int channel, Settings& settings)
  {
    // Both sides share one oscillator, so only channel 0 sets it up and takes draws.
    if (channel != 0)
      return;
    double const rate = RateGiven ? Rate : DrawnRate(settings);
    PhaseIncrement = RateIncrement(rate, settings.sampleRate);
    Depth = float(DepthGiven ? DepthValue : settings.NextUniform());
  }

  void Autopan::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    if (channels < 1)
      return;
    // One channel has no partner to pan to, so it is copied and the phase stands still.
    if (channels == 1)
    {
      Copy(in[0], out[0], count);
      return;
    }
    // Channels beyond the first pair pass through unchanged.
    for (int c = 2; c < channels; ++c)
      Copy(in[c], out[c], count);
    double phase = Phase;
    float s[Piece];
    for (int done = 0; done < count; done += Piece)
    {
      int const n = std::min(Piece, count - done);
      FillSine(s, phase, PhaseIncrement, n);
      float const* inL = in[0] + done;
      float const* inR = in[1] + done;
      float* outL = out[0] + done;
      float* outR = out[1] + done;
      for (int i = 0; i < n; ++i)
      {
        // Both inputs are read before either output is written, so processing in place works.
        float const l = inL[i];
        float const r = inR[i];
        float const e = s[i] * Depth;
        // The sign picks the side that gives up signal, and what it loses is added to the other,
        // so left plus right stays constant. With e = 0.5, l = 1 and r = 0 become 0.5 and 0.5;
        // with e = -0.5, l = 0 and r = 1 do too.
        if (e >= 0)
        {
          outL[i] = (1 - e) * l;
          outR[i] = r + e * l;
        }
        else
        {
          outL[i] = l - e * r;
          outR[i] = (1 + e) * r;
        }
      }
      phase += double(n) * PhaseIncrement;
    }
    Phase = WrapPhase(phase);
  }

  // ---- FreqShift ----------------------------------------------------------------------------------------------

  void FreqShift::LoadParameters(MStringT<60> text)
  {
    // The parameters come in the order range, fixed shift, factor, and each later one overrides
    // how the shift is chosen. The values 100, 50 and 2 give 100 × 2 = 200 Hz, and the 50 is not
    // used.
    Range = LimitParameter(text.GetDouble(), -10000, 10000);
    if (NextParameterPlease(text))
      return;
    Shift = LimitParameter(text.GetDouble(), -10000, 10000);
    ShiftGiven = true;
    if (NextParameterPlease(text))
      return;
    Factor = text.GetDouble();
    FactorGiven = true;
  }

  void FreqShift::Reset()
  {
    std::fill(PhaseShifterStates.begin(), PhaseShifterStates.end(), MPhaseShifter::State{});
    for (auto& states : AntiAliasStates)
      std::fill(states.begin(), states.end(), MFilterState{});
    std::fill(Phases.begin(), Phases.end(), 0.0);
    std::fill(PhaseIncrements.begin(), PhaseIncrements.end(), 0.0);
  }

  void FreqShift::Initialize(int channel, Settings& settings)
  {
    // The phase shifter is shared by all channels, which differ only in their states, so one setup
    // is enough.
    if (channel == 0)
      PhaseShifter.Initialize(MPhaseShifterCharacter::Character0);
    GrowTo(PhaseShifterStates, channel);
    GrowTo(Phases, channel);
    GrowTo(PhaseIncrements, channel);
    GrowTo(AntiAliasOn, channel);
    GrowTo(AntiAliasFilters, channel);
    for (auto& states : AntiAliasStates)
    {
      GrowTo(states, channel);
      // Clears the filter memory of every channel, not just this one, so that no new filter starts
      // on state left by an old one. The oscillator phases are kept.
      std::fill(states.begin(), states.end(), MFilterState{});
    }
    std::fill(PhaseShifterStates.begin(), PhaseShifterStates.end(), MPhaseShifter::State{});

    // With only a range given, the fourth power favours small shifts: range 1000 and a draw of 0.5
    // give 62.5 Hz, a draw of -0.5 gives -62.5 Hz.
    double const f = FactorGiven ? Range * Factor
                                 : (ShiftGiven ? Shift : Range * SignedFourth(settings.NextSymmetric()));
    double const rate = settings.sampleRate;
    std::size_t const c = std::size_t(channel);
    PhaseIncrements[c] = RateIncrement(f, rate);
    // Shifts of up to 20 Hz either way skip the filter, as little of the spectrum can fold.
    AntiAliasOn[c] = std::fabs(f) > 20;
    if (AntiAliasOn[c])
    {
      double const top = 0.499 * rate;
      // Removes what the shift would push past half the sample rate or below 0 Hz. At 48000 Hz, a
      // shift of 1000 gives a low-pass at 23000, and -500 gives a high-pass at 500.
      double const cutoff = f >= 0 ? std::min(top, 0.5 * rate - f) : std::min(top, -f);
      // An unlimited factor can push the low-pass corner to 0 Hz or below: an unstable section.
      double const corner = std::clamp(cutoff, 1.0, std::max(top, 1.0));
      AntiAliasFilters[c].Initialize(f >= 0 ? MFilterType::LowPass : MFilterType::HighPass, 0, corner, rate, 0.7);
    }
  }

  void FreqShift::ProcessChannel(int channel, float* in, float* out, int count)
  {
    std::size_t const c = std::size_t(channel);
    double phase = Phases[c];
    double const increment = PhaseIncrements[c];
    // Five buffers of 1024 floats take 20 KB of stack, whatever the call length.
    float s[Piece], sine[Piece], cosine[Piece], x[Piece], a[Piece];
    for (int done = 0; done < count; done += Piece)
    {
      int const n = std::min(Piece, count - done);
      for (int i = 0; i < n; ++i)
        s[i] = float(phase + double(i) * increment);
      MVectorDSP::SineCosine(s, sine, cosine, n);
      // The filters and the phase shifter work in place on this copy, so the caller's input is not
      // altered before the output is written.
      MPerformancePrimitives::Copy(in + done, x, n);
      // Filtering has to come before the shift, because folded content cannot be separated
      // afterwards. The passes run in series with shared coefficients, each with its own state.
      if (AntiAliasOn[c])
        for (auto& states : AntiAliasStates)
          MFilterProcessSamplesFloatPtr(AntiAliasFilters[c], states[c], x, x, n);
      // Splits the signal into two phase-shifted versions, x and a; combining them with the cosine
      // and sine moves the spectrum one way instead of producing both sidebands.
      PhaseShifter.Process(PhaseShifterStates[c], x, x, a, n);
      MArray_CombineByArrays_FloatPtr(out + done, a, x, n, sine, cosine);
      phase += double(n) * increment;
    }
    Phases[c] = WrapPhase(phase);
  }

  void FreqShift::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    for (int c = 0; c < channels; ++c)
      ProcessChannel(c, in[c], out[c], count);
  }
} // namespace MRS
