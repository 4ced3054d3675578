#include "gui/controls/MWindows.h"

#include "audio/saturation/MSaturation.h"
#include "plugin/MPluginSwitches.h"
#include "kernel/events/MEvent.h"
#include "runtime/MGlobals.h"
#include "platform/processor/MProcessor.h"

std::atomic<char>& MWindows::SaturationAntialiasing = MSaturation::AntialiasingAllowed;
std::atomic<char>& MWindows::PluginSleepOnSilence = MPluginSwitches::SleepOnSilence;
std::atomic<char>& MWindows::RightClickDefault = MPluginSwitches::RightClickDefault;
MWindows* MWindows::Instance = nullptr;

void MWindows::OnTimer()
{
  try
  {
    MLockerT<1> timerLock(MGlobalsInstance.GUITimerLock);
    // The main thread keeps this mode: GUI code computes meters and curves from audio data.
    MPlatform::SetDenormalsAreZero(true);
    MPlatform::SetFlushToZero(true);
    // The timer's own notification event, the deferred invalidations and the repaint of the windows join here
    // with the timer and control classes.
    MEventProcessor::Global.ExecuteEvents();
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    MReportSystemException("MWindows::OnTimer");
  }
}
