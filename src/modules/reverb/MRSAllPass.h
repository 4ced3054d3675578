#pragma once

// The all-pass diffusers of the structure language.
//
//   "a"/"allpass"     AllPassT over the single-position line: refuses children
//   "an"/"allpassn"   AllPassNested: its children process the delayed signal before it meets the coefficient
//
// Per sample, with d the line's delayed value (in "an" passed through the sub-processors in list order) and v what
// the line receives: v = x − g·d, y = g·v + d. For the plain all-pass this is (g + z^−L) / (1 + g·z^−L): a unit
// impulse gives g, then (1 − g²)·(−g)^(k−1) at k·L. With all-pass sub-processors of unit gain the nested section stays
// an all-pass.
//
// Parameter text "coefficient;milliseconds": the coefficient is limited to −1 … 1 and counts as absent below 1e−10 in
// magnitude; the delay is limited to 60 s and counts as absent at 0 or less. Each channel's g is the coefficient (or
// a coefficient A of the record × 2/3) times min(1, exp(L × decayPerSample)), L the all-pass's own line; no random
// sign. Both report no delay, whatever their lines and sub-processors hold.
//
// Chunks of at most min(L, MaxPiece) samples (min(MaxPiece, every channel's L) in the multichannel path of "an"), so
// block processing equals sample-by-sample processing. Threads: as every processor; processing allocates nothing.

#include "modules/reverb/MRSDelay.h"
#include "modules/reverb/MRSScratch.h"

#include <vector>

namespace MRS
{
  template<class DelayBase>
  class AllPassT : public DelayBase
  {
  public:
    void LoadParameters(MStringT<60> text) override;
    /// One delay unless given, one coefficient A unless given.
    void UpdateRequirements(GeneratorSettings const& settings, Requirements& requirements) override;
    /// 0: an all-pass adds no latency (and nothing to a nested comb's loop).
    int GetDelay(int channel) const override;
    /// Sizes the channel's line and sets its g. [allocates]
    void Initialize(int channel, Settings& settings) override;
    void ProcessChannel(int channel, float* in, float* out, int count) override;
    /// ProcessChannel per channel.
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;

    bool CoefficientGiven = false;
    float Coefficient = 0;
    /// Per channel: g.
    std::vector<float> Coefficients;

  protected:
    bool IsAllPassPrepared(int channel) const noexcept;
  };

  /// The nested all-pass "an".
  class AllPassNested : public MultiProcessor<AllPassT<DelayBaseT<MDelaySeparateRead<float>>>>
  {
  public:
    /// The sub-processors first, then the all-pass; room for the multichannel path. [allocates]
    void Initialize(int channel, Settings& settings) override;
    /// 0, whatever the sub-processors' delays.
    int GetDelay(int channel) const override;
    void ProcessChannel(int channel, float* in, float* out, int count) override;
    /// With a sub-processor that mixes channels, every channel in chunks of at most MaxPiece and the shortest line.
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;

  private:
    ChannelScratch Scratch;
  };

  using AllPass = AllPassT<DelayBaseT<MDelay<float>>>;

  extern template class AllPassT<DelayBaseT<MDelay<float>>>;
  extern template class AllPassT<DelayBaseT<MDelaySeparateRead<float>>>;
} // namespace MRS
