// The multiband base's crossover: what each kind builds from the band limits and the crossover parameters, how a
// rebuild is triggered and guarded, which MIDI channels reach which band, the latency, tail and silence length the
// plug-in reports, when it may sleep, the band alignment delays and the side-chain split decision.

#include "modules/multiband/MAudioPluginMB.h"

#include "audio/fft/MFFTSize.h"
#include "kernel/system/MException.h"
#include "kernel/threads/MSynchronizer.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <stdexcept>

namespace
{
  // Band limits are held as the base ten logarithm of a frequency in Hz, and this is the bottom of
  // their range, 20 Hz.
  constexpr double Log10Of20 = 1.3010299956639813;
  /// Every MIDI channel.
  constexpr std::uint32_t AllChannels = 0xFFFFFFFFu;
} // namespace

// ---- Conversions and sizes -----------------------------------------------------------------------------------

MAudioPluginMB::MCrossoverType::Enum MAudioPluginMB::BuiltKind(int index) noexcept
{
  // An index outside the enumeration lands on the nearest buildable kind, so the switches on the
  // kind never see a raw parameter value.
  return MCrossoverType::Enum(std::clamp(index, 0, int(MCrossoverType::LastBuilt)));
}

// Turns a limit back into Hz, so 2.0 gives 100 Hz. NaN is tested first because std::clamp would
// pass it on; an infinite result is simply limited to 20 kHz.
double MAudioPluginMB::LimitFrequency(double limit) noexcept
{
  double const f = std::pow(10.0, limit);
  return std::isnan(f) ? 20.0 : std::clamp(f, 20.0, 20000.0);
}

// Maps 20 Hz to 0 and 20 kHz to 1, with 200 Hz at one third. The result is not limited, so a
// caller that needs 0 to 1 clamps it itself.
double MAudioPluginMB::LimitPosition(double limit) noexcept
{
  return (limit - Log10Of20) / 3.0;
}

// Reads the limit's position as the square root of a gain and returns decibels: the factor is 20 /
// ln 10, so position 0.5 squares to 0.25 and gives about -12 dB. The floor keeps the logarithm
// away from zero and ends the range at -80 dB.
double MAudioPluginMB::LimitThreshold(double limit) noexcept
{
  double const t = LimitPosition(limit);
  // The floor is the single-precision value of 0.0001.
  return 8.685889638065037 * std::log(std::max(t * t, double(0.0001f)));
}

int MAudioPluginMB::NearestPowerOfTwo(double size) noexcept
{
  // The negated test also catches NaN, for which both comparisons are false. Converting a value
  // outside the range of int is undefined, so such sizes are answered here: NaN and huge negatives
  // with 0, huge positives with 2^30.
  if (!(size > -2147483648.0 && size < 1073741824.0))
    return std::isnan(size) || size <= 0 ? 0 : 1073741824;
  return MNearestPowerOfTwo(std::nearbyint(size));
}

int MAudioPluginMB::LinearPhaseLength(double sampleRate) noexcept
{
  // Keeps the filter's duration about the same at each rate: 2048 samples are asked for at 48 kHz
  // and 4096 at 96 kHz.
  return NearestPowerOfTwo(sampleRate * 2048.0 / 48000.0);
}

int MAudioPluginMB::AnalogLPLength(int slope, double sampleRate) noexcept
{
  // The slope is the analog mode's index. At 48 kHz index 4 asks for 2048 samples, 5 for 4096 and
  // 7 for 8192. Without the floor of 4, index 3 would give 0 and lower ones a negative length.
  return NearestPowerOfTwo((double(std::max(slope, 4)) * 2048.0 - 6144.0) * sampleRate / 48000.0);
}

int MAudioPluginMB::SpectralFFTSize(double resolution, double sampleRate) noexcept
{
  // The resolution is rounded to one of five steps, 512 to 8192 points at 48 kHz. A resolution of
  // 0.5 gives k = 2, so 1 << 11 = 2048 points, and 4096 at 96 kHz.
  int const k = int(std::nearbyint(4.0 * std::clamp(resolution, 0.0, 1.0)));
  return NearestPowerOfTwo(sampleRate / 48000.0 * double(1 << (9 + k)));
}

double MAudioPluginMB::LimitValue(int j) const noexcept
{
  // A limit that does not exist reads as 440 Hz, so a build may ask for more limits than the list
  // holds.
  return j >= 0 && j < BandLimits.GetCount() ? BandLimits.GetItem(j).GetProcessingValue() : std::log10(440.0);
}

// ---- Building -------------------------------------------------------------------------------------------------

void MAudioPluginMB::FallBackToOneBand() noexcept
{
  // BandCount, the number asked for, stays as it is; only the number actually built drops to one.
  BuiltBandCount = 1;
  CrossoverLatency = 0;
}

// Derives the whole spectral set-up from the current parameter values and the sample rate. The
// band limits are read as levels here, not as frequencies.
void MAudioPluginMB::FillSpectralSettings(MCrossoverSpectral::Settings& settings, MCrossoverType::Enum kind, int bands)
{
  double const r = CrossoverSpectralResolution.GetProcessingValue();
  double const s = LevelCrossoverSlope.GetProcessingValue();
  double const m = CrossoverSmoothing.GetProcessingValue();
  settings.Mode = kind == MCrossoverType::Spectrum ? 0 : 1;
  settings.Channels = std::max(1, int(BaseChannelCount));
  settings.Stride = std::max(1, int(ChannelsPerBus));
  settings.FFTSize = SpectralFFTSize(r, SampleRate);
  settings.BandCount = bands;
  settings.SampleRate = SampleRate;
  // The overlap grows with the resolution, from 0.6 at 0 to 0.9 at 1.
  settings.Overlap = 0.6 + 0.3 * r;
  // At most five thresholds (six bands): the list stays inside the record, so a rebuild allocates nothing for it.
  settings.Thresholds.Clear();
  for (int j = 0; j + 1 < bands; ++j)
    settings.Thresholds.Add(LimitThreshold(LimitValue(j)));
  // The cube gives fine control at the gentle end: a slope of 0 gives 0.1, 0.5 gives 1.35 and 1
  // gives 10.1. InitCrossover uses the same curve for the level kind.
  settings.Steepness = 10.0 * s * s * s + 0.1;
  settings.Tilt = CrossoverTone.GetProcessingValue();
  // The width follows the square of the smoothing and scales with the FFT size, up to a quarter of
  // it at 1. Smoothing 0.5 with 2048 points gives 128.
  settings.SmoothingWidth = int(std::nearbyint(m * m * 0.25 * double(settings.FFTSize)));
  settings.TransientWindow = CrossoverTransientResolution.GetProcessingValue();
  settings.TransientRelease = CrossoverTransientRelease.GetProcessingValue();
}

// Builds the tables and states for one kind and releases those the kind does not use.
// ReInitializeCrossover calls it with the processing lock held. Without reset, states whose layout
// still fits are kept, so their running history carries over the rebuild; with reset they start
// afresh.
void MAudioPluginMB::InitCrossover(MCrossoverType::Enum kind, bool reset)
{
  int const n = BandPlugins.GetCount();
  int const bands = std::clamp(BandCount, 1, std::max(n, 1));
  int const inputs = std::max(1, int(InputBuses));
  int const stride = std::max(1, int(ChannelsPerBus));
  int const slots = inputs * stride;
  int const block = std::max(1, MaxBlockSize);
  // Until the build below has finished the plug-in runs as one band: a build that throws part way never leaves the
  // block processing on half-made tables.
  FallBackToOneBand();

  // One band needs no split: it takes every MIDI channel and the states are released. The kind is
  // still recorded, because the limit texts and the latency and tail sums depend on it.
  if (bands < 2)
  {
    if (n > 0)
      BandPlugins.GetItem(0).channelMask = AllChannels;
    IIRStates.Clear();
    FIRStates.Clear();
    SpectralCrossovers.Clear();
    CrossoverLatency = 0;
    CurrentCrossoverType = kind;
    UpdateLimitDisplay();
    return;
  }

  // Band i gets its own channel bit and every bit from n upwards. With four band plug-ins, band 1
  // gets 0xFFFFFFF0 | 0x2 = 0xFFFFFFF2. The shift stops at 31 because shifting a 32 bit value by
  // 32 is undefined.
  for (int i = 0; i < bands; ++i)
    BandPlugins.GetItem(i).channelMask = (AllChannels << std::min(n, 31)) | (1u << i);

  // Raises a failure on demand, at a point where the one-band state is already in force;
  // ReInitializeCrossover catches and reports it.
  if (ThrowInCrossoverBuild)
    throw std::runtime_error("crossover design failed");

  int const limits = bands - 1;
  double values[5] = {};
  for (int j = 0; j < limits && j < 5; ++j)
    values[j] = LimitValue(j);

  int built = kind;
  // This test and the later ones with <= rely on the order of the enumeration: the filter kinds
  // must stay at or below Hybrid.
  if (kind <= MCrossoverType::Hybrid)
  {
    SpectralCrossovers.Clear();
    int const m = CrossoverAnalogMode.Value.GetIndex();
    int c = kind;
    // With a mode index below 2 the AnalogLP kind is built as the plain analog one, which has no
    // latency.
    if (kind == MCrossoverType::AnalogLP && m < 2)
      c = MCrossoverType::Analog;
    double frequencies[5] = {};
    for (int j = 0; j < limits; ++j)
      frequencies[j] = LimitFrequency(values[j]);
    if (c == MCrossoverType::Analog)
    {
      CrossoverLatency = 0;
      IIRCrossover.Initialize(bands, frequencies, SampleRate, MCrossoverGeneralizedType::Enum(m));
      // There is one state per channel of each input bus. The list is resized only when that
      // number changes, so an ordinary rebuild keeps the filters' history.
      if (IIRStates.GetCount() != slots)
        IIRStates.SetCount(slots, true);
      for (int s = 0; s < slots; ++s)
      {
        auto& state = IIRStates.GetItem(s);
        state.Reserve(bands, block);
        // Zeroing the count makes the following SetBandCount see a change even when the number of
        // bands is the same; ResetCrossoverState uses the same step.
        if (reset)
          state.BandCount = 0;
        state.SetBandCount(bands);
      }
      FIRStates.Clear();
    }
    else
    {
      // Created on first use and then kept, so later rebuilds reuse the object.
      if (!FIRCrossover)
        FIRCrossover = std::make_unique<MCrossoverFIRFFT<float>>();
      if (c == MCrossoverType::AnalogLP)
      {
        // The FIR filters are derived from the analog design, so that design has to be initialized
        // first.
        IIRCrossover.Initialize(bands, frequencies, SampleRate, MCrossoverGeneralizedType::Enum(m));
        FIRCrossover->InitializeByCrossover(bands, IIRCrossover, AnalogLPLength(m, SampleRate));
      }
      else
        FIRCrossover->Initialize(bands, frequencies, SampleRate, LinearPhaseLength(SampleRate),
                                 c == MCrossoverType::Hybrid);
      // The latency belongs to the design just made, so it can be read only after the
      // initialization above.
      CrossoverLatency = FIRCrossover->GetLatency();
      IIRStates.Clear();
      if (FIRStates.GetCount() != slots)
        FIRStates.SetCount(slots, true);
      for (int s = 0; s < slots; ++s)
      {
        auto& state = FIRStates.GetItem(s);
        // Buffers are laid out again only on a reset or when the number of filters has changed;
        // otherwise the states keep the audio they hold.
        if (reset || state.Bands.GetCount() != FIRCrossover->GetFilterCount())
          FIRCrossover->Reserve(state, block);
      }
    }
    // Records what was really built, which may be Analog although AnalogLP was chosen. Reset,
    // latency and tail then follow the filters in use instead of the parameter.
    built = c;
  }
  else
  {
    IIRStates.Clear();
    FIRStates.Clear();
    // Kinds above Parallel keep the existing spectral crossovers, so a rebuild can initialize them
    // in place.
    if (kind <= MCrossoverType::Parallel)
      SpectralCrossovers.Clear();
    CrossoverLatency = 0;
    switch (kind)
    {
    case MCrossoverType::Level:
    {
      double thresholds[5] = {};
      for (int j = 0; j < limits; ++j)
        thresholds[j] = LimitThreshold(values[j]);
      double const s = LevelCrossoverSlope.GetProcessingValue();
      LevelCrossover.Initialize(bands, thresholds, limits, 10.0 * s * s * s + 0.1);
      break;
    }
    case MCrossoverType::Panorama:
    case MCrossoverType::MidSide:
    {
      // Without a reset the object stays, and its gain ramps with it.
      if (reset)
        PanoramaCrossover = MCrossoverPanorama();
      double positions[5] = {};
      // LimitPosition does not limit its result, so a limit outside 20 Hz to 20 kHz is brought to
      // the nearer end here.
      for (int j = 0; j < limits; ++j)
        positions[j] = std::clamp(LimitPosition(values[j]), 0.0, 1.0);
      PanoramaCrossover.Initialize(bands, positions, kind == MCrossoverType::MidSide);
      break;
    }
    case MCrossoverType::Spectrum:
    case MCrossoverType::TonalTransient:
    {
      MCrossoverSpectral::Settings settings;
      FillSpectralSettings(settings, kind, bands);
      // One spectral crossover serves a whole input bus; its channels are handled inside through
      // the Channels and Stride settings.
      if (SpectralCrossovers.GetCount() != inputs)
        SpectralCrossovers.SetCount(inputs, true);
      for (int b = 0; b < inputs; ++b)
      {
        MCrossoverSpectral& spectral = SpectralCrossovers.GetItem(b);
        // Each bus gets its own copy, so all start from the same settings whatever Initialize does
        // with the record.
        MCrossoverSpectral::Settings copy = settings;
        spectral.Initialize(copy);
        spectral.Reserve(block);
      }
      // All buses were built from the same settings, so the first one's latency stands for all. It
      // exists because inputs is at least 1.
      CrossoverLatency = SpectralCrossovers.GetItem(0).GetLatency();
      break;
    }
    default:
      // Parallel and Serial build nothing.
      break;
    }
  }
  // Reached only when nothing above has thrown. The band count rises from one here, after the
  // tables and states it refers to are complete.
  CurrentCrossoverType = built;
  BuiltBandCount = bands;
  UpdateLimitDisplay();
}

// Chooses how the limits are shown for the built kind: as level, panorama or percent. The filter
// kinds leave the provider null.
void MAudioPluginMB::UpdateLimitDisplay()
{
  MValue* provider = nullptr;
  switch (CurrentCrossoverType)
  {
  case MCrossoverType::Level:
  case MCrossoverType::Spectrum:
    provider = &LimitLevelValue;
    break;
  case MCrossoverType::Panorama:
    provider = &LimitPanoramaValue;
    break;
  case MCrossoverType::MidSide:
  case MCrossoverType::Parallel:
  case MCrossoverType::TonalTransient:
  case MCrossoverType::Serial:
    provider = &LimitPercentValue;
    break;
  default:
    break;
  }
  // The level kind is rebuilt every block on the audio thread: the limits' locks, which the editor holds while it
  // formats their texts, are taken only when the shown unit changes.
  if (m_limitDisplaySet && provider == m_limitProvider)
    return;
  for (int j = 0; j < BandLimits.GetCount(); ++j)
  {
    MBandLimit& limit = BandLimits.GetItem(j);
    MLockerT<1> lock(limit.Lock);
    limit.Value.TextProvider = provider;
  }
  m_limitProvider = provider;
  // With no limits present nothing counts as set, so a later call assigns the provider once limits
  // exist.
  m_limitDisplaySet = BandLimits.GetCount() > 0;
}

// Rebuilds the kind the parameter currently selects, under the processing lock. No failure is
// passed on: an MException ends quietly and others are reported, so a caller cannot tell from the
// call whether the rebuild took place.
void MAudioPluginMB::ReInitializeCrossover(bool, bool reset)
{
  try
  {
    MSynchronizer& processing = GetProcessingLock();
    if (!processing.Enter(true, 1, false))
      throw MException(MStringT<60>(), MStringT<60>("Could not acquire lock."), 0);
    // Releases the lock on each way out, including a build that throws.
    struct Leave
    {
      MSynchronizer& lock;
      ~Leave() { lock.Exit(1); }
    } leave{processing};
    // Cleared before the build, not after it, so a request raised while the build runs stays set.
    // If the lock was not obtained, this line is not reached and a pending request remains.
    CrossoverReinitRequest.store(false, std::memory_order_relaxed);
    InitCrossover(BuiltKind(CrossoverTypeParameter.Value.GetIndex()), reset);
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MAudioPluginMB::ReInitializeCrossover");
  }
}

// Drops the running history of the kind that was built, without designing its filters again.
void MAudioPluginMB::ResetCrossoverState()
{
  switch (CurrentCrossoverType)
  {
  case MCrossoverType::Analog:
    for (int s = 0; s < IIRStates.GetCount(); ++s)
    {
      auto& state = IIRStates.GetItem(s);
      // The count is saved, zeroed and set again, so SetBandCount does not find it unchanged.
      int const bands = state.BandCount;
      state.BandCount = 0;
      state.SetBandCount(bands);
    }
    break;
  case MCrossoverType::AnalogLP:
  case MCrossoverType::LinearPhase:
  case MCrossoverType::Hybrid:
    for (int s = 0; s < FIRStates.GetCount(); ++s)
    {
      auto& state = FIRStates.GetItem(s);
      for (int b = 0; b < state.Bands.GetCount(); ++b)
        MFIRFFT<float>::ResetState(state.Bands.GetItem(b));
    }
    break;
  case MCrossoverType::Panorama:
    // Clears the gain ramps: the next blocks use the built weights at once.
    PanoramaCrossover = MCrossoverPanorama();
    // The fresh object has lost its weights too, so they must be built again. No reset is needed,
    // as its ramps are already empty.
    InitCrossover(MCrossoverType::Panorama, false);
    break;
  case MCrossoverType::Spectrum:
  case MCrossoverType::TonalTransient:
    for (int b = 0; b < SpectralCrossovers.GetCount(); ++b)
      SpectralCrossovers.GetItem(b).ResetCrossover();
    break;
  default:
    break;
  }
}

bool MAudioPluginMB::UpdateLatencyCompensation()
{
  // The exchange reads and clears the request in one step, so one request leads to one rebuild
  // even if calls overlap.
  if (MainThreadRebuildRequest.exchange(false, std::memory_order_acq_rel))
  {
    try
    {
      MLockerT<1> busy(GetBusyLock());
      ReInitializeCrossover(false, false);
    }
    catch (MException const&)
    {
      // ReInitializeCrossover handles its own exceptions, so this case is the busy lock. The
      // request is put back and false returned, which leaves the rebuild to a later call.
      MainThreadRebuildRequest.store(true, std::memory_order_release);
      return false;
    }
  }
  return MAudioPlugin::UpdateLatencyCompensation();
}

// ---- Change handlers -------------------------------------------------------------------------------------------

void MAudioPluginMB::OnCrossoverTypeChange(MOnNotifyParams&)
{
  // As a set-up: the busy lock first, so the audio thread passes its input while the new kind is designed.
  try
  {
    MLockerT<1> busy(GetBusyLock());
    ReInitializeCrossover(false, false);
  }
  catch (MException const&)
  {
    // The busy lock was not obtained, so the rebuild stays requested instead of being lost.
    CrossoverReinitRequest.store(true, std::memory_order_relaxed);
  }
  SetupAndUpdateLatency();
}

void MAudioPluginMB::OnCrossoverLevelSlopeChange(MOnNotifyParams&)
{
  // The level kind reads the slope afresh with its rebuild in each block, so only the other kinds
  // need a request.
  if (CurrentCrossoverType != MCrossoverType::Level)
    CrossoverReinitRequest.store(true, std::memory_order_relaxed);
}

void MAudioPluginMB::OnCrossoverChange(MOnNotifyParams&)
{
  // Only a flag is raised, so several changes in a row collapse into one rebuild.
  CrossoverReinitRequest.store(true, std::memory_order_relaxed);
}

void MAudioPluginMB::OnCrossoverAccuracyChange(MOnNotifyParams&)
{
  // The rebuild takes the busy, then the processing lock, as a set-up does: the audio thread passes its input dry
  // meanwhile instead of waiting for a new FFT size.
  try
  {
    MLockerT<1> busy(GetBusyLock());
    ReInitializeCrossover(false, false);
  }
  catch (MException const&)
  {
    CrossoverReinitRequest.store(true, std::memory_order_relaxed);
  }
  // A quarter of a second in samples, 12000 at 48 kHz. Each further change stores the full count
  // again.
  LatencyReportCountdown.store(int(std::nearbyint(SampleRate * 0.25)), std::memory_order_relaxed);
}

// ---- Latency, tail, silence and sleep ------------------------------------------------------------------------------

int MAudioPluginMB::GetLatency()
{
  int const bands = std::min(BandCount, BandPlugins.GetCount());
  long long latency = 0;
  for (int i = 0; i < bands; ++i)
  {
    int const l = BandPlugins.GetItem(i).GetLatency();
    // Serial bands run one after another, so their latencies add up; otherwise the slowest band
    // decides. Bands of 100 and 300 samples give 400 in series and 300 side by side.
    if (CurrentCrossoverType == MCrossoverType::Serial)
      latency += l;
    else
      latency = std::max<long long>(latency, l);
  }
  if (MasterPlugin && MasterEnabled)
    latency += MasterPlugin->GetFull_Latency();
  latency += CrossoverLatency;
  // The sum is kept in 64 bits and limited only here, so adding many large latencies cannot
  // overflow.
  return int(std::clamp<long long>(latency, 0, 1 << 30));
}

int MAudioPluginMB::GetSilenceDetectionSamples()
{
  int const bands = std::min(BandCount, BandPlugins.GetCount());
  long long samples = 0;
  for (int i = 0; i < bands; ++i)
  {
    int const l = BandPlugins.GetItem(i).GetSilenceDetectionSamples();
    if (CurrentCrossoverType == MCrossoverType::Serial)
      samples += l;
    else
      samples = std::max<long long>(samples, l);
  }
  if (MasterPlugin && MasterEnabled)
    samples += MasterPlugin->GetSilenceDetectionSamples();
  // Samples still inside the crossover when the input falls silent have yet to reach the bands, so
  // its latency is added.
  samples += CrossoverLatency;
  return int(std::clamp<long long>(samples, 0, 1 << 30));
}

// Estimates how long the analog filters ring. With order 10 and a lowest split of 20 Hz the decay
// is about 19.7 per second, which gives roughly 75800 samples at 48 kHz. Order 4 at 440 Hz needs
// only about 1410 and is raised to 4096.
int MAudioPluginMB::AnalogTailSamples() const noexcept
{
  // The slowest pole of a Butterworth pass of order n at the lowest split f decays at 2π f sin(π / 2n) per second;
  // the ring is held until it is 180 dB down (e^-20.7), with room for the doubled poles of the Linkwitz-Riley pairs.
  // At common rates and splits this stays below the 4096 samples kept as the least.
  static constexpr int Orders[MCrossoverGeneralizedType::Count] = {1, 1, 1, 2, 4, 6, 8, 10};
  // The type indexes the table of orders, so it is held inside the table.
  int const type = std::clamp(int(IIRCrossover.GetType()), 0, MCrossoverGeneralizedType::Count - 1);
  double lowest = 20000.0;
  for (int j = 0; j + 1 < BuiltBandCount && j < BandLimits.GetCount(); ++j)
    lowest = std::min(lowest, LimitFrequency(LimitValue(j)));
  // Before a sample rate is known, 44.1 kHz stands in, so the result stays usable.
  double const rate = SampleRate > 0.0 ? SampleRate : 44100.0;
  double const decay = 2.0 * std::numbers::pi * lowest * std::sin(std::numbers::pi / (2.0 * Orders[type]));
  double const samples = 1.5 * 20.7 / decay * rate;
  return int(std::clamp(std::ceil(samples), 4096.0, double(1 << 24)));
}

int MAudioPluginMB::GetTailSamples()
{
  int const bands = std::min(BandCount, BandPlugins.GetCount());
  long long tail = 0;
  for (int i = 0; i < bands; ++i)
  {
    int const t = BandPlugins.GetItem(i).GetTailSamples();
    // A negative tail is a marker and not a length. It decides the whole answer at once and must
    // not enter the sum or the maximum.
    if (t < 0)
      return -1;
    if (CurrentCrossoverType == MCrossoverType::Serial)
      tail += t;
    else
      tail = std::max<long long>(tail, t);
  }
  if (MasterPlugin)
  {
    int const t = MasterPlugin->GetTailSamples();
    if (t < 0)
      return -1;
    tail += t;
  }
  // The crossover adds a tail only when a split is both asked for and built; after a failed build
  // the plug-in runs as one band and adds none.
  if (BuiltBandCount >= 2 && BandCount >= 2 && CurrentCrossoverType <= MCrossoverType::TonalTransient)
  {
    switch (CurrentCrossoverType)
    {
    case MCrossoverType::Analog:
      tail += AnalogTailSamples();
      break;
    case MCrossoverType::AnalogLP:
    case MCrossoverType::LinearPhase:
    case MCrossoverType::Hybrid:
    case MCrossoverType::Spectrum:
    case MCrossoverType::TonalTransient:
      // Where a response has its peak in the middle, twice the latency spans all of it: a latency
      // of 1024 gives a tail of 2048.
      tail += 2LL * CrossoverLatency;
      break;
    default:
      break;
    }
  }
  return int(std::clamp<long long>(tail, 0, 1 << 30));
}

void MAudioPluginMB::PerformDetectSleepOnSilenceAvailable()
{
  MAudioPlugin::PerformDetectSleepOnSilenceAvailable();
  // The base class decides first. From here on the switch can only be taken away, so the bands
  // matter only if it is set.
  if (!HasFeatureSwitch(SleepOnSilenceAvailable))
    return;
  int const bands = std::min(BandCount, BandPlugins.GetCount());
  for (int i = 0; i < bands; ++i)
  {
    MAudioPlugin& band = BandPlugins.GetItem(i);
    // The band must work out its own switch before it is read below, or an old answer would count.
    band.PerformDetectSleepOnSilenceAvailable();
    if (!band.HasFeatureSwitch(SleepOnSilenceAvailable))
    {
      // One band that cannot sleep keeps the whole plug-in awake, so the remaining bands are not
      // asked.
      FeatureSwitches &= ~SleepOnSilenceAvailable;
      return;
    }
  }
  if (MasterPlugin && MasterEnabled)
  {
    MasterPlugin->PerformDetectSleepOnSilenceAvailable();
    if (!MasterPlugin->HasFeatureSwitch(SleepOnSilenceAvailable))
      FeatureSwitches &= ~SleepOnSilenceAvailable;
  }
}

// ---- Per block: alignment and side-chain split ----------------------------------------------------------------------

void MAudioPluginMB::PreProcessAudioInitial(int n)
{
  MAudioPlugin::PreProcessAudioInitial(n);
  InitMultiBandLatencyCompensation();
  bool split = false;
  if (InputBuses >= 2)
  {
    // The master is left out only when the plug-in has a master switch and it is off. Without that
    // feature it counts whatever MasterEnabled says.
    if (MasterPlugin && !(HasFeature(MasterSwitch) && !MasterEnabled) && MasterPlugin->CurrentInputBuses > 1)
      split = true;
    if (!split && LFOActive)
      split = ModulatorAnalysesSideChain();
    int const bands = std::min(BandCount, BandPlugins.GetCount());
    for (int i = 0; i < bands && !split; ++i)
      split = BandPlugins.GetItem(i).CurrentInputBuses > 1;
  }
  // Stored once, after all checks, so the member never holds a half-made decision. With fewer than
  // two input buses it is false.
  SplitSideChain = split;
}

// Gives the alignment lines their storage ahead of the blocks. It covers all band plug-ins, not
// just the active ones, so raising the band count needs no new lines.
void MAudioPluginMB::PrepareAlignmentDelays()
{
  int const n = BandPlugins.GetCount();
  int const slots = std::max(1, int(InputBuses)) * std::max(1, int(BaseChannelCount));
  if (!HasFeature(BandAlignment))
  {
    BandDelays.Clear();
    DryDelaysMB.Clear();
    BandDelaysActive = DryDelaysActive = false;
    return;
  }
  // The room every line gets: the largest band latency known now, so that the lengths the blocks set stay inside it.
  int room = 1;
  for (int i = 0; i < n; ++i)
    room = std::max(room, BandPlugins.GetItem(i).GetFull_Latency());
  // The cap bounds the memory; a band with a greater latency is then aligned only as far as the
  // line reaches.
  room = std::min(room, MaxAlignmentDelay);
  for (auto* list : {&BandDelays, &DryDelaysMB})
  {
    list->SetCount(n, true);
    for (int i = 0; i < n; ++i)
    {
      auto& lines = list->GetItem(i);
      lines.SetCount(slots, true);
      for (int s = 0; s < slots; ++s)
      {
        MDelay<float>& line = lines.GetItem(s);
        // The line keeps this length's storage; the blocks set shorter lengths within it.
        if (line.GetBufferCapacity() < room)
          line.SetCountNoInterpolation(room);
        line.Clear();
      }
    }
  }
}

// Runs in each block and sets the line lengths from the bands' current latencies, so a bypass or a
// latency change takes effect without a new set-up.
void MAudioPluginMB::InitMultiBandLatencyCompensation()
{
  if (!HasFeature(BandAlignment))
    return;
  try
  {
    // The count of prepared delay lists is part of the minimum, so a block that comes before
    // PrepareAlignmentDelays touches no missing line.
    int const bands = std::min({BandCount, BuiltBandCount, BandPlugins.GetCount(), BandDelays.GetCount()});
    int latencies[6] = {};
    int const count = std::min(bands, 6);
    for (int i = 0; i < count; ++i)
      latencies[i] = BandBypasses.GetCount() > i && BandBypasses.GetItem(i).GetState() ? 0
                                                                                        : BandPlugins.GetItem(i).GetFull_Latency();
    // A length beyond the room set-up gave is limited to it: the audio thread never grows a line.
    auto setLength = [](MDelay<float>& line, int length) {
      length = std::clamp(length, 0, std::max(0, line.GetBufferCapacity()));
      // The length is compared with the one last requested, so a line is left alone in the blocks
      // where nothing changes.
      if (line.GetRequested() != length)
        line.SetCount(length);
    };
    auto setAll = [&](MList<MList<MDelay<float>, 0>, 0>& list, int band, int length) {
      auto& lines = list.GetItem(band);
      for (int s = 0; s < lines.GetCount(); ++s)
        setLength(lines.GetItem(s), length);
    };
    BandDelaysActive = DryDelaysActive = false;
    if (count >= 2)
    {
      int const lo = *std::min_element(latencies, latencies + count);
      int const hi = *std::max_element(latencies, latencies + count);
      BandDelaysActive = lo != hi;
      // Bands with equal latencies need no alignment among themselves, but the dry signal still
      // has to wait for them, so this flag depends on the largest latency and not on a difference.
      DryDelaysActive = HasFeature(HasDryWet) && hi != 0;
      for (int i = 0; i < count; ++i)
      {
        // Latencies of 0, 256 and 1000 give band delays of 1000, 744 and 0, so all bands arrive
        // together at 1000. The dry delays become 0, 256 and 1000, each matching its own band.
        if (BandDelaysActive)
          setAll(BandDelays, i, hi - latencies[i]);
        if (DryDelaysActive)
          setAll(DryDelaysMB, i, latencies[i]);
      }
    }
    else if (count == 1 && HasFeature(HasDryWet) && latencies[0] != 0)
    {
      // A single band has no other to be aligned with, so only its dry signal is delayed.
      DryDelaysActive = true;
      setAll(DryDelaysMB, 0, latencies[0]);
    }
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MAudioPluginMB::InitMultiBandLatencyCompensation");
  }
}
