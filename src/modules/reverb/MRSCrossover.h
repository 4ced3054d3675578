#pragma once

// The band crossovers of the reverb structure language: "cross"/"crossover" (MRS::CrossoverT<0>, IIR bands, no
// latency) and "crosslp"/"crossoverlp" (MRS::CrossoverT<1>, linear-phase FIR bands by FFT convolution, reporting
// their latency). Child i processes band i (band 0 the lowest); the processed bands are summed. The band count is
// the number of children, at most 32: further children are initialised and reset but never run. With no child the
// signal passes; with one, that child runs on the unsplit signal.
//
// Parameter text: "cross(slope;f0;f1;...)" and "crosslp(slope;length;f0;f1;...)": the slope in dB per octave
// (6 .. 120, at least 12 for the FIR form), the FIR length at 48 kHz (64 .. 8192 taps) and split frequencies
// (20 .. 20000 Hz, taken in the order given, not sorted). Splits not given are spread evenly on a log scale from the
// last given one (or 20 Hz) up to 20 kHz at the first Initialize, and kept.
//
// Band signals are computed in double precision. Blocks run in pieces of at most 1024 samples, for which Initialize
// reserves every channel's band state, so processing allocates nothing. Reset silences the states in place. A call
// takes at most 32 KB of stack for its buffers (per nested crossover).
//
// Threads: as every processor (MRSProcessor.h).

#include "audio/crossovers/MCrossoverGeneralized.h"
#include "modules/reverb/MRSProcessor.h"

#include <memory>
#include <vector>

namespace MRS
{
  template<int Form>
  class CrossoverT : public MultiProcessor<Processor>
  {
  public:
    static constexpr int MaxBands = 32;
    /// The longest piece a block is processed in, and what the band states are reserved for.
    static constexpr int MaxPiece = 1024;
    /// Channels run in lock-step with stack buffers up to this many; beyond it (more than a plug-in has) channel
    /// by channel.
    static constexpr int MaxLockStepChannels = 64;

    CrossoverT();

    void LoadParameters(MStringT<60> text) override;
    /// Form 0: 0. Form 1: the FIR bands' latency, 3/2 of the length in use; 0 while no FIR band exists.
    int GetDelay(int channel) const override;
    void Reset() override;
    /// The children first; then, with two bands or more, the unset splits filled, the crossover designed for the
    /// record's rate (form 1: its FIR bands built) and the channel's band state grown and reserved. [allocates]
    void Initialize(int channel, Settings& settings) override;
    void ProcessChannel(int channel, float* in, float* out, int count) override;
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;

    /// min(children, 32).
    int GetBandCount() const noexcept;
    /// The crossover type of a slope: below 12 type 0, below 24 type 2, else slope / 24 + 2.
    static MCrossoverGeneralizedType::Enum TypeForSlope(int slope) noexcept;
    /// The FIR length used at `rate`: the power of two nearest round(rate / 48000 × length).
    static int FIRLengthAt(double rate, int length) noexcept;

    int Slope = 24;
    int FIRLength = 512;
    double Frequencies[MaxBands];
    MCrossoverGeneralized Crossover;
    std::vector<std::unique_ptr<MCrossoverGeneralized::StateOptimized<double>>> States; ///< form 0, per channel
    MCrossoverFIRFFT<double> LinearPhase;                                                ///< form 1
    std::vector<std::unique_ptr<MCrossoverFIRFFT<double>::State>> FIRStates;             ///< form 1, per channel

  private:
    bool HasState(int channel) const noexcept;
    /// Band `band` of channel `channel` from `in` into `out` (which differ).
    void Extract(int channel, int band, double const* in, double* out, int n);
    void ProcessPiece(int channel, float const* in, float* out, int n);

    std::vector<int> FIRStateSizes; ///< form 1: the FFT size each channel's band states were made for
  };

  using Crossover = CrossoverT<0>;
  using CrossoverLinearPhase = CrossoverT<1>;

  extern template class CrossoverT<0>;
  extern template class CrossoverT<1>;
} // namespace MRS
