#pragma once

// Envelope processors of the reverb structure language:
// - "spectral": a spectral reverberator. Each channel runs an overlapping FFT (overlap 0.75); every bin's magnitude
//   follows a held power envelope that rises with the attack and falls by 60 dB over the reverb's Length (scaled per
//   bin by the magnitude of the reverb's damping shelves), and gets a new random phase in every frame. The phases
//   come from the framework's global generator (its step is an atomic compare-and-swap), so the tail is not
//   reproducible from the reverb's seed.
// - "transient": a transient shaper. A detector follows the relative rise of a smoothed level and the gain
//   (D + 1)^e reaches Strength dB at the detector's cap.
//
// Neither reports its latency (GetDelay 0). Threads: none of their own; used by the thread that runs the tree.
// Initialize allocates only for a new channel, size or rate; processing allocates nothing (the spectral frame works
// in the spectrum itself; the transient's gains are reserved for 4096 samples).

#include "audio/dynamics/MDynamics.h"
#include "audio/spectral/MAudioFFTProcessor.h"
#include "audio/spectral/MTransientDetector.h"
#include "modules/reverb/MRSProcessor.h"

#include <memory>
#include <vector>

namespace MRS
{
  /// The factor per step of a 60 dB decay over `steps` steps: exp(ln(0.001) / steps); 0 when |steps| < 1e-10.
  double TimeToDecay60(double steps) noexcept;

  /// "spectral(size;attack;hold)".
  class Spectral : public Processor
  {
  public:
    /// Per-bin factors per frame.
    struct BinSetting
    {
      double Attack = 0;
      double Release = 0;
      double Hold = 0;
    };
    /// Per bin and channel: held power and current magnitude.
    using BinState = MDynamics::EnvelopeDetector::State;

    /// One channel's overlap-add processor; its frame hook runs the bins of its channel.
    class FFTProcessor : public MAudioFFTProcessor
    {
    public:
      FFTProcessor(Spectral& owner, int channel) noexcept : Owner(owner), Channel(channel)
      {
        SpectrumStep = &StepInPlace;
        SpectrumStepContext = this;
        SpectrumStepScales = true;
        // The tail's phases are random draws, so its bits carry no meaning: the faster plans are free to take.
        TunedPlans = true;
      }
      /// The bins of the packed spectrum (pair 0 is DC and Nyquist, taken as one bin).
      void ProcessFFT(int size, float* spectrum) override;
      /// ProcessFFT on the transform's own layout with the inverse's gain applied, the same bits as ProcessFFT
      /// followed by the scaling: Nyquist moves into pair 0 for it and back.
      static void StepInPlace(float* spectrum, int size, void* context) noexcept;

    private:
      void Follow(int size, float* spectrum, float gain) noexcept;

    public:

      Spectral& Owner;
      int Channel;
    };

    /// Field 1: the FFT size at 48000 Hz (always read); field 2: attack = 10 × the value limited to [0, 10]
    /// seconds; field 3: hold release, the same.
    void LoadParameters(MStringT<60> text) override;
    /// Every FFT processor's buffers and every bin state cleared.
    void Reset() override;
    /// The channel's processor; channel 0 also recomputes the bin settings from its record. The channel's bin
    /// states are cleared: a regeneration restarts the tail. [allocates for a new channel, size or rate]
    void Initialize(int channel, Settings& settings) override;
    /// In place through a stack copy of the input in pieces of at most 1024 samples. [no allocation]
    void ProcessChannel(int channel, float* in, float* out, int count) override;
    /// ProcessChannel per channel.
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;

    int FFTSize = 1024;
    double Attack = 0.1;
    double Hold = 0;
    std::vector<BinSetting> BinSettings;
    /// BinSettings' release factors side by side, as the follower reads them (attack and hold are the same in every
    /// bin, so it takes them once).
    std::vector<double> ReleaseFactors;
    /// Every release factor has the same bits (no damping): the follower takes ReleaseFactors[0] for all bins and
    /// leaves the array out of the frame's memory traffic.
    bool UniformRelease = false;
    std::vector<std::vector<BinState>> States;
    std::vector<std::unique_ptr<FFTProcessor>> Processors;
  };

  /// "transient(strength;release;window;linked)".
  class Transient : public Processor
  {
  public:
    /// Gains are computed in pieces of this many samples; Initialize reserves them.
    static constexpr int GainPiece = 4096;
    /// The longest window in seconds, the delays' limit too.
    static constexpr double MaxWindow = 60.0;

    /// Field 1: strength = 20 × the value dB (always read, not limited); field 2: release in seconds, at least 0;
    /// field 3: window in seconds, 0.001 to MaxWindow (NaN gives 0.001); field 4: unlinked when it starts with "0".
    void LoadParameters(MStringT<60> text) override;
    /// Both moving averages of every detector released; held values stay. The owner initialises again after.
    void Reset() override;
    /// The channel's detector (channel 0 only while linked). [allocates for new channels and windows]
    void Initialize(int channel, Settings& settings) override;
    /// Channel 0 (or any channel when unlinked) detects and applies; linked channels above 0 apply channel 0's
    /// gains of the same block. [no allocation for blocks of up to GainPiece samples, or any block when unlinked]
    void ProcessChannel(int channel, float* in, float* out, int count) override;
    /// ProcessChannel per channel, in pieces of GainPiece samples across the channels. [no allocation]
    void ProcessMultiChannel(float** in, float** out, int count, int channels) override;

    /// One detector step on x (a squared sample): the held relative rise of the smoothed level.
    static float Detect(MTransientDetectorC& detector, float x) noexcept;
    /// Two windows of `Window` seconds (at least 0.01 s) per detector, and the gains.
    std::size_t EstimateBytes(GeneratorSettings const& settings, int channels) const override;

    double Strength = -6;
    double Release = 0;
    double Window = 0.05;
    bool Linked = true;
    std::vector<std::unique_ptr<MTransientDetectorC>> Detectors;
    std::vector<float> Gains;
    /// Samples of the last channel 0 block in Gains.
    int GainCount = 0;

  private:
    void Apply(int channel, float* in, float* out, int count);
  };
} // namespace MRS
