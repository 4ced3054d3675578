#pragma once

// Modulation processors of the reverb structure language: "tremolo" (amplitude modulation by a sine, one rate per
// channel), "autopan" (a sine that moves part of one channel of a stereo pair into the other) and "freqshift" (a single-sideband frequency shifter made of a quadrature all-pass pair).
//
// Values the parameter text leaves out are drawn from the channel's Settings in Initialize, so a network without
// parameters still varies with the reverb's seed. Oscillators run a block at a time through one vector sine (or
// sine and cosine) over stack scratch, the phase carried in double precision.
//
// Threads: none of their own; a processor is used by the thread that runs its tree. Initialize allocates (per-channel
// lists grow), processing never does.

#include "audio/filters/MFilter.h"
#include "audio/filters/MPhaseShifter.h"
#include "modules/reverb/MRSProcessor.h"
#include "modules/reverb/MRSProcessorMultiChannel.h"

#include <vector>

namespace MRS
{
  /// "tremolo(depth;rate)": out = ((sin + 1) × d/2 + 1 − d) × in, the gain swinging between 1 − d and 1. Without a
  /// rate each channel draws its own in [0.1, 10.1) Hz (10u² + 0.1); without a depth the depth is drawn after the
  /// rate. The depth is shared: the last channel initialised decides it.
  class Tremolo : public Processor
  {
  public:
    /// Field 1: depth, limited to [0, 1] (always read); field 2: rate in Hz, limited to [0.00001, 20000].
    void LoadParameters(MStringT<60> text) override;
    /// Every phase back to 0; rates and depth stay.
    void Reset() override;
    /// The channel's rate and the shared depth; an existing phase stays. [allocates]
    void Initialize(int channel, Settings& settings) override;
    void ProcessChannel(int channel, float* in, float* out, int count) override;
    /// ProcessChannel per channel.
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;

    double DepthValue = 0.5;
    bool DepthGiven = false;
    double Rate = 0.2;
    bool RateGiven = false;
    /// Working depth of every channel.
    float Depth = 0;
    /// Per channel: the phase at the start of the next block, in [0, 2π), and the radians per sample.
    std::vector<double> Phases;
    std::vector<double> PhaseIncrements;
  };

  /// "autopan(depth;rate)": with e = sin × depth, e ≥ 0 moves the part e of the left channel to the right, e < 0
  /// the part |e| of the right channel to the left, so L + R is kept. One phase for the pair, set up from channel
  /// 0's record only (rate and depth drawn as the tremolo's when not given). Channels from 2 on are copied; a
  /// single channel passes unchanged and its phase does not advance.
  class Autopan : public ProcessorMultiChannel
  {
  public:
    /// As the tremolo's: depth limited to [0, 1] (always read), rate limited to [0.00001, 20000] Hz.
    void LoadParameters(MStringT<60> text) override;
    /// The phase back to 0.
    void Reset() override;
    /// Channel 0 only: the rate and the depth; other channels return at once.
    void Initialize(int channel, Settings& settings) override;
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;

    double DepthValue = 0.5;
    bool DepthGiven = false;
    double Rate = 0.2;
    bool RateGiven = false;
    float Depth = 0;
    double Phase = 0;
    double PhaseIncrement = 0;
  };

  /// "freqshift(range;shift;factor)": moves every frequency of the input by f Hz. f = range × factor with a third
  /// field, else the shift with a second, else range × v⁴ with the sign of v (v a signed draw per channel). For
  /// |f| > 20 Hz the input is band-limited first by four equal biquads: a low-pass at 0.5·rate − f for upward
  /// shifts, a high-pass at −f for downward ones, the cutoff kept within [1 Hz, 0.499·rate] so that a shift beyond
  /// half the rate still gives a stable filter.
  class FreqShift : public Processor
  {
  public:
    /// Field 1: range, limited to ±10000 Hz (always read); field 2: shift, limited to ±10000 Hz; field 3: factor.
    void LoadParameters(MStringT<60> text) override;
    /// Filter states of every channel cleared, every phase and increment 0 (the owner initialises again after).
    void Reset() override;
    /// The channel's shift and band limit; clears the filter states of every channel, phases stay. [allocates]
    void Initialize(int channel, Settings& settings) override;
    void ProcessChannel(int channel, float* in, float* out, int count) override;
    /// ProcessChannel per channel.
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;

    double Range = 1000;
    double Shift = 0;
    bool ShiftGiven = false;
    double Factor = 0;
    bool FactorGiven = false;
    /// Coefficients shared by every channel (character 0), set when channel 0 initialises.
    MPhaseShifter PhaseShifter;
    /// Per channel.
    std::vector<MPhaseShifter::State> PhaseShifterStates;
    std::vector<double> Phases;
    /// 2π × f / rate as its equivalent in [0, 2π).
    std::vector<double> PhaseIncrements;
    std::vector<char> AntiAliasOn;
    std::vector<MFilter> AntiAliasFilters;
    /// The four cascaded runs of the channel's band limit.
    std::vector<MFilterState> AntiAliasStates[4];
  };
} // namespace MRS
