#pragma once

// The vibrato ("v"/"vibrato"): every channel delayed by a time that swings sinusoidally between 3 and 3 + 2·D
// samples (D the depth in samples), read between samples with four-point Catmull-Rom interpolation. The parameter
// text gives the depth in milliseconds (0.01 to 10) and the rate in Hz (0.00001 to 20000); without a rate, each
// channel draws one from its record, in [0.1, 1.1) Hz favouring slow rates. Takes no children and no pool entries.
//
// A channel's ring is a power of two above 2·D + 4 samples; it is cleared only when that size changes, so
// re-initialising with a nearby depth keeps the signal and the phase (no click). Processing allocates nothing.

#include "audio/delays/MDelay.h"
#include "modules/reverb/MRSProcessor.h"

#include <vector>

namespace MRS
{
  class Vibrato : public Processor
  {
  public:
    /// "depth;rate": the depth always read (no number reads 0), the rate only when a non-empty field follows.
    void LoadParameters(MStringT<60> text) override;
    /// Releases every ring and sets every phase to 0; depths and increments stay.
    void Reset() override;
    /// The channel's depth in samples (0 for a channel never initialised).
    int GetDelay(int channel) const override;
    /// Depth in samples, the ring, the rate (drawn when not given) and the phase increment. [allocates when the
    /// channel is new or its ring grows]
    void Initialize(int channel, Settings& settings) override;
    void ProcessChannel(int channel, float* in, float* out, int count) override;
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;

    /// The ring size for a depth of `depth` samples: the smallest power of two above 2·depth + 4.
    static int RingSize(int depth) noexcept;

    double Depth = 0.001; ///< seconds
    double Rate = 0;      ///< Hz, when RateGiven
    bool RateGiven = false;

    std::vector<MDelayInterpolated<float>> DelayLines;
    std::vector<int> DepthSamples;
    std::vector<double> Phases;          ///< radians at the start of the next block, in [0, 2π)
    std::vector<double> PhaseIncrements; ///< radians per sample
  };
} // namespace MRS
