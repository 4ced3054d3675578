// The multiband base's block processing: per piece the input, temporary and output gains and the mix values, then
// for every active band the crossover stage (the band's signal with its gain, alignment and panorama) and the band
// stage (its plug-in, dry/wet, mute and the sum), and the sum handed to the master plug-in or the output.

#include "modules/multiband/MAudioPluginMB.h"

#include "audio/kernels/MKernels.h"
#include "audio/scratch/MTemp.h"
#include "kernel/system/MException.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace
{
  // This is ln(10) / 20, so exp(dB × factor) equals 10^(dB / 20): 6 dB gives about 1.995 and −6 dB
  // about 0.501.
  constexpr double DecibelsToNatural = 0.11512925464970228;

  double Linear(double dB) noexcept
  {
    return std::exp(dB * DecibelsToNatural);
  }

  /// A parameter's ramp over a piece: from the previous value to the current one when they differ by 1e-10 or more
  /// (the previous value then takes the current one), else the current value throughout.
  template<class P>
  void Ramp(P& p, double& start, double& end, bool* moved = nullptr) noexcept
  {
    // Reading a ramp also consumes it. Once the previous value has been moved up, a second call in
    // the same piece would see no change and return a constant, so each parameter may be ramped
    // just once per piece and its start and end passed on from there.
    double const current = double(p.GetProcessingValue());
    double const previous = double(p.GetPreviousValue());
    if (std::fabs(current - previous) >= 1e-10)
    {
      start = previous;
      end = current;
      p.SetPreviousValue(p.GetProcessingValue());
      if (moved)
        *moved = true;
    }
    else
    {
      start = end = current;
      if (moved)
        *moved = false;
    }
  }

  /// dst := src × (s + j × d), converted to single precision first; a constant factor of 1 copies (nothing in place).
  void Apply(float const* src, float* dst, int n, double start, double step) noexcept
  {
    // The last sample gets s + (n − 1) × d; the end value itself falls on the first sample of the
    // next piece, so consecutive ramps join without a repeated step. A step under 1e-10 counts as
    // constant.
    float const s = float(start);
    float const d = float(step);
    if (std::fabs(d) >= 1e-10f)
      MArray_MultiplyIncreasing_FloatPtr(dst, src, n, s, d);
    else if (std::fabs(s - 1.0f) >= 1e-10f)
      MArray_Multiply_FloatPtr(dst, src, n, s);
    else if (src != dst)
      std::memcpy(dst, src, sizeof(float) * std::size_t(n));
  }

  void Copy(float const* src, float* dst, int n) noexcept
  {
    if (src != dst)
      std::memcpy(dst, src, sizeof(float) * std::size_t(n));
  }
} // namespace

// With two input buses, one output bus and two channels this is (2 + 2) × 2 + 2 = 10 buffers of n
// floats. R is counted although only the summed path takes it. The figure must cover every Take in
// ProcessBasicPlugin, so a new scratch buffer there needs its share here.
int MAudioPluginMB::ScratchFloats(int n) const noexcept
{
  int const inputs = std::max(1, int(InputBuses));
  int const outputs = std::max(1, int(OutputBuses));
  int const channels = std::max(1, int(BaseChannelCount));
  // A (inputs × channels), Σ and R (outputs × channels each), the level buffer and the dry delay scratch.
  return n * ((inputs + 2 * outputs) * channels + 2);
}

// Uses the same formula as the request in ProcessBasicPlugin, at the largest block size, so both
// grow together when the layout changes.
void MAudioPluginMB::ReserveScratch()
{
  MTemp::Reserve(int(sizeof(float)) * ScratchFloats(std::max(1, MaxBlockSize)), 1);
}

// The pointer tables are laid out by bus: channel c of bus b sits at b × stride + c, and only the
// first `channels` entries of a bus are used. Empty blocks, no channels, or more slots than the
// fixed local tables hold return before anything is written to `out`.
void MAudioPluginMB::ProcessBasicPlugin(float** in, float** out, int n)
{
  int const inputs = std::max(1, int(InputBuses));
  int const outputs = std::max(1, int(OutputBuses));
  int const stride = std::max(1, int(ChannelsPerBus));
  int const channels = std::clamp(int(BaseChannelCount), 0, stride);
  if (n < 1 || channels < 1 || inputs * stride > MaxPointerSlots || outputs * stride > MaxPointerSlots)
    return;
  try
  {
    // 1. A rebuild asked for on another thread.
    if (CrossoverReinitRequest.exchange(false, std::memory_order_acq_rel))
    {
      // The spectral crossovers' designs allocate, and so does a kind other than the one built (a "Crossover type"
      // set without its edit handler, whose rebuild would design the new kind here): those are rebuilt on the main
      // thread (the host interface's timer asks UpdateLatencyCompensation), same-kind rebuilds of the others here.
      int const target = BuiltKind(CrossoverTypeParameter.Value.GetIndex());
      // The target kind comes from the parameter and the current kind from the last build. When
      // the two differ, a rebuild here would construct a new kind, so it counts as allocating work
      // like the spectral kinds.
      if (CurrentCrossoverType == MCrossoverType::Spectrum || CurrentCrossoverType == MCrossoverType::TonalTransient ||
          target != CurrentCrossoverType)
      {
        // The exchange above has already consumed the request, so it has to be handed on through
        // this flag, set before the deferred report is asked for.
        MainThreadRebuildRequest.store(true, std::memory_order_release);
        RequestDeferredLatencyReport();
      }
      else
        ReInitializeCrossover(false, false);
    }
    // 2. The analyzer's input, the second input bus as its side-chain signal.
    MModuleAnalyzer::Analyzer* const analyzer = HasFeature(FixedBandLayout) ? nullptr : CrossoverAnalyzer.Get();
    bool const analyze = analyzer && (IsPluginWindowDisplayed() || analyzer->EnableWhenHidden);
    if (analyze)
      analyzer->ProcessInput(in, inputs >= 2 ? in + stride : in, n, channels);
    // BandCount is what is wanted and BuiltBandCount what the crossover was built for; with 4
    // wanted and 3 built, 3 run. Both band stages compute this same expression, and the three must
    // stay alike or the stages would disagree on whether a split takes place.
    int const bands = std::clamp(std::min(BandCount, BuiltBandCount), 1, std::max(1, BandPlugins.GetCount()));
    bool const serial = CurrentCrossoverType == MCrossoverType::Serial;

    // 3. Gains and mix values.
    MultiBandProcessingState st;
    double s = 1.0;
    double e = 1.0;
    if (HasFeature(HasInputGain))
    {
      Ramp(InputGain, s, e);
      st.InputGainStart = Linear(s);
      st.InputGainEnd = Linear(e);
    }
    double ms = 1.0;
    double me = 1.0;
    if (HasFeature(HasOutputGain))
    {
      Ramp(OutputGain, s, e);
      ms = Linear(s);
      me = Linear(e);
    }
    // The temporary gain goes in at the front and its inverse comes out at the back: +6 dB
    // multiplies the input factor by about 1.995 and the output factor by about 0.501. The bands
    // work at a different level while the gain itself cancels.
    if (HasFeature(HasTemporaryGain))
    {
      Ramp(TemporaryGain, s, e);
      st.InputGainStart *= Linear(s);
      st.InputGainEnd *= Linear(e);
      ms *= Linear(-s);
      me *= Linear(-e);
    }
    // A forced value skips Ramp, so the parameter's previous value is not updated here while
    // forcing lasts, and one wins over zero. Otherwise 0.2 to 0.6 over 100 samples gives start 0.2
    // and step 0.004.
    auto mix = [n](auto& parameter, bool forceOne, bool forceZero, float& start, float& step, bool& moving) {
      if (forceOne || forceZero)
      {
        start = forceOne ? 1.0f : 0.0f;
        step = 0.0f;
        moving = false;
        return;
      }
      double a = 0.0;
      double b = 0.0;
      Ramp(parameter, a, b, &moving);
      start = float(a);
      step = moving ? float((b - a) / double(float(n))) : 0.0f;
    };
    if (HasFeature(HasDryWet))
    {
      mix(DryWet, DryWet100, DryWet0, st.WetStart, st.WetStep, st.WetMoving);
      // The end value is rebuilt from the rounded float step, so the gain blends that use it match
      // the point the per-sample mix reaches.
      st.WetEnd = st.WetStart + float(n) * st.WetStep;
    }
    if (HasFeature(HasDry))
      mix(Dry, DryWet2100, DryWet20, st.DryStart, st.DryStep, st.DryMoving);

    // 4. Scratch: A, Σ (cleared), R, the level buffer and the dry delay scratch in one block.
    MTemp temp(int(sizeof(float)) * ScratchFloats(n));
    // Slots between `channels` and the stride stay null in these tables, which is why the loops
    // below stop at `channels` and not at the stride.
    std::array<float*, MaxPointerSlots> a{};
    std::array<float*, MaxPointerSlots> sum{};
    std::array<float*, MaxPointerSlots> results{};
    for (int b = 0; b < inputs; ++b)
      for (int c = 0; c < channels; ++c)
        a[std::size_t(b * stride + c)] = temp.Take<float>(n);
    for (int b = 0; b < outputs; ++b)
      for (int c = 0; c < channels; ++c)
      {
        float* buffer = temp.Take<float>(n);
        // Bands are added into Σ, so it has to start at zero; it also leaves silence when every
        // band of a summed crossover is muted.
        std::memset(buffer, 0, sizeof(float) * std::size_t(n));
        sum[std::size_t(b * stride + c)] = buffer;
      }
    float* levels = temp.Take<float>(n);
    m_dryScratch = temp.Take<float>(n);
    // Later serial bands are handed `out` as their input, so the original input is kept here for
    // the side-chain buses. This pointer and the dry scratch are valid for the current piece only
    // and are cleared on both ways out.
    m_pieceInput = in;

    // 5. The level kind is rebuilt every piece; its level buffer follows "Level crossover value".
    float* levelBuffer = nullptr;
    if (CurrentCrossoverType == MCrossoverType::Level && bands >= 2)
    {
      InitCrossover(MCrossoverType::Level, true);
      double p = 0.0;
      double v = 0.0;
      bool moved = false;
      Ramp(LevelCrossoverValue, p, v, &moved);
      float const fp = float(p);
      float const step = moved ? float((v - p) / double(n)) : 0.0f;
      for (int j = 0; j < n; ++j)
      {
        float const x = fp + float(j) * step;
        // The ramped value is squared and floored at 0.0001 before the logarithm, so 0 gives −80
        // dB and not minus infinity; 0.5 gives 20 × log10(0.25), about −12 dB, and 1 gives 0 dB.
        levels[j] = float(20.0 * std::log10(std::max(double(x) * double(x), double(0.0001f))));
      }
      levelBuffer = levels;
    }

    // 6. Bands.
    float** r = out;
    if (bands < 2)
    {
      r = MasterPlugin ? sum.data() : out;
      ProcessMultiBand_Crossover(st, 0, in, a.data(), n, levelBuffer);
      ProcessMultiBand_Band(st, 0, a.data(), r, sum.data(), n);
    }
    else if (serial)
    {
      // In the serial chain `out` carries the signal from band to band: each crossover stage reads
      // it into A, and the band stage writes the result back. The bands therefore have to run in
      // order, and neither Σ nor R takes part.
      ProcessMultiBand_Crossover(st, 0, in, a.data(), n, levelBuffer);
      ProcessMultiBand_Band(st, 0, a.data(), out, out, n);
      for (int i = 1; i < bands; ++i)
      {
        ProcessMultiBand_Crossover(st, i, out, a.data(), n, levelBuffer);
        ProcessMultiBand_Band(st, i, a.data(), out, out, n);
      }
      r = out;
    }
    else
    {
      // One set of result buffers serves all the bands, because the band stage adds a band's
      // result to Σ before the next band overwrites it.
      for (int b = 0; b < outputs; ++b)
        for (int c = 0; c < channels; ++c)
          results[std::size_t(b * stride + c)] = temp.Take<float>(n);
      for (int i = 0; i < bands; ++i)
      {
        ProcessMultiBand_Crossover(st, i, in, a.data(), n, levelBuffer);
        ProcessMultiBand_Band(st, i, a.data(), results.data(), sum.data(), n);
      }
      r = sum.data();
    }

    // 7. The output factor, blended toward unity by the dry/wet value when asked to.
    if (std::fabs(ms - 1.0) >= 1e-10 || std::fabs(me - 1.0) >= 1e-10)
    {
      double fs = ms;
      double fe = me;
      // With a wet value of 0.5, an output factor of 2 becomes 0.5 + 0.5 × 2 = 1.5, and at 0 it is
      // unity. Both ends are blended separately and the factor then runs linearly between them.
      if (HasFeature(HasDryWet) && MBDryWetAffectsOutputGain)
      {
        double const ws = double(st.WetStart);
        double const we = double(st.WetEnd);
        fs = (1.0 - ws) + ws * ms;
        fe = (1.0 - we) + we * me;
      }
      // This comes before the master plug-in, which therefore receives the signal with the output
      // gain already in it.
      for (int b = 0; b < outputs; ++b)
        for (int c = 0; c < channels; ++c)
          if (float* x = r[b * stride + c])
            Apply(x, x, n, fs, (fe - fs) / double(n));
    }

    // 8. The output.
    if (MasterPlugin)
    {
      // A master plug-in that is switched off still needs its input passed on. In the serial chain
      // r is already `out`, and Copy then does nothing.
      if (HasFeature(MasterSwitch) && !MasterEnabled)
      {
        for (int b = 0; b < outputs; ++b)
          for (int c = 0; c < channels; ++c)
            Copy(r[b * stride + c], out[b * stride + c], n);
      }
      else
        MasterPlugin->Full_Process(r, out, n, transport);
    }
    else if (bands >= 2 && !serial)
      for (int b = 0; b < outputs; ++b)
        for (int c = 0; c < channels; ++c)
          Copy(r[b * stride + c], out[b * stride + c], n);

    // 9. The analyzer's output.
    if (analyze)
      analyzer->ProcessOutput(out, n, channels);
    m_pieceInput = nullptr;
    m_dryScratch = nullptr;
  }
  catch (...)
  {
    // Both pointers refer to buffers of this piece, and the dry scratch lies in a block that the
    // unwinding has already released.
    m_pieceInput = nullptr;
    m_dryScratch = nullptr;
    // Whatever the piece had produced may be the host's stale data or a half-summed band: silence instead.
    for (int b = 0; b < outputs; ++b)
      for (int c = 0; c < channels; ++c)
        if (float* x = out[b * stride + c])
          std::memset(x, 0, sizeof(float) * std::size_t(n));
    // Rethrowing inside a nested try sorts the failure by type after the output has been silenced:
    // an MException ends quietly, anything else is reported, and neither leaves this function.
    try
    {
      throw;
    }
    catch (MException const&)
    {
    }
    catch (...)
    {
      MReportSystemException("MAudioPluginMB::ProcessBasicPlugin");
    }
  }
}

// Each limit contributes an attenuation of at most 0 dB, and the contributions add up. With three
// bands, band 1 uses upper[0] and lower[1]. At a slope of 0.5, an upper[0] of −30 and a level of
// −40 dB, the first term is (−40 + 30) × 0.5 = −5 dB.
float MAudioPluginMB::LevelBandGainDB(int band, float level) const noexcept
{
  // The closed form per limit: below the band, min((v − its upper edge T + 6/s) × s, 0); from the band up,
  // min((its lower edge T − 6/s − v) × s, 0). MCrossoverLevel::Process applies the same sum per sample.
  double const slope = LevelCrossover.GetSteepness();
  double const* upper = LevelCrossover.GetUpper();
  double const* lower = LevelCrossover.GetLower();
  int const limits = LevelCrossover.GetBandCount() - 1;
  double dB = 0.0;
  for (int j = 0; j < band && j < limits; ++j)
    dB += std::min((double(level) - upper[j]) * slope, 0.0);
  for (int j = band; j < limits; ++j)
    dB += std::min((lower[j] - double(level)) * slope, 0.0);
  return float(dB);
}

// Writes the band's signal into `out`, one buffer per input bus and channel, and leaves `in` as it
// was, since the summed kinds read the same input again for the next band. It also consumes the
// band's gain and panorama ramps, so it may run once per band and piece.
void MAudioPluginMB::ProcessMultiBand_Crossover(MultiBandProcessingState const& st, int band, float** in, float** out,
                                               int n, float* levels)
{
  int const inputs = std::max(1, int(InputBuses));
  int const outputs = std::max(1, int(OutputBuses));
  int const stride = std::max(1, int(ChannelsPerBus));
  int const channels = std::clamp(int(BaseChannelCount), 0, stride);
  int const bands = std::clamp(std::min(BandCount, BuiltBandCount), 1, std::max(1, BandPlugins.GetCount()));
  // A single band has nothing to split, so −1 sends it down the plain gain path whatever crossover
  // kind is set.
  int const kind = bands < 2 ? -1 : CurrentCrossoverType;
  bool const serial = CurrentCrossoverType == MCrossoverType::Serial;

  // 1.-3. The band gain and the input factor, blended toward unity by the dry/wet value where asked to.
  double gs = 0.0;
  double ge = 0.0;
  // A band without a gain parameter keeps 0 dB, which Linear turns into a factor of 1.
  if (band < BandGains.GetCount())
    Ramp(BandGains.GetItem(band), gs, ge);
  gs = Linear(gs);
  ge = Linear(ge);
  // From the second serial band on, the main signal already contains the input gain, and applying
  // it again would multiply it in once per band.
  bool const later = serial && band > 0;
  double const is = later ? 1.0 : double(float(st.InputGainStart));
  double const ie = later ? 1.0 : double(float(st.InputGainEnd));
  // The two blends differ in what the dry share keeps. With g = 3, input = 2 and w = 0.5, the
  // first gives 0.5 + 0.5 × 6 = 3.5 and the second 2 × (0.5 + 0.5 × 3) = 4. At w = 0 the first is
  // unity and the second still applies the input gain.
  auto factor = [&](double g, double input, double w) {
    if (HasFeature(HasDryWet) && DryWetAffectsInputGain)
      return MBDryWetAffectsInputGain ? (1.0 - w) + w * g * input : input * ((1.0 - w) + w * g);
    return g * input;
  };
  double const fs = factor(gs, is, double(st.WetStart));
  double const fe = factor(ge, ie, double(st.WetEnd));
  double const start = fs;
  double const step = (fe - fs) / double(n);
  auto slot = [stride](int b, int c) { return std::size_t(b * stride + c); };

  // 4. The split.
  if (kind == MCrossoverType::Serial)
  {
    int const k = std::min(inputs, outputs);
    for (int b = 0; b < k; ++b)
      for (int c = 0; c < channels; ++c)
        Apply(in[slot(b, c)], out[slot(b, c)], n, start, step);
    // The buses the previous band's output lacks (the side-chain) come from the plug-in's own input.
    if (m_pieceInput)
      for (int b = k; b < inputs; ++b)
        for (int c = 0; c < channels; ++c)
          Apply(m_pieceInput[slot(b, c)], out[slot(b, c)], n, start, step);
  }
  else if (kind < 0 || kind == MCrossoverType::Parallel)
  {
    // Nothing is divided here: every parallel band gets the full signal, so four bypassed bands at
    // unity gain add up to four times the input.
    for (int b = 0; b < inputs; ++b)
      for (int c = 0; c < channels; ++c)
        Apply(in[slot(b, c)], out[slot(b, c)], n, start, step);
  }
  else if (kind <= MCrossoverType::Hybrid)
  {
    // The range test relies on the order of the MCrossoverType constants. Serial, Parallel and the
    // −1 of a single band are taken out by the branches above; any other kind up to Hybrid is
    // handled as a filter split, analog or FIR.
    bool const fir = kind != MCrossoverType::Analog;
    auto split = [&](int b, int c) {
      float* dst = out[slot(b, c)];
      float const* src = in[slot(b, c)];
      int const index = int(slot(b, c));
      // The analog path filters first and applies the gain afterwards; the FIR path applies the
      // gain first and then filters in place. Analog states are held one per slot and handed in
      // for every band, FIR states one per slot and band. A slot with no analog state is cleared,
      // because the scratch buffer would otherwise still hold earlier contents.
      if (!fir)
      {
        if (index < IIRStates.GetCount())
          IIRCrossover.ProcessOptimized(IIRStates.GetItem(index), band, src, dst, n);
        else
          std::memset(dst, 0, sizeof(float) * std::size_t(n));
        Apply(dst, dst, n, start, step);
        return;
      }
      Apply(src, dst, n, start, step);
      if (FIRCrossover && index < FIRStates.GetCount() && band < FIRCrossover->GetFilterCount())
      {
        auto& state = FIRStates.GetItem(index);
        if (band < state.Bands.GetCount())
          FIRCrossover->GetFilter(band).ProcessSamplesFFT(state.Bands.GetItem(band), dst, dst, n);
      }
    };
    // With SplitSideChain on, every input bus is handled in the loop, and those after the first
    // are filtered only if FilterSideChain is on as well; otherwise they carry the full spectrum
    // with the band gain.
    int const split_buses = SplitSideChain ? inputs : 1;
    for (int b = 0; b < split_buses; ++b)
      for (int c = 0; c < channels; ++c)
      {
        if (b == 0 || FilterSideChain)
          split(b, c);
        else
          Apply(in[slot(b, c)], out[slot(b, c)], n, start, step);
      }
    // Here the side-chain buses take the main bus's band signal in place of their own input. The
    // gain is already in it, so a plain copy is enough.
    if (!SplitSideChain)
      for (int b = 1; b < inputs; ++b)
        for (int c = 0; c < channels; ++c)
          Copy(out[slot(0, c)], out[slot(b, c)], n);
  }
  else if (kind == MCrossoverType::Level)
  {
    for (int b = 0; b < inputs; ++b)
      for (int c = 0; c < channels; ++c)
      {
        float* dst = out[slot(b, c)];
        Apply(in[slot(b, c)], dst, n, start, step);
        // Without a level buffer, or on a side-chain bus that is not to be filtered, the signal
        // keeps just the gain applied above.
        if (!(b == 0 || FilterSideChain) || !levels)
          continue;
        // The test for a single sample has to come first, since levels[1] is not part of a
        // one-sample buffer.
        if (n == 1 || levels[0] == levels[1])
          MArray_Multiply_FloatPtr(dst, dst, n, float(std::exp(double(LevelBandGainDB(band, levels[0])) *
                                                            DecibelsToNatural)));
        else
          LevelCrossover.Process(band, dst, dst, n, levels);
      }
  }
  else if (kind == MCrossoverType::Panorama || kind == MCrossoverType::MidSide)
  {
    for (int b = 0; b < inputs; ++b)
    {
      for (int c = 0; c < channels; ++c)
        Apply(in[slot(b, c)], out[slot(b, c)], n, start, step);
      if (channels >= 2 && (b == 0 || FilterSideChain))
      {
        float* l = out[slot(b, 0)];
        float* r = out[slot(b, 1)];
        PanoramaCrossover.Process(band, l, r, l, r, n);
        // Channels beyond the stereo pair have no panorama to split by, so each band takes an
        // equal share: with four bands 0.25 each, which adds up to the whole again.
        for (int c = 2; c < channels; ++c)
          MArray_Multiply_FloatPtr(out[slot(b, c)], out[slot(b, c)], n, 1.0f / float(bands));
      }
    }
  }
  else if (kind == MCrossoverType::Spectrum || kind == MCrossoverType::TonalTransient)
  {
    for (int b = 0; b < inputs; ++b)
    {
      // The spectral crossover takes a whole bus at once, so it is given the pointer tables from
      // that bus's first slot on. Either branch leaves the signal without gain, and the loop below
      // applies it for both.
      if ((b == 0 || FilterSideChain) && b < SpectralCrossovers.GetCount())
        SpectralCrossovers.GetItem(b).Process(band, in + b * stride, out + b * stride, n);
      else
        for (int c = 0; c < channels; ++c)
          Copy(in[slot(b, c)], out[slot(b, c)], n);
      for (int c = 0; c < channels; ++c)
        Apply(out[slot(b, c)], out[slot(b, c)], n, start, step);
    }
  }

  // 5. Band alignment.
  if (!serial && HasFeature(BandAlignment) && BandDelaysActive && band < BandDelays.GetCount())
  {
    auto& lines = BandDelays.GetItem(band);
    for (int b = 0; b < inputs; ++b)
      for (int c = 0; c < channels; ++c)
        if (b * channels + c < lines.GetCount())
          lines.GetItem(b * channels + c).ProcessSamples(out[slot(b, c)], n);
  }

  // 6. The band panorama, stereo only; the sum L + R of every sample is kept.
  if (channels == 2 && band < BandPanoramas.GetCount())
  {
    double p = 0.0;
    double v = 0.0;
    Ramp(BandPanoramas.GetItem(band), p, v);
    double const delta = v - p;
    float ps = float(p);
    float panStep = 0.0f;
    if (HasFeature(HasDryWet) && DryWetAffectsInputPan)
    {
      // The wet value scales the panorama and its step alike: a move from 0 to 0.5 at a wet value
      // of 0.5 over 100 samples starts at 0 and advances by 0.0025 per sample.
      ps = float(p * double(st.WetStart));
      panStep = float(delta * double(st.WetStart / float(n)));
    }
    else
      panStep = float(delta / double(n));
    // A panorama that starts at the centre but is moving still has to be processed, so both the
    // start and the step must be negligible before the work is skipped.
    if (std::fabs(ps) >= 1e-10f || std::fabs(panStep) >= 1e-10f)
      for (int b = 0; b < inputs; ++b)
      {
        float* l = out[slot(b, 0)];
        float* r = out[slot(b, 1)];
        if (std::fabs(panStep) < 1e-10f)
          MArray_Panorama_FloatPtr(l, r, l, r, n, 1.0f, ps, 0, nullptr);
        else
          MArray_PanoramaIncreasing_FloatPtr(l, r, l, r, n, 1.0f, 0.0f, ps, panStep, 0, nullptr);
      }
  }
}

// `in` is the band signal from the crossover stage, `out` takes this band's result and `sum`
// gathers the bands. Callers choose the behaviour through the tables they pass: when `out` and
// `sum` are the same table, the result stays where the plug-in wrote it and nothing is added. The
// test compares the table pointers, not the buffers behind them.
void MAudioPluginMB::ProcessMultiBand_Band(MultiBandProcessingState const& st, int band, float** in, float** out,
                                          float** sum, int n)
{
  int const inputs = std::max(1, int(InputBuses));
  int const outputs = std::max(1, int(OutputBuses));
  int const stride = std::max(1, int(ChannelsPerBus));
  int const channels = std::clamp(int(BaseChannelCount), 0, stride);
  int const k = std::min(inputs, outputs);
  int const bands = std::clamp(std::min(BandCount, BuiltBandCount), 1, std::max(1, BandPlugins.GetCount()));
  bool const serial = bands >= 2 && CurrentCrossoverType == MCrossoverType::Serial;
  auto slot = [stride](int b, int c) { return std::size_t(b * stride + c); };

  // 1. The band's switches.
  bool const bypassed = band < BandBypasses.GetCount() && BandBypasses.GetItem(band).GetState();
  bool const muted = band < BandMutes.GetCount() && BandMutes.GetItem(band).GetState();
  float** source = in;

  if (bypassed)
  {
    // 2. A bypassed band passes its band signal on.
    if (serial)
    {
      // `out` still holds the previous band's result, so the copy is what brings in this band's
      // gain and panorama; bypassing a band leaves out its plug-in and mix but not its crossover
      // stage.
      for (int b = 0; b < k; ++b)
        for (int c = 0; c < channels; ++c)
          Copy(in[slot(b, c)], out[slot(b, c)], n);
      return;
    }
    if (out == sum)
      return;
  }
  else
  {
    // 3. The band plug-in on its band signal.
    BandPlugins.GetItem(band).Full_Process(in, out, n, transport);

    // 4. Dry/wet: the band's own processed signal mixed with its band input.
    if (HasFeature(HasDryWet))
    {
      bool const dry2 = HasFeature(HasDry);
      // Where the bands are aligned, the dry signal passes through a delay of its own before the
      // mix. Mixed undelayed with a delayed wet signal, it would comb-filter.
      bool const aligned = !serial && HasFeature(BandAlignment) && DryDelaysActive && band < DryDelaysMB.GetCount();
      for (int b = 0; b < k; ++b)
        for (int c = 0; c < channels; ++c)
        {
          float* o = out[slot(b, c)];
          float const* a = in[slot(b, c)];
          if (aligned)
          {
            auto& lines = DryDelaysMB.GetItem(band);
            // One scratch buffer serves all the channels, so each channel has to be mixed before
            // the next one is delayed. This branch also runs at a fully wet setting, which keeps
            // the delay lines filled for the moment the dry share returns.
            float* d = m_dryScratch;
            if (!d || b * channels + c >= lines.GetCount())
              continue;
            lines.GetItem(b * channels + c).ProcessSamples(a, d, n);
            if (dry2)
              MArray_CombineIncreasing_FloatPtr(o, o, d, n, st.WetStart, st.WetStep, st.DryStart, st.DryStep);
            else
              MArray_CombineIncreasing_FloatPtr(o, d, o, n, 1.0 - double(st.WetStart), -double(st.WetStep),
                                             st.WetStart, st.WetStep);
          }
          else if (st.WetMoving || (dry2 && st.DryMoving))
          {
            // With a separate dry amount the two weights are independent. Without one the dry
            // weight is one minus the wet weight at every sample: start 0.2 and step 0.004 give
            // 0.4 wet and 0.6 dry at sample 50.
            if (dry2)
              MArray_CombineIncreasing_FloatPtr(o, o, a, n, st.WetStart, st.WetStep, st.DryStart, st.DryStep);
            else
              MArray_CombineIncreasing_FloatPtr(o, a, o, n, 1.0 - double(st.WetStart), -double(st.WetStep),
                                             st.WetStart, st.WetStep);
          }
          else if (!dry2)
          {
            // A constant wet value of 0.7 leaves 0.7 × processed + 0.3 × band signal; at 1 the
            // processed signal is already the result.
            if (std::fabs(st.WetStart - 1.0f) >= 1e-10f)
              MArray_CombineI_FloatPtr(o, a, n, st.WetStart, 1.0f - st.WetStart);
          }
        }
      // Constant amounts with a separate dry value are handled here, outside the channel loop. The
      // second part of the condition spells out `aligned` again, because aligned bands were mixed
      // above and would otherwise be mixed twice.
      if (dry2 && !(st.WetMoving || st.DryMoving) &&
          !(!serial && HasFeature(BandAlignment) && DryDelaysActive && band < DryDelaysMB.GetCount()))
      {
        // The wet factor has to go first; after the dry signal is added it would scale that as
        // well. Wet 0.8 and dry 0.5 give 0.8 × processed + 0.5 × band signal.
        if (std::fabs(st.WetStart - 1.0f) >= 1e-10f)
          for (int b = 0; b < outputs; ++b)
            for (int c = 0; c < channels; ++c)
              MArray_Multiply_FloatPtr(out[slot(b, c)], out[slot(b, c)], n, st.WetStart);
        if (std::fabs(st.DryStart) >= 1e-10f)
          for (int b = 0; b < k; ++b)
            for (int c = 0; c < channels; ++c)
              MArray_MultiplyAdd_FloatPtr(out[slot(b, c)], in[slot(b, c)], n, st.DryStart);
      }
    }
    // In the serial chain the result in `out` is what the next band reads, so there is nothing to
    // add up.
    if (out == sum || serial)
      return;
    source = out;
  }

  // 5. Mute and sum.
  if (bands < 2)
  {
    if (!BandMutes.GetCount() || !BandMutes.GetItem(0).GetState())
    {
      // A plug-in that ran has already left its result in `out`; only a bypassed band still has to
      // be copied there.
      if (bypassed)
        for (int b = 0; b < k; ++b)
          for (int c = 0; c < channels; ++c)
            Copy(in[slot(b, c)], out[slot(b, c)], n);
    }
    else
      for (int b = 0; b < k; ++b)
        for (int c = 0; c < channels; ++c)
          std::memset(out[slot(b, c)], 0, sizeof(float) * std::size_t(n));
    return;
  }
  // The mute is tested after the plug-in has run, so a muted band that is not bypassed goes on
  // processing and keeps its internal state current; it is only left out of the sum.
  if (muted)
    return;
  // A bypassed band's source is laid out by input buses, a processed one's by output buses. With
  // two inputs and one output, k is 1, which keeps the side-chain bus out of the sum and the index
  // inside the output table.
  int const buses = source == in ? k : outputs;
  for (int b = 0; b < buses; ++b)
    for (int c = 0; c < channels; ++c)
      MArray_MultiplyAdd_FloatPtr(sum[slot(b, c)], source[slot(b, c)], n, 1.0f);
}
