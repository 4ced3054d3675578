#pragma once

// MAudioPluginInterface: the base of the host adapters. An adapter binds one plug-in, records what the host tells
// (channel counts, the latency it was told, the transport of the next block) and calls ProcessAudio once per host
// block. This is the least the processing chain needs: binding, the host channel counts, the reported latency, the
// latency-changed flag the interface's timer serves, the transport record, the adapter's two scratch channels and
// the MIDI output hook. The host interface work completes it (state chunk, latency reporting, timer, gestures).
//
// Threads: binding and ReserveScratch run on the main thread while no block is processed; ProcessAudio runs on the
// host's audio thread. The latency-changed flag is atomic (audio thread and set-up raise it, the timer takes it).

#include "audio/MMIDI.h"
#include "kernel/MList.h"

#include <atomic>

class MAudioPlugin;

class MAudioPluginInterface
{
public:
  MAudioPluginInterface() = default;
  virtual ~MAudioPluginInterface();
  MAudioPluginInterface(MAudioPluginInterface const&) = delete;
  MAudioPluginInterface& operator=(MAudioPluginInterface const&) = delete;

  /// Binds `plugin` (not owned; null unbinds) and points its HostInterface here. [main thread, no block running]
  void SetPlugin(MAudioPlugin* plugin);
  MAudioPlugin* GetPlugin() const noexcept { return m_plugin; }

  /// One host block: denormals off, missing channel pointers repaired, inputs whose first sample exceeds 100000
  /// silenced, the transport moved back by the reported latency, then the plug-in's Full_Process, in slices of at
  /// most the host maximum block size (the transport advanced between slices). A null `out` or `out[0]` does
  /// nothing; a null `in` reads as inputs without pointers (silence). Exceptions end the block quietly.
  /// [audio thread; no allocation once ReserveScratch covered the host maximum block]
  void ProcessAudio(float** in, float** out, int n);

  /// Repairs one pointer array of `buses` buses for n samples: a bus without its first pointer reads (input) or
  /// writes (output) the scratch channel everywhere; a missing later input channel repeats the one before it and
  /// a missing output channel writes into the discard scratch; channels from `given` on take the scratch; one
  /// given input channel of a stereo bus feeds both. `given` 0 does nothing. [audio thread; n ≤ the scratch size]
  void FixAudioBuffers(float** channels, int given, int buses, bool input, int n);

  /// Sizes the silent input and discard output channels for `samples` (set-up: the host maximum block).
  /// [main thread; allocates]
  void ReserveScratch(int samples);
  /// Samples the scratch channels hold. [any thread]
  int GetScratchSize() const noexcept { return m_scratchSize; }

  /// Sends a MIDI message to the host at a sample offset of the current block; the adapters implement it.
  /// [audio thread]
  virtual void GenerateMIDIEvent(int offset, char* message)
  {
    (void)offset;
    (void)message;
  }

  /// Raises the latency-changed flag (the timer reports to the host). [any thread; lock-free]
  void SetLatencyChanged() noexcept { m_latencyChanged.store(true, std::memory_order_release); }
  /// Takes the latency-changed flag. [main thread]
  bool TakeLatencyChanged() noexcept { return m_latencyChanged.exchange(false, std::memory_order_acq_rel); }

  /// Channels per bus the host connects, as the adapter recorded them.
  int HostInputChannels = 2;
  int HostOutputChannels = 2;
  /// The latency, in host samples, the host was told.
  int ReportedLatency = 0;
  /// The transport of the next block, filled by the adapter; ProcessAudio changes it in place.
  MMIDIState Transport;

private:
  MAudioPlugin* m_plugin = nullptr;
  MStaticList<float, 0> m_silentInput;
  MStaticList<float, 0> m_discardOutput;
  int m_scratchSize = 0;
  std::atomic<bool> m_latencyChanged{false};
};
