#pragma once

// The nested combs of the structure language: feedback combs whose loop runs through the processors written in
// their bracketed list (their sub-processors S0 … Sk−1, S(·) all of them in list order).
//
//   "cn"/"combn", "xn"/"xcombn"       CombNestedT<0, law>:  y = g·d,      w = x + f·S(d)
//   "cnb"/"combnb", "xnb"/"xcombnb"   CombNestedT<1, law>:  y = g·w,      w = x + f·S(d)
//   "cni"/"combni", "xni"/"xcombni"   CombNestedIT<law>:    y = g·S0(d),  w = x + f·S1…Sk−1(S0(d))
//
// d is what the line wrote L samples earlier, w what it receives; "x…" forms take the linear output law. Parameters,
// line sizing and gains are the comb's (MRSCombs.h), with the loop D = L + the sub-processors' delays, so the
// feedback still falls by 60 dB in the record's length over the whole loop. The sub-processors initialise first and
// take their values before the comb takes its own.
//
// The sub-processors run once per chunk of at most min(L, MaxPiece) samples (min(MaxPiece, every channel's L) when
// one of them mixes channels and the block goes through ProcessMultiChannel), so with block-independent
// sub-processors the output does not depend on the caller's block length.

#include "modules/reverb/MRSCombs.h"

namespace MRS
{
  /// The processing of the three nested forms: `Form` 0 output after the line, 1 before it, 2 after the first
  /// sub-processor.
  template<char Form, char Law>
  class CombNestedFormT : public CombWithMultiProcessor<Form == 1 ? 1 : 0, Law, SeparateReadDelay>
  {
  public:
    /// The comb with its sub-processors, then room for the multichannel path. [allocates]
    void Initialize(int channel, Settings& settings) override;
    void ProcessChannel(int channel, float* in, float* out, int count) override;
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;

  private:
    /// Runs the sub-processors over a chunk: `a` holds the line's output and, after the call, what the output is
    /// taken from (forms 0 and 2); `b` what is fed back (forms 0 and 2; form 1 works on `a` alone). Single channel:
    /// `channel` ≥ 0 with plain buffers; all channels: `channel` −1 with pointer tables.
    void RunChannel(int channel, float* a, float* b, int count);
    void RunMulti(float** a, float** b, int count, int channels);

    ChannelScratch Scratch;
  };

  template<char Tap, char Law>
  class CombNestedT : public CombNestedFormT<Tap, Law>
  {
  };

  template<char Law>
  class CombNestedIT : public CombNestedFormT<2, Law>
  {
  };

  extern template class CombNestedFormT<0, 0>;
  extern template class CombNestedFormT<1, 0>;
  extern template class CombNestedFormT<0, 1>;
  extern template class CombNestedFormT<1, 1>;
  extern template class CombNestedFormT<2, 0>;
  extern template class CombNestedFormT<2, 1>;
} // namespace MRS
