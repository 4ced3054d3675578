#pragma once

// The FFT spectrum analyzer: MSpectralAnalyzerT<float, 1024> is the engine (transform, window, decimation of high
// rates, conversion onto 1024 log-spaced points from 20 Hz to 20 kHz, per-signal states with five rate stages and
// four block processors); MSpectralAnalyzerAdvancedT<float, 1024> adds the stored settings, two built-in states,
// the prefilter curve, the smoother, the processing entries the plug-ins feed, and the view the GUI attaches.
//
// Threads and locks, taken in this order: the owner's lock (its processing lock, held by the owner's set-up) →
// the settings lock (Initialize, InitializeSubSystems, UpdateSmoothness, Store, the editor's GetResults) → the
// analyzer's own lock (re-initialisation waits for it; the audio entries only try it and skip a block while it is
// held) → a state's lock (frames, resets, result copies). Every buffer is sized by Initialize: the audio thread
// never allocates, and result reading uses scratch of its own (one set for the editor, one for the audio thread).
// Stored settings are kept as read; every use goes through GetSanitized(), so hostile values stay harmless.

#include "audio/envelopes/MEnvelope.h"
#include "audio/fft/MFFT.h"
#include "audio/fft/MSignalWindow.h"
#include "audio/filters/MFilter.h"
#include "audio/spectral/MLogScaleConvertor.h"
#include "audio/spectral/MSmoothingGauss.h"
#include "audio/spectral/MSpectralAnalyzerSlot.h"
#include "audio/types/MColor.h"
#include "audio/types/MZoomState.h"
#include "kernel/containers/MList.h"
#include "kernel/strings/MString.h"
#include "kernel/threads/MLock.h"

#include <atomic>
#include <memory>

class MXmlStore;

/// The four kinds of result.
struct MSpectralAnalyzerBlockProcessorType
{
  enum Enum : int
  {
    BlockProcessorAverage = 0, BlockProcessorAverageInfinite = 1, BlockProcessorMaximum = 2,
    BlockProcessorMaximumInfinite = 3
  };
  static constexpr int Count = 4;
};

template<int Points, class T, int FloordB>
class MFFTState;

/// One spectrum on the 1024 display points (linear magnitudes unless converted).
template<>
class MFFTState<1024, float, -200>
{
public:
  static constexpr int Count = 1024;
  /// The largest stored spectrum a load accepts, in floats; a larger one leaves the spectrum unchanged.
  static constexpr int MaximumStoredCount = 1 << 16;

  float Values[1024] = {};

  float& operator[](int i) noexcept { return Values[i]; }
  float operator[](int i) const noexcept { return Values[i]; }
  void Clear() noexcept;
  /// Every value below 1e-10 raised to it, then 20·log10 (ln × 8.685889): no value below −200 dB.
  void ConvertTodB() noexcept;
  /// The 1024 floats as the binary value of the store's item. Loading: exactly 4096 bytes are the values; fewer
  /// than 4 leave the spectrum unchanged; 4 to 7 fill every point with the one value; other sizes are resampled.
  void Store(MXmlStore& store);
};

template<class T, int Points>
class MSpectralAnalyzerT;
template<class T, int Points>
class MSpectralAnalyzerAdvancedT;

template<>
class MSpectralAnalyzerT<float, 1024>
{
public:
  static constexpr int PointCount = 1024;
  static constexpr int StageCount = 5;
  static constexpr int KindCount = 4;
  /// ln(1e-10): an empty result.
  static constexpr float EmptyLog = -23.02585093f;
  /// The starting value of the held maxima.
  static constexpr float MaximumStart = -400.0f;
  /// At most this many floats in one moving-average ring (fewer, newest frames beyond).
  static constexpr int MaximumRingFloats = 1 << 24;

  /// Feature bits (set by the owner before Initialize).
  static constexpr unsigned char SideChainCapability = 0x02;
  static constexpr unsigned char InputCapability = 0x04;
  static constexpr unsigned char LogFrequencyAxis = 0x08;
  static constexpr unsigned char LevelAxisFirst = 0x10;
  static constexpr unsigned char LevelAxisSecond = 0x20;
  static constexpr unsigned char NoteNames = 0x40;

  using Result = MFFTState<1024, float, -200>;

  // ---- Block processors -----------------------------------------------------------------------------------------
  /// One kind of running result over frames of N/2 values (magnitudes or their natural logarithms).
  class BlockProcessor
  {
  public:
    virtual ~BlockProcessor() = default;
    virtual void Initialize(int frames, int fftSize, double framesPerSecond) = 0;
    virtual void Reset(char logAveraging) = 0;
    virtual void Process(MStaticList<float, 0> const& frame) = 0;
    /// The processor's result, one value per bin, into `out` (resized to the bins).
    void Get(MStaticList<float, 0>& out)
    {
      out.SetCountZeroIfChanged(m_bins);
      GetInto(out.GetData());
    }
    /// Get into `out`, which holds at least the bins. [no allocation]
    virtual void GetInto(float* out) const noexcept = 0;
    int GetBins() const noexcept { return m_bins; }

  protected:
    int m_bins = -1;
  };
  class BlockProcessorAverage;
  class BlockProcessorAverageInfinite;
  class BlockProcessorMaximum;
  class BlockProcessorMaximumInfinite;
  static std::unique_ptr<BlockProcessor> CreateBlockProcessor(int kind);

  class State;

  /// The painter's view of 1024 points: the value at a normalised position x (0 = point 0, 1 = point 1023).
  struct Interpolator
  {
    float const* Values = nullptr;
    int HalfWidth = -1;
    static int Index(double x) noexcept
    {
      double const p = x * 1023.0;
      int const i = p > 0 ? (p < 1022 ? int(p) : 1022) : 0;
      return i;
    }
    float GetValue_Interpolated(double x) const noexcept
    {
      int const i = Index(x);
      return float(Values[i] + (Values[i + 1] - Values[i]) * (x * 1023.0 - i));
    }
    float GetValue_Max(double x) const noexcept
    {
      int const i = Index(x);
      return Values[i] > Values[i + 1] ? Values[i] : Values[i + 1];
    }
    float GetValue_ArrayMax(double x) const noexcept
    {
      int const i = Index(x), w = HalfWidth < 0 ? 0 : HalfWidth;
      int const first = i - w < 0 ? 0 : i - w, last = i + w > 1023 ? 1023 : i + w;
      float m = Values[first];
      for (int k = first + 1; k <= last; ++k)
        m = Values[k] > m ? Values[k] : m;
      return m;
    }
    /// The form a painter uses for r = visible span × 1024 / width in pixels: interpolated, pairwise or array maximum.
    void Choose(double r, int& form) noexcept
    {
      form = r <= 1 ? 0 : (r <= 3 ? 1 : 2);
      HalfWidth = r <= 1 ? -1 : (r <= 3 ? 0 : int(r) / 2);
    }
  };

  /// Notified after every stage-0 frame of the states it is registered with. Registrations are removed both ways
  /// when either side is destroyed.
  class Listener
  {
  public:
    Listener() = default;
    Listener(Listener const&) = delete;
    Listener& operator=(Listener const&) = delete;
    virtual ~Listener();
    /// [audio thread, under the state's lock]
    virtual void BlockProcessed(State&) {}
    int GetRegistrationCount() const noexcept { return m_registrations.GetCount(); }

  private:
    friend class State;
    MPointerList<State, 0> m_registrations;
  };

  struct StateSettings
  {
    double AverageLength = 0;
    double Overlap = 0;
    bool MultiStage = true;
    bool LogAveraging = true;
    bool Kinds[4] = {true, true, true, true};
  };

  struct Stage
  {
    MStaticList<float, 0> Buffer;   ///< N samples
    MStaticList<float, 0> HalfBand; ///< scratch of the filtered new samples handed to the next stage
    int Fill = 0;
    MFilterState HalfBandMemory[4];
  };

  /// The running analysis of one signal.
  class State
  {
  public:
    State() = default;
    State(State const&) = delete;
    State& operator=(State const&) = delete;
    ~State();

    void InitializeStage(int stage, int frames, int fftSize, double framesPerSecond);
    void ClearStage(int stage);
    void RegisterListener(Listener& listener);
    /// Removes the listener from this state and this state from the listener. [never throws]
    void UnregisterListener(Listener& listener) noexcept;
    bool IsInitialized() const noexcept { return Stages[0].Buffer.GetCount() > 0; }
    BlockProcessor* GetProcessor(int stage, int kind) const noexcept { return Processors[stage][kind].get(); }
    int GetListenerCount() const noexcept { return Listeners.GetCount(); }

    MLock Lock;
    double AverageLength = 0;
    int OverlapSamples = 0;
    bool MultiStage = false;
    bool LogAveraging = false;
    Stage Stages[5];
    std::unique_ptr<BlockProcessor> Processors[5][4];
    MPointerList<Listener, 0> Listeners;
    MFilterState AntiAliasMemory[4];
    /// Frames completed per stage since the last initialisation (diagnostics and tests).
    long long FrameCounts[5] = {};
  };

  MSpectralAnalyzerT();
  MSpectralAnalyzerT(MSpectralAnalyzerT const&) = delete;
  MSpectralAnalyzerT& operator=(MSpectralAnalyzerT const&) = delete;
  virtual ~MSpectralAnalyzerT();

  /// Sets up the engine for input rate `sampleRate`, transform size `fftSize` (a power of two, 64 to 65536),
  /// the log axis up to `maxFrequency` and the window's time resolution 0..1. [set-up; allocates]
  void Initialize(double sampleRate, int fftSize, int maxFrequency, double timeResolution);
  /// (Re)builds a state for the current size and rate and clears its frame. [set-up; allocates]
  void InitializeState(State& state, StateSettings const& settings);
  /// Resets the running results of every processor of the state.
  void ResetState(State& state);

  /// Appends samples (at the input rate) to a state: decimation, then frames. [audio thread; no allocation]
  void ProcessSamples(State& state, float const* samples, int count) noexcept;
  /// `count` zeros at the analysis rate. [audio thread]
  void ProcessZeros(State& state, int count) noexcept;
  /// One frame of a stage. [under the state's lock]
  void ProcessBuffer(State& state, int stage) noexcept;
  /// The magnitude step of a frame: `spectrum` holds the packed transform, the magnitudes go to the processors.
  void ProcessBuffer(State& state, float* spectrum, int stage) noexcept;

  /// The current result of one kind on the display points, as linear magnitudes; all zeros without a processor.
  /// `reader` 0 is the editor's scratch (taken under the settings lock), 1 the audio thread's (under the state's
  /// lock already, from a listener). [no allocation]
  virtual void GetResults(State& state, Result& result, MSpectralAnalyzerBlockProcessorType::Enum kind,
                          double deharmonize, int reader = 0);
  virtual void PostProcessResults(Result&) {}

  /// Lowers harmonics of other partials (see the source for the steps). `scratch` holds `count` floats.
  static void PerformDeharmonize(float* values, int count, double amount, float* scratch) noexcept;
  /// Weights of stage `stage`'s points in the overlap with its neighbours.
  void PerformStageCrossFade(int stage, Result& x) const noexcept;

  double GetAnalysisRate() const noexcept { return m_analysisRate; }
  double GetInputRate() const noexcept { return m_inputRate; }
  int GetDecimationFactor() const noexcept { return m_decimation; }
  int GetFFTSize() const noexcept { return m_fftSize; }
  MSignalWindow<float> const& GetWindow() const noexcept { return m_window; }
  float GetWindowNormaliser() const noexcept { return m_windowNormaliser; }
  double GetPeakAmount() const noexcept { return m_peakAmount; }
  MFilter const* GetAntiAliasSections() const noexcept { return m_antiAlias; }
  int GetAntiAliasCount() const noexcept { return m_antiAliasCount; }
  MFilter const* GetHalfBandSections() const noexcept { return m_halfBand; }
  int GetStageFirst(int s) const noexcept { return m_stageFirst[s]; }
  int GetStageLast(int s) const noexcept { return m_stageLast[s]; }
  int GetBoundary(int i) const noexcept { return m_boundaries[i]; }
  /// Frequency of display point i: 20 · 1000^(i/1023) Hz.
  static double PointFrequency(int i) noexcept;

  double PeakDetection = 0;
  double PeakDetectionThreshold = -40;
  MSynchronizer* OwnerLock = nullptr;
  unsigned char Features = LogFrequencyAxis | LevelAxisFirst | NoteNames;

  /// Butterworth 8th-order section quality factors.
  static constexpr double ButterworthQ[4] = {2.5629154477, 0.8999762231, 0.6013448869, 0.5097955791};

protected:
  /// Sizes the result-reading scratch for the current size (both readers). [set-up]
  void PrepareReaders();

  double m_analysisRate = 0;
  double m_peakAmount = 0;    ///< PeakDetection as the frames use it (set by Initialize)
  double m_peakThreshold = -40;
  double m_inputRate = 0;
  int m_fftSize = 0;
  MFFT<float> m_fft;
  MSignalWindow<float> m_window;
  float m_windowNormaliser = 1.0f;
  MStaticList<float, 0> m_work;
  MStaticList<float, 0> m_magnitudes;
  MStaticList<float, 0> m_frame; ///< the magnitudes as the processors read them (N/2)
  MLogScaleConvertor<float> m_mainConvertor;
  MLogScaleConvertor<float> m_stageConvertors[5];
  int m_stageFirst[5] = {};
  int m_stageLast[5] = {};
  int m_boundaries[6] = {};
  int m_decimation = 1;
  MStaticList<float, 0> m_decimationBuffer;
  MFilter m_antiAlias[4];
  int m_antiAliasCount = 0;
  MFilter m_halfBand[4];
  int m_halfBandCount = 0;
  /// Per reader: N/2 + 1 floats per stage, the deharmonising copy, and the 1024-point temporary.
  struct Reader
  {
    MStaticList<float, 0> Bins;
    MStaticList<float, 0> Copy;
    Result Temporary;
  };
  Reader m_readers[2];
};

/// What the GUI implements to show an analyzer: the graphs, their editors and the sonogram. The GUI library sets
/// MSpectralAnalyzerAdvancedT<float, 1024>::ViewFactory at load; without it an analyzer has no view.
class MSpectralAnalyzerView
{
public:
  virtual ~MSpectralAnalyzerView() = default;
  /// The state-s graph of kind k is shown or hidden. [main thread]
  virtual void SetGraphVisible(int state, int kind, bool visible) = 0;
  /// The sonogram is shown; a hidden one is cleared.
  virtual void SetSonogramVisible(bool visible) = 0;
  virtual void SetComparisonVisible(bool visible) = 0;
  /// The editors take the analyzer's axes, colours and zoom.
  virtual void UpdateGraphEditorSettings() = 0;
  /// The editors redraw the graphs.
  virtual void InvalidateGraphs() = 0;
  /// The sonogram's listener, registered with state 0 (null when the view has none).
  virtual MSpectralAnalyzerT<float, 1024>::Listener* GetSonogramListener() = 0;
};

/// The settings as every use reads them: each in its safe range, a non-finite value as its stored default.
struct MSpectralAnalyzerSettingsView
{
  int FFTSizePow;
  int OverlapPow;
  double AverageLength;
  int Source; ///< −1 when outside 0..5
  int ResolutiondB;
  double PeakDetection, PeakDetectionThreshold, Deharmonize, Decay, Smoothness, MinSmoothness, TimeResolution;
  double Slope, Gain, Depth;
  float Alpha, RainbowAlpha;
  int ChannelMode; ///< −1 when unknown
  int ViewType;
};

class MSpectralAnalyzerGraphs; // the GUI's graphs of an analyzer (gui/editors/MSpectralAnalyzerGraphs.h)
class MGraphEditor;             // the GUI's graph field (gui/editors/MGraphEditor.h)
class MControl;

template<>
class MSpectralAnalyzerAdvancedT<float, 1024> : public MSpectralAnalyzerT<float, 1024>, public MSpectralAnalyzerSlot
{
public:
  using Base = MSpectralAnalyzerT<float, 1024>;

  /// The look of one spectrum graph.
  struct MAppearance
  {
    float Fill = 1.0f;
    float Line = 1.0f;
    int LineWidth = 1;
    bool Peaks = false;
    bool ShowColorValues = false;
    bool ShowColorValuesFill = false;
    MColor Color0, Color1;
    MColor DefaultColor0, DefaultColor1;
    /// The line width as the graphs use it: 1 to 16 pixels.
    int GetLineWidth() const noexcept { return LineWidth < 1 ? 1 : (LineWidth > 16 ? 16 : LineWidth); }
    /// The opacities as the graphs use them: 0 to 1 (a non-finite value as 1).
    float GetFill() const noexcept { return Fill >= 0.0f ? (Fill <= 1.0f ? Fill : 1.0f) : (Fill < 0.0f ? 0.0f : 1.0f); }
    float GetLine() const noexcept { return Line >= 0.0f ? (Line <= 1.0f ? Line : 1.0f) : (Line < 0.0f ? 0.0f : 1.0f); }
    void SetColors(MColor c0, MColor c1) noexcept { Color0 = DefaultColor0 = c0; Color1 = DefaultColor1 = c1; }
    void Store(MXmlStore& store);
  };

  /// Five colour stops of the sonogram and the colour strips.
  struct MValueToColor5
  {
    MColor Colors[5];
    static MColor const Defaults[5];
    bool IsDefault() const noexcept;
    void Reset() noexcept;
    void Store(MXmlStore& store);
  };

  /// Made by the GUI library for each analyzer (set at load); null: no view.
  static std::atomic<MSpectralAnalyzerView* (*)(MSpectralAnalyzerAdvancedT&)> ViewFactory;

  MSpectralAnalyzerAdvancedT();
  ~MSpectralAnalyzerAdvancedT() override;

  // ---- Set-up ---------------------------------------------------------------------------------------------------
  /// The whole analyzer for a rate (a rate below 1 or not finite is ignored). [set-up / settings thread]
  void Initialize(double sampleRate, char resetStates) override;
  void InitializeSubSystems(char resetStates);
  void UpdateSmoothness();
  int GetRealSource() const noexcept;
  MSpectralAnalyzerSettingsView GetSanitized() const noexcept;
  /// True when two signals are analysed (channel mode "Left and right" or a two-signal source).
  bool IsTwoSignals() const noexcept;

  // ---- Audio thread ---------------------------------------------------------------------------------------------
  void Process(float** input, float** sideChain, float** output, int samples, int channels) override;
  void ProcessInput(float** input, float** sideChain, int samples, int channels);
  void ProcessOutput(float** output, int samples, int channels);
  void ProcessSilence(int samples);
  void ProcessChannels(float** channels, int samples, int channelCount, int state);

  // ---- Results --------------------------------------------------------------------------------------------------
  /// As the engine's; the editor's reader (0) runs under the settings lock, so no re-initialisation resizes its
  /// scratch meanwhile.
  void GetResults(State& state, Result& result, MSpectralAnalyzerBlockProcessorType::Enum kind, double deharmonize,
                  int reader = 0) override;
  /// The prefilter curve on a result while the spectrum or the sonogram is active. [editor thread, or the audio
  /// thread under the own lock]
  void PostProcessResults(Result& result) override;
  /// Slope, gain, smoothing (unless `smooth` is off: the sonogram has no smoother) and bars on a graph's 1024
  /// values. [editor thread]
  void ProcessResultPre(Result& x, bool smooth = true);
  /// Normalisation of a graph's 1024 values before painting, against `PeakMax` or the graph's own maximum.
  void ProcessBeforePainting(Result& x) const noexcept;
  /// The refresh before a repaint: `PeakMax` becomes the largest result of the graphs that may be shown (both
  /// states when two signals are analysed, and the comparison when enabled). Defined by the GUI library, which owns
  /// the graphs; takes the settings lock. [editor thread]
  void ComputePeakMax(MSpectralAnalyzerGraphs& graphs);

  // ---- Storage --------------------------------------------------------------------------------------------------
  void Store(MXmlStore& store);

  // ---- View -----------------------------------------------------------------------------------------------------
  /// The view, made through ViewFactory the first time an editor asks (an analyzer nobody shows carries none), its
  /// graphs then taking the current settings; null without a factory. [main thread, takes the settings lock]
  MSpectralAnalyzerView* EnsureView();
  /// A graph editor named "Graph" under `parent` showing the analyzer without note names in its position text:
  /// configured and plain (no zoomers). Null without a view. Defined by the GUI library. [main thread]
  MGraphEditor* CreatePlainEditor(MControl& parent);
  /// Binds `editor` to the analyzer: the peak refresh before each of its paints, the graphs, the axes by the
  /// feature bits, the analyzer's zoom state, then the settings. Nothing for null or without a view. Defined by
  /// the GUI library. [main thread]
  void ConfigureGraphEditor(MGraphEditor* editor);
  /// Adds the comparison graph, the state graphs (kind by kind, state 0 then 1) and the sonogram to `editor`, the
  /// first taking the editor's ranges. A graph shown by another editor moves. Defined by the GUI library.
  void AddGraphEditorGraphs(MGraphEditor& editor);
  void InvalidateGraphs() override;
  /// The view sets how many graph editors show the analyzer.
  void SetAttachedEditorCount(int count) noexcept { m_editorCount.store(count, std::memory_order_relaxed); }
  int GetAttachedEditorCount() const noexcept { return m_editorCount.load(std::memory_order_relaxed); }
  MSpectralAnalyzerView* GetView() const noexcept { return m_view.get(); }
  bool IsKindShown(int kind) const noexcept { return m_kindsShown[kind]; }
  bool IsSpectrumActive() const noexcept { return (DisplayFlags & FirstDisplay) != 0; }
  bool IsSonogramActive() const noexcept { return (DisplayFlags & SecondDisplay) != 0; }
  int GetActiveChannelMode() const noexcept { return m_active.ChannelMode; }
  bool IsPrefilterOn() const noexcept { return m_prefilterOn; }
  float const* GetPrefilterCurve() const noexcept { return m_prefilterCurve; }
  MSynchronizer& GetSettingsLock() noexcept { return m_settingsLock; }
  MSmoothingGaussVariable<float>& GetSmoother() noexcept { return m_smoother; }

  State States[2];

  // ---- Settings (stored) ----------------------------------------------------------------------------------------
  bool Enabled = true;
  int Source = 1;
  double Slope = 3.0;
  double Gain = 0;
  double Deharmonize = 0;
  double Decay = 0;
  int AnalyzerChannelMode = MSpectralAnalyzerChannelMode::Mix;
  bool Normalize = true;
  bool NormalizeAbove0 = true;
  bool Freeze = false;
  bool SuperResolution = false;
  int ViewType = 0;
  float Alpha = 0.75f;
  float DefaultAlpha = 0.75f;
  double AverageLength = 0.3;
  double Smoothness = 0.05;
  double MinSmoothness = 1.0;
  double TimeResolution = 0;
  bool MaximizedSmoothing = false;
  bool LogAveraging = true;
  bool EnableWhenHidden = false;
  bool UsePeakMax = true;
  bool RainbowEnabled = true;
  float RainbowAlpha = 0.6f;
  MZoomState Zoom;
  int ResolutiondB = -60;
  int FFTSizePow = 12;
  int OverlapPow = 2;
  int WindowType = MSignalWindowType::Hann;
  MColor AxisColor, GridColor;
  MEnvelope Prefiltering;
  double Depth = 1.0;
  bool KindEnabled[4] = {true, false, false, false};
  MAppearance Appearances[4];
  bool ComparisonEnable = false;
  Result Comparison;
  MAppearance ComparisonAppearance;
  bool SonogramEnabled = false;
  float SonogramAlpha = 1.0f;
  MValueToColor5 Colors;
  /// The common maximum of the visible graphs, written by the editor before painting.
  float PeakMax = 1.0f;

private:
  bool ComputePrefilter(MSpectralAnalyzerSettingsView const& view, float* curve);
  bool EntryAllowed(bool withHidden) const noexcept;
  void Route(float** input, float** sideChain, float** output, int samples, int channels, int part);
  void FeedSilence(State& state, int samples) noexcept;

  MLock m_settingsLock;
  MLock m_ownLock;
  MSmoothingGaussVariable<float> m_smoother;
  float m_prefilterCurve[1024] = {};
  bool m_prefilterOn = false;
  bool m_kindsShown[4] = {};
  std::atomic<int> m_editorCount{0};
  /// What the audio thread reads, copied from the settings by Initialize under the own lock.
  struct Active
  {
    int RealSource = -1;
    int ChannelMode = MSpectralAnalyzerChannelMode::Mix;
    bool Freeze = false;
    bool EnableWhenHidden = false;
    bool Spectrum = false;
    bool Sonogram = false;
  };
  Active m_active;
  std::unique_ptr<MSpectralAnalyzerView> m_view;
  /// The view takes the visibility and the settings. [under the settings lock]
  void ApplyView();
  Result m_smoothed;
};
