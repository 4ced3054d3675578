/*
 * Holds the state all GUI windows share and drives their periodic repaint. Initialize binds a
 * window system, and windows enter and leave a plain pointer list that the tick, the wait cursor
 * and the visibility test walk. Controls queued by InvalidateDeferred wait until OnTimer moves
 * them to a second list, invalidates them one by one and then updates the windows. The queue lock
 * guards both lists, and a destroyed control has to be taken out of them through
 * NotifyDestroyControl, because they hold raw pointers.
 */
#include "gui/controls/MWindows.h"

#include "audio/saturation/MSaturation.h"
#include "plugin/MPluginSwitches.h"
#include "kernel/events/MEvent.h"
#include "kernel/system/MException.h"
#include "runtime/MGlobals.h"
#include "platform/processor/MProcessor.h"
#include "gui/MControl.h"
#include "gui/opengl/MDrawerOpenGL.h"
#include "gui/windowsystem/MWindowSystem.h"
#include "gui/windowsystem/MWindowSystemCocoa.h"
#include "runtime/MTimer.h"
#include "kernel/threads/MLock.h"

#include <algorithm>

// These three are references to bytes owned by other layers, so a write through either name is
// seen through the other.
std::atomic<char>& MWindows::SaturationAntialiasing = MSaturation::AntialiasingAllowed;
std::atomic<char>& MWindows::PluginSleepOnSilence = MPluginSwitches::SleepOnSilence;
std::atomic<char>& MWindows::RightClickDefault = MPluginSwitches::RightClickDefault;
MWindows* MWindows::Instance = nullptr;

class MWindows::GUITimer final : public MTimer
{
public:
  explicit GUITimer(MWindows& windows) noexcept : m_windows(windows) {}
  void OnTimer() override { m_windows.OnTimer(); }

private:
  MWindows& m_windows;
};

MWindows::MWindows() : m_queueLock(std::make_unique<MLock>()) {}
MWindows::~MWindows()
{
  // The window system first, then GL: the textures, and the process-wide context its windows drew through.
  m_ownSystem.reset();
  m_windowSystem = nullptr;
  MDrawerOpenGL::ReleaseGlobals();
}

void MWindows::Initialize(MWindowSystem* system)
{
  // A window system that is already bound wins over the argument, but its Initialize still runs
  // again.
  if (!m_windowSystem)
  {
    if (system)
      m_windowSystem = system;
    else
    {
      if (!m_ownSystem)
        m_ownSystem = std::make_unique<MWindowSystemCocoa>();
      m_windowSystem = m_ownSystem.get();
    }
  }
  try
  {
    m_windowSystem->Initialize(*this);
  }
  catch (MException const&)
  {
    // A window system that could not start is not kept; one made here is deleted.
    bool const own = m_windowSystem == m_ownSystem.get();
    m_windowSystem = nullptr;
    if (own)
      m_ownSystem.reset();
    throw;
  }
}

double MWindows::GetMainDPIFactor() const noexcept
{
  return m_windowSystem ? m_windowSystem->GetMainScreenDPIFactor() : 1.0;
}

void MWindows::AddWindow(MControl& window)
{
  if (!IsValidWindow(&window))
    m_windows.push_back(&window);
}

void MWindows::RemoveWindow(MControl& window) noexcept
{
  m_windows.erase(std::remove(m_windows.begin(), m_windows.end(), &window), m_windows.end());
}

bool MWindows::IsValidWindow(MControl const* window) const noexcept
{
  return std::find(m_windows.begin(), m_windows.end(), window) != m_windows.end();
}

int MWindows::GetSizeStep() const noexcept
{
  // An explicit step overrides the screen's scale; 0 or less means automatic.
  if (SizeStep >= 1)
    return SizeStep;
  double const scale = GetMainDPIFactor();
  // Truncated, as the backing scale is meant (a 1.5 screen steps by 1); a bad factor gives 1.
  return scale >= 2.0 && scale < 64.0 ? int(scale) : 1;
}

bool MWindows::IsThereVisibleWindow() const
{
  if (!m_windowSystem)
    return false;
  for (MControl* window : m_windows)
    if (m_windowSystem->IsVisible(*window))
      return true;
  return false;
}

void MWindows::InvalidateDeferred(MControl& control)
{
  MLockerT<1> lock(*m_queueLock);
  // The flag stands in for a search of the queue: a control that carries it is already waiting and
  // is not added twice.
  if (control.GetFlag(MControl::Flag::InWindowsControlList))
    return;
  m_deferred.push_back(&control);
  control.SetFlag(MControl::Flag::InWindowsControlList, true);
}

void MWindows::NotifyDestroyControl(MControl& control) noexcept
{
  MLockerT<1> lock(*m_queueLock);
  m_deferred.erase(std::remove(m_deferred.begin(), m_deferred.end(), &control), m_deferred.end());
  // Nulled instead of erased, so the positions OnTimer is stepping through do not shift.
  std::replace(m_draining.begin(), m_draining.end(), &control, static_cast<MControl*>(nullptr));
  control.SetFlag(MControl::Flag::InWindowsControlList, false);
}

bool MWindows::IsInvalidationDeferred(MControl const& control) const noexcept
{
  MLockerT<1> lock(*m_queueLock);
  return std::find(m_deferred.begin(), m_deferred.end(), &control) != m_deferred.end();
}

void MWindows::StartGUITimer()
{
  if (!m_timer)
    m_timer = std::make_unique<GUITimer>(*this);
  // FPS below 1 counts as 1, which avoids a division by zero and gives a 1000 ms interval.
  m_timer->Start(1000 / std::max(FPS, 1));
}

MTimer& MWindows::GetGUITimer()
{
  if (!m_timer)
    m_timer = std::make_unique<GUITimer>(*this);
  return *m_timer;
}

void MWindows::StopGUITimer() noexcept
{
  if (m_timer)
    m_timer->Stop();
}

bool MWindows::IsGUITimerRunning() const noexcept
{
  return m_timer && m_timer->IsRunning();
}

void MWindows::OnTimer()
{
  try
  {
    MLockerT<1> timerLock(MGlobalsInstance.GUITimerLock);
    // The main thread keeps this mode: GUI code computes meters and curves from audio data.
    MPlatform::SetDenormalsAreZero(true);
    MPlatform::SetFlushToZero(true);
    // The qualified call runs the base class's notification; a virtual call would land in
    // GUITimer::OnTimer, which calls this method again without end.
    if (m_timer)
      m_timer->MTimer::OnTimer();
    MEventProcessor::Global.ExecuteEvents();
    {
      MLockerT<1> lock(*m_queueLock);
      // Entries a thrown tick left behind go first.
      m_draining.insert(m_draining.end(), m_deferred.begin(), m_deferred.end());
      m_deferred.clear();
    }
    // An Invalidate may destroy a control still waiting here: it keeps flags bit 8 until its turn, so its
    // destructor nulls its entry.
    for (std::size_t i = 0; i < m_draining.size(); ++i)
    {
      // The entry is taken and its flag cleared under the lock, but Invalidate runs outside it.
      // With the flag already clear, a control that queues itself again during Invalidate goes
      // into m_deferred for the next tick. If Invalidate throws, its entry is already null and is
      // not retried, while the later ones stay for the next tick.
      MControl* control;
      {
        MLockerT<1> lock(*m_queueLock);
        control = m_draining[i];
        m_draining[i] = nullptr;
        if (control)
          control->SetFlag(MControl::Flag::InWindowsControlList, false);
      }
      if (control)
        control->Invalidate();
    }
    {
      MLockerT<1> lock(*m_queueLock);
      m_draining.clear();
    }
    // Deferred invalidations reach the window system and the windows repaint; a paint may close a window, so the
    // list is copied and each window checked again.
    std::vector<MControl*> const windows = m_windows;
    for (MControl* window : windows)
      if (IsValidWindow(window))
        window->Update();
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MWindows::OnTimer");
  }
}

void MWaitCursor::SetWait() noexcept
{
  MWindows* gui = MWindows::Instance;
  // A second SetWait would otherwise save the wait cursor as the previous one, and SetNormal could
  // not restore the real one. Nested objects work: the inner one saves and restores 1, the outer
  // one the value from before.
  if (!gui || m_waiting)
    return;
  m_previous = gui->GetCursor();
  m_waiting = true;
  gui->SetCursor(1);
  try
  {
    for (MControl* window : gui->GetWindows())
      window->UpdateCursor();
  }
  catch (...)
  {
    // The method is noexcept, so an exception leaving it would end the process; it is reported
    // here instead.
    MReportSystemException("MWaitCursor");
  }
}

void MWaitCursor::SetNormal() noexcept
{
  MWindows* gui = MWindows::Instance;
  if (!gui || !m_waiting)
    return;
  m_waiting = false;
  gui->SetCursor(m_previous);
  try
  {
    for (MControl* window : gui->GetWindows())
      window->UpdateCursor();
  }
  catch (...)
  {
    MReportSystemException("MWaitCursor");
  }
}

MColor MWindows::GetColorList(int index, unsigned char saturation, unsigned char value) noexcept
{
  MColor color(0, 0, 0, 255);
  // Index 0 gives hue 255, 1 gives 208, 2 gives 161; index 6 wraps, as 282 keeps its low byte 26
  // and gives 229. Since 47 is odd, the hue byte repeats only after 256 entries.
  color.SetHSV(static_cast<unsigned char>((unsigned(index) * 47u) ^ 255u), saturation, value);
  return color;
}
