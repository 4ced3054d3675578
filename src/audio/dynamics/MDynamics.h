#pragma once

// MDynamics: a compact per-sample dynamics processor in double precision. An envelope detector (power smoothing
// with an optional hold, square root, attack/release smoothing) linking all channels feeds a transfer curve; every
// sample is multiplied by curve(level) / level. SetGate makes the curve a noise gate. The distortion voices use it
// as their input gate.
//
// Threads: SetGate on the owner's settings-change path, never during processing (after the first call it allocates
// nothing, so that path may be the audio thread's block start); ProcessChannels and ProcessSample
// on the audio thread (they move the curve evaluator's cursor, so one thread at a time). No allocation while
// processing.

#include "audio/envelopes/MEnvelope.h"
#include "audio/envelopes/MEnvelopeComputer.h"

#include <cmath>

namespace MDynamics
{
  struct EnvelopeDetector
  {
    /// The running values of one channel group; the caller zeroes them before the first block.
    struct State
    {
      double smoothedPower = 0.0;
      double smoothedLevel = 0.0; ///< linear amplitude
    };
  };

  /// The transfer curve (x detected level, y output level, both linear) and its evaluator.
  class DynamicsEnvelopeBase
  {
  public:
    MEnvelopeComputer computer;
    MEnvelope curve;

    /// A gate: silent below closedBelow, rising linearly to the identity at openAt and the identity above, the two
    /// inner corners smoothed over `smoothing`. Both levels are clamped into 0..1 and ordered first, so any
    /// arguments give a curve of that shape. [set-up] Allocates the first time only: a curve already made is moved
    /// in place, so later calls may run on the audio thread.
    void SetGate(double closedBelow, double openAt, double smoothing);

    /// curve(level)/level, 0 at or below 1e-10. [audio thread]
    double Gain(double level) noexcept { return level > 1e-10 ? computer.GetTwoWay(level) / level : 0.0; }
  };

  template<class Base>
  class DynamicsProcessor : public Base
  {
  public:
    double inputWeight = 1.0;    ///< weight of the new power value
    double feedbackWeight = 0.0; ///< weight of the previous smoothed power
    double rising = 0.0;         ///< smoothing coefficient while the level is above the smoothed level
    double falling = 0.0;        ///< while it is at or below
    double holdFactor = 0.0;     ///< decay of the held power per sample; 0: no hold

    /// One sample of one channel. [audio thread]
    template<class T>
    T ProcessSample(EnvelopeDetector::State& state, T const& x) noexcept
    {
      double const v = double(x);
      return T(v * Step(state, v * v));
    }

    /// n samples of `channels` channels (at least 1) through one linked detector; `in` and `out` may be the same
    /// arrays. [audio thread] No allocation.
    template<class T>
    void ProcessChannels(EnvelopeDetector::State& state, T** in, T** out, int n, int channels) noexcept
    {
      if (channels < 1)
        return;
      for (int i = 0; i < n; ++i)
      {
        if (channels == 1)
        {
          out[0][i] = ProcessSample(state, in[0][i]);
          continue;
        }
        double power;
        if (channels == 2)
          power = double(in[0][i] * in[0][i] + in[1][i] * in[1][i]) * 0.5;
        else
        {
          double sum = 0.0;
          for (int c = 0; c < channels; ++c)
            sum += double(in[c][i] * in[c][i]);
          power = sum / channels;
        }
        double const gain = Step(state, power);
        for (int c = 0; c < channels; ++c)
          out[c][i] = T(double(in[c][i]) * gain);
      }
    }

  private:
    double Step(EnvelopeDetector::State& state, double power) noexcept
    {
      double const smoothed = inputWeight * power + feedbackWeight * state.smoothedPower;
      double const held = state.smoothedPower * holdFactor;
      state.smoothedPower = smoothed > held ? smoothed : held;
      double const level = std::sqrt(state.smoothedPower);
      double const c = level > state.smoothedLevel ? rising : falling;
      state.smoothedLevel = level + (state.smoothedLevel - level) * c;
      return this->Gain(state.smoothedLevel);
    }
  };
}
