/*
 * Turns the analyzer's stored settings into a running analysis and shapes its results for display.
 * Initialize sizes the engine and ends in InitializeSubSystems, which rebuilds the states when
 * needed, copies what the audio thread needs into m_active and updates the view. Audio blocks then
 * pass an entry test, are routed by source and are reduced by channel mode before they reach one
 * or both states. On the editor's side, results get the prefilter curve, then slope, gain,
 * smoothing and bars, and last the normalisation. Settings changed after Initialize reach the
 * audio thread only through another set-up call.
 */
#include "audio/spectral/MSpectralAnalyzer.h"

#include <algorithm>
#include <cmath>

using Advanced = MSpectralAnalyzerAdvancedT<float, 1024>;

std::atomic<MSpectralAnalyzerView* (*)(Advanced&)> Advanced::ViewFactory{nullptr};

// The lowest stop is fully transparent and the other four are opaque.
MColor const Advanced::MValueToColor5::Defaults[5] = {MColor(0x00, 0x00, 0x00, 0x00), MColor(0x14, 0x3C, 0x78, 0xFF),
                                                       MColor(0xBE, 0x6E, 0x00, 0xFF), MColor(0xFF, 0xBE, 0x00, 0xFF),
                                                       MColor(0xFF, 0xFF, 0xFF, 0xFF)};

bool Advanced::MValueToColor5::IsDefault() const noexcept
{
  for (int i = 0; i < 5; ++i)
    if (Colors[i].GetWord() != Defaults[i].GetWord())
      return false;
  return true;
}

void Advanced::MValueToColor5::Reset() noexcept
{
  std::copy(Defaults, Defaults + 5, Colors);
}

Advanced::MSpectralAnalyzerAdvancedT()
{
  Colors.Reset();
  Appearances[0].SetColors(MColor(0x00, 0x0F, 0x25), MColor(0x00, 0x34, 0x7F));
  Appearances[1].SetColors(MColor(0x05, 0x1D, 0x00), MColor(0x1B, 0x7F, 0x00));
  Appearances[2].SetColors(MColor(0x28, 0x00, 0x00), MColor(0xBF, 0x00, 0x00));
  Appearances[3].SetColors(MColor(0x28, 0x14, 0x00), MColor(0xBF, 0x50, 0x00));
  Appearances[0].Peaks = true;
  Appearances[0].ShowColorValues = true;
  ComparisonAppearance.Fill = 0.3f;
  ComparisonAppearance.LineWidth = 2;
  ComparisonAppearance.SetColors(MColor(0xBF, 0x00, 0x00), MColor(0xBF, 0x00, 0x00));
  m_smoother.WidthEnvelope.AddEnvelopePoints(1.0, 0.0);
  // The x axis is the base-10 logarithm of the frequency, about 1.301 to 4.301, so equal steps in
  // x match the log-spaced display points.
  Prefiltering.SetRange(std::log10(20.0), std::log10(20000.0), -80.0, 20.0);
  Prefiltering.AddEnvelopePoints(0.0, 0.0);
  // No view yet: an editor that shows the analyzer makes it (EnsureView), so analyzers nobody looks at carry none.
  UpdateSmoothness();
}

Advanced::~MSpectralAnalyzerAdvancedT()
{
  // The view (and its sonogram listener) goes first, unregistering itself from state 0.
  m_view.reset();
}

namespace
{
// The finite test has to come first, because std::clamp passes NaN through unchanged. An infinite
// value also yields the fallback, not the nearer limit.
double Finite(double value, double fallback, double low, double high) noexcept
{
  return std::isfinite(value) ? std::clamp(value, low, high) : fallback;
}
} // namespace

MSpectralAnalyzerSettingsView Advanced::GetSanitized() const noexcept
{
  MSpectralAnalyzerSettingsView v{};
  // 2^6 to 2^16 gives 64 to 65536, the transform sizes the engine accepts.
  v.FFTSizePow = std::clamp(FFTSizePow, 6, 16);
  v.OverlapPow = std::clamp(OverlapPow, 0, 8);
  v.AverageLength = Finite(AverageLength, 0.3, 0.0, 60.0);
  v.Source = Source >= 0 && Source <= 5 ? Source : -1;
  v.ResolutiondB = std::clamp(ResolutiondB, -200, -1);
  v.PeakDetection = Finite(PeakDetection, 0.0, 0.0, 1.0);
  v.PeakDetectionThreshold = Finite(PeakDetectionThreshold, -40.0, -200.0, 0.0);
  v.Deharmonize = Finite(Deharmonize, 0.0, 0.0, 1.0);
  v.Decay = Finite(Decay, 0.0, 0.0, 1.0);
  v.Smoothness = Finite(Smoothness, 0.01, 0.0, 1.0);
  v.MinSmoothness = Finite(MinSmoothness, 1.0, 0.0, 1.0);
  v.TimeResolution = Finite(TimeResolution, 0.0, 0.0, 1.0);
  v.Slope = Finite(Slope, 3.0, -24.0, 24.0);
  v.Gain = Finite(Gain, 0.0, -96.0, 96.0);
  v.Depth = Finite(Depth, 1.0, -100.0, 100.0);
  v.Alpha = float(Finite(Alpha, DefaultAlpha, 0.0, 1.0));
  v.RainbowAlpha = float(Finite(RainbowAlpha, 0.6, 0.0, 1.0));
  v.ChannelMode = AnalyzerChannelMode >= 0 && AnalyzerChannelMode < MSpectralAnalyzerChannelMode::Count
                    ? AnalyzerChannelMode
                    : -1;
  v.ViewType = ViewType;
  return v;
}

// Maps Source to the signals the owner really has; -1 means nothing is routed. The meaning of
// Source depends on the capabilities: with only a side chain, 0 gives 1 (output), 1 gives 2 (side
// chain) and 2 gives 5 (both). With only an input, 2 to 5 all give 3 (input and output). An owner
// with neither gets the output, whatever Source holds.
int Advanced::GetRealSource() const noexcept
{
  bool const input = (Features & InputCapability) != 0;
  bool const sideChain = (Features & SideChainCapability) != 0;
  if (!input && !sideChain)
    return 1;
  if (Source < 0 || Source > 5)
    return -1;
  if (input && sideChain)
    return Source;
  static constexpr int inputOnly[6] = {0, 1, 3, 3, 3, 3};
  static constexpr int sideChainOnly[6] = {1, 2, 5, 1, 1, 1};
  return input ? inputOnly[Source] : sideChainOnly[Source];
}

// Reads the active copy, not the settings, so it describes what the states are being fed now. Real
// sources 3 to 5 feed one signal to each state.
bool Advanced::IsTwoSignals() const noexcept
{
  return m_active.ChannelMode == MSpectralAnalyzerChannelMode::LeftAndRight || m_active.RealSource >= 3;
}

void Advanced::Initialize(double sampleRate, char resetStates)
{
  // Written as a negated comparison so that NaN, which fails every comparison, is rejected too.
  if (!(sampleRate >= 1.0) || !std::isfinite(sampleRate))
    return;
  // Held to the end of the method, and InitializeSubSystems takes it again on the same thread, so
  // this lock has to be re-enterable.
  MLockerT<1> settings(m_settingsLock);
  MSpectralAnalyzerSettingsView const view = GetSanitized();
  int const n = SuperResolution ? 2048 : 1 << view.FFTSizePow;
  // A new size or rate invalidates the states' buffers: they are rebuilt whatever the caller asked.
  bool const geometryChanged = n != m_fftSize || sampleRate != m_inputRate;
  {
    MLockerT<1> own(m_ownLock);
    int const type = WindowType >= 0 && WindowType < MSignalWindowType::Count ? WindowType : MSignalWindowType::Hann;
    if (type != m_window.GetType())
      m_window.Initialize(m_window.GetSize(), MSignalWindowType::Enum(type), false);
    Base::Initialize(sampleRate, n, 20000, view.TimeResolution);
  }
  InitializeSubSystems(resetStates || geometryChanged ? 1 : 0);
}

// Fills `curve` with one linear factor per display point and returns true, or returns false and
// leaves `curve` untouched, in which case the caller must not copy it.
bool Advanced::ComputePrefilter(MSpectralAnalyzerSettingsView const& view, float* curve)
{
  if (view.Depth <= 1e-10 || !Prefiltering.IsUndefined(0.0))
  {
    float const c = float(std::log(10.0) / 20.0);
    double const start = Prefiltering.MinX, range = Prefiltering.MaxX - Prefiltering.MinX;
    for (int i = 0; i < PointCount; ++i)
    {
      double const y = Prefiltering.GetCount() > 0 ? Prefiltering.Get(start + range * i / 1023.0) : 0.0;
      // Converts decibels to a factor with the sign reversed: at depth 1 an envelope value of 20
      // gives 0.1, and -20 gives 10. Extreme settings overflow, as depth 100 at -80 asks for
      // 10^400; the infinity is then cut by the limit below.
      double const gain = std::exp(-view.Depth * y * double(c));
      // At most +200 dB, so weighted results stay finite through the display chain.
      curve[i] = float(std::min(gain, 1.0e10));
    }
    return true;
  }
  return false;
}

// Applies the settings at the current size and rate. Without `resetStates` the channel mode, the
// shown kinds and the states stay as they were; source, freeze, the hidden option, the display
// switches and the prefilter are still refreshed. Does nothing before the first successful
// Initialize.
void Advanced::InitializeSubSystems(char resetStates)
{
  MLockerT<1> settings(m_settingsLock);
  if (m_inputRate < 1.0)
    return;
  MSpectralAnalyzerSettingsView const view = GetSanitized();
  bool const spectrum = Enabled, sonogram = SonogramEnabled;
  // The curve is made here and swapped in under the own lock, which every audio-thread reader holds.
  float curve[PointCount];
  bool const prefilter = (spectrum || sonogram) && ComputePrefilter(view, curve);
  int const realSource = GetRealSource();
  {
    MLockerT<1> own(m_ownLock);
    if (spectrum || sonogram)
    {
      m_prefilterOn = prefilter;
      if (prefilter)
        std::copy(curve, curve + PointCount, m_prefilterCurve);
    }
    if (resetStates)
    {
      StateSettings s;
      s.AverageLength = view.AverageLength;
      // The share of a frame that is reused: power 0 gives no overlap, 2 gives 0.75 and 8 gives
      // about 0.996.
      s.Overlap = 1.0 - 1.0 / double(1 << view.OverlapPow);
      s.MultiStage = SuperResolution;
      s.LogAveraging = LogAveraging;
      for (int k = 0; k < KindCount; ++k)
      {
        s.Kinds[k] = spectrum && KindEnabled[k];
        // Recorded before the sonogram forces kind 0 on below, so an average graph the user
        // switched off stays hidden.
        m_kindsShown[k] = s.Kinds[k];
      }
      if (sonogram)
        s.Kinds[0] = true;
      m_active.ChannelMode = view.ChannelMode;
      if (spectrum || sonogram || EnableWhenHidden)
      {
        // Only the hidden option keeps the analysis alive here, so the states are built without
        // any block processor.
        if (!spectrum && !sonogram)
          for (bool& kind : s.Kinds)
            kind = false;
        for (State& state : States)
        {
          InitializeState(state, s);
          ResetState(state);
        }
      }
      // Processing never initialises a state: one left empty here gets the default settings now.
      for (State& state : States)
        if (!state.IsInitialized() || state.Stages[0].Buffer.GetCount() != m_fftSize)
        {
          // Reached, for example, when the size changes while both displays and the hidden option
          // are off: the loop above was skipped and the buffers still have the old size.
          InitializeState(state, StateSettings());
          ResetState(state);
        }
    }
    // Copied as a group under the own lock, so an audio block never sees a mixture of old and new
    // settings.
    m_active.RealSource = realSource;
    m_active.Freeze = Freeze;
    m_active.EnableWhenHidden = EnableWhenHidden;
    m_active.Spectrum = spectrum;
    m_active.Sonogram = sonogram;
    DisplayFlags = static_cast<unsigned char>((spectrum ? FirstDisplay : 0) | (sonogram ? SecondDisplay : 0));
  }
  // Called after the own lock is released, so time spent in the view does not make the audio
  // thread skip blocks. The settings lock is still held.
  ApplyView();
}

void Advanced::ApplyView()
{
  if (!m_view)
    return;
  bool const spectrum = Enabled, sonogram = SonogramEnabled;
  bool const two = IsTwoSignals();
  for (int k = 0; k < KindCount; ++k)
  {
    m_view->SetGraphVisible(0, k, spectrum && m_kindsShown[k]);
    // State 1 carries a signal of its own only when two are analysed, so its graphs are hidden
    // otherwise.
    m_view->SetGraphVisible(1, k, spectrum && m_kindsShown[k] && two);
  }
  m_view->SetSonogramVisible(sonogram);
  m_view->SetComparisonVisible(ComparisonEnable);
  m_view->UpdateGraphEditorSettings();
}

MSpectralAnalyzerView* Advanced::EnsureView()
{
  MLockerT<1> settings(m_settingsLock);
  if (!m_view)
    if (auto factory = ViewFactory.load(std::memory_order_acquire))
    {
      // Stored before ApplyView runs, because that method works on m_view and returns at once when
      // it is null.
      m_view.reset(factory(*this));
      if (Listener* sonogram = m_view->GetSonogramListener())
        States[0].RegisterListener(*sonogram);
      ApplyView();
    }
  return m_view.get();
}

// Sets the smoother's width limits in display points: Smoothness 0.05 gives at most 51.2, and
// MinSmoothness 0.5 would then make the lower limit 25.6. The set-up methods do not call this, so
// a changed smoothness needs its own call.
void Advanced::UpdateSmoothness()
{
  MLockerT<1> settings(m_settingsLock);
  MSpectralAnalyzerSettingsView const view = GetSanitized();
  double const w = std::min(view.Smoothness * 1024.0, 1024.0);
  m_smoother.Initialize(view.MinSmoothness * w, w);
}

void Advanced::InvalidateGraphs()
{
  if (m_view)
    m_view->InvalidateGraphs();
}

// ---- Audio thread -----------------------------------------------------------------------------------------------------

bool Advanced::EntryAllowed(bool withHidden) const noexcept
{
  // Decides whether a block is analysed; the caller holds the own lock, which guards m_active.
  // `withHidden` lets the hidden option stand in for a display that is switched on.
  Active const& a = m_active;
  if (!(a.Spectrum || a.Sonogram || (withHidden && a.EnableWhenHidden)))
    return false;
  // With the hidden option on, neither a missing editor nor Freeze stops the analysis.
  if (!a.EnableWhenHidden && (GetAttachedEditorCount() <= 0 || a.Freeze))
    return false;
  return true;
}

namespace
{
// The own lock is only tried: a re-initialisation holding it costs this block's analysis, never a wait.
struct TriedLock
{
  MLock& lock;
  bool held;
  // Callers must test `held` before touching guarded data; the destructor releases only a lock
  // that was really taken.
  explicit TriedLock(MLock& l) noexcept : lock(l), held(l.Enter(false, 1, false)) {}
  ~TriedLock()
  {
    if (held)
      lock.Exit(1);
  }
};
} // namespace

// Input and side chain are fed in every part but 2, the output in every part but 1, so
// ProcessInput followed by ProcessOutput covers the same signals as one Process. State -1 marks a
// single signal, which the channel mode may still split over both states; 0 or 1 ties a signal to
// that state. A real source of -1 feeds nothing.
void Advanced::Route(float** input, float** sideChain, float** output, int samples, int channels, int part)
{
  // part: 0 Process, 1 ProcessInput, 2 ProcessOutput.
  switch (m_active.RealSource)
  {
  case 0:
    if (part != 2)
      ProcessChannels(input, samples, channels, -1);
    break;
  case 1:
    if (part != 1)
      ProcessChannels(output, samples, channels, -1);
    break;
  case 2:
    if (part != 2)
      ProcessChannels(sideChain, samples, channels, -1);
    break;
  case 3:
    if (part != 2)
      ProcessChannels(input, samples, channels, 0);
    if (part != 1)
      ProcessChannels(output, samples, channels, 1);
    break;
  case 4:
    if (part != 2)
    {
      ProcessChannels(input, samples, channels, 0);
      ProcessChannels(sideChain, samples, channels, 1);
    }
    break;
  case 5:
    if (part != 1)
      ProcessChannels(output, samples, channels, 0);
    if (part != 2)
      ProcessChannels(sideChain, samples, channels, 1);
    break;
  default: break;
  }
}

void Advanced::Process(float** input, float** sideChain, float** output, int samples, int channels)
{
  TriedLock own(m_ownLock);
  if (!own.held || !EntryAllowed(true))
    return;
  Route(input, sideChain, output, samples, channels, 0);
}

void Advanced::ProcessInput(float** input, float** sideChain, int samples, int channels)
{
  TriedLock own(m_ownLock);
  if (!own.held || !EntryAllowed(true))
    return;
  Route(input, sideChain, nullptr, samples, channels, 1);
}

void Advanced::ProcessOutput(float** output, int samples, int channels)
{
  TriedLock own(m_ownLock);
  // Unlike Process and ProcessInput, this entry needs the spectrum or the sonogram switched on;
  // the hidden option alone is not enough.
  if (!own.held || !EntryAllowed(false))
    return;
  Route(nullptr, nullptr, output, samples, channels, 2);
}

void Advanced::FeedSilence(State& state, int samples) noexcept
{
  ProcessZeros(state, samples);
}

void Advanced::ProcessSilence(int samples)
{
  TriedLock own(m_ownLock);
  if (!own.held || !EntryAllowed(false) || samples <= 0)
    return;
  FeedSilence(States[0], samples);
  if (IsTwoSignals())
    FeedSilence(States[1], samples);
}

void Advanced::ProcessChannels(float** channels, int samples, int channelCount, int state)
{
  if (!channels || samples <= 0 || channelCount <= 0)
    return;
  State& chosen = States[state == 1 ? 1 : 0];
  // A mono signal ignores the channel mode: even with left and right selected it fills just the
  // one chosen state.
  if (channelCount < 2)
  {
    if (channels[0])
      ProcessSamples(chosen, channels[0], samples);
    return;
  }
  // Already held when the call comes through Route, so it is entered a second time on the same
  // thread; a direct caller gets its protection here.
  TriedLock own(m_ownLock);
  if (!own.held)
    return;
  // One null channel drops the whole block, even if the mode would not read that channel.
  for (int c = 0; c < channelCount; ++c)
    if (!channels[c])
      return;
  int mode = m_active.ChannelMode;
  // With a two-signal source each state already belongs to one signal, so splitting left and right
  // would put both signals into both states. Source 3 therefore gives the input's mix in state 0
  // and the output's mix in state 1.
  if (mode == MSpectralAnalyzerChannelMode::LeftAndRight && state >= 0)
    mode = MSpectralAnalyzerChannelMode::Mix;
  switch (mode)
  {
  case MSpectralAnalyzerChannelMode::Left: ProcessSamples(chosen, channels[0], samples); break;
  case MSpectralAnalyzerChannelMode::Right: ProcessSamples(chosen, channels[1], samples); break;
  case MSpectralAnalyzerChannelMode::LeftAndRight:
    ProcessSamples(States[0], channels[0], samples);
    ProcessSamples(States[1], channels[1], samples);
    break;
  case MSpectralAnalyzerChannelMode::Mix:
  {
    // Pieces of 1024 on the stack: a multiple of every decimation factor, so the result equals a whole block.
    float mix[1024];
    float const scale = channelCount == 2 ? 0.5f : 1.0f / float(channelCount);
    for (int done = 0; done < samples; done += 1024)
    {
      // The last piece may be shorter: 2500 samples are fed as 1024, 1024 and 452.
      int const n = std::min(1024, samples - done);
      if (channelCount == 2)
        for (int i = 0; i < n; ++i)
          mix[i] = 0.5f * channels[0][done + i] + 0.5f * channels[1][done + i];
      else
      {
        for (int i = 0; i < n; ++i)
        {
          float sum = 0;
          for (int c = 0; c < channelCount; ++c)
            sum += channels[c][done + i];
          mix[i] = sum * scale;
        }
      }
      ProcessSamples(chosen, mix, n);
    }
    break;
  }
  default: break;
  }
}

// ---- Results ------------------------------------------------------------------------------------------------------------

void Advanced::GetResults(State& state, Result& result, MSpectralAnalyzerBlockProcessorType::Enum kind,
                          double deharmonize, int reader)
{
  // The audio thread's reader passes null and takes no lock here: it already holds the state's
  // lock, which comes after the settings lock in the locking order.
  MLockerT<1> settings(reader == 0 ? &m_settingsLock : nullptr);
  Base::GetResults(state, result, kind, deharmonize, reader);
}

void Advanced::PostProcessResults(Result& result)
{
  // Both tests matter: InitializeSubSystems leaves m_prefilterOn unchanged while both displays are
  // off, so it may still be set from earlier.
  if ((DisplayFlags & AnyDisplay) != 0 && m_prefilterOn)
    for (int i = 0; i < PointCount; ++i)
      result[i] *= m_prefilterCurve[i];
}

void Advanced::ProcessResultPre(Result& x, bool smooth)
{
  // The editor's refresh: a settings load or re-initialisation does not change the smoother meanwhile.
  MLockerT<1> settings(m_settingsLock);
  MSpectralAnalyzerSettingsView const view = GetSanitized();
  double const s = view.Slope;
  // The slope becomes a constant ratio between neighbouring points. Point 0 keeps its level, and
  // the default slope of 3 raises point 1023 by a factor of about 31, or nearly 30 dB. Slopes
  // close to zero skip the loop.
  double const c = std::fabs(s) >= 1e-4 ? std::exp(s * 0.0011204639902226592) : 1.0;
  if (std::fabs(c - 1.0) >= 1e-10)
  {
    double factor = 1.0;
    for (int k = 0; k < PointCount; ++k, factor *= c)
      x[k] = float(x[k] * factor);
  }
  // Decibels to a linear factor: 6 gives about 2, and -20 gives 0.1.
  float const gain = float(std::exp(view.Gain * 0.11512925464970228));
  for (float& v : x.Values)
    v *= gain;
  if (smooth)
  {
    if (MaximizedSmoothing)
      m_smoother.ProcessMaximized(x.Values, m_smoothed.Values, PointCount);
    else
      m_smoother.ProcessSamples(x.Values, m_smoothed.Values, PointCount, true);
    // The smoother writes to a separate buffer, which all callers share under the settings lock,
    // so its result is copied back.
    x = m_smoothed;
  }
  int const bars = view.ViewType == 1 ? 30 : (view.ViewType == 2 ? 10 : 0);
  if (bars > 0)
  {
    int start = 0;
    for (int b = 1; b <= bars; ++b)
    {
      // Multiplying before dividing spreads the remainder: 30 bars end at 34, 68, 102, 136 and so
      // on, each 34 or 35 points wide, and the last ends exactly at 1024. Each bar then takes its
      // largest value.
      int const end = PointCount * b / bars;
      float m = x[start];
      for (int i = start; i < end; ++i)
        m = std::max(m, x[i]);
      for (int i = start; i < end; ++i)
        x[i] = m;
      start = end;
    }
  }
}

void Advanced::ProcessBeforePainting(Result& x) const noexcept
{
  bool const norm = Normalize, above = NormalizeAbove0;
  if (!norm && !above)
    return;
  float m = 0;
  // The common maximum keeps the graphs' levels comparable with each other; otherwise each graph
  // is scaled by its own peak.
  if (UsePeakMax)
    m = PeakMax;
  else
  {
    m = x[0];
    for (float v : x.Values)
      m = std::max(m, v);
  }
  // Normalize scales up as well as down, while NormalizeAbove0 alone only brings peaks above 1 (0
  // dB) down. A maximum of 4 is scaled by 0.25 either way; a maximum of 0.5 is doubled by
  // Normalize and left alone by the other.
  if (norm || (above && m > 1.0f))
  {
    // The floor limits the boost to 10000 and avoids a division by zero for an all-zero graph.
    float const scale = 1.0f / std::max(m, 0.0001f);
    for (float& v : x.Values)
      v *= scale;
  }
}
