#pragma once

// "convonoise": convolution with a generated noise tail, a synthetic reverberation whose length and damping follow
// the reverb's settings. Each channel owns a cross-fading convolution (MConvolutionProcessor<float, 3>, one
// channel): the first use, a Reset and a new sample rate build the response at once on the calling thread; any
// other change of the copied values raises a lock-free request, and the holder builds the new response on the
// thread pool and cross-fades to it over 50 ms.
//
// Sharing: Initialize (the thread that runs the tree) writes the values a build reads through a seqlock: a sequence
// word made odd while the values change and even again after, the values themselves in relaxed atomic words. A
// build takes one consistent copy at its start (retrying while the writer is between the two sequence steps, a few
// stores long); when the sequence has moved on by the end of the build it raises the request again, so the last
// values always get built. Both sides are lock-free.

#include "audio/convolution/MConvolutionProcessor.h"
#include "modules/reverb/MRSProcessor.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace MRS
{
  /// "convonoise(shape;length;high curve;high Q;high frequency;low curve;low Q;low frequency)".
  class ConvolutionNoise : public Processor
  {
  public:
    /// What one build of a response reads.
    struct Values
    {
      double SampleRate = 0;
      int IRLengthSamples = -1;
      double Shape = 0;
      double HighFrequency = 20000;
      double HighQ = 0.4;
      double HighCurve = 0;
      double LowFrequency = 20;
      double LowQ = 0.4;
      double LowCurve = 0;
      std::uint32_t Seed = 0;
    };

    /// One channel's cross-fading convolution and the values of its response.
    class ConvolutionProcessorType : public MConvolutionProcessor<float, 3>
    {
    public:
      /// Stops a running build before this class's members go.
      ~ConvolutionProcessorType() override;

      /// Hands `values` to the next build (the seqlock's writer). [the thread that runs the tree; lock-free]
      void Publish(Values const& values) noexcept;
      /// One consistent copy of the published values and the sequence it was taken at (the reader). [any thread]
      Values Snapshot(unsigned& sequence) const noexcept;

      /// Builds the response from a snapshot: seeded noise under a 60 dB envelope of exponent 2^(2 × Shape),
      /// levelled by 2 × MDeconvolution::GetAdjustLevelGain, then the low-pass swept from 20000 Hz to
      /// HighFrequency and the high-pass swept from 20 Hz to LowFrequency, recomputed every 256 samples. A length
      /// below one sample gives a single zero tap: silence. [the caller of Initialize, or a pool thread]
      void GenerateIR(Processor& processor) override;

      /// The owner's last published values (read and written by the owner's thread only).
      Values Current;

    private:
      static constexpr int Words = 10;
      std::atomic<unsigned> m_sequence{0};
      std::atomic<std::uint64_t> m_words[Words] = {};
      static_assert(std::atomic<std::uint64_t>::is_always_lock_free);
    };

    /// The fields in order: shape (not limited, always read); length limited to [0, 60] s (given when above 0);
    /// high curve; high Q, high frequency (given when above 0); low curve; low Q, low frequency (given when above
    /// 0).
    void LoadParameters(MStringT<60> text) override;
    /// Every channel's build cancelled and both processors cleared; the next Initialize builds at once.
    void Reset() override;
    /// Draws one value (the channel's seed is r × (channel + 1)); builds at once for a new channel, after Reset or
    /// for a new rate, else requests a background build when a copied value changed. [allocates; may block for a
    /// build at once]
    void Initialize(int channel, Settings& settings) override;
    /// The channel's convolution; in place through a stack copy in pieces of at most 1024 samples, because a fade
    /// reads the input twice. [no allocation]
    void ProcessChannel(int channel, float* in, float* out, int count) override;
    /// ProcessChannel per channel.
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;

    double Shape = 0;
    double IRLength = 1.0;
    bool IRLengthGiven = false;
    int IRLengthSamples = 0;
    double HighCurve = 0;
    bool HighCurveGiven = false;
    double HighQ = 0.4;
    bool HighQGiven = false;
    double HighFrequency = 20000;
    bool HighFrequencyGiven = false;
    double LowCurve = 0;
    bool LowCurveGiven = false;
    double LowQ = 0.4;
    bool LowQGiven = false;
    double LowFrequency = 20;
    bool LowFrequencyGiven = false;
    std::vector<std::unique_ptr<ConvolutionProcessorType>> Processors;
  };
} // namespace MRS
