#pragma once

// Four-line feedback delay networks ("fdn4", "fdn4d", "xfdn4", "xfdn4d"): per channel four separate-read lines
// whose outputs are weighted into the output, mixed by a fixed orthogonal 4×4 matrix (sparse, scale 1/√2, or a
// Householder reflection with a cyclic shift, scale 1/2), attenuated per line so every loop falls by 60 dB in the
// decay time, and fed back with the input. Law 0 derives the output weights by the energy law r·√(1 − g²), law 1 by
// the linear law r·(1 − g). The blocks are also the parts of the sparse networks (MRSFDNSparse.h), which call
// ProcessFDN and ProcessFeedbackSamples themselves.
//
// Chunks are never longer than the shortest line (nor 1024 samples), so block processing equals sample-by-sample
// processing whatever the host block size. Processing allocates nothing.

#include "modules/reverb/MRSDelay.h"

#include <array>
#include <vector>

namespace MRS
{
  template<int Law>
  class FDN4T : public Processor
  {
  public:
    /// The per-channel state.
    struct Channel
    {
      std::array<MDelaySeparateRead<float>, 4> Lines;
      int BlockLimit = 1024; ///< min(1024, the four lengths)
      std::array<float, 4> InputGains{};
      std::array<float, 4> OutputGains{};
      std::array<float, 4> FeedbackGains{}; ///< matrix scale × decay gain
    };

    /// 4 delays, 4 coefficients A (input gains), 4 coefficients B (raw output weights).
    void UpdateRequirements(GeneratorSettings const& settings, Requirements& requirements) override;
    /// Empties every line of every channel; gains stay.
    void Reset() override;
    /// The integer mean of the channel's four lengths.
    int GetDelay(int channel) const override;
    void Initialize(int channel, Settings& settings) override;
    void ProcessChannel(int channel, float* in, float* out, int count) override;
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;
    /// Four lines of the longest generated length per channel.
    std::size_t EstimateBytes(GeneratorSettings const& settings, int channels) const override;

    /// Replaces the four line outputs by the values to write back: q_i = Σ_j M[i][j]·G_j·y_j + b_i·x.
    virtual void PerformFeedbackMatrix(int channel, float const* input, float* y0, float* y1, float* y2, float* y3,
                                       int count) noexcept;

    /// Sets up one channel from its record with the matrix scale. [allocates when the channel is new]
    void InitializeFDN(int channel, Settings& settings, float scale);
    /// Reads `count` samples (at most the shortest line) of each line into y0..y3, writes (accumulate 0) or adds
    /// the weighted sum to `out`, then mixes y0..y3 in place with the input. The lines are not written.
    void ProcessFDN(int channel, float const* input, float* out, float* y0, float* y1, float* y2, float* y3,
                    int count, bool accumulate) noexcept;
    /// Writes y0..y3 into the four lines.
    void ProcessFeedbackSamples(int channel, float const* y0, float const* y1, float const* y2, float const* y3,
                                int count) noexcept;

    /// The shortest of the channel's four lengths (0 for a channel never initialised).
    int GetShortestLine(int channel) const noexcept;
    int GetChannelCount() const noexcept { return int(Channels.size()); }

    std::vector<Channel> Channels;
  };

  template<int Law>
  class FDN4DenseT : public FDN4T<Law>
  {
  public:
    void Initialize(int channel, Settings& settings) override;
    void PerformFeedbackMatrix(int channel, float const* input, float* y0, float* y1, float* y2, float* y3,
                               int count) noexcept override;
  };

  extern template class FDN4T<0>;
  extern template class FDN4T<1>;
  extern template class FDN4DenseT<0>;
  extern template class FDN4DenseT<1>;
} // namespace MRS
