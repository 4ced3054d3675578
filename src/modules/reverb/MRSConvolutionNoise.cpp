/*
 * Builds a decaying, damped noise response for each channel and convolves the channel's signal
 * with it. LoadParameters stores the overrides; Initialize merges them with the reverb's settings
 * into one record, publishes it, then builds at once or requests a build. GenerateIR, possibly on
 * another thread, takes that record through Snapshot, shapes the noise, sweeps the damping filters
 * over it and hands the result to the engines. The sequence and the published words are shared by
 * both sides, so Publish must precede the build meant to use it. Initialize must run for a channel
 * before ProcessChannel.
 */
#include "modules/reverb/MRSConvolutionNoise.h"

#include "audio/convolution/MDeconvolution.h"
#include "audio/filters/MFilter.h"
#include "audio/kernels/MKernels.h"
#include "kernel/system/MRandom.h"
#include "modules/reverb/MRSConstruct.h"
#include "modules/reverb/MRSGeneration.h"
#include "modules/reverb/MRSParameters.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cmath>
#include <thread>

namespace MRS
{
  namespace
  {
    constexpr double Ln20000 = 9.903487552536127;
    constexpr double Ln20 = 2.995732273553991;
    constexpr int FilterBlock = 256;
    constexpr int Piece = 1024;

    std::uint64_t Bits(double v) noexcept { return std::bit_cast<std::uint64_t>(v); }
    double Double(std::uint64_t v) noexcept { return std::bit_cast<double>(v); }

    // The tolerance is absolute, for frequencies as well as curves. A NaN on either side compares
    // as different.
    bool Same(double a, double b) noexcept { return std::fabs(a - b) < 1e-10; }

    bool SameValues(ConvolutionNoise::Values const& a, ConvolutionNoise::Values const& b) noexcept
    {
      return a.IRLengthSamples == b.IRLengthSamples && a.Seed == b.Seed && Same(a.SampleRate, b.SampleRate) &&
             Same(a.Shape, b.Shape) && Same(a.HighFrequency, b.HighFrequency) && Same(a.HighQ, b.HighQ) &&
             Same(a.HighCurve, b.HighCurve) && Same(a.LowFrequency, b.LowFrequency) && Same(a.LowQ, b.LowQ) &&
             Same(a.LowCurve, b.LowCurve);
    }

    // The negated test sends NaN, zero and negative products to 0, and large ones stop at INT_MAX
    // because converting them to int would be undefined. The result is therefore never negative,
    // which leaves -1 free as the "nothing built" mark in Current.
    int NearestSamples(double x) noexcept
    {
      if (!(x > 0))
        return 0;
      return x >= double(INT_MAX) ? INT_MAX : int(std::nearbyint(x));
    }

    /// Runs h through a section whose cutoff is recomputed every 256 samples from `cutoffAt(t)`, t = (o / n)^curve.
    template<class Cutoff>
    void Sweep(std::vector<float>& h, MFilterType::Enum type, double rate, double q, double curve, Cutoff cutoffAt)
    {
      int const n = int(h.size());
      // Curve 0 gives exponent 1, an even sweep in t; curve 1 gives exponent 10, which holds the
      // cutoff near its start until late in the response.
      double const exponent = std::pow(10.0, curve);
      double const top = std::max(0.499 * rate, 1.0);
      MFilter filter;
      // One state serves all blocks, so the filter memory carries over each coefficient change
      // instead of restarting every 256 samples.
      MFilterState state{};
      for (int o = 0; o < n; o += FilterBlock)
      {
        // t starts at 0 and stays below 1: for n = 1024 the blocks use 0, 0.25, 0.5 and 0.75 at
        // exponent 1, so the end frequency is approached but not reached.
        double const t = std::pow(double(o) / double(n), exponent);
        // A corner beyond half the rate (a low sample rate) or not a number would make an unstable section.
        double cutoff = cutoffAt(t);
        // Written as a negated comparison so that NaN also becomes 1 Hz. At 48000 Hz the upper
        // limit is 23952 Hz.
        cutoff = !(cutoff >= 1.0) ? 1.0 : std::min(cutoff, top);
        filter.Initialize(type, 0, cutoff, rate, q);
        MFilterProcessSamplesFloatPtr(filter, state, h.data() + o, h.data() + o, std::min(FilterBlock, n - o));
      }
    }
  } // namespace

  // ---- The channel's convolution ------------------------------------------------------------------------------

  ConvolutionNoise::ConvolutionProcessorType::~ConvolutionProcessorType()
  {
    // This cannot be left to the base destructor: by then m_words is destroyed and virtual calls
    // no longer reach this class's GenerateIR.
    StopRebuild();
  }

  // Allows one writer at a time: the sequence is read and then stored, not incremented atomically.
  // An odd value means the words are changing.
  void ConvolutionNoise::ConvolutionProcessorType::Publish(Values const& v) noexcept
  {
    // No fences (ThreadSanitizer does not model them): each word is a release store, so a reader that sees any
    // new word also sees the odd sequence stored before it.
    unsigned const s = m_sequence.load(std::memory_order_relaxed);
    m_sequence.store(s + 1, std::memory_order_relaxed);
    // The order here must match the indices Snapshot decodes. The length goes through uint32 so
    // that a negative value such as -1 survives the round trip without sign bits in the upper
    // half.
    std::uint64_t const words[Words] = {Bits(v.SampleRate),    std::uint64_t(std::uint32_t(v.IRLengthSamples)),
                                        Bits(v.Shape),         Bits(v.HighFrequency),
                                        Bits(v.HighQ),         Bits(v.HighCurve),
                                        Bits(v.LowFrequency),  Bits(v.LowQ),
                                        Bits(v.LowCurve),      std::uint64_t(v.Seed)};
    for (int i = 0; i < Words; ++i)
      m_words[i].store(words[i], std::memory_order_release);
    m_sequence.store(s + 2, std::memory_order_release);
  }

  ConvolutionNoise::Values ConvolutionNoise::ConvolutionProcessorType::Snapshot(unsigned& sequence) const noexcept
  {
    std::uint64_t w[Words];
    for (;;)
    {
      unsigned const before = m_sequence.load(std::memory_order_acquire);
      if (before & 1u)
      {
        std::this_thread::yield();
        continue;
      }
      // Acquire loads: the second sequence load cannot move before them.
      for (int i = 0; i < Words; ++i)
        w[i] = m_words[i].load(std::memory_order_acquire);
      // An unchanged even sequence proves that no write overlapped the copy. If it was 4 before
      // and is now 5 or 6, the words may be mixed and the copy is taken again.
      if (m_sequence.load(std::memory_order_relaxed) == before)
      {
        sequence = before;
        break;
      }
    }
    Values v;
    v.SampleRate = Double(w[0]);
    v.IRLengthSamples = int(std::uint32_t(w[1]));
    v.Shape = Double(w[2]);
    v.HighFrequency = Double(w[3]);
    v.HighQ = Double(w[4]);
    v.HighCurve = Double(w[5]);
    v.LowFrequency = Double(w[6]);
    v.LowQ = Double(w[7]);
    v.LowCurve = Double(w[8]);
    v.Seed = std::uint32_t(w[9]);
    return v;
  }

  void ConvolutionNoise::ConvolutionProcessorType::GenerateIR(Processor& processor)
  {
    unsigned sequence = 0;
    Values const v = Snapshot(sequence);
    int const n = std::max(v.IRLengthSamples, 0);
    // Below one sample the engine gets a single zero tap: an engine without a response would pass the input on.
    std::vector<float> h(std::size_t(std::max(n, 1)), 0.0f);
    // Index 0 is never filled, so a response of one sample is silent just like one of zero
    // samples.
    if (n >= 2)
    {
      MRand random(v.Seed);
      // Shape 0 gives k = 1, shape 1 gives 4 and shape -1 gives 0.25. Halfway through the tail
      // these have decayed by 30 dB, 3.75 dB and about 50 dB: a high shape holds the level and
      // then drops, a low one drops early.
      float const k = float(std::exp2(2 * v.Shape));
      double const inverse = 1.0 / double(n);
      if (k == 1.0f)
      {
        // The default shape: x^1 is x itself (the library pow returns it exactly), so the envelope needs only exp.
        for (int i = 1; i < n; ++i)
        {
          double const s = Settings::Symmetric(random.Next());
          h[std::size_t(i)] = float(s * std::exp(LnOneThousandth * (double(i) * inverse)));
        }
      }
      else if (k >= 1e-8f)
      {
        for (int i = 1; i < n; ++i)
        {
          double const s = Settings::Symmetric(random.Next());
          h[std::size_t(i)] = float(s * std::exp(LnOneThousandth * std::pow(double(i) * inverse, double(k))));
        }
      }
      else
      {
        // Reached for shapes below about -13.3. After i steps the envelope is d^i, the same
        // straight decay in dB as shape 0, found by multiplication instead of one exp per sample.
        double const d = std::exp(LnOneThousandth * inverse);
        double envelope = 1;
        for (int i = 1; i < n; ++i)
        {
          envelope *= d;
          h[std::size_t(i)] = float(Settings::Symmetric(random.Next()) * envelope);
        }
      }
      float* channels[] = {h.data()};
      // Measured before the damping filters run, so whatever level they remove is not made up
      // again.
      float const gain = 2 * MDeconvolution::GetAdjustLevelGain(channels, n, 1);
      for (float& x : h)
        x *= gain;
      double const rate = v.SampleRate;
      // Both the default 20000 and the 100000 that Initialize stores for disabled damping skip
      // this sweep.
      if (v.HighFrequency < 19999.9999)
      {
        // The floor keeps the logarithm finite for a zero or negative frequency.
        double const lnEnd = std::log(std::max(v.HighFrequency, 1e-3));
        // Interpolating logarithms moves the cutoff by equal ratios: towards 2000 Hz, t = 0.5
        // gives about 6325 Hz, the geometric mean of 20000 and 2000.
        Sweep(h, MFilterType::LowPass, rate, v.HighQ, v.HighCurve,
              [&](double t) { return std::exp(Ln20000 - t * (Ln20000 - lnEnd)); });
      }
      if (v.LowFrequency > 20.0001)
      {
        double const lnEnd = std::log(v.LowFrequency);
        Sweep(h, MFilterType::HighPass, rate, v.LowQ, v.LowCurve,
              [&](double t) { return std::exp(Ln20 + t * (lnEnd - Ln20)); });
      }
    }
    for (int c = 0; c < processor.GetChannelCount(); ++c)
      processor.GetEngine(c).Initialize(h.data(), int(h.size()));
    // Values that changed while this build ran are built next.
    if (m_sequence.load(std::memory_order_acquire) != sequence)
      RequestRegenerate();
  }

  // ---- ConvolutionNoise ---------------------------------------------------------------------------------------

  void ConvolutionNoise::LoadParameters(MStringT<60> text)
  {
    // The fields are positional. Text that ends early leaves the remaining fields and their Given
    // flags as they were, and Initialize then uses the settings for fields not flagged.
    Shape = text.GetDouble();
    if (NextParameterPlease(text))
      return;
    IRLength = LimitParameter(text.GetDouble(), 0, 60);
    IRLengthGiven = IRLength > 0;
    if (NextParameterPlease(text))
      return;
    HighCurve = text.GetDouble();
    // Zero and negative curves are meaningful, so the field's presence sets the flag, unlike Q and
    // frequency, where a value of 0 or less falls back to the settings.
    HighCurveGiven = true;
    if (NextParameterPlease(text))
      return;
    HighQ = text.GetDouble();
    HighQGiven = HighQ > 0;
    if (NextParameterPlease(text))
      return;
    HighFrequency = text.GetDouble();
    HighFrequencyGiven = HighFrequency > 0;
    if (NextParameterPlease(text))
      return;
    LowCurve = text.GetDouble();
    LowCurveGiven = true;
    if (NextParameterPlease(text))
      return;
    LowQ = text.GetDouble();
    LowQGiven = LowQ > 0;
    if (NextParameterPlease(text))
      return;
    LowFrequency = text.GetDouble();
    LowFrequencyGiven = LowFrequency > 0;
  }

  void ConvolutionNoise::Reset()
  {
    for (auto& p : Processors)
    {
      p->Clear();
      // A length of -1 makes the next Initialize see both a rebuild and a changed record, so the
      // values are published again even if they equal the old ones.
      p->Current.IRLengthSamples = -1;
    }
  }

  void ConvolutionNoise::Initialize(int channel, Settings& settings)
  {
    double const rate = settings.sampleRate;
    IRLengthSamples = NearestSamples(rate * (IRLengthGiven ? IRLength : settings.length));
    // Drawn on every call, before it is known whether anything changed, so the number of draws
    // does not depend on the outcome.
    std::uint32_t const r = settings.Next();
    // Held by pointer so that growing the vector does not move a processor that a background build
    // may be using.
    while (int(Processors.size()) < channel + 1)
      Processors.push_back(std::make_unique<ConvolutionProcessorType>());
    ConvolutionProcessorType& p = *Processors[std::size_t(channel)];
    // Must be evaluated before Current is overwritten below. A previous length of 0 also counts,
    // so leaving silence builds at once.
    bool const rebuild = p.Current.IRLengthSamples <= 0 || !Same(p.Current.SampleRate, rate);

    Values v;
    v.IRLengthSamples = IRLengthSamples;
    // Unsigned arithmetic wraps on overflow. Channel 0 uses r and channel 1 uses 2r, which gives
    // the channels different noise unless r is 0.
    v.Seed = r * std::uint32_t(channel + 1);
    v.Shape = Shape;
    v.SampleRate = rate;
    if (settings.dampHigh)
    {
      v.HighFrequency = HighFrequencyGiven ? HighFrequency : settings.dampHighFrequency;
      v.HighQ = HighQGiven ? HighQ : settings.dampHighQ;
    }
    else
      v.HighFrequency = v.HighQ = 100000;
    v.HighCurve = HighCurveGiven ? HighCurve : 0;
    if (settings.dampLow)
    {
      v.LowFrequency = LowFrequencyGiven ? LowFrequency : settings.dampLowFrequency;
      v.LowQ = LowQGiven ? LowQ : settings.dampLowQ;
    }
    else
      v.LowFrequency = v.LowQ = 0;
    v.LowCurve = LowCurveGiven ? LowCurve : 0;

    bool const changed = !SameValues(v, p.Current);
    if (changed)
    {
      p.Current = v;
      // Comes before both Initialize and RequestRegenerate, so the build they start finds the new
      // values.
      p.Publish(v);
    }
    if (rebuild)
      p.Initialize(1, rate, 1);
    else if (changed)
      p.RequestRegenerate();
  }

  void ConvolutionNoise::ProcessChannel(int channel, float* in, float* out, int count)
  {
    ConvolutionProcessorType& p = *Processors[std::size_t(channel)];
    if (in != out)
    {
      float* i[] = {in};
      float* o[] = {out};
      p.ProcessSamples(i, o, count);
      return;
    }
    float copy[Piece];
    // A count of 2500 runs as 1024, 1024 and 452 samples, which bounds the stack copy at 4 KB.
    for (int done = 0; done < count; done += Piece)
    {
      int const n = std::min(Piece, count - done);
      MPerformancePrimitives::Copy(in + done, copy, n);
      float* i[] = {copy};
      float* o[] = {out + done};
      p.ProcessSamples(i, o, n);
    }
  }

  void ConvolutionNoise::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    for (int c = 0; c < channels; ++c)
      ProcessChannel(c, in[c], out[c], count);
  }
} // namespace MRS
