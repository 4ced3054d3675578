#pragma once

// The parallel, serial-tap and bypass groups of the structure language.
//
//   "p"/"parallel", "pw"/"parallelw"       every child processes the group's input; the output is the normalised
//                                          sum of the children's outputs
//   "st"/"serialtap", "stw"/"serialtapw"   the children form a chain; the output is the normalised sum of the
//                                          output of every stage
//   "b"/"bypass"                           a serial chain switched out entirely, at each generation, with a given
//                                          probability
//
// The "w" forms weight each branch per channel: parameter text "c" (or "c;" before the weights) takes the weights
// from the record's coefficients A, else the values of the text ("pw(0.5;-1;2)", each within −100 … 100) in branch
// order, else a random weight sign(x)·|x|^0.3 of a symmetric draw. The plain forms read only "c", and then reserve
// one coefficient per branch that nothing takes. The sum is normalised by 1 / max(√L, 0.0001), L the sum of the
// squared weights (the number of branches in the plain forms), so that uncorrelated branches keep their level.
//
// Bypass parameter text: the probability 0 … 1 (0.5 without text). Channel 0's Initialize draws the decision once
// (a uniform draw u, bypassed when u ≤ probability) and it holds for all channels until the next generation.
//
// A call longer than MaxPiece samples is worked in pieces of MaxPiece, so the stack holds at most two blocks of
// MaxPiece floats per group and channel. Threads: as every processor; processing allocates nothing.

#include "modules/reverb/MRSProcessor.h"
#include "modules/reverb/MRSScratch.h"

#include <vector>

namespace MRS
{
  /// The parallel group over `Base`, a MultiProcessor whose children are the branches: over the serial group the
  /// tokens "p" (`Weighted` 0) and "pw" (1); over a comb with sub-processors the base of "stfb".
  template<char Weighted, class Base>
  class ParallelT : public Base
  {
  public:
    /// "c" or a leading "c;" sets GeneratedWeights; the rest goes to the base's LoadParameters and, weighted, is
    /// read as GivenWeights, one per ";"-separated field (an empty field 0).
    void LoadParameters(MStringT<60> text) override;
    /// The base's requirements, then one coefficient A per branch when GeneratedWeights.
    void UpdateRequirements(GeneratorSettings const& settings, Requirements& requirements) override;
    /// The base's Initialize (the branches first), then the channel's weights and normaliser. [allocates]
    void Initialize(int channel, Settings& settings) override;
    /// The integer mean of the branches' delays (0 without branches).
    int GetDelay(int channel) const override;
    /// The normalised (weighted) sum of the branches, each reading the unchanged input.
    void ProcessChannel(int channel, float* in, float* out, int count) override;
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;

    bool GeneratedWeights = false;
    std::vector<float> GivenWeights;
    /// Per channel: the output normalisation factor.
    std::vector<float> Normalizers;
    /// Per channel, per branch: the weight (weighted form only).
    std::vector<std::vector<float>> Weights;

  protected:
    /// True when Initialize prepared `channel` for the present branch count.
    bool IsPrepared(int channel) const noexcept;
    /// The weighted sum: `Chain` false, every branch reads the input (parallel); true, branch 0 reads the input and
    /// every further branch works on the output of the one before (serial tap).
    template<bool Chain>
    void SumChannel(int channel, float* in, float* out, int count);
    template<bool Chain>
    void SumMultiChannel(float** in, float** out, int count, int channels);
    /// sum += weight of branch `branch` on `channel` × block.
    void Accumulate(float* sum, float const* block, int count, int channel, int branch) const noexcept;

    ChannelScratch Scratch;
  };

  /// The serial tap "st" (`Weighted` 0) and "stw" (1): parameters and initialisation of the parallel group, the sum
  /// taken over the stages of a chain.
  template<char Weighted>
  class SerialTapT : public ParallelT<Weighted, Serial>
  {
  public:
    /// The sum of the children's delays.
    int GetDelay(int channel) const override;
    void ProcessChannel(int channel, float* in, float* out, int count) override;
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;
  };

  /// The bypass "b": a serial chain that each generation switches out with probability Probability.
  class Bypass : public Serial
  {
  public:
    /// The probability, 0 … 1.
    void LoadParameters(MStringT<60> text) override;
    /// The children, then on channel 0 only the draw: bypassed children are reset. [allocates]
    void Initialize(int channel, Settings& settings) override;
    /// Bypassed: a copy (none in place); otherwise the serial chain.
    void ProcessChannel(int channel, float* in, float* out, int count) override;
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;

    bool Bypassed = false;
    float Probability = 0.5f;
  };

  using Parallel = ParallelT<0, Serial>;
  using ParallelWeighted = ParallelT<1, Serial>;
  using SerialTap = SerialTapT<0>;
  using SerialTapWeighted = SerialTapT<1>;

  extern template class ParallelT<0, Serial>;
  extern template class ParallelT<1, Serial>;
  extern template class SerialTapT<0>;
  extern template class SerialTapT<1>;
} // namespace MRS
