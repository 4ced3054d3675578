#include "platform/windowsystem/MPlatformModalLoop.h"

#include "platform/clock/MPlatformClock.h"
#include "platform/runloop/MPlatformRunLoop.h"

#include <cstdio>
#include <utility>

namespace MPlatform
{
  namespace
  {
    struct Loop
    {
      WindowId Window = 0;
      bool Stopped = false;
      int Value = 2;
    };

    ModalScript Script;
    // Loops nest on the one main thread; each frame lives on its RunModal's stack.
    std::vector<Loop*> Running;
    std::vector<std::string> Log;

    void Cancel(Loop& loop, char const* why)
    {
      loop.Stopped = true;
      loop.Value = 2;
      std::string message = "modal loop of window " + std::to_string(loop.Window) + " ended with cancel: " + why;
      std::fprintf(stderr, "%s\n", message.c_str());
      Log.push_back(std::move(message));
    }
  } // namespace

  ModalScript SetModalScript(ModalScript script)
  {
    return std::exchange(Script, std::move(script));
  }

  int RunModal(WindowId window, std::function<bool()> const& pump)
  {
    Loop loop;
    loop.Window = window;
    Running.push_back(&loop);
    for (int pass = 0; !loop.Stopped; ++pass)
    {
      // On a display the person ends the loop: it waits for events however long that takes.
      WindowBackend& backend = GetWindowBackend();
      bool const interactive = backend.IsInteractive();
      if (pass >= MaxModalPasses && !interactive)
      {
        Cancel(loop, "too many passes");
        break;
      }
      bool worked = false;
      // A copy: the script may install another one or start a nested loop.
      if (ModalScript script = Script)
        worked = script(window, pass);
      if (loop.Stopped)
        break;
      worked = RunDueTimers(GetAbsoluteTime()) > 0 || worked;
      if (loop.Stopped)
        break;
      if (pump)
        worked = pump() || worked;
      if (interactive && !loop.Stopped)
      {
        // The display's events (which may stop the loop); with nothing to do, sleep until an event or a timer.
        worked = backend.PumpEvents(100) > 0 || worked;
        if (!worked && !loop.Stopped)
          backend.WaitForEvents(100);
        continue;
      }
      if (!loop.Stopped && !worked)
        Cancel(loop, "nothing left to run");
    }
    Running.pop_back();
    return loop.Value;
  }

  bool StopModal(WindowId window, int value)
  {
    for (auto it = Running.rbegin(); it != Running.rend(); ++it)
      if ((*it)->Window == window && !(*it)->Stopped)
      {
        (*it)->Stopped = true;
        (*it)->Value = value;
        return true;
      }
    return false;
  }

  int GetModalDepth() noexcept { return int(Running.size()); }
  std::vector<std::string> const& GetModalLog() noexcept { return Log; }
  void ClearModalLog() noexcept { Log.clear(); }
} // namespace MPlatform
