#pragma once

// MAudioPluginAUAdapter: the host-independent core of one Audio Unit instance. It drives exactly one plug-in
// through MAudioPluginInterface and offers the Audio Unit operations as plain members over the records of
// MAURecords.h: life (Initialize, Cleanup, Reset), formats and channel configurations, the adapter's properties,
// parameters, the saved-state dictionary, the render call with its transport and MIDI traffic. It also carries the
// few base-class services those operations stand on (elements with their stream formats and input callbacks, the
// slice limit, property listeners, host callbacks, the context name, the current render time); a glue layer on the
// real platform only converts records and forwards.
//
// Threads: the host's main thread calls life, formats, properties and state; the render thread calls Render. They
// meet on two small locks around reserved queues: NoteLock (MIDI from the host, taken waiting by MIDIEvent,
// StartNote and StopNote on any host thread) and MIDIOutLock (MIDI from the plug-in). Render only tries them and
// leaves the queue for the next slice when one is busy, so it never waits and never allocates after Initialize.

#include "hosts/au/MAURecords.h"
#include "kernel/strings/MString.h"
#include "kernel/threads/MLock.h"
#include "plugin/MAudioPluginInterface.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <vector>

class MAudioPlugin;

class MAudioPluginAUAdapter : public MAudioPluginInterface
{
public:
  using OSStatus = MAU::OSStatus;

  /// One queued MIDI event: a sample offset inside the render slice and four bytes (the fourth is never sent).
  struct Note
  {
    std::int32_t Offset = 0;
    std::uint8_t Bytes[4] = {};
  };
  static_assert(sizeof(Note) == 8);

  /// One input bus: its format, the host's supply and the buffer list a pull fills.
  struct InputElement
  {
    MAU::StreamFormat Format;
    MAU::InputCallback Callback = nullptr;
    void* User = nullptr;
    std::vector<MAU::Buffer> Buffers;
    MAU::BufferList List;
    MStringT<60> Name;
  };
  /// One output bus: its format and its own buffers, sized at Initialize.
  struct OutputElement
  {
    MAU::StreamFormat Format;
    std::vector<float> Storage;
    std::vector<MAU::Buffer> Buffers;
    MAU::BufferList List;
    MStringT<60> Name;
  };

  /// A parameter event the host scheduled (immediate or ramped).
  struct ParameterEvent
  {
    std::uint32_t Parameter = 0;
    std::uint32_t Scope = MAU::GlobalScope;
    std::uint32_t Element = 0;
    bool Ramped = false;
    std::uint32_t BufferOffset = 0;
    float Value = 0.0f;
  };

  /// The note parameters StartNote reads.
  struct NoteParams
  {
    std::uint32_t ArgCount = 2;
    float Pitch = 0.0f;
    float Velocity = 0.0f;
  };

  /// Events each MIDI queue holds; more are dropped and counted.
  static constexpr int QueueCapacity = 1024;
  /// Bytes of a packet list of QueueCapacity three-byte messages: the count, then per packet a 64-bit time stamp,
  /// a 16-bit length and the data.
  static constexpr std::size_t PacketListCapacity = 4 + std::size_t(QueueCapacity) * (8 + 2 + 3);
  /// The slice limit before the host sets one.
  static constexpr std::uint32_t DefaultMaximumFrames = 1156;
  /// The largest slice limit and channel count accepted from a host.
  static constexpr std::uint32_t MaxFramesLimit = 1u << 16;
  static constexpr std::uint32_t MaxChannelsLimit = 64;
  /// Saved-state numbers.
  static constexpr std::int32_t StateVersion = 0x20800;
  /// Bits of the plug-in's structure word the adapter reads.
  static constexpr std::uint32_t ProducesMIDIOutput = 4;

  /// Binds the plug-in (SetPlugin with format name "AU", which takes the instance's one module reference), makes
  /// one element per bus named after it, sets the plug-in up at 44100 Hz and registers the adapter as live. The
  /// adapter owns the plug-in from here on; when construction throws after binding, the plug-in is destroyed with
  /// the partial adapter; `bound` (when given) is set once the adapter owns it. [main thread; allocates]
  MAudioPluginAUAdapter(MAudioPlugin& plugin, void* componentInstance, bool instrument, std::uint32_t subType,
                        MAU::CocoaViewInfoFunction viewInfo = nullptr, bool* bound = nullptr);
  ~MAudioPluginAUAdapter() override;
  MAudioPluginAUAdapter(MAudioPluginAUAdapter const&) = delete;
  MAudioPluginAUAdapter& operator=(MAudioPluginAUAdapter const&) = delete;

  /// Whether `address` is a live adapter (the editor factory checks the address property against this).
  /// [any thread; takes the registry lock]
  static bool IsLive(void const* address);
  static int GetLiveCount();

  // ---- Life, formats and channels --------------------------------------------------------------------------------
  std::uint32_t Version() const noexcept { return 0x20800; }
  /// Checks the elements' formats, runs the plug-in at the output format's rate and reserves everything Render
  /// touches. FormatNotSupported for a refused layout or format (the plug-in's set-up left as it was);
  /// InvalidParameter after an exception.
  OSStatus Initialize();
  void Cleanup();
  bool IsInitialized() const noexcept { return m_initialized; }
  /// The plug-in's set-up, then the current render time is reset (also after an exception).
  OSStatus Reset(std::uint32_t scope, std::uint32_t element);
  /// The configurations offered, computed once; `out` (if given) receives the array.
  std::uint32_t SupportedNumChannels(MAU::ChannelInfo const** out);
  bool StreamFormatWritable(std::uint32_t scope, std::uint32_t element) const noexcept;
  bool SupportsTail() const noexcept { return true; }
  bool CanScheduleParameters() const noexcept { return false; }
  std::uint32_t GetComponentType() const noexcept { return m_componentType; }
  std::uint32_t GetComponentSubType() const noexcept { return m_componentSubType; }
  /// Not asked by anyone; answers 1.
  int GetInstrumentCount() noexcept { return 1; }

  // ---- Base services: elements, limits, listeners, host callbacks ------------------------------------------------
  std::uint32_t GetElementCount(std::uint32_t scope) const noexcept;
  /// Only while not initialized; InvalidElement for a missing element, InvalidPropertyValue for a format that is
  /// not linear PCM, has no channels, more than MaxChannelsLimit, or a rate that is not positive and finite.
  OSStatus SetStreamFormat(std::uint32_t scope, std::uint32_t element, MAU::StreamFormat const& format);
  OSStatus GetStreamFormat(std::uint32_t scope, std::uint32_t element, MAU::StreamFormat& format) const;
  /// Connects input bus `element` to the host's supply; a null callback disconnects it.
  OSStatus SetInputCallback(std::uint32_t element, MAU::InputCallback callback, void* user);
  /// Only while not initialized; 1 to MaxFramesLimit.
  OSStatus SetMaximumFramesPerSlice(std::uint32_t frames);
  std::uint32_t GetMaximumFramesPerSlice() const noexcept { return m_maximumFrames; }
  void SetHostCallbacks(MAU::HostCallbacks const& callbacks) noexcept { m_hostCallbacks = callbacks; }
  /// Stores the host's name for the context and tells the listeners of the context-name property. [main thread]
  OSStatus SetContextName(MAU::Text const* name);
  MStringT<60> const& GetContextName() const noexcept { return m_contextName; }
  /// Adds a listener of `property`. [main thread; allocates]
  void AddPropertyListener(std::uint32_t property, MAU::PropertyListener listener, void* user);
  /// Tells every listener of `property`. [main thread]
  void PropertyChanged(std::uint32_t property, std::uint32_t scope, std::uint32_t element);
  MAU::TimeStamp const& GetCurrentRenderTime() const noexcept { return m_renderTime; }
  /// The host scheduled parameter events: without scheduling support an immediate event reaches SetParameter at
  /// its offset and a ramp is ignored.
  OSStatus ScheduleParameters(ParameterEvent const* events, std::uint32_t count);

  // ---- Properties ------------------------------------------------------------------------------------------------
  OSStatus GetPropertyInfo(std::uint32_t id, std::uint32_t scope, std::uint32_t element, std::uint32_t& size,
                           bool& writable);
  /// `size` is the room at `data`; less than the property's size is InvalidPropertyValue.
  OSStatus GetProperty(std::uint32_t id, std::uint32_t scope, std::uint32_t element, void* data, std::uint32_t size);
  /// Every written property checks that `size` is its record's size (InvalidPropertyValue otherwise).
  OSStatus SetProperty(std::uint32_t id, std::uint32_t scope, std::uint32_t element, void const* data,
                       std::uint32_t size);

  // ---- Parameters --------------------------------------------------------------------------------------------------
  OSStatus GetParameterList(std::uint32_t scope, std::uint32_t* list, std::uint32_t& count);
  OSStatus GetParameterInfo(std::uint32_t scope, std::uint32_t id, MAU::ParameterInfo& info);
  OSStatus GetParameter(std::uint32_t id, std::uint32_t scope, std::uint32_t element, float& value);
  OSStatus SetParameter(std::uint32_t id, std::uint32_t scope, std::uint32_t element, float value,
                        std::uint32_t bufferOffset);
  double GetLatency();
  double GetTailTime();

  // ---- State -------------------------------------------------------------------------------------------------------
  OSStatus SaveState(MAU::Dictionary& out);
  OSStatus RestoreState(MAU::Dictionary const& in);
  MStringT<60> const& GetPresetName() const noexcept { return m_presetName; }

  // ---- Render, notes, MIDI -----------------------------------------------------------------------------------------
  /// [render thread; no allocation after Initialize, never waits]
  OSStatus Render(std::uint32_t& actionFlags, MAU::TimeStamp const& time, std::uint32_t frames);
  /// The buffers output bus `bus` holds after Render (what the host receives), or null.
  MAU::BufferList const* GetOutputBuffers(std::uint32_t bus) const noexcept;
  OSStatus MIDIEvent(std::uint32_t status, std::uint32_t data1, std::uint32_t data2, std::uint32_t offset);
  OSStatus StartNote(std::uint32_t instrument, std::uint32_t group, std::uint32_t* noteInstanceID,
                     std::uint32_t offset, NoteParams const& params);
  OSStatus StopNote(std::uint32_t group, std::uint32_t noteInstanceID, std::uint32_t offset);

  // ---- MAudioPluginInterface ---------------------------------------------------------------------------------------
  void StartAutomation(int index) override;
  void PerformAutomation(int index, double value) override;
  void FinishAutomation(int index) override;
  void SendBypassAutomation(char) override {}
  /// Queues a message for the end of the slice when the host gave a MIDI output callback; otherwise, or without
  /// room, it is dropped (counted when full). [render thread; no allocation]
  void GenerateMIDIEvent(int offset, char* data) override;
  void ReportLatency(int latency) override;

  // ---- Inspection (tests) -----------------------------------------------------------------------------------------
  bool IsInPlace() const noexcept { return m_inPlace; }
  std::size_t GetInitializedInputs() const noexcept { return m_inputElements.size(); }
  std::size_t GetInitializedOutputs() const noexcept { return m_outputElements.size(); }
  int GetQueuedNoteCount();
  int GetQueuedMIDIOutCount();
  std::uint64_t GetDroppedNoteCount() const noexcept { return m_droppedNotes.load(std::memory_order_relaxed); }
  std::uint64_t GetDroppedMIDIOutCount() const noexcept { return m_droppedMIDIOut.load(std::memory_order_relaxed); }
  MLock& GetNoteLock() noexcept { return m_noteLock; }
  MLock& GetMIDIOutLock() noexcept { return m_midiOutLock; }
  MAU::MIDIOutputCallbackStruct const& GetMIDIOutputCallback() const noexcept { return m_midiOutput; }
  void* GetComponentInstance() const noexcept { return m_componentInstance; }
  /// The channel pointer tables of the last slice, as built before the plug-in's repairs.
  std::vector<float*> const& GetInputTable() const noexcept { return m_inputTable; }
  std::vector<float*> const& GetOutputTable() const noexcept { return m_outputTable; }
  int GetChannelsPerBus() const noexcept { return m_channelsPerBus; }

private:
  bool HasMIDIOutput() const;
  int HostParameterCount();
  void ProcessContextName();
  static void ContextNameDispatcher(void* user, void* unit, std::uint32_t property, std::uint32_t scope,
                                    std::uint32_t element);
  OSStatus SetBypassProperty(std::uint32_t value);
  void ResetRenderTime() noexcept;
  void QueueNote(std::int32_t offset, std::uint8_t status, std::uint8_t data1, std::uint8_t data2);
  void ProcessNotes();
  void ReadTransport();
  void SendMIDIOut(MAU::TimeStamp const& time);
  void PostParameterEvent(std::uint32_t type, int index);

  struct Listener
  {
    std::uint32_t Property = 0;
    MAU::PropertyListener Function = nullptr;
    void* User = nullptr;
  };

  void* m_componentInstance = nullptr;
  bool m_inPlace = false;
  bool m_initialized = false;
  std::uint32_t m_componentType = 0;
  std::uint32_t m_componentSubType = 0;
  MStringT<60> m_presetName;
  MAU::CocoaViewInfoFunction m_viewInfo = nullptr;
  MAU::MIDIOutputCallbackStruct m_midiOutput;
  MAU::HostCallbacks m_hostCallbacks;
  MStringT<60> m_contextName;
  std::uint32_t m_maximumFrames = DefaultMaximumFrames;
  MAU::TimeStamp m_renderTime;
  std::vector<Listener> m_listeners;
  std::vector<MAU::ChannelInfo> m_channelInfos;

  /// The elements, one per bus, made at construction.
  std::vector<InputElement> m_inputs;
  std::vector<OutputElement> m_outputs;
  /// What the last Initialize accepted, and per input bus the element that feeds the plug-in this slice.
  std::vector<InputElement*> m_inputElements;
  std::vector<InputElement*> m_pulledInputs;
  std::vector<OutputElement*> m_outputElements;
  /// The channel pointer tables, sized at Initialize: bus b's channel c at b × m + c.
  std::vector<float*> m_inputTable;
  std::vector<float*> m_outputTable;
  int m_channelsPerBus = 2;

  MLock m_noteLock;
  std::array<Note, QueueCapacity> m_notes{};
  int m_noteCount = 0;
  std::array<Note, QueueCapacity> m_notesTaken{};
  std::atomic<std::uint64_t> m_droppedNotes{0};

  MLock m_midiOutLock;
  std::array<Note, QueueCapacity> m_midiOut{};
  int m_midiOutCount = 0;
  std::atomic<std::uint64_t> m_droppedMIDIOut{0};
  std::vector<std::uint8_t> m_packetList;
};

/// Creates an adapter for the plug-in `MCreateHostProduct` makes, under the module lock from the module entry until
/// the adapter holds its module reference. Null when anything fails, with nothing left behind (turning that into
/// the host's error is the glue's). [main thread; allocates]
MAudioPluginAUAdapter* MAUDispatchCreateInstance(void* componentInstance, char const* pluginName,
                                                 char const* moduleName, bool instrument, std::uint32_t subType,
                                                 MAU::CocoaViewInfoFunction viewInfo = nullptr);
/// The product's own creation: its name, no module name, an effect with the product code as subtype.
MAudioPluginAUAdapter* MAUCreateProductInstance(void* componentInstance);
/// Destroys an adapter made by the creation functions (null does nothing).
void MAUDispatchDestroyInstance(MAudioPluginAUAdapter* adapter);
