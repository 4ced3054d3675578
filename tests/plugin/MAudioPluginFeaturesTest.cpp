// The full plug-in's features: the feature words and counts, initialisation of plain, basic and sub-plug-ins, the
// registration of its own parameters, the parameter-set rebuild under the root's three locks with the automation
// block, the replacement log and its window, and the phase sharing of modulators.

#include "gui/MControl.h"
#include "gui/dialogs/MDialogs.h"
#include "parameters/MParameterDouble.h"
#include "parameters/ParameterTestSupport.h"
#include "platform/windowsystem/MPlatformAlert.h"
#include "plugin/MAudioPlugin.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

using namespace MParameterTesting;

namespace
{
  MPluginCreateParams Params() { return MPluginCreateParams("TestModule", ""); }

  // Tries the lock from a second thread, because a recursive lock would simply let the calling
  // thread in again. The attempt does not wait, so a lock held elsewhere gives false instead of a
  // hang.
  bool FreeForOthers(MSynchronizer& lock)
  {
    bool entered = false;
    std::thread other([&] {
      entered = lock.Enter(false, 1, false);
      if (entered)
        lock.Exit(1);
    });
    // Joining before the return makes the read of entered well ordered and lets the thread give
    // the lock back before the caller goes on.
    other.join();
    return entered;
  }

  /// A recursive lock that logs its entries together with whether the root's own lock was held then.
  struct LoggingLock : MSynchronizer
  {
    // Keeps references to the log and to the watched lock, so both have to outlive this object.
    LoggingLock(char const* name, std::vector<std::string>& log, MSynchronizer& own) : name(name), log(log), own(own)
    {
    }
    char const* name;
    std::vector<std::string>& log;
    MSynchronizer& own;
    MLock lock;
    bool Enter(bool wait, int mode, bool spinOnly) override
    {
      // The entry is written before the real lock is tried, so the log shows the order of
      // attempts. The probes of FreeForOthers come through here as well and add entries of their
      // own.
      log.push_back(std::string(name) + (FreeForOthers(own) ? " (own free)" : " (own held)"));
      return lock.Enter(wait, mode, spinOnly);
    }
    void Exit(int mode) override { lock.Exit(mode); }
  };

  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(Params()) {}
    MParameterDoubleT<MValuePercents> mix;
    // Stays at -1 until UpdateParameterSet has run, which tells "never rebuilt" apart from a count
    // of 0.
    int blockCountSeen = -1;
    bool locksHeld = false;
    // Samples the root's state from inside the rebuild, then lets the base class do the work. The
    // locks are held by the thread running this, so they have to be probed from another one.
    bool UpdateParameterSet() override
    {
      MAudioPlugin& root = GetRootPlugin();
      blockCountSeen = root.AutomationBlockCount.load();
      locksHeld = !FreeForOthers(root.GetOwnLock()) && !FreeForOthers(root.GetBusyLock()) &&
                  !FreeForOthers(root.GetProcessingLock());
      return MAudioPlugin::UpdateParameterSet();
    }
  };

  // Joins the IDs in registration order, so comparing two results checks the names, their number
  // and their order at once. With nothing registered the result is an empty string.
  std::string Names(MAudioPluginBase& plugin)
  {
    std::string out;
    for (int i = 0; i < plugin.GetAutomationCount(); ++i)
      out += (i ? "|" : "") + Text(plugin.GetParameterID(i));
    return out;
  }

  /// The names hosts see: the first GetHostParameterCount entries.
  std::string HostNames(MAudioPluginBase& plugin)
  {
    std::string out;
    for (int i = 0; i < plugin.GetHostParameterCount(); ++i)
      out += (i ? "|" : "") + Text(plugin.GetParameterID(i));
    return out;
  }

  // Collects text windows instead of showing them for as long as the object lives. The handler
  // captures this, so the object has to stay where it was built, and the destructor puts the
  // earlier handler back for later tests.
  struct TextWindows
  {
    std::vector<std::pair<std::string, std::string>> shown;
    MPlatform::TextWindowHandler previous;
    TextWindows()
    {
      previous = MPlatform::SetTextWindowHandler(
          [this](std::string_view title, std::string_view text) { shown.emplace_back(title, text); });
    }
    ~TextWindows() { MPlatform::SetTextWindowHandler(previous); }
  };
}

TEST(MAudioPluginFeatures, FeatureWordsAndCounts)
{
  Plugin plugin;
  EXPECT_EQ(plugin.StructureFlags, 0x5303008u);
  EXPECT_EQ(plugin.HostingFlags, 0x41e15281e14ull);
  EXPECT_EQ(plugin.FeatureSwitches, 0xe370b9d78ull);
  // The 4 multi-parameters and 32 controllers expected here are the factors in the parameter total
  // of the initialisation test, so changing a default changes that sum too.
  EXPECT_EQ(plugin.MultiParameterCount, 4);
  EXPECT_EQ(plugin.LFOCount, 0);
  EXPECT_EQ(plugin.ControllerCount, 32);
  EXPECT_EQ(plugin.MaxMeterChannels, 8);
  // The named switches start clear, and the sub-systems a default plug-in gets are switched on.
  EXPECT_FALSE(plugin.HasStructureFlag(MAudioPlugin::Basic | MAudioPlugin::SubSystemsCreated | MAudioPlugin::Initialized));
  EXPECT_TRUE(plugin.HasHostingFlag(MAudioPlugin::ParameterLockEnabled));
  EXPECT_TRUE(plugin.HasFeatureSwitch(MAudioPlugin::HasParameterLock));
  EXPECT_TRUE(plugin.HasFeatureSwitch(MAudioPlugin::HostBypassParameter));
  EXPECT_TRUE(plugin.HasFeatureSwitch(MAudioPlugin::HostOversamplingParameters));
  EXPECT_FALSE(plugin.HasFeatureSwitch(MAudioPlugin::OnlyMultiParametersVisible));
  EXPECT_EQ(plugin.MainControllers[2], 11);
  EXPECT_EQ(plugin.MainControllers[15], 135);
}

TEST(MAudioPluginFeatures, InitialisationOfPlainBasicAndSubPlugins)
{
  Plugin plain;
  // Set up before InitializePlugin, so that Mix is there when the parameters are registered and
  // takes index 0, ahead of the multi-parameters.
  plain.mix.SetD(&plain, "Mix", "Mix", "");
  plain.InitializePlugin();
  EXPECT_TRUE(plain.HasStructureFlag(MAudioPlugin::Initialized));
  EXPECT_TRUE(plain.HasStructureFlag(MAudioPlugin::SubSystemsCreated));
  EXPECT_TRUE(plain.ModulatorsCreated);
  EXPECT_TRUE(plain.HasHostingFlag(MAudioPlugin::FullPlugin));
  EXPECT_EQ(plain.UndoHold.load(), 0) << "a root records undo";
  EXPECT_EQ(plain.SurroundSettings.Enabled.GetCount(), 8);
  EXPECT_EQ(plain.ActiveChannels.GetCount(), 8);
  EXPECT_EQ(plain.SurroundSettings.Volumes[7], 1.0);
  // 4 multi-parameters, no modulators, 32 + 32 MIDI mappings; hosts see the mix and the multi-parameters' values.
  EXPECT_EQ(plain.MultiParameters.GetCount(), 4);
  EXPECT_EQ(plain.LFOs.GetCount(), 0);
  EXPECT_EQ(plain.Controllers.GetCount(), 32);
  EXPECT_EQ(plain.NoteControllers.GetCount(), 32);
  EXPECT_EQ(plain.GetHostParameterCount(), 5) << "the own parameters are registered, never automatable";
  EXPECT_EQ(HostNames(plain), "Mix|Param 1|Param 2|Param 3|Param 4");
  // 5 host-visible entries, the 4 own parameters looked up below, 5 for each of 4
  // multi-parameters, then 6 and 4 for each of the 32 mappings of the two kinds: 5 + 4 + 20 + 192
  // + 128 = 349.
  EXPECT_EQ(plain.GetAutomationCount(), 5 + 4 + 4 * 5 + 32 * 6 + 32 * 4);
  for (char const* own : {"Bypass", "Oversampling (normal)", "Oversampling (offline)", "HQ oversampling"})
  {
    int const index = plain.GetParameterByIDIfExists(MStringT<60>(own));
    // Hosts see indices 0 to 4, so an index of 5 or more proves both that the parameter was found
    // and that it lies behind the visible ones. The assertion stops the test before a bad index is
    // used.
    ASSERT_GE(index, 5) << own;
    EXPECT_FALSE(plain.GetAutomationParameter(index)->HasFlag(MParameter::HostAutomatable)) << own;
  }
  ASSERT_NE(plain.ParamLock, nullptr) << "both parameter-lock switches are in the initial patterns";
  EXPECT_EQ(&plain.ParamLock->GetPlugin(), &plain);
  EXPECT_EQ(plain.ParamLock->GetTargetCount(), 0);
  // Enabled is set first so that SetUndefined has something to clear. The base flag checked
  // afterwards has to be clear again once the call is over.
  plain.ParamLock->Enabled = true;
  plain.ParamLock->SetUndefined();
  EXPECT_FALSE(plain.ParamLock->Enabled);
  EXPECT_FALSE(plain.HasBaseFlag(MAudioPluginBase::HoldReinitialisation)) << "restored";

  Plugin full;
  // The count has to be in place before InitializePlugin, which replaces the default of 4
  // multi-parameters with these 16.
  full.MultiParameterCountFull = 16;
  full.FeatureSwitches |= MAudioPlugin::OnlyMultiParametersVisible;
  full.mix.SetD(&full, "Mix", "Mix", "");
  // Clears the hosting flag alone and leaves HasParameterLock set, so the null ParamLock below
  // shows that one switch is not enough.
  full.HostingFlags &= ~MAudioPlugin::ParameterLockEnabled;
  full.InitializePlugin();
  EXPECT_EQ(full.MultiParameterCount, 16);
  EXPECT_EQ(full.ParamLock, nullptr) << "one of its switches is off";
  // Mix is registered too but is not counted here: 16 visible entries rather than 17, and the
  // multi-parameters therefore start at index 0.
  EXPECT_EQ(full.GetHostParameterCount(), 16) << "only multi-parameters stay visible";
  EXPECT_EQ(Text(full.GetParameterID(15)), "Param 16");

  Plugin basic;
  // Has to be set before InitializePlugin, which reads it to decide what to set up. Mix is
  // prepared as in the other plug-ins, so the count of 0 comes from the skipped registration and
  // not from a lack of parameters.
  basic.StructureFlags |= MAudioPlugin::Basic;
  basic.mix.SetD(&basic, "Mix", "Mix", "");
  basic.InitializePlugin();
  EXPECT_EQ(basic.GetAutomationCount(), 0) << "a basic plug-in skips the registration";
  EXPECT_FALSE(basic.HasStructureFlag(MAudioPlugin::SubSystemsCreated));
  EXPECT_EQ(basic.ParamLock, nullptr);
  EXPECT_TRUE(basic.HasStructureFlag(MAudioPlugin::Initialized));

  // Sub-plug-ins: no controllers, undo left to the root, the module path, the side-chain bus of modulators.
  Plugin host;
  host.InitializePluginID(MStringT<60>("Host"), MStringT<60>());
  Plugin child;
  child.InitializePluginID(MStringT<60>("Child"), MStringT<60>());
  // The parent and the sub-plug-in flag go in before InitializePlugin, which drops the 32 default
  // controllers to 0 and raises UndoHold to 1 because of them.
  child.Parent = &host;
  child.SetPluginFlag(MPlugin::SubPlugin, true);
  // The default is 0 modulators, so two are asked for here. Together with ModulatorSideChain they
  // lead to the second input bus expected below.
  child.LFOCount = 2;
  child.FeatureSwitches |= MAudioPlugin::ModulatorSideChain;
  child.InitializePlugin();
  EXPECT_EQ(child.ControllerCount, 0);
  EXPECT_EQ(child.Controllers.GetCount(), 0);
  EXPECT_EQ(child.NoteControllers.GetCount(), 0);
  EXPECT_EQ(child.LFOs.GetCount(), 2);
  EXPECT_EQ(child.UndoHold.load(), 1);
  EXPECT_EQ(child.InputBuses, 2);
  EXPECT_EQ(Text(child.GetIDUpToRootPlugin()), "Host - Child");
  EXPECT_EQ(&child.GetRootPlugin(), &host);

  for (bool exposed : {true, false})
  {
    // Sets or clears the one bit explicitly, so neither pass depends on the default or on the pass
    // before it.
    host.HostingFlags = exposed ? host.HostingFlags | MAudioPlugin::ExposeSubPluginParameters
                                : host.HostingFlags & ~MAudioPlugin::ExposeSubPluginParameters;
    // A fresh child for each pass, since the host's flag is looked at while the child is
    // initialised.
    Plugin basicChild;
    basicChild.Parent = &host;
    basicChild.SetPluginFlag(MPlugin::SubPlugin, true);
    basicChild.StructureFlags |= MAudioPlugin::Basic;
    basicChild.InitializePlugin();
    EXPECT_EQ(basicChild.HasBaseFlag(MAudioPluginBase::RegistrationEnabled), exposed)
        << "a basic sub-plug-in registers only when its host exposes its parameters";
  }
}

TEST(MAudioPluginFeatures, RebuildHoldsTheRootsThreeLocksInOrder)
{
  std::vector<std::string> log;
  Plugin root;
  Plugin child;
  child.Parent = &root;
  // Both watch the root's own lock, so an entry marked "(own held)" proves that the own lock was
  // taken before this one.
  LoggingLock busy("busy", log, root.GetOwnLock()), processing("processing", log, root.GetOwnLock());
  root.UseLocks(busy, processing);
  child.mix.SetD(&child, "Mix", "Mix", "");
  child.InitializePlugin();
  std::string const filled = Names(child);
  // Setting up the child may already have gone through the locks, so the log is emptied to make
  // its first entry belong to the rebuild below.
  log.clear();

  // Starting from exactly 0 makes the raised count seen inside the rebuild exactly 1.
  root.AutomationBlockCount.store(0);
  child.RequestUpdateParameterSet(false);
  ASSERT_FALSE(log.empty());
  // Together the two entries give the order own, busy, processing. Later entries are not compared,
  // because the probes in UpdateParameterSet also write to the log.
  EXPECT_EQ(log[0], "busy (own held)");
  EXPECT_EQ(log[1], "processing (own held)");
  EXPECT_EQ(child.blockCountSeen, 1) << "the root's count is raised while the set is rebuilt";
  EXPECT_TRUE(child.locksHeld);
  EXPECT_EQ(root.AutomationBlockCount.load(), 0);
  EXPECT_EQ(Names(child), filled) << "refilled";
  EXPECT_EQ(Text(child.GetParameterID(0)), "Mix");

  // A count another path left below 0 ends at 0.
  root.AutomationBlockCount.store(-3);
  child.RequestUpdateParameterSet(false);
  EXPECT_EQ(root.AutomationBlockCount.load(), 0);
  root.UseLocks(root.GetOwnLock(), root.GetOwnLock()); // the logging locks die first
  child.UseLocks(child.GetOwnLock(), child.GetOwnLock());
}

TEST(MAudioPluginFeatures, ReplacementLogIsShownOnlyWithAnOpenEditorAndAlwaysEmptied)
{
  TextWindows windows;
  Plugin plugin;
  // A reference into the root record, so assigning to it below fills the very log that
  // DisplayMappingChanges reads and empties.
  MStringT<60>& log = plugin.GetRootRecord().ParameterReplacementLog;
  plugin.FeatureSwitches |= MAudioPlugin::ShowMappingChanges;

  plugin.DisplayMappingChanges(true, nullptr); // empty: nothing to show
  log = MStringT<60>("a   >>>>   b\n");
  plugin.DisplayMappingChanges(true, nullptr); // no editor control
  EXPECT_TRUE(log.IsEmpty());
  EXPECT_TRUE(windows.shown.empty());

  MControl editor;
  // The three conditions for a window are met one after another: the switch is already on, the
  // control comes here and the displayed state further down. Until then the log is emptied without
  // being shown.
  plugin.PluginWindowControl = &editor;
  log = MStringT<60>("x\n");
  plugin.DisplayMappingChanges(true, nullptr); // the window is not displayed
  EXPECT_TRUE(log.IsEmpty());
  EXPECT_TRUE(windows.shown.empty());

  plugin.SetPluginWindowDisplayed(1);
  log = MStringT<60>("old\n");
  MStringT<60> first("new\n");
  // The extra text goes in front of the log: "new\n" and "old\n" appear as one window, not two.
  plugin.DisplayMappingChanges(true, &first);
  ASSERT_EQ(windows.shown.size(), 1u);
  EXPECT_EQ(windows.shown[0].first, "Parameter replacement log");
  EXPECT_EQ(windows.shown[0].second, "new\nold\n");
  EXPECT_TRUE(log.IsEmpty());

  plugin.FeatureSwitches &= ~MAudioPlugin::ShowMappingChanges;
  log = MStringT<60>("y\n");
  plugin.RequestUpdateParameterSet(true); // empties the log first: nothing is left to show
  // The switch is off while the control and the displayed state still hold, so the unchanged
  // window count is down to the switch alone.
  plugin.DisplayMappingChanges(true, &first);
  EXPECT_EQ(windows.shown.size(), 1u) << "not without ShowMappingChanges";
  EXPECT_TRUE(log.IsEmpty());

  // The editor's own dialog goes through the same modal layer.
  MShowEditTextMultiLineReadOnly(&editor, MStringT<60>("Title"), MStringT<60>("Line 1\nLine 2"));
  ASSERT_EQ(windows.shown.size(), 2u);
  EXPECT_EQ(windows.shown[1].second, "Line 1\nLine 2");
}

TEST(MAudioPluginFeatures, SynchronizePhase)
{
  MPluginShared shared;
  // Two callers in one cycle with the same new rate: the first publishes, the second adopts its phase.
  double phase1 = 0.25, rate1 = 0.01;
  // The result tells whether the caller's rate was changed. The first caller keeps both of its
  // values, so it gets false.
  EXPECT_FALSE(MAudioPlugin::SynchronizePhase(shared, 0, phase1, rate1, 64));
  EXPECT_NEAR(shared.Phases[0].NextPhase, 0.89, 1e-15) << "fraction of 64 × 0.01 + 0.25";
  double phase2 = 0.75, rate2 = 0.01;
  EXPECT_FALSE(MAudioPlugin::SynchronizePhase(shared, 0, phase2, rate2, 64));
  EXPECT_EQ(phase2, 0.25);
  EXPECT_EQ(rate2, 0.01);
  // A later caller with another rate adopts the published rate and reports the change.
  double phase3 = 0.5, rate3 = 0.02;
  // Phase 0.5 and rate 0.02 are both overwritten with the published 0.25 and 0.01. The result is
  // true because the rate differed, whereas the second caller lost only its phase and got false.
  EXPECT_TRUE(MAudioPlugin::SynchronizePhase(shared, 0, phase3, rate3, 64));
  EXPECT_EQ(rate3, 0.01);
  EXPECT_EQ(phase3, 0.25);
  // Counts the three calls made on this record since the start of the cycle, whether they
  // published or adopted.
  EXPECT_EQ(shared.Phases[0].CycleCounter, 3);

  // The next block (the chain moved the next phase in and reset the counter): the first caller sets the phase.
  shared.Phases[0].CycleCounter = 0;
  shared.Phases[0].Claimed = 0;
  double phase4 = 0.1, rate4 = 0.01;
  // The counter is back at 0, so this caller publishes again and its 0.1 replaces the stored
  // phase. 100 × 0.01 + 0.1 = 1.1, whose fraction is 0.1.
  EXPECT_FALSE(MAudioPlugin::SynchronizePhase(shared, 0, phase4, rate4, 100));
  EXPECT_EQ(shared.Phases[0].Phase, 0.1);
  EXPECT_NEAR(shared.Phases[0].NextPhase, 0.1, 1e-15) << "1.1 wraps";
  double other = 0.9, otherRate = 0.01;
  EXPECT_FALSE(MAudioPlugin::SynchronizePhase(shared, 4, other, otherRate, 64)) << "no such record";
  EXPECT_EQ(other, 0.9);
}
