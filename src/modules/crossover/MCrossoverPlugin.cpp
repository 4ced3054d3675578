/*
 * Splits one input bus into several output buses, one per band, by frequency, level, stereo
 * position or spectral content. Parameter values are gathered into a Design, which is compared
 * with the last one built to decide between doing nothing, rebuilding in place and handing the
 * rebuild to the main thread. Build fills the engine for the chosen kind and records the kind and
 * latency that the block path and the host read. Set-up must run first: it sizes the buffers,
 * fixes the band count and forces the next notification to build. Blocks go through
 * ProcessBasicPlugin, which handles aliasing and splitting, to ProcessPart, which runs the engine;
 * channel c of band b lies at out[b * stride + c].
 */
#include "modules/crossover/MCrossoverPlugin.h"

#include "audio/fft/MFFTSize.h"
#include "kernel/events/MRealtimeThread.h"
#include "kernel/threads/MRelaxed.h"
#include "kernel/threads/MSynchronizer.h"
#include "modules/MModuleCreation.h"
#include "modules/spectral/MAudioPluginSpectral.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"
#include "runtime/MGlobals.h"

#include <algorithm>
#include <cmath>

// An index past TonalTransient is clamped to it before a design is made, so the reserved names
// have no crossover of their own.
char const* const MCrossoverPlugin::MCrossoverType::Names[13] = {
    "Analog",   "Analog LP", "Linear-phase",    "Hybrid",     "Level",      "Panorama",   "Mid/Side",
    "Spectrum", "Tonal/Transient", "Reserved 1", "Reserved 2", "Reserved 3", "Reserved 4"};

namespace
{
  constexpr double Log10Of20 = 1.3010299956639813;
  constexpr double DecibelToLog = 0.11512925464970228; // ln(10) / 20

  /// v rounded to the nearest integer (halves to even), then from 3 on the nearest power of two (ties to the smaller).
  int FFTLength(double v) noexcept
  {
    return MNearestPowerOfTwo(std::nearbyint(v));
  }

  /// A limit's ratio of its range: 0 at 20 Hz, 1 at 20 kHz.
  double LimitRatio(double x) noexcept
  {
    // The 3 is the number of decades between the two ends: 200 Hz gives one third.
    return (x - Log10Of20) / 3.0;
  }

  /// The level threshold of a limit in dB, −80 dB at most downwards.
  double LimitThreshold(double x) noexcept
  {
    // Squaring the ratio spreads the thresholds over a useful range of dB: a ratio of 0.5 gives
    // about −12 dB, 1 gives 0 dB, and 0.01 or less stays at −80 dB.
    double const r = LimitRatio(x);
    return 20.0 * std::log10(std::max(r * r, 0.0001));
  }

  /// The "Analog" tail: 4096 samples, or as long as the slowest pole of the band filters takes to fall by about
  /// 190 dB (22 time constants) where that is longer: at high rates, low limits and steep slopes 4096 samples are
  /// too few for the filters to ring out.
  int AnalogTail(double const* frequencies, int count, double rate, int slope) noexcept
  {
    // Damping of the least damped pole of each slope's filter sets (Butterworth order 1, 1, 1, 2, 4, 6, 8, 10).
    constexpr double Damping[8] = {1.0, 1.0, 1.0, 0.70710678, 0.38268343, 0.25881905, 0.19509032, 0.15643447};
    // Starting just below half the rate gives a usable value even for an empty list.
    double lowest = 0.499 * rate;
    for (int i = 0; i < count; ++i)
      lowest = std::min(lowest, frequencies[i]);
    // The decay rate per second of the slowest pole. The lower bound of 1 Hz keeps the division
    // below finite.
    double const decay = Damping[std::clamp(slope, 0, 7)] * 2.0 * 3.141592653589793 * std::max(lowest, 1.0);
    // For 20 Hz at 48 kHz with slope index 3 the decay is about 88.9 per second, which makes
    // roughly 11900 samples. For 1000 Hz it would be about 240, so the 4096 minimum applies. The
    // upper bound keeps the conversion to int in range.
    double const samples = std::ceil(22.0 / decay * rate);
    return int(std::clamp(samples, 4096.0, 1e9));
  }

  MStringT<4> Help(char const* key)
  {
    return MStringT<4>(MGlobalsInstance.LoadDocumentation(MStringT<60>(key)));
  }

  void ClearSamples(float* p, int n) noexcept
  {
    // A null output or an empty count is skipped, so callers may pass channels that are not
    // connected.
    if (p && n > 0)
      MVectorDSP::Clear(p, n);
  }
} // namespace

MCrossoverPlugin::MCrossoverPlugin(MPluginCreateParams const& params)
    : MAudioPlugin(params), StaggerIndex(MSpectralStagger::Next()), TransientRelease(), TransientResolution()
{
  LevelValue.Value.SetRange(0.0, 1.0);
  LevelValue.Value.SetDefaultValue(0.5);
  LevelValue.Value.SetValue(0.5);
  LevelSlope.Value.SetDefaultValue(0.5);
  LevelSlope.Value.SetValue(0.5);
  TransientRelease.Value.SetRange(0.0, 1.0);
  TransientRelease.Value.SetDefaultValue(0.05);
  TransientRelease.Value.SetValue(0.05);
  TransientResolution.Value.SetRange(0.0, 0.2);
  TransientResolution.Value.SetDefaultValue(0.05);
  TransientResolution.Value.SetValue(0.05);
  SpectralResolution.Value.SetDefaultValue(0.5);
  SpectralResolution.Value.SetValue(0.5);
  Tone.Value.SetRange(-12.0, 12.0);
  // A separate value with its own 0 to 1 range, used for showing band limits as levels; see
  // UpdateBandLimitProxies.
  LevelProxy.SetRange(0.0, 1.0);
  LevelProxy.SetDefaultValue(1.0);
  LevelProxy.SetValue(1.0);
  // Processing and previous values at the defaults already, so a module processed before registration does not ramp.
  for (MParameterDoubleBase* p : {static_cast<MParameterDoubleBase*>(&LevelValue),
                                  static_cast<MParameterDoubleBase*>(&LevelSlope),
                                  static_cast<MParameterDoubleBase*>(&SpectralResolution)})
    p->InitializeByEdited();
  TransientRelease.InitializeByEdited();
  TransientResolution.InitializeByEdited();
  InitializePluginID(MStringT<60>("MCrossover"), MStringT<60>("Filter"));
  InputBuses = CurrentInputBuses = 1;
  OutputBuses = 2;
}

MCrossoverPlugin::~MCrossoverPlugin() = default;

void MCrossoverPlugin::InitializePluginFeatures()
{
  MAudioPlugin::InitializePluginFeatures();
  // The upper bound matters beyond this method: Build and ProcessPart use stack arrays of MaxLines
  // entries indexed by band.
  m_lines = std::clamp(Parent ? int(Parent->LineCount) : DefaultLines, 1, MaxLines);
  int const lines = m_lines;
  Mutes.SetCountZeroIfChanged(lines);
  // The explicit fill clears the flags even when the count above did not change.
  std::fill(Mutes.begin(), Mutes.end(), char(0));

  Crossover.SetE(this, "Crossover", "", Help("F_BandMenuCrossover"), MCrossoverType::Analog);
  Slope.SetE(this, "Slope", "", Help("Cross_Slope"), MCrossoverGeneralizedType::Slope24);
  LevelValue.SetD(this, "Level value", "LevelValue", Help("Cross_Level"));
  LevelSlope.SetD(this, "Level slope", "LevelSlope", Help("Cross_LevelSlope"));
  TransientRelease.SetD(this, "Transient release", "TransientRelease", Help("Cross_TransientRelease"));
  TransientResolution.SetD(this, "Transient resolution", "TransientResolution", Help("Cross_TransientResolution"));
  Smoothing.SetD(this, "Smoothing", "", Help("Cross_Smoothing"));
  SpectralResolution.SetD(this, "Spectral resolution", "SpectralResolution", Help("Cross_SpectralResolution"));
  Tone.SetD(this, "Tone", "", Help("Cross_Tone"));

  BandLimits.SetCount(lines - 1, true);
  for (int i = 0; i < lines - 1; ++i)
  {
    MParameterTextByValueT<MValueFrequencyLog>& limit = *BandLimits[i];
    // Spreads the limits evenly on the logarithmic scale from 20 Hz to 20 kHz. With 4 lines they
    // fall at about 112, 632 and 3557 Hz.
    double const value = Log10Of20 + 3.0 * (i + 1) / lines;
    limit.Value.SetDefaultValue(value);
    limit.Value.SetValue(value);
    limit.SetD(this, MStringT<4>(MXmlStore::NumberedName(MStringT<60>("Band limit "), i + 1)),
               MStringT<4>(MXmlStore::NumberedName(MStringT<60>("BandLimit"), i + 1)), MStringT<4>());
  }
  BandGains.SetCount(lines, true);
  for (int i = 0; i < lines; ++i)
  {
    MParameterGainT<MValueGainCO>& gain = *BandGains[i];
    gain.Value.SetRange(-12.0, 12.0);
    gain.SetD(this, MStringT<4>(MXmlStore::NumberedName(MStringT<60>("Band gain "), i + 1)),
              MStringT<4>(MXmlStore::NumberedName(MStringT<60>("BandGain"), i + 1)), MStringT<4>());
  }
  // Read block by block: its changes need no rebuild.
  LevelValue.SetFlag(MParameter::MarkOwnerChanged, false);
}

// ---- Set-up and rebuilds ------------------------------------------------------------------------------------------

int MCrossoverPlugin::Stride() const noexcept
{
  return std::max(1, int(ChannelsPerBus));
}

int MCrossoverPlugin::Channels() const noexcept
{
  // Never more than the stride, so a channel index cannot run into the next band's slots in `out`.
  return std::clamp(int(BaseChannelCount), 0, Stride());
}

int MCrossoverPlugin::BlockLimit() const noexcept
{
  // The longest block to prepare for, counting oversampling: a host block of 512 at a factor of 4
  // needs 2048. It is at least 1, because the block path advances by this amount.
  return std::max({1, int(HostMaxBlockSize) * std::max(1, int(OversamplingFactor)), int(MaxBlockSize)});
}

void MCrossoverPlugin::SetupBasicPlugin()
{
  MAudioPlugin::SetupBasicPlugin();
  int const stride = Stride();
  int const limit = BlockLimit();
  m_blockLimit = limit;
  m_ramp.SetCountZeroIfChanged(limit);
  // One slice of `limit` samples per channel, laid end to end; the block path copies aliased
  // inputs here.
  m_inputCopy.SetCountZeroIfChanged(stride * limit);
  IIRStates.SetCount(stride, true);
  FIRStates.SetCount(stride, true);
  for (int c = 0; c < stride; ++c)
  {
    IIRStates[c]->SetBandCount(0);
    MCrossoverFIRFFT<float>::ResetPartitioned(*FIRStates[c]);
  }
  SpectralCrossover.ResetCrossover();
  // Band limits exist for L − 1 boundaries only: more output buses than lines get no band (they are cleared).
  m_bands = std::min(int(OutputBuses), m_lines);
  // Forces the next change notification to build even when the design compares equal, because the
  // states above were just reset and the block limit may have changed.
  m_hasBuilt = false;
}

bool MCrossoverPlugin::SameSizes(Design const& a, Design const& b) noexcept
{
  // These are the fields a rebuild in place may not change, since they set buffer sizes, the frame
  // schedule or the latency. Slope, limits and smoothing are left to Same(). A steeper "Analog LP"
  // slope still counts here when it changes firLength.
  return a.kind == b.kind && a.bands == b.bands && a.rate == b.rate && a.channels == b.channels &&
         a.stride == b.stride && a.firLength == b.firLength && a.fftSize == b.fftSize &&
         a.resolution == b.resolution && a.transientResolution == b.transientResolution;
}

bool MCrossoverPlugin::Same(Design const& a, Design const& b) noexcept
{
  // Values are compared exactly, so the smallest move of a parameter counts as a change.
  if (!SameSizes(a, b) || a.slope != b.slope || a.levelSlope != b.levelSlope || a.smoothing != b.smoothing ||
      a.tone != b.tone || a.transientRelease != b.transientRelease)
    return false;
  // The size check has already shown equal band counts, so the bound taken from `a` suits both
  // designs.
  for (int i = 0; i < a.bands - 1; ++i)
    if (a.limits[i] != b.limits[i])
      return false;
  return true;
}

// Takes a snapshot of the parameters, filling in just the fields that the chosen kind uses and
// leaving the others at their defaults. That way a parameter the kind ignores cannot cause a
// rebuild: moving Tone while the type is Analog gives an equal design.
MCrossoverPlugin::Design MCrossoverPlugin::MakeDesign(int type) const noexcept
{
  Design d;
  d.bands = m_bands;
  d.rate = SampleRate;
  d.channels = Channels();
  d.stride = Stride();
  if (m_bands <= 1)
  {
    // With no boundary there is nothing to design. Keeping the current kind means that changing
    // the type does not make the design differ.
    d.kind = m_kind;
    return d;
  }
  int const limits = std::min(m_bands - 1, BandLimits.GetCount());
  for (int i = 0; i < limits; ++i)
    d.limits[i] = BandLimits[i]->GetProcessingValue();
  if (type < MCrossoverType::Level)
  {
    d.slope = std::clamp(Slope.Value.GetIndex(), 0, MCrossoverGeneralizedType::Count - 1);
    // "Analog LP" with a slope below Slope12 falls back to kind 0, the first in the name list, and
    // so has no FIR length.
    d.kind = type == MCrossoverType::AnalogLP && d.slope < MCrossoverGeneralizedType::Slope12 ? 0 : type;
    // The length grows with slope and rate. At 48 kHz slope index 4 or less gives 2048 samples, 5
    // gives 4096 and 7 gives 8192; doubling the rate doubles each of them.
    if (d.kind == MCrossoverType::AnalogLP)
      d.firLength = FFTLength((2048.0 * std::max(d.slope, 4) - 6144.0) * d.rate / 48000.0);
    else if (d.kind >= MCrossoverType::LinearPhase)
    {
      d.firLength = FFTLength(d.rate * FIRLengthAt48k / 48000.0);
      d.slope = 0; // the windowed-sinc banks have no slope
    }
    return d;
  }
  d.kind = type;
  // The panorama and mid/side kinds take nothing but the limits, so their level slope stays at the
  // default.
  if (type == MCrossoverType::Level || type >= MCrossoverType::Spectrum)
    d.levelSlope = LevelSlope.GetProcessingValue();
  if (type >= MCrossoverType::Spectrum)
  {
    d.resolution = SpectralResolution.GetProcessingValue();
    // The resolution picks a power of two: at 48 kHz 0 gives 512, 0.5 gives 2048 and 1 gives 8192.
    // Settings that round to the same step share an FFT size, but SameSizes still tells them apart
    // because the overlap depends on the resolution too.
    double const j = std::nearbyint(4.0 * d.resolution);
    d.fftSize = FFTLength(d.rate / 48000.0 * std::ldexp(1.0, 9 + int(j)));
    d.smoothing = Smoothing.GetProcessingValue();
    d.tone = Tone.GetProcessingValue();
    if (type == MCrossoverType::TonalTransient)
    {
      d.transientResolution = TransientResolution.GetProcessingValue();
      d.transientRelease = TransientRelease.GetProcessingValue();
    }
  }
  return d;
}

// With `reserve` the channel states are sized as well, which may allocate. AnyChangeNotify passes
// false on the audio thread, and only after SameSizes has shown that the existing buffers fit.
void MCrossoverPlugin::Build(Design const& d, bool reserve)
{
  ++m_builds;
  m_built = d;
  m_hasBuilt = true;
  int const bands = d.bands;
  int latency = 0;
  // One band or none needs no engine: the block path then copies the input to the first bus, which
  // adds no latency.
  if (bands <= 1)
  {
    m_latency = 0;
    return;
  }
  int const limit = std::max(m_blockLimit, 1);
  double values[MaxLines];
  switch (d.kind)
  {
  case MCrossoverType::Analog:
  case MCrossoverType::AnalogLP:
  case MCrossoverType::LinearPhase:
  case MCrossoverType::Hybrid:
  {
    // The design holds log10 of Hz, while the filter engines take Hz.
    for (int i = 0; i < bands - 1; ++i)
      values[i] = std::clamp(std::pow(10.0, d.limits[i]), 20.0, 20000.0);
    auto const slope = MCrossoverGeneralizedType::Enum(d.slope);
    if (d.kind == MCrossoverType::Analog)
    {
      IIRCrossover.Initialize(bands, values, d.rate, slope);
      // GetTailSamples reads this with the matching relaxed load, since it can be called while a
      // rebuild is storing a new value.
      MRelaxedStore(m_analogTail, AnalogTail(values, bands - 1, d.rate, d.slope));
      if (reserve)
        for (auto* state : IIRStates)
          state->Reserve(bands, limit);
      break;
    }
    if (d.kind == MCrossoverType::AnalogLP)
    {
      // The analog bands are designed first because the FIR bank is derived from them. Playback of
      // this kind uses the FIR bank alone.
      IIRCrossover.Initialize(bands, values, d.rate, slope);
      FIRCrossover.InitializeByCrossover(bands, IIRCrossover, d.firLength);
    }
    else
      FIRCrossover.Initialize(bands, values, d.rate, d.firLength, d.kind == MCrossoverType::Hybrid);
    // The partitions have to exist before the channel states are reserved against them.
    FIRCrossover.PreparePartitions(FIRPartition);
    latency = FIRCrossover.GetLatency();
    if (reserve)
      for (auto* state : FIRStates)
        FIRCrossover.ReservePartitioned(*state);
    break;
  }
  case MCrossoverType::Level:
    for (int i = 0; i < bands - 1; ++i)
      values[i] = LimitThreshold(d.limits[i]);
    // The cube gives fine control at low settings, and the 0.1 keeps the steepness above zero: a
    // slope of 0 gives 0.1, 0.5 gives 1.35 and 1 gives 10.1.
    LevelCrossover.Initialize(bands, values, bands - 1, 10.0 * d.levelSlope * d.levelSlope * d.levelSlope + 0.1);
    break;
  case MCrossoverType::Panorama:
  case MCrossoverType::MidSide:
    for (int i = 0; i < bands - 1; ++i)
      values[i] = LimitRatio(d.limits[i]);
    PanoramaCrossover.Initialize(bands, values, d.kind == MCrossoverType::MidSide);
    break;
  default:
  {
    MCrossoverSpectral::Settings settings;
    // The mode counts from Spectrum, which is therefore 0.
    settings.Mode = d.kind - MCrossoverType::Spectrum;
    settings.Channels = d.channels;
    settings.Stride = d.stride;
    settings.FFTSize = d.fftSize;
    settings.BandCount = bands;
    settings.SampleRate = d.rate;
    // The overlap rises from 0.6 at resolution 0 to 0.9 at resolution 1, with 0.75 at the default.
    settings.Overlap = 0.6 + 0.3 * d.resolution;
    settings.Thresholds.SetCountZeroIfChanged(bands - 1);
    for (int i = 0; i < bands - 1; ++i)
      settings.Thresholds[i] = LimitThreshold(d.limits[i]);
    settings.Steepness = 10.0 * d.levelSlope * d.levelSlope * d.levelSlope + 0.1;
    settings.Tilt = d.tone;
    // The width follows the square of the setting and scales with the FFT size: 0.5 at 2048 points
    // gives 128.
    settings.SmoothingWidth = int(std::nearbyint(0.25 * d.smoothing * d.smoothing * d.fftSize));
    settings.TransientWindow = d.transientResolution;
    settings.TransientRelease = d.transientRelease;
    SpectralCrossover.Initialize(settings);
    {
      // A new hop or index moves the frame schedule; the delay stays N. Unchanged, nothing is reset.
      int const offset = MSpectralStagger::StartOffset(StaggerIndex, SpectralCrossover.GetHop());
      if (offset != SpectralCrossover.StartOffset)
      {
        SpectralCrossover.StartOffset = offset;
        SpectralCrossover.ResetCrossover();
      }
    }
    if (reserve)
      SpectralCrossover.Reserve(limit);
    latency = SpectralCrossover.GetLatency();
    break;
  }
  }
  // An in-place build keeps both (the host reads them on its own threads): only a build that changes them writes.
  if (m_latency != latency)
    m_latency = latency;
  if (m_kind != d.kind)
    m_kind = d.kind;
}

// Chooses which value formats the text of the band limits, since the same stored limit stands for
// a frequency, a level, a position or a percentage depending on the kind. The filter kinds pass
// null. Nothing is done while the kind stays the same.
void MCrossoverPlugin::UpdateBandLimitProxies()
{
  if (m_proxyKind == m_kind)
    return;
  m_proxyKind = m_kind;
  MValue* proxy = nullptr;
  switch (m_kind)
  {
  case MCrossoverType::Level:
  case MCrossoverType::Spectrum:
    proxy = &LevelProxy;
    break;
  case MCrossoverType::Panorama:
    proxy = &PanoramaProxy;
    break;
  case MCrossoverType::MidSide:
  case MCrossoverType::TonalTransient:
    proxy = &PercentsProxy;
    break;
  default:
    break;
  }
  for (auto* limit : BandLimits)
    limit->SetTextProvider(proxy);
}

void MCrossoverPlugin::InitCrossover(MCrossoverType::Enum type)
{
  // Passes true for `reserve`, so this path may allocate and is not meant for the audio thread.
  Build(MakeDesign(std::clamp(int(type), 0, int(MCrossoverType::TonalTransient))), true);
  UpdateBandLimitProxies();
}

void MCrossoverPlugin::InitCrossoverAndUpdateLatency()
{
  // Held until the method returns, so no block can run on an engine that is half replaced or on
  // FIR states that are being reset.
  MLockerT<1> processing(GetProcessingLock());
  InitCrossover(MCrossoverType::Enum(std::clamp(Crossover.Value.GetIndex(), 0, int(MCrossoverType::TonalTransient))));
  if (m_latency == m_reportedLatency)
    return;
  // Recorded before the listeners are told, so a call made from within the notification finds
  // nothing left to report.
  m_reportedLatency = m_latency;
  MOnNotifyParams record;
  OnLatencyChange.ExecuteImmediately(record);
  for (auto* channel : FIRStates)
    MCrossoverFIRFFT<float>::ResetPartitioned(*channel);
}

// Runs on any parameter change and picks the cheapest way to apply it. An equal design is ignored.
// Moving a band limit in Analog keeps all sizes and is rebuilt in place on the audio thread. Going
// from Analog to Linear-phase changes the kind, so there it is left to the main thread.
void MCrossoverPlugin::AnyChangeNotify()
{
  int const type = std::clamp(Crossover.Value.GetIndex(), 0, int(MCrossoverType::TonalTransient));
  Design const d = MakeDesign(type);
  if (m_hasBuilt && Same(d, m_built))
    return;
  if (!MRealtimeThread::IsMarked())
  {
    InitCrossoverAndUpdateLatency();
    return;
  }
  // The audio thread: the same sizes are rebuilt in place (no allocation, the latency unchanged); otherwise the
  // main thread builds the new crossover while this one runs on.
  if (m_hasBuilt && SameSizes(d, m_built))
  {
    Build(d, false);
    return;
  }
  // The flag is raised before the report is requested, so the report that follows finds it.
  // Meanwhile m_built still describes the running crossover.
  m_rebuildRequested.store(true, std::memory_order_release);
  RequestDeferredLatencyReport();
}

bool MCrossoverPlugin::ServePendingRebuild()
{
  // Clears the request before building, so a change arriving during the build raises it again and
  // is not lost. Several requests collapse into one build, which reads the parameters as they are
  // at that moment.
  if (!m_rebuildRequested.exchange(false, std::memory_order_acq_rel))
    return false;
  try
  {
    // The busy lock is taken before the processing lock. InitCrossoverAndUpdateLatency takes the
    // processing lock once more, so that lock has to be re-entrant.
    MLockerT<1> busy(GetBusyLock());
    MLockerT<1> processing(GetProcessingLock());
    InitCrossoverAndUpdateLatency();
  }
  catch (...)
  {
    m_rebuildRequested.store(true, std::memory_order_release);
    throw;
  }
  return true;
}

bool MCrossoverPlugin::UpdateLatencyCompensation()
{
  try
  {
    // The rebuild comes before the base class's part, so that part works with the new latency.
    ServePendingRebuild();
  }
  catch (MException const&)
  {
    return false; // the request stays; the next report tries again
  }
  catch (...)
  {
    MReportSystemException(MStringT<60>("MCrossoverPlugin::UpdateLatencyCompensation"));
    m_rebuildRequested.store(false, std::memory_order_release); // not again on every tick
  }
  return MAudioPlugin::UpdateLatencyCompensation();
}

// The level, panorama and mid/side kinds report no tail. The FIR and spectral kinds report twice
// their latency, so a latency of 2048 gives 4096.
int MCrossoverPlugin::GetTailSamples()
{
  switch (m_kind)
  {
  case MCrossoverType::Analog:
    return MRelaxedLoad(m_analogTail);
  case MCrossoverType::Level:
  case MCrossoverType::Panorama:
  case MCrossoverType::MidSide:
    return 0;
  default:
    return 2 * m_latency;
  }
}

void MCrossoverPlugin::Store(MXmlStore& store)
{
  MAudioPlugin::Store(store);
  // The mute flags are a plain array rather than parameters, so they are stored here in addition
  // to what the base class handles.
  store.StoreArrayOfTypes(Mutes, MStringT<60>("Mute"), 0, char(0));
}

// ---- Processing ---------------------------------------------------------------------------------------------------

void MCrossoverPlugin::ClearBand(float** out, int band, int offset, int count)
{
  int const stride = Stride();
  // The null test comes before the offset is added; afterwards a missing channel would no longer
  // look null.
  for (int c = 0; c < Channels(); ++c)
    ClearSamples(out[band * stride + c] ? out[band * stride + c] + offset : nullptr, count);
}

void MCrossoverPlugin::ApplyBandGain(float** out, int band, int offset, int count)
{
  if (band >= BandGains.GetCount())
    return;
  double const g = BandGains[band]->GetProcessingValue();
  // The negated comparison also leaves the band unscaled when the gain is NaN. A gain of 0 dB
  // costs no multiplication.
  if (!(std::fabs(g) >= 1e-10))
    return;
  // Converts dB to a factor: 6 dB gives about 1.995 and −12 dB about 0.251.
  float const factor = float(std::exp(g * DecibelToLog));
  int const stride = Stride();
  for (int c = 0; c < Channels(); ++c)
    if (float* o = out[band * stride + c])
      MVectorDSP::ScalarMultiply(o + offset, factor, o + offset, count);
}

// A short path for plain stereo with every band connected, unmuted and at 0 dB. It returns false
// before writing anything, so the caller can still run the general path on untouched buffers.
// Requiring as many buses as bands means that no spare bus is left to clear.
bool MCrossoverPlugin::ProcessPanoramaPair(float** in, float** out, int samples)
{
  int const bands = m_bands;
  if (ChannelsPerBus != 2 || BaseChannelCount != 2 || samples > m_blockLimit || bands < 2 || int(OutputBuses) != bands)
    return false;
  float const* const left = in[0];
  float const* const right = in[1];
  if (!left || !right)
    return false;
  for (int b = 0; b < bands; ++b)
  {
    float const* const o0 = out[2 * b];
    float const* const o1 = out[2 * b + 1];
    // An output lying on an input would destroy the source that later bands still have to read.
    // Mutes and gains need steps that this path does not have.
    if (!o0 || !o1 || o0 == left || o0 == right || o1 == left || o1 == right ||
        (b < Mutes.GetCount() && Mutes[b] != 0) ||
        (b < BandGains.GetCount() && std::fabs(BandGains[b]->GetProcessingValue()) >= 1e-10))
      return false;
  }
  for (int b = 0; b < bands; ++b)
    PanoramaCrossover.Process(b, left, right, out[2 * b], out[2 * b + 1], samples);
  return true;
}

void MCrossoverPlugin::ProcessBasicPlugin(float** in, float** out, int samples)
{
  if (!out || samples <= 0)
    return;
  // At a few hundred nanoseconds a block, the general path's bookkeeping is a good part of the panorama's.
  if (m_kind == MCrossoverType::Panorama && in && ProcessPanoramaPair(in, out, samples))
    return;
  int const stride = Stride();
  int const channels = Channels();
  int const buses = std::max(int(OutputBuses), 0);
  int const bands = m_bands;
  auto clearBuses = [&](int from) {
    for (int bus = std::max(from, 0); bus < buses; ++bus)
      for (int c = 0; c < channels; ++c)
        ClearSamples(out[bus * stride + c], samples);
  };
  if (!in)
  {
    clearBuses(0);
    return;
  }
  bool const pairKind = m_kind == MCrossoverType::Panorama || m_kind == MCrossoverType::MidSide;
  // No split is possible here, so the first bus carries the input unchanged and the others are
  // silent. The limit test also covers a block before set-up, when the loop further down could not
  // advance.
  if (bands < 2 || (pairKind && channels < 2) || m_blockLimit < 1)
  {
    for (int c = 0; c < channels; ++c)
      if (out[c] && in[c] && out[c] != in[c])
        MPerformancePrimitives::Copy(in[c], out[c], samples);
    clearBuses(1);
    return;
  }

  // Bands are made one after another from one input: where an output lies on an input, the input is copied first.
  // Band by band and channel by channel (no division per output: this check is much of a short block's bookkeeping).
  bool alias = false;
  for (int b = 0; b < bands; ++b)
    for (int k = 0; k < channels; ++k)
      if (float const* o = out[b * stride + k])
        for (int c = 0; c < channels; ++c)
          alias |= o == in[c];

  if (m_kind == MCrossoverType::Level)
  {
    // The ramp is taken once per host block, before any splitting, so that all parts follow the
    // same line. Storing the previous value here makes the next block start where this one ends.
    double const current = LevelValue.GetProcessingValue();
    double const previous = LevelValue.GetPreviousValue();
    m_rampFrom = previous;
    m_rampTo = current;
    m_ramping = std::fabs(current - previous) >= 1e-10;
    if (m_ramping)
      LevelValue.SetPreviousValue(current);
  }

  int const limit = m_blockLimit;
  // The usual case: separate buffers and a block that fits, done in a single part with no copy.
  if (!alias && samples <= limit)
  {
    ProcessPart(in, 0, out, 0, samples, samples);
    clearBuses(bands);
    return;
  }
  float* copies[2 * MaxLines];
  // The pointer array has room for 2 * MaxLines channels. An aliased block with more channels is
  // silenced, because it cannot be copied through that array.
  if (alias && channels > 2 * MaxLines)
  {
    clearBuses(0);
    return;
  }
  // With a limit of 512, a block of 1000 runs as 512 samples at offset 0 and 488 at offset 512.
  for (int offset = 0; offset < samples; offset += limit)
  {
    int const count = std::min(limit, samples - offset);
    if (!alias)
    {
      ProcessPart(in, offset, out, offset, count, samples);
      continue;
    }
    for (int c = 0; c < channels; ++c)
    {
      // Copying one part at a time is enough: a part writes its own range of the outputs, so the
      // input samples of later parts are still intact.
      copies[c] = m_inputCopy.GetData() + std::size_t(c) * std::size_t(limit);
      MPerformancePrimitives::Copy(in[c] + offset, copies[c], count);
    }
    // The copies start at 0 while the outputs keep their offset. `total` stays the full block
    // length, which the level ramp needs.
    ProcessPart(copies, 0, out, offset, count, samples);
  }
  clearBuses(bands);
}

// Runs one part of a block through the engine for the current kind, then applies mutes and gains.
// `at` is the read position in `in`, and `offset` is the write position in `out` and the place
// within the whole block. The two differ when the input comes from the copy buffer. `n` must not
// exceed the block limit, because the ramp buffer is that long.
void MCrossoverPlugin::ProcessPart(float** in, int at, float** out, int offset, int n, int total)
{
  int const stride = Stride();
  int const channels = Channels();
  int const bands = m_bands;
  auto muted = [this](int band) { return band < Mutes.GetCount() && Mutes[band] != 0; };
  switch (m_kind)
  {
  case MCrossoverType::Panorama:
  case MCrossoverType::MidSide:
  {
    for (int b = 0; b < bands; ++b)
    {
      if (muted(b))
      {
        // The crossover's ramp towards new positions is taken by the band's block all the same.
        PanoramaCrossover.Process(b, in[0] + at, in[1] + at, out[b * stride] + offset,
                                  out[b * stride + 1] + offset, 0);
        ClearBand(out, b, offset, n);
        continue;
      }
      PanoramaCrossover.Process(b, in[0] + at, in[1] + at, out[b * stride] + offset,
                                out[b * stride + 1] + offset, n);
      // Channels past the pair share the input evenly. The division and the gain call only where they do work: at
      // a few hundred nanoseconds per stereo block, this bookkeeping is a good part of the block.
      if (channels > 2)
      {
        // Divided so that the bands add up to the original again: with 4 bands each one gets a
        // quarter.
        float const share = 1.0f / float(bands);
        for (int c = 2; c < channels; ++c)
          MVectorDSP::ScalarMultiply(in[c] + at, share, out[b * stride + c] + offset, n);
      }
      if (b < BandGains.GetCount() && std::fabs(BandGains[b]->GetProcessingValue()) >= 1e-10)
        ApplyBandGain(out, b, offset, n);
    }
    break;
  }
  case MCrossoverType::Level:
  {
    if (m_ramping)
    {
      float* ramp = m_ramp.GetData();
      // Divides by the whole block, not by this part, so the slope is the same in every part.
      double const step = (m_rampTo - m_rampFrom) / total;
      for (int i = 0; i < n; ++i)
      {
        // The first sample has the previous value and the last is one step short of the target:
        // from 0 to 1 over 100 samples it ends at 0.99. The next block, without a ramp, then sits
        // on the target.
        float const v = float(m_rampFrom + double(offset + i) * step);
        // The same curve as LimitThreshold, square law with a floor at −80 dB, so the level and
        // the band thresholds can be compared directly.
        ramp[i] = 20.0f * std::log10(std::max(v * v, 0.0001f));
      }
      for (int b = 0; b < bands; ++b)
      {
        if (muted(b))
        {
          ClearBand(out, b, offset, n);
          continue;
        }
        for (int c = 0; c < channels; ++c)
          LevelCrossover.Process(b, in[c] + at, out[b * stride + c] + offset, n, ramp);
        ApplyBandGain(out, b, offset, n);
      }
      break;
    }
    // A still level needs one factor per band for the whole part instead of a curve per sample.
    float const current = float(m_rampTo);
    double const level = double(20.0f * std::log10(std::max(current * current, 0.0001f)));
    double const w = LevelCrossover.GetSteepness();
    double const* upper = LevelCrossover.GetUpper();
    double const* lower = LevelCrossover.GetLower();
    for (int b = 0; b < bands; ++b)
    {
      if (muted(b))
      {
        ClearBand(out, b, offset, n);
        continue;
      }
      // Sums the band's attenuation in dB. Each boundary before band b counts when the level is
      // under its upper threshold, and each one from b on when the level is over its lower
      // threshold; otherwise it adds 0. With a steepness of 1.35 and a level 2 dB past one
      // threshold the sum is −2.7 dB, a factor of about 0.73.
      double u = 0;
      for (int j = 0; j < b; ++j)
        u += std::min(w * (level - upper[j]), 0.0);
      for (int j = b; j < bands - 1; ++j)
        u += std::min(w * (lower[j] - level), 0.0);
      float const factor = float(std::exp(double(float(u)) * DecibelToLog));
      for (int c = 0; c < channels; ++c)
        MVectorDSP::ScalarMultiply(in[c] + at, factor, out[b * stride + c] + offset, n);
      ApplyBandGain(out, b, offset, n);
    }
    break;
  }
  case MCrossoverType::Spectrum:
  case MCrossoverType::TonalTransient:
  {
    float* source[2 * MaxLines];
    float* target[2 * MaxLines];
    // Limits the channels to what the two pointer arrays can hold.
    int const count = std::min(channels, 2 * MaxLines);
    for (int c = 0; c < count; ++c)
      source[c] = in[c] + at;
    for (int b = 0; b < bands; ++b)
    {
      // Band 0 analyses the block for every band: it runs even when muted.
      if (b == 0 || !muted(b))
      {
        for (int c = 0; c < count; ++c)
          target[c] = out[b * stride + c] + offset;
        SpectralCrossover.Process(b, source, target, n);
      }
      // Clearing follows the processing because a muted band 0 has just written its output.
      if (muted(b))
        ClearBand(out, b, offset, n);
      else if (channels >= 1)
        ApplyBandGain(out, b, offset, n);
    }
    break;
  }
  default:
  {
    bool const iir = m_kind == MCrossoverType::Analog;
    int const filters = FIRCrossover.GetFilterCount();
    for (int c = 0; c < channels; ++c)
    {
      float const* input = in[c] + at;
      // A channel is filtered only if its state exists and, for the FIR kinds, is sized for the
      // present bank and that bank has enough filters. Otherwise its outputs are cleared.
      bool const ready = iir ? c < IIRStates.GetCount()
                             : c < FIRStates.GetCount() && FIRCrossover.IsReady(*FIRStates[c]) && filters >= bands;
      if (!ready)
        for (int b = 0; b < bands; ++b)
          ClearSamples(out[b * stride + c] + offset, n);
      else if (iir)
        for (int b = 0; b < bands; ++b)
          IIRCrossover.ProcessOptimized(*IIRStates[c], b, input, out[b * stride + c] + offset, n);
      else
      {
        // The FIR bank takes one input and writes all bands of the channel in a single call,
        // unlike the analog filters, which run band by band.
        float* targets[MaxLines];
        for (int b = 0; b < bands; ++b)
          targets[b] = out[b * stride + c] + offset;
        FIRCrossover.ProcessPartitioned(*FIRStates[c], input, targets, bands, n);
      }
    }
    // Mutes are applied after filtering, so the filters of a muted band keep running and it comes
    // back with a current history when unmuted.
    for (int b = 0; b < bands; ++b)
      if (muted(b))
        ClearBand(out, b, offset, n);
      else
        ApplyBandGain(out, b, offset, n);
    break;
  }
  }
}

MCrossoverPluginBasic::~MCrossoverPluginBasic() = default;

MAudioPlugin& MCrossoverPluginBasicInterface(MPluginCreateParams& params)
{
  return MCreateEffectModule<MCrossoverPluginBasic>(params, true);
}
