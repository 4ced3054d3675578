/*
 * Shapes signals by envelopes, once per frequency bin and once per sample. The spectral half turns
 * times in seconds into factors per FFT frame when channel 0 is initialised, and each channel's
 * frame hook then applies those shared factors to its own bin states. The transient half measures
 * how fast a smoothed level rises and turns that into a gain per sample; when linked, channel 0
 * computes the gains and the later channels multiply by them. Both halves therefore need channel 0
 * initialised, and the linked transient also needs it processed first in each block.
 */
#include "modules/reverb/MRSSpectral.h"

#include "audio/filters/MFilter.h"
#include "audio/kernels/MKernels.h"
#include "kernel/system/MRandom.h"
#include "modules/reverb/MRSConstruct.h"
#include "modules/reverb/MRSGeneration.h"
#include "modules/reverb/MRSParameters.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cmath>
#include <complex>
#include <cstdint>

namespace MRS
{
  namespace
  {
    constexpr int Piece = 1024;

    /// |H(e^jω)| of a section whose A coefficients are added (denominator 1 − A1 z⁻¹ − A2 z⁻²); 1 when not finite.
    double Magnitude(MFilter const& f, double omega) noexcept
    {
      std::complex<double> const z1 = std::polar(1.0, -omega);
      std::complex<double> const z2 = z1 * z1;
      std::complex<double> const h = (f.B0 + f.B1 * z1 + f.B2 * z2) / (1.0 - f.A1 * z1 - f.A2 * z2);
      double const m = std::abs(h);
      return std::isfinite(m) ? m : 1.0;
    }

    template<class T>
    void GrowTo(std::vector<T>& list, int channel)
    {
      if (int(list.size()) < channel + 1)
        list.resize(std::size_t(channel) + 1);
    }
  } // namespace

  // Multiplying by the result once per step leaves a thousandth after `steps` steps: 100 steps
  // give exp(−6.9078 / 100) ≈ 0.9333, and 0.9333 to the power 100 is about 0.001. Near zero the
  // division would blow up, so the factor becomes 0, an immediate drop.
  double TimeToDecay60(double steps) noexcept
  {
    if (std::fabs(steps) < 1e-10)
      return 0;
    return std::exp(LnOneThousandth / steps);
  }

  // ---- Spectral -----------------------------------------------------------------------------------------------

  void Spectral::FFTProcessor::ProcessFFT(int size, float* spectrum)
  {
    Follow(size, spectrum, 1.0f);
  }

  void Spectral::FFTProcessor::Follow(int size, float* spectrum, float gain) noexcept
  {
    int const bins = size / 2;
    std::vector<BinState>& states = Owner.States[std::size_t(Channel)];
    std::vector<BinSetting> const& settings = Owner.BinSettings;
    // The settings and release factors are filled by channel 0's Initialize alone, so a channel
    // prepared before channel 0 takes this path until that has run. The check also guarantees at
    // least one element for the [0] accesses below.
    if (bins < 1 || int(states.size()) < bins || int(settings.size()) < bins ||
        int(Owner.ReleaseFactors.size()) < bins)
    {
      // Not initialised for this size: the spectrum passes, scaled as the inverse would have scaled it.
      if (gain != 1.0f)
        for (int i = 0; i < size; ++i)
          spectrum[i] = spectrum[i] * gain;
      return;
    }

    // The follower and the random phases in one kernel: |X|² straight from the pair (the power it needs, without the
    // magnitude's square root and square), then the level at a phase drawn from the global generator, safe beside
    // its other users: the frame's steps are taken in one compare-and-swap and the kernel makes the draws from the
    // state before them (the same draws one Next each would give on one thread).
    static_assert(sizeof(BinState) == 2 * sizeof(double) && offsetof(BinState, smoothedPower) == 0 &&
                  offsetof(BinState, smoothedLevel) == sizeof(double));
    std::uint64_t const seed = MRand::Global.Advance(bins);
    // The address of the first smoothedPower stands for the whole state array, read as consecutive
    // pairs of doubles, power then level. A field added to the state would shift every later bin,
    // which the assertion above turns into a build error. Attack and hold come from bin 0 because
    // Initialize writes the same values to every bin.
    if (Owner.UniformRelease)
      MArray_SpectralFollowerRandomPhaseSeededUniform_FloatPtr(spectrum, &states[0].smoothedPower,
                                                               Owner.ReleaseFactors[0], settings[0].Attack,
                                                               settings[0].Hold, seed, gain, bins);
    else
      MArray_SpectralFollowerRandomPhaseSeeded_FloatPtr(spectrum, &states[0].smoothedPower,
                                                        Owner.ReleaseFactors.data(), settings[0].Attack,
                                                        settings[0].Hold, seed, gain, bins);
  }

  void Spectral::FFTProcessor::StepInPlace(float* spectrum, int size, void* context) noexcept
  {
    auto* processor = static_cast<FFTProcessor*>(context);
    // The spectrum must hold at least size + 1 floats, since Nyquist sits at index `size`, just
    // past the range Follow works on.
    spectrum[1] = spectrum[size];
    processor->Follow(size, spectrum, processor->GetFFT().GetAppliedGain());
    spectrum[size] = spectrum[1];
  }

  void Spectral::LoadParameters(MStringT<60> text)
  {
    FFTSize = FFTSizeParameter(text);
    if (NextParameterPlease(text))
      return;
    // A field of 0.05 means 0.5 s, and the limit makes 100 s the longest attack. A field left out
    // keeps the member's present value, which is already in seconds.
    Attack = 10 * LimitParameter(text.GetDouble(), 0, 10);
    if (NextParameterPlease(text))
      return;
    Hold = 10 * LimitParameter(text.GetDouble(), 0, 10);
  }

  void Spectral::Reset()
  {
    for (auto& processor : Processors)
      processor->Reset();
    for (auto& states : States)
      std::fill(states.begin(), states.end(), BinState{});
  }

  void Spectral::Initialize(int channel, Settings& settings)
  {
    GrowTo(States, channel);
    // Each processor's Channel equals its index, so lower channels are created too when a higher
    // one comes first. The processors keep a reference to this object and their own address as
    // hook context: the unique_ptr lets the list grow without moving them, and this object must
    // stay where it is while they live.
    while (int(Processors.size()) < channel + 1)
      Processors.push_back(std::make_unique<FFTProcessor>(*this, int(Processors.size())));
    double const rate = settings.sampleRate;
    int const size = FFTSizeAtRate(FFTSize, rate);
    FFTProcessor& processor = *Processors[std::size_t(channel)];
    // Size 0 marks a processor that has not been set up. With an unchanged size the processor is
    // left alone, its buffered audio included, and only the bin states at the end start anew.
    if (processor.Size != size)
    {
      bool const first = processor.Size == 0;
      processor.Size = size;
      processor.OverlapRatio = 0.75;
      if (first)
        processor.Reset();
      processor.Actualise();
    }
    int const bins = size / 2;

    if (channel == 0)
    {
      // Read after Actualise, since the hop belongs to the new size. With a hop of 256 at 48000 Hz
      // there are 187.5 frames per second, so a Length of 2 s spans 375 steps and gives a release
      // factor of about 0.9818.
      double const frameRate = rate / double(std::max(processor.GetHop(), 1));
      // These shelves never filter audio; only their magnitude at each bin's frequency is used, as
      // a multiplier on the decay time. Limiting the corner to 0.499 × rate keeps it below
      // Nyquist, at 22005.9 Hz for a rate of 44100 Hz.
      MFilter low, high;
      if (settings.dampLow)
        low.Initialize(MFilterType::LowShelf, 3 * settings.dampLowGain, std::min(0.499 * rate, settings.dampLowFrequency),
                       rate, settings.dampLowQ);
      if (settings.dampHigh)
        high.Initialize(MFilterType::HighShelf, 3 * settings.dampHighGain,
                        std::min(0.499 * rate, settings.dampHighFrequency), rate, settings.dampHighQ);
      BinSettings.resize(std::size_t(bins));
      ReleaseFactors.resize(std::size_t(bins));
      double const attack = TimeToDecay60(Attack * frameRate);
      double const hold = TimeToDecay60(Hold * frameRate);
      for (int k = 0; k < bins; ++k)
      {
        // A shelf magnitude of 0.5 at this bin turns a 2 s Length into 1 s. Both shelves multiply,
        // so their effects combine where they overlap.
        double t = settings.length;
        double const omega = 6.283185307179586 * k / size;
        if (settings.dampLow)
          t *= Magnitude(low, omega);
        if (settings.dampHigh)
          t *= Magnitude(high, omega);
        BinSettings[std::size_t(k)] = BinSetting{attack, TimeToDecay60(t * frameRate), hold};
        ReleaseFactors[std::size_t(k)] = BinSettings[std::size_t(k)].Release;
      }
      // Compared as bits: a NaN factor repeated is as uniform as any other value.
      UniformRelease = std::all_of(ReleaseFactors.begin(), ReleaseFactors.end(), [&](double r) {
        return std::bit_cast<std::uint64_t>(r) == std::bit_cast<std::uint64_t>(ReleaseFactors[0]);
      });
    }
    std::vector<BinState>& states = States[std::size_t(channel)];
    states.resize(std::size_t(bins));
    std::fill(states.begin(), states.end(), BinState{});
  }

  void Spectral::ProcessChannel(int channel, float* in, float* out, int count)
  {
    FFTProcessor& processor = *Processors[std::size_t(channel)];
    if (in != out)
    {
      processor.ProcessSamples(in, out, count);
      return;
    }
    float copy[Piece];
    // A call of 2500 samples runs as 1024, 1024 and 452. Each piece is copied just before its
    // output overwrites it, so later input is still intact when its turn comes.
    for (int done = 0; done < count; done += Piece)
    {
      int const n = std::min(Piece, count - done);
      MPerformancePrimitives::Copy(in + done, copy, n);
      processor.ProcessSamples(copy, out + done, n);
    }
  }

  void Spectral::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    for (int c = 0; c < channels; ++c)
      ProcessChannel(c, in[c], out[c], count);
  }

  // ---- Transient ----------------------------------------------------------------------------------------------

  void Transient::LoadParameters(MStringT<60> text)
  {
    Strength = 20 * text.GetDouble();
    if (NextParameterPlease(text))
      return;
    Release = std::max(text.GetDouble(), 0.0);
    if (NextParameterPlease(text))
      return;
    // Capped as the delays' times are: 1e300 s would ask for windows of 2^30 values (4 GB each). NaN gives the least.
    Window = LimitParameter(text.GetDouble(), 0.001, MaxWindow);
    if (NextParameterPlease(text))
      return;
    Linked = text[0] != '0';
  }

  std::size_t Transient::EstimateBytes(GeneratorSettings const& settings, int channels) const
  {
    // While linked, Initialize creates detectors for the higher channels but never sets up their
    // windows, so only one counts.
    std::size_t const detectors = Linked ? 1 : std::size_t(std::max(channels, 1));
    return Processor::EstimateBytes(settings, channels) + GainPiece * sizeof(float) +
           detectors * 2 * 2 * LineBytes(settings, std::max(Window, 0.01));
  }

  void Transient::Reset()
  {
    for (auto& detector : Detectors)
    {
      detector->LevelWindow.Clear();
      detector->SmoothWindow.Clear();
    }
  }

  void Transient::Initialize(int channel, Settings& settings)
  {
    while (int(Detectors.size()) < channel + 1)
      Detectors.push_back(std::make_unique<MTransientDetectorC>());
    if (Gains.size() < std::size_t(GainPiece))
      Gains.resize(std::size_t(GainPiece));
    if (channel > 0 && Linked)
      return;
    MTransientDetectorC& d = *Detectors[std::size_t(channel)];
    double const rate = settings.sampleRate;
    d.Time = Window;
    d.Release = Release;
    // Level window max(window, 0.01) s, smoothing window `Window` s (each at least one value, saturating), the
    // sensitivity rate / 44100 and the cap for the window.
    d.Initialize(rate);
    // Assigned after d.Initialize so that this value is the one that stands. The held rise falls
    // to 1/e over Release seconds: 0.5 s at 48000 Hz gives exp(−1 / 24000) per sample. A release
    // of zero gives 0, and the held value then simply follows the rise.
    d.Decay = std::fabs(rate * Release) >= 1e-10 ? std::exp(-1.0 / (rate * Release)) : 0.0;
  }

  float Transient::Detect(MTransientDetectorC& d, float x) noexcept
  {
    double const sum1 = d.LevelWindow.PushOne(x);
    // Rounding in a running sum can leave it slightly below zero after loud input; the limit keeps
    // NaN out of the square root and so out of HeldValue.
    double const rms = std::sqrt(std::max(sum1 * d.LevelWindow.GetScale(), 0.0));
    double const scale2 = d.SmoothWindow.GetScale();
    // The mean must be read before the push, because the ratio compares the two sides of this one
    // sample. The floor on both sides makes silence a ratio of 1, no rise, instead of 0 / 0.
    double const before = std::max(d.SmoothWindow.GetSum() * scale2, 1e-8);
    double const sum2 = d.SmoothWindow.PushOne(float(rms));
    double const after = std::max(sum2 * scale2, 1e-8);
    double const ratio = after / before;
    // Going from 0.100 to 0.102 is a ratio of 1.02 and, at sensitivity 1, a rise of 0.02. At 88200
    // Hz one sample brings about half that change, and sensitivity 2 makes up for it.
    double const rise = ratio <= 1 ? 0.0 : double(float(std::min((ratio - 1) * d.Sensitivity, d.Limit)));
    d.HeldValue = std::max(d.HeldValue * d.Decay, rise);
    return float(d.HeldValue);
  }

  void Transient::Apply(int channel, float* in, float* out, int count)
  {
    MTransientDetectorC& d = *Detectors[std::size_t(channel)];
    double const cap = std::log(d.Limit + 1);
    // The constant is ln(10) / 20, so at D = Limit the power equals 10^(Strength / 20), about
    // 0.501 for −6 dB. D = 0 gives gain 1, as does a Limit of zero through the exponent 0.
    double const e = cap > 0 ? Strength * 0.11512925464970228 / cap : 0.0;
    float* gains = Gains.data();
    for (int i = 0; i < count; ++i)
    {
      float const D = Detect(d, in[i] * in[i]);
      gains[i] = float(std::pow(double(D + 1.0f), e));
    }
    // Multiplying only after the whole piece has been detected lets `in` and `out` be the same
    // buffer.
    MVectorDSP::Multiply(in, gains, out, count);
  }

  void Transient::ProcessChannel(int channel, float* in, float* out, int count)
  {
    if (count < 1 || Detectors.empty())
      return;
    if (channel > 0 && Linked)
    {
      // Channel 0 must already have processed this same block; the limit keeps to the gains it
      // computed.
      int const n = std::min(count, GainCount);
      MVectorDSP::Multiply(in, Gains.data(), out, n);
      return;
    }
    if (!Linked)
    {
      for (int done = 0; done < count; done += GainPiece)
        Apply(channel, in + done, out + done, std::min(GainPiece, count - done));
      return;
    }
    // Linked channel 0: the later channels reuse the whole block's gains. Blocks above the reserved length grow
    // the buffer once (ProcessMultiChannel works in pieces instead).
    if (Gains.size() < std::size_t(count))
      Gains.resize(std::size_t(count));
    Apply(channel, in, out, count);
    GainCount = count;
  }

  void Transient::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    // Pieces form the outer loop because Gains holds one piece at a time: with channels outermost,
    // linked channels would get the gains of channel 0's last piece throughout. A call of 10000
    // samples runs as 4096, 4096 and 1808.
    for (int done = 0; done < count; done += GainPiece)
    {
      int const n = std::min(GainPiece, count - done);
      for (int c = 0; c < channels; ++c)
        ProcessChannel(c, in[c] + done, out[c] + done, n);
    }
  }
} // namespace MRS
