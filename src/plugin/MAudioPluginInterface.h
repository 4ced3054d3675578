#pragma once

// MAudioPluginInterface: the common base of the host adapters. It owns the bound plug-in, keeps the channel counts
// and the host's transport record, reports latency, keeps the parameters whose automation gesture is open in the
// host, runs a 100 ms timer that closes forgotten gestures, serves the deferred latency reports the audio side
// requests and re-reports latency, and reads and writes the host state chunk. The operations that talk back to the
// host are virtual and supplied by the adapters.
//
// Threads: the timer, set-up and state calls run on the host's main or set-up thread; gestures may be sent from any
// thread (the automation list is guarded by the interface's lock, and StartAutomation and FinishAutomation are
// called with it held). The audio side only raises a plug-in's atomic latency request; the timer reports it.

#include "audio/midi/MMIDI.h"
#include "kernel/containers/MList.h"
#include "kernel/containers/MVector2D.h"
#include "kernel/events/MEvent.h"
#include "kernel/strings/MString.h"
#include "kernel/system/MSystemEventParams.h"
#include "kernel/threads/MLock.h"
#include "plugin/MAudioPluginHostInfo.h"
#include "runtime/MTimer.h"

#include <atomic>
#include <cstdint>

class MAudioPlugin;
class MBuffer;
class MModule;
class MStream;

class MAudioPluginInterface : public MEventTarget, public MTimer
{
public:
  /// One open gesture: the parameter's index and the time of its last activity (absolute milliseconds).
  struct ParameterAutomation
  {
    std::int32_t Index = 0;
    std::int64_t Time = 0;
  };
  /// Milliseconds a gesture may stay idle before the timer closes it.
  static constexpr std::int64_t GestureTimeout = 1000;

  /// Channel counts 1, latencies 0, transport unknown; starts the 100 ms timer. [main thread]
  MAudioPluginInterface();
  /// DestroyPlugin and delete of the bound plug-in, then the module reference is released. [main thread]
  ~MAudioPluginInterface() override;
  MAudioPluginInterface(MAudioPluginInterface const&) = delete;
  MAudioPluginInterface& operator=(MAudioPluginInterface const&) = delete;

  // ---- Binding and host settings -------------------------------------------------------------------------------
  /// Takes a reference on the plug-in's module, owns the plug-in, gives it this interface and the host information
  /// (format name first) and initialises it (an MException is shown, binding goes on); then the in, out and full
  /// channel counts are the plug-in's MaxChannels. [main thread; allocates]
  void SetPlugin(MAudioPlugin& plugin, MStringT<60> formatName);
  /// An adapter's own initialisation is complete; nothing here.
  virtual void InterfaceInitialized() {}
  /// Stores a rate that differs from the plug-in's by 1e-10 or more; true when it did. No set-up runs.
  bool SetSampleRate(double rate);
  /// Stores both counts; true when either changed.
  bool SetChannels(int inputs, int outputs);
  /// Sets the plug-in's offline flag; true when it changed. No set-up runs.
  bool SetOffline(char offline);
  /// SetOffline, and Setup(false) when the flag changed.
  void SetOfflineAndInitialize(char offline);
  /// Applies the full channel count and runs the plug-in's set-up and a latency report; with `onlyIfChanged`
  /// nothing happens while the full channel count is unchanged. [main thread]
  void Setup(char onlyIfChanged);

  // ---- Host side (adapters) ------------------------------------------------------------------------------------
  /// Records the latency told to the host; adapters call this first and then tell their host.
  virtual void ReportLatency(int latency) { m_hostLatency = latency; }
  /// A control's press (event kind 0) opens a gesture, its release (kind 3) closes it; other kinds are ignored.
  /// Adapters whose host wants the press itself (its buttons and modifiers) read the rest of the record.
  /// [main thread]
  virtual void TouchAutomation(int index, MSystemEventParams& event);
  virtual void StartAutomation(int index) = 0;
  virtual void PerformAutomation(int index, double value) = 0;
  virtual void ChangeParameterValue(int index, double value) { PerformAutomation(index, value); }
  virtual void FinishAutomation(int index) = 0;
  virtual void SendBypassAutomation(char) {}
  virtual void GenerateMIDIEvent(int offset, char* data) = 0;
  virtual void UpdateParameterNames() {}
  virtual void NotifyPresetChanged() {}
  virtual bool ChangeEditorSize(MVector2DT<int>) { return false; }

  // ---- Gestures ------------------------------------------------------------------------------------------------
  /// Opens a gesture (StartAutomation) or refreshes its time stamp. [any thread; takes the lock]
  void AddAutomationParameter(int index);
  /// Closes a gesture (FinishAutomation); an absent index calls nothing. [any thread; takes the lock]
  void RemoveAutomationParameter(int index);
  /// Sends a value as part of a gesture, with the plug-in's automation block raised. Never throws.
  void SendAutomation(int index, double value);
  /// Closes every open gesture and frees the list's heap storage.
  void FinishAllAutomation();
  int GetAutomationListCount();
  bool IsAutomationListInline();
  /// Entry i of the open gestures (a copy, taken under the lock).
  ParameterAutomation GetAutomationEntry(int i);

  // ---- Timer ---------------------------------------------------------------------------------------------------
  /// Every 100 ms on the main thread: serves the plug-ins' deferred latency reports, closes gestures idle for
  /// more than a second, and re-reports latency as LatencyReportRequest asks.
  void OnTimer() override;

  // ---- State chunk ---------------------------------------------------------------------------------------------
  /// The plug-in ID without whitespace and non-letters, followed by "settings".
  MStringT<60> GetSettingsXMLName() const;
  /// Writes the plug-in's state as zlib-compressed binary XML. The chunk is built in memory and copied to `stream`
  /// only when whole: on failure the stream is untouched, the error shown, and false returned. [main thread]
  bool SaveSettings(MStream& stream);
  /// Reads a state chunk in any stored form; false (with the error shown, nothing applied) when it cannot be read.
  /// [main thread]
  bool LoadSettings(MBuffer& buffer);

  // ---- Host entry of the processing chain -----------------------------------------------------------------------
  /// One host block: denormals off and the thread marked real-time for the call, missing channel pointers
  /// repaired, inputs whose first sample exceeds 100000 silenced, the transport moved back by the reported latency,
  /// then the plug-in's Full_Process, in slices of at most the host maximum block (the transport advanced between
  /// slices). A null `out` or `out[0]` does nothing; a null `in` reads as inputs without pointers (silence). An
  /// MException ends the block quietly, others are reported. [audio thread; no allocation once set-up reserved]
  void ProcessAudio(float** in, float** out, int n);
  /// Repairs one pointer array of `buses` buses: a bus without its first pointer reads (input) or writes (output)
  /// the scratch channel everywhere; a missing later input channel repeats the one before it, a missing output
  /// channel writes into the discard scratch; channels from `given` on take the scratch; one given input channel of
  /// a stereo bus feeds both. `given` 0 does nothing. [audio thread; n ≤ the scratch size]
  void FixAudioBuffers(float** channels, int given, int buses, bool input, int n);
  /// Grows the silent input and discard output channels to `samples` (set-up: the host maximum block, which no
  /// operation changes after the first set-up, so a running block never sees them move). [main thread; allocates]
  void ReserveScratch(int samples);
  /// Samples the scratch channels hold.
  int GetScratchSize() const noexcept { return m_scratchSize.load(std::memory_order_acquire); }

  // ---- Members -------------------------------------------------------------------------------------------------
  MAudioPlugin* GetPlugin() const noexcept { return m_plugin; }
  int GetInputChannels() const noexcept { return m_inputChannels; }
  int GetOutputChannels() const noexcept { return m_outputChannels; }
  int GetHostLatency() const noexcept { return m_hostLatency; }
  int GetTimerLatency() const noexcept { return m_timerLatency; }
  MLock& GetLock() noexcept { return m_lock; }

  /// 0 nothing, 1 report at the next tick when changed, 2 report even when unchanged.
  std::atomic<std::int8_t> LatencyReportRequest{0};
  MAudioPluginHostInfo HostInfo;
  /// The host transport, filled by the adapter before each block.
  MMIDIState Transport;
  /// Marks the host's share of Transport unknown (tempo, positions, bar start and cycle −1, 4/4, the play, cycle and
  /// record flags off), as each adapter does before it reads what its host answers. [audio thread]
  void ClearTransport() noexcept;
  /// Adapters switch it 0 → 1 → 0 around an editor resize.
  std::atomic<std::int32_t> EditorResizeGuard{0};
  /// The host's name for the channel (track) the plug-in sits on, and its colour: red in bits 0-7, green in 8-15,
  /// blue in 16-23, alpha in 24-31. Adapters fill them and then call the plug-in's HostInfoChanged. [main thread]
  MStringT<60> ChannelName;
  std::uint32_t ChannelColor = 0;

protected:
  int m_inputChannels = 1;
  int m_outputChannels = 1;
  /// Told on the main thread, read by the host entry on the audio thread, hence atomic.
  std::atomic<int> m_hostLatency{0};
  int m_timerLatency = 0;

private:
  MStaticList<ParameterAutomation, 16> m_automation;
  MLock m_lock;
  MAudioPlugin* m_plugin = nullptr;
  MModule* m_module = nullptr;
  MStaticList<float, 0> m_silentInput;
  MStaticList<float, 0> m_discardOutput;
  std::atomic<int> m_scratchSize{0};
};

/// An interface no host listens to: automation gestures and MIDI out go nowhere. Offline renders, tools and tests
/// drive a plug-in through it.
class MAudioPluginNullInterface : public MAudioPluginInterface
{
public:
  void StartAutomation(int) override {}
  void PerformAutomation(int, double) override {}
  void FinishAutomation(int) override {}
  void GenerateMIDIEvent(int, char*) override {}
};
