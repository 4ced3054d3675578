#pragma once

// MOscillator: the signal generator, one period of 8192 samples read at any phase. Every generator shares the
// process-wide tables it morphs between (16 essential shapes and 37 step-sequencer step shapes, with their names),
// the named shape positions, the one 8192-point FFT, and the display text of a shape position. Each instance holds
// its settings (the Normal and Harmonics value sets twice: edited, as editors and storage see them, and processing,
// as rendering reads them), its rendered period with guard samples, and the events that tell editors of changes.
//
// Threads: InitializeEssentialShapes builds the tables once (std::call_once) and publishes PrecomputationDone last,
// so any thread that sees the flag set reads complete tables; after that the tables are read-only. Initialize
// renders under Synchronizer (exclusive; HarmonicGenerator enters it again on the same thread) and may run on the
// audio thread: its scratch is reserved at construction (MTemp, the FFT work-area pool), its notification is queued
// without a lock, and it allocates nothing while the smoothing width stays unchanged. RenderEdited takes no lock.

#include "audio/buffers/MAudioBuffer.h"
#include "audio/envelopes/MEnvelope.h"
#include "audio/envelopes/MEnvelopeComputer.h"
#include "audio/fft/MFFT.h"
#include "audio/generators/MOscillatorInterpolator.h"
#include "audio/generators/MOscillatorPresets.h"
#include "audio/spectral/MSmoothingGauss.h"
#include "kernel/containers/MArray.h"
#include "kernel/containers/MList.h"
#include "kernel/events/MEvent.h"
#include "kernel/strings/MString.h"
#include "kernel/threads/MLock.h"
#include "kernel/threads/MRWLock.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>
#include <memory>

class MParameterExt;
class MXmlItem;
class MXmlStore;

/// The generator's two ways of building its period.
struct MOscillatorMode
{
  enum Enum : int
  {
    Normal = 0,   ///< a morph of shapes, layers and a chain of operations
    Harmonics = 1 ///< up to 256 harmonic magnitudes and phases
  };
  static constexpr int Count = 2;
  static constexpr Enum Fallback = Normal;
  static char const* const Names[2];
  /// The value named by `text` (letters in any case), else Fallback.
  static Enum ParseString(MStringT<60> const& text);
};

/// `N` values whose storage is made by the first write: a generator that never writes them holds none of it.
/// Values never written read as zeros.
template<int N>
class MOscillatorLazyFloats
{
public:
  static constexpr int Size = N;

  MOscillatorLazyFloats() noexcept = default;
  MOscillatorLazyFloats(MOscillatorLazyFloats const&) = delete;
  MOscillatorLazyFloats& operator=(MOscillatorLazyFloats const&) = delete;

  /// The values for reading: shared zeros until the first write. [any thread; no allocation]
  float const* Read() const noexcept { return m_samples ? m_samples.get() : Zeros; }
  /// The values for writing, made (zeroed) the first time. [off the audio thread; allocates the first time]
  float* Write()
  {
    if (!m_samples)
      m_samples = std::make_unique<float[]>(std::size_t(Size));
    return m_samples.get();
  }
  float& operator[](int index) { return Write()[index]; }
  float operator[](int index) const noexcept { return Read()[index]; }
  bool HasStorage() const noexcept { return m_samples != nullptr; }
  /// Every value to 0 (nothing to do while there is no storage). [no allocation]
  void Clear() noexcept
  {
    // 0.0f is all zero bits.
    if (m_samples)
      std::memset(m_samples.get(), 0, sizeof(float) * std::size_t(Size));
  }

private:
  static inline float const Zeros[N] = {};
  std::unique_ptr<float[]> m_samples;
};

/// One period of samples (8192): a generator that never gets a custom sample holds none of its 32 kB.
using MOscillatorLazyPeriod = MOscillatorLazyFloats<8192>;

class MOscillator : public MEventTarget
{
public:
  /// How a loaded sample's harmonics are found.
  struct MHarmonicDetectionMode
  {
    enum Enum : int
    {
      Quick = 0,
      AccurateByDetection = 1,
      AccurateByPitch = 2
    };
    static constexpr int Count = 3;
    static constexpr Enum Fallback = AccurateByPitch;
    static char const* const Names[3];
    /// The value named by `text` (letters in any case), else Fallback.
    static Enum ParseString(MStringT<60> const& text);
  };

  /// Samples of one period.
  static constexpr int PeriodSize = 8192;
  static_assert(MOscillatorLazyPeriod::Size == PeriodSize);
  static constexpr int EssentialCount = 16;
  static constexpr int StepShapeCount = 37;
  /// Samples of one step shape.
  static constexpr int StepShapeSize = 1024;

  /// The essential shapes, one period each, in the order of TypeNames.
  static float Essentials[EssentialCount][PeriodSize];
  /// A square without edge ramps: +1 for samples 0 … 4095, −1 after.
  static float EssentialsRectangleHFO[PeriodSize];
  static char const* const TypeNames[EssentialCount];
  /// The contour of one sequencer step, per step type.
  static float StepSequencerShapes[StepShapeCount][StepShapeSize];
  static char const* const StepSequencerTypeNames[StepShapeCount];
  /// Non-zero once every table is complete (set last, with release ordering).
  static std::atomic<int> PrecomputationDone;

  /// Named shape positions.
  static constexpr double Triangle = 1.0;
  static constexpr double Sine = 5.0;
  static constexpr double Default = 5.0;
  static constexpr double Rectangle = 11.0;
  static constexpr double Saw = 13.0;

  /// The one FFT of 8192 points every generator shares (inverse scaled by 1/8192); planned with the tables, so
  /// renders on any thread run it through the forms that take the caller's work area.
  static MFFT<float> FFT;

  /// Fills the tables and plans FFT, once per process; returns at once after that. [any thread; the first call
  /// allocates]
  static void InitializeEssentialShapes();

  /// The display text of a shape position: the shape's name on a whole position (or when the rounded share is 0
  /// or 100 %), else "{0}% {1}, {2}% {3}" with the two neighbours. Positions below 0 count as 0; 15 and above (and
  /// NaN) name the last shape.
  static MStringT<60> GetText(double value);

  // ---- One generator ------------------------------------------------------------------------------------------

  /// Steps of the step sequencer at most.
  static constexpr int MaxSteps = 32;
  /// Harmonics of a harmonic list.
  static constexpr int MaxHarmonics = 256;

  /// Normal-mode settings that exist once (shared by editing and rendering).
  struct SettingsNormal
  {
    MEnvelope CustomShape;
    bool CustomSamplePresent = false;
    /// Read only while CustomSamplePresent, and every path that sets that flag writes it first.
    MOscillatorLazyPeriod CustomSample;
    int StepItemCount = 8;
    MArray<int, MaxSteps> StepTypes;
    bool StepBaseLowest = true;
    int StepQuantization = 1;
    double Fundamental = 1.0;
    bool TransformEnable = false;
    bool AmplitudeTransformEnable = false;
    MEnvelope Transform;
    MEnvelope AmplitudeTransform;

    SettingsNormal();
    ~SettingsNormal();
    SettingsNormal(SettingsNormal const&) = delete;
    SettingsNormal& operator=(SettingsNormal const&) = delete;

    /// Every field to its default.
    void Clear();
    /// CustomShape becomes the default drawn shape: (0, 0), (0.25, 1), (0.75, −1), (1, 0) over a Y range from −1.
    void CreateDefaultCustomShape();
  };

  /// Normal-mode values that host parameters drive (kept twice).
  struct ParameterSetNormal
  {
    double value = Sine;
    double EnvelopeDepth = 0;
    double StepDepth = 0;
    double Smoothness = 0;
    double CustomSampleDepth = 0;
    double Phase = 0;
    double Skew = 0;
    double FullSkew = 0;
    double Halve = 0;
    /// Levels and phases of harmonics 2 to 8.
    double Harmonic[7] = {};
    double HarmonicPhase[7] = {};
    MArray<double, MaxSteps> StepItems;
    bool PostEnable = false;
    bool PostWrap = false;
    double PostScale = 1.0;
    double PostAdd = 0;

    ParameterSetNormal() { SetDefault(); }
    void SetDefault() noexcept;
  };

  /// Harmonics-mode values that host parameters drive (kept twice).
  struct ParameterSetHarmonics
  {
    /// Entry k belongs to harmonic k + 1; the rendered amplitude is the square of the magnitude.
    MArray<float, MaxHarmonics> Magnitudes;
    /// Start phases as fractions of a cycle.
    MArray<float, MaxHarmonics> Phases;
    double Harmonicity = 0.5;
    double Slope = -0.5;
    double Fullness = 0.5;
    double FundamentalMinimum = 0.75;
    double SampleRatio = 1.0;
    double Sharpen = 0;
    double Noise = 0;
    double Clean = 0;
    double Compress = 0;
    double Harmonize = 0;

    ParameterSetHarmonics() { SetDefault(); }
    void SetDefault() noexcept;
  };

  /// The harmonic generator's state and the analysed sample (exists once).
  struct GeneratorState
  {
    int Count = 32;
    std::int64_t Seed = 0;
    double SamplePosition = 0.2;
    double SampleAveraging = 1.0;
    int DetectionMode = MHarmonicDetectionMode::AccurateByPitch;
    /// Texts only a loaded or analysed sample has: no inline room (a heap block once written).
    MStringT<4> SampleFilePath;
    bool SampleAvailable = false;
    MAudioBuffer Sample;
    MAudioBuffer SamplePeriod;
    /// The analysed sample's harmonics: written by an analysis or a load of an analysed sample, so a generator
    /// without one holds none of their 2 kB.
    MOscillatorLazyFloats<MaxHarmonics> SampleMagnitudes;
    MOscillatorLazyFloats<MaxHarmonics> SamplePhases;
    MStringT<4> AnalysisMessage;
  };

  /// A band-limited copy of the period. Nothing makes one yet; the members and the paths that mark them stale are
  /// kept for the copies a later feature builds.
  struct MBandLimitedCopy
  {
    bool Valid = false;
  };

  MOscillatorInterpolator Interpolator;
  double PeriodRatio = 1.0;
  double PeriodLength = 8192.0;
  /// The fractional part of the last rendered shape position (previews on the GUI thread write it too).
  std::atomic<double> ShapeMorph{0.0};
  /// One guard sample, the period, two guard samples; Interpolator.Table points at the period's sample 0. Both change
  /// only under Synchronizer: threads reading the period without it use PeriodTable(). A generator prepared later
  /// (SmoothingSetUp::WhenPrepared) whose period is the default sine points at the one copy all such generators
  /// share until a render makes a different period or its owner prepares it; renders write only into its own
  /// storage, which it then keeps until it is destroyed.
  float* PeriodBuffer = nullptr;
  /// The period's sample 0 for threads that read it without Synchronizer (the modulator's processing and detector):
  /// the shared default or the generator's own storage, each readable for the generator's whole life. [any thread]
  float const* PeriodTable() const noexcept { return m_periodTable.load(std::memory_order_acquire); }
  double ScaleA = 1.0;
  double ScaleB = 1.0;
  bool Normalize = true;
  bool Invert = false;
  /// The lock renders take: OwnLock unless the owner points it at its processing lock. Null means no locking.
  MSynchronizer* Synchronizer = nullptr;
  MRWLock OwnLock;
  MSmoothingGauss<float> Smoothing{1};
  MLock SmoothingLock;
  SettingsNormal Normal;
  ParameterSetNormal ProcessingNormal;
  ParameterSetNormal EditedNormal;
  GeneratorState Generator;
  ParameterSetHarmonics ProcessingHarmonics;
  ParameterSetHarmonics EditedHarmonics;

  /// Indexes of OnSettingChange: one change event per setting its host parameters expose.
  enum SettingEvent : int
  {
    ShapeChange,
    EnvelopeDepthChange,
    StepDepthChange,
    SmoothnessChange,
    CustomSampleDepthChange,
    PhaseChange,
    SkewChange,
    FullSkewChange,
    HalveChange,
    InvertChange,
    PostScaleChange,
    PostAddChange
  };
  /// Indexes of OnItemChange (the record's value is the entry's index, negative for all).
  enum ItemEvent : int
  {
    StepValueItems,
    StepTypeItems,
    ShapeHarmonicItems,
    ShapeHarmonicPhaseItems
  };
  /// Indexes of OnHarmonicsItemChange.
  enum HarmonicsItemEvent : int
  {
    HarmonicMagnitudeItems,
    HarmonicPhaseItems
  };
  /// Indexes of OnGroupChange: the notification of each group of exposed settings.
  enum GroupEvent : int
  {
    MainGroup,
    TransformationsGroup,
    StepSequencerGroup,
    GeneratorGroup,
    HarmonicsGroup
  };
  MEvent<MOnNotifyParams> OnSettingChange[12];
  MEvent<MOnItemParams<int>> OnItemChange[4];
  /// One per harmonic generator setting, in the order Harmonicity, Slope, Fullness, FundamentalMinimum,
  /// SampleRatio, Sharpen, Noise, Clean, Compress, Harmonize.
  MEvent<MOnNotifyParams> OnGeneratorSettingChange[10];
  MEvent<MOnItemParams<int>> OnHarmonicsItemChange[2];
  MEvent<MOnNotifyParams> OnGroupChange[5];
  MEvent<MOnNotifyParams> OnPositionChange;
  /// Queued once on MEventProcessor::Global when a change needs a render.
  MEvent<MOnNotifyParams> OnChanged;
  /// Queued once on MEventProcessor::Global at the end of every render.
  MEvent<MOnNotifyParams> OnRendered;
  /// Presets of type "MSignalGenerator" (their randomize event calls OnRandomizeHandler); null without the GUI.
  std::unique_ptr<MOscillatorPresetLink> PresetManager;

  int Mode = MOscillatorMode::Normal;
  bool HFOMode = false;
  bool InterpolateShapeChanges = true;
  /// The host-parameter set that exposes this generator, or null (recorded by the set when it registers).
  MParameterExt* BoundParameters = nullptr;
  /// Playing phase 0 … 1 the owner shows; negative for none.
  double HighlightPosition = -1.0;
  /// Guards wrap around the period (else they repeat its end samples).
  bool Interpolate10 = true;
  bool Assignable = true;
  /// Set by changes from other threads; the owner renders before its next block when it finds it set.
  std::atomic<bool> UpdatePending{false};
  /// Set by a randomize; the next Harmonics render regenerates the harmonic list first.
  std::atomic<bool> RegenerateHarmonics{false};
  /// Whether renders keep the period's spectrum, and the spectrum (null until kept). A generator keeps none by
  /// default, so it holds none of its 32 kB.
  bool KeepsSpectrum() const noexcept { return m_keepSpectrum; }
  float const* GetSpectrum() const noexcept { return m_spectrum.get(); }
  /// Turns keeping on or off; on makes the (zeroed) spectrum the first time. [main thread, under Synchronizer;
  /// allocates the first time]
  void SetKeepSpectrum(bool keep);
  int SpectrumHarmonicCount = INT_MAX;
  MList<MBandLimitedCopy> BandLimited;

  static inline bool ShowHighlightPosition = true;

  /// When the smoother gets its widest lists and FFT (about 260 kB) and the three envelope computers their room for
  /// 64 points: at construction, so that any thread may render any settings, or at PrepareSmoothing, which an owner
  /// calls before the audio thread may render it (renders on other threads prepare the smoother themselves and
  /// build the computers in whatever room they need).
  enum class SmoothingSetUp
  {
    AtConstruction,
    WhenPrepared
  };

  /// Every default and the rendered default sine. [main thread; allocates]
  MOscillator();
  explicit MOscillator(SmoothingSetUp setUp);
  ~MOscillator() override;
  MOscillator(MOscillator const&) = delete;
  MOscillator& operator=(MOscillator const&) = delete;

  /// Gives the smoother its lists and FFT for every smoothness and the envelope computers their room; nothing once
  /// done. Takes Synchronizer, then SmoothingLock. [off the audio thread, holding no lock the audio thread waits
  /// for; allocates the first time]
  void PrepareSmoothing();
  bool IsSmoothingPrepared() const noexcept { return m_smoothingPrepared.load(std::memory_order_acquire); }

  /// Every setting to its default and a new Seed; with `render`, copies edited to processing and renders.
  void SetDefault(bool render);
  /// Copies both edited value sets into the processing sets (nothing else).
  void InitializeByEdited() noexcept;
  /// Marks a re-render with a new harmonic list and queues OnChanged once.
  void OnRandomizeHandler(MOnNotifyParams& params);
  /// In Harmonics mode: new generator settings and Seed, a new edited harmonic list, copied to processing.
  void RandomizeUsingPresets();
  /// Stores the generator into a preset's item (the preset layer asked for its name first); true.
  bool SavePreset(MXmlItem& item);
  /// Loads the generator from a preset's item; true.
  bool LoadPreset(MXmlItem& item);

  /// Renders PeriodBuffer from the processing values, fills the guards, queues OnRendered. [any thread, the audio
  /// thread included; holds Synchronizer exclusively]
  void Initialize();
  /// Renders the edited values into out (8192 samples) for preview; the period and the events are untouched.
  void RenderEdited(float* out);
  /// The Normal-mode period into out; writes the clamped shape value (and a zero custom depth while no custom
  /// sample is present) back into `set`. With `analyse` it also updates the kept spectrum.
  void RenderNormal(float* out, ParameterSetNormal& set, char analyse);
  /// The 8192-sample step sequence, step values scaled by `depth`.
  void RenderStepSequencer(ParameterSetNormal const& set, float* out, double depth) const noexcept;
  /// The Harmonics-mode period into out (one inverse FFT).
  void RenderHarmonics(float* out, ParameterSetHarmonics& set, char analyse);
  /// Rewrites set's Magnitudes and Phases from its generator settings, Seed and the analysed sample.
  void HarmonicGenerator(ParameterSetHarmonics& set);
  /// Moves (amount < 1) or replaces (amount 1, with Seed) the generator settings of EditedHarmonics.
  void RandomizeHarmonicGenerator(double amount);
  /// Analyses one period into 256 magnitudes and phases, then switches to Harmonics with Count 256 and renders.
  void ConvertBufferToHarmonics(float const* buffer, float* magnitudes, float* phases);
  void ConvertBufferToHarmonics(float const* buffer, MArray<float, MaxHarmonics>& magnitudes,
                                MArray<float, MaxHarmonics>& phases)
  {
    ConvertBufferToHarmonics(buffer, magnitudes.Data(), phases.Data());
  }
  /// In Normal mode: the current period becomes the edited harmonic list, in Harmonics mode.
  void ConvertShapeToHarmonics();

  /// Makes `buffer` the custom sample: resampled in place to one period, channel 0 copied, a peak above 1 scaled
  /// to 1 (quieter samples keep their level); marks a render and queues OnChanged once. Throws "The specified sample
  /// is empty." when it holds no samples, changing nothing. [main thread]
  void LoadCustomSample(MAudioBuffer& buffer);
  /// Switches the custom sample off (its data stays); marks a render and queues OnChanged once. [main thread]
  void ClearCustomSample();
  /// Finds the pitch of Generator.Sample, averages its periods from SamplePosition on into SamplePeriod and turns
  /// that into the sample harmonics (Harmonics mode, Count 256). The outcome is only SampleAvailable and
  /// AnalysisMessage; a failure leaves mode and harmonics as they were. [main thread; holds Synchronizer]
  void HarmonicGeneratorAnalyzeSample();

  /// Saves or loads the whole generator (the store's mode decides); loading starts from the defaults and renders.
  void Store(MXmlStore& store);
  /// The "Operations" and "CustomSample" sub-items of the store's item; then processing = edited (Normal).
  void StoreAdvancedSettings(MXmlStore& store);
  /// "Count", "Magnitudes" and "Phases" of the store's item; then processing = edited (Harmonics).
  void StoreHarmonics(MXmlStore& store);
  /// The harmonic generator's keys of the store's item; then processing = edited (Harmonics).
  void StoreHarmonicGenerator(MXmlStore& store);

  /// A fresh seed from the library's generator (an all-ones draw counts as 0).
  static std::int64_t NewSeed() noexcept;

  /// Non-finite samples become 0, so no stored value however hostile puts NaN or infinity into a period.
  static void ZeroNonFinite(float* samples, int count) noexcept;

private:
  /// SetDefault(false) but for the two processing sets, which a completed load overwrites with the edited ones.
  void SetDefaultExceptProcessing();
  /// Store's walk over the settings.
  void StoreSettings(MXmlStore& store);
  void FillGuards() noexcept;
  void RenderLocked();
  /// The render's end, rendered or found current: period ratio and length, stale copies marked, OnRendered queued.
  void FinishRender();

  /// Fills the whole-position facts below from the finished tables (once, with them).
  static void PrepareWholeShapes();
  /// Per HFO mode and whole shape position 0 … 15: whether the morph there gives the shape's own bits (so a render
  /// may read the table instead of morphing; never for a table with subnormals, which a flush-to-zero thread would
  /// change), and the shape's largest magnitude.
  static bool WholeShapeExact[2][EssentialCount];
  static float WholeShapePeak[2][EssentialCount];

  /// Computers of the three envelopes for Initialize's renders (held under Synchronizer), made with the smoother's
  /// room. Until then (a generator prepared later, which most modulators never are) renders build theirs on the
  /// stack as previews do, so an unprepared generator holds none of their 6.8 kB.
  struct RenderComputers
  {
    MEnvelopeComputer Shape;
    MEnvelopeComputer Transform;
    MEnvelopeComputer Amplitude;
  };
  std::unique_ptr<RenderComputers> m_computers;
  /// During a load: the processing sets (bits below) not yet copied from the edited ones, which a load that stops
  /// early gives their defaults.
  static constexpr unsigned char NormalProcessingSet = 1, HarmonicsProcessingSet = 2, BothProcessingSets = 3;
  unsigned char m_processingDefaultsPending = 0;
  /// Set under SmoothingLock once the smoother has its widest lists and FFT.
  std::atomic<bool> m_smoothingPrepared{false};
  bool m_keepSpectrum = false;
  std::unique_ptr<float[]> m_spectrum;
  /// The own period with its guards; null while PeriodBuffer is the shared default.
  std::unique_ptr<float[]> m_period;
  /// What PeriodTable() returns: set to the own storage when a generator keeps it, never back to the shared one.
  std::atomic<float const*> m_periodTable{nullptr};
  /// Points PeriodBuffer and the interpolator's table at `buffer`. [under Synchronizer or at construction]
  void PointPeriodAt(float* buffer) noexcept;
  /// Makes the own period, holding what PeriodBuffer holds, and points the buffer and the table at it; unpublished
  /// until PublishPeriod. [under Synchronizer, off the audio thread; allocates]
  void OwnPeriod();
  /// Lets PeriodTable() readers see the own period. [under Synchronizer]
  void PublishPeriod() noexcept { m_periodTable.store(PeriodBuffer + 1, std::memory_order_release); }
  /// The default sine with its guards, filled once from the first sharing generator's construction render.
  static float s_defaultPeriod[PeriodSize + 3];

  /// Everything a Normal render reads, as bits: the processing values, the settings, the change counters of the
  /// drawn curves the render evaluates, the flags and the floating-point rounding and flush modes.
  static constexpr int RenderInputWords = 80;
  /// Fills `words` with the inputs of a Normal render of the processing values; false when they cannot be told
  /// apart by it (not Normal, a custom sample read, a kept spectrum, a curve whose counter means "always rebuild").
  bool CollectRenderInputs(std::uint64_t (&words)[RenderInputWords]) const noexcept;
  /// The inputs of the render that made the current period (after the render's write-back), when m_renderedValid.
  /// Both under Synchronizer.
  std::uint64_t m_renderedInputs[RenderInputWords] = {};
  bool m_renderedValid = false;
};
