#pragma once

// MAutoGainControl: keeps a processor's output as loud as its input. Both blocks are K-weighted (a high shelf and
// a low-cut), their mean power taken over 0.4 s, and the output is scaled by sqrt(input / output), ramped across
// each block, limited to ±40 dB and, for two seconds after Initialize, to attenuation only. The input measurement
// is delayed by the owner's latency (DelayLength) so that both measurements line up. A plug-in without inputs
// holds the input at a fixed mean power instead (SetInputPower), which Initialize keeps.
//
// Threads: Initialize under the owner's exclusive locks; ProcessIn/ProcessOut on the audio thread in pairs with
// the same channel count and block length; no locks. Blocks allocate nothing for up to 2 channels inline and, once
// Initialize has sized the lists, nothing for more.

#include "audio/delays/MDelay.h"
#include "audio/dynamics/MRMS.h"
#include "audio/filters/MFilter.h"
#include "audio/filters/MPsychoAcousticFilter.h"
#include "kernel/containers/MList.h"

class MAutoGainControl
{
public:
  /// One channel's weighting memories: the shelf's and the low-cut's, in the order of the sections.
  struct ChannelStates
  {
    MFilterState Sections[2];
  };

  MAutoGainControl();

  /// Stores rate and channels, sizes both meters to WindowTime × rate and resets them, designs the weighting,
  /// clears every state, sizes the input delays to DelayLength (when above 0), previous gain 0 and the hold
  /// countdown 2 s. [set-up; allocates]
  void Initialize(int channels, double sampleRate);

  /// Measures the input block (unchanged). [audio thread]
  void ProcessIn(float** channels, int count, int channelCount);
  /// Measures the output block and scales it in place. A gain that is not finite (NaN reached the meters) keeps
  /// the previous gain for the block; the meters recount themselves once the value has left their window.
  /// [audio thread]
  void ProcessOut(float** channels, int count, int channelCount);

  /// Makes the input read a fixed mean power until the next ProcessIn (a plug-in without inputs). [audio thread]
  void SetInputPower(double meanPower) noexcept;

  /// Mean powers the meters hold (running sum × scale, never below 0).
  double GetInputPower() const noexcept;
  double GetOutputPower() const noexcept;
  double GetPreviousGain() const noexcept { return m_previousGain; }
  int GetHoldCountdown() const noexcept { return m_holdCountdown; }
  int GetChannelCount() const noexcept { return m_channels; }
  double GetSampleRate() const noexcept { return m_sampleRate; }
  MFilter const& GetShelf() const noexcept { return m_weighting.Filters[0]; }
  MFilter const& GetLowCut() const noexcept { return m_weighting.Filters[1]; }

  /// Samples by which the input measurement is delayed (0: none); set by the owner before Initialize.
  int DelayLength = 0;
  /// Seconds both meters average.
  double WindowTime = 0.4;
  /// Apply the two weighting sections.
  bool Weighting = true;

private:
  void Measure(MRMS& meter, MStaticList<ChannelStates, 2>& states, float** channels, int count, int channelCount,
               bool delayed);

  MRMS m_input;
  MRMS m_output;
  MPsychoAcousticFilterITU1770 m_weighting;
  MStaticList<ChannelStates, 2> m_inputStates;
  MStaticList<ChannelStates, 2> m_outputStates;
  MList<MDelay<float>, 2> m_delays;
  int m_holdCountdown = 0;
  double m_sampleRate = 0;
  int m_channels = 0;
  double m_previousGain = 0;
  double m_fixedInputPower = -1; ///< ≥ 0 while SetInputPower holds the input
};
