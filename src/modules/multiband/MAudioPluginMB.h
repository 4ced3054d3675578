#pragma once

// MAudioPluginMB: the base of multiband plug-ins. It owns a fixed set of band plug-ins of one single-band module
// class, created once by the subclass constructor (CreateBandPlugins), of which the first BandCount are active. Each
// block its crossover (one of eleven kinds, "Crossover type") splits the input into BandCount band signals, every
// active band plug-in processes its band, and the bands are summed with their gains, panoramas, mutes and bypasses.
//
// Threads: construction, feature initialisation, set-up, crossover rebuilds of a changed kind and loading run on the
// main thread under the plug-in's locks (busy, then processing); blocks run on the audio thread under the processing
// lock, held shared. A rebuild requested by a parameter changed on another thread is only flagged
// (CrossoverReinitRequest, atomic) and carried out at the start of the next block on the audio thread: those
// rebuilds keep every size (thresholds and coefficients only), so the audio thread allocates nothing.
// BandPlugins never changes after construction, so the audio thread walks it without a lock.

#include "audio/crossovers/MCrossoverGeneralized.h"
#include "audio/crossovers/MCrossoverLevel.h"
#include "audio/crossovers/MCrossoverPanorama.h"
#include "audio/crossovers/MCrossoverSpectral.h"
#include "audio/delays/MDelay.h"
#include "audio/spectral/MSpectralAnalyzer.h"
#include "data/xml/MXmlItem.h"
#include "modules/MModuleAnalyzer.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterDouble.h"
#include "parameters/MParameterEnum.h"
#include "parameters/MParameterGain.h"
#include "parameters/MParameterTextByValue.h"
#include "plugin/MAudioPlugin.h"
#include "values/MValueUnits.h"

#include <atomic>
#include <cstdint>
#include <memory>

class MAudioPluginMB : public MAudioPlugin
{
public:
  /// The crossover kinds by value; 11 to 13 are built as Serial.
  struct MCrossoverType
  {
    enum Enum : int
    {
      Analog = 0,
      AnalogLP = 1,
      LinearPhase = 2,
      Hybrid = 3,
      Level = 4,
      Panorama = 5,
      MidSide = 6,
      Parallel = 7,
      Spectrum = 8,
      TonalTransient = 9,
      Serial = 10,
      Reserved2 = 11,
      Reserved3 = 12,
      Reserved4 = 13
    };
    static constexpr int Count = 14;
    /// The highest kind that is built; larger indexes build this one.
    static constexpr int LastBuilt = Serial;
    static constexpr char const* Names[Count] = {"Analog",   "Analog LP", "Linear-phase",    "Hybrid",    "Level",
                                                 "Panorama", "Mid/Side",  "Parallel",        "Spectrum",
                                                 "Tonal/Transient", "Serial", "Reserved 2", "Reserved 3",
                                                 "Reserved 4"};
  };

  /// Bits of FeatureFlags: which optional parts the plug-in has.
  static constexpr std::uint16_t FixedBandLayout = 0x0001;
  static constexpr std::uint16_t HasDryWet = 0x0008;
  static constexpr std::uint16_t HasDry = 0x0010;
  static constexpr std::uint16_t HasInputGain = 0x0020;
  static constexpr std::uint16_t HasOutputGain = 0x0040;
  static constexpr std::uint16_t HasTemporaryGain = 0x0080;
  /// Stored defaults of the MBDryWetAffects… switches (Store).
  static constexpr std::uint16_t MBDryWetAffectsInputGainDefault = 0x0200;
  static constexpr std::uint16_t MBDryWetAffectsOutputGainDefault = 0x0400;
  /// Bands of different latency are delayed to the largest one.
  static constexpr std::uint16_t BandAlignment = 0x0800;
  /// The master plug-in can be switched off by MasterEnabled.
  static constexpr std::uint16_t MasterSwitch = 0x4000;
  static constexpr std::uint16_t InitialFeatureFlags = 0x4168;

  /// The core's capability bit of StructureFlags that the plug-in copies from band plug-in 0 (not the band
  /// alignment bit of FeatureFlags, which has the same value).
  static constexpr std::uint32_t BandCapability = 0x800;
  /// Bit 49 of HostingFlags, set by the constructor; bit 22 set on every band plug-in. Their roles are the core's.
  static constexpr std::uint64_t MultibandHostBit = std::uint64_t(1) << 49;
  static constexpr std::uint64_t BandPluginBit = std::uint64_t(0x400000);
  /// Bit 0 of the plug-in flag word (beside its sub-plug-in mark), cleared on every band plug-in and the master
  /// plug-in; the core gives it no role.
  static constexpr std::uint32_t BandClearedPluginFlag = 0x0001;
  /// Bit 24 of HostingFlags, cleared on the master plug-in (its role is the core's).
  static constexpr std::uint64_t MasterClearedBit = std::uint64_t(0x1000000);
  /// Parameter flag bits: 0x01 fine interpolation (the band limits), 0x80 cleared on band panoramas, mutes and
  /// bypasses (its role is the parameter system's).

  /// The split frequencies in Hz by band count (row count − 1; cells beyond a row's last limit hold 0).
  static constexpr double DefaultLimits[6][5] = {{0, 0, 0, 0, 0},           {1000, 0, 0, 0, 0},
                                                 {200, 2000, 0, 0, 0},      {200, 1000, 5000, 0, 0},
                                                 {100, 500, 2000, 8000, 0}, {100, 300, 1000, 3000, 8000}};

  /// The members at their initial values, the parameter objects (declared by InitializePluginFeatures), the
  /// crossover objects; gain-reduction meters of two channels. No band plug-in yet. [main thread; allocates]
  explicit MAudioPluginMB(MPluginCreateParams const& params);
  /// Clears the registry, then deletes the master and band plug-ins and every member object.
  ~MAudioPluginMB() override;

  // ---- Structure ---------------------------------------------------------------------------------------------
  /// Creates `count` band plug-ins of class Basic with the plug-in's own creation parameters, each marked basic, with
  /// this plug-in as parent and its BandIndex; with `flag`, BandPluginFlagOption on them as well. Then the plug-in takes the core
  /// capability bit BandCapability of StructureFlags from band plug-in 0. A band constructor's exception passes (the
  /// band made so far stay owned). Called once, from a subclass constructor after its plug-in ID is set.
  /// [main thread; allocates]
  template<class Basic>
  void CreateBandPlugins(int count, bool flag)
  {
    for (int i = 0; i < count; ++i)
    {
      auto band = std::make_unique<Basic>(GetCreateParams());
      // Made into its basic form, as the registry's basic creators make a module: a band creates no
      // multi-parameters, modulators or MIDI controllers of its own.
      band->StructureFlags |= MAudioPlugin::Basic;
      band->Parent = this;
      band->BandIndex = i;
      if (flag)
        band->HostingFlags |= BandPluginFlagOption;
      BandPlugins.Add(band.release());
    }
    if (BandPlugins.GetCount() > 0)
      StructureFlags = (StructureFlags & ~BandCapability) | (BandPlugins.GetItem(0).StructureFlags & BandCapability);
  }
  /// The core option bit (bit 23 of HostingFlags) CreateBandPlugins sets on its bands when asked to.
  static constexpr std::uint64_t BandPluginFlagOption = std::uint64_t(1) << 23;

  /// The band layout for `count` active bands (1 .. 6; others are brought into that range and the band count): the
  /// DefaultLimits row as limits 0 .. count − 2, every active band at 0 dB, centred, not muted nor bypassed; with
  /// `loadBandDefaults` each active band plug-in loads DefaultBandSettings. Bands and limits beyond keep their values.
  /// [main thread, under the plug-in's locks]
  void CreateDefaultBands(int count, bool loadBandDefaults);

  /// The plug-in, the master plug-in when present, then every band plug-in (active or not). [main thread]
  void GetAudioPluginList(MPointerList<MAudioPlugin, 0>& list) override;
  /// The core's, then the master's and every band plug-in's; harmless when repeated.
  void DestroyPlugin() override;
  /// The core's set-up, SplitSideChain off, every band plug-in and the master set up as children, the crossover
  /// rebuilt with its state cleared and the band alignment delays cleared. Catches every exception.
  /// [main thread, the plug-in's locks held]
  void Setup_Locked() override;
  /// The core's, inside the exception guard.
  void SetupGUI() override;
  /// The core's limit, lowered to the smallest of the master's and the active bands' limits (at least 1).
  void UpdateMaxBlockSize() override;
  /// The core's update, only while the editor is shown.
  void ProcessUpdate() override;
  /// The core's features, then the parameters of the plug-in and of every band, the default band layout and the
  /// band plug-ins prepared as children. [main thread; allocates]
  void InitializePluginFeatures() override;

  // ---- Crossover ---------------------------------------------------------------------------------------------
  /// Builds the crossover of `kind` (0 .. 10) for the band count, limits and crossover parameters; with `reset` the
  /// running state of the IIR, FIR and panorama crossovers is cleared too. With fewer than two bands nothing is
  /// built. A band count above the band plug-ins is cut to them. Kinds whose design keeps its sizes (Analog,
  /// Level, Panorama, Mid/Side, Parallel, Serial, and the FIR and spectral kinds when their size is unchanged)
  /// allocate nothing; a failure (an exception) leaves the plug-in running as one band until the next successful
  /// build. [the processing lock held]
  void InitCrossover(MCrossoverType::Enum kind, bool reset);
  /// Takes the processing lock exclusively (waiting; the set-up's or block's own hold is raised) and rebuilds for the
  /// current "Crossover type"; a lock that cannot be taken leaves crossover and request as they were. The first
  /// argument has no effect. Catches every exception.
  void ReInitializeCrossover(bool unused, bool reset);
  /// The largest active band latency (the sum for Serial), the master's when it runs, plus the crossover's.
  int GetLatency() override;
  /// The largest active band tail (the sum for Serial; −1 when one is endless), the master's, plus the crossover's
  /// tail: AnalogTailSamples for Analog, 2 × its latency for the FIR and spectral kinds.
  int GetTailSamples() override;
  /// The analog bands' ring: 4096 samples, or longer where the lowest split, the slope and the rate make the
  /// filters ring longer (a low split at a high rate).
  int AnalogTailSamples() const noexcept;
  /// As GetLatency, from the bands' and the master's silence detection lengths.
  int GetSilenceDetectionSamples() override;
  /// The core's decision, then off when an active band (or the running master) cannot sleep.
  void PerformDetectSleepOnSilenceAvailable() override;
  /// The core's preparation, the band alignment delays sized, then whether the side-chain is split (SplitSideChain).
  /// [audio thread]
  void PreProcessAudioInitial(int n) override;
  /// Whether one of the plug-in's switched-on modulators analyses the side-chain input (its "Side-chain" switch).
  /// The modulators have no such switch yet: false. [audio thread]
  virtual bool ModulatorAnalysesSideChain() const noexcept { return false; }
  /// Sizes the band alignment delays for the active bands' latencies (BandAlignment only). The delay lines are
  /// made at set-up for every band and slot; here only their lengths change, within the room set-up gave them.
  /// [audio thread; no allocation]
  void InitMultiBandLatencyCompensation();
  /// The kind actually built, for a parameter index: indexes above Serial build Serial.
  static MCrossoverType::Enum BuiltKind(int index) noexcept;
  /// A limit (log10 Hz) as a frequency (clamped to 20 .. 20000 Hz), a position (0 at 20 Hz, 1 at 20 kHz) and a
  /// level threshold in dB (−80 .. 0).
  static double LimitFrequency(double limit) noexcept;
  static double LimitPosition(double limit) noexcept;
  static double LimitThreshold(double limit) noexcept;
  /// The nearest power of two to a real size: the nearest integer (halves to even), then the nearer of p and p/2, p
  /// the smallest power of two not below it (a tie takes the smaller).
  static int NearestPowerOfTwo(double size) noexcept;
  /// Filter lengths and FFT size at a sample rate.
  static int LinearPhaseLength(double sampleRate) noexcept;
  static int AnalogLPLength(int slope, double sampleRate) noexcept;
  static int SpectralFFTSize(double resolution, double sampleRate) noexcept;

  // ---- Block processing -------------------------------------------------------------------------------------
  /// What ProcessBasicPlugin works out once per piece for both stages.
  struct MultiBandProcessingState
  {
    double InputGainStart = 1.0;
    double InputGainEnd = 1.0;
    float WetStart = 1.0f;
    float WetStep = 0.0f;
    float WetEnd = 1.0f;
    float DryStart = 0.0f;
    float DryStep = 0.0f;
    bool WetMoving = false;
    bool DryMoving = false;
  };
  /// One piece: a requested rebuild, the gains and mix values, every active band through its crossover and band
  /// stages, the output factor and the sum to the master or the output. An exception ends the piece with the
  /// outputs cleared. [audio thread; no allocation beyond the scratch set-up reserved]
  void ProcessBasicPlugin(float** in, float** out, int n) override;
  /// Band `band`'s signal of every input bus into out: the gained input split by the built kind, then band
  /// alignment and the band panorama. `levels`: the level kind's per-sample levels in dB, or null.
  void ProcessMultiBand_Crossover(MultiBandProcessingState const& st, int band, float** in, float** out, int n,
                                  float* levels);
  /// Band `band` from its signal `in` into out (its plug-in, dry/wet) and, unless out is the sum, into sum (mute).
  void ProcessMultiBand_Band(MultiBandProcessingState const& st, int band, float** in, float** out, float** sum,
                             int n);
  /// The level kind's gain of `band` for a level constant over the piece, in dB, from the built edges and slope.
  float LevelBandGainDB(int band, float level) const noexcept;
  /// Floats of scratch one piece of n samples takes. [any thread]
  int ScratchFloats(int n) const noexcept;

  // ---- Bypassed channels and meters -------------------------------------------------------------------------
  /// A channel the core leaves unprocessed, in place: with the Analog kind built for two or more bands it passes
  /// the all-pass sections of every split (the processed channels' phase), otherwise it stays as it is.
  /// [audio thread; no allocation]
  void ProcessBypassed(float* buffer, int n, int channel) override;
  /// The current "Input gain" or "Output gain" as a linear factor when the plug-in has it, else 1.
  float GetMeterInputGain() override;
  float GetMeterOutputGain() override;
  /// A band plug-in's gain report (while the library's meters are compiled in): MergeGainReport.
  void ProcessGainReport(MAudioPlugin* plugin, float** gains, int n, int channels) override;
  /// Merges band `band`'s gains into the plug-in's gain-reduction meter: band 0 starts it (1.0 when muted, without
  /// gains or bypassed by its own switch), later bands narrow it to the smallest gain unless muted or bypassed. An
  /// inactive band, a plug-in without gain-reduction meters or a meter shorter than the report changes nothing.
  /// [audio thread; no allocation]
  void MergeGainReport(MAudioPlugin& band, float** gains, int n, int channels);
  /// The merged meter weighted by the dry/wet amount (0 %: no reduction), then handed to the parent.
  void ProcessMeterGainReduction(int channels, int n) override;
  /// Level reports of the band plug-ins end here.
  void ProcessLevelDetectorReport(MAudioPlugin* plugin, float** levels, int n, int channels) override;

  // ---- Stored settings ----------------------------------------------------------------------------------------
  /// Saves or loads the multiband settings (crossover kind and slope by name, older keys read on load only, the
  /// switches, the crossover parameters, "CrossoverAnalyzer2", the band layout, the mix and gains, "master" and
  /// "band0" … "band" + (BandCount − 1)), then the core's. A loaded layout is rebuilt at the next block or set-up.
  /// [main thread, under the plug-in's locks]
  void Store(MXmlStore& store) override;
  /// "BandCount" (written unless 1; loaded cut to the band plug-ins, below 2 one band), the active limits, and per
  /// active band "Gain", "Pan", "Mute" and "Bypass" + its index.
  void StoreBandSettings(MXmlStore& store);
  /// The core's.
  void LoadUpdate() override;
  void LoadUpdateGUI() override;
  /// The input and output spectra behind the band editor: configured by feature initialisation (two signals with a
  /// side-chain input), made at set-up (the processing lock as its owner lock) or by a load of its settings, fed by
  /// the blocks while the editor is open or its EnableWhenHidden is on (never with the fixed band layout), stored in
  /// "CrossoverAnalyzer2".
  MModuleAnalyzer CrossoverAnalyzer;

  // ---- Host parameters ----------------------------------------------------------------------------------------
  /// The core's own, the plug-in's existing global parameters, then (unless the band layout is fixed) the band
  /// gains, limits, panoramas, mutes and bypasses, the master's parameters, every band plug-in's under "Band " + k,
  /// and the core's sub-systems; in automation compatibility mode without PanoramaHostOrder the band panoramas last.
  /// [main thread; allocates]
  void AddParameters() override;
  /// Sends the value as the core does; then, with Link on or Alt held in the open editor, an edit of a band
  /// plug-in's parameter ("Band k - …") is copied once to the same parameter of every other active band.
  /// [main thread]
  void SendAutomation(int index, double value) override;
  /// A band plug-in's parameter ("Band k …") is in use while band k exists; every other one always.
  bool IsParameterUsed(int row) override;
  /// Bit 7 of HostingFlags: the band panoramas keep their place after the band limits even in automation
  /// compatibility mode (the multiband modules set it).
  static constexpr std::uint64_t PanoramaHostOrder = FullPlugin;
  /// 1 while SendAutomation copies a band edit to the other bands.
  std::atomic<int> LinkGuard{0};

  // ---- Change handlers ------------------------------------------------------------------------------------
  /// "Crossover type" or "Crossover analog mode" edited: rebuild now (main thread), then set-up and latency report.
  void OnCrossoverTypeChange(MOnNotifyParams&);
  /// "Level crossover slope": a rebuild request, unless the Level kind is built (rebuilt every block anyway).
  void OnCrossoverLevelSlopeChange(MOnNotifyParams&);
  /// Tone, smoothing, the transient times and every band limit: a rebuild request. [any thread; lock-free]
  void OnCrossoverChange(MOnNotifyParams&);
  /// "Crossover spectral resolution" edited: the FFT size changes, so the crossover is rebuilt here on the main
  /// thread (the audio thread passes its input meanwhile), then the latency re-check after a quarter second.
  void OnCrossoverAccuracyChange(MOnNotifyParams&);

  // ---- Configuration (set by the constructor, changed by subclass constructors) -----------------------------
  int DefaultBandCount = 3;
  std::uint16_t FeatureFlags = InitialFeatureFlags;
  bool DryWetAffectsInputGain = true;
  bool DryWetAffectsInputPan = true;
  bool MBDryWetAffectsInputGain = false;
  bool MBDryWetAffectsOutputGain = true;
  bool FilterSideChain = true;
  bool MasterEnabled = true;
  bool DryWet0 = false;
  bool DryWet100 = false;
  bool DryWet20 = false;
  bool DryWet2100 = false;
  bool CollapsedBandEditor = false;
  bool CollapsedMultiBandMeters = true;
  bool Link = false;
  bool HasFeature(std::uint16_t bit) const noexcept { return (FeatureFlags & bit) != 0; }

  // ---- Bands ---------------------------------------------------------------------------------------------------
  MList<MAudioPlugin, 0> BandPlugins;
  /// Active bands, 1 ≤ BandCount ≤ band plug-ins.
  int BandCount = 1;
  using MBandGain = MParameterGainT<MValueGainCO>;
  using MBandPanorama = MParameterDoubleT<MValuePanorama, double>;
  using MBandLimit = MParameterTextByValueT<MValueFrequencyLog>;
  MList<MBandGain, 0> BandGains;
  MList<MBandPanorama, 0> BandPanoramas;
  MList<MParameterBool, 0> BandMutes;
  MList<MParameterBool, 0> BandBypasses;
  /// Limit j separates band j from band j + 1 (log10 Hz).
  MList<MBandLimit, 0> BandLimits;
  /// Band plug-in 0's settings right after feature initialisation.
  MXmlItem DefaultBandSettings;
  /// An optional plug-in over the band sum (null: none; a subclass may create one in its constructor).
  std::unique_ptr<MAudioPlugin> MasterPlugin;
  int GetBandPluginCount() const noexcept { return BandPlugins.GetCount(); }
  MAudioPlugin& GetBandPlugin(int i) noexcept { return BandPlugins.GetItem(i); }

  // ---- Parameters of the plug-in itself ------------------------------------------------------------------------
  MParameterDoubleT<MValuePercents, double> DryWet;
  MParameterDoubleT<MValuePercents, double> Dry;
  MParameterGainT<MValueGainCO> InputGain;
  MParameterGainT<MValueGainCO> OutputGain;
  MParameterGainT<MValueGainCO> TemporaryGain;
  MParameterEnumT<MCrossoverType> CrossoverTypeParameter;
  MParameterEnumT<MCrossoverGeneralizedType> CrossoverAnalogMode;
  MParameterDoubleT<MValuePercents, double> LevelCrossoverSlope;
  MParameterDoubleT<MValueVolumeSqr, double> LevelCrossoverValue;
  MParameterGainT<MValueGainCO> CrossoverTone;
  MParameterDoubleT<MValuePercents, double> CrossoverSmoothing;
  MParameterDoubleT<MValueScalePowerT<MValueTimeMS, 4>, double> CrossoverTransientRelease;
  MParameterDoubleT<MValueScalePowerT<MValueTimeMS, 2>, double> CrossoverTransientResolution;
  MParameterDoubleT<MValuePercents, double> CrossoverSpectralResolution;

  // ---- Crossover state -----------------------------------------------------------------------------------------
  /// The kind actually built and its latency.
  int CurrentCrossoverType = 0;
  int CrossoverLatency = 0;
  /// The band count the crossover was built for (1 when nothing is built): the block processing runs
  /// min(BandCount, BuiltBandCount) bands, so a loaded band count never reads tables built for fewer.
  int BuiltBandCount = 1;
  bool SplitSideChain = false;
  /// Set by parameter handlers on any thread, taken by the audio thread at the start of a block.
  std::atomic<bool> CrossoverReinitRequest{false};
  /// A rebuild the audio thread hands to the main thread (the spectral kinds, whose designs allocate), served by
  /// UpdateLatencyCompensation from the host interface's timer.
  std::atomic<bool> MainThreadRebuildRequest{false};
  /// Serves MainThreadRebuildRequest under the busy and processing locks, then the core's. False (and the request
  /// kept) when the busy lock cannot be taken. [main thread]
  bool UpdateLatencyCompensation() override;
  MCrossoverGeneralized IIRCrossover;
  MList<MCrossoverGeneralized::StateOptimized<float>, 0> IIRStates;
  std::unique_ptr<MCrossoverFIRFFT<float>> FIRCrossover;
  MList<MCrossoverFIRFFT<float>::State, 0> FIRStates;
  MCrossoverLevel LevelCrossover;
  MCrossoverPanorama PanoramaCrossover;
  MList<MCrossoverSpectral, 0> SpectralCrossovers;
  /// Text providers of the band limits for the level, percent and panorama kinds.
  MValueVolumeSqr LimitLevelValue;
  MValuePercents LimitPercentValue;
  MValuePanorama LimitPanoramaValue;
  /// Band alignment: per band, one delay line per channel slot (input bus × channel) for the band signal and one
  /// for its dry signal; made at set-up for every band plug-in, in use while BandAlignment holds.
  MList<MList<MDelay<float>, 0>, 0> BandDelays;
  MList<MList<MDelay<float>, 0>, 0> DryDelaysMB;
  /// Whether the band and dry delays are in use this block (their lengths set by InitMultiBandLatencyCompensation).
  bool BandDelaysActive = false;
  bool DryDelaysActive = false;
  /// Most samples a band alignment line delays: set-up gives every line this room.
  static constexpr int MaxAlignmentDelay = 65536;

  // ---- Test hooks ------------------------------------------------------------------------------------------------
  /// When set, InitCrossover throws this (non-MException) once it has started on the tables, as a foreign
  /// exception from a design would. Tests only.
  bool ThrowInCrossoverBuild = false;

protected:
  /// The scratch block of a piece of the largest size, reserved at set-up. [set-up; allocates]
  void ReserveScratch();
  /// The piece's own input (the Serial kind takes the side-chain from it) and the dry delay scratch; set while a
  /// piece runs.
  float** m_pieceInput = nullptr;
  float* m_dryScratch = nullptr;
  /// The text provider the band limits show (UpdateLimitDisplay), once set.
  MValue* m_limitProvider = nullptr;
  bool m_limitDisplaySet = false;
  /// Reads the crossover parameters into a spectral settings record for `kind` (8 or 9).
  void FillSpectralSettings(MCrossoverSpectral::Settings& settings, MCrossoverType::Enum kind, int bands);
  /// Limit j's value (log10 Hz).
  double LimitValue(int j) const noexcept;
  /// Points every band limit's text at the provider the built kind shows.
  void UpdateLimitDisplay();
  /// Sizes and clears the band alignment delay lines for every band plug-in and slot. [set-up; allocates]
  void PrepareAlignmentDelays();
  /// The running state of the built kind cleared (the set-up reset).
  void ResetCrossoverState();
  /// Runs as one band (nothing built): after a failed build.
  void FallBackToOneBand() noexcept;
};
