#pragma once

// MAudioPluginVST3Adapter: one VST3 host instance. A single object is component, audio processor and edit
// controller at once (no connection point between two halves); every face shares one atomic reference count and
// forwards to one implementation, and the object drives exactly one plug-in through MAudioPluginInterface.
//
// Threads: the host's main thread calls the controller, set-up, activation and state entries, and pumps the due
// timers at their start; the audio thread calls process. They meet only on two small locks held for copies into
// reserved storage: PendingParamLock (values the host set since the last block) and MIDIOutLock (MIDI the plug-in
// produced). process only tries them and leaves the work for the next block when they are busy, so it never waits.

#include "kernel/threads/MLock.h"
#include "platform/vst3/MVst3Objects.h"
#include "plugin/MAudioPluginInterface.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class MAudioPlugin;

class MAudioPluginVST3Adapter : public MVst3::IEditController,
                                public MVst3::IEditController2,
                                public MVst3::IUnitInfo,
                                public MVst3::IComponent,
                                public MVst3::IAudioProcessor,
                                public MVst3::IMidiMapping,
                                public MVst3::ChannelContext::IInfoListener,
                                public MAudioPluginInterface
{
public:
  using tresult = MVst3::tresult;
  using int32 = MVst3::int32;
  using uint32 = MVst3::uint32;
  using ParamID = MVst3::ParamID;
  using ParamValue = MVst3::ParamValue;

  /// Parameter ids beyond the host parameters.
  static constexpr ParamID ProgramListId = 32766;
  static constexpr ParamID BypassId = 32767;
  static constexpr ParamID FirstControllerId = 10000;
  static constexpr int ControllersPerChannel = 130;
  static constexpr int ProgramCount = 128;
  /// MIDI events the output queue holds between two process calls; more are dropped and counted.
  static constexpr int MIDIOutCapacity = 1024;
  /// The largest state a host may hand to setState.
  static constexpr std::int64_t MaxStateBytes = std::int64_t(256) << 20;
  /// Bits of the plug-in's structure word the adapter reads.
  static constexpr std::uint32_t TakesMIDIInput = 2;
  static constexpr std::uint32_t ProducesMIDIOutput = 4;

  /// One value the host set with setParamNormalized since the last process call.
  struct setParamNormalizedInstance
  {
    ParamID ParameterID = 0;
    double NormalizedValue = 0.0;
  };

  /// Binds the plug-in (SetPlugin, which runs its initialisation). The adapter owns it from here on; the count
  /// starts at 1 for the creator. [main thread; allocates]
  /// `bound` (when given) turns true once the interface owns the plug-in: a constructor that throws before that
  /// leaves it to the caller.
  explicit MAudioPluginVST3Adapter(MAudioPlugin& plugin, bool* bound = nullptr);
  MAudioPluginVST3Adapter(MAudioPluginVST3Adapter const&) = delete;
  MAudioPluginVST3Adapter& operator=(MAudioPluginVST3Adapter const&) = delete;

  // ---- FUnknown (every face) --------------------------------------------------------------------------------------
  tresult queryInterface(MVst3::TUID const iid, void** obj) override;
  uint32 addRef() override;
  uint32 release() override;

  // ---- IPluginBase (component and controller) ---------------------------------------------------------------------
  tresult initialize(MVst3::FUnknown* context) override;
  tresult terminate() override;

  // ---- IComponent -----------------------------------------------------------------------------------------------
  tresult getControllerClassId(MVst3::TUID classId) override;
  tresult setIoMode(MVst3::IoMode mode) override;
  int32 getBusCount(MVst3::MediaType type, MVst3::BusDirection dir) override;
  tresult getBusInfo(MVst3::MediaType type, MVst3::BusDirection dir, int32 index, MVst3::BusInfo* bus) override;
  tresult getRoutingInfo(MVst3::RoutingInfo* inInfo, MVst3::RoutingInfo* outInfo) override;
  tresult activateBus(MVst3::MediaType type, MVst3::BusDirection dir, int32 index, MVst3::TBool state) override;
  tresult setActive(MVst3::TBool state) override;
  /// Reads the host stream in 4096-byte pieces until a read delivers nothing or fails; more than MaxStateBytes
  /// gives kInternalError with nothing applied. Shared by component and controller.
  tresult setState(MVst3::IBStream* state) override;
  tresult getState(MVst3::IBStream* state) override;

  // ---- IAudioProcessor ------------------------------------------------------------------------------------------
  tresult setBusArrangements(MVst3::SpeakerArrangement* inputs, int32 numIns, MVst3::SpeakerArrangement* outputs,
                             int32 numOuts) override;
  tresult getBusArrangement(MVst3::BusDirection dir, int32 index, MVst3::SpeakerArrangement* arr) override;
  tresult canProcessSampleSize(int32 symbolicSampleSize) override;
  uint32 getLatencySamples() override;
  /// Also reserves the MIDI output queue and the channel-pointer arrays, so process allocates nothing.
  tresult setupProcessing(MVst3::ProcessSetup* setup) override;
  tresult setProcessing(MVst3::TBool state) override;
  /// [audio thread; no allocation, never waits]
  tresult process(MVst3::ProcessData* data) override;
  uint32 getTailSamples() override;

  // ---- IEditController ------------------------------------------------------------------------------------------
  tresult setComponentState(MVst3::IBStream* state) override;
  int32 getParameterCount() override;
  tresult getParameterInfo(int32 paramIndex, MVst3::ParameterInfo* info) override;
  tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, MVst3::String128 string) override;
  tresult getParamValueByString(ParamID id, MVst3::TChar* string, ParamValue* valueNormalized) override;
  ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) override;
  ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) override;
  ParamValue getParamNormalized(ParamID id) override;
  tresult setParamNormalized(ParamID id, ParamValue value) override;
  tresult setComponentHandler(MVst3::IComponentHandler* handler) override;
  /// No editor yet: null for every name.
  MVst3::IPlugView* createView(MVst3::FIDString name) override;

  // ---- IEditController2 -------------------------------------------------------------------------------------------
  tresult setKnobMode(MVst3::KnobMode mode) override;
  tresult openHelp(MVst3::TBool onlyCheck) override;
  tresult openAboutBox(MVst3::TBool onlyCheck) override;

  // ---- IUnitInfo ------------------------------------------------------------------------------------------------
  int32 getUnitCount() override { return 1; }
  tresult getUnitInfo(int32 unitIndex, MVst3::UnitInfo* info) override;
  int32 getProgramListCount() override { return 1; }
  tresult getProgramListInfo(int32 listIndex, MVst3::ProgramListInfo* info) override;
  tresult getProgramName(MVst3::ProgramListID listId, int32 programIndex, MVst3::String128 name) override;
  tresult getProgramInfo(MVst3::ProgramListID listId, int32 programIndex, MVst3::CString attributeId,
                         MVst3::String128 attributeValue) override;
  tresult hasProgramPitchNames(MVst3::ProgramListID listId, int32 programIndex) override;
  tresult getProgramPitchName(MVst3::ProgramListID listId, int32 programIndex, MVst3::int16 midiPitch,
                              MVst3::String128 name) override;
  MVst3::UnitID getSelectedUnit() override { return m_selectedUnit; }
  tresult selectUnit(MVst3::UnitID unitId) override;
  tresult getUnitByBus(MVst3::MediaType type, MVst3::BusDirection dir, int32 busIndex, int32 channel,
                       MVst3::UnitID* unitId) override;
  tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, MVst3::IBStream* data) override;

  // ---- IMidiMapping ---------------------------------------------------------------------------------------------
  tresult getMidiControllerAssignment(int32 busIndex, MVst3::int16 channel, MVst3::CtrlNumber midiControllerNumber,
                                      ParamID* id) override;

  // ---- ChannelContext::IInfoListener ------------------------------------------------------------------------------
  tresult setChannelContextInfos(MVst3::IAttributeList* list) override;

  // ---- MAudioPluginInterface --------------------------------------------------------------------------------------
  void StartAutomation(int index) override;
  void PerformAutomation(int index, double value) override;
  void FinishAutomation(int index) override;
  void SendBypassAutomation(char bypassed) override;
  /// Queues a 4-byte message for the next process call: copies into the storage setupProcessing reserved, under
  /// MIDIOutLock; without room (or before set-up) it is dropped and counted. [any thread; no allocation]
  void GenerateMIDIEvent(int offset, char* data) override;
  void ReportLatency(int latency) override;
  void UpdateParameterNames() override;

  // ---- Inspection (tests) ---------------------------------------------------------------------------------------
  /// Rebuilds the audio buses from the plug-in's counts and names.
  void CreateChannels();
  uint32 GetReferenceCount() const noexcept { return m_refs.Get(); }
  bool IsActiveState() const noexcept { return IsActive; }
  bool IsProcessingState() const noexcept { return IsProcessing; }
  int GetPendingCount();
  int GetQueuedMIDIOutCount();
  std::uint64_t GetDroppedMIDIOutCount() const noexcept { return m_droppedMIDIOut.load(std::memory_order_relaxed); }
  bool IsInstrument() const;
  /// The two locks process only tries.
  MLock& GetPendingParamLock() noexcept { return PendingParamLock; }
  MLock& GetMIDIOutLock() noexcept { return MIDIOutLock; }
  MVst3::IComponentHandler* GetComponentHandler() const noexcept { return ComponentHandler; }
  MVst3::SpeakerArrangement InputArrangement = 3;
  MVst3::SpeakerArrangement OutputArrangement = 3;

private:
  ~MAudioPluginVST3Adapter() override;

  MVst3::MBusList* BusList(MVst3::MediaType type, MVst3::BusDirection dir) noexcept;
  void InitializeEditController();
  /// Registered title of host parameter i (trying the parameter lock), its step count and default.
  void DescribeHostParameter(int i, MVst3::ParameterInfo& info);
  void ReserveProcessing();
  void ApplyParameterChanges(MVst3::IParameterChanges& changes, int samples, bool midi);
  void ApplyPendingToHostList();
  void ReadTransport(MVst3::ProcessContext const* context);
  void ScheduleInputEvents(MVst3::IEventList& events);
  void DeliverMIDIOut(MVst3::IEventList& events);
  /// Runs the timers due now (main-thread entries only).
  static void PumpTimers() noexcept;

  MVst3::MRefCount m_refs;
  bool InResizeView = false;
  MVst3::IComponentHandler* ComponentHandler = nullptr;
  MVst3::FUnknown* m_hostContext = nullptr;
  bool m_initialized = false;

  MLock MIDIOutLock;
  std::vector<MVst3::Event> MIDIOutEvents;
  std::vector<std::array<std::uint8_t, 4>> m_midiOutBytes;
  /// The bytes of data events handed to the host: valid until the next process call.
  std::vector<std::array<std::uint8_t, 4>> m_midiDeliveredBytes;
  int m_midiOutCount = 0;
  std::atomic<std::uint64_t> m_droppedMIDIOut{0};

  std::vector<setParamNormalizedInstance> PendingParamValues;
  MLock PendingParamLock;

  bool IsProcessing = false;
  bool IsActive = false;
  bool MayResizeHost = true;
  std::atomic<std::int32_t> ReentryGuard{0};

  MVst3::MBusList AudioInputs;
  MVst3::MBusList AudioOutputs;
  MVst3::MBusList EventInputs;
  MVst3::MBusList EventOutputs;
  MVst3::MParameterContainer m_parameters;
  MVst3::UnitID m_selectedUnit = 0;
  MVst3::KnobMode m_knobMode = 0;

  /// The pointer arrays and the layout they follow, fixed at set-up: set-up rewrites the plug-in's own layout
  /// members while the audio thread may run, so process reads only these.
  std::vector<float*> m_inputPointers;
  std::vector<float*> m_outputPointers;
  int m_channelsPerBus = 2;
  int m_inputBuses = 1;
  int m_outputBuses = 1;
  int m_controllerIds = 130;
};

/// Creates an adapter for the plug-in the product entry names. Holds the module lock from the module entry until
/// the interface holds its reference on the module; returns the IAudioProcessor face with one reference, or null
/// when anything throws (nothing is left behind). `context` is not used.
MVst3::FUnknown* MVST3DispatchCreateInstanceImpl(void* context, char const* pluginName, char const* moduleName);
