#pragma once

// MAudioPluginAAXAdapter: the effect-parameters object of one AAX instance, over MAudioPluginInterface, with the
// parameter model, state chunk, notifications, processing, transport, automation and MIDI an AAX host reaches.
// The host side is reached through small interfaces of ours (controller, transport, MIDI nodes) in place of the
// SDK's; the host parameters live in a plain list the adapter keeps.
//
// Threads: host queries may come from any host thread while the audio thread runs; they only try the plug-in's
// parameter lock and answer empty or 0 when it is busy. The audio thread (Process) only tries the MIDI output
// queue's lock: what finds it busy is posted a block later. The queue holds 1024 packets, reserved at
// construction; more are dropped and counted.

#include "data/streams/MMemoryStream.h"
#include "hosts/aax/MAAXDescription.h"
#include "kernel/threads/MLock.h"
#include "plugin/MAudioPluginInterface.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class MAAXGUI;
class MAudioPlugin;

/// One MIDI packet: sample offset in the block, length, data, immediate flag.
struct MAAXMidiPacket
{
  std::uint32_t Timestamp = 0;
  std::uint32_t Length = 0;
  unsigned char Data[4] = {0, 0, 0, 0};
  bool Immediate = false;
};
static_assert(sizeof(MAAXMidiPacket) == 16);

/// The packets a MIDI input node holds for this block.
struct MAAXMidiStream
{
  std::uint32_t BufferSize = 0;
  MAAXMidiPacket* Buffer = nullptr;
};

class MAAXMidiNode
{
public:
  virtual ~MAAXMidiNode() = default;
  /// The packets received for this block (input nodes); null for none.
  virtual MAAXMidiStream* GetNodeBuffer() = 0;
  /// Posts one packet (output nodes).
  virtual std::int32_t PostMIDIPacket(MAAXMidiPacket* packet) = 0;
};

/// The host's controller: its rate, stem formats and latency, and the automation the plug-in sends it.
class MAAXController
{
public:
  virtual ~MAAXController() = default;
  virtual std::int32_t GetSampleRate(float* rate) = 0;
  virtual std::int32_t GetInputStemFormat(std::uint32_t* format) = 0;
  virtual std::int32_t GetOutputStemFormat(std::uint32_t* format) = 0;
  virtual std::int32_t SetSignalLatency(std::int32_t samples) = 0;
  /// Gesture and value of a parameter, towards the host; the host confirms a value later through the
  /// adapter's UpdateParameterNormalizedValue (possibly within this call).
  virtual std::int32_t TouchParameter(char const* id) = 0;
  virtual std::int32_t ReleaseParameter(char const* id) = 0;
  virtual std::int32_t SetParameterValue(char const* id, double value) = 0;
};

/// The host's view of the editor: the modifier keys it sees, and the presses on parameter controls, which the host
/// takes over to offer its own automation gestures (a host may, for example, open its automation menu).
class MAAXViewContainer
{
public:
  /// Added to the host's modifiers for presses and releases of the right and middle buttons.
  static constexpr std::uint32_t SecondaryButton = 0x10;
  virtual ~MAAXViewContainer() = default;
  virtual std::int32_t GetModifiers(std::uint32_t* modifiers) = 0;
  virtual std::int32_t HandleParameterMouseDown(char const* id, std::uint32_t modifiers) = 0;
  virtual std::int32_t HandleParameterMouseUp(char const* id, std::uint32_t modifiers) = 0;
};

class MAAXTransport
{
public:
  virtual ~MAAXTransport() = default;
  virtual std::int32_t GetCurrentNativeSampleLocation(std::int64_t* location) = 0;
  virtual std::int32_t GetCurrentTempo(double* tempo) = 0;
  virtual std::int32_t GetCurrentTickPosition(std::int64_t* ticks) = 0;
  virtual std::int32_t GetCurrentMeter(std::int32_t* numerator, std::int32_t* denominator) = 0;
  virtual std::int32_t GetCurrentLoopPosition(bool* looping, std::int64_t* start, std::int64_t* end) = 0;
  virtual std::int32_t IsTransportPlaying(bool* playing) = 0;
};

/// The per-instance record the host passes to the process procedure: one pointer-wide field per index; a field
/// the component does not declare is never read.
struct MAAXContext
{
  void* Fields[MAAX::FieldCount] = {};

  float* const* Inputs() const noexcept { return static_cast<float* const*>(Fields[MAAX::AudioInField]); }
  std::int32_t const* SideChain() const noexcept
  {
    return static_cast<std::int32_t const*>(Fields[MAAX::SideChainField]);
  }
  float* const* Outputs() const noexcept { return static_cast<float* const*>(Fields[MAAX::AudioOutField]); }
  std::int32_t const* BufferLength() const noexcept
  {
    return static_cast<std::int32_t const*>(Fields[MAAX::BufferLengthField]);
  }
  MAAXMidiNode* MIDIIn() const noexcept { return static_cast<MAAXMidiNode*>(Fields[MAAX::MIDIInField]); }
  MAAXMidiNode* MIDIOut() const noexcept { return static_cast<MAAXMidiNode*>(Fields[MAAX::MIDIOutField]); }
  /// The 8-byte private block holding the adapter's address.
  void* PrivateData() const noexcept { return Fields[MAAX::PrivateDataField]; }
};

/// A state chunk as the host hands it: the header, then Size bytes of data.
struct MAAXPlugInChunk
{
  std::int32_t Size = 0;
  std::int32_t Version = 0;
  std::uint32_t ManufacturerID = 0;
  std::uint32_t ProductID = 0;
  std::uint32_t PluginID = 0;
  std::uint32_t ChunkID = 0;
  char Name[32] = {};
  char Data[1] = {};
};

class MAudioPluginAAXAdapter : public MAudioPluginInterface
{
public:
  static constexpr char const* MasterBypassID = "MasterBypassID";
  /// The adapter's own chunk, after the parameter chunk the host's side keeps.
  static constexpr std::uint32_t ChunkID = MAAX::FourCC("Quil");
  static constexpr std::uint32_t ParameterChunkID = MAAX::FourCC("Prms");
  /// Notifications.
  static constexpr std::uint32_t EnteringOffline = MAAX::FourCC("AXof");
  static constexpr std::uint32_t LeavingOffline = MAAX::FourCC("AXox");
  static constexpr std::uint32_t TrackName = MAAX::FourCC("AXtn");
  static constexpr std::uint32_t SideChainName = MAAX::FourCC("AXsp");
  static constexpr int MIDIOutCapacity = 1024;
  /// Bits of the plug-in's structure word the adapter reads.
  static constexpr std::uint32_t TakesMIDIInput = 2;
  static constexpr std::uint32_t ProducesMIDIOutput = 4;

  /// One host parameter as the host's side keeps it.
  struct HostParameter
  {
    std::string ID;
    std::string Name;
    double Value = 0.0;
    double Default = 0.0;
    /// 0: the default (continuous); otherwise the step count, with type 0.
    int Steps = 0;
    int Type = -1;
  };

  /// Binds the plug-in (`bound`, when given, turns true once the interface owns it), sets it up at 44100 Hz.
  /// [main thread]
  explicit MAudioPluginAAXAdapter(MAudioPlugin& plugin, bool* bound = nullptr);
  ~MAudioPluginAAXAdapter() override;

  /// The host hands over its controller and transport and initialises the instance (EffectInit).
  std::int32_t Initialize(MAAXController* controller, MAAXTransport* transport);
  std::int32_t EffectInit();
  virtual void PreparePlugin();

  // ---- Context fields ---------------------------------------------------------------------------------------------
  /// Field 7 (at least 8 bytes): zeroed, then the adapter's address; other fields: nothing. Failure for a null
  /// block or a size below 8.
  std::int32_t ResetFieldData(int fieldIndex, void* data, std::uint32_t size);

  // ---- Parameters -------------------------------------------------------------------------------------------------
  std::int32_t GetParameterName(char const* id, std::string* name);
  std::int32_t GetParameterNameOfLength(char const* id, std::string* name, int length);
  std::int32_t GetParameterDefaultNormalizedValue(char const* id, double* value);
  std::int32_t GetParameterStringFromValue(char const* id, double value, std::string* text, int maxLength);
  std::int32_t GetParameterNormalizedValue(char const* id, double* value);
  std::int32_t SetParameterNormalizedValue(char const* id, double value);
  std::int32_t SetParameterNormalizedRelative(char const* id, double delta);
  /// The host's confirmed value, also the echo of the plug-in's own report (ignored while it reports).
  std::int32_t UpdateParameterNormalizedValue(char const* id, double value);
  std::vector<HostParameter> const& GetHostParameters() const noexcept { return m_parameters; }

  // ---- State chunk ------------------------------------------------------------------------------------------------
  std::int32_t GetNumberOfChunks(std::int32_t* count);
  std::int32_t GetChunkIDFromIndex(std::int32_t index, std::uint32_t* id);
  std::int32_t GetChunkSize(std::uint32_t id, std::uint32_t* size);
  /// Copies the state into the host's area only when it fits the size last answered by GetChunkSize (or, without
  /// one, the chunk's incoming size field); otherwise Failure and nothing written.
  std::int32_t GetChunk(std::uint32_t id, MAAXPlugInChunk* chunk);
  std::int32_t SetChunk(std::uint32_t id, MAAXPlugInChunk const* chunk);

  // ---- Notifications ----------------------------------------------------------------------------------------------
  /// `data` of the name notifications is a zero-terminated 8-bit text of at most `size` bytes.
  std::int32_t NotificationReceived(std::uint32_t type, void const* data, std::uint32_t size);

  // ---- Processing -------------------------------------------------------------------------------------------------
  /// One block. [audio thread; no allocation, never waits]
  void Process(MAAXContext const& context);
  void GetPlaybackInfo();

  // ---- MAudioPluginInterface --------------------------------------------------------------------------------------
  /// A press or release on a parameter control of the editor: with an editor object and an editor window, the
  /// host's view container hears of button kinds 0 to 5 with its modifiers, then the gesture opens or closes as in
  /// the base. Without either, nothing. [main thread]
  void TouchAutomation(int index, MSystemEventParams& event) override;
  void StartAutomation(int index) override;
  void PerformAutomation(int index, double value) override;
  void FinishAutomation(int index) override;
  void SendBypassAutomation(char bypassed) override;
  /// Queues a packet for the next block; without room it is dropped and counted. A real-time thread only tries
  /// the queue's lock. [any thread; no allocation]
  void GenerateMIDIEvent(int sampleOffset, char* bytes) override;
  void ReportLatency(int samples) override;
  bool ChangeEditorSize(MVector2DT<int> size) override;

  // ---- Inspection (tests) -----------------------------------------------------------------------------------------
  int GetInputChannels() const noexcept { return InputChannels; }
  int GetOutputChannels() const noexcept { return OutputChannels; }
  bool IsInitialized() const noexcept { return Initialized; }
  int GetQueuedMIDIOutCount();
  std::uint64_t GetDroppedMIDIOutCount() const noexcept { return m_dropped.load(std::memory_order_relaxed); }
  MLock& GetMIDIOutLock() noexcept { return MIDIOutLock; }
  /// The editor object while one is bound (set and cleared by it), otherwise null.
  MAAXGUI* GUI = nullptr;

private:
  void ConstructSteps();
  HostParameter* FindParameter(char const* id);
  /// A parameter's name cut to `length` characters (the bypass: its form for that length); `context` names the
  /// entry in reports.
  std::int32_t ParameterName(char const* context, char const* id, std::string* name, int length);
  /// The plug-in parameter index an identifier names (leading decimal digits; none read as 0).
  static int ParameterIndex(char const* id) noexcept;
  bool TakesMIDI() const noexcept { return (m_structure & TakesMIDIInput) != 0; }
  bool ProducesMIDI() const noexcept { return (m_structure & ProducesMIDIOutput) != 0; }

  std::int32_t BaseChunkCount = 1;
  MMemoryStream ChunkStream;
  /// The size GetChunkSize last answered; -1 before the first.
  long long m_answeredSize = -1;
  std::int32_t InputChannels = 2;
  std::int32_t OutputChannels = 2;
  bool Initialized = false;
  MLock MIDIOutLock;
  std::vector<MAAXMidiPacket> MIDIOutEvents;
  int m_outCount = 0;
  std::atomic<std::uint64_t> m_dropped{0};
  MAAXController* m_controller = nullptr;
  MAAXTransport* m_transport = nullptr;
  std::vector<HostParameter> m_parameters;
  std::uint32_t m_structure = 0;
  int m_inputBuses = 1;
  /// The input pointer array, sized on the main thread for the plug-in's layout.
  std::vector<float*> m_inputPointers;
  int m_channelsPerBus = 2;
};
