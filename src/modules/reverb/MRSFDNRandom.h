#pragma once

// The random-matrix feedback delay network ("fdn", "xfdn"): per channel N separate-read lines (N from the parameter
// text, else the generator's complexity, always 1..256) whose delayed signals are weighted into the output, scaled
// by their decay gains, mixed by an N×N matrix drawn from the channel-0 record (a product of one to three random
// orthogonal factors, shared by all channels) and written back together with the input. Sub-processor i sits in the
// feedback path of line i (it processes what is written into line i); sub-processors beyond N are initialised,
// reset and asked for requirements, but never run. Law 0 ("fdn") weights each output by √(1 − g²), law 1 ("xfdn")
// by 1 − g.
//
// Chunks are never longer than the shortest line (nor 1024 samples), every line read before any is written, so
// block processing equals sample-by-sample processing whatever the host block size. A group of sub-processors that
// mixes channels makes the channels run in lock-step, chunks then bounded over all channels. Processing allocates
// nothing: the scratch is sized in Initialize.

#include "modules/reverb/MRSDelay.h"

#include <vector>

namespace MRS
{
  template<int Law>
  class FDNT : public MultiProcessor<Processor>
  {
  public:
    static constexpr int MaxLines = 256;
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

    /// The line count: the leading integer (saturating), at most 256, below 2 giving 1.
    void LoadParameters(MStringT<60> text) override;
    /// The sub-processors', then N delays, N coefficients A and N coefficients B.
    void UpdateRequirements(GeneratorSettings const& settings, Requirements& requirements) override;
    /// Resets the sub-processors and empties every line of every channel; gains and matrix stay.
    void Reset() override;
    /// The integer mean of the channel's line lengths (0 for a channel never initialised).
    int GetDelay(int channel) const override;
    /// Sub-processors first, then the channel's lines and gains; channel 0 also draws the matrix. [allocates]
    void Initialize(int channel, Settings& settings) override;
    void ProcessChannel(int channel, float* in, float* out, int count) override;
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;
    /// Per channel N lines of the longest generated length and a scratch entry, and the N×N matrix (N the given
    /// line count, else the settings' complexity).
    std::size_t EstimateBytes(GeneratorSettings const& settings, int channels) const override;

    /// Writes one random orthogonal LineCount×LineCount factor (row-major) into `out`, drawing from `settings`: a
    /// reflection I − 2vvᵀ or a set of plane rotations on rows and columns visited in prime steps.
    void CreateRandomMatrix(float* out, Settings& settings) const noexcept;

    /// True when channel `channel` was initialised (and not reset since) for the current matrix.
    bool IsReady(int channel) const noexcept;

    std::vector<Channel> Channels;
    /// The smallest block limit over the channels; set when the record's last channel is initialised, else 0.
    int JointBlockLimit = 0;
    /// The mixing matrix, MatrixOrder² entries, row-major.
    std::vector<float> Matrix;
    int MatrixOrder = 0;
    int LineCount = 4;
    bool LineCountGiven = false;

  private:
    /// Delayed signals of a chunk (line j at offset j × chunk), then the input copy and the mix: (N + 2) × 1024
    /// floats per entry; entry 0 serves channels run one at a time, one entry per channel in lock-step.
    std::vector<std::vector<float>> Scratch;
    /// Lock-step: the channels' mix buffers and the advancing in and out pointers.
    std::vector<float*> MixPointers;
    std::vector<float*> InPointers;
    std::vector<float*> OutPointers;

    /// Reads a chunk of every line, writes the weighted output and scales the delayed signals by their gains.
    void ReadChunk(Channel& channel, float* y, float* out, int m) noexcept;
    /// Line i's mix: input × its gain plus row i of the matrix over the scaled signals.
    void Mix(Channel const& channel, float const* y, float const* input, float* mix, int line, int m) const noexcept;
  };

  /// The line count a complexity allows: 1..256.
  int LimitLineCount(int count) noexcept;

  extern template class FDNT<0>;
  extern template class FDNT<1>;
} // namespace MRS
