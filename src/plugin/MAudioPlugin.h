#pragma once

// MAudioPlugin: the plug-in class that hosts create and every effect module derives from. So far its library-wide
// data, the defaults of its virtual operations that later parts of the core override, the headless editor
// operations (no editor exists yet: they only keep the window record's state) and the start of the whole-state
// store on top of the parameter registry.

#include "audio/MAudioOversampling.h"
#include "audio/MDelay.h"
#include "parameters/MParameterBool.h"
#include "plugin/MAudioPluginBase.h"
#include "plugin/MAudioPluginHostInfo.h"
#include "plugin/MChannelMode.h"
#include "plugin/MInstrumentSettings.h"

#include <atomic>
#include <cstdint>
#include <memory>

class MPolyTunerViewWithProcessors;
class MSpectralAnalyzerSlot;
struct MVoiceInfo;

/// A module's per-voice data, passed through the voice calls.
class MVoiceData
{
public:
  virtual ~MVoiceData() = default;
  /// Gives the data back; nothing here.
  virtual void Release() {}
};

class MAudioPlugin : public MAudioPluginBase
{
public:
  /// The product data of a custom plug-in: analyzers and tuner views the editor feeds.
  struct MCustomPluginData
  {
    static constexpr int SlotCount = 16;
    /// Whether analyzers are present.
    std::atomic<bool> Active{false};
    /// Guards the slots; the audio thread only tries it.
    MLock Lock;
    /// Optional analyzer and tuner view of each slot; not owned here.
    MSpectralAnalyzerSlot* Analyzers[SlotCount] = {};
    MPolyTunerViewWithProcessors* Tuners[SlotCount] = {};
  };

  /// MAudioPluginBase(params); points the plug-in to the library's default instrument settings.
  /// [host threads; allocates]
  explicit MAudioPlugin(MPluginCreateParams const& params);
  ~MAudioPlugin() override = default;

  /// Saves or loads the plug-in's state on the store's current item: first, as MPlugin::Store, the "#" marker and
  /// every registered storable parameter, then the rest of the plug-in's state (none yet). Takes no lock of its own:
  /// callers hold the plug-in's locks. [main or host thread; allocates]
  void Store(MXmlStore& store) override;

  // ---- Editor (headless: no window exists) ---------------------------------------------------------------------
  /// Sets the window-displayed byte of the root record. [main thread]
  void SetPluginWindowDisplayed(char displayed) { GetRootRecord().SetWindowDisplayed(displayed); }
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
  /// Voices: no voice data; creation succeeds; release, stop, restart and kill do nothing. [audio thread]
  virtual MVoiceData* AllocateVoice(MVoiceData*) { return nullptr; }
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
  virtual void GetRequiredFileList(MStringList&) {}
  virtual bool SelectSample(MStringT<60> const&, MStringT<60> const&) { return false; }
  virtual void GetMissingFileList(MStringList&) {}

  /// The plug-in as an item of a list of plug-ins: its display name. [main thread; allocates]
  MContent GetContent(MListBox& list, MListItemState::Set state) override;

  /// The instrument settings the plug-in uses (the library's defaults until a host gives its own).
  MInstrumentSettings const* InstrumentSettings;
  /// The custom plug-in data, when the product has any; not owned.
  MCustomPluginData* CustomData = nullptr;

  // ---- Features: the least the processing chain reads (the plug-in features work completes them) ---------------
  /// StructureFlags bit: the plug-in's processing reports gain reduction.
  static constexpr std::uint64_t ReportsGainReduction = std::uint64_t(1) << 5;
  /// HostingFlags bits: collect gain reports for the meters.
  static constexpr std::uint64_t GainReportBits = (std::uint64_t(1) << 44) | (std::uint64_t(1) << 45);
  /// FeatureSwitches bits.
  static constexpr std::uint64_t HasSynchronizePhase = std::uint64_t(1) << 22;
  static constexpr std::uint64_t SleepOnSilenceSupported = std::uint64_t(1) << 34;
  static constexpr std::uint64_t SleepOnSilenceAvailable = std::uint64_t(1) << 35;
  std::int32_t MinChannels = 1;
  std::int32_t MaxChannels = 8;
  std::uint64_t StructureFlags = 0x5303008;
  std::uint64_t HostingFlags = 0x41e15281e14;
  std::int32_t MaxMeterChannels = 8;
  std::uint64_t FeatureSwitches = 0xe370b9d78;
  std::int32_t OversamplingFactor = 1;
  /// The plug-in's bypass switch (read once per block without a lock).
  MParameterBool Bypass;
  /// One-byte settings read by the chain.
  char AGC = 0;
  char Limiter = 0;
  char AuditionDifference = 0;
  char SmartBypass = 1;
  char EnableLatencyReporting = 1;
  char SleepOnSilence = 1;
  /// The plug-in that hosts this one; null for a top-level plug-in. Not owned.
  MAudioPlugin* Parent = nullptr;
  bool HasFeatureSwitch(std::uint64_t bit) const noexcept { return (FeatureSwitches & bit) != 0; }

  // ---- Set-up: channel configuration, latency and the delay lines (the least the chain needs; the set-up work
  // completes it) ---------------------------------------------------------------------------------------------------
  /// Locks (busy, then processing, exclusively) and runs Setup_Locked; nothing while the host rate is below 1.
  /// [main thread; allocates]
  virtual void Setup();
  /// Channel configuration, limiter, oversampler, latency delays, scratch reservations, then the base's set-up.
  /// [main thread, under the set-up locks; allocates]
  void Setup_Locked() override;
  /// Sizes the delay lists for the plain and full latency. [main thread, under the set-up locks; allocates]
  void InitLatencyDependentSubSystems();
  /// Internal maximum block = the host maximum (at least 1), capped by the channel count. [main thread]
  virtual void UpdateMaxBlockSize();
  /// Full latency in host samples: GetLatency()/factor plus the oversampler's. [main thread]
  int GetFullLatency();
  double HostSampleRate = 0.0;
  /// Channels per bus the host connects (A) and the chain processes (B ≤ A).
  std::int32_t HostChannels = 2;
  std::int32_t ProcessingChannels = 2;
  char Offline = 0;
  MChannelMode::Enum ChannelMode = MChannelMode::LeftRight;
  std::int32_t EffectiveChannelMode = 0;
  std::int32_t ModeChannels = 2;
  std::int32_t EnabledChannelCount = 2;
  /// Surround: per-channel enabled bytes and output gains (MaxChannels entries each).
  MStaticList<char, 0> SurroundEnabled;
  MStaticList<double, 0> SurroundGains;
  std::int32_t HostMaxBlockSize = 1024;
  std::int32_t MaxBlockSize = 1024;
  /// GetLatency() at the last set-up; the full latency (host samples) at the last set-up.
  std::int32_t PlainLatency = 0;
  std::int32_t FullLatency = 0;
  /// Samples until a pending latency report is due; negative: none pending. [main thread sets, audio counts]
  std::atomic<std::int32_t> LatencyReportCountdown{-1};
  MList<MDelay<float>, 0> UnprocessedChannelDelays;
  MList<MDelay<float>, 0> ChannelModeDelays;
  MList<MDelay<float>, 0> AuditionDelays;
  MList<MDelay<float>, 0> DryDelays;
  std::unique_ptr<MAudioOversampling> Oversampler;
  MList<MAudioOversampling::State, 0> OversamplingStates;
  /// Safety limiter: active flag, envelope weights, attack and release coefficients, decay factor and the
  /// per-channel (envelope, gain) pairs.
  char LimiterActive = 0;
  double LimiterA = 1.0;
  double LimiterB = 0.0;
  double LimiterAttack = 0.99773499530692;
  double LimiterRelease = 0.99977326833789;
  double LimiterDecay = 0.0;
  MStaticList<double, 0> LimiterState;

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
  void Full_Process_Bypass(float** in, float** out, int n, bool useDelays);
  /// Silence detection; true once the plug-in fell asleep. [audio thread]
  bool IsFinished(float** in, float** out, int n);
  /// The output ceiling as a linear factor, negative for none.
  virtual double GetCeiling() { return -1.0; }
  /// Feeds gain reports to meters; nothing here. [audio thread]
  virtual void ProcessGainReport(MAudioPlugin* plugin, float** buffers, int n, int channels)
  {
    (void)plugin;
    (void)buffers;
    (void)n;
    (void)channels;
  }
  /// Whether the sleep check applies (library switch, setting, availability, no parent). [audio thread]
  bool IsSleepCheckActive() const noexcept;
  /// Takes the latency report request the audio thread raises when the countdown runs out. [main thread]
  bool TakeLatencyReportRequest() noexcept { return m_latencyReportRequest.exchange(false, std::memory_order_acq_rel); }
  /// Scratch blocks the chain holds at once for a block of `samples` (set-up reserves them). [main thread]
  void ReserveProcessingScratch(int samples);
  /// Sleeping state (the base's Sleeping byte), silence countdown and tail stage.
  bool IsSleeping() const noexcept { return Sleeping != 0; }
  std::int32_t SilenceCountdown = 0;
  bool TailStage = false;
  /// Length of the current (after the block: the previous) block, previous position.
  std::int32_t CurrentBlockLength = 0;
  double PreviousPosition = -1.0;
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
  /// Interpolation steps and modulation flags of the block (PreProcessAudioInitial).
  std::int32_t InterpolationStep = 1024;
  std::int32_t HighResolutionStep = 1024;
  bool LFOActive = false;
  bool MultiParameterInterpolation = false;
  bool MultiParameterMeter = false;
  /// The audition scratch (set-up sizes it).
  MStaticList<float, 0> AuditionScratch;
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

private:
  void ApplyLimiter(float** out, int n, int channels);
  void StereoModeIn(float** in, float** out, int n, int mode);
  void StereoModeOut(float** in, float** out, int n, int mode);
  std::atomic<bool> m_latencyReportRequest{false};
  std::atomic<std::uint8_t> m_editorRequests{0};
};
