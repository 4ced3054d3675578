#pragma once

#include "audio/types/MColor.h"
#include "kernel/strings/MString.h"

#include <atomic>
#include <memory>
#include <vector>

class MControl;
class MLock;
class MTimer;
class MWindowSystem;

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
  /// Tablet mode chosen by the user (0 at load): controls never move the pointer. [any thread]
  static inline std::atomic<char> EnableTabletMode{0};
  /// Embedded windows take the keyboard (1 at load). While it is on, an inactive window shows the arrow cursor;
  /// while it is off, an inactive embedded window (flags2 bit 6) lets its controls choose. [any thread]
  static inline std::atomic<char> EnablePluginKeyboardInput{1};

  /// The GUI singleton that every GUI module of the library shares: made by the first MWindowsModule, deleted by
  /// the last. [under the style lock of MGlobalsInstance]
  /// The list colour of entry `index` (items of order editors): hue (index × 47) XOR 255 in bytes with the given
  /// saturation and value, opaque. [any thread]
  static MColor GetColorList(int index, unsigned char saturation, unsigned char value) noexcept;

  static MWindows* Instance;

  /// Number of GUI modules sharing the singleton. [any thread; a snapshot]
  int GetReferenceCount() const noexcept { return m_references.load(std::memory_order_acquire); }

  /// The GUI's main scale factor: the main screen's backing scale of the bound window system; 1 without one.
  /// [main thread]
  double GetMainDPIFactor() const noexcept;

  // ---- The window system's settings and start ------------------------------------------------------------------
  /// GPU drawing on (1, at load) or off; read when a view is made and by the GPU paint. [main thread]
  static inline std::atomic<int> EnableGPU{1};
  /// High-density displays on (1, at load) or off: off, every DPI factor is 1. [main thread]
  static inline std::atomic<char> EnableHDPI{1};
  /// The window system's FlushMessages runs pending events (1, at load) or does nothing (0). [main thread]
  static inline std::atomic<int> FlushMessagesEnabled{1};
  /// The window system's global DPI factor truncated, set by its Initialize (1 before). [main thread]
  int DPIFactor = 1;
  /// Takes `system` (or, with null, keeps one made here: the Linux window system over the platform's back end)
  /// unless a window system is bound, then calls its Initialize; on MException a window system made here is
  /// deleted and the exception passes on. [main thread; allocates]
  void Initialize(MWindowSystem* system = nullptr);

  /// The GUI frame rate; the GUI timer ticks every 1000 / FPS ms (25 ms at 40). [main thread]
  static inline int FPS = 40;
  /// Colourisation of controls (types above 6) and of panels and windows (the others); both on at load.
  static inline bool EnableColorize = true;
  static inline bool EnableColorizePanels = true;
  /// Windows may be larger than their screen (off at load). [main thread]
  static inline bool AllowWindowsBiggerThanScreen = false;

  /// The cursor value the GUI forces over every window (the wait cursor while a long operation runs), −1 for
  /// none. [main thread]
  int GetCursor() const noexcept { return m_cursor; }
  void SetCursor(int cursor) noexcept { m_cursor = cursor; }

  /// The drag between controls in progress: the control that started it (null when none runs; cleared when that
  /// control is destroyed) and the type text source and target agree on. [main thread]
  MControl* DragSource = nullptr;
  MStringT<60> DragType;

  /// The bound window system (not owned), or null. [main thread]
  MWindowSystem* GetWindowSystem() const noexcept { return m_windowSystem; }
  void SetWindowSystem(MWindowSystem* system) noexcept { m_windowSystem = system; }

  /// The windows that have a system window, oldest first. [main thread]
  std::vector<MControl*> const& GetWindows() const noexcept { return m_windows; }
  void AddWindow(MControl& window);
  void RemoveWindow(MControl& window) noexcept;
  bool IsValidWindow(MControl const* window) const noexcept;

  /// The step window sizes are rounded up to: SizeStep when it is 1 or more, else the main screen's backing scale
  /// of the bound window system, truncated (1 without one). [main thread]
  int GetSizeStep() const noexcept;
  int SizeStep = 0;
  /// Closing the last visible window ends the GUI (the window system's EndMWindows); off at load.
  bool EndGUIWithLastWindow = false;
  /// Whether a window of the list is visible on its window system. [main thread]
  bool IsThereVisibleWindow() const;

  /// Queues `control` for an Invalidate at the next GUI tick (once however often it is queued; flags bit 8 marks
  /// it queued). [main thread; allocates; takes the queue lock]
  void InvalidateDeferred(MControl& control);
  /// Called by a control's destructor: the control leaves the deferred-invalidation queue, also while a tick is
  /// working through it. [main thread; takes the queue lock]
  void NotifyDestroyControl(MControl& control) noexcept;
  /// Whether `control` waits in the deferred-invalidation queue. [main thread]
  bool IsInvalidationDeferred(MControl const& control) const noexcept;

  /// Starts (or restarts) the GUI timer at 1000 / FPS ms; Stop ends it. [main thread]
  void StartGUITimer();
  void StopGUITimer() noexcept;
  bool IsGUITimerRunning() const noexcept;
  /// The GUI timer (made when first asked, not started): each tick raises its OnTimerNotify at once, before the
  /// queued calls run (the plug-in window forwards it to the plug-in). [main thread; allocates once]
  MTimer& GetGUITimer();

  /// The GUI tick, every 1000 / FPS ms: under the GUI timer lock it switches the calling thread to
  /// denormals-are-zero and flush-to-zero, raises the GUI timer's notification, runs the calls queued on
  /// MEventProcessor::Global, invalidates the
  /// controls of the deferred-invalidation queue in queue order, then hands every window's invalid region to the
  /// window system and repaints it. An MException ends the tick quietly; any other
  /// exception is reported as "SYSTEM EXCEPTION!" with "MWindows::OnTimer".
  /// [main thread; blocks while another thread holds the GUI timer lock]
  void OnTimer();

  MWindows();
  ~MWindows();
  MWindows(MWindows const&) = delete;
  MWindows& operator=(MWindows const&) = delete;

private:
  friend class MWindowsModule;
  class GUITimer;
  std::atomic<int> m_references{0};
  MWindowSystem* m_windowSystem = nullptr;
  std::vector<MControl*> m_windows;
  std::unique_ptr<GUITimer> m_timer;
  std::unique_ptr<MWindowSystem> m_ownSystem;
  int m_cursor = -1;
  // The deferred-invalidation queue and the part a tick is working through (a destroyed control is nulled there).
  std::unique_ptr<MLock> m_queueLock;
  std::vector<MControl*> m_deferred;
  std::vector<MControl*> m_draining;
};

/// Shows the wait cursor over every window for its lifetime (or between SetWait and SetNormal), then the cursor
/// forced before. Nothing without the GUI singleton. [main thread]
class MWaitCursor
{
public:
  MWaitCursor() { SetWait(); }
  ~MWaitCursor() { SetNormal(); }
  MWaitCursor(MWaitCursor const&) = delete;
  MWaitCursor& operator=(MWaitCursor const&) = delete;

  void SetWait() noexcept;
  void SetNormal() noexcept;

private:
  bool m_waiting = false;
  int m_previous = -1;
};
