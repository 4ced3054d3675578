#pragma once

// Circular combs ("cc"/"circularcomb", "xc"/"xcircularcomb", "ca"/"circularallpass"): a ring of m = N / 2 delay
// lines for N children. In line k the delayed signal, scaled by the line's feedback gain, meets the input scaled by
// the line's input gain; the sum passes child k (the line processor), is tapped into the output with the line's
// output gain, passes child m + k (the transfer processor) and is written into the next line, the last line writing
// into the first. The all-pass form ("ca") replaces each line's comb section by an all-pass section. An odd last
// child is initialised and reset but never runs; fewer than two children make a pass-through that takes nothing
// from the records.
//
// Output gain factors of line k with feedback gain F: "cc" √(1 − F²), "xc" 1 − F, "ca" 1; a gain F of exactly 1
// gives the comb forms an output gain of 0. Input gains are normalised to unit energy; output gains by the raw
// coefficients to a squared sum of m before the factor.
//
// Chunks are never longer than the shortest line (nor 1024 samples), so block processing equals sample-by-sample
// processing. A child that mixes channels makes the channels run in lock-step, chunks then bounded over every
// channel that runs. Processing allocates nothing: the lock-step scratch is sized in Initialize.

#include "modules/reverb/MRSDelay.h"

#include <vector>

namespace MRS
{
  /// Comb is 1 for the linear output law of "xc"; AllPass is 1 for "ca".
  template<char Comb, char AllPass>
  class CircularCombT : public MultiProcessor<Processor>
  {
  public:
    static constexpr int MaxChunk = 1024;

    /// The per-channel state.
    struct Channel
    {
      std::vector<MDelaySeparateRead<float>> Lines;
      int BlockLimit = MaxChunk; ///< min(1024, the shortest line)
      std::vector<float> InputGains;
      std::vector<float> OutputGains;
      std::vector<float> FeedbackGains;
    };

    /// The children's, then one delay, one coefficient A and one coefficient B per line.
    void UpdateRequirements(GeneratorSettings const& settings, Requirements& requirements) override;
    /// Resets the children and empties every line; gains and limits stay.
    void Reset() override;
    /// The mean over the lines of the line length plus its line processor's delay; 0 without a ring.
    int GetDelay(int channel) const override;
    /// Children first, then the channel's lines and gains. [allocates when the channel or a line is new]
    void Initialize(int channel, Settings& settings) override;
    void ProcessChannel(int channel, float* in, float* out, int count) override;
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;

    /// m: half the child count.
    int GetLineCount() const noexcept { return Children.GetCount() / 2; }
    /// True when channel `channel` was initialised (and not reset since) for the current ring.
    bool IsReady(int channel) const noexcept;

    std::vector<Channel> Channels;
    /// The smallest block limit over the channels; set when the record's last channel is initialised, else 0.
    int JointBlockLimit = 0;

  private:
    /// Lock-step: per channel the line buffer, the output and the transfer buffer, 1024 floats each.
    std::vector<float> LockStep;
    std::vector<float*> LinePointers;
    std::vector<float*> TransferPointers;
    std::vector<float*> InPointers;
    std::vector<float*> OutPointers;

    /// Line k's section over one chunk before its line processor: reads the line into `a`, combines the input in
    /// (comb form) and writes the previous line's transfer output `x` into line k (k ≥ 1).
    void Enter(Channel& channel, int line, float const* input, float* a, float const* x, int h) noexcept;
    /// Line k's section after its line processor: the output tap into `y`, and for the all-pass the section's
    /// value into `a`.
    void Leave(Channel const& channel, int line, float const* input, float* a, float* y, int h) noexcept;
  };

  extern template class CircularCombT<0, 0>;
  extern template class CircularCombT<1, 0>;
  extern template class CircularCombT<0, 1>;
} // namespace MRS
