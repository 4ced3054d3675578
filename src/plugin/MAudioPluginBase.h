#pragma once

// MAudioPluginBase: the plug-in core between MPlugin and the full plug-in. It holds the transport, the bus layout,
// the sample rate and meter coefficients, the plug-in's events (bound to its own handlers at construction), the
// MIDI processor (whose transport record is the plug-in's current transport: unknown, −1, after construction and
// set-up, overwritten per block by the processing chain), the parameter registry (the host automation list in the order of AddParameter calls, its ordering and numbering,
// InitializeParameters), the base flag byte and the gain ramp applied to a block (ProcessGain). Host automation
// requests, the MIDI processor, undo and interpolation records come with their own parts of the core.
//
// Threads: construction, set-up, registration and the parameter-set handlers run on the main thread (or the host's
// set-up thread) under the plug-in's locks; the audio thread reads the registry and the coefficients only while it
// holds the processing lock, so it never meets a half-built registry. The base flag byte and the automation block
// count are atomic.

#include "audio/MMIDI.h"
#include "kernel/MEvent.h"
#include "kernel/MHashMap.h"
#include "kernel/MStringList.h"
#include "parameters/MParameterGain.h"
#include "plugin/MPlugin.h"
#include "values/MValueUnits.h"

#include <atomic>
#include <cstdint>

class MAudioPluginInterface;
class MControl;
class MParameter;
class MParameterDoubleBase;

/// The map from a parameter to its index in the registry: buckets chosen by (a ^ a >> 7) & mask of the address's
/// low 32 bits, each kept sorted by address with 4 entries inline; a parameter added twice keeps two entries.
using MParameterMap =
    MHashMapBaseT<MHashMapItemT<MStaticListItem<MPtr<MParameter, false>>, MStaticListItem<MExtendedType<int>>, 0>>;

class MAudioPluginBase : public MPlugin, public MMIDIProcessor, public MParameterRegistry
{
public:
  /// Bits of the base flag byte.
  enum BaseFlag : std::uint8_t
  {
    /// InitializeParameters fills the registry only while this is set.
    RegistrationEnabled = 0x01,
    /// Set at construction.
    BaseFlag1 = 0x02,
    /// Interpolation reset request, consumed at the next block (Panic and state loading set it).
    InterpolationResetRequest = 0x04,
    /// Holds parameter re-initialisation: OnParameterSetChangeAfter does nothing while it is set.
    HoldReinitialisation = 0x08,
  };

  /// MPlugin(params) and the members' construction values; records the creation time (the absolute time in
  /// milliseconds, truncated), points its own record's MIDI generator at itself, sets the undo hold counter to 1
  /// and binds OnSetupGUI, OnPrepareGUI, OnPanic, OnParameterSetChange and OnParameterSetChangeAfter to their
  /// handlers. [host threads; allocates]
  explicit MAudioPluginBase(MPluginCreateParams const& params);
  /// Clears the registry (its exceptions are swallowed), then the members.
  ~MAudioPluginBase() override;

  // Both bases answer IsEnabled: the list-box item with a list, the MIDI processor without.
  using MPlugin::IsEnabled;
  using MMIDIProcessor::IsEnabled;

  // ---- Registry ------------------------------------------------------------------------------------------------
  /// Appends `parameter` to the host automation list under the host name AppendSectionName(section,
  /// GetParameterName(1)); a parameter without an owner becomes this plug-in's. [main thread; allocates]
  void AddParameter(MParameter& parameter, MStringT<60> section) override;
  /// Moves the HostAutomatable parameters to the front of the list (keeping their order) and counts them as host
  /// parameters, writes each entry's index into the parameters this plug-in owns and sets SeparateChange on every
  /// entry, then binds the automaton of each entry. [main thread]
  void InitializeParameters(char);
  /// Under the own lock: host parameter count 0, InterpolationClear, the parameter map and the host list emptied
  /// (storage released). Swallows every exception: an MException silently, any other reported as "SYSTEM
  /// EXCEPTION! MAudioPluginBase::ClearParameters". [main thread, under the busy and processing locks]
  void ClearParameters() noexcept;
  /// Entries of the host list. [main thread]
  int GetAutomationCount() const noexcept override { return m_automation.GetCount(); }
  /// The parameter of entry i. [any thread once the list is built]
  MParameter* GetAutomationParameter(int i) const noexcept override { return m_automation[i]; }
  /// The host name of entry i. [main thread]
  MStringT<60> const& GetAutomationName(int i) const noexcept { return m_names[i]; }
  /// The number of host parameters counted by InitializeParameters.
  int GetHostVisibleCount() const noexcept { return m_hostVisibleCount; }
  /// The registry's parameter map (filled by the lookups that use it; emptied by ClearParameters).
  MParameterMap& GetParameterMap() noexcept { return m_parameterMap; }
  /// The registry's own lock, taken before the busy lock when several are needed.
  MLock& GetOwnLock() noexcept { return m_ownLock; }

  /// Multiplies sample i of each of `channelCount` channels of `count` samples by start + i × step of `gain`'s ramp
  /// (ProcessGainParameter with `scale`): by start alone when |step| < 1e-10, not at all when start is also within
  /// 1e-10 of 1. [audio thread; no allocation]
  void ProcessGain(MParameterDoubleBase& gain, float** channels, int channelCount, int count, double scale);

  // ---- Block gain, pan, dry/wet and widening -------------------------------------------------------------------
  // On the BaseChannelCount channels of arrays of channel pointers, `count` samples; a parameter ramps over the
  // block when its processing value differs from its previous value by 1e-10 or more, and the previous value then
  // takes the processing value. `add` adds the result into the output instead of replacing it.
  // [audio thread; no allocation]
  using MPanParameter = MParameterDoubleT<MValuePanorama, double>;
  using MPanLawParameter = MParameterGainT<MValueGainCO>;
  using MMixParameter = MParameterDoubleT<MValuePercents, double>;
  using MWidthParameter = MParameterDoubleT<MValueWidening, double>;

  /// In place on the base channels.
  void ProcessGain(MParameterDoubleBase& gain, float** channels, int count, double scale);
  /// in × gain into out: a ramp, a constant factor, or a copy (nothing when in is out) at exactly 1; with `add`
  /// nothing is added at a gain of 0.
  void ProcessGain(MParameterDoubleBase& gain, float** in, float** out, int count, double scale, bool add);
  /// One channel with an explicit ramp, sample i × (start + i × step).
  void ProcessGainSingleChannel(float* in, float* out, int count, double start, double step, bool add);
  void ProcessGainSingleChannel(MParameterDoubleBase& gain, float* in, float* out, int count, double scale, bool add);
  /// Gain and panorama together on two channels; `panOffset` is added to the pan value. Other channel counts: gain.
  void ProcessGainPan(MParameterDoubleBase& gain, MPanParameter& pan, float** in, float** out, int count, double scale,
                      double panOffset, bool add);
  /// Panorama −1 (left) .. +1 (right) of a stereo pair; a change ramps and ends inside −1..+1.
  void ProcessPan(MPanParameter& pan, float* inLeft, float* inRight, float* outLeft, float* outRight, int count,
                  bool add);
  /// With a pan law in dB: a hard-panned signal is scaled by 10^((law − 6)/20), the centre is unchanged; +6 dB is
  /// the plain law. The law itself does not ramp.
  void ProcessPan(MPanParameter& pan, MPanLawParameter& law, float* inLeft, float* inRight, float* outLeft,
                  float* outRight, int count, bool add);
  /// wet := wet × w + dry × d, mix 1 = all wet: w, d = sin, cos of mix × π/2 (equal power) or mix, 1 − mix; a
  /// change ramps sample by sample.
  void ProcessDryWet(MMixParameter& mix, float** dry, float** wet, int count, bool equalPower);
  /// Channels 0 and 1 in place: the mid kept, the side scaled by width + 1 (−1 mono, 0 unchanged); equal power also
  /// keeps the total power.
  void ProcessWidening(MWidthParameter& width, float** channels, int count, bool equalPower);
  /// Copies each base channel whose input and output differ.
  void CopySourceToDestination(float** in, float** out, int count);
  /// Clears each base output channel.
  void ZeroDestination(float** out, int count);

  // Meters: the shown value follows a level with a fall-back over `count` samples (MeterDecay, MeterFall), is
  // written as edited and processing value, and the meter's OnEditedDeferred is raised once on the global processor
  // (one pending call per meter however many blocks pass before the GUI drains it). [audio thread; no allocation]
  using MVolumeMeter = MParameterVolumeSqrT<MValueVolumeSqr>;
  using MDecibelMeter = MParameterGainT<MValueGainCO>;
  /// max(old × decay^count, level), within the range: rises at once, falls with a one-second time constant.
  void UpdateMeterParameter(MVolumeMeter& meter, double level, int count);
  /// max(old − count × fall, level) in dB, within the range: falls by 40 dB per second.
  void UpdateMeterParameter(MDecibelMeter& meter, double level, int count);
  /// Gain reduction in dB from a gain factor: a deeper reduction shows at once, the reduction recovers with a
  /// one-second time constant.
  void UpdateMeterGRParameter(MDecibelMeter& meter, double gain, int count);

  // ---- Life cycle ----------------------------------------------------------------------------------------------
  /// InitializeParameters(1). [main thread]
  void InitializePlugin() override;
  /// Empties the own parameter list and clears the registry; harmless when repeated. [main thread]
  void DestroyPlugin() override;
  /// With the plug-in's locks held: transport unknown (−1, 4/4, flags cleared); meter decay exp(−1/fs) and fall
  /// rate 40/fs, both 0 when |fs| < 1e-10; InitializeByEdited on every registry entry's parameter and
  /// CopyValueToPrevious on every own parameter; InterpolationClear; the change request; OnSetupGUI queued once on
  /// the global processor (two calls before the GUI tick leave one pending). [main thread]
  virtual void Setup_Locked();
  /// SetupGUI of every own parameter, then PrepareGUI. [main thread]
  virtual void SetupGUI();
  virtual void PrepareGUI() {}
  /// Sets the interpolation reset request. [any thread]
  virtual void Panic();
  /// Under the processing lock (exclusive, waiting): the interpolation sub-block length and end-of-block flag 0.
  void InterpolationClear();
  /// Creates the root record's feedback state once (15 empty slots). [main thread; allocates]
  void InitFeedback();

  // ---- Defaults of the virtual operations ----------------------------------------------------------------------
  virtual int GetCurrentOutputBusCount() { return OutputBuses; }
  virtual void HostInfoChanged() {}
  virtual void ProgramChange(int program, int channel)
  {
    (void)program;
    (void)channel;
  }
  /// The plug-in's own processing of one piece; nothing here. [audio thread]
  virtual void ProcessBasicPlugin(float** in, float** out, int samples)
  {
    (void)in;
    (void)out;
    (void)samples;
  }
  virtual void ProcessUpdate() {}
  /// Samples of latency; 0. Samples of tail; −1 (unknown).
  virtual int GetLatency() { return 0; }
  virtual int GetTailSamples() { return -1; }
  virtual void ProcessSpace(int) {}
  virtual bool GetKeyName(int, int, MStringT<60>&) { return false; }
  virtual void DestroyVoices() {}
  virtual bool UpdateParameterSet() { return false; }
  virtual void PostProcessParameters() {}
  /// InitializeParameters(1).
  virtual void InitializeParametersAfterChange() { InitializeParameters(1); }
  virtual void UpdatePluginParameterAssociations() {}
  virtual bool IsParameterUsed(int) { return true; }
  virtual bool IsParameterAttached(MParameter&) { return false; }
  virtual bool IsRandomParameterAllowed(int) { return true; }
  virtual void ProcessParameterTouch(int, double) {}
  virtual bool ProcessParameterRClick(int, MControl&) { return false; }
  /// Sends a MIDI message to the host at a sample offset of the current block; nothing here. [audio thread]
  void GenerateMIDIEvent(int offset, char* data) override
  {
    (void)offset;
    (void)data;
  }
  /// The MIDI processor's own handling (forwarding to the sub-processors). [audio thread]
  void ProcessProgramChange(int offset, double time, char channel, char program) override
  {
    MMIDIProcessor::ProcessProgramChange(offset, time, channel, program);
  }

  // ---- Event handlers ------------------------------------------------------------------------------------------
  void OnSetupGUIHandler(MOnNotifyParams&) { SetupGUI(); }
  void OnPrepareGUIHandler(MOnNotifyParams&) { PrepareGUI(); }
  void OnPanicHandler(MOnNotifyParams&) { Panic(); }
  /// Busy lock, then processing lock, exclusively and waiting; ClearParameters; DestroyVoices. The locks are left
  /// when an exception passes. [main thread]
  void OnParameterSetChangeHandler(MOnNotifyParams&);
  /// Nothing while HoldReinitialisation is set; otherwise the two locks as above and
  /// InitializeParametersAfterChange. [main thread]
  void OnParameterSetChangeAfterHandler(MOnNotifyParams&);

  // ---- Base flag byte ------------------------------------------------------------------------------------------
  std::uint8_t GetBaseFlags() const noexcept { return m_baseFlags.load(std::memory_order_relaxed); }
  bool HasBaseFlag(std::uint8_t flag) const noexcept { return (GetBaseFlags() & flag) == flag; }
  void SetBaseFlag(std::uint8_t flag, bool on) noexcept
  {
    if (on)
      m_baseFlags.fetch_or(flag, std::memory_order_relaxed);
    else
      m_baseFlags.fetch_and(std::uint8_t(~flag), std::memory_order_relaxed);
  }

  // ---- Members -------------------------------------------------------------------------------------------------
  /// The host interface bound to the plug-in; not owned.
  MAudioPluginInterface* HostInterface = nullptr;
  /// Meter coefficients of the sample rate (set-up).
  double MeterDecay = 0.0;
  double MeterFall = 0.0;
  /// Set-up flags: bit 1 set (set-up sets it again, processing clears it).
  std::uint8_t SetupFlags = 0x02;
  /// Bus layout.
  std::int32_t ChannelsPerBus = 2;
  std::int32_t InputBuses = 1;
  std::int32_t CurrentInputBuses = 1;
  std::int32_t OutputBuses = 1;
  std::int32_t BusSetting1 = 1;
  std::int32_t BusSetting2 = -1;
  char MIDIThru = 0;
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnParameterSetChange;
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnParameterSetChangeAfter;
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnMaxBlockSizeChange;
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnLatencyChange;
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnSetupGUI;
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnPrepareGUI;
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnPanic;
  /// Channels the plug-in's own processing handles.
  std::int32_t BaseChannelCount = 1;
  double SampleRate = 0.0;
  /// Filled by the spectral modules at set-up.
  double SpectralSettings[2] = {0.0, 0.0};
  std::int32_t SpectralLengths[2] = {0, 0};
  /// While above 0 the plug-in sends no values to the host and the adapters ignore host changes.
  std::atomic<std::int32_t> AutomationBlockCount{0};
  /// Set-up sets it to 20 ms worth of samples.
  std::int32_t EditorEventPosition = 0;
  char Sleeping = 0;
  char SampleAccurateEvents = 1;
  /// A host sample offset times the factor plus the offset is a processing position.
  std::int32_t SchedulingFactor = 1;
  std::int32_t SchedulingOffset = 0;
  /// Milliseconds of the absolute time at construction.
  std::int64_t CreationTime = 0;
  /// The interpolation sub-block length and end-of-block flag.
  std::int32_t InterpolationSubBlock = 0;
  char InterpolationEndOfBlock = 0;
  /// Undo hold counter: 1 at the end of construction.
  std::atomic<std::int32_t> UndoHold{0};

  /// Set while an undo or redo step is applied (library-wide).
  static constinit std::atomic<std::int32_t> UndoInProgress;

protected:
  /// Binds the automaton of entry `index` to its parameter's events; the host interface fills it in.
  virtual void BindAutomaton(int index) { (void)index; }

private:
  MPointerList<MParameter, 0> m_automation;
  MStringList m_names;
  int m_hostVisibleCount = 0;
  MParameterMap m_parameterMap;
  MLock m_ownLock;
  std::atomic<std::uint8_t> m_baseFlags{RegistrationEnabled | BaseFlag1};
};
