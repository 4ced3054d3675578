#pragma once

// MSignalMerger: merges an incoming signal into a running output in one of eight ways (mix, two delay-line
// frequency modulations, ring modulation, single-sideband frequency shift, maximum, a running product sum,
// zero-crossing sync) and blends the result into the output with a dry/wet law: mix 0 … 1 adds the wet signal over
// the unchanged dry one, 1 … 2 fades the dry one out, negative values add the wet signal inverted.
//
// Threads: Initialize under the owner's processing lock (allocates, unless Prepare made the state before); Process
// and ProcessDryWet on the audio thread.
// Process allocates nothing, except in mode 6 when the depth asks for product lines longer than a depth of 1 did.

#include "audio/delays/MDelay.h"
#include "audio/filters/MPhaseShifter.h"
#include "kernel/containers/MList.h"
#include "kernel/strings/MString.h"

struct MSignalMergerMode
{
  enum Enum : int
  {
    Mix = 0,
    FrequencyModulation = 1,
    FrequencyModulationAbs = 2,
    RingModulation = 3,
    FrequencyShift = 4,
    Maximization = 5,
    Convolution = 6,
    Sync = 7,
    Matching = 8,
    MatchingNoBoost = 9,
    Ducking = 10
  };
  static constexpr int Count = 11;
  static constexpr Enum Fallback = Mix;
  static char const* const Names[11];
  /// The value named by `text` (letters in any case), else Fallback.
  static Enum ParseString(MStringT<60> const& text);
};

class MSignalMerger
{
public:
  /// Samples a chunk of the merging modes covers; their wet signal lives on the stack.
  static constexpr int ChunkLength = 1024;
  /// Seconds of product history mode 6 keeps per unit of depth (200 samples at 44.1 kHz).
  static constexpr double ConvolutionSecondsPerDepth = 0.0045351473922902496;

  MSignalMerger() = default;
  MSignalMerger(MSignalMerger const&) = delete;
  MSignalMerger& operator=(MSignalMerger const&) = delete;
  virtual ~MSignalMerger() = default;

  /// ceil(sampleRate × 0.01): 10 ms in samples.
  static int GetDefaultMaxVibratoSize(double sampleRate) noexcept;

  /// Stores the settings and prepares (and clears) the state `mode` needs: the interpolating lines of modes 1, 2
  /// and 7 (sized for displacements up to 2 × maxVibratoSize), the phase shifter of mode 4, the product lines of
  /// mode 6 (sized for depth 1, emptied). Modes 8 to 10 merge as mode 0. [set-up; allocates]
  void Initialize(int channels, double sampleRate, MSignalMergerMode::Enum mode, int maxVibratoSize, char sinc);
  /// Prepares the state of every mode for these settings, then Initialize with `mode`: a later Initialize of any
  /// mode with the same channel count, sample rate, vibrato size and sinc setting allocates nothing, so an owner
  /// may switch modes on the audio thread. [set-up; allocates]
  void Prepare(int channels, double sampleRate, MSignalMergerMode::Enum mode, int maxVibratoSize, char sinc);

  /// Merges `count` samples of every channel of `input` into `output` (read and overwritten). mix and depth are
  /// the values at the first sample; with their ramp flag they grow by their step per sample. [audio thread]
  void Process(float** input, float** output, int count, double mix, double mixStep, char mixRamp, double depth,
               double depthStep, char depthRamp) noexcept
  {
    Process(input, output, output, count, mix, mixStep, mixRamp, depth, depthStep, depthRamp);
  }
  /// The same with the running signal read from `dry` and the result written to `output` (`dry` may be `output`):
  /// an owner whose running signal is still another bus's merges from there without copying it first.
  /// [audio thread]
  void Process(float** input, float const* const* dry, float** output, int count, double mix, double mixStep,
               char mixRamp, double depth, double depthStep, char depthRamp) noexcept;

  /// Blends `count` samples of `wet` (from index 0) into `output` at index `offset`. [audio thread]
  void ProcessDryWet(float** wet, float** output, int count, int offset, double mix, double mixStep,
                     char mixRamp) noexcept;

  /// One channel of ProcessDryWet.
  static void DryWet(float const* wet, float* output, int count, double mix, double mixStep, char mixRamp) noexcept
  {
    DryWet(wet, output, output, count, mix, mixStep, mixRamp);
  }
  /// One channel with the dry signal read from `dry` (which may be `output`): the same values bit for bit as
  /// copying it into `output` first.
  static void DryWet(float const* wet, float const* dry, float* output, int count, double mix, double mixStep,
                     char mixRamp) noexcept;

  MSignalMergerMode::Enum GetMode() const noexcept { return m_mode; }
  int GetChannelCount() const noexcept { return m_channels; }
  int GetMaxVibratoSize() const noexcept { return m_maxVibratoSize; }
  bool IsSincReading() const noexcept { return m_sincReading; }
  /// Mode 6: the length of a channel's product lines.
  int GetProductLineLength(int channel) const noexcept;

private:
  bool IsPrepared() const noexcept;
  /// The wet chunk of channel `c` from its input and its running (dry) signal.
  void MergeChunk(int c, float const* in, float const* out, float* wet, int n, double depth, double depthStep,
                  bool depthRamp) noexcept;

  bool m_sincReading = false;
  int m_channels = 0;
  double m_sampleRate = 0;
  int m_maxVibratoSize = 0;
  char m_requestedSinc = 0;
  MSignalMergerMode::Enum m_mode = MSignalMergerMode::Mix;
  MList<MDelayInterpolated<float>, 2> m_delays;
  MPhaseShifter m_shifter;
  MStaticList<MPhaseShifter::State, 2> m_outputShifterStates;
  MStaticList<MPhaseShifter::State, 2> m_inputShifterStates;
  MList<MDelay<float>, 2> m_inputProducts;
  MList<MDelay<float>, 2> m_outputProducts;
  MStaticList<float, 2> m_previousOutput;
  MStaticList<float, 2> m_previousInput;
  MStaticList<double, 2> m_crossingCounter;
  MStaticList<double, 2> m_syncDisplacement;
};
