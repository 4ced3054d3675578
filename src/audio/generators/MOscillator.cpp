#include "audio/generators/MOscillator.h"

#include "audio/generators/MOscillatorFFTTemp.h"
#include "audio/scratch/MTemp.h"
#include "data/xml/MXmlStore.h"
#include "kernel/events/MRealtimeThread.h"
#include "kernel/system/MDebugCheck.h"
#include "kernel/system/MRandom.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <mutex>

#ifdef __SSE2__
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace
{
  /// Generators that render on the audio thread, those with their smoother (made at construction or prepared since):
  /// each keeps one set of render scratch reserved, so that many renders at once allocate nothing. A generator
  /// prepared later renders only off the audio thread until then, where a render may take scratch of its own.
  std::atomic<int> ScratchHolders{0};

  // A Normal render holds three periods of scratch, a Harmonics render two.
  constexpr int NormalScratchBytes = 3 * MOscillator::PeriodSize * int(sizeof(float));
  constexpr int HarmonicsScratchBytes = 2 * MOscillator::PeriodSize * int(sizeof(float));

  void ReserveRenderScratch(int generators)
  {
    MTemp::Reserve(NormalScratchBytes, generators);
    MTemp::Reserve(HarmonicsScratchBytes, generators);
    MOscillatorFFTTemp::Reserve(generators);
  }

  /// The depth from which a Normal render layers the drawn shape (as the render tests it).
  constexpr double LayerOn = 1e-5;

  /// The inputs of the render that made the shared default period, once Known (set once, with the period, when
  /// they are that render's whole input): a generator on the shared default whose render would read them has it
  /// current, so later sharing generators neither allocate nor render at construction.
  struct
  {
    std::uint64_t Words[80];
    std::atomic<bool> Known{false};
  } DefaultInputs;
}

// ---- Value sets --------------------------------------------------------------------------------------------------

void MOscillator::ParameterSetNormal::SetDefault() noexcept
{
  value = Sine;
  EnvelopeDepth = StepDepth = Smoothness = CustomSampleDepth = 0;
  Phase = Skew = FullSkew = Halve = 0;
  for (int i = 0; i < 7; ++i)
    Harmonic[i] = HarmonicPhase[i] = 0;
  for (int i = 0; i < MaxSteps; ++i)
    StepItems[i] = (i & 1) ? -1.0 : 1.0;
  PostEnable = PostWrap = false;
  PostScale = 1.0;
  PostAdd = 0;
}

void MOscillator::ParameterSetHarmonics::SetDefault() noexcept
{
  // Every load runs this on four lists: whole-list fills, not a loop the compiler keeps element by element.
  std::fill_n(Magnitudes.Data(), MaxHarmonics, 0.0f);
  std::fill_n(Phases.Data(), MaxHarmonics, 0.0f);
  Magnitudes[0] = 1.0f;
  Harmonicity = 0.5;
  Slope = -0.5;
  Fullness = 0.5;
  FundamentalMinimum = 0.75;
  SampleRatio = 1.0;
  Sharpen = Noise = Clean = Compress = Harmonize = 0;
}

MOscillator::SettingsNormal::SettingsNormal()
{
  for (int i = 0; i < MaxSteps; ++i)
    StepTypes[i] = 0;
}

MOscillator::SettingsNormal::~SettingsNormal() = default;

void MOscillator::SettingsNormal::Clear()
{
  CreateDefaultCustomShape();
  CustomSamplePresent = false;
  CustomSample.Clear();
  StepItemCount = 8;
  for (int i = 0; i < MaxSteps; ++i)
    StepTypes[i] = 0;
  StepBaseLowest = true;
  StepQuantization = 1;
  Fundamental = 1.0;
  TransformEnable = false;
  AmplitudeTransformEnable = false;
  Transform.AddEnvelopePoints(0.0, 1.0);
  AmplitudeTransform.SetRange(-1.0, AmplitudeTransform.MaxX, -1.0, AmplitudeTransform.MaxY);
  AmplitudeTransform.AddEnvelopePoints(-1.0, 1.0);
}

void MOscillator::SettingsNormal::CreateDefaultCustomShape()
{
  CustomShape.AddEnvelopePoints(0.0, 0.0);
  for (int i = 0; i < CustomShape.GetCount(); ++i)
    CustomShape.GetPoint(i).flags |= MEnvelopeItem::Undeletable;
  CustomShape.SetRange(CustomShape.MinX, CustomShape.MaxX, -1.0, CustomShape.MaxY);
  CustomShape.Points.Insert(1, new MEnvelopeItem(0.25, 1.0, 0.0));
  CustomShape.Points.Insert(2, new MEnvelopeItem(0.75, -1.0, 0.0));
  CustomShape.RefreshShadow();
  CustomShape.Bump();
}

// ---- Life cycle ----------------------------------------------------------------------------------------------------

MOscillator::MOscillator() : MOscillator(SmoothingSetUp::AtConstruction)
{
}

MOscillator::MOscillator(SmoothingSetUp setUp)
{
  InitializeEssentialShapes();
  // A generator prepared later starts on the shared default once its inputs are known: the construction render
  // below then finds its period current and renders nothing. Otherwise its own period, zeroed: the renders' first
  // input.
  if (setUp == SmoothingSetUp::WhenPrepared && DefaultInputs.Known.load(std::memory_order_acquire))
    PointPeriodAt(s_defaultPeriod);
  else
  {
    m_period = std::make_unique<float[]>(std::size_t(PeriodSize + 3));
    PointPeriodAt(m_period.get());
  }
  PublishPeriod();
  // Renders run on the audio thread: the real-time event slot is made here, the scratch and the envelope computers
  // with the smoother (here, or when the owner prepares the generator).
  if (setUp == SmoothingSetUp::AtConstruction)
    PrepareSmoothing();
  MEventProcessor::Global.AddRealtimeSource();
  SetDefault(true);
  if (auto factory = MOscillatorHooks::GetPresetLinkFactory())
  {
    PresetManager.reset(factory(*this, "MSignalGenerator"));
    if (PresetManager)
      PresetManager->GetRandomizeEvent().Add(this, &MOscillator::OnRandomizeHandler);
  }
  Synchronizer = &OwnLock;
  if (setUp == SmoothingSetUp::WhenPrepared && m_period)
  {
    // Most such generators (modulators without targets) keep the default sine: one copy serves them all. No other
    // thread knows this generator yet, so its own period can go.
    static std::once_flag filled;
    std::call_once(filled, [this] {
      std::memcpy(s_defaultPeriod, m_period.get(), sizeof(s_defaultPeriod));
      // Its inputs identify the shared period only when they are the render's whole input: no drawn curve (whose
      // change counter belongs to this generator's own envelope) and no smoother prepared by the render.
      ParameterSetNormal const& set = ProcessingNormal;
      if (m_renderedValid && !IsSmoothingPrepared() && !(set.EnvelopeDepth >= LayerOn) && !Normal.TransformEnable &&
          !Normal.AmplitudeTransformEnable)
      {
        static_assert(sizeof(DefaultInputs.Words) == sizeof(m_renderedInputs));
        std::memcpy(DefaultInputs.Words, m_renderedInputs, sizeof(m_renderedInputs));
        DefaultInputs.Known.store(true, std::memory_order_release);
      }
    });
    if (std::memcmp(m_period.get(), s_defaultPeriod, sizeof(s_defaultPeriod)) == 0)
    {
      PointPeriodAt(s_defaultPeriod);
      m_periodTable.store(s_defaultPeriod + 1, std::memory_order_release);
      m_period.reset();
    }
  }
}

float MOscillator::s_defaultPeriod[MOscillator::PeriodSize + 3];

void MOscillator::PointPeriodAt(float* buffer) noexcept
{
  PeriodBuffer = buffer;
  Interpolator.Table = buffer + 1;
}

void MOscillator::OwnPeriod()
{
#if VH_DEBUG_CHECKS
  if (MRealtimeThread::IsMarked())
    MDebugCheckFailed("MOscillator: a generator not prepared by its owner rendered on a real-time thread");
#endif
  auto own = std::make_unique_for_overwrite<float[]>(std::size_t(PeriodSize + 3));
  std::memcpy(own.get(), PeriodBuffer, sizeof(float) * std::size_t(PeriodSize + 3));
  m_period = std::move(own);
  PointPeriodAt(m_period.get());
}

void MOscillator::PrepareSmoothing()
{
  if (IsSmoothingPrepared())
    return;
  // The render's lock, then the smoother's: the order renders take them. The computers are only used under the
  // render's lock; owners call this without holding a lock the audio thread may wait for while it holds the
  // render's (a modulator's target list prepares its plug-in only after releasing the list's lock).
  MLockerT<1> render(Synchronizer);
  MLockerT<1> locker(SmoothingLock);
  if (m_smoothingPrepared.load(std::memory_order_relaxed))
    return;
  // The smoother at its widest: its lists and its FFT (one size for every width from the FFT form's threshold up),
  // so a render with any smoothness allocates nothing. Every render sets its own width before smoothing, and a
  // changed width recomputes the kernel's spectrum, so when this runs does not change a rendered sample.
  Smoothing.Initialize(256.0, 0.0);
  Smoothing.InitializeFFT(PeriodSize, true);
  // The computers for envelopes of up to 64 points, so rebuilding them allocates nothing. Earlier renders built
  // theirs on the stack; a rebuild from the same envelope gives the same curve, so when this runs does not change a
  // rendered sample either.
  auto computers = std::make_unique<RenderComputers>();
  for (MEnvelopeComputer* computer : {&computers->Shape, &computers->Transform, &computers->Amplitude})
    computer->Reserve(64);
  m_computers = std::move(computers);
  // Its own period, holding the shared one's samples, so renders on the audio thread write without allocating. (A
  // render that prepares the generator midway has made it already and publishes it at its end.)
  if (!m_period)
  {
    OwnPeriod();
    PublishPeriod();
  }
  // Counted once prepared: the destructor gives back what a prepared generator holds.
  int const holders = ScratchHolders.fetch_add(1) + 1;
  try
  {
    ReserveRenderScratch(holders);
  }
  catch (...)
  {
    ScratchHolders.fetch_sub(1);
    throw;
  }
  m_smoothingPrepared.store(true, std::memory_order_release);
}

void MOscillator::SetKeepSpectrum(bool keep)
{
  MLockerT<1> locker(Synchronizer);
  if (keep && !m_spectrum)
    m_spectrum = std::make_unique<float[]>(std::size_t(PeriodSize));
  m_keepSpectrum = keep;
}

MOscillator::~MOscillator()
{
  OnChanged.RemovePendingEvents();
  OnRendered.RemovePendingEvents();
  MEventProcessor::Global.RemoveRealtimeSource();
  if (IsSmoothingPrepared())
    ScratchHolders.fetch_sub(1);
}

std::int64_t MOscillator::NewSeed() noexcept
{
  unsigned int const draw = MRand::Global.Next();
  return draw == 0xFFFFFFFFu ? 0 : std::int64_t(draw);
}

void MOscillator::SetDefault(bool render)
{
  SetDefaultExceptProcessing();
  ProcessingNormal.SetDefault();
  ProcessingHarmonics.SetDefault();
  if (render)
  {
    InitializeByEdited();
    Initialize();
  }
}

void MOscillator::SetDefaultExceptProcessing()
{
  Mode = MOscillatorMode::Normal;
  Normal.Clear();
  EditedNormal.SetDefault();
  Generator.Count = 32;
  Generator.Seed = NewSeed();
  Generator.SamplePosition = 0.2;
  Generator.SampleAveraging = 1.0;
  Generator.DetectionMode = MHarmonicDetectionMode::AccurateByPitch;
  Generator.SampleAvailable = false;
  Generator.Sample.Clear();
  Generator.SamplePeriod.Clear();
  Generator.SampleMagnitudes.Clear();
  Generator.SamplePhases.Clear();
  EditedHarmonics.SetDefault();
}

void MOscillator::InitializeByEdited() noexcept
{
  ProcessingNormal = EditedNormal;
  ProcessingHarmonics = EditedHarmonics;
}

void MOscillator::OnRandomizeHandler(MOnNotifyParams&)
{
  UpdatePending.store(true);
  RegenerateHarmonics.store(true);
  MOnNotifyParams record;
  record.Sender = this;
  OnChanged.ExecuteOnceNoCheck(MEventProcessor::Global, record);
}

void MOscillator::RandomizeUsingPresets()
{
  if (Mode != MOscillatorMode::Harmonics)
    return;
  RandomizeHarmonicGenerator(1.0);
  HarmonicGenerator(EditedHarmonics);
  InitializeByEdited();
}

bool MOscillator::SavePreset(MXmlItem& item)
{
  MXmlStore store(MXmlStore::Saving, item);
  Store(store);
  return true;
}

bool MOscillator::LoadPreset(MXmlItem& item)
{
  MXmlStore store(0, item);
  Store(store);
  return true;
}

namespace
{
  std::atomic<MOscillatorHooks::PresetLinkFactory> PresetLinkFactoryHook{nullptr};
}

MOscillatorHooks::PresetLinkFactory MOscillatorHooks::SetPresetLinkFactory(PresetLinkFactory factory) noexcept
{
  return PresetLinkFactoryHook.exchange(factory);
}

MOscillatorHooks::PresetLinkFactory MOscillatorHooks::GetPresetLinkFactory() noexcept
{
  return PresetLinkFactoryHook.load();
}

// ---- Rendering -------------------------------------------------------------------------------------------------------

void MOscillator::ZeroNonFinite(float* samples, int count) noexcept
{
  int i = 0;
#ifdef __SSE2__
  // Four samples at a time on the bits (every render and every load passes a whole period through here): an
  // all-ones exponent, infinity or NaN, clears the sample.
  __m128i const exponent = _mm_set1_epi32(0x7f800000);
  for (; i + 4 <= count; i += 4)
  {
    __m128i const v = _mm_loadu_si128(reinterpret_cast<__m128i const*>(samples + i));
    __m128i const bad = _mm_cmpeq_epi32(_mm_and_si128(v, exponent), exponent);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(samples + i), _mm_andnot_si128(bad, v));
  }
#endif
  for (; i < count; ++i)
    if (!std::isfinite(samples[i]))
      samples[i] = 0.0f;
}

void MOscillator::FillGuards() noexcept
{
  float* p = Interpolator.Table;
  if (Interpolate10)
  {
    p[-1] = p[PeriodSize - 1];
    p[PeriodSize] = p[0];
    p[PeriodSize + 1] = p[1];
  }
  else
  {
    p[-1] = p[0];
    p[PeriodSize] = p[PeriodSize - 1];
    p[PeriodSize + 1] = p[PeriodSize - 1];
  }
}

void MOscillator::Initialize()
{
  MLockerT<1> locker(Synchronizer);
  RenderLocked();
}

namespace
{
  std::uint64_t Bits(double value) noexcept
  {
    std::uint64_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
  }
}

bool MOscillator::CollectRenderInputs(std::uint64_t (&words)[RenderInputWords]) const noexcept
{
  ParameterSetNormal const& set = ProcessingNormal;
  if (Mode != MOscillatorMode::Normal || m_keepSpectrum)
    return false;
  // The custom sample has no change record: a render that reads it is never taken as current.
  if (Normal.CustomSamplePresent && !(set.CustomSampleDepth < LayerOn))
    return false;
  int n = 0;
  std::uint64_t flags = std::uint64_t(HFOMode) | std::uint64_t(Normalize) << 1 | std::uint64_t(Invert) << 2 |
                        std::uint64_t(Interpolate10) << 3 | std::uint64_t(Normal.CustomSamplePresent) << 4 |
                        std::uint64_t(Normal.StepBaseLowest) << 5 | std::uint64_t(Normal.TransformEnable) << 6 |
                        std::uint64_t(Normal.AmplitudeTransformEnable) << 7 | std::uint64_t(set.PostEnable) << 8 |
                        std::uint64_t(set.PostWrap) << 9;
#ifdef __SSE2__
  // Rounding mode, flush-to-zero and denormals-are-zero change rendered bits.
  flags |= std::uint64_t(_mm_getcsr() & 0xE040u) << 32;
#endif
  words[n++] = flags;
  words[n++] = std::uint64_t(std::uint32_t(Normal.StepItemCount)) | std::uint64_t(std::uint32_t(Normal.StepQuantization)) << 32;
  words[n++] = Bits(Normal.Fundamental);
  for (double v : {set.value, set.EnvelopeDepth, set.StepDepth, set.Smoothness, set.CustomSampleDepth, set.Phase,
                   set.Skew, set.FullSkew, set.Halve, set.PostScale, set.PostAdd})
    words[n++] = Bits(v);
  for (int i = 0; i < 7; ++i)
  {
    words[n++] = Bits(set.Harmonic[i]);
    words[n++] = Bits(set.HarmonicPhase[i]);
  }
  for (int i = 0; i < MaxSteps; ++i)
    words[n++] = Bits(set.StepItems[i]);
  for (int i = 0; i < MaxSteps; i += 2)
    words[n++] = std::uint64_t(std::uint32_t(Normal.StepTypes[i])) | std::uint64_t(std::uint32_t(Normal.StepTypes[i + 1])) << 32;
  // A curve counts by its change counter, and only when the render evaluates it (loads redraw the curves); a
  // counter of 0 rebuilds at every evaluation.
  auto counter = [&](MEnvelope const& envelope, bool used) {
    std::int32_t const count = used ? envelope.ChangeCount.load(std::memory_order_acquire) : 0;
    words[n++] = used ? std::uint64_t(std::uint32_t(count)) | std::uint64_t(1) << 32 : 0;
    return !used || count != 0;
  };
  bool known = counter(Normal.CustomShape, set.EnvelopeDepth >= LayerOn);
  known = counter(Normal.Transform, Normal.TransformEnable) && known;
  known = counter(Normal.AmplitudeTransform, Normal.AmplitudeTransformEnable) && known;
  while (n < RenderInputWords)
    words[n++] = 0;
  return known;
}

void MOscillator::RenderLocked()
{
  // A Normal period whose every render input equals those of the current one is current: the render, and on the
  // shared default the tentative copy and its comparison, are skipped.
  std::uint64_t inputs[RenderInputWords];
  bool const current =
      m_renderedValid && CollectRenderInputs(inputs) && std::memcmp(inputs, m_renderedInputs, sizeof(inputs)) == 0;
  // So is the shared default for a generator on it whose inputs are those that made it.
  bool const shared = !current && !m_period && !IsSmoothingPrepared() &&
                      DefaultInputs.Known.load(std::memory_order_acquire) && CollectRenderInputs(inputs) &&
                      std::memcmp(inputs, DefaultInputs.Words, sizeof(inputs)) == 0;
  if (current || shared)
  {
    if (shared)
    {
      std::memcpy(m_renderedInputs, inputs, sizeof(inputs));
      m_renderedValid = true;
    }
    // What the render would write besides the period.
    RegenerateHarmonics.store(false);
    double const v = ProcessingNormal.value;
    ShapeMorph.store(v >= 15.0 ? 1.0 : v - int(v), std::memory_order_relaxed);
    SpectrumHarmonicCount = INT_MAX;
    FinishRender();
    return;
  }
  m_renderedValid = false;
  // On the shared default, the render writes into storage of its own that PeriodTable() readers do not see yet; it
  // is kept when the period differs or the generator was prepared meanwhile, else given back.
  bool const tentative = !m_period;
  if (tentative)
    OwnPeriod();
  if (Mode == MOscillatorMode::Harmonics)
  {
    if (RegenerateHarmonics.exchange(false))
      HarmonicGenerator(ProcessingHarmonics);
    RenderHarmonics(Interpolator.Table, ProcessingHarmonics, 1);
  }
  else if (Mode == MOscillatorMode::Normal)
  {
    RegenerateHarmonics.store(false);
    RenderNormal(Interpolator.Table, ProcessingNormal, 1);
  }
  FillGuards();
  if (tentative)
  {
    if (!IsSmoothingPrepared() && std::memcmp(m_period.get(), s_defaultPeriod, sizeof(s_defaultPeriod)) == 0)
    {
      PointPeriodAt(s_defaultPeriod);
      m_period.reset();
    }
    else
      PublishPeriod();
  }
  // After the render's write-back of clamped values, so that the same loaded values compare equal next time.
  m_renderedValid = CollectRenderInputs(m_renderedInputs);
  FinishRender();
}

void MOscillator::FinishRender()
{
  PeriodRatio = ScaleB / ScaleA;
  PeriodLength = PeriodSize * ScaleA / ScaleB;
  if (m_keepSpectrum)
  {
    m_spectrum[1] = 0.0f;
    for (int i = 0; i < BandLimited.GetCount(); ++i)
      BandLimited.GetItem(i).Valid = false;
  }
  // The queue's real-time path takes no lock on the audio thread; one call stays pending however often we render.
  MOnNotifyParams record;
  record.Sender = this;
  OnRendered.ExecuteOnceNoCheck(MEventProcessor::Global, record);
}

void MOscillator::RenderEdited(float* out)
{
  if (Mode == MOscillatorMode::Harmonics)
  {
    if (RegenerateHarmonics.exchange(false))
      HarmonicGenerator(EditedHarmonics);
    RenderHarmonics(out, EditedHarmonics, 0);
  }
  else if (Mode == MOscillatorMode::Normal)
    RenderNormal(out, EditedNormal, 0);
}
