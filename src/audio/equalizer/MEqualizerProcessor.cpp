/*
 * Turns the bands into designed filter sections and runs sample blocks through them. Both ways of
 * designing end in Design, which starts the shared Filters list again from entry 0 and lets
 * ProcessBand claim entries through Append. ProcessSamples walks that list by index and pairs
 * entry i with state i of the channel. The reservations are sized from BandCount, so the base's
 * creation step has to set it before they are made. Listening changes which sections are designed,
 * while the sample path stays the same.
 */
#include "audio/equalizer/MEqualizerProcessor.h"

#include "audio/kernels/MKernels.h"
#include "kernel/threads/MSynchronizer.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
  // Tests a range of enumerators, so it depends on their order in MFilterType: a type inserted
  // between LowPass and AllPass joins the cascade group.
  bool IsCascadeType(int type) noexcept
  {
    return type >= MFilterType::LowPass && type <= MFilterType::AllPass;
  }

  bool IsGainType(int type) noexcept
  {
    return type >= MFilterType::Peak && type <= MFilterType::HighShelf;
  }
}

void MEqualizerProcessor::Initialize()
{
  if (SampleRate < 1)
    return;
  MLockerT<1> locker(Lock);
  Design();
}

bool MEqualizerProcessor::TryInitialize()
{
  // Returns true although nothing was designed, because false is kept for a lock that is taken.
  if (SampleRate < 1)
    return true;
  if (Lock && !Lock->Enter(false, 1, false))
    return false;
  Design();
  if (Lock)
    Lock->Exit(1);
  return true;
}

void MEqualizerProcessor::Design()
{
  MEqualizerBase::Initialize();
  FilterCount = 0;
  OneChannelResult = false;
  // One reading of the listening fields for the whole design: the graphs may change them meanwhile.
  ListeningNow = Listening();
  if (MRelaxedLoad(AutoListenActive))
  {
    MEqualizerProcessorFilter::Filter& f = Filters.empty() ? Filters.emplace_back() : Filters.front();
    // The cap keeps the listening frequency below half the sample rate: at 48000 Hz it is 23952
    // Hz.
    f.Section.Initialize(MFilterType::BandPass, 0, std::min(0.499 * SampleRate, MRelaxedLoad(AutoListenFrequency)),
                         SampleRate, RatioToQ(MRelaxedLoad(AutoListenQ)));
    f.L = f.R = true;
    f.Band = nullptr;
    FilterCount = 1;
  }
  else
  {
    int first = 0, last = BandCount - 1;
    // A stale band index lands on the nearest existing band. With no bands both ends become 0 and
    // the loop's GetCount test stops it. A disabled or muted band stays silent even while it is
    // listened to.
    if (ListeningNow)
      first = last = std::clamp(MRelaxedLoad(EditedBand), 0, std::max(0, BandCount - 1));
    for (int i = first; i <= last && i < Bands.GetCount(); ++i)
    {
      BandPoint const& band = Bands[i];
      if (!MRelaxedLoad(band.Enabled) || band.Mute)
        continue;
      int const before = FilterCount;
      ProcessBand(band);
      // Only a band that really gave sections counts, so a one-sided band without any leaves the
      // flag alone.
      if (Channels >= 2 && FilterCount > before && (!band.L || !band.R))
        OneChannelResult = true;
    }
  }
  // Surplus entries go; the list was reserved by the band count, so a shrink never frees storage the next
  // design needs.
  if (int(Filters.size()) > FilterCount)
    Filters.resize(std::size_t(FilterCount));
  CurveChanged = true;
}

MEqualizerProcessorFilter::Filter& MEqualizerProcessor::Append(BandPoint const& band)
{
  // Existing entries are reused in place and keep their old section until the caller initializes
  // it. The list grows only past its end, within the reserved room, so the returned reference
  // stays valid during a design.
  if (int(Filters.size()) <= FilterCount)
    Filters.emplace_back();
  MEqualizerProcessorFilter::Filter& f = Filters[std::size_t(FilterCount++)];
  f.L = band.L;
  f.R = band.R;
  f.Band = &band;
  return f;
}

void MEqualizerProcessor::ProcessBand(BandPoint const& band)
{
  // The band parameters write these numbers from other threads: each is read once. A processing value may lie
  // outside its range (a host ratio beyond 0 … 1, a stored harmonics depth): gain, width and depth are taken into
  // their ranges, so no design becomes unstable or overflows.
  double q = RatioToQ(std::clamp(MRelaxedLoad(band.ProcessingQRatio), 0.0, 1.0));
  // The lower bound is applied last, so 20 Hz wins if the sample rate is very low. At 44100 Hz the
  // upper bound is 22049 Hz.
  double const f = std::max(std::min(std::pow(10.0, MRelaxedLoad(band.ProcessingX)), SampleRate / 2 - 1), 20.0);
  double const g = std::clamp(MRelaxedLoad(band.ProcessingY), -24.0, 24.0);
  int const type = MRelaxedLoad(band.Type);
  int n = 0;
  // A band has 16 stage switches: the order is taken into 0 … 16.
  if (IsCascadeType(type))
    n = std::clamp(band.Order, 0, MaxHarmonics) + 1;
  else if (IsGainType(type))
    n = std::clamp(band.HarmonicsMaxCount, 0, MaxHarmonics) + 1;

  if (ListeningNow)
  {
    switch (type)
    {
    case MFilterType::Peak:
    case MFilterType::PeakAnalog:
    case MFilterType::LowShelf:
    case MFilterType::HighShelf:
    case MFilterType::Notch:
    case MFilterType::AllPass: {
      // What the band adds or removes around its frequency, without the direct path: H(z) − 1.
      MFilter& s = Append(band).Section;
      // The gain is raised so that subtracting the direct path leaves the band's own gain: g = 0
      // asks for a factor of 2 (6.02 dB), and 2 − 1 = 1. The argument of the logarithm is above 1,
      // so a cut is heard as well.
      s.Initialize(MFilterType::Enum(type), std::fabs(20 * std::log10(1 + std::pow(10.0, g / 20))), f,
                   SampleRate, q);
      // Subtracting 1 takes the denominator from the numerator. A1 and A2 are added because the
      // feedback coefficients are held with the sign that adds them to the output.
      s.B0 -= 1;
      s.B1 += s.A1;
      s.B2 += s.A2;
      s.Changed = true;
      return;
    }
    case MFilterType::LowPass:
    case MFilterType::HighPass:
    case MFilterType::LowPass6:
    case MFilterType::HighPass6:
    case MFilterType::BandPass: {
      // Swapping low-pass and high-pass lets the listener hear what the band removes; a band-pass
      // stays itself. The stage switches are not consulted here.
      int complement = type;
      if (type == MFilterType::LowPass)
        complement = MFilterType::HighPass;
      else if (type == MFilterType::HighPass)
        complement = MFilterType::LowPass;
      else if (type == MFilterType::LowPass6)
        complement = MFilterType::HighPass6;
      else if (type == MFilterType::HighPass6)
        complement = MFilterType::LowPass6;
      for (int i = 0; i < n; ++i)
        Append(band).Section.Initialize(MFilterType::Enum(complement), std::fabs(g), f, SampleRate, q);
      return;
    }
    default:
      return;
    }
  }

  if (n == 0)
    return;
  // The main section has no switch. Order 3 gives n = 4: this section plus up to three stages
  // gated by switches 0 to 2.
  Append(band).Section.Initialize(MFilterType::Enum(type), g, f, SampleRate, q);
  if (IsCascadeType(type))
  {
    for (int i = 0; i <= n - 2; ++i)
      if (band.HarmonicSwitches[i])
        Append(band).Section.Initialize(MFilterType::Enum(type), g, f, SampleRate, q);
    return;
  }

  double const d = std::clamp(MRelaxedLoad(band.HarmonicsDepth), -1.0, 1.0);
  double s = MRelaxedLoad(band.HarmonicsSemitones);
  // A spacing within rounding of 12 semitones takes the exact multiples below, so harmonics do not
  // drift through pow.
  bool const octave = std::fabs(s - 12) < 1e-10;
  if (octave)
    s = 12;
  double const p = std::pow(2.0, s / 12);
  double gk = g * d;
  // At depth 0 the band ends here with its main section alone. A negative depth makes the
  // harmonics alternate between boost and cut.
  if (std::fabs(gk) < 0.001)
    return;
  double fk;
  if (band.HarmonicsLinear)
  {
    // With 12 semitones p is 2 and the exponent p / 2 is 1, so both forms agree on 2f. Each linear
    // step also narrows the band: Q 1 becomes 2.9, then 4.61, approaching 20.
    fk = octave ? 2 * f : f * std::pow(2.0, p / 2);
    q = 0.9 * q + 2;
  }
  else
    fk = octave ? 2 * f : f * p;
  if (fk >= SampleRate / 2)
    return;
  // Harmonic k has gain g·d^(k−1). With g = 12, d = 0.5, f = 1000 and octave spacing at 48000 Hz,
  // the sections are 6 dB at 2000, 3 at 4000, 1.5 at 8000 and 0.75 at 16000; 32000 ends the loop.
  for (int k = 2; k <= n; ++k)
  {
    // Only the section is skipped when a switch is off; gain, frequency and Q still advance, so
    // later harmonics keep their places.
    if (band.HarmonicSwitches[k - 2])
      Append(band).Section.Initialize(MFilterType::Enum(type), gk, fk, SampleRate, q);
    gk *= d;
    if (std::fabs(gk) < 0.001)
      return;
    if (band.HarmonicsLinear)
    {
      fk = octave ? (k + 1) * f : f * std::pow(double(k + 1), p / 2);
      q = 0.9 * q + 2;
    }
    else
      fk = octave ? 2 * fk : fk * p;
    if (fk >= SampleRate / 2)
      return;
  }
}

namespace
{
  /// Every band can design its main section and 16 more.
  std::size_t MostSections(int bandCount) noexcept
  {
    // 32 bands need 544 entries. Zero bands still reserve 17, which leaves room for the
    // auto-listen section.
    return std::size_t(std::max(bandCount, 1) * (MEqualizerBase::MaxHarmonics + 1));
  }
}

void MEqualizerProcessor::Create(MModule& module, int bandCount, char flag)
{
  MEqualizerBase::Create(module, bandCount, flag);
  // Uses the member, which the base has clamped, and not the argument: a request for 40 bands
  // reserves for 32.
  Filters.reserve(MostSections(BandCount));
}

void MEqualizerProcessor::Setup(int channels, double sampleRate)
{
  MEqualizerBase::Setup(channels, sampleRate);
  Filters.reserve(MostSections(BandCount));
}

void MEqualizerProcessor::InitializeState(State& state)
{
  state.FilterStates.reserve(MostSections(BandCount));
}

void MEqualizerProcessor::ResetState(State& state)
{
  InitializeState(state);
  // Reaches only the states now in use; those added later are zeroed by the resize in
  // ProcessSamples.
  std::fill(state.FilterStates.begin(), state.FilterStates.end(), MFilterState{});
  std::fill(std::begin(state.HighPassStates), std::end(state.HighPassStates), MFilterState{});
  std::fill(std::begin(state.LowPassStates), std::end(state.LowPassStates), MFilterState{});
  Filters.reserve(MostSections(BandCount));
}

void MEqualizerProcessor::ProcessSamples(int channel, State& state, float const* in, float* out, int count)
{
  if (count <= 0)
    return;
  // New sections start silent; dropped ones are forgotten, so a section added later starts silent too.
  state.FilterStates.resize(std::size_t(FilterCount));
  float const* current = in;
  if (FilterCount > 0)
  {
    // Even channels follow L and odd ones R, so a mono signal on channel 0 obeys L alone.
    int const c = channel % 2;
    for (int i = 0; i < FilterCount; ++i)
    {
      MEqualizerProcessorFilter::Filter& f = Filters[std::size_t(i)];
      // A section that skips this channel must still pass the signal on, since the next stage
      // reads from out. Only the first stage can need the copy.
      if (c == 0 ? f.L : f.R)
        MFilterProcessSamplesFloatPtr(f.Section, state.FilterStates[std::size_t(i)], current, out, count);
      else if (current != out)
        std::memmove(out, current, std::size_t(count) * sizeof(float));
      current = out;
    }
  }
  if (HighPassActive)
  {
    MFilterMultiProcessSamplesPtr(HighPassSections, state.HighPassStates, HighPassCount, current, out, count, 1);
    current = out;
  }
  // When no stage has written anything, current is still in, and the block is copied unchanged
  // unless both buffers are the same.
  if (LowPassActive)
    MFilterMultiProcessSamplesPtr(LowPassSections, state.LowPassStates, LowPassCount, current, out, count, 1);
  else if (current != out)
    std::memmove(out, current, std::size_t(count) * sizeof(float));
}
