#pragma once

// MAudioPlugin: the plug-in class that hosts create and every effect module derives from. So far its library-wide
// data, the defaults of its virtual operations that later parts of the core override, the headless editor
// operations (no editor exists yet: they only keep the window record's state) and the start of the whole-state
// store on top of the parameter registry.

#include "plugin/MAudioPluginBase.h"
#include "plugin/MAudioPluginHostInfo.h"
#include "plugin/MInstrumentSettings.h"

#include <atomic>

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
  /// every registered storable parameter, then "Version" (unless Basic) and the advanced settings; a load ends with
  /// the interpolation reset request and the set-up. Takes no lock of its own: callers hold the plug-in's locks.
  /// [main or host thread; allocates]
  void Store(MXmlStore& store) override;

  // ---- Feature words and the parent (least form; the registry's structure work owns and extends them) ----------
  enum StructureFlag : std::uint32_t
  {
    /// A basic variant without sub-systems.
    Basic = 0x001,
    /// The plug-in takes MIDI input.
    SubSystemsCreated = 0x002,
    /// Set at the end of InitializePlugin.
    Initialized = 0x100,
    /// Set while the state is saved or loaded.
    StoreInProgress = 0x200,
  };
  std::uint32_t StructureFlags = 0x5303008;
  /// The host plug-in of a sub-plug-in; null for a topmost plug-in. Not owned.
  MAudioPlugin* Parent = nullptr;

  // ---- Whole-state save and load --------------------------------------------------------------------------------
  /// The library's version as stored under "Version": major × 65536 + minor × 256.
  static constexpr std::int32_t MVersionInt = 133120;
  /// The plug-in whose parent is null, following parents from this one.
  MAudioPlugin& GetTopmost() noexcept;
  /// The locked save or load of the whole state through StorePluginSettings. Loading takes, in this order, the lock
  /// owner's own lock (when the plug-in uses the topmost plug-in's locks), the busy and the processing lock, all
  /// exclusive and waiting, and throws MException "Could not acquire lock." when one fails. While it runs the
  /// host's changes are ignored and nothing is sent; a load keeps undo by recording one step first (`resetUndo`
  /// false) or clears the history (true). The outermost load runs LoadUpdate and LoadUpdateGUI once
  /// (`updateAfterLoad`) and reports missing resources once. [main or host thread; allocates]
  void PerformStoreAndUpdate(MXmlStore& store, char resetUndo, char updateAfterLoad);
  /// A sub-plug-in's state inside its host's tree: stored as a whole state (the root's preset mark cleared for the
  /// call) unless the tree carries the sub-plug-in preset mark. [main thread]
  void StoreAndUpdateSubPlugin(MXmlStore& store);
  /// "MaxLFOBlockSize" (not from presets), "SampleAccurateEvents" and "MIDIThru" (a plug-in that takes MIDI).
  void StoreAdvancedSettings(MXmlStore& store);
  /// After a load of the topmost, initialised plug-in: set-up and the editor refresh. [main thread]
  void LoadUpdate() override;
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

  /// The host information shown when the topmost plug-in has none: five empty texts.
  static constinit MAudioPluginHostInfo const HostInfoEmpty;
  /// The library's instrument settings: note n at 440 · 2^((n − 69)/12) Hz.
  static constinit MInstrumentSettings const DefaultInstrumentSettings;
};
