// The modal loops of the window system: the base has none, MWindowSystemCocoa runs the platform's loop.

#include "gui/windowsystem/MWindowSystemCocoa.h"

#include "gui/MControl.h"
#include "gui/controls/MWindows.h"
#include "runtime/MTimer.h"

#include <algorithm>
#include "kernel/events/MEvent.h"
#include "platform/windowsystem/MPlatformModalLoop.h"
#include "platform/windowsystem/MPlatformWindowBackend.h"

int MWindowSystem::DoModal(MControl& window)
{
  Log("DoModal");
  if (window.ModalResult == 0)
    window.ModalResult = 2;
  return window.ModalResult;
}

void MWindowSystem::EndModal(MControl& window, int value)
{
  Log("EndModal");
  if (window.ModalResult != 0)
    return;
  window.ModalResult = value;
  Hide(window);
}

namespace
{
  /// The modal loop's own GUI timer: the GUI keeps ticking (queued events, repaints) while the loop runs.
  class ModalTimer final : public MTimer
  {
  public:
    void OnTimer() override
    {
      if (MWindows::Instance)
        MWindows::Instance->OnTimer();
    }
  };
}

int MWindowSystemCocoa::DoModal(MControl& window)
{
  Log("DoModal");
  unsigned long long const id = GetSystemWindow(window);
  if (id == 0)
    return MWindowSystem::DoModal(window);
  ModalTimer timer;
  timer.Start(1000 / std::max(MWindows::FPS, 1));
  // The posted events of the GUI (clicks, closes) run between the passes, as a native loop would run them.
  auto pump = [] {
    if (MEventProcessor::Global.GetQueuedCount() == 0)
      return false;
    MEventProcessor::Global.ExecuteEvents();
    return true;
  };
  // A window that ends when clicked outside it sees that click through the back end (a pointer grab on X11).
  bool const popup = window.GetFlag2(MControl::Flag2::CloseModalOnDeactivation);
  MPlatform::WindowBackend& backend = MPlatform::GetWindowBackend();
  if (popup)
    backend.SetPopupGrab(id, true);
  int const loopValue = MPlatform::RunModal(id, pump);
  if (popup)
    MPlatform::GetWindowBackend().SetPopupGrab(id, false);
  if (window.ModalResult == 0)
  {
    window.ModalResult = loopValue;
    Hide(window);
  }
  return window.ModalResult;
}

void MWindowSystemCocoa::EndModal(MControl& window, int value)
{
  Log("EndModal");
  if (window.ModalResult != 0)
    return;
  window.ModalResult = value;
  Hide(window);
  MPlatform::StopModal(GetSystemWindow(window), value);
}

void MWindowSystemCocoa::DrawResizeRect(MControl&, int x, int y, int w, int h, bool draw)
{
  Log(draw ? "DrawResizeRect(on)" : "DrawResizeRect(off)");
  RubberBands.push_back(RubberBand{MRectT<int>(x, y, x + w - 1, y + h - 1), draw});
}

bool MWindowSystemCocoa::IsMaximized(MControl& window)
{
  MPlatform::WindowState const* state = MPlatform::GetWindowBackend().GetWindow(GetSystemWindow(window));
  return state && state->Maximized;
}

namespace
{
  /// The back-end window of a window with a frame of its own (an embedded view has none), else 0.
  MPlatform::WindowId FramedWindow(MControl& window)
  {
    MPlatform::WindowId const id = MWindowSystemCocoa::GetSystemWindow(window);
    MPlatform::WindowState const* state = MPlatform::GetWindowBackend().GetWindow(id);
    return state && !state->Embedded ? id : 0;
  }
}

void MWindowSystemCocoa::Maximize(MControl& window)
{
  Log("Maximize");
  MPlatform::GetWindowBackend().SetMaximized(FramedWindow(window), true);
}

void MWindowSystemCocoa::UnMaximize(MControl& window)
{
  Log("UnMaximize");
  MPlatform::GetWindowBackend().SetMaximized(FramedWindow(window), false);
}

void MWindowSystemCocoa::Minimize(MControl& window)
{
  Log("Minimize");
  MPlatform::GetWindowBackend().SetMinimized(FramedWindow(window), true);
}
