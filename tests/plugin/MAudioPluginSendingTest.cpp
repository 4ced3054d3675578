// Values sent from the plug-in to its host: editor edits through the registry's entries, MIDI-driven changes, the
// resend after a load, modules relaying through their host, and the touches that open and close gestures.

#include "AutomationTestSupport.h"
#include "gui/MControl.h"
#include "kernel/system/MSystemEventParams.h"
#include "platform/clock/MPlatformClock.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/MAudioPluginInterface.h"
#include "plugin/MPluginSwitches.h"

#include <gtest/gtest.h>

#include <cmath>
#include <deque>
#include <memory>
#include <utility>
#include <vector>

using AutomationTesting::ValueParameter;

namespace
{
  /// A full plug-in whose first host parameters are plain recording parameters.
  struct SendPlugin : MAudioPlugin
  {
    // Creates the parameters without registering them. Registration waits for AddParameters, so a
    // test can still fill `foreign` between constructing the plug-in and binding it.
    explicit SendPlugin(int count = 3) : MAudioPlugin(MPluginCreateParams("SendModule", ""))
    {
      // The host list is these parameters and the plug-in's own: no sub-systems.
      MultiParameterCount = 0;
      ControllerCount = 0;
      for (int i = 0; i < count; ++i)
        parameters.push_back(std::make_unique<ValueParameter>());
    }
    // The order fixes the host indexes: own parameters first, then the foreign ones, then whatever
    // the base class registers. With one own and two foreign parameters, the second foreign one
    // gets index 2. Adding in another order would shift the indexes the tests expect.
    void AddParameters() override
    {
      for (auto& parameter : parameters)
        AddParameter(*parameter, MStringT<60>());
      for (MParameter* parameter : foreign)
        AddParameter(*parameter, MStringT<60>());
      MAudioPlugin::AddParameters();
    }
    void ProcessParameterTouch(int index, double value) override { touches.emplace_back(index, value); }
    // Unlike the touch override above, this one forwards to the base class first, so the base's
    // release handling still runs in tests that look at its effects.
    void ProcessParameterUnTouch(int index, double value) override
    {
      MAudioPlugin::ProcessParameterUnTouch(index, value);
      untouches.emplace_back(index, value);
    }
    bool ProcessParameterRClick(int index, MControl& control) override
    {
      menus.emplace_back(index, &control);
      // The result decides what becomes of the event: true ends with its kind set to -1, false
      // leaves it at 4.
      return menuHandles;
    }
    ValueParameter& P(int i) { return *parameters[std::size_t(i)]; }
    // Held by pointer so that each parameter stays at one address; the registry is given
    // references to them.
    std::deque<std::unique_ptr<ValueParameter>> parameters;
    // Parameters of another plug-in, not owned here. That plug-in has to outlive this list.
    std::vector<MParameter*> foreign;
    std::vector<std::pair<int, double>> touches, untouches;
    std::vector<std::pair<int, MControl*>> menus;
    bool menuHandles = true;
  };

  // Keeps ordinary sends (`performs`) apart from resends (`changes`), so a test can tell which
  // path a value took as well as that it arrived.
  struct RecordingInterface : MAudioPluginInterface
  {
    std::vector<int> starts, finishes;
    std::vector<std::pair<int, double>> performs, changes;
    std::vector<int> blockCountsSeen;
    void StartAutomation(int index) override { starts.push_back(index); }
    void PerformAutomation(int index, double value) override { performs.emplace_back(index, value); }
    void ChangeParameterValue(int index, double value) override
    {
      changes.emplace_back(index, value);
      // Sampled inside the callback because the count is back at 0 once the resend returns, when a
      // test could no longer see that sending was blocked.
      blockCountsSeen.push_back(GetPlugin()->AutomationBlockCount.load());
    }
    void FinishAutomation(int index) override { finishes.push_back(index); }
    void GenerateMIDIEvent(int, char*) override {}
  };

  /// A plug-in bound to a recording interface at 48 kHz, its values at 0.
  struct Bound
  {
    RecordingInterface host;
    SendPlugin* plugin;
    explicit Bound(SendPlugin* p = new SendPlugin())
        : plugin(p)
    {
      // The plug-in is bound before the rate and channels are given, and Setup comes last because
      // it works from those values. With a rate of 0 the plug-in's set-up does nothing.
      host.SetPlugin(*plugin, "VST3");
      host.SetSampleRate(48000);
      host.SetChannels(2, 2);
      host.Setup(false);
    }
  };

  /// An editor edit as a control makes it: the edited value, then the change notification.
  void Edit(ValueParameter& parameter, double value)
  {
    // Setting the edited value sends nothing by itself; the send follows from NotifyChanged. Tests
    // that want a moved but unsent value therefore call SetParameterEdited alone.
    parameter.SetParameterEdited(value);
    parameter.NotifyChanged(1, 0, 0);
  }
}

TEST(MAudioPluginSending, AnEditorEditIsSentRecordedForUndoAndScheduled)
{
  MPlatform::MTestClock clock(5000.0);
  Bound b;
  SendPlugin& plugin = *b.plugin;
  ASSERT_EQ(plugin.GetHostParameterCount(), 3);
  // The clock stands at 5000 ms and LastBlockTime counts microseconds, so 5,000,000 makes the last
  // block 0 ms old. Without a recent block the edit would be applied at once instead of ramping.
  plugin.LastBlockTime = std::int64_t(5000.0 * 1000.0); // blocks run
  plugin.Sleeping = 0;
  // Read before the edit because the list need not start empty; the old count is then also the
  // index of the step the edit adds.
  int steps = plugin.GetUndoList().GetCount();

  Edit(plugin.P(1), 0.25);
  EXPECT_EQ(b.host.starts, std::vector<int>{1}) << "the edit opens a gesture";
  EXPECT_EQ(b.host.performs, (std::vector<std::pair<int, double>>{{1, 0.25}}));
  EXPECT_EQ(plugin.GetLastSent(1), 0.25);
  EXPECT_EQ(plugin.GetUndoList().GetCount(), steps + 1);
  EXPECT_EQ(plugin.GetUndoList().GetItem(steps).pairs[0].value, 0.0) << "undo keeps the value it replaced";
  auto const* state = plugin.FindInterpolationState(1);
  ASSERT_NE(state, nullptr) << "the processing value ramps towards the edit";
  EXPECT_EQ(state->slots[1].position, 960) << "20 ms ahead at 48 kHz";
  EXPECT_EQ(state->slots[1].value, 0.25);

  Edit(plugin.P(1), 0.25 + 5e-9);
  EXPECT_EQ(b.host.performs.size(), 1u) << "within 1e-8 of the last sent value nothing is sent";

  // The block time is left as it was, so the last block is now 1025 ms old, one past the limit.
  // The edit goes to parameter 2, which has had no ramp yet, so a null state can be put down to
  // this edit.
  clock.AdvanceMilliseconds(1025);
  Edit(plugin.P(2), 0.5);
  EXPECT_EQ(plugin.FindInterpolationState(2), nullptr) << "no block within 1024 ms: applied at once";
  EXPECT_EQ(plugin.P(2).processing, 0.5);
  EXPECT_EQ(b.host.performs.back(), (std::pair<int, double>{2, 0.5}));
  EXPECT_EQ(plugin.AutomationBlockCount.load(), 0);
}

TEST(MAudioPluginSending, WhatIsNotSent)
{
  Bound b;
  SendPlugin& plugin = *b.plugin;
  int steps = plugin.GetUndoList().GetCount();

  // Stands for a plug-in that is in the middle of applying values. The send has to stop before the
  // undo step and the last sent value are touched, which is why 0.75 leaves the record at 0.
  plugin.AutomationBlockCount = 1;
  EXPECT_EQ(plugin.SendAutomationToHost(0, 0.75), 0.75) << "the value comes back in every case";
  Edit(plugin.P(0), 0.75);
  EXPECT_TRUE(b.host.performs.empty()) << "a plug-in applying values itself sends nothing";
  EXPECT_EQ(plugin.GetUndoList().GetCount(), steps) << "and records no undo step";
  EXPECT_EQ(plugin.GetLastSent(0), 0.0);
  // Lifted again so that the cases below are refused for their own reasons and not because of the
  // block.
  plugin.AutomationBlockCount = 0;

  EXPECT_EQ(plugin.SendAutomationToHost(-1, 0.5), 0.5);
  EXPECT_EQ(plugin.SendAutomationToHost(plugin.GetAutomationCount(), 0.5), 0.5);
  EXPECT_TRUE(b.host.performs.empty()) << "indexes outside the list";

  // A registered parameter beyond the host list records undo and its last value, but the host never hears of it.
  int beyond = plugin.GetHostParameterCount();
  // Two limits apply: the host list ends after 3 parameters, while the registry goes on with the
  // plug-in's own ones. Index 3 is thus valid for undo but unknown to the host.
  ASSERT_LT(beyond, plugin.GetAutomationCount());
  double before = plugin.GetLastSent(beyond);
  // Picks the end of the range farther from the current value, so the change is at least 0.5
  // whatever the parameter holds. A fixed value might equal the last one and record no step.
  plugin.SendAutomationToHost(beyond, before > 0.5 ? 0.0 : 1.0);
  EXPECT_TRUE(b.host.performs.empty());
  EXPECT_EQ(plugin.GetUndoList().GetCount(), steps + 1);
  // Calls the interface directly, going round the plug-in's own check of the index.
  b.host.SendAutomation(beyond, 1.0);
  EXPECT_TRUE(b.host.performs.empty()) << "the interface checks the host list too";

  // Without an interface (a module inside another plug-in) nothing is sent either.
  SendPlugin module;
  module.InitializePlugin();
  EXPECT_EQ(module.SendAutomationToHost(0, 0.5), 0.5);
  EXPECT_EQ(module.GetLastSent(0), 0.0);
}

TEST(MAudioPluginSending, OnlyAListThatReachesAHostKeepsTheValuesSent)
{
  SendPlugin module;
  // Set before InitializePlugin, which builds the list; whether last sent values are kept depends
  // on this flag together with the presence of a host. NaN stands for "no record".
  module.SetPluginFlag(MPlugin::SubPlugin, true);
  module.InitializePlugin();
  ASSERT_EQ(module.GetHostParameterCount(), 3);
  EXPECT_TRUE(std::isnan(module.GetLastSent(0))) << "a sub-plug-in's list without a host records nothing";
  module.SetLastSent(0, 0.25);
  EXPECT_TRUE(std::isnan(module.GetLastSent(0)));
  EXPECT_EQ(module.SendAutomationToHost(0, 0.5), 0.5);

  // A sub-plug-in built with a host interface keeps the record: a repeated value is not news.
  auto* hosted = new SendPlugin();
  hosted->SetPluginFlag(MPlugin::SubPlugin, true);
  Bound b(hosted);
  EXPECT_EQ(hosted->GetLastSent(1), 0.0) << "the edited value when the list was built";
  hosted->SendAutomationToHost(1, 0.5);
  hosted->SendAutomationToHost(1, 0.5);
  EXPECT_EQ(b.host.performs, (std::vector<std::pair<int, double>>{{1, 0.5}}));
  EXPECT_EQ(hosted->GetLastSent(1), 0.5);
  EXPECT_TRUE(std::isnan(hosted->GetLastSent(hosted->GetAutomationCount()))) << "outside the list";
}

TEST(MAudioPluginSending, SendAllResendsWhatMovedAndClosesTheGestures)
{
  Bound b;
  SendPlugin& plugin = *b.plugin;
  // Opens a gesture by hand on parameter 2, whose value moves too little to be resent. Its gesture
  // must be closed all the same, so closing cannot depend on a value having been sent.
  b.host.AddAutomationParameter(2);
  plugin.P(0).SetParameterEdited(0.5);
  plugin.P(1).SetParameterEdited(0.5);
  plugin.P(1).SetFlag(MParameter::ResendAutomation, false);
  // Half of the 1e-8 threshold, so this counts as unmoved.
  plugin.P(2).SetParameterEdited(5e-9);

  plugin.SendAllAutomation();
  EXPECT_EQ(b.host.changes, (std::vector<std::pair<int, double>>{{0, 0.5}}))
      << "only a ResendAutomation parameter that moved 1e-8 or more";
  EXPECT_EQ(b.host.blockCountsSeen, std::vector<int>{1}) << "the plug-in's own sends are blocked meanwhile";
  EXPECT_EQ(plugin.GetLastSent(0), 0.5);
  // Parameter 1 moved to 0.5 but was not resent, and its record stays at 0. LoadUpdate differs
  // here: it takes over such values too.
  EXPECT_EQ(plugin.GetLastSent(1), 0.0);
  EXPECT_EQ(b.host.finishes, std::vector<int>{2}) << "every open gesture is closed";
  EXPECT_EQ(b.host.GetAutomationListCount(), 0);
  EXPECT_EQ(plugin.AutomationBlockCount.load(), 0);

  plugin.SendAllAutomation();
  EXPECT_EQ(b.host.changes.size(), 1u) << "nothing moved since";
}

TEST(MAudioPluginSending, AModuleRelaysThroughItsHostsEntries)
{
  SendPlugin module(2);
  module.InitializePlugin();
  auto* host = new SendPlugin(1);
  // Filled before Bound builds the host's list. The module's parameters 0 and 1 follow the host's
  // single own parameter and so become 1 and 2 there.
  host->foreign = {&module.P(0), &module.P(1)};
  Bound b(host);
  ASSERT_EQ(host->GetHostParameterCount(), 3);
  module.P(1).SetParameterEdited(0.5);

  module.SendAllAutomation();
  // The relayed value arrives as an ordinary send through the host's entry, not as a
  // ChangeParameterValue resend.
  EXPECT_EQ(b.host.performs, (std::vector<std::pair<int, double>>{{2, 0.5}}))
      << "the module's parameter reaches the host under the host's index";
  EXPECT_EQ(host->GetLastSent(2), 0.5);
  EXPECT_EQ(module.AutomationBlockCount.load(), 0);
}

TEST(MAudioPluginSending, LoadUpdateResendsAndTakesTheLoadedValuesAsSent)
{
  Bound b;
  SendPlugin& plugin = *b.plugin;
  plugin.P(0).SetParameterEdited(0.75);
  plugin.P(1).SetFlag(MParameter::ResendAutomation, false);
  plugin.P(1).SetParameterEdited(0.25);
  // Cleared so that the 2 expected below must come from LoadUpdate and not from the set-up in
  // Bound.
  b.host.LatencyReportRequest = 0;

  plugin.LoadUpdate();
  EXPECT_EQ(b.host.changes, (std::vector<std::pair<int, double>>{{0, 0.75}}));
  EXPECT_EQ(plugin.GetLastSent(1), 0.25) << "what is not resent still counts as the host's value";
  EXPECT_EQ(b.host.LatencyReportRequest.load(), 2) << "latency is reported again even when unchanged";

  Edit(plugin.P(1), 0.25);
  EXPECT_TRUE(b.host.performs.empty()) << "an edit to the loaded value is not news to the host";
}

TEST(MAudioPluginSending, TouchesOpenGesturesAndReachThePlugin)
{
  MControl control;
  // One event and its expected traces. The kinds used are 0 for a press, 3 for a release, 4 for a
  // right click and 6 for a double click; `kindAfter` is -1 when the menu consumed the event.
  struct Case
  {
    char const* name;
    int kind;
    std::uint8_t flags;
    char rightClickDefault;
    bool withControl, handles;
    int starts, finishes, touches, untouches, menus, kindAfter;
  } const cases[] = {
      {"press opens and touches", 0, 0, 0, true, true, 1, 0, 1, 0, 0, 0},
      {"release closes and untouches", 3, 0, 0, true, true, 0, 0, 0, 1, 0, 3},
      {"right click opens the menu, which consumes it", 4, 0, 0, true, true, 0, 0, 0, 0, 1, -1},
      {"a menu that does not handle it leaves the kind", 4, 0, 0, true, false, 0, 0, 0, 0, 1, 4},
      {"a modifier keeps the menu closed", 4, 0x40, 0, true, true, 0, 0, 0, 0, 0, 4},
      {"with the right-click default a modifier opens it", 4, 0x10, 1, true, true, 0, 0, 0, 0, 1, -1},
      {"with the right-click default a plain click does not", 4, 0, 1, true, true, 0, 0, 0, 0, 0, 4},
      {"no control, no menu", 4, 0, 0, false, true, 0, 0, 0, 0, 0, 4},
      {"a double click is ignored", 6, 0, 0, true, true, 0, 0, 0, 0, 0, 6},
  };
  // The switch is shared by the whole process, so its value is put back after the loop. The loop
  // uses EXPECT checks, which do not leave the function, so a failed row still reaches the
  // restore.
  char savedDefault = MPluginSwitches::RightClickDefault.load();
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    // A fresh plug-in and interface for each row, so the recorded counts start at zero.
    Bound b;
    SendPlugin& plugin = *b.plugin;
    plugin.P(1).SetParameterEdited(0.375);
    plugin.menuHandles = c.handles;
    MPluginSwitches::RightClickDefault = c.rightClickDefault;
    MSystemEventParams event;
    event.Kind = c.kind;
    event.Flags = c.flags;
    event.Control = c.withControl ? &control : nullptr;
    MOnSystemEventParams record;
    record.Event = &event;
    // Goes through the parameter and not through TouchAutomation, so the plug-in has to supply
    // index 1 itself.
    plugin.P(1).RunTouch(record);
    EXPECT_EQ(int(b.host.starts.size()), c.starts);
    EXPECT_EQ(int(b.host.finishes.size()), c.finishes);
    EXPECT_EQ(int(plugin.touches.size()), c.touches);
    EXPECT_EQ(int(plugin.untouches.size()), c.untouches);
    EXPECT_EQ(int(plugin.menus.size()), c.menus);
    EXPECT_EQ(event.Kind, c.kindAfter);
    if (c.touches)
    {
      EXPECT_EQ(plugin.touches[0], (std::pair<int, double>{1, 0.375})) << "with the edited value";
    }
    if (c.menus)
    {
      EXPECT_EQ(plugin.menus[0], (std::pair<int, MControl*>{1, &control}));
    }
  }
  MPluginSwitches::RightClickDefault = savedDefault;

  Bound b;
  // A default-constructed event acts as a press: it opens the gesture that the release then
  // closes.
  MSystemEventParams press;
  b.plugin->TouchAutomation(1, press);
  MSystemEventParams release;
  release.Kind = 3;
  b.plugin->TouchAutomation(1, release);
  EXPECT_EQ(b.host.finishes, std::vector<int>{1}) << "a release closes the gesture its press opened";
  MSystemEventParams outside;
  b.plugin->TouchAutomation(99, outside);
  ASSERT_EQ(b.plugin->touches.size(), 2u);
  EXPECT_EQ(b.plugin->touches[1], (std::pair<int, double>{99, 0.0})) << "an index outside the list touches with 0";
  MSystemEventParams beyondHost;
  b.plugin->TouchAutomation(b.plugin->GetHostParameterCount(), beyondHost);
  EXPECT_EQ(b.host.starts, std::vector<int>{1}) << "no gesture for what the host does not list";
  EXPECT_EQ(b.plugin->touches.size(), 3u) << "the plug-in's own touch still runs";
}

TEST(MAudioPluginSending, ReleasingAControlStartsANewUndoStep)
{
  MPlatform::MTestClock clock(5000.0);
  Bound b;
  SendPlugin& plugin = *b.plugin;
  int steps = plugin.GetUndoList().GetCount();
  Edit(plugin.P(0), 0.25);
  // The same 50 ms gap is used before and after the release, so elapsed time cannot explain the
  // new step; only the release differs between the two pairs of edits.
  clock.AdvanceMilliseconds(50);
  Edit(plugin.P(0), 0.5);
  EXPECT_EQ(plugin.GetUndoList().GetCount(), steps + 1) << "quick edits of one gesture merge";
  MSystemEventParams release;
  release.Kind = 3;
  plugin.TouchAutomation(0, release);
  clock.AdvanceMilliseconds(50);
  Edit(plugin.P(0), 0.75);
  EXPECT_EQ(plugin.GetUndoList().GetCount(), steps + 2) << "after the release an edit is a step of its own";
}
