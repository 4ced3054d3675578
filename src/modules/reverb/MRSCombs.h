#pragma once

// The feedback combs of the structure language, the comb whose loop runs through sub-processors, and the serial tap
// feedback group.
//
//   "c"/"comb", "cb"/"combb", "x"/"xcomba", "xb"/"xcombb"     CombT over the single-position line
//   "stfb"/"serialtapfb"                                      SerialTapFB
//
// A comb's line of L samples receives w = x + f·d, d being what the line wrote L samples earlier. The output is
// g·d (Tap 0, "c" and "x": the input is heard one loop later) or g·w (Tap 1, "cb" and "xb": at once), so
// H(z) = g·z^−L / (1 − f·z^−L) or g / (1 − f·z^−L). The feedback gain follows the record's decay over the loop D:
// |f| = min(1, exp(max(D, 1) × decayPerSample)), so the loop falls by 60 dB in the record's length; the output gain
// is √(1 − f²) (Law 0, white-noise gain 1) or 1 − |f| (Law 1, "x", peak gain 1). The signs of f and g come from two
// successive draws of the record's generator (bit 16 of each new state).
//
// Parameter text "factor;milliseconds": the factor (−1 … 1) multiplies f; an empty or 0 factor takes one coefficient
// A of the record instead; a comb written without parentheses carries no factor. The delay (at most 60 s) replaces
// the generated delay; 0 or none keeps it.
//
// Every chunk is at most the loop long, so each sample read in a chunk was written in an earlier one: block
// processing equals sample-by-sample processing whatever the block size, in place or not. Chunks are at most MaxPiece
// samples, so the stack holds at most two blocks of MaxPiece floats per processor.
//
// Threads: as every processor; processing allocates nothing.

#include "modules/reverb/MRSDelay.h"
#include "modules/reverb/MRSGroups.h"
#include "modules/reverb/MRSScratch.h"

#include <vector>

namespace MRS
{
  /// The comb over `DelayBase` (DelayBaseT over MDelay<float> or MDelaySeparateRead<float>): `Tap` 0 output after
  /// the line, 1 before it; `Law` 0 energy law, 1 linear law.
  template<char Tap, char Law, class DelayBase>
  class CombT : public DelayBase
  {
  public:
    /// Factor and delay (see the top of this file); sets ParamsGiven.
    void LoadParameters(MStringT<60> text) override;
    /// One delay unless given, one coefficient A when parameters were given without a factor.
    void UpdateRequirements(GeneratorSettings const& settings, Requirements& requirements) override;
    /// Sizes the channel's line, then derives f and g from the loop length GetDelay(channel) (a derived class's
    /// whole loop), taking a coefficient A when due and two draws for the signs. [allocates]
    void Initialize(int channel, Settings& settings) override;
    void ProcessChannel(int channel, float* in, float* out, int count) override;
    /// ProcessChannel per channel: a comb never mixes channels.
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;

    bool ParamsGiven = false;
    bool GainGiven = false;
    float Gain = 0;
    /// Per channel: f and g.
    std::vector<float> FeedbackGains;
    std::vector<float> OutputGains;

  protected:
    /// True when the channel's line is sized and its gains are set.
    bool IsCombPrepared(int channel) const noexcept;
  };

  /// A comb over the separate-read line whose loop runs through sub-processors: the reported delay (and so the
  /// loop from which f is derived) is the line plus every sub-processor's delay. Processing is the derived class's.
  template<char Tap, char Law, class DelayBase>
  class CombWithMultiProcessor : public MultiProcessor<CombT<Tap, Law, DelayBase>>
  {
  public:
    /// The line's length plus the sub-processors' delays.
    int GetDelay(int channel) const override;
  };

  using SeparateReadDelay = DelayBaseT<MDelaySeparateRead<float>>;

  /// The serial tap feedback group "stfb": a comb ("c" gains) whose return path runs through the chain of
  /// sub-processors C0 … C(P−1), with a weighted tap after each link. Per sample, u0 = C0(d), u_i = C_i(u_(i−1)):
  /// y = G·(w0·u0 + … + w_(k−1)·u_(k−1)), k = P − 1 for P ≥ 3 and 1 otherwise (the last link only feeds back once
  /// there are two), G = normaliser × g; the line receives x + f·u_(P−1). Without sub-processors it outputs silence
  /// and its line stands still.
  ///
  /// Parameter text: an optional "c" (weights from coefficients A), then the comb's fields; the given weights are
  /// read from every field after the "c", the comb's own two included ("0.5;30;1": weights 0.5, 30 and 1, factor 0.5,
  /// a 30 ms line).
  class SerialTapFB : public ParallelT<1, CombWithMultiProcessor<0, 0, SeparateReadDelay>>
  {
  public:
    /// The whole loop: the line plus the sub-processors' delays.
    int GetDelay(int channel) const override;
    void ProcessChannel(int channel, float* in, float* out, int count) override;
    /// With a sub-processor that mixes channels, every channel in chunks of at most MaxPiece and the shortest line.
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;

  private:
    bool IsPrepared(int channel) const noexcept;
  };

  /// The plain combs of the language.
  using Comb = CombT<0, 0, DelayBaseT<MDelay<float>>>;
  using CombB = CombT<1, 0, DelayBaseT<MDelay<float>>>;
  using XComb = CombT<0, 1, DelayBaseT<MDelay<float>>>;
  using XCombB = CombT<1, 1, DelayBaseT<MDelay<float>>>;

  extern template class CombT<0, 0, DelayBaseT<MDelay<float>>>;
  extern template class CombT<1, 0, DelayBaseT<MDelay<float>>>;
  extern template class CombT<0, 1, DelayBaseT<MDelay<float>>>;
  extern template class CombT<1, 1, DelayBaseT<MDelay<float>>>;
  extern template class CombT<0, 0, SeparateReadDelay>;
  extern template class CombT<1, 0, SeparateReadDelay>;
  extern template class CombT<0, 1, SeparateReadDelay>;
  extern template class CombT<1, 1, SeparateReadDelay>;
  extern template class CombWithMultiProcessor<0, 0, SeparateReadDelay>;
  extern template class CombWithMultiProcessor<1, 0, SeparateReadDelay>;
  extern template class CombWithMultiProcessor<0, 1, SeparateReadDelay>;
  extern template class CombWithMultiProcessor<1, 1, SeparateReadDelay>;
  extern template class ParallelT<1, CombWithMultiProcessor<0, 0, SeparateReadDelay>>;
} // namespace MRS
