#pragma once

// MAudioPlugin: the plug-in class that hosts create and every effect module derives from. So far its library-wide
// data, the defaults of its virtual operations that later parts of the core override, the headless editor
// operations (no editor exists yet: they only keep the window record's state) and the start of the whole-state
// store on top of the parameter registry.

#include "audio/filters/MAudioOversampling.h"
#include "kernel/containers/MVector2D.h"
#include "audio/dynamics/MAutoGainControl.h"
#include "audio/delays/MDelay.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterEnum.h"
#include "plugin/MAudioPluginBase.h"
#include "plugin/MAudioPluginHostInfo.h"
#include "plugin/MChannelMode.h"
#include "plugin/MInstrumentSettings.h"
#include "plugin/control/MMIDIController.h"
#include "plugin/control/MMIDIControllerID.h"
#include "plugin/control/MMultiParameter.h"
#include "plugin/control/MParamLock.h"
#include "values/MEnumerations.h"
#include "plugin/control/MParameterAccess.h"
#include "plugin/modulation/MLFO.h"

#include "plugin/control/MArp.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <memory>

class MControl;
class MMenu;
class MPolyTunerViewWithProcessors;
class MSpectralAnalyzerSlot;
struct MVoiceInfo;

class MAudioPlugin;

/// A module's per-voice data, passed through the voice calls. A plug-in builds it in memory its caller provides
/// (AllocateVoice) and the caller ends it with the destructor before it frees that memory.
class MVoiceData
{
public:
  virtual ~MVoiceData() = default;
  /// Gives the data back; nothing here.
  virtual void Release() {}

  /// The plug-in that built the record and plays it.
  MAudioPlugin* Owner = nullptr;
  /// Whether the owner plays this voice (a modular host's module may decline a note).
  std::uint8_t Active = 0;
  /// The program the record was built for (a modular host's grid version); 0 elsewhere.
  std::int32_t GridVersion = 0;
};

class MAudioPlugin : public MAudioPluginBase
{
public:
  /// The data of a custom plug-in (the product) and the modules it stores with its state (plugin/MCustomPluginData.h).
  struct MCustomPluginData;
  struct MModuleToStore;

  /// The library's one plug-in factory, defined by the product (src/modular/MCustomPlugin.cpp): a new product
  /// plug-in the caller owns. A construction failure is shown as "Could not create plugin {0}.\n\nError: {1}" and
  /// passed on. [host thread; allocates]
  static MAudioPlugin* CreatePlugin(MPluginCreateParams& params);

  /// MAudioPluginBase(params); points the plug-in to the library's default instrument settings.
  /// [host threads; allocates]
  explicit MAudioPlugin(MPluginCreateParams const& params);

  /// Saves or loads the plug-in's state on the store's current item: first, as MPlugin::Store, the "#" marker and
  /// every registered storable parameter; a load's preparation (StorePrepare); then, unless Basic, "Version" and the
  /// sub-systems (StoreSubSystems); then the advanced settings; a load ends with the interpolation reset request and
  /// the set-up. Takes no lock of its own: callers hold the plug-in's locks.
  /// [main or host thread; allocates]
  void Store(MXmlStore& store) override;
  /// The multi-parameter-only state when MultiParametersOnlyState is set, else the whole state (Store).
  void StorePluginSettings(MXmlStore& store) override;
  /// The state of a plug-in that is only its multi-parameters: the instance settings (not in presets), the advanced
  /// settings and the sub-item "MP" holding the multi-parameters' processing values, in list order, as one
  /// zlib-compressed buffer of little-endian doubles. A tree without "MP" loads as a whole state. A value short of
  /// one double per multi-parameter throws MException "Value doesn't have correct format." before any value changes;
  /// an empty one leaves them all; a NaN loads as the minimum, others are clamped into the range. Multi-parameters
  /// the tree may not hold (randomizing triggers; not storable in this kind of tree) are left alone. The second
  /// argument is unused. [under the load's locks, or none for a save; allocates]
  void StoreMultiParameters(MXmlStore& store, char);

  // ---- Parameter context menu ------------------------------------------------------------------------------------
  /// One entry of a parameter's context menu; a negative id is a separator.
  struct MPluginMenuItem
  {
    MStringT<60> Name;
    MStringT<60> Help;
    MStdIcon::Enum Icon = MStdIcon::Enum(0);
    int Id = -1;
  };
  static constexpr int MenuDefaultValue = 1;
  static constexpr int MenuHelp = 4;
  /// Appends the entries for registry entry `index`: "Default value" always, "Help" when the entry's parameter has
  /// a help text or `index` names no entry. [main thread; allocates]
  void GetParameterRClickMenu(int index, MList<MPluginMenuItem, 0>& items);
  /// Builds the menu, shows it modally under `control` and performs the chosen entry; true. Without an editor
  /// layer (MPluginEditorDialogs) nothing is chosen. [main thread]
  bool ProcessParameterRClick(int index, MControl& control) override;
  /// Performs menu entry `id` for registry entry `index`: 1 resets the parameter to its default as an edit, 4 shows
  /// its help; anything else (−1: closed without a choice) does nothing. `menu` is not used. [main thread]
  void ProcessParameterRClickMenu(int index, int id, MMenu* menu);
  /// Runs OnParameterTouch at once with the index (Tag) and the value. [main thread]
  void ProcessParameterTouch(int index, double value) override;
  /// As the base, then ProcessParameterTouch in every case. [main thread]
  void SendAutomation(int index, double value) override;
  /// The touch event: an editor touched or sent entry Tag with Value.
  MEvent<MOnItemParams<double>, MHandlerNoAdditionals> OnParameterTouch;

  // ---- Global configuration --------------------------------------------------------------------------------------
  // "MPluginConfiguration.xml" at the root of the per-user data folder feeds library-wide switches once per process
  // (the first MAudioPlugin constructed loads it; a changed file takes effect in the next process).
  // "GlobalConfiguration.xml" in the module's per-user folder is an item tree "Configuration" its users read and
  // write. Reading never fails visibly. [main thread; file I/O]

  /// Library-wide switches, each 0 or 1 once loaded: "Surround" (0), "Ambisonics" (0: multichannel plug-ins may
  /// take 64 channels), "ConfirmationEnabled" (1), "DefaultColorsByType" (1), "AllowStyleChangeToFit" (1).
  static constinit std::atomic<bool> SurroundActivated;
  static constinit std::atomic<bool> AmbisonicsActivated;
  static constinit std::atomic<bool> ConfirmationEnabled;
  static constinit std::atomic<bool> DefaultColorsByType;
  static constinit std::atomic<bool> AllowStyleChangeToFit;

  /// Reads "MPluginConfiguration.xml" and sets the six switches: an attribute's integer value as on (non-zero) or
  /// off, a missing attribute (or file) the switch's default.
  static void LoadGlobalConfigurationForAll();
  /// LoadGlobalConfigurationForAll() the first time it is called in the process; every later call, on any thread,
  /// returns once that load has finished. The constructor calls it.
  static void LoadGlobalConfigurationOnce();
  /// Loads "MPluginConfiguration.xml" into `item`; a missing or damaged file leaves it as it was, named
  /// "Configuration".
  static void LoadGlobalConfigurationForAll(MXmlItem& item);
  /// The path of the module's "GlobalConfiguration.xml" (its folder created); throws MException when the plug-in
  /// has no module. `copyGlobal` is passed to the module (callers pass false).
  MStringT<60> GetGlobalConfigurationPath(bool copyGlobal) const;
  /// Loads "GlobalConfiguration.xml" into `item`; a missing or damaged file leaves it as it was, named
  /// "Configuration".
  void LoadGlobalConfiguration(MXmlItem& item, bool copyGlobal) const;
  /// Names `item` "Configuration", deletes its "BandPluginDefaultSettings" sub-items and writes it to
  /// "GlobalConfiguration.xml" as zlib MBX (text XML while MBX is switched off), replacing the old file only when
  /// the new one is whole. Errors propagate as MException.
  void SaveGlobalConfiguration(MXmlItem& item);

  // ---- Whole-state save and load --------------------------------------------------------------------------------
  /// The library's version as stored under "Version": major × 65536 + minor × 256.
  static constexpr std::int32_t MVersionInt = 133120;
  /// The plug-in whose parent is null, following parents from this one.
  MAudioPlugin& GetTopmost() noexcept;
  /// A sub-plug-in's state inside its host's tree: stored as a whole state (the root's preset mark cleared for the
  /// call) unless the tree carries the sub-plug-in preset mark. [main thread]
  void StoreAndUpdateSubPlugin(MXmlStore& store);
  /// "MaxLFOBlockSize" (not from presets), "SampleAccurateEvents", "MIDIThru" (a plug-in that takes MIDI), "Sinc"
  /// and "SynchronizePhase" (always written where the plug-in has it; kept when absent).
  void StoreAdvancedSettings(MXmlStore& store);
  /// The parameter lock's settings in the sub-item "ParamLock" (deleted again when empty); a preset load only
  /// re-resolves the lock's targets. Errors end the section alone. [main thread, under the plug-in's locks]
  void StoreParamLock(MXmlStore& store);
  /// The instance settings: "ChannelMode" by name (default "Surround" for a sub-plug-in, else "Left + Right"; an
  /// unknown name loads "Left + Right", as does a multichannel mode in a top-level plug-in of at most 2 channels),
  /// the surround settings in the multichannel modes, the older "EnableSurroundProcessing", bypass, oversampling by
  /// factor, the switches and the main controllers. A load that fails part way keeps what it read; a failed save
  /// throws. Not called for preset-marked trees. [under the load's locks, or none for a save]
  virtual void StoreGlobal(MXmlStore& store);
  /// "MC1" to "MC16": the sources of the main controllers.
  void StoreMainControllers(MXmlStore& store);
  /// The oversampling choice of a stored factor: below 2 and above 1024 "1x", else the smallest listed factor not
  /// below it (9..16 → "16x").
  static int OversamplingIndexOfFactor(int factor) noexcept;
  /// After a load of the topmost, initialised plug-in: set-up, the pending editor set-up, a latency report even when
  /// unchanged, SendAllAutomation, and the host parameters' last sent values taken from the loaded state. Nothing
  /// while a containing plug-in holds its sub-plug-ins' updates (IsLoadUpdateHeld): its own update sets them up
  /// and sends for them. [main thread]
  void LoadUpdate() override;
  /// The editor set-up a set-up queued runs now, not at the next GUI tick; a plug-in with sub-plug-ins runs
  /// theirs too. [main thread]
  virtual void RunPendingSetupGUI();
  /// Whether a containing plug-in is running its sub-plug-ins' LoadUpdate (SubPluginUpdatesHeld above 0).
  bool IsLoadUpdateHeld() const noexcept;
  /// Raised by a plug-in with sub-plug-ins while it runs their LoadUpdate, whose set-up and sends it then does once
  /// for all of them.
  std::int32_t SubPluginUpdatesHeld = 0;
  /// Shows the topmost plug-in's missing resources once the outermost load has ended, then forgets them.
  void DisplayStorageLog();
  /// Shows the missing-resource report; the default writes it as a fatal error message (standard error when
  /// headless). [main thread]
  virtual void ShowStorageLog(MStringT<60> const& message);
  /// Nested loads in progress below the topmost plug-in (counted on the topmost).
  std::int32_t LoadDepth = 0;
  /// Resources the modules' stores could not find during the current outermost load (kept on the topmost).
  MStringList MissingResources;

  // ---- Editor (headless: no window exists) ---------------------------------------------------------------------
  /// Sets the window-displayed byte of the root record; with false, the editor's system window (if any) is hidden,
  /// detached and destroyed through MPluginEditorWindow. [main thread]
  void SetPluginWindowDisplayed(char displayed);
  /// Whether the window record says the editor window is shown. [any thread]
  bool IsPluginWindowDisplayed() const noexcept { return GetWindowRecord().IsWindowDisplayed(); }
  virtual void InitializeMWindows() {}
  virtual void DestroyEditorContents() {}
  virtual void CloseEditorPopups() {}
  virtual void FinishCreateEditorContents() {}
  virtual MStringT<60> GetAdditionalMetersHelpMessage() { return MStringT<60>(); }
  virtual void CreateAdditionalMeterItems() {}
  virtual void FinishCreateMeters() {}

  // ---- Defaults of the virtual operations ----------------------------------------------------------------------
  virtual void AfterInitializePlugin() {}
  /// Appends the plug-in itself (the modular host appends its modules too). [main thread; allocates]
  virtual void GetAudioPluginList(MPointerList<MAudioPlugin, 0>& list) { list.Add(this); }
  virtual float GetMeterInputGain() { return 1.0f; }
  virtual float GetMeterOutputGain() { return 1.0f; }
  virtual void StartStopAnalysis(char) {}
  virtual double GetAnalysisTime() { return -1.0; }
  virtual int GetSilenceDetectionSamples() { return 0; }
  virtual bool IsFinishedReady() { return true; }
  /// Voices: the size in bytes of the plug-in's voice record for a null `memory`; otherwise builds the record in
  /// `memory` (at least that size, aligned as malloc aligns) and returns its size. A plug-in without voice data
  /// answers 0 and builds nothing; its caller then uses a plain MVoiceData. Creation succeeds; release, stop,
  /// restart and kill do nothing. [audio thread]
  virtual int AllocateVoice(MVoiceData* memory)
  {
    (void)memory;
    return 0;
  }
  virtual bool CreateVoice(MVoiceInfo const&, MVoiceData*) { return true; }
  virtual void ReleaseVoice(MVoiceInfo const&, MVoiceData*) {}
  virtual void StopVoice(MVoiceInfo const&, MVoiceData*) {}
  virtual void RestartVoice(MVoiceInfo const&, MVoiceData*) {}
  virtual void KillVoice(MVoiceInfo const&, MVoiceData*) {}
  /// Takes the change request and, when it was raised, calls AnyChangeNotify. [audio thread]
  virtual void ProcessVoicesBefore(int)
  {
    if (TakeChanged())
      AnyChangeNotify();
  }
  /// Returns 3. [audio thread]
  virtual int ProcessVoice(MVoiceInfo const&, MVoiceData*, float**, float**, int, char) { return 3; }

  // ---- Voices ----------------------------------------------------------------------------------------------------
  // Per-voice forms of the block operations: each parameter gives the voice its own value, one for the block
  // (GetDVoicedConstant) or one per sample (GetDVoicedModulated) when it has a modulation processor whose
  // modulation may change within the block. Per-sample values are made in stack chunks of 512 floats, so any block
  // length works. They touch only their own arrays and read parameter values. [audio thread; no allocation, no lock]

  /// Runs ProcessVoice under the busy lock (tried, never waited for) and the processing lock. When the busy lock is
  /// held elsewhere (set-up, a state load) the processed channels of every output bus are cleared and the result is
  /// 0; an MException also gives 0, after the locks are left. [audio or worker thread]
  int Full_ProcessVoice(MVoiceInfo const& voice, MVoiceData* data, float** in, float** out, int n, bool parallel);
  /// out := in × 10^(gain/20) × scale on min(BaseChannelCount, maxChannels) channels; a block-constant 0 dB with
  /// scale 1 copies (nothing when in is out).
  void ProcessVoiceGain(MVoiceInfo const& voice, MParameterGainT<MValueGainCO>& gain, float** in, float** out, int n,
                        float scale, int maxChannels);
  /// out := (or += with `add`) in × volume² on the base channels.
  void ProcessVoiceVolume(MVoiceInfo const& voice, MParameterVolumeSqrT<MValueVolumeSqr>& volume, float** in,
                          float** out, int n, bool add);
  /// Panorama with a law in dB (a hard-panned signal scaled by 10^((law − 6)/20)) on a stereo pair; other channel
  /// counts pass through.
  void ProcessVoicePanorama(MVoiceInfo const& voice, MPanParameter& pan, MPanLawParameter& law, float** in,
                            float** out, int n, bool add);
  /// Volume² and panorama together on a stereo pair; other channel counts: ProcessVoiceVolume.
  void ProcessVoiceVolumePanorama(MVoiceInfo const& voice, MParameterVolumeSqrT<MValueVolumeSqr>& volume,
                                  MPanParameter& pan, float** in, float** out, int n, bool add);
  /// wet := wet × w + dry × d with mix 1 all wet: sine and cosine of mix × π/2 (equal power) or mix and 1 − mix.
  void ProcessVoiceDryWet(MVoiceInfo const& voice, MMixParameter& mix, float** dry, float** wet, int n,
                          bool equalPower);
  /// Channels 0 and 1 in place: the linear widening law with width + 1, then a loudness compensation of
  /// 0.55·w² − 4.85·w dB (w ≥ 0) or −2.3·w dB (w < 0). Per-sample widths hold for chunks of the instrument
  /// settings' VoiceModulationStep samples.
  void ProcessVoiceWidening(MVoiceInfo const& voice, MWidthParameter& width, float** channels, int n);
  virtual void GetRequiredFileList(MStringList&) {}
  virtual bool SelectSample(MStringT<60> const&, MStringT<60> const&) { return false; }
  virtual void GetMissingFileList(MStringList&) {}

  /// The plug-in as an item of a list of plug-ins: its display name. [main thread; allocates]
  MContent GetContent(MListBox& list, MListItemState::Set state) override;

  /// The instrument settings the plug-in uses (the library's defaults until a host gives its own).
  MInstrumentSettings const* InstrumentSettings;
  /// The voices per-voice storage is sized for: the instrument settings' Voices within 1..256 (16 without settings).
  /// [any thread]
  int GetVoiceCapacity() const noexcept
  {
    int const voices = InstrumentSettings ? InstrumentSettings->Voices : 16;
    return voices < 1 ? 1 : (voices > 256 ? 256 : voices);
  }
  /// The custom plug-in data, when the product has any; owned through InstallCustomData, or set by a caller that
  /// keeps it alive (tests).
  MCustomPluginData* CustomData = nullptr;

  // ---- Custom plug-in (the product; plugin/MAudioPluginCustom.cpp) ------------------------------------------------
  /// Takes over the data, replacing (and freeing) any the plug-in owned. [main thread]
  void InstallCustomData(std::unique_ptr<MCustomPluginData> data);
  /// Both A/B arrays to "publicmulti" zeros; the oversampling exponent's range from "maxoversampling" (default 8);
  /// the resizable-editor bit from "resizable" (default set). [feature set-up]
  void InitializeCustomPlugin();
  /// The highest oversampling exponent a "maxoversampling" of m offers: floor(log2 m), 0 below 2.
  static int HighestOversamplingExponent(int m) noexcept;
  /// The definition's "presetid" items: each adds its ID, its 0-based multi-parameter list (its value) and its
  /// modules ("Modules", looked up by GetModulePluginByID). MException "Could not find required attribute (name)."
  /// for an item without "name". [end of initialisation]
  void FinalizeCustomPlugin();
  /// The core's oversampling factor becomes 2 to the data's exponent; with `setup` also set-up and latency report.
  void CustomUpdateOversampling(char setup);
  /// The A and B selection values follow the selected side.
  void CustomUpdateSelectedBValues();
  /// The public multi-parameters' values into the selected side's array; the first time also into the other's.
  void CustomCopyMultiToAB();
  /// Each storable public multi-parameter takes the selected side's value (non-finite entries are skipped, the rest
  /// clamped into its range) and is processed as after a load; `notifyHost` announces it to the host as well.
  void CustomCopyABToMulti(char notifyHost);
  /// Each module's own Store on the sub-item named by its ID (made when missing), with the store's mode; a module
  /// not stored in presets is skipped when the tree is preset-marked.
  void CustomStoreModules(MXmlStore& store, MList<MModuleToStore, 0>& modules);
  /// Applies a preset tree of a preset ID: its modules, then its multi-parameters (each from its attribute, the
  /// default when missing; the selected side follows). With ResetOnPreset the busy lock is held and Panic runs
  /// after. Then every parameter goes to the host. MException "Unknown preset ID." [main thread]
  void CustomLoadPreset(MXmlItem& item, MStringT<60> const& id);
  /// The plug-in of the hosted module with that ID; a plug-in that hosts none raises "Module with id {0} has not
  /// been found.".
  virtual MAudioPlugin& GetModulePluginByID(MStringT<60> const& id);
  /// The editor's unscaled size, (0, 0) while none is stored.
  MVector2DT<int> EditorSize{0, 0};
  /// FeatureSwitches: the editor can be resized and its size is stored.
  static constexpr std::uint64_t ResizableEditor = std::uint64_t(1) << 40;

  // ---- Processing chain --------------------------------------------------------------------------------------
  /// The safety limiter's ceiling: −0.05 dBFS as a float.
  static constexpr double LimiterCeiling = 0.9942600727081299;
  /// The per-plug-in block entry: sleep on silence, the busy and processing locks (tried, never waited for while
  /// another thread holds the busy lock: the input then passes dry), the chain, the ±100000 output limit (NaN → 0),
  /// silence detection and the latency report countdown. [audio thread; no allocation]
  void Full_Process(float** in, float** out, int n, MMIDIState const& transport);
  /// Updates the current transport from the host's record (missing values extrapolated). [audio thread]
  void Full_Process_MIDIState(MMIDIState const& transport);
  /// The chain proper, both locks held: transport, unprocessed channels, bypass with its crossfade, pre-processing,
  /// oversampling around the pieces, ceiling, safety limiter, dry delays. [audio thread; no allocation]
  void Full_Process_NoLock(float** in, float** out, int n, MMIDIState const& transport);
  /// The dry output: crossfade while one runs, else the input (delayed by the latency with `useDelays`).
  /// [audio thread]
  [[gnu::noinline]] void Full_Process_Bypass(float** in, float** out, int n, bool useDelays);
  /// Silence detection; true once the plug-in fell asleep. [audio thread]
  [[gnu::noinline]] bool IsFinished(float** in, float** out, int n);
  /// The output ceiling as a linear factor, negative for none.
  virtual double GetCeiling() { return -1.0; }
  /// A module's gain reduction (one gain per sample and channel) on its way to the meters of the plug-ins above
  /// it. Returns at once while Meters is false; otherwise ReportGain. [audio thread; no allocation]
  virtual void ProcessGainReport(MAudioPlugin* plugin, float** buffers, int n, int channels)
  {
    (void)plugin;
    if (Meters)
      ReportGain(buffers, n, channels);
  }
  /// A module's level readings on their way up; returns at once while Meters is false, otherwise ReportLevels.
  /// [audio thread]
  virtual void ProcessLevelDetectorReport(MAudioPlugin* plugin, float** levels, int n, int channels)
  {
    (void)plugin;
    if (Meters)
      ReportLevels(levels, n, channels);
  }
  /// The report itself: CollectGainReport, then the parent's ProcessGainReport when it was taken.
  void ReportGain(float** gains, int n, int channels);
  /// Copies each meter channel's gains (1.0 for a missing one) into the gain-report buffers. A report longer than
  /// any buffer, or without buffers, is dropped whole: false, nothing written. [audio thread; no allocation]
  bool CollectGainReport(float** gains, int n, int channels);
  /// Passes level readings to the parent while the editor lock is free (tried, never waited for).
  void ReportLevels(float** levels, int n, int channels);
  /// One zeroed buffer of at least `samples` floats per meter channel (min(MaxMeterChannels, BaseChannelCount))
  /// and the pointer list; set-up calls it for the host block at the processing rate. [main thread; allocates]
  void PrepareGainReportBuffers(int samples);
  /// What the audio thread reads before it holds the plug-in's locks (the host entry, the sleep test, the dry pass
  /// while set-up or a load holds the busy lock): set-up publishes it at its end, under the locks, so those reads
  /// never meet a half-done set-up. Relaxed atomics: each value stands alone, and a block sees either layout whole
  /// in practice, since hosts change channels only while no block runs.
  struct MProcessingLayout
  {
    std::atomic<int> Slots{2};
    std::atomic<int> ProcessedChannels{2};
    std::atomic<int> InputBuses{1};
    std::atomic<int> OutputBuses{1};
    std::atomic<int> HostChannels{2};
    std::atomic<int> HostMaxBlockSize{1024};
    std::atomic<double> HostSampleRate{0.0};
    std::atomic<bool> SleepAllowed{true};
    /// Channels whose gain reduction the dry pass reports; 0 for a plug-in that reports none.
    std::atomic<int> GainReportChannels{0};
  };
  MProcessingLayout Layout;

  // ---- What every block reads, side by side -------------------------------------------------------------------
  // A grid runs dozens of plug-ins per block: their fields spread over the object cost a cache line each.
  /// The hosting plug-in of a sub-plug-in; not owned.
  MAudioPlugin* Parent = nullptr;
  int ProcessingChannels = 2;
  int MaxBlockSize = 1024;
  int EffectiveChannelMode = 0;
  int EnabledChannels = 2;
  /// Set on the main thread, counted down by the audio thread outside the plug-in's locks, hence atomic.
  std::atomic<int> LatencyReportCountdown{-1};
  /// Bit 0 offline, bit 1 sleep on silence unavailable.
  std::atomic<std::uint8_t> StateByte{0};
  /// An instance setting, kept here with the flags every block reads (the others are further down).
  bool AuditionDifference = false;
  bool AGCEnabled = false;
  /// Whether the safety limiter runs.
  bool LimiterActive = false;
  bool SmartBypass = true;
  /// Whether the modulators run (stored as the modulators' "Enabled").
  bool ModulatorsCreated = false;
  /// Set while some multi-parameter with a target needs per-block processing; some modulator is on with a target.
  std::atomic<bool> AnyMultiParameterProcessing{false};
  std::atomic<bool> AnyLFOProcessing{false};
  /// Set once every modulator's generator has its smoother (PrepareModulatorSmoothing); until then no modulator
  /// counts as processing, so the audio thread never renders an unprepared one.
  std::atomic<bool> ModulatorSmoothingReady{false};
  MList<MDelay<float>> DryDelays;
  /// Bit 0 tail stage, bits 1 and 2 analyzer requests, bit 3 set-up in progress.
  std::atomic<std::uint8_t> TailFlags{0};
  int PreviousBlockLength = 0;
  double PreviousPosition = -1.0;
  /// The last extrapolation step and bar start with the values they came from: a module of a grid repeats the same
  /// two divisions every block otherwise. Exact: a changed input recomputes.
  struct MTransportSteps
  {
    double Tempo = -1.0;
    double Rate = 0.0;
    int Length = -1;
    double Step = 0.0;
    double Beat = -1.0;
    int Numerator = 0;
    double BarStart = 0.0;
  } TransportSteps;
  /// Copies the channel layout, rate and sleep settings into Layout. [set-up, under the set-up locks]
  void PublishProcessingLayout() noexcept;
  /// The safety limiter over channels 0..channels−1 of `out` (instant attack, the set-up's release, ceiling
  /// −0.05 dBFS), in double precision per sample. [audio thread; no allocation]
  [[gnu::noinline]] void ApplyLimiter(float** out, int n, int channels);
  /// Whether the sleep check applies (library switch, setting, availability, no parent). [audio thread]
  bool IsSleepCheckActive() const noexcept;
  /// Reserves the scratch blocks the chain holds at once per block (MTemp) for the host maximum block and the
  /// oversampling factor, sizes the audition scratch and the interface's scratch channels. Set-up calls it before
  /// it reserves ScratchDemands. [main thread, under the set-up locks; allocates]
  void UpdateScratchDemands();
  /// Sleeping state (the base's Sleeping byte) and the tail stage (bit 0 of TailFlags).
  bool IsSleeping() const noexcept { return Sleeping != 0; }
  bool IsTailStage() const noexcept { return (TailFlags.load(std::memory_order_relaxed) & 1) != 0; }
  /// Bypass state and crossfade position (0..1, 1 when none runs).
  char BypassState = 0;
  float BypassCrossfade = 1.0f;

  // ---- Pieces and channel modes ------------------------------------------------------------------------------
  /// One block at the processing rate: channel mode in, pieces cut at MIDI events, interpolation steps and the
  /// maximum processing block, channel mode out, audition of differences. [audio thread; no allocation]
  void Full_Process_Blocks(float** in, float** out, int n);
  /// Delivers the due MIDI events; the length the piece may have. [audio thread]
  int ProcessesMIDINow(int length, bool limitByInterpolation);
  /// One piece: preparation, AnyChangeNotify on a change request, ProcessBasicPlugin, finish. [audio thread]
  void ProcessAudio(float** in, float** out, int n);
  void ProcessAudio_Prepare(float** in, int n);
  void ProcessAudio_Finish(float** in, int n);
  /// Per-block preparation: modulation flags and the interpolation steps. [audio thread]
  virtual void PreProcessAudioInitial(int n);
  /// The multi-parameters' meters and per-block processing, as PreProcessAudioInitial flagged them. [audio thread]
  void PreProcessMultiParameters(int n);
  virtual void PreProcessAudio(float** in, float** out, int n)
  {
    (void)in;
    (void)out;
    (void)n;
  }
  virtual void ProcessBypassed(float* channel, int n, int flag)
  {
    (void)channel;
    (void)n;
    (void)flag;
  }
  /// Called with true before the pieces of a block cut at events or interpolation steps run, and with false after
  /// the last: a host that runs hosted plug-ins in every piece may hold for the whole block what each of their
  /// pieces would otherwise take anew. The base holds nothing. [audio thread, inside the block's locks]
  virtual void HoldForPieces(bool hold) noexcept { (void)hold; }
  virtual void ProcessMeterGainReduction(int channels, int n)
  {
    (void)channels;
    (void)n;
  }
  /// Serves the editor requests and refreshes analyzers. [main thread]
  void ProcessUpdate() override;
  /// ProcessUpdate while the editor window is shown. [main thread]
  virtual void OnTimer();
  /// Feeds the custom analyzers and tuner views the captured samples. [audio thread]
  void ProcessCustomAnalyzers();
  /// Invalidates the analyzers' displays. [main thread]
  void UpdateCustomAnalyzers();
  /// Sends a MIDI message to the host at an offset within the current piece. [audio thread]
  void GenerateMIDIEvent(int offset, char* message) override;
  /// Editor request bits, raised on any thread and served by ProcessUpdate.
  static constexpr std::uint8_t InitializeEditorRequest = 0x01;
  static constexpr std::uint8_t InvalidateEditorRequest = 0x02;
  void RequestEditor(std::uint8_t bits) noexcept { m_editorRequests.fetch_or(bits, std::memory_order_acq_rel); }
  /// Start of the current piece within the block.
  std::int32_t PieceOffset = 0;
  /// Milliseconds of the last processing.
  std::atomic<std::int64_t> LastProcessingTime{0};
  /// Blocks that found the busy lock held on another thread and passed their input dry. [any thread reads]
  std::atomic<std::uint64_t> BusyBlocks{0};
  /// Interpolation steps and modulation flags of the block (PreProcessAudioInitial).
  std::int32_t InterpolationStep = 1024;
  std::int32_t HighResolutionStep = 1024;
  bool LFOActive = false;
  bool MultiParameterInterpolation = false;
  bool MultiParameterMeter = false;
  /// The audition scratch (set-up sizes it).
  MStaticList<float, 0> AuditionScratch;
  /// The private copy of the processed inputs an in-place block needs (set-up sizes it for the host block; a longer
  /// block takes pooled scratch instead).
  MStaticList<float, 0> InputCopyScratch;
  /// Gain-report buffers, one per meter channel, and their pointers (set-up sizes them).
  MList<MStaticList<float, 0>, 0> GainReportBuffers;
  MStaticList<float*, 0> GainReportPointers;
  /// Whether the gain-report meters are compiled in (library-wide).
  static constexpr bool Meters = false;
  /// Slots of the pointer arrays the chain builds on its stack.
  static constexpr int MaxPointerSlots = 512;

  /// The host information shown when the topmost plug-in has none: five empty texts.
  static constinit MAudioPluginHostInfo const HostInfoEmpty;
  /// The library's instrument settings: note n at 440 · 2^((n − 69)/12) Hz.
  static constinit MInstrumentSettings const DefaultInstrumentSettings;

  // ==== Feature configuration used by set-up, latency and oversampling (the least of it; the feature ============
  // ==== configuration's own work completes it in place) ==========================================================
  /// The oversampling choices: index, name and factor.
  struct MOversamplingFactor
  {
    static constexpr int Count = 15;
    static constexpr char const* Names[Count] = {"1x",  "2x",  "3x",  "4x",   "5x",   "6x",   "7x",   "8x",
                                                 "16x", "32x", "64x", "128x", "256x", "512x", "1024x"};
    static constexpr int Values[Count] = {1, 2, 3, 4, 5, 6, 7, 8, 16, 32, 64, 128, 256, 512, 1024};
  };
  /// Per-channel switches and volumes of the surround and ambisonics modes, and the ambisonics order.
  struct MSurroundSettings
  {
    MStaticList<char, 8> Enabled;
    MStaticList<double, 8> Volumes;
    /// Order index 0..7 (7: the custom count).
    std::int32_t AmbisonicsOrder = 0;
    std::int32_t AmbisonicsCustomChannels = 10;
    /// "SurroundChannelsEnable" (one "1" or "0" per channel, written only with a channel disabled; a shorter text
    /// loads its channels only), "AmbisonicsOrder" (outside 0..7 loads 0), "AmbisonicsCustomChannels" (kept within
    /// 1..64) and the volumes as "Channel" + index in the sub-item "SurroundVolume", deleted when empty.
    void Store(MXmlStore& store);
  };
  /// Bits of FeatureSwitches.
  static constexpr std::uint64_t SleepOnSilenceSupported = std::uint64_t(1) << 34;
  static constexpr std::uint64_t SleepOnSilenceAvailable = std::uint64_t(1) << 35;

  int MinChannels = 1;
  int MaxChannels = 8;
  std::uint64_t FeatureSwitches = 0xe370b9d78ull;
  /// The factor in force (UpdateOversamplingFactor).
  int OversamplingFactor = 1;
  MParameterEnumT<MOversamplingFactor> OversamplingNormal;
  MParameterEnumT<MOversamplingFactor> OversamplingOffline;
  MParameterBool HQOversampling;
  MParameterBool Bypass;
  /// Instance settings read here.
  bool AGC = false;
  bool Limiter = false;
  bool EnableLatencyReporting = true;
  bool SleepOnSilence = true;
  /// Channel configuration.
  MSurroundSettings SurroundSettings;
  MStaticList<char, 8> ActiveChannels;
  MChannelMode::Enum ChannelMode = MChannelMode::LeftRight;
  /// The plug-in's place in its host's list of sub-plug-ins (the host sets it at set-up); routes its gain and level
  /// reports to the right meters.
  std::int64_t HostIndex = 0;
  /// The plug-in's position among a multiband parent's band plug-ins (−1 for its master plug-in; 0 elsewhere).
  std::int32_t BandIndex = 0;
  /// The grid's line count of a modular plug-in (a modular host sets it before its features are initialised).
  std::int32_t LineCount = 1;
  double HostSampleRate = 0.0;
  int HostChannels = 2;
  int ReportedLatency = 0;
  int SilenceCountdown = 0;
  int HostMaxBlockSize = 1024;
  /// The host information of the bound interface; not owned.
  MAudioPluginHostInfo const* HostInfo = &HostInfoEmpty;

  bool IsOffline() const noexcept { return (StateByte.load(std::memory_order_relaxed) & 1) != 0; }
  void SetOfflineFlag(bool offline) noexcept
  {
    if (offline)
      StateByte.fetch_or(1, std::memory_order_relaxed);
    else
      StateByte.fetch_and(std::uint8_t(~1u), std::memory_order_relaxed);
  }
  /// Whether the plug-in is a sub-plug-in of another plug-in.
  bool IsSubPlugin() const noexcept { return HasPluginFlag(SubPlugin); }

  // ==== Oversampling, latency, bypass and panic ===================================================================
  /// The factor of the normal choice (offline: the larger of both choices), stored in OversamplingFactor.
  virtual int UpdateOversamplingFactor();
  /// Selects the normal choice for a factor (9..16 → "16x"; below 2 and above 1024 → "1x") as an edit.
  /// [main thread]
  void SetOversamplingFactor(int factor);
  /// Creates the oversampler for a factor of 2 or more and, with `initialize`, sets it and the channel states up
  /// under the processing lock, reserving the states for the host maximum block. [set-up; allocates]
  void CreateOversamplingProcessor(bool initialize);
  /// The oversampler, or null before a factor of 2 or more was needed.
  MAudioOversampling* GetOversampling() const noexcept { return m_oversampling.get(); }
  MList<MAudioOversampling::State>& GetOversamplingStates() noexcept { return m_oversamplingStates; }
  /// GetLatency() / factor + the oversampler's latency (factor ≥ 2). [main thread]
  int GetFull_Latency();
  /// The full latency while EnableLatencyReporting is on, else 0.
  int GetLatencyToReportToDAW();
  /// The tail in host samples; −1 for an endless tail.
  int GetFull_TailSamples();
  /// Sizes the four latency delay lists and the automatic gain control. [set-up, under the set-up locks]
  void InitLatencyDependentSubSystems();
  /// Set-up, then the latency report and the interface's request.
  void SetupAndUpdateLatency();
  /// Reports the latency through the interface when it changed (or with `force`); with `update` rebuilds the
  /// latency-dependent delays under the busy and processing locks. False when the latency compensation is not
  /// ready. [main thread; waits for the locks]
  bool ReportLatencyNow(char update, char force);
  /// The processing side's latency countdown goes idle.
  virtual void DisableNeedReportLatency() { LatencyReportCountdown = -1; }
  virtual bool UpdateLatencyCompensation() { return true; }
  virtual void PerformDetectSleepOnSilenceAvailable();
  /// Bypass on (`on` > 0) or off; nothing when it already holds that state. [any thread; no lock]
  virtual void SetBypass(char on);
  /// Set-up and latency report under the busy and processing locks, then the interpolation reset request.
  void Panic() override;
  /// Asks the host interface's timer to run ReportLatencyNow(true, false) on the main thread. [audio thread;
  /// lock-free]
  void RequestDeferredLatencyReport() noexcept { m_deferredLatencyReport.store(true, std::memory_order_release); }
  bool IsDeferredLatencyReportRequested() const noexcept
  {
    return m_deferredLatencyReport.load(std::memory_order_acquire);
  }
  void ClearDeferredLatencyReport() noexcept { m_deferredLatencyReport.store(false, std::memory_order_release); }
  void OnChangeOversamplingFactor(MOnNotifyParams&);
  void OnChangeOversamplingFactorOffline(MOnNotifyParams&);
  /// Continuous notices (Tag ≠ 0) report after a quarter second, others after the next block.
  void OnLatencyChangeHandler(MOnNotifyParams& params);
  void OnMaxBlockSizeChangeHandler(MOnNotifyParams&) { UpdateMaxBlockSize(); }
  void OnNotifyLatencyChange(MOnNotifyParams&);
  void OnNotifyLatencyChangeContinuous(MOnNotifyParams&);
  /// The latency delay lists.
  MList<MDelay<float>> UnprocessedChannelDelays;
  MList<MDelay<float>> ChannelModeDelays;
  MList<MDelay<float>> AuditionDelays;
  MAutoGainControl AutoGainControl;
  int PlainLatency = 0;

  // ==== Set-up ====================================================================================================
  /// Ambisonics channels by order index 0..6 (index 7 takes the custom count).
  static constexpr int AmbisonicsOrderChannels[7] = {4, 9, 16, 25, 36, 49, 64};
  /// The ambisonics channel count of the surround settings: an order outside 0..7 reads as 0, the custom count is
  /// kept within 1..64.
  int GetAmbisonicsChannels() const noexcept;
  /// A channel's switch and volume in the surround settings. The lists hold MaxChannels entries while the
  /// processing channels follow the host: a channel beyond a list is enabled with volume 1.0. [any thread]
  bool IsSurroundChannelEnabled(int channel) const noexcept
  {
    auto const& enabled = SurroundSettings.Enabled;
    return channel < 0 || channel >= enabled.GetCount() || enabled[channel] != 0;
  }
  double GetSurroundChannelVolume(int channel) const noexcept
  {
    auto const& volumes = SurroundSettings.Volumes;
    return channel < 0 || channel >= volumes.GetCount() ? 1.0 : volumes[channel];
  }
  /// Skips a rate below 1; otherwise Setup_Locked under the busy and processing locks (a lock that cannot be taken
  /// skips it silently). [main thread]
  virtual void Setup();
  void Setup_Locked() override;
  /// The internal maximum block size from the host's, capped for many channels.
  virtual void UpdateMaxBlockSize();
  /// Raises `channels` to at least MinChannels.
  virtual void PostProcessFullChannels(int& channels);
  /// Initialises the custom data's analyzers and tuners (custom plug-ins only).
  void InitializeCustomAnalyzers(bool force);
  /// The plug-in's own set-up; nothing here.
  virtual void SetupBasicPlugin() {}
  /// Scratch blocks the processing chain holds at once per block, by bytes per block; set-up reserves them.
  struct MScratchDemand
  {
    int Bytes = 0;
    int Count = 0;
  };
  MStaticList<MScratchDemand, 4> ScratchDemands;
  int ModeChannels = 2;
  /// The safety limiter.
  double LimiterA = 1.0;
  double LimiterB = 0.0;
  double LimiterAttack = 0.99773499530692;
  double LimiterRelease = 0.99977326833789;
  struct MLimiterChannel
  {
    double Envelope = 0;
    double Gain = 0;
  };
  MStaticList<MLimiterChannel, 8> LimiterChannels;
  int HeldNoteCount = 0;
  int LastNote = -1;

  // ==== State chunk ============================================================================================
  /// The locked save or load of the whole state through StorePluginSettings. Loading takes, in this order, the lock
  /// owner's own lock (when the plug-in uses the topmost plug-in's locks), the busy and the processing lock, all
  /// exclusive and waiting, and throws MException "Could not acquire lock." when one fails. While it runs the
  /// host's changes are ignored and nothing is sent; a load keeps undo by recording one step first (`resetUndo`
  /// false) or clears the history (true). The outermost load runs LoadUpdate and LoadUpdateGUI once
  /// (`updateAfterLoad`), asks the host interface to report latency again, and reports missing resources once.
  /// [main or host thread; allocates]
  virtual void PerformStoreAndUpdate(MXmlStore& store, bool resetUndo, bool updateAfterLoad);

  /// Right click in a list of plug-ins: toggles bypass.
  bool ProcessRClick(MListBox& list) override;


  // ==== Plug-in features and parameter sets =====================================================================
  // The feature words each derived plug-in edits in its constructor and InitializePluginFeatures; the bits not
  // named here keep their initial patterns. The sub-system objects (multi-parameters, modulators, MIDI and note
  // controllers, the parameter lock) come with their own subsystems: these words and counts say what they create.
  /// StructureFlags (27 bits).
  static constexpr std::uint32_t Basic = 1u << 0;
  /// The plug-in takes MIDI input.
  static constexpr std::uint32_t SubSystemsCreated = 1u << 1;
  /// The plug-in produces MIDI (its arpeggiator's notes).
  static constexpr std::uint32_t ProducesMIDI = 1u << 2;
  static constexpr std::uint32_t Initialized = 1u << 8;
  static constexpr std::uint32_t StoreInProgress = 1u << 9;
  /// The plug-in's processing reports gain reduction.
  static constexpr std::uint32_t ReportsGainReduction = 1u << 5;
  /// The plug-in has a level detector whose signal it reports.
  static constexpr std::uint32_t HasLevelDetector = 1u << 6;
  /// The plug-in plays voices from MIDI notes (inherited by its sub-plug-ins).
  static constexpr std::uint32_t Instrument = 1u << 7;
  static constexpr std::uint32_t InitialStructureFlags = 0x5303008u;
  /// HostingFlags (50 bits).
  static constexpr std::uint64_t SuppressSynchronizePhase = std::uint64_t(1) << 3;
  static constexpr std::uint64_t FullPlugin = std::uint64_t(1) << 7;
  static constexpr std::uint64_t ExposeSubPluginParameters = std::uint64_t(1) << 10;
  static constexpr std::uint64_t RouteMIDIToSubPlugins = std::uint64_t(1) << 11;
  static constexpr std::uint64_t KeepSubPluginSideChain = std::uint64_t(1) << 12;
  static constexpr std::uint64_t ParameterLockEnabled = std::uint64_t(1) << 21;
  static constexpr std::uint64_t ExposeMultiParametersOnly = std::uint64_t(1) << 29;
  /// The saved state is the multi-parameter values alone (StoreMultiParameters).
  static constexpr std::uint64_t MultiParametersOnlyState = std::uint64_t(1) << 30;
  static constexpr std::uint64_t GainReportBits = std::uint64_t(3) << 44;
  static constexpr std::uint64_t InitialHostingFlags = 0x41e15281e14ull;
  /// FeatureSwitches (40 bits; initial pattern 0xe370b9d78 above).
  static constexpr std::uint64_t HostBypassParameter = std::uint64_t(1) << 4;
  static constexpr std::uint64_t HasAGC = std::uint64_t(1) << 5;
  static constexpr std::uint64_t HasLimiter = std::uint64_t(1) << 6;
  static constexpr std::uint64_t HasAuditionDifference = std::uint64_t(1) << 7;
  static constexpr std::uint64_t HasParameterLock = std::uint64_t(1) << 15;
  static constexpr std::uint64_t HostOversamplingParameters = std::uint64_t(1) << 16;
  static constexpr std::uint64_t HasSynchronizePhase = std::uint64_t(1) << 22;
  static constexpr std::uint64_t HasSinc = std::uint64_t(1) << 23;
  static constexpr std::uint64_t ModulatorSideChain = std::uint64_t(1) << 26;
  static constexpr std::uint64_t OnlyMultiParametersVisible = std::uint64_t(1) << 27;
  static constexpr std::uint64_t ResetOnPreset = std::uint64_t(1) << 31;
  static constexpr std::uint64_t ShowMappingChanges = std::uint64_t(1) << 33;
  /// The plug-in owns an arpeggiator (FinalizePluginFeatures makes it, after the other sub-systems).
  static constexpr std::uint64_t HasArpeggiatorFeature = std::uint64_t(1) << 37;

  std::uint32_t StructureFlags = InitialStructureFlags;
  int MultiParameterCount = 4;
  /// Above 0: replaces MultiParameterCount in plug-ins that are not basic.
  int MultiParameterCountFull = 0;
  /// The leading multi-parameter count: the index limit when multi-parameters take their host IDs.
  int MultiParameterIDLimit = 0;
  /// The modulator count.
  int LFOCount = 0;
  /// MIDI controllers, and as many note controllers.
  int ControllerCount = 32;
  std::uint64_t HostingFlags = InitialHostingFlags;
  int MaxMeterChannels = 8;
  bool RandomizerCompensation = true;
  bool ControllersEnabled = false;
  bool NoteControllersEnabled = false;
  bool HighResolutionAutomation = false;
  /// The sources of the sixteen main MIDI controllers.
  std::array<int, MMIDIControllerID::MainCount> MainControllers = MMIDIControllerID::MainControllerDefaults;
  /// The plug-in window control and a second editor control; not owned.
  MControl* PluginWindowControl = nullptr;
  MControl* SecondEditorControl = nullptr;
  using MParamLock = MPluginParamLock;
  /// The parameter lock, made by FinalizePluginFeatures when HasParameterLock and ParameterLockEnabled are set.
  std::unique_ptr<MParamLock> ParamLock;
  /// The multi-parameters, modulators, the parameter lock and the MIDI mappings re-resolve their targets by name.
  /// [main thread]
  void UpdatePluginParameterAssociations() override;

  // ---- Sub-systems: multi-parameters, modulators, MIDI mappings ---------------------------------------------------
  using MMultiParameter = ::MMultiParameter;
  using MLFO = MPluginLFO;
  /// The arpeggiator (plugin/control/MArp.h).
  using MArp = ::MArp;
  /// The arpeggiator, made by FinalizePluginFeatures when the feature switches have HasArpeggiatorFeature; null
  /// otherwise.
  std::unique_ptr<MArp> Arp;
  /// The arpeggiator when it exists and is switched on. [any thread]
  MArp* GetActiveArp() const noexcept { return Arp && Arp->Enabled.GetState() ? Arp.get() : nullptr; }
  /// A performed note: while the arpeggiator is on, it takes the note (and the plug-in plays it too only when the
  /// arpeggiator's Channel is not "Off"); otherwise the plug-in's own handling. [audio thread]
  void ProcessNotePerform(MMIDINoteParams& params, bool notify) override;
  /// The sustain pedal to the plug-in and, while it is on, to the arpeggiator's held notes; with Channel "Off"
  /// the plug-in's sub-processors see the pedal released. [audio thread]
  void ProcessSustain(int offset, double time, char channel, bool down, double value) override;
  /// The arpeggiator's running state restarts with the voices. [main thread, under the plug-in's locks]
  void DestroyVoices() override;
  using MController = MPluginController;
  using MNoteController = MPluginNoteController;
  /// Created once by FinalizePluginFeatures, in this order; never resized afterwards.
  MList<MMultiParameter, 0> MultiParameters;
  MList<MLFO, 0> LFOs;
  MList<MController, 0> Controllers;
  MList<MNoteController, 0> NoteControllers;
  /// Keep the controller mappings when a preset loads; controllers set to any channel follow the latest note-on's.
  bool DoNotLoadFromPresets = false;
  bool SingleChannel = true;
  /// The multi-parameters also register their switch time, speed and step count (and range proxies).
  bool MultiParameterExtraHostParameters = true;
  /// The multi-parameters' default of "GUISameRow" (the product's plug-ins turn it on).
  bool MultiParameterSameRowDefault = false;
  /// Append `count` objects each (nothing for 0 or less); the modulators join the MIDI processors; each list's
  /// creation marks the plug-in as taking MIDI. [main thread; allocates]
  void CreateMultiParameters(int count);
  void CreateLFOs(int count);
  void CreateControllers(int count);
  void CreateNoteControllers(int count);
  void UpdateAnyMultiParameterProcessing();
  void OnUpdateAnyMultiParameterProcessing(MOnNotifyParams&) { UpdateAnyMultiParameterProcessing(); }
  void UpdateAnyLFOProcessing();
  void OnUpdateAnyLFOProcessing(MOnNotifyParams&) { UpdateAnyLFOProcessing(); }
  /// Gives every modulator's generator its smoother, then sets ModulatorSmoothingReady; the first modulator target
  /// calls it. [main thread; allocates the first time]
  void PrepareModulatorSmoothing();
  /// Registers the first 32 controllers' and note controllers' own parameters under "MIDI controllers" and "MIDI
  /// note controllers", never as host parameters. [main thread; allocates]
  void AddMIDIAutomation();
  /// The plug-in-wide switches and both mapping lists in both directions. [main thread, under the plug-in's locks]
  void StoreControllers(MXmlStore& store);
  /// A controller message: the MIDI state and the sub-processors first, then every enabled controller mapping on
  /// that number and channel, in list order. A channel outside 0..15, a number outside 0..127 or a value that is
  /// not a number reaches no mapping; a MIDI lock that cannot be taken drops the event. Returns true. [audio
  /// thread, processing lock; no allocation]
  bool ProcessMIDIController(int offset, double time, char channel, char number, double value) override;
  /// Channel pressure and polyphonic aftertouch: the sub-processors first, then the mappings on "Special
  /// Aftertouch" with the pressure 0..1. A lock that cannot be taken drops the event. [audio thread]
  void ProcessAftertouch(MMIDINoteParams& params) override;
  /// Pitch bend −1..1: the MIDI state first, then the mappings on "Special Pitch-bend" with 0.5 × bend + 0.5.
  /// [audio thread]
  void ProcessPitchBend(int offset, double time, char channel, double bend) override;
  /// The note hook (called under the MIDI lock for every performed note): a note-on selects its channel, then the
  /// controller mappings on the note sources (130 to 134, any channel rule but SingleChannel) and the note
  /// mappings by their mode. [audio thread; no allocation]
  void ProcessNote(MMIDINoteParams& params) override;
  /// Note mappings in the key and pitch modes (0 to 3) on `channel` again for the last note and the current pitch
  /// bend, while notes are held.
  void ReapplyNoteMappingsForBend(int channel);
  /// One note mapping for a note-on or note-off by its mode.
  void ProcessNoteMapping(MNoteController& mapping, MMIDINoteParams const& params);
  /// A note mapping's value onto target `index` (interpolated, and reported to the host); nothing for an invalid
  /// index.
  void ApplyNoteMappingValue(int index, double value);
  /// The source a controller mapping listens to: its Controller, a main controller resolved one level; −1 for
  /// none.
  int ResolvedControllerSource(MController const& mapping) const noexcept;
  /// Every enabled controller mapping on source `number` and `channel`, in list order; nothing for a channel
  /// outside 0..15 or a value that is not a number.
  void ApplyControllerMappings(int channel, int number, double value);
  /// Applies one controller mapping to its target for the source value 0..1 (toggle, momentary or continuous); a
  /// mapping without a valid target changes nothing (a toggle still follows its edge). [audio thread]
  void ProcessMIDIController(MController& mapping, double value, int channel, int number);
  /// Whether `mapping` listens to source `number` on `channel`: enabled, its source (a main controller resolved
  /// one level) equal to `number`, and its channel or, for any channel, the single-channel rule.
  bool ControllerMatches(MController const& mapping, int channel, int number) const noexcept;
  /// The channel of the latest note-on, −1 before any and after every set-up.
  int SelectedChannel = -1;
  /// Whether `parameter` is a target of a multi-parameter, a modulator or the lock, or a MIDI mapping's parameter.
  bool IsParameterAttached(MParameter& parameter) override;
  /// A load's preparation: empties the target sets, makes the mappings undefined (the controllers only unless a
  /// preset loads with DoNotLoadFromPresets). Nothing when saving. [main thread, under the plug-in's locks]
  void StorePrepare(MXmlStore& store);
  /// The sub-systems' part of Store: multi-parameter and modulator settings, the parameter-set update, their
  /// target lists, the MIDI mappings; each section isolated from the others' failures. [main thread]
  void StoreSubSystems(MXmlStore& store);

  bool HasStructureFlag(std::uint32_t bit) const noexcept { return (StructureFlags & bit) != 0; }
  bool HasHostingFlag(std::uint64_t bit) const noexcept { return (HostingFlags & bit) != 0; }
  bool HasFeatureSwitch(std::uint64_t bit) const noexcept { return (FeatureSwitches & bit) != 0; }

  /// InitializePluginFeatures and FinalizePluginFeatures; unless Basic, the registry filled once with the
  /// reinitialisation held (restored even when an exception passes) and AfterInitializePlugin; UpdateMaxBlockSize;
  /// a root opens undo; Initialized. [main thread]
  void InitializePlugin() override;
  /// Module ID (root only), Bypass not automatable, 64 channels with ambisonics, FullPlugin and the full
  /// multi-parameter count unless Basic. [main thread]
  virtual void InitializePluginFeatures();
  /// Sizes the surround and active-channel lists to MaxChannels; a basic sub-plug-in of a host that does not expose
  /// its parameters registers nothing; otherwise creates the multi-parameters, the modulators (with the side-chain
  /// bus they may ask for), the MIDI mappings (none for a sub-plug-in) and the parameter lock.
  /// [main thread; allocates]
  virtual void FinalizePluginFeatures();
  virtual void UpdateSubsystemsAfterLoadingBeforeUpdateParameterSet() {}
  /// Every target set's DetectAssignable: range proxies nothing uses are switched off for the next parameter-set
  /// update. [main thread]
  virtual void DetectAssignable();
  /// The base registration, then the sub-systems' (AddParameters_SubSystems). [main thread; allocates]
  void AddParameters() override;
  /// Bypass and the oversampling parameters as the switches say, then the modulators' parameters, all registered
  /// but never host parameters; then the multi-parameters and the MIDI mappings.
  void AddParameters_SubSystems();
  /// With OnlyMultiParametersVisible: no registered parameter stays a host parameter but the multi-parameters.
  void PostProcessParameters() override;
  /// Clears the registry; true when a multi-parameter or modulator changed its target set. [main thread]
  bool UpdateParameterSet() override;
  /// Whether a multi-parameter's or modulator's update would make or delete a registered parameter now.
  bool SubSystemParameterSetsWouldChange() noexcept;
  /// The load's parameter update when SubSystemParameterSetsWouldChange is false: the sub-systems' updates, the
  /// change events around a reported change (the own list stays bound through them), and RefreshParameters, so an
  /// unchanged list keeps its entries. [main thread]
  void RefreshParametersAfterLoading();
  /// Rebuilds the parameter set under the root's own, busy and processing locks, in that order, with the root's
  /// AutomationBlockCount raised (it never ends below 0); with `showChanges` the replacement log is emptied first
  /// and shown afterwards. [main thread]
  void RequestUpdateParameterSet(bool showChanges);
  virtual void UpdateParameterSetRecursive() { RequestUpdateParameterSet(false); }
  /// Prepends `text` (when given) to the root record's replacement log; shows the log titled "Parameter replacement
  /// log" when `show`, an editor control exists, the window is displayed and ShowMappingChanges is set; empties a
  /// log that was not empty in every case. [main thread]
  void DisplayMappingChanges(bool show, MStringT<60>* text);
  /// The topmost plug-in (following the parents).
  MAudioPlugin& GetRootPlugin() noexcept;
  /// The parent's path, " - " and this plug-in's ID; the ID alone without a parent.
  MStringT<60> GetIDUpToRootPlugin() override;
  /// Keeps the modulators of one plug-in tree on one phase: the first caller of a block publishes its phase and
  /// rate in record `index`, later callers adopt them. True when the caller's rate changed and it adopted the
  /// published one. [audio thread; no lock, no allocation]
  static bool SynchronizePhase(MPluginShared& shared, int index, double& phase, double& rate, int samples) noexcept;

  // ==== Sub-plug-ins ==============================================================================================
  // A host (the modular host, a multiband plug-in) links each plug-in it creates to itself before use: the
  // sub-plug-in shares the host's window record (and, unless it brought its own instrument settings, the root record
  // and instrument settings), processes every channel it is handed, reaches the host through chained events and,
  // when routed, receives its MIDI.
  /// Links `sub` to this host and initialises it: parent, records, sub-plug-in flag and undo hold, the inherited
  /// switches (one input bus unless KeepSubPluginSideChain), channel mode "Surround", InitializePlugin and
  /// AfterInitializePlugin, the host's locks flag, the chained events (latency only with `chainLatencyEvents`) and,
  /// with RouteMIDIToSubPlugins, the host's MIDI routed to it. While this host holds its reinitialisation over an
  /// empty list and exposes its sub-plug-ins' parameters, `sub`'s list is left empty: its own load or this host's
  /// rebuild fills it. [main thread, before `sub` is processed; allocates]
  void PrepareSubPlugin(MAudioPlugin& sub, bool chainLatencyEvents);
  /// With ExposeSubPluginParameters: registers `sub`'s parameters in this host under `section` as relayed entries
  /// (only its multi-parameters and Bypass with ExposeMultiParametersOnly); `hide` takes them from the host's
  /// automation (Bypass keeps its flag). [main thread, during the host's registration; allocates]
  void AddSubPluginParameters(MAudioPlugin& sub, MStringT<60> section, bool hide);
  /// Hands this host's channel layout, processing rate and offline flag down to `sub`; with `setup`, sets it up.
  /// [main thread, during the host's set-up]
  void SetupSubPlugin(MAudioPlugin& sub, bool setup);
  /// Passes the request up to the root, where it ends.
  virtual void UpdateModularStructures();
  /// Appends the value parameters of the plug-in's multi-parameters, in list order. [main thread]
  virtual void GetMultiParameterParameters(MPointerList<MParameter, 0>& list);
  /// Leaves the parent's MIDI list, then the base's destruction of the parameter set; harmless when repeated.
  void DestroyPlugin() override;
  /// A sub-plug-in's events passed on to this host's own.
  void OnSubPluginParameterSetChange(MOnNotifyParams& params) { OnParameterSetChange.ExecuteImmediately(params); }
  void OnSubPluginLatencyChange(MOnNotifyParams& params) { OnLatencyChange.ExecuteImmediately(params); }
  void OnSubPluginMaxBlockSizeChange(MOnNotifyParams& params) { OnMaxBlockSizeChange.ExecuteImmediately(params); }

  // ==== Controller targets ========================================================================================
  using MParameterAccess = MPluginParameterAccess;
  using MParamLockParameter = MPluginParamLockParameter;
  using MMultiParameterItem = MPluginMultiParameterItem;
  using MLFOParameter = MPluginLFOParameter;
  template<class T>
  using MParameterAccessSetT = MPluginParameterAccessSetT<T>;
  /// The dependent list of multi-parameter `index` (0-based), or null outside the list. [main thread]
  virtual MDependentList* GetMultiParameterDependents(int index);
  /// Empties every multi-parameter's dependent list, then lists each owner of an expression target in the lists of
  /// the multi-parameters that target reads or is. [main thread]
  void RebuildMultiParameterDependents();
  /// The edited ratio of multi-parameter `index`, 0 outside the list. [audio thread; no allocation]
  virtual double GetMultiParameterValue(int index) const noexcept;

private:
  /// A selector stored as its factor (written unless 1; loaded through OversamplingIndexOfFactor, marked changed).
  void StoreOversamplingChoice(MXmlStore& store, char const* key, MParameterEnumT<MOversamplingFactor>& choice);
  void StereoModeIn(float** in, float** out, int n, int mode);
  void StereoModeOut(float** in, float** out, int n, int mode);
  // The parts of Full_Process_Blocks a usual block skips, each with its pointer arrays in a frame of its own: a
  // stereo mode around the pieces, the surround mode's packing of enabled channels, the pieces themselves (one piece
  // when nothing is pending, else Full_Process_Split cuts them) and the audition of differences.
  [[gnu::noinline]] void Full_Process_StereoMode(float** in, float** out, int n, int mode);
  [[gnu::noinline]] void Full_Process_Packed(float** in, float** out, int n);
  void Full_Process_Pieces(float** in, float** out, int n);
  [[gnu::noinline]] void Full_Process_Split(float** in, float** out, int n);
  [[gnu::noinline]] void Full_Process_Audition(float** in, float** out, int n);
  // The same for the chain around them: the host's unprocessed channels, the private input copy, oversampling and
  // the dry delays' filling. Full_Process_Chain runs the blocks (oversampled or not) and what follows them on the
  // `processed` channels of the first bus.
  [[gnu::noinline]] void Full_Process_Unprocessed(float** in, float** out, int n, int hostChannels);
  [[gnu::noinline]] void Full_Process_CopiedInputs(float** in, float** out, int n);
  void Full_Process_Chain(float** in, float** out, int n, int processed);
  [[gnu::noinline]] void Full_Process_Oversampled(float** in, float** out, int n);
  [[gnu::noinline]] void Full_Process_FillDryDelays(float** in, int n);
  std::atomic<std::uint8_t> m_editorRequests{0};
  std::unique_ptr<MAudioOversampling> m_oversampling;
  /// The custom data InstallCustomData took over.
  std::unique_ptr<MCustomPluginData> m_ownedCustomData;
  MList<MAudioOversampling::State> m_oversamplingStates;
  std::atomic<bool> m_deferredLatencyReport{false};

public:
  ~MAudioPlugin() override;

  // ==== Load report ===============================================================================================
  /// Appends `message` to the root record's load errors, a blank line apart from earlier ones; the first message of
  /// a report also sets the report's context. [main thread; allocates]
  void AddLoadErrorMessage(MStringT<60> const& message, MStringT<60> const& context);

  // ==== Output peak for a host's meter ============================================================================
  /// For a host that meters a block's outputs: with `wanted` set the output guard notes what it wrote to bus 0, the
  /// array it limited (`outputs`, its first `channels` channels) and the largest magnitude there, so the meter need
  /// not scan them again. The host sets `wanted` and clears `outputs` before the call: a block without the guard
  /// (asleep, passing dry, an exception) leaves `outputs` null.
  struct GuardPeakRecord
  {
    bool wanted = false;
    float** outputs = nullptr;
    int channels = 0;
    float peak = 0.0f;
  } GuardPeak;
  /// Set by a host that holds this plug-in's busy and processing locks on the audio thread for all pieces of its
  /// block (HoldForPieces), cleared before it gives them back: the plug-in's blocks meanwhile do not enter them
  /// again. Beside the guard record, which the host writes before each block too. [audio thread]
  bool LocksHeldByHost = false;
};
