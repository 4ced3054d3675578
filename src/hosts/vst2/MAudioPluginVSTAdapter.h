#pragma once

// Vst2::MAudioPluginVSTAdapter: one VST2 effect. It is the format's effect object (our own AudioEffectX) and the
// plug-in's host interface at once, and drives exactly one plug-in, created through MCreateHostProduct.
//
// Threads: the host's main thread calls the dispatcher (the due timers run at the start of each call, and in the
// editor's idle call); the audio thread calls processReplacing and effProcessEvents. They meet only on the two
// MIDI queues, each behind its own lock held for copies into storage reserved at construction: the audio thread
// only tries those locks, and what finds one busy waits for the next block (or, for incoming events, is dropped
// and counted). setParameter may come from any thread and goes through the core's request path.

#include "data/streams/MMemoryStream.h"
#include "kernel/strings/MStringList.h"
#include "kernel/threads/MLock.h"
#include "platform/vst2/MVst2Effect.h"
#include "plugin/MAudioPluginInterface.h"

#include <atomic>
#include <cstdint>
#include <vector>

class MAudioPlugin;

namespace Vst2
{
  class MAudioPluginVSTAdapter : public AudioEffectX, public MAudioPluginInterface
  {
  public:
    /// The editor the adapter makes at construction. Until the editor is built, the host's editor calls answer
    /// false.
    class MEditor : public AEffEditor
    {
    public:
      explicit MEditor(MAudioPluginVSTAdapter* adapter) noexcept : AEffEditor(adapter), Adapter(adapter) {}
      bool getRect(ERect** rect) override;
      bool open(void* parent) override;
      void close() override;
      void idle() override;
      bool onKeyDown(VstKeyCode&) override { return false; }
      bool onKeyUp(VstKeyCode&) override { return false; }

    private:
      MAudioPluginVSTAdapter* Adapter;
      ERect EditorRect{0, 0, 0, 0};
    };

    /// MIDI events each queue holds; more are dropped and counted.
    static constexpr int MIDIQueueCapacity = 1024;
    /// Characters of a parameter display or label: the format's nominal 8-byte field, terminator included.
    static constexpr int ParameterTextLength = kVstMaxParamStrLen - 1;
    /// Characters of a parameter name.
    static constexpr int ParameterNameLength = 24;
    /// The host's time information asked for: positions, tempo, bars, cycle, signature and the transport bits.
    static constexpr VstInt32 TimeInfoFilter = 16071;
    /// Bits of the plug-in's structure word the adapter reads.
    static constexpr std::uint32_t TakesMIDIInput = 2;
    static constexpr std::uint32_t ProducesMIDIOutput = 4;

    /// Binds the plug-in (the adapter owns it from here on), asks the host for its version and name and declares
    /// the pins. An MException of the set-up is shown and the adapter keeps the values reached. [main thread]
    /// `bound` (when given) turns true once the interface owns the plug-in: a constructor that throws before
    /// that leaves the plug-in to the caller.
    MAudioPluginVSTAdapter(audioMasterCallback audioMaster, MAudioPlugin& plugin, VstInt32 uniqueID,
                           bool* bound = nullptr);
    ~MAudioPluginVSTAdapter() override;

    // ---- Set-up and identity --------------------------------------------------------------------------------------
    void resume() override;
    void setSampleRate(float sampleRate) override;
    bool getEffectName(char* name) override;
    bool getVendorString(char* text) override;
    bool getProductString(char* text) override;
    VstInt32 getVendorVersion() override;
    VstInt32 canDo(char const* text) override;
    bool getInputProperties(VstInt32 index, VstPinProperties* properties) override;
    bool getOutputProperties(VstInt32 index, VstPinProperties* properties) override;
    /// Counts above the pins, and negative counts, are refused with nothing changed.
    bool setSpeakerArrangement(VstSpeakerArrangement* pluginInput, VstSpeakerArrangement* pluginOutput) override;
    bool getSpeakerArrangement(VstSpeakerArrangement** pluginInput, VstSpeakerArrangement** pluginOutput) override;

    // ---- Parameters, programs, state ------------------------------------------------------------------------------
    /// [any thread]
    void setParameter(VstInt32 index, float value) override;
    /// Tries the parameter lock; 0 when it is busy or the index is out of range.
    float getParameter(VstInt32 index) override;
    /// At most ParameterNameLength characters and the terminator.
    void getParameterName(VstInt32 index, char* text) override;
    /// At most ParameterTextLength characters and the terminator.
    void getParameterDisplay(VstInt32 index, char* text) override;
    void getParameterLabel(VstInt32 index, char* text) override;
    VstInt32 getAutomationState() override;
    bool setBypass(bool) override { return false; }
    void setProgram(VstInt32) override {}
    void setProgramName(char*) override {}
    void getProgramName(char* name) override;
    bool getProgramNameIndexed(VstInt32, VstInt32, char*) override { return false; }
    /// The core's state chunk, valid until the next call or the adapter's end; 0 when it cannot be made.
    VstInt32 getChunk(void** data, bool isPreset) override;
    /// 1 when the core took the chunk; null data or a size of 0 or less gives 0 without a read.
    VstInt32 setChunk(void* data, VstInt32 byteSize, bool isPreset) override;
    bool getMidiKeyName(VstInt32 channel, MidiKeyName* keyName) override;

    // ---- Processing -----------------------------------------------------------------------------------------------
    /// [audio thread; no allocation, never waits]
    void processReplacing(float** inputs, float** outputs, VstInt32 sampleFrames) override;
    /// Queues the host's MIDI for the next block; always 1. [audio thread; no allocation, never waits]
    bool processEvents(VstEvents* events) override;

    // ---- MAudioPluginInterface ------------------------------------------------------------------------------------
    bool ChangeEditorSize(MVector2DT<int> size) override;
    void StartAutomation(int index) override;
    void PerformAutomation(int index, double value) override;
    void ChangeParameterValue(int index, double value) override;
    void FinishAutomation(int index) override;
    void ReportLatency(int samples) override;
    void UpdateParameterNames() override;
    void NotifyPresetChanged() override;
    /// The adapter's own accumulating-style entry: forwards to processReplacing.
    void process(float** inputs, float** outputs, VstInt32 sampleFrames);
    /// Queues a 4-byte message for the end of the next block; without room it is dropped and counted. A real-time
    /// thread only tries the queue's lock. [any thread; no allocation]
    void GenerateMIDIEvent(int sampleOffset, char* bytes) override;

    // ---- Inspection (tests) ---------------------------------------------------------------------------------------
    int GetActiveInputChannels() const noexcept { return ActiveInputChannels; }
    int GetActiveOutputChannels() const noexcept { return ActiveOutputChannels; }
    bool IsFullChannelLayout() const noexcept { return FullChannelLayout; }
    bool IsOfflineAllowed() const noexcept { return OfflineAllowed; }
    int GetQueuedMIDIInCount();
    int GetQueuedMIDIOutCount();
    std::uint64_t GetDroppedMIDIInCount() const noexcept { return m_droppedIn.load(std::memory_order_relaxed); }
    std::uint64_t GetDroppedMIDIOutCount() const noexcept { return m_droppedOut.load(std::memory_order_relaxed); }
    MLock& GetMIDIInLock() noexcept { return MIDIInLock; }
    MLock& GetMIDIOutLock() noexcept { return MIDIOutLock; }
    MEditor* GetEditorObject() const noexcept { return Editor; }

  protected:
    void OnMainThreadCall() override;

  private:
    void ConstructSteps(VstInt32 uniqueID);
    /// The plug-in's MIDI flags: bit 1 input, bit 2 output.
    bool TakesMIDI() const;
    bool Offline();
    void ReadTransport();
    void ProcessNotes();
    void SendNotes();
    void MapBuses(float** host, std::vector<float*>& mapped, int buses, int perBus, int hostPerBus, int active,
                  bool input);
    bool PinProperties(VstInt32 index, VstPinProperties* properties, int buses, MStringList const& names);
    /// Sizes the pointer arrays for the plug-in's layout. [main thread]
    void ReserveProcessing();

    MEditor* Editor = nullptr;
    MMemoryStream ChunkStream;
    MLock MIDIOutLock;
    std::vector<VstMidiEvent> MIDIOutEvents;
    int m_outCount = 0;
    MLock MIDIInLock;
    std::vector<VstMidiEvent> MIDIInEvents;
    int m_inCount = 0;
    /// The audio thread's own copies, reserved with the queues.
    std::vector<VstMidiEvent> m_inTaken;
    std::vector<VstMidiEvent> m_outTaken;
    std::vector<unsigned char> m_outBlock;
    std::atomic<std::uint64_t> m_droppedIn{0};
    std::atomic<std::uint64_t> m_droppedOut{0};
    std::int32_t ActiveInputChannels = 0;
    std::int32_t ActiveOutputChannels = 0;
    bool FullChannelLayout = true;
    bool OfflineAllowed = true;
    MStringList InputPinNames;
    MStringList OutputPinNames;
    std::vector<float*> m_inputPointers;
    std::vector<float*> m_outputPointers;
  };
} // namespace Vst2

/// Creates an adapter for the plug-in named (MCreateHostProduct); null when anything throws, with nothing left
/// behind. [main thread]
Vst2::MAudioPluginVSTAdapter* MVST2DispatchCreateInstanceImpl(char const* name, char const* moduleName,
                                                              Vst2::VstInt32 uniqueID,
                                                              Vst2::audioMasterCallback audioMaster);
