/*
 * Fixes the shape of the calls and records that pass between a host and a plug-in, and holds no
 * behaviour beyond compile-time layout checks. A host describes the coming work in a ProcessSetup,
 * activates the component, switches processing on, and then passes one ProcessData per block,
 * which points to the audio buses, parameter queues, events and transport state. Edits travel the
 * other way, from the controller to the host's component handler. Both sides are built separately,
 * so reordering a virtual method or a field breaks the binary contract even though everything
 * still compiles.
 */
#pragma once

// The audio-plug-in interfaces of the VST3 binary interface on Linux: component, audio processor, edit controller,
// units and programs, MIDI mapping, channel context, the host's component handler and application, the processing
// records and the parameter and event lists a process call carries. Declared as MVst3Base.h explains: published
// methods in order, pure virtual, no virtual destructor; records with natural alignment, pinned by static_asserts.

#include "platform/vst3/MVst3Base.h"

// Parameters the format passes by reference are declared as pointers here (the same machine form): a host that
// hands a null one gets kInvalidArgument instead of a crash.
namespace MVst3
{
  using ParamID = uint32;
  using ParamValue = double;
  using SpeakerArrangement = uint64;
  using MediaType = int32;
  using BusDirection = int32;
  using BusType = int32;
  using IoMode = int32;
  using UnitID = int32;
  using ProgramListID = int32;
  using CtrlNumber = int16;
  using Sample32 = float;
  using Sample64 = double;
  using TQuarterNotes = double;
  using AttrID = char8 const*;

  // The enumerators have the same underlying type as the alias used in the signatures, because
  // plain 32-bit integers cross the interface.
  enum MediaTypes : MediaType { kAudio = 0, kEvent = 1 };
  enum BusDirections : BusDirection { kInput = 0, kOutput = 1 };
  enum BusTypes : BusType { kMain = 0, kAux = 1 };
  // The chosen size decides which member of the union in AudioBusBuffers is valid.
  enum SymbolicSampleSizes : int32 { kSample32 = 0, kSample64 = 1 };
  enum ProcessModes : int32 { kRealtime = 0, kPrefetch = 1, kOffline = 2 };
  // These are bits to be combined: changed parameter values together with a changed latency are 4
  // | 8 = 12.
  enum RestartFlags : int32
  {
    kReloadComponent = 1 << 0,
    kIoChanged = 1 << 1,
    kParamValuesChanged = 1 << 2,
    kLatencyChanged = 1 << 3,
    kParamTitlesChanged = 1 << 4,
  };
  // A finite tail is a sample count, so the largest uint32 is set apart to mean that the sound
  // never dies away.
  constexpr uint32 kInfiniteTail = 0xFFFFFFFFu;
  constexpr int32 kRootUnitId = 0;
  constexpr int32 kNoParentUnitId = -1;

  struct BusInfo
  {
    // This bit only suggests a starting state to the host; a bus is switched on or off through
    // activateBus.
    enum BusFlags : uint32 { kDefaultActive = 1 << 0 };
    MediaType mediaType;
    BusDirection direction;
    int32 channelCount;
    String128 name;
    BusType busType;
    uint32 flags;
  };

  struct RoutingInfo
  {
    MediaType mediaType;
    int32 busIndex;
    int32 channel;
  };

  struct ProcessSetup
  {
    int32 processMode;
    int32 symbolicSampleSize;
    // An upper limit rather than a fixed length: a process call may carry fewer samples. Four
    // bytes of padding follow, which puts sampleRate at offset 16.
    int32 maxSamplesPerBlock;
    double sampleRate;
  };

  struct AudioBusBuffers
  {
    int32 numChannels;
    // One bit per channel, lowest bit first: 0x3 marks both channels of a stereo bus as silent.
    uint64 silenceFlags;
    // Either member points to an array of numChannels channel pointers. Reading the one that does
    // not match symbolicSampleSize would misread the samples.
    union
    {
      Sample32** channelBuffers32;
      Sample64** channelBuffers64;
    };
  };

  struct Chord
  {
    uint8 keyNote;
    uint8 rootNote;
    int16 chordMask;
  };

  struct FrameRate
  {
    uint32 framesPerSecond;
    uint32 flags;
  };

  struct ProcessContext
  {
    // Apart from the transport states, each bit says whether its field may be read. Playing with a
    // valid tempo is 2 + 1024 = 1026; without kTempoValid the tempo field means nothing.
    // sampleRate and projectTimeSamples have no such bit.
    enum StatesAndFlags : uint32
    {
      kPlaying = 1 << 1,
      kCycleActive = 1 << 2,
      kRecording = 1 << 3,
      kSystemTimeValid = 1 << 8,
      kProjectTimeMusicValid = 1 << 9,
      kTempoValid = 1 << 10,
      kBarPositionValid = 1 << 11,
      kCycleValid = 1 << 12,
      kTimeSigValid = 1 << 13,
      kSmpteValid = 1 << 14,
      kClockValid = 1 << 15,
      kContTimeValid = 1 << 17,
      kChordValid = 1 << 18,
    };
    uint32 state;
    double sampleRate;
    int64 projectTimeSamples;
    int64 systemTime;
    // Keeps counting when the transport loops, whereas projectTimeSamples jumps back to the cycle
    // start.
    int64 continousTimeSamples;
    // Musical positions count quarter notes, not beats or bars. At 120 BPM and 48 kHz one quarter
    // note lasts 24000 samples.
    TQuarterNotes projectTimeMusic;
    TQuarterNotes barPositionMusic;
    TQuarterNotes cycleStartMusic;
    TQuarterNotes cycleEndMusic;
    double tempo;
    int32 timeSigNumerator;
    int32 timeSigDenominator;
    Chord chord;
    int32 smpteOffsetSubframes;
    FrameRate frameRate;
    int32 samplesToNextClock;
  };

  struct NoteOnEvent
  {
    int16 channel;
    int16 pitch;
    float tuning;
    float velocity;
    int32 length;
    int32 noteId;
  };
  // The fields are not in NoteOnEvent's order, since tuning comes last here, so neither record can
  // be read through the other.
  struct NoteOffEvent
  {
    int16 channel;
    int16 pitch;
    float velocity;
    int32 noteId;
    float tuning;
  };
  struct DataEvent
  {
    enum DataTypes : uint32 { kMidiSysEx = 0 };
    uint32 size;
    uint32 type;
    // Copying the event copies only this pointer. Whoever keeps the event longer than its source
    // must copy the bytes as well, as MEventList does.
    uint8 const* bytes;
  };
  struct PolyPressureEvent
  {
    int16 channel;
    int16 pitch;
    float pressure;
    int32 noteId;
  };
  struct NoteExpressionValueEvent
  {
    uint32 typeId;
    int32 noteId;
    double value;
  };
  struct NoteExpressionTextEvent
  {
    uint32 typeId;
    int32 noteId;
    // The length is 32 bits wide here but 16 in the chord and scale events; four bytes of padding
    // then align the text pointer.
    uint32 textLen;
    TChar const* text;
  };
  struct ChordEvent
  {
    int16 root;
    int16 bassNote;
    int16 mask;
    uint16 textLen;
    TChar const* text;
  };
  struct ScaleEvent
  {
    int16 root;
    int16 mask;
    uint16 textLen;
    TChar const* text;
  };
  struct LegacyMIDICCOutEvent
  {
    uint8 controlNumber;
    int8 channel;
    int8 value;
    int8 value2;
  };

  // A tagged record: type says which union member is filled, and the others must not be read.
  // sampleOffset counts from the start of the current block.
  struct Event
  {
    enum EventFlags : uint16 { kIsLive = 1 << 0 };
    enum EventTypes : uint16
    {
      kNoteOnEvent = 0,
      kNoteOffEvent = 1,
      kDataEvent = 2,
      kPolyPressureEvent = 3,
      kNoteExpressionValueEvent = 4,
      kNoteExpressionTextEvent = 5,
      kChordEvent = 6,
      kScaleEvent = 7,
      kLegacyMIDICCOutEvent = 65535,
    };
    int32 busIndex;
    int32 sampleOffset;
    TQuarterNotes ppqPosition;
    uint16 flags;
    uint16 type;
    // Starts at offset 24, not 20, because members with doubles and pointers need 8-byte
    // alignment. The largest member takes 24 bytes, which makes the record 48.
    union
    {
      NoteOnEvent noteOn;
      NoteOffEvent noteOff;
      DataEvent data;
      PolyPressureEvent polyPressure;
      NoteExpressionValueEvent noteExpressionValue;
      NoteExpressionTextEvent noteExpressionText;
      ChordEvent chord;
      ScaleEvent scale;
      LegacyMIDICCOutEvent midiCCOut;
    };
  };

  /// Controller numbers beyond the 128 control changes.
  enum ControllerNumbers : CtrlNumber { kAfterTouch = 128, kPitchBend = 129, kCountCtrlNumber = 130 };

  // Unlike the interfaces a host calls, the lists a plug-in calls keep their reference parameters,
  // so there is no null case to answer.
  class IEventList : public FUnknown
  {
  public:
    virtual int32 getEventCount() = 0;
    virtual tresult getEvent(int32 index, Event& e) = 0;
    virtual tresult addEvent(Event& e) = 0;
  };

  class IParamValueQueue : public FUnknown
  {
  public:
    virtual ParamID getParameterId() = 0;
    virtual int32 getPointCount() = 0;
    virtual tresult getPoint(int32 index, int32& sampleOffset, ParamValue& value) = 0;
    // The index is an output: it receives the position at which the point was placed.
    virtual tresult addPoint(int32 sampleOffset, ParamValue value, int32& index) = 0;
  };

  class IParameterChanges : public FUnknown
  {
  public:
    virtual int32 getParameterCount() = 0;
    // The queue still belongs to the list, so the caller uses it during the process call and does
    // not release it.
    virtual IParamValueQueue* getParameterData(int32 index) = 0;
    virtual IParamValueQueue* addParameterData(ParamID const& id, int32& index) = 0;
  };

  struct ProcessData
  {
    int32 processMode;
    int32 symbolicSampleSize;
    int32 numSamples;
    // Counts buses, not channels: a stereo main input with a stereo side chain makes 2, not 4.
    int32 numInputs;
    int32 numOutputs;
    AudioBusBuffers* inputs;
    AudioBusBuffers* outputs;
    // The change lists, event lists and context may each be null when the host has nothing to
    // pass, so test them before use.
    IParameterChanges* inputParameterChanges;
    IParameterChanges* outputParameterChanges;
    IEventList* inputEvents;
    IEventList* outputEvents;
    ProcessContext* processContext;
  };

  class IComponent : public IPluginBase
  {
  public:
    virtual tresult getControllerClassId(TUID classId) = 0;
    virtual tresult setIoMode(IoMode mode) = 0;
    virtual int32 getBusCount(MediaType type, BusDirection dir) = 0;
    virtual tresult getBusInfo(MediaType type, BusDirection dir, int32 index, BusInfo* bus) = 0;
    virtual tresult getRoutingInfo(RoutingInfo* inInfo, RoutingInfo* outInfo) = 0;
    virtual tresult activateBus(MediaType type, BusDirection dir, int32 index, TBool state) = 0;
    // Activation comes after setupProcessing, so buffers can be sized from maxSamplesPerBlock
    // before the first block arrives.
    virtual tresult setActive(TBool state) = 0;
    // A stream may deliver fewer bytes than were asked for, so a reader has to loop on the count
    // returned until it has everything.
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
  };

  class IAudioProcessor : public FUnknown
  {
  public:
    // The arrays hold one arrangement per bus. After a refusal, the host can ask getBusArrangement
    // what the plug-in uses instead.
    virtual tresult setBusArrangements(SpeakerArrangement* inputs, int32 numIns, SpeakerArrangement* outputs,
                                       int32 numOuts) = 0;
    virtual tresult getBusArrangement(BusDirection dir, int32 index, SpeakerArrangement* arr) = 0;
    virtual tresult canProcessSampleSize(int32 symbolicSampleSize) = 0;
    // A value that changes later has to be announced through restartComponent with
    // kLatencyChanged, or the host goes on compensating with the old one.
    virtual uint32 getLatencySamples() = 0;
    virtual tresult setupProcessing(ProcessSetup* setup) = 0;
    virtual tresult setProcessing(TBool state) = 0;
    // Runs on the audio thread under a deadline, so it should neither block nor allocate. The
    // record and everything it points to are valid only for the duration of the call.
    virtual tresult process(ProcessData* data) = 0;
    virtual uint32 getTailSamples() = 0;
  };

  struct ParameterInfo
  {
    enum ParameterFlags : int32
    {
      kNoFlags = 0,
      kCanAutomate = 1 << 0,
      kIsReadOnly = 1 << 1,
      kIsWrapAround = 1 << 2,
      kIsList = 1 << 3,
      kIsProgramChange = 1 << 15,
      kIsBypass = 1 << 16,
    };
    // Hosts store automation under this id, so it must stay the same between releases, while the
    // registration index may change.
    ParamID id;
    String128 title;
    String128 shortTitle;
    String128 units;
    // Counts the steps between states, not the states: 0 is continuous, 1 is a switch, and 3 gives
    // four states at 0, 1/3, 2/3 and 1.
    int32 stepCount;
    ParamValue defaultNormalizedValue;
    UnitID unitId;
    int32 flags;
  };

  class IComponentHandler : public FUnknown
  {
  public:
    // One gesture is a beginEdit, any number of performEdit calls and an endEdit for the same id,
    // which lets the host record it as a single change.
    virtual tresult beginEdit(ParamID id) = 0;
    virtual tresult performEdit(ParamID id, ParamValue valueNormalized) = 0;
    virtual tresult endEdit(ParamID id) = 0;
    virtual tresult restartComponent(int32 flags) = 0;
  };

  class IPlugView;

  class IEditController : public IPluginBase
  {
  public:
    // Receives the component's saved state so that the controller can show the same values;
    // setState below restores the controller's own data.
    virtual tresult setComponentState(IBStream* state) = 0;
    virtual tresult setState(IBStream* state) = 0;
    virtual tresult getState(IBStream* state) = 0;
    virtual int32 getParameterCount() = 0;
    virtual tresult getParameterInfo(int32 paramIndex, ParameterInfo* info) = 0;
    // An array parameter is really a pointer, so sizeof cannot give the size of the buffer; the
    // limit of 128 units must be passed along explicitly.
    virtual tresult getParamStringByValue(ParamID id, ParamValue valueNormalized, String128 string) = 0;
    virtual tresult getParamValueByString(ParamID id, TChar* string, ParamValue* valueNormalized) = 0;
    virtual ParamValue normalizedParamToPlain(ParamID id, ParamValue valueNormalized) = 0;
    virtual ParamValue plainParamToNormalized(ParamID id, ParamValue plainValue) = 0;
    virtual ParamValue getParamNormalized(ParamID id) = 0;
    virtual tresult setParamNormalized(ParamID id, ParamValue value) = 0;
    // A controller that keeps the handler holds a reference to it and releases the old one when
    // another, or null, is set.
    virtual tresult setComponentHandler(IComponentHandler* handler) = 0;
    virtual IPlugView* createView(FIDString name) = 0;
  };

  using KnobMode = int32;
  class IEditController2 : public FUnknown
  {
  public:
    virtual tresult setKnobMode(KnobMode mode) = 0;
    // With onlyCheck set, the call only answers whether help exists and opens nothing.
    virtual tresult openHelp(TBool onlyCheck) = 0;
    virtual tresult openAboutBox(TBool onlyCheck) = 0;
  };

  class IMessage;
  class IConnectionPoint : public FUnknown
  {
  public:
    virtual tresult connect(IConnectionPoint* other) = 0;
    virtual tresult disconnect(IConnectionPoint* other) = 0;
    virtual tresult notify(IMessage* message) = 0;
  };

  struct UnitInfo
  {
    UnitID id;
    // The root unit carries kNoParentUnitId here; other units name their parent's id, which forms
    // a tree.
    UnitID parentUnitId;
    String128 name;
    ProgramListID programListId;
  };

  struct ProgramListInfo
  {
    ProgramListID id;
    String128 name;
    int32 programCount;
  };

  class IUnitInfo : public FUnknown
  {
  public:
    virtual int32 getUnitCount() = 0;
    virtual tresult getUnitInfo(int32 unitIndex, UnitInfo* info) = 0;
    virtual int32 getProgramListCount() = 0;
    virtual tresult getProgramListInfo(int32 listIndex, ProgramListInfo* info) = 0;
    virtual tresult getProgramName(ProgramListID listId, int32 programIndex, String128 name) = 0;
    virtual tresult getProgramInfo(ProgramListID listId, int32 programIndex, CString attributeId,
                                   String128 attributeValue) = 0;
    virtual tresult hasProgramPitchNames(ProgramListID listId, int32 programIndex) = 0;
    virtual tresult getProgramPitchName(ProgramListID listId, int32 programIndex, int16 midiPitch,
                                        String128 name) = 0;
    virtual UnitID getSelectedUnit() = 0;
    virtual tresult selectUnit(UnitID unitId) = 0;
    virtual tresult getUnitByBus(MediaType type, BusDirection dir, int32 busIndex, int32 channel,
                                 UnitID* unitId) = 0;
    // The first argument is either a program list id or a unit id, so the implementation has to
    // tell them apart.
    virtual tresult setUnitProgramData(int32 listOrUnitId, int32 programIndex, IBStream* data) = 0;
  };

  class IMidiMapping : public FUnknown
  {
  public:
    // The host asks for each controller number below kCountCtrlNumber and then delivers the
    // assigned ones as parameter changes instead of events, so pitch bend is looked up as 129.
    virtual tresult getMidiControllerAssignment(int32 busIndex, int16 channel, CtrlNumber midiControllerNumber,
                                                ParamID* id) = 0;
  };

  class IAttributeList : public FUnknown
  {
  public:
    virtual tresult setInt(AttrID id, int64 value) = 0;
    virtual tresult getInt(AttrID id, int64& value) = 0;
    virtual tresult setFloat(AttrID id, double value) = 0;
    virtual tresult getFloat(AttrID id, double& value) = 0;
    virtual tresult setString(AttrID id, TChar const* string) = 0;
    // The size is in bytes, not units: a buffer of 128 units is passed as 256.
    virtual tresult getString(AttrID id, TChar* string, uint32 sizeInBytes) = 0;
    virtual tresult setBinary(AttrID id, void const* data, uint32 sizeInBytes) = 0;
    // Yields a pointer into the list's own storage, so the data must be copied if it is needed
    // later.
    virtual tresult getBinary(AttrID id, void const*& data, uint32& sizeInBytes) = 0;
  };

  namespace ChannelContext
  {
    constexpr char8 const* kChannelNameKey = "channel name";
    constexpr char8 const* kChannelColorKey = "channel color";

    class IInfoListener : public FUnknown
    {
    public:
      virtual tresult setChannelContextInfos(IAttributeList* list) = 0;
    };
  } // namespace ChannelContext

  class IHostApplication : public FUnknown
  {
  public:
    virtual tresult getName(String128 name) = 0;
    virtual tresult createInstance(TUID cid, TUID iid, void** obj) = 0;
  };

  // Offsets are checked as well as sizes because swapping two fields of equal size would leave the
  // total unchanged.
  static_assert(sizeof(BusInfo) == 276 && offsetof(BusInfo, name) == 12 && offsetof(BusInfo, busType) == 268 &&
                offsetof(BusInfo, flags) == 272);
  static_assert(sizeof(RoutingInfo) == 12);
  static_assert(sizeof(ProcessSetup) == 24 && offsetof(ProcessSetup, sampleRate) == 16);
  static_assert(sizeof(AudioBusBuffers) == 24 && offsetof(AudioBusBuffers, silenceFlags) == 8 &&
                offsetof(AudioBusBuffers, channelBuffers32) == 16);
  // The last field ends at 108, and the alignment of the doubles rounds the record up to 112.
  static_assert(sizeof(ProcessContext) == 112 && offsetof(ProcessContext, sampleRate) == 8 &&
                offsetof(ProcessContext, projectTimeSamples) == 16 && offsetof(ProcessContext, projectTimeMusic) == 40 &&
                offsetof(ProcessContext, barPositionMusic) == 48 && offsetof(ProcessContext, cycleStartMusic) == 56 &&
                offsetof(ProcessContext, cycleEndMusic) == 64 && offsetof(ProcessContext, tempo) == 72 &&
                offsetof(ProcessContext, timeSigNumerator) == 80 && offsetof(ProcessContext, chord) == 88 &&
                offsetof(ProcessContext, smpteOffsetSubframes) == 92 && offsetof(ProcessContext, frameRate) == 96 &&
                offsetof(ProcessContext, samplesToNextClock) == 104);
  static_assert(sizeof(NoteOnEvent) == 20 && sizeof(NoteOffEvent) == 16 && sizeof(DataEvent) == 16 &&
                sizeof(PolyPressureEvent) == 12 && sizeof(NoteExpressionTextEvent) == 24 &&
                sizeof(ChordEvent) == 16 && sizeof(ScaleEvent) == 16 && sizeof(LegacyMIDICCOutEvent) == 4);
  static_assert(sizeof(Event) == 48 && offsetof(Event, sampleOffset) == 4 && offsetof(Event, ppqPosition) == 8 &&
                offsetof(Event, flags) == 16 && offsetof(Event, type) == 18 && offsetof(Event, noteOn) == 24);
  // Five 32-bit integers take 20 bytes, padding moves the first pointer to 24, and seven pointers
  // of 8 bytes end at 80. This holds only for 64-bit builds.
  static_assert(sizeof(ProcessData) == 80 && offsetof(ProcessData, numOutputs) == 16 &&
                offsetof(ProcessData, inputs) == 24 && offsetof(ProcessData, inputParameterChanges) == 40 &&
                offsetof(ProcessData, inputEvents) == 56 && offsetof(ProcessData, processContext) == 72);
  // The id and three titles of 256 bytes reach 772; stepCount then ends at 776, already a multiple
  // of 8, so the default value needs no padding.
  static_assert(sizeof(ParameterInfo) == 792 && offsetof(ParameterInfo, title) == 4 &&
                offsetof(ParameterInfo, shortTitle) == 260 && offsetof(ParameterInfo, units) == 516 &&
                offsetof(ParameterInfo, stepCount) == 772 && offsetof(ParameterInfo, defaultNormalizedValue) == 776 &&
                offsetof(ParameterInfo, unitId) == 784 && offsetof(ParameterInfo, flags) == 788);
  static_assert(sizeof(UnitInfo) == 268 && offsetof(UnitInfo, programListId) == 264);
  static_assert(sizeof(ProgramListInfo) == 264 && offsetof(ProgramListInfo, programCount) == 260);
} // namespace MVst3
