#pragma once

#include <atomic>

/// GUI-wide settings and the GUI module's globals, and the GUI tick.
///
/// The switches belong to the layers below that read them (the audio code's saturation switch); the GUI settings
/// file writes them on the main thread while audio threads may read them: every switch is an atomic byte read and
/// written with relaxed ordering, since each is a single independent value.
class MWindows
{
public:
  /// Saturation may use its anti-aliased forms (1, the value at load) or never does (0). Saved with the GUI and
  /// drawing settings. The byte is the audio layer's MSaturation::AntialiasingAllowed, which saturation set-up
  /// reads; a change reaches each saturation at its next reconfiguration. [any thread]
  static std::atomic<char>& SaturationAntialiasing;
  /// Plug-ins may sleep on silence (1, the value at load). The plug-in core's MPluginSwitches::SleepOnSilence,
  /// which the processing chain reads per block. [any thread]
  static std::atomic<char>& PluginSleepOnSilence;
  /// A right click on a parameter control resets it to its default (0 at load). The plug-in core's
  /// MPluginSwitches::RightClickDefault. [any thread]
  static std::atomic<char>& RightClickDefault;
  /// Tablet mode forced by the platform layer: 0 off (at load), 1 on, 2 on with the mouse captured. Controls that
  /// honour tablet mode (no pointer placement) act in it while this is not 0. [any thread]
  static inline std::atomic<char> ForceEnableTabletMode{0};

  /// The GUI singleton that every GUI module of the library shares: made by the first MWindowsModule, deleted by
  /// the last. [under the style lock of MGlobalsInstance]
  static MWindows* Instance;

  /// Number of GUI modules sharing the singleton. [any thread; a snapshot]
  int GetReferenceCount() const noexcept { return m_references.load(std::memory_order_acquire); }

  /// The GUI's main scale factor, which a bound window system determines; 1 while none is bound, as on this
  /// platform so far. [main thread]
  double GetMainDPIFactor() const noexcept { return 1.0; }

  /// The GUI tick, every 1000 / FPS ms: under the GUI timer lock it switches the calling thread to
  /// denormals-are-zero and flush-to-zero and runs the calls queued on MEventProcessor::Global. An MException ends
  /// the tick quietly; any other exception is reported as "SYSTEM EXCEPTION!" with "MWindows::OnTimer".
  /// [main thread; blocks while another thread holds the GUI timer lock]
  void OnTimer();

private:
  friend class MWindowsModule;
  std::atomic<int> m_references{0};
};
