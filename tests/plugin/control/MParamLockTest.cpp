// The parameter lock: its capture and restore brackets, its stored form, lock presets (under the busy and processing
// locks, with the replacement log), and the range proxies of the access sets.

#include "data/xml/MXmlStore.h"
#include "gui/MControl.h"
#include "parameters/MParameterDouble.h"
#include "parameters/ParameterTestSupport.h"
#include "platform/windowsystem/MPlatformAlert.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/control/MParamLock.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

using namespace MParameterTesting;
using LockParameter = MAudioPlugin::MParamLockParameter;

namespace
{
  // The order of the SetD calls fixes the registry indexes: Mix is 0, EQ 1 Gain is 1 and Depth is
  // 2. Expectations on TargetIndex below rest on that order, so a new parameter belongs at the
  // end.
  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("LockPlugin", ""))
    {
      mix.SetD(this, "Mix", "Mix", "");
      gain.SetD(this, "EQ 1 Gain", "Gain", "");
      depth.SetD(this, "Depth", "Depth", "");
      // Comes after the SetD calls, so the parameters are registered by the time the lock and its
      // proxies are used.
      InitializePlugin();
    }
    MParameterDoubleT<MValuePercents> mix, gain, depth;
  };

  // Counts notifications, so that a test can prove that a write was left out and not merely that
  // the value stayed the same.
  struct Counter : MEventTarget
  {
    int calls = 0;
    void Count(MOnNotifyParams&) { ++calls; }
  };

  // Builds a target the way a load would: name first, then the lookup in the plug-in's registry.
  // The result is a raw owning pointer which the callers pass straight to AddTarget; nothing here
  // deletes it. A name that is not found still gives a usable target, one without a parameter.
  LockParameter* Target(Plugin& plugin, char const* name, bool enabled = true)
  {
    auto* target = new LockParameter(&plugin);
    target->ParameterName = MStringT<60>(name);
    target->UpdateParameterAssociation();
    // Set after the lookup, because the lookup can itself switch a target off, as it does for an
    // empty name.
    target->ParameterEnabled = enabled;
    return target;
  }

  // Overrides a process-wide switch for one scope. Declare it before the plug-in: the plug-in's
  // lock decides during construction whether it has proxies, and reverse destruction order then
  // keeps the switch in place until the plug-in is gone.
  struct AutomationCompatibility
  {
    // The first plug-in of a process loads the configuration switches: load them before overriding one.
    explicit AutomationCompatibility(bool mode)
        : previous((MAudioPlugin::LoadGlobalConfigurationOnce(), MAudioPluginBase::AutomationCompatibilityMode.exchange(mode)))
    {
    }
    // Puts back the value found at construction, even when the test has stored another one in
    // between.
    ~AutomationCompatibility() { MAudioPluginBase::AutomationCompatibilityMode.store(previous); }
    bool previous;
  };

  // Tries the lock from a second thread, because a try from the calling thread would say nothing
  // if the lock admits its holder again. The try does not wait, so a lock that is still held gives
  // false instead of hanging the test.
  bool FreeForOthers(MSynchronizer& lock)
  {
    // A plain bool is enough: the other thread writes it and this one reads it after the join,
    // which orders the two.
    bool entered = false;
    std::thread other([&] {
      entered = lock.Enter(false, 1, false);
      if (entered)
        lock.Exit(1);
    });
    other.join();
    return entered;
  }

  // Collects text windows instead of letting them open. The handler captures this object's
  // address, so the object must stay where it is and live as long as the handler is installed; the
  // destructor reinstalls the former handler.
  struct TextWindows
  {
    std::vector<std::pair<std::string, std::string>> shown;
    MPlatform::TextWindowHandler previous;
    TextWindows()
    {
      // The views are copied into strings here, since the text they point to need not outlive the
      // call.
      previous = MPlatform::SetTextWindowHandler(
          [this](std::string_view title, std::string_view text) { shown.emplace_back(title, text); });
    }
    ~TextWindows() { MPlatform::SetTextWindowHandler(previous); }
  };
} // namespace

// One target of each sort goes through a full bracket: enabled, disabled and without a parameter.
// Capture takes in all three, while restore writes back the first alone.
TEST(MParamLock, RestoresOnlyEnabledTargets)
{
  Plugin plugin;
  ASSERT_NE(plugin.ParamLock, nullptr);
  MAudioPlugin::MParamLock& lock = *plugin.ParamLock;
  lock.AddTarget(Target(plugin, "Mix"));
  lock.AddTarget(Target(plugin, "Depth", false));
  lock.AddTarget(Target(plugin, "Zzyzx")); // unresolved: captured as 0, never restored
  lock.Enabled = true;
  plugin.mix.SetParameterEdited(0.3);
  plugin.depth.SetParameterEdited(0.4);

  // Copies the parameters' current values into the targets' Value: 0.3 for Mix and 0.4 for Depth.
  lock.ProcessBefore();
  EXPECT_DOUBLE_EQ(lock.GetTarget(0).Value.GetEditedValue(), 0.3);
  EXPECT_DOUBLE_EQ(lock.GetTarget(1).Value.GetEditedValue(), 0.4) << "disabled targets are captured too";
  EXPECT_EQ(lock.GetTarget(2).Value.GetEditedValue(), 0.0);
  // What a preset load would do.
  plugin.mix.SetParameterEdited(0.9);
  plugin.depth.SetParameterEdited(0.8);
  // Writes the captured 0.3 over the 0.9 in Mix. Depth stays at 0.8, although 0.4 was captured for
  // it.
  lock.ProcessAfter();
  EXPECT_DOUBLE_EQ(plugin.mix.GetEditedValue(), 0.3);
  // The restore must reach the processing value too, or the sound would go on with the loaded 0.9
  // while the edited value shows 0.3.
  EXPECT_DOUBLE_EQ(plugin.mix.GetProcessingValue(), 0.3);
  EXPECT_DOUBLE_EQ(plugin.depth.GetEditedValue(), 0.8) << "a disabled target's parameter keeps the load";
  EXPECT_EQ(lock.Nesting, 0);
}

// Nesting counts the open brackets, and the outermost pair alone does the work. The values differ
// at each stage (0.2 before, 0.6 inside), so a capture or restore at the wrong depth shows up as
// the wrong number.
TEST(MParamLock, NestedBracketsCaptureAndRestoreOnce)
{
  Plugin plugin;
  MAudioPlugin::MParamLock& lock = *plugin.ParamLock;
  lock.AddTarget(Target(plugin, "Mix"));
  lock.Enabled = true;
  plugin.mix.SetParameterEdited(0.2);
  lock.ProcessBefore();
  plugin.mix.SetParameterEdited(0.6);
  lock.ProcessBefore(); // a module's store inside its parent's
  // Had the inner bracket captured, Value would now be 0.6 and the last close would bring back the
  // wrong number.
  EXPECT_DOUBLE_EQ(lock.GetTarget(0).Value.GetEditedValue(), 0.2) << "the inner bracket captures nothing";
  EXPECT_EQ(lock.Nesting, 2);
  lock.ProcessAfter();
  EXPECT_DOUBLE_EQ(plugin.mix.GetEditedValue(), 0.6) << "the inner bracket restores nothing";
  lock.ProcessAfter();
  EXPECT_DOUBLE_EQ(plugin.mix.GetEditedValue(), 0.2);
  EXPECT_EQ(lock.Nesting, 0);

  // A restore that finds the captured value makes no processing call.
  Counter processing;
  // Attached after the brackets above, so that it counts the calls of the next pair alone.
  plugin.mix.OnProcessingChange.Add(&processing, &Counter::Count);
  lock.ProcessBefore();
  lock.ProcessAfter();
  EXPECT_EQ(processing.calls, 0);

  // A bracket opened while the lock is off opens nothing and its close does nothing, even once switched on.
  lock.Enabled = false;
  // With the lock off, Nesting stays 0, and that is how the later close knows that it has no
  // partner.
  lock.ProcessBefore();
  EXPECT_EQ(lock.Nesting, 0);
  EXPECT_FALSE(lock.PassActive);
  lock.Enabled = true;
  plugin.mix.SetParameterEdited(0.7);
  // The target still holds 0.2 from the bracket before. A close that looked at Enabled alone would
  // write it over the 0.7.
  lock.ProcessAfter();
  EXPECT_DOUBLE_EQ(plugin.mix.GetEditedValue(), 0.7);
  EXPECT_EQ(lock.Nesting, 0);

  // The bracket object closes the stored plug-in's and the topmost's locks on the way out.
  plugin.mix.SetParameterEdited(0.1);
  {
    lock.ProcessBefore();
    // The open was made by hand above, so leaving the scope has to take Nesting from 1 to 0 and
    // put 0.1 back over the 0.5.
    MParamLockProcess bracket(&plugin, nullptr);
    plugin.mix.SetParameterEdited(0.5);
  }
  EXPECT_DOUBLE_EQ(plugin.mix.GetEditedValue(), 0.1);
  EXPECT_EQ(lock.Nesting, 0);
}

// Saves a lock, loads it into a second plug-in, then loads an incomplete item over it. Two
// plug-ins are used so that values tied to the owner, such as the Plugin pointer and the proxy
// lock, cannot pass by accident.
TEST(MParamLock, StoredFormAndPresets)
{
  Plugin plugin;
  MAudioPlugin::MParamLock& lock = *plugin.ParamLock;
  MXmlItem empty(MStringT<60>("ParamLock"));
  MXmlStore saveEmpty(MXmlStore::Saving, empty);
  lock.Store(saveEmpty);
  EXPECT_EQ(empty.GetAttributeCount(), 0);
  EXPECT_EQ(empty.GetSubItemCount(), 0) << "an empty, disabled lock writes nothing";

  lock.Enabled = true;
  lock.AddTarget(Target(plugin, "Mix"));
  lock.AddTarget(Target(plugin, "Depth", false));
  MXmlItem item(MStringT<60>("ParamLock"));
  MXmlStore save(MXmlStore::Saving, item);
  lock.Store(save);
  EXPECT_TRUE(item.HasAttribute("Enabled"));
  EXPECT_EQ(item.GetSubItemCount(), 2);

  Plugin other;
  MAudioPlugin::MParamLock& loaded = *other.ParamLock;
  // Flags of 0 make the store load; MXmlStore::Saving makes it write.
  MXmlStore load(0, item);
  loaded.Store(load);
  EXPECT_TRUE(loaded.Enabled);
  ASSERT_EQ(loaded.GetTargetCount(), 2);
  // The name was looked up in the loading plug-in's registry, where Mix comes first.
  EXPECT_EQ(loaded.GetTarget(0).TargetIndex, 0);
  EXPECT_FALSE(loaded.GetTarget(1).ParameterEnabled);
  EXPECT_EQ(loaded.GetTarget(0).Plugin, &other);
  EXPECT_EQ(loaded.GetTarget(0).Value.GetCurrentProxyLock(), &loaded.GetLock()) << "prepared after the load";
  // Value alone gets the lock's synchronizer when the targets are prepared; MaxValue stays without
  // one.
  EXPECT_EQ(loaded.GetTarget(0).MaxValue.GetCurrentProxyLock(), nullptr);

  // A list item without "ParameterName" stays, disabled; loading an item without "Parameter" empties the list.
  MXmlItem odd(MStringT<60>("ParamLock"));
  odd.AddSubItem(MStringT<60>("Parameter"));
  MXmlStore loadOdd(0, odd);
  // A load replaces the list instead of adding to it: two targets become one. The missing
  // "Enabled" attribute also switches the lock off.
  loaded.Store(loadOdd);
  EXPECT_FALSE(loaded.Enabled);
  ASSERT_EQ(loaded.GetTargetCount(), 1);
  EXPECT_FALSE(loaded.GetTarget(0).ParameterEnabled);
  loaded.SetUndefined();
  EXPECT_EQ(loaded.GetTargetCount(), 0);
}

// Follows one preset load from the old name to the window with the log, then checks that both
// locks were given back.
TEST(MParamLock, PresetLoadHoldsBusyThenProcessingAndShowsTheLog)
{
  // Declared before the plug-in, so the handler stays installed until the plug-in has been
  // destroyed.
  TextWindows windows;
  Plugin plugin;
  plugin.FeatureSwitches |= MAudioPlugin::ShowMappingChanges;
  MControl editor;
  plugin.PluginWindowControl = &editor;
  plugin.SetPluginWindowDisplayed(1);
  MAudioPlugin::MParamLock& lock = *plugin.ParamLock;

  // A preset naming a parameter by an older ID.
  MXmlItem preset(MStringT<60>("Preset"));
  preset.AddSubItem(MStringT<60>("Parameter"))->SetAttribute("ParameterName", MVariant(MStringT<60>("Equalizer band 1 Gain")));

  // Seeds the log, so that a load which merely appended to it would be caught by the search for
  // "stale".
  plugin.GetRootRecord().ParameterReplacementLog = MStringT<60>("stale\n");
  EXPECT_TRUE(lock.LoadPreset(preset, nullptr));
  ASSERT_EQ(lock.GetTargetCount(), 1);
  // The older ID leads to the gain parameter, registry index 1, and the target's name is then
  // rewritten to the current ID.
  EXPECT_EQ(lock.GetTarget(0).TargetIndex, 1);
  EXPECT_EQ(Text(lock.GetTarget(0).ParameterName), "EQ 1 Gain");
  ASSERT_EQ(windows.shown.size(), 1u);
  EXPECT_EQ(windows.shown[0].first, "Parameter replacement log");
  EXPECT_EQ(windows.shown[0].second.find("stale"), std::string::npos) << "the log is emptied before the load";
  EXPECT_NE(windows.shown[0].second.find("Equalizer band 1 Gain"), std::string::npos);
  // Emptied again once shown, so the same replacements are not reported a second time.
  EXPECT_TRUE(plugin.GetRootRecord().ParameterReplacementLog.IsEmpty());
  EXPECT_TRUE(FreeForOthers(plugin.GetBusyLock()));
  EXPECT_TRUE(FreeForOthers(plugin.GetProcessingLock()));
}

TEST(MParamLock, PresetLoadLockOrder)
{
  // Wraps a real lock and writes down the calls. An entry is logged before the attempt and an exit
  // before the release, so the log gives the order of the calls, not proof that a lock was
  // obtained.
  struct OrderLock : MSynchronizer
  {
    OrderLock(char const* name, std::vector<std::string>& log) : name(name), log(log) {}
    char const* name;
    // A reference shared by both locks, which puts their entries in one sequence; the vector must
    // be declared before them.
    std::vector<std::string>& log;
    MLock lock;
    bool Enter(bool wait, int mode, bool spinOnly) override
    {
      log.push_back(name);
      return lock.Enter(wait, mode, spinOnly);
    }
    void Exit(int mode) override
    {
      log.push_back(std::string("-") + name);
      lock.Exit(mode);
    }
  };
  std::vector<std::string> log;
  OrderLock busy("busy", log), processing("processing", log);
  Plugin plugin;
  plugin.UseLocks(busy, processing);
  MXmlItem preset(MStringT<60>("Preset"));
  preset.AddSubItem(MStringT<60>("Parameter"))->SetAttribute("ParameterName", MVariant(MStringT<60>("Mix")));
  plugin.ParamLock->LoadPreset(preset, nullptr);
  std::string order;
  for (auto const& entry : log)
    order += entry + " ";
  // Processing is taken inside busy and released first. Code that took the two the other way round
  // could deadlock with this path.
  EXPECT_EQ(order, "busy processing -processing -busy ");
  plugin.UseLocks(plugin.GetOwnLock(), plugin.GetOwnLock()); // the order locks die first
}

// A preset that cannot be loaded (here: the processing lock refuses) reports false and leaves the list as it was;
// the preset manager then counts it as not loaded.
TEST(MParamLock, PresetLoadThatFailsReportsFalse)
{
  // Never lets anyone in, so a load that needs this lock has to give up; Exit has nothing to
  // release.
  struct Refusing : MSynchronizer
  {
    bool Enter(bool, int, bool) override { return false; }
    void Exit(int) override {}
  } refusing;
  Plugin plugin;
  MXmlItem preset(MStringT<60>("Preset"));
  preset.AddSubItem(MStringT<60>("Parameter"))->SetAttribute("ParameterName", MVariant(MStringT<60>("Mix")));
  ASSERT_TRUE(plugin.ParamLock->LoadPreset(preset, nullptr));
  ASSERT_EQ(plugin.ParamLock->GetTargetCount(), 1);
  plugin.UseLocks(plugin.GetOwnLock(), refusing);
  // This preset has no parameters. Had it been loaded, the count would drop to 0, so a count of 1
  // proves that the old list survived.
  MXmlItem other(MStringT<60>("Preset"));
  EXPECT_FALSE(plugin.ParamLock->LoadPreset(other, nullptr));
  EXPECT_EQ(plugin.ParamLock->GetTargetCount(), 1) << "the list is unchanged";
  // From here on, destruction included, the plug-in works with a lock that can be entered.
  plugin.UseLocks(plugin.GetOwnLock(), plugin.GetOwnLock());
}

// Walks through the life of the proxies: absent with the switch off, made with the plug-in when it
// is on, forwarding once targets exist, and removed by an update after the switch goes off. There
// are eight slots with three kinds: 0 is Value, 1 is MaxValue and 2 is Range.
TEST(MParameterAccessSet, RangeProxiesInCompatibilityMode)
{
  {
    AutomationCompatibility off(false);
    Plugin plugin;
    EXPECT_FALSE(plugin.ParamLock->HasProxies());
    EXPECT_EQ(plugin.ParamLock->GetRangeProxy(0, 0), nullptr);
  }
  AutomationCompatibility on(true);
  Plugin plugin;
  MAudioPlugin::MParamLock& lock = *plugin.ParamLock;
  ASSERT_TRUE(lock.HasProxies());
  // The result tells whether the update changed the set of proxies, not whether proxies exist.
  EXPECT_FALSE(lock.UpdateParameterSet()) << "they exist already";
  char const* kinds[] = {"Value", "MaxValue", "Range"};
  for (int slot = 0; slot < 8; ++slot)
    for (int kind = 0; kind < 3; ++kind)
    {
      auto* proxy = lock.GetRangeProxy(slot, kind);
      ASSERT_NE(proxy, nullptr);
      // Names count from 1 while slots count from 0: slot 0 with kind 2 is "Parameter 1 Range".
      EXPECT_EQ(Text(proxy->GetParameterName(1)), "Parameter " + std::to_string(slot + 1) + " " + kinds[kind]);
      // Slots 0 to 3 are open to the host's automation; slots 4 to 7 exist without that flag.
      EXPECT_EQ(proxy->HasFlag(MParameter::HostAutomatable), slot < 4) << slot;
      EXPECT_EQ(proxy->Number, slot < 4 ? 0 : 120000) << slot;
      EXPECT_EQ(proxy->GetCurrentProxyLock(), &lock.GetLock());
    }
  EXPECT_EQ(lock.GetRangeProxy(8, 0), nullptr);

  // Slots beyond the targets read neutral values.
  auto* last = lock.GetRangeProxy(7, 0);
  EXPECT_EQ(last->GetParameterEdited(), 0.0);
  EXPECT_EQ(last->GetParameterDefaultValue(), 0.5);
  EXPECT_EQ(Text(last->GetParameterValueText()), "");
  EXPECT_FALSE(last->SetParameterEdited(0.3));

  // Ten targets: the proxies stand for the first eight.
  for (int i = 0; i < 10; ++i)
    lock.AddTarget(Target(plugin, "Mix"));
  // The pointer was taken while the list was empty. The proxy looks up its target when called, so
  // it needs no new fetch after the list changes.
  EXPECT_TRUE(last->SetParameterEdited(0.3));
  EXPECT_DOUBLE_EQ(lock.GetTarget(7).Value.GetEditedValue(), 0.3);
  EXPECT_TRUE(lock.GetRangeProxy(0, 2)->SetParameterEdited(0.25));
  EXPECT_DOUBLE_EQ(lock.GetTarget(0).Range.GetEditedValue(), 0.25);
  // Nothing has written slot 3's MaxValue, so the 1.0 is what a new target starts with.
  EXPECT_DOUBLE_EQ(lock.GetRangeProxy(3, 1)->GetParameterEdited(), 1.0);
  EXPECT_EQ(lock.GetRangeProxy(7, 0)->GetProxy(), &lock.GetTarget(7).Value);
  EXPECT_EQ(Text(lock.GetRangeProxy(0, 0)->GetParameterValueTextFrom01(0.5)),
            Text(plugin.mix.GetParameterValueTextFrom01(0.5)))
      << "a target's Value speaks in its parameter's texts";

  // Leaving compatibility mode removes them at the next update.
  MAudioPluginBase::AutomationCompatibilityMode.store(false);
  EXPECT_TRUE(lock.UpdateParameterSet());
  EXPECT_FALSE(lock.HasProxies());
  EXPECT_FALSE(lock.UpdateParameterSet());
  // This switch asks for proxies by itself, with compatibility mode off.
  lock.ParameterRangesEnabled = true;
  EXPECT_TRUE(lock.UpdateParameterSet());
  lock.DetectAssignable();
  EXPECT_FALSE(lock.ParameterRangesEnabled) << "nothing is attached to a proxy";
}

TEST(MParameterAccessSet, RangeProxiesFollowEveryChangeOfTheList)
{
  // A proxy of a slot past the published target count answers without the lock: every way the list changes must
  // publish, or a slot that has a target answers as empty.
  AutomationCompatibility on(true);
  Plugin plugin;
  MAudioPlugin::MParamLock& lock = *plugin.ParamLock;
  ASSERT_TRUE(lock.HasProxies());
  // Builds a preset whose names alternate: even places are Depth and odd ones are Mix.
  auto preset = [](int count) {
    auto item = std::make_unique<MXmlItem>(MStringT<60>("Preset"));
    for (int i = 0; i < count; ++i)
      item->AddSubItem(MStringT<60>("Parameter"))
          ->SetAttribute("ParameterName", MVariant(MStringT<60>(i % 2 ? "Mix" : "Depth")));
    return item;
  };
  auto load = [&](int count) {
    auto item = preset(count);
    MXmlStore store(0, *item);
    lock.StoreParameterList(store);
  };
  struct Change
  {
    char const* what;
    std::function<void()> run;
    int count;
  };
  // The order matters, since a step starts from the list the one before it left: adding counts up
  // from 1 to 3, while loads replace the list. Lengths go up and down and once past the eight
  // slots, so a count that was never published after shrinking or growing is noticed.
  Change const changes[] = {
      {"added", [&] { lock.AddTarget(Target(plugin, "Mix")); }, 1},
      {"added twice more",
       [&] {
         lock.AddTarget(Target(plugin, "Depth"));
         lock.AddTarget(Target(plugin, "Mix"));
       },
       3},
      {"list loaded", [&] { load(5); }, 5},
      {"made undefined", [&] { lock.SetUndefined(); }, 0},
      {"preset loaded", [&] { EXPECT_TRUE(lock.LoadPreset(*preset(10), nullptr)); }, 10},
      {"shorter list loaded", [&] { load(2); }, 2},
      {"cleared", [&] { lock.ClearParameters(); }, 0},
      {"shorter preset loaded", [&] { EXPECT_TRUE(lock.LoadPreset(*preset(4), nullptr)); }, 4},
  };
  for (Change const& change : changes)
  {
    change.run();
    ASSERT_EQ(lock.GetTargetCount(), change.count) << change.what;
    EXPECT_EQ(lock.GetPublishedTargetCount(), change.count) << change.what;
    for (int slot = 0; slot < 8; ++slot)
      for (int kind = 0; kind < 3; ++kind)
      {
        auto* proxy = lock.GetRangeProxy(slot, kind);
        bool const has = slot < change.count;
        EXPECT_EQ(proxy->HasNoTarget(), !has) << change.what << " slot " << slot;
        if (!has)
        {
          EXPECT_EQ(proxy->GetParameterDefaultValue(), 0.5) << change.what << " slot " << slot;
          continue;
        }
        LockParameter& target = lock.GetTarget(slot);
        // The casts give the branches the common type MParameter, so the result refers to the
        // target's own parameter.
        MParameter& of = kind == 0 ? static_cast<MParameter&>(target.Value)
                                   : kind == 1 ? static_cast<MParameter&>(target.MaxValue) : target.Range;
        // Gives each slot and kind its own number, from 0.125 for slot 0, kind 0 up to 0.84375 for
        // slot 7, kind 2. A proxy that reads a neighbour is therefore caught, and no value is 0,
        // which is the answer of an empty slot.
        double const ratio = 0.125 + 0.03125 * (slot * 3 + kind);
        of.SetParameterEdited(ratio);
        EXPECT_DOUBLE_EQ(proxy->GetParameterEdited(), of.GetParameterEdited()) << change.what << " slot " << slot;
        EXPECT_NE(proxy->GetParameterEdited(), 0.0) << change.what << " slot " << slot;
      }
  }
}

// The same donor item is loaded twice, first marked as a preset and then unmarked. The marker
// alone decides whether the lock holds its parameter or is itself replaced.
TEST(MParamLock, TheStateStoreBracketsLoadsAndKeepsTheLockOutOfPresets)
{
  Plugin plugin;
  MAudioPlugin::MParamLock& lock = *plugin.ParamLock;
  lock.Enabled = true;
  lock.AddTarget(Target(plugin, "Mix"));

  // A state saved with other values.
  Plugin donor;
  donor.mix.SetParameterEdited(0.9);
  donor.depth.SetParameterEdited(0.8);
  MXmlItem preset(MStringT<60>("State"));
  {
    MXmlStore save(MXmlStore::Saving, preset);
    donor.PerformStoreAndUpdate(save, true, true);
  }
  EXPECT_FALSE(preset.HasSubItem(MStringT<60>("ParamLock"))) << "the donor's empty lock writes no item";

  // A preset load: everything but the locked parameter changes, and the lock keeps its targets.
  plugin.mix.SetParameterEdited(0.3);
  // Marks the item as a preset, so the missing "ParamLock" sub-item does not clear the lock.
  preset.SetMarkers(MParameterStorage::PresetMark);
  {
    MXmlStore load(0, preset);
    plugin.PerformStoreAndUpdate(load, true, true);
  }
  EXPECT_DOUBLE_EQ(plugin.mix.GetEditedValue(), 0.3);
  EXPECT_DOUBLE_EQ(plugin.depth.GetEditedValue(), 0.8);
  EXPECT_TRUE(lock.Enabled);
  EXPECT_EQ(lock.GetTargetCount(), 1);
  EXPECT_EQ(lock.Nesting, 0);

  // The plug-in's own state carries the lock; loading a whole state without one replaces it, so nothing is kept.
  MXmlItem state(MStringT<60>("State"));
  {
    MXmlStore save(MXmlStore::Saving, state);
    plugin.PerformStoreAndUpdate(save, true, true);
  }
  ASSERT_TRUE(state.HasSubItem(MStringT<60>("ParamLock")));
  EXPECT_EQ(state.GetSubItem(MStringT<60>("ParamLock"))->GetSubItemCount(), 1);
  // Without the marker the item counts as a whole state: the absent lock now means an empty,
  // disabled one, and 0.9 gets through to Mix.
  preset.SetMarkers(0);
  {
    MXmlStore load(0, preset);
    plugin.PerformStoreAndUpdate(load, true, true);
  }
  EXPECT_DOUBLE_EQ(plugin.mix.GetEditedValue(), 0.9);
  EXPECT_FALSE(lock.Enabled);
  EXPECT_EQ(lock.GetTargetCount(), 0);
  {
    // Before this load the lock is off and Mix is at 0.9, so the target and the 0.3 can come only
    // from the saved state.
    MXmlStore load(0, state);
    plugin.PerformStoreAndUpdate(load, true, true);
  }
  EXPECT_TRUE(lock.Enabled);
  EXPECT_EQ(lock.GetTargetCount(), 1);
  EXPECT_DOUBLE_EQ(plugin.mix.GetEditedValue(), 0.3) << "the loaded lock's captured value";
}
