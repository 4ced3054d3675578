#pragma once

// The level and channel processors of the reverb structure language:
//   "l"/"level"      MRS::Level      a gain in dB (−100 .. 100), or "in"/"out": a gain drawn from the first or the
//                                    second coefficient pool at every Initialize
//   "lc"/"levelc"    MRS::LevelC     a linear gain (−1 .. 1; negative inverts)
//   "swap"           MRS::Swap       exchanges channels 0 and 1, 2 and 3, ...
//   "mono"           MRS::Mono       every channel becomes the mean of all
//   "widening"       MRS::Widening   stereo width of channels 0 and 1: text x gives width x + 1 (0 .. 5), none a
//                                    width drawn near 1
//   "lrtoms"         MRS::LRtoMS     left/right to mid/side on channels 0 and 1
//   "mstolr"         MRS::MStoLR     mid/side to left/right
//   "mul"            MRS::Mul        the input times (1 − depth) + depth × (its children's serial chain of it)
// None keeps signal state of its own; all work on the caller's buffers and allocate nothing while processing. Any
// channel's in and out may be the same buffer, each channel on its own.
//
// Threads: as every processor (MRSProcessor.h).

#include "modules/reverb/MRSProcessorMultiChannel.h"

namespace MRS
{
  class Level : public Processor
  {
  public:
    /// "in" or "out" (any letter case) choose the pools; anything else is a gain in dB, limited to ±100 dB.
    void LoadParameters(MStringT<60> text) override;
    /// One value from the first pool in mode 1, from the second in mode 2.
    void UpdateRequirements(GeneratorSettings const& settings, Requirements& requirements) override;
    /// Modes 1 and 2 take the record's next value as the gain. One gain serves all channels, so the last channel
    /// initialised decides it.
    void Initialize(int channel, Settings& settings) override;
    void ProcessChannel(int channel, float* in, float* out, int count) override;
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;

    enum Modes : int
    {
      Fixed = 0,
      FromPoolA = 1,
      FromPoolB = 2
    };

    float Gain = 1.0f; ///< linear
    int Mode = Fixed;
  };

  class LevelC : public Level
  {
  public:
    /// The linear gain, limited to −1 .. 1; the mode stays fixed.
    void LoadParameters(MStringT<60> text) override;
  };

  class Swap : public ProcessorMultiChannel
  {
  public:
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;
  };

  class Mono : public ProcessorMultiChannel
  {
  public:
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;
  };

  class Widening : public ProcessorMultiChannel
  {
  public:
    /// Width = the number limited to −1 .. 4, plus 1.
    void LoadParameters(MStringT<60> text) override;
    /// Without a given width: one signed draw v from the record, width v³ + 1 (the last channel decides).
    void Initialize(int channel, Settings& settings) override;
    /// Copies every channel, then sets the width of channels 0 and 1 (normalised, so the power stays level).
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;

    bool WidthGiven = false;
    float Width = 0.0f;
  };

  class LRtoMS : public ProcessorMultiChannel
  {
  public:
    /// Mid (L + R)/2 into channel 0, side (L − R)/2 into channel 1; further channels copied through.
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;
  };

  class MStoLR : public ProcessorMultiChannel
  {
  public:
    /// L = M + S into channel 0, R = M − S into channel 1; further channels copied through.
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;
  };

  class Mul : public MultiProcessor<Processor>
  {
  public:
    /// Channels run in lock-step with scratch from the stack up to this many; beyond it (more than a plug-in
    /// has) an in-place block multiplies by the chain channel by channel.
    static constexpr int MaxLockStepChannels = 64;

    /// Depth = the number limited to 0 .. 1.
    void LoadParameters(MStringT<60> text) override;
    void ProcessChannel(int channel, float* in, float* out, int count) override;
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;

    float Depth = 1.0f;

  private:
    void Modulate(float const* chain, float const* in, float* out, int count) const noexcept;
  };
} // namespace MRS
