/*
 * Runs MWindows::OnTimer by hand and checks what a tick does, then checks the static switch bytes
 * and how MWindowsModule starts, keeps its style item and closes. The tick tests post calls to
 * MEventProcessor::Global and let handlers note what they see, so the checks come after OnTimer
 * has returned. A tick changes the calling thread's floating-point mode, so both tick tests save
 * the control word first and restore it at their end.
 */
#include "gui/controls/MWindows.h"
#include "gui/controls/MWindowsModule.h"
#include "plugin/MPluginSwitches.h"

#include "data/xml/MXmlItem.h"

#include "kernel/events/MEvent.h"
#include "runtime/MGlobals.h"
#include "runtime/MTimer.h"
#include "kernel/ThreadActor.h"
#include "platform/processor/MProcessor.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

TEST(MWindows, SaturationAntialiasingIsAnOnByteAtLoad)
{
  static_assert(sizeof(MWindows::SaturationAntialiasing) == 1);
  EXPECT_EQ(MWindows::SaturationAntialiasing.load(), 1);
}

namespace
{
  // Looks at the state the tick runs its handlers in, and queues its own event again each time.
  class TickObserver : public MEventTarget
  {
  public:
    MEvent<MOnNotifyParams> Event;
    int Runs = 0;
    // Each flag starts at the opposite of what the test expects, so a handler that never ran
    // cannot pass.
    bool TimerLockHeld = false;
    bool OtherThreadCouldTakeTimerLock = true;
    bool DenormalsAreZero = false;
    bool FlushToZero = false;

    void OnNotify(MOnNotifyParams& record)
    {
      ++Runs;
      TimerLockHeld = MGlobalsInstance.GUITimerLock.IsHeldByCurrentThread();
      // The attempt has to come from a second thread, since only that shows whether the lock keeps
      // others out while the tick runs; Do hands the lambda's result back.
      ThreadActor other;
      OtherThreadCouldTakeTimerLock = other.Do([] {
        if (!MGlobalsInstance.GUITimerLock.Enter(false, 1, false))
          return false;
        // A successful entry is undone at once, or the helper thread would go on holding the lock.
        MGlobalsInstance.GUITimerLock.Exit(1);
        return true;
      });
      DenormalsAreZero = MPlatform::IsDenormalsAreZero();
      FlushToZero = MPlatform::IsFlushToZero();
      // Queued from inside the handler: a tick that drained until the queue was empty would never
      // end, while one that takes only the calls already waiting leaves Runs at 1.
      Event.Execute(MEventProcessor::Global, record);
    }
  };
}

TEST(MWindows, OnTimerDrainsTheGlobalProcessorOnceUnderTheTimerLockWithDenormalsOff)
{
  MGlobalsInstance.Initialize();
  unsigned saved = MPlatform::GetFloatingPointControl();
  // Both modes are cleared first, so finding them set later can only be the tick's doing.
  MPlatform::SetDenormalsAreZero(false);
  MPlatform::SetFlushToZero(false);

  TickObserver observer;
  observer.Event.Add(&observer, &TickObserver::OnNotify);
  observer.Event.Execute(MEventProcessor::Global, MOnNotifyParams{nullptr, &observer, 0});
  MWindows windows;
  windows.OnTimer();
  EXPECT_EQ(observer.Runs, 1) << "the call the handler queued waits for the next tick";
  EXPECT_TRUE(observer.TimerLockHeld);
  EXPECT_FALSE(observer.OtherThreadCouldTakeTimerLock);
  EXPECT_TRUE(observer.DenormalsAreZero);
  EXPECT_TRUE(observer.FlushToZero);
  EXPECT_EQ(MGlobalsInstance.GUITimerLock.GetEntryCount(), 0) << "the tick leaves the lock";
  EXPECT_TRUE(MPlatform::IsFlushToZero()) << "the main thread keeps the mode after the tick";

  // A real-time raise from an audio thread reaches the GUI at the next tick.
  observer.Event.RemovePendingEvents();
  // The call left over from the first tick was just removed, so the rise of Runs from 1 to 2 comes
  // from this thread's raise alone.
  ThreadActor audio;
  audio.Do([&] {
    MRealtimeThread::Scope realtime;
    return observer.Event.ExecuteOnceNoCheck(MEventProcessor::Global, MOnNotifyParams{nullptr, &observer, 1});
  });
  windows.OnTimer();
  EXPECT_EQ(observer.Runs, 2);
  // The second tick made the handler queue itself again; that call goes before the local observer
  // does.
  observer.Event.RemovePendingEvents();
  MPlatform::SetFloatingPointControl(saved);
}

TEST(MWindows, EachTickRaisesTheGUITimersNotificationBeforeTheQueuedCalls)
{
  MGlobalsInstance.Initialize();
  unsigned saved = MPlatform::GetFloatingPointControl();
  /// Notes which of the two it heard, in order.
  struct Listener : MEventTarget
  {
    std::vector<std::string> heard;
    MEvent<MOnNotifyParams> Queued;
    void OnTick(MOnNotifyParams&) { heard.push_back("tick"); }
    void OnQueued(MOnNotifyParams&) { heard.push_back("queued"); }
  } listener;
  MWindows windows;
  // No listener is attached yet, so this tick adds nothing to heard.
  windows.OnTimer();
  windows.GetGUITimer().OnTimerNotify.Add(&listener, &Listener::OnTick);
  listener.Queued.Add(&listener, &Listener::OnQueued);
  listener.Queued.Execute(MEventProcessor::Global, MOnNotifyParams{nullptr, &listener, 0});
  windows.OnTimer();
  EXPECT_EQ(listener.heard, (std::vector<std::string>{"tick", "queued"}));
  // The queued call was used up by the tick before, so only the timer's notification repeats.
  windows.OnTimer();
  EXPECT_EQ(listener.heard, (std::vector<std::string>{"tick", "queued", "tick"})) << "once per tick";
  EXPECT_FALSE(windows.IsGUITimerRunning()) << "asking for the timer does not start it";
  MPlatform::SetFloatingPointControl(saved);
}

TEST(MWindows, PluginSwitchesAreThePluginCoreBytes)
{
  // Comparing addresses proves one shared byte under two names: a write through either is seen
  // through the other.
  EXPECT_EQ(&MWindows::PluginSleepOnSilence, &MPluginSwitches::SleepOnSilence);
  EXPECT_EQ(&MWindows::RightClickDefault, &MPluginSwitches::RightClickDefault);
  EXPECT_EQ(MWindows::PluginSleepOnSilence.load(), 1);
  EXPECT_EQ(MWindows::RightClickDefault.load(), 0);
}

TEST(MWindows, TabletModeIsOffAndTheScaleFactorOneWithoutAWindowSystem)
{
  static_assert(sizeof(MWindows::ForceEnableTabletMode) == 1);
  EXPECT_EQ(MWindows::ForceEnableTabletMode.load(), 0);
  MGlobalsInstance.Initialize();
  MWindowsModule module;
  ASSERT_NE(MWindows::Instance, nullptr);
  EXPECT_EQ(MWindows::Instance->GetMainDPIFactor(), 1.0);
}

TEST(MWindowsModule, InitMWindowsRecordsACopyOfItsStyleItemUntilClosed)
{
  MGlobalsInstance.Initialize();
  MWindowsModule module;
  EXPECT_FALSE(module.IsGUIStarted());
  EXPECT_EQ(module.GetStyleSettingsItem(), nullptr);
  {
    MXmlItem colours(MStringT<60>("Colors"));
    colours.SetAttribute("MainColor0", MVariant(MStringT<60>("FF102030")));
    colours.AddSubItem(MStringT<60>("Extra"));
    module.InitMWindows(&colours, nullptr, nullptr);
  }
  // The caller's item is gone: the module holds its own copy.
  ASSERT_TRUE(module.IsGUIStarted());
  // The pointer is kept to compare identity below: an equal address shows that later InitMWindows
  // calls did not replace the copy.
  MXmlItem const* recorded = module.GetStyleSettingsItem();
  ASSERT_NE(recorded, nullptr);
  EXPECT_EQ(recorded->GetName(), MStringT<60>("Colors"));
  EXPECT_EQ(const_cast<MXmlItem*>(recorded)->GetExistingAttribute("MainColor0").GetString(),
            MStringT<60>("FF102030"));
  EXPECT_EQ(recorded->GetSubItemCount(), 1);

  // Started, the module uses none of the arguments again.
  MXmlItem other(MStringT<60>("Other"));
  module.InitMWindows(&other, nullptr, nullptr);
  EXPECT_EQ(module.GetStyleSettingsItem(), recorded);
  module.InitMWindows(nullptr, nullptr, nullptr);
  EXPECT_EQ(module.GetStyleSettingsItem(), recorded);

  module.CloseMWindows();
  EXPECT_FALSE(module.IsGUIStarted());
  EXPECT_EQ(module.GetStyleSettingsItem(), nullptr);
  // Starting again without an item leaves none recorded, so nothing carries over from the earlier
  // run.
  module.InitMWindows(nullptr, nullptr, nullptr);
  EXPECT_TRUE(module.IsGUIStarted());
  EXPECT_EQ(module.GetStyleSettingsItem(), nullptr);
}
