// The plug-in object and its life cycle: creation parameters and names, the flag word and change request, the locks
// and shared records, the default answers of the virtual operations, set-up's base part, the parameter-set
// handlers, the registry's parameter map, and destruction that survives whatever clearing the registry throws.

#include "data/xml/MXmlItem.h"
#include "kernel/system/MException.h"
#include "parameters/MParameterDouble.h"
#include "parameters/ParameterTestSupport.h"
#include "platform/clock/MPlatformClock.h"
#include "plugin/MAudioPlugin.h"
#include "runtime/MModule.h"
#include "values/MContent.h"
#include "values/MValueUnits.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using namespace MParameterTesting;

namespace
{
  // No test here registers a module under the default ID, so a plug-in made with plain Params()
  // stands alone and takes its names from the ID string.
  MPluginCreateParams Params(char const* id = "TestModule", char const* description = "")
  {
    return MPluginCreateParams(id, description);
  }

  // Empties the global queue on entry and on exit. A call left behind by an earlier test would add
  // to the number DrainGlobal returns, which SetupLockedBasePart compares with exactly 1.
  struct GlobalQueueGuard
  {
    GlobalQueueGuard() { DrainGlobal(); }
    ~GlobalQueueGuard() { DrainGlobal(); }
  };

  /// Counts the value copies set-up asks of a parameter.
  struct CountingParameter : MParameterDoubleT<MValuePercents>
  {
    // The first two counters belong to overrides that count and then forward to the base, so the
    // parameter's values still move as usual.
    int byEdited = 0;
    int toPrevious = 0;
    int setupGUI = 0;
    void InitializeByEdited() override
    {
      ++byEdited;
      MParameterDoubleT::InitializeByEdited();
    }
    void CopyValueToPrevious() override
    {
      ++toPrevious;
      MParameterDoubleT::CopyValueToPrevious();
    }
    // Counts only and does not forward, unlike the two overrides above, so the base's GUI set-up
    // never runs for this type.
    void SetupGUI() override { ++setupGUI; }
  };

  /// Whether another thread could enter `lock` now (without waiting).
  bool FreeForOthers(MSynchronizer& lock)
  {
    // Written on the other thread and read after join(), which orders the write before the read.
    // The probe needs a second thread because the plug-in's locks are recursive: the thread that
    // already holds one would simply enter it again.
    bool entered = false;
    std::thread other(
        [&]
        {
          // Tries without waiting, in mode 1, so a held lock gives false at once instead of
          // blocking the join. A successful try is undone straight away with the same mode,
          // leaving the lock as it was found.
          entered = lock.Enter(false, 1, false);
          if (entered)
            lock.Exit(1);
        });
    other.join();
    return entered;
  }

  /// Records what the parameter-set handlers call and which locks are held then.
  struct RecordingPlugin : MAudioPlugin
  {
    RecordingPlugin() : MAudioPlugin(Params()) {}
    int setupGUI = 0;
    int destroyVoices = 0;
    int reinitialised = 0;
    // True only when both locks were refused to another thread. The && stops at the first lock
    // that turns out to be free.
    bool locksHeldByOthersThen = false;
    // Starts at -1, a value no count can have, so a check for 0 also proves that DestroyVoices
    // really ran.
    int registryCountThen = -1;
    void SetupGUI() override
    {
      ++setupGUI;
      MAudioPlugin::SetupGUI();
    }
    // Takes its snapshot of the registry and the locks at the moment of the call, because by the
    // time the handler returns the locks are free again. It does not forward to the base.
    void DestroyVoices() override
    {
      ++destroyVoices;
      registryCountThen = GetAutomationCount();
      locksHeldByOthersThen = !FreeForOthers(GetBusyLock()) && !FreeForOthers(GetProcessingLock());
    }
    void InitializeParametersAfterChange() override
    {
      ++reinitialised;
      // Probed before forwarding, so the result shows the locks as the caller left them, not as
      // the rebuild in the base may change them.
      locksHeldByOthersThen = !FreeForOthers(GetBusyLock()) && !FreeForOthers(GetProcessingLock());
      MAudioPlugin::InitializeParametersAfterChange();
    }
  };

  /// A lock that cannot be entered: its entries throw what the test chooses.
  struct ThrowingLock : MSynchronizer
  {
    bool plain = false; // true: std::runtime_error, false: the locker's own MException (a failed try)
    int entries = 0;
    bool Enter(bool, int, bool) override
    {
      ++entries;
      if (plain)
        throw std::runtime_error("broken lock");
      return false;
    }
    void Exit(int) override {}
  };

  /// A recursive lock that logs its entries and exits with their modes.
  struct LoggingLock : MSynchronizer
  {
    // Keeps a reference to the log, so the vector must outlive the lock. Two locks can share one
    // vector, which puts their entries into a single sequence.
    LoggingLock(char const* name, std::vector<std::string>& log) : name(name), log(log) {}
    char const* name;
    std::vector<std::string>& log;
    MLock lock;
    bool Enter(bool wait, int mode, bool spinOnly) override
    {
      // Logged before the real lock is entered, so a refused or waiting entry appears too. The
      // vector is therefore not guarded by this lock, and the test that uses it stays on one
      // thread.
      log.push_back(std::string(name) + " enter " + std::to_string(mode) + (wait ? " wait" : " try"));
      return lock.Enter(wait, mode, spinOnly);
    }
    void Exit(int mode) override
    {
      log.push_back(std::string(name) + " exit " + std::to_string(mode));
      lock.Exit(mode);
    }
  };

  // Kept at namespace scope because the hook is given as a plain function address and can carry no
  // state of its own. The test that installs it clears the list before each pass.
  std::vector<std::string> Reports;
  void CollectReport(MStringT<60> const& report)
  {
    Reports.push_back(Text(report));
  }
} // namespace

TEST(MPlugin, CreatedWithoutAModule)
{
  MAudioPlugin plugin(Params("TestModule", "Desc"));
  EXPECT_EQ(plugin.GetCreateParams().Module, nullptr);
  EXPECT_EQ(Text(plugin.GetCreateParams().ModuleID), "TestModule");
  EXPECT_EQ(Text(plugin.GetDisplayName()), "TestModule");
  EXPECT_EQ(Text(plugin.GetPluginNameVisual()), "TestModule");
  EXPECT_EQ(Text(plugin.GetPluginID()), "TestModule");
  for (int i = 0; i < 3; ++i)
    EXPECT_EQ(Text(plugin.GetFurtherName(i)), "TestModule");
  EXPECT_EQ(Text(plugin.GetDescription()), "Desc");
  EXPECT_EQ(plugin.GetPluginFlags(), 0x210u) << "bits 4 and 9";
  EXPECT_EQ(plugin.GetLatency(), 0);
  EXPECT_EQ(plugin.GetTailSamples(), -1);
  EXPECT_TRUE(plugin.GetCurrentPresetName().IsEmpty());
  EXPECT_TRUE(plugin.GetAdditionalMetersHelpMessage().IsEmpty());
  MStringT<60> key;
  EXPECT_FALSE(plugin.GetKeyName(60, 0, key));
  EXPECT_EQ(plugin.GetParameterCount(), 0);

  // A later constructor's call decides the names.
  plugin.InitializePluginID("Delay", "Echo");
  // The ID and the description follow the later call, while the creation parameters keep the
  // module ID given at construction.
  EXPECT_EQ(Text(plugin.GetPluginID()), "Delay");
  EXPECT_EQ(Text(plugin.GetDescription()), "Echo");
  EXPECT_EQ(Text(plugin.GetCreateParams().ModuleID), "TestModule");
}

TEST(MPlugin, CreatedWithARegisteredModule)
{
  // The factory is global, so the previous one is kept and put back at the end. Otherwise later
  // tests that expect a null Module could meet this factory.
  auto previous = MModuleHooks::SetFactory(
      [](MStringT<60> const& id) -> MModule*
      {
        auto module = new MModule();
        module->SetModuleID(id);
        return module;
      });
  MModule* module = MCreateModule("Pobrexa Suite");
  {
    // The lower-case ID still finds the module registered with capitals, yet the name search on
    // the same ID fails. The two comparisons follow different case rules, and this one plug-in
    // shows both.
    MPlugin plugin(Params("pobrexa suite", "Desc")); // registry IDs ignore ASCII case
    EXPECT_EQ(plugin.GetCreateParams().Module, module);
    EXPECT_FALSE(plugin.IsPobrexa()) << "the search for the name is case-sensitive";
    MPlugin hosted(plugin.GetCreateParams()); // a module made with its host's copy
    EXPECT_EQ(hosted.GetCreateParams().Module, module);
  }
  // Runs after the block has destroyed both plug-ins that refer to the module. Once this add and
  // release are done, the module count is expected to be back at 0.
  MModuleAddRef(*module);
  MModuleDecRef(*module);
  MModuleHooks::SetFactory(previous);
  EXPECT_EQ(MGetModuleCount(), 0);
}

TEST(MPlugin, IsPobrexaOnlyForModuleIdsContainingIt)
{
  struct Case
  {
    char const* id;
    bool expected;
  };
  // The rows cover an empty ID, a match in the middle of a longer ID, an ID one letter short and
  // one that differs only in case.
  Case const cases[] = {{"", false},           {"TestModule", false}, {"Pobrexa", true},
                        {"MyPobrexaFX", true}, {"Pobrex", false},     {"POBREXA", false}};
  for (Case const& c : cases)
    EXPECT_EQ(MPlugin(Params(c.id)).IsPobrexa(), c.expected) << c.id;
}

TEST(MPlugin, FlagWordAndChangeRequest)
{
  MPlugin plugin(Params());
  plugin.SetPluginFlag(MPlugin::SubPlugin | MPlugin::UsesTopmostLocks, true);
  // Setting the two flags takes the word from 0x210 to 0x2D0, so together they are 0xC0. Clearing
  // ConstructedBit then removes 0x10 and leaves 0x2C0, which shows that the other bits are kept.
  EXPECT_EQ(plugin.GetPluginFlags(), 0x2D0u);
  plugin.SetPluginFlag(MPlugin::ConstructedBit, false);
  EXPECT_EQ(plugin.GetPluginFlags(), 0x2C0u);

  // The change request is the atomic changed mark, shown as bit 10.
  EXPECT_FALSE(plugin.HasPluginFlag(MPlugin::ChangeRequest));
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> somethingChanged;
  somethingChanged.Add(&plugin, &MPlugin::OnRequestAnyChangeNotify);
  somethingChanged.ExecuteImmediately(MOnNotifyParams());
  EXPECT_TRUE(plugin.HasPluginFlag(MPlugin::ChangeRequest));
  // 0x2C0 plus bit 10 (0x400) gives 0x6C0. The same word comes back below when the request is
  // raised through SetPluginFlag, so both ways reach one mark.
  EXPECT_EQ(plugin.GetPluginFlags(), 0x6C0u);
  EXPECT_TRUE(plugin.TakeChanged());
  EXPECT_FALSE(plugin.TakeChanged()) << "tested and cleared once per block";
  plugin.SetPluginFlag(MPlugin::ChangeRequest, true);
  EXPECT_TRUE(plugin.IsChanged());
  EXPECT_EQ(plugin.GetPluginFlags(), 0x6C0u);

  // A parameter with MarkOwnerChanged raises it from its processing value.
  MParameterDoubleT<MValuePercents> mix;
  mix.SetD(&plugin, "Mix", "Mix", "");
  // Drops any request still pending, so the one taken below can only come from
  // SetParameterProcessing.
  plugin.TakeChanged();
  mix.SetParameterProcessing(0.5);
  EXPECT_TRUE(plugin.TakeChanged());
}

TEST(MPlugin, LocksAreRecursiveAndSeparate)
{
  MPlugin plugin(Params());
  MSynchronizer& busy = plugin.GetBusyLock();
  MSynchronizer& processing = plugin.GetProcessingLock();
  EXPECT_NE(&busy, &processing);
  {
    // Both lockers are on one thread, so the second would block for good if the lock were not
    // recursive. Inside the block only the busy lock is refused to others; the processing and
    // editor locks stay free.
    MLockerT<1> a(busy, true, 1);
    MLockerT<0> b(busy, true, 0); // a shared entry is the same recursive hold
    EXPECT_FALSE(FreeForOthers(busy));
    EXPECT_TRUE(FreeForOthers(processing));
    EXPECT_TRUE(FreeForOthers(plugin.GetEditorLock()));
  }
  // Checked after the block, when both holds are released. One exit too few would leave the lock
  // closed to other threads.
  EXPECT_TRUE(FreeForOthers(busy));

  // A hosted plug-in enters its host's locks.
  MPlugin hosted(Params());
  // The hosted plug-in then hands out the very lock objects of its host, as the address checks
  // show. The host is declared first and so outlives it.
  hosted.UseLocks(plugin.GetBusyLock(), plugin.GetProcessingLock());
  EXPECT_EQ(&hosted.GetBusyLock(), &busy);
  EXPECT_EQ(&hosted.GetProcessingLock(), &processing);
}

TEST(MPlugin, SharedRecordsAndTheWindowByte)
{
  // The host is declared before the module and so is destroyed after it, which matters because the
  // module is later pointed at records that live inside the host.
  MAudioPlugin host(Params());
  MAudioPlugin module(Params());
  EXPECT_EQ(&host.GetWindowRecord(), &host.GetOwnRecord());
  EXPECT_EQ(&host.GetRootRecord(), &host.GetOwnRecord());
  MPluginShared const& record = host.GetOwnRecord();
  EXPECT_EQ(record.MaxLFOBlockSize, 32);
  EXPECT_EQ(record.MaxLFOBlockSizeOffline, 2048);
  EXPECT_EQ(record.DefaultModulatorCount, 4);
  EXPECT_EQ(record.DefaultMultiParameterCount, 32);
  // Compared after a cast to the base type, since the address of a base part can differ from that
  // of the whole object.
  EXPECT_EQ(record.MIDIGenerator, static_cast<MMIDIOutBase*>(&host));
  EXPECT_EQ(record.Feedback, nullptr);

  // The window record and the root record are set separately: IsPluginWindowDisplayed reads
  // through the first, SetPluginWindowDisplayed writes through the second. Pointing both at the
  // host lets the module see and change the host's state while its own record stays at 0.
  module.SetWindowRecord(host.GetOwnRecord());
  module.SetRootRecord(host.GetOwnRecord());
  EXPECT_FALSE(module.IsPluginWindowDisplayed());
  host.SetPluginWindowDisplayed(1);
  EXPECT_EQ(host.GetOwnRecord().WindowDisplayed, 1);
  EXPECT_TRUE(module.IsPluginWindowDisplayed()) << "editor state is read from the topmost plug-in";
  module.SetPluginWindowDisplayed(0); // writes the root record, which is the host's
  EXPECT_FALSE(host.IsPluginWindowDisplayed());
  EXPECT_EQ(module.GetOwnRecord().WindowDisplayed, 0);

  // The feed state is made once, in the root record, with 16 empty channels.
  module.InitFeedback();
  // The module made the state, but it sits in the host's record because that is the module's root.
  // The host's own InitFeedback below must find it and keep the same pointer.
  MPluginFeedbackState* feedback = host.GetOwnRecord().Feedback.get();
  ASSERT_NE(feedback, nullptr);
  host.InitFeedback();
  EXPECT_EQ(host.GetOwnRecord().Feedback.get(), feedback);
  EXPECT_EQ(MPluginFeedbackState::ChannelCount, 16);
  for (int i = 0; i < MPluginFeedbackState::ChannelCount; ++i)
  {
    EXPECT_EQ(feedback->GetChannel(i).SampleCount, 0);
    EXPECT_EQ(feedback->GetChannel(i).RecordedChannels, 0);
    EXPECT_EQ(feedback->GetChannel(i).Rows.GetCount(), 0);
  }
  feedback->GetChannel(15).Reserve(64, 2); // freed with the record
}

TEST(MPlugin, ConstructionValuesOfTheCore)
{
  // Must be in place before the plug-in is constructed, because the creation time is taken then.
  // 1234.5678 s is 1234567.8 ms, and cutting the fraction gives 1234567; rounding would give
  // 1234568.
  MPlatform::MTestClock clock(1234.5678);
  MAudioPlugin plugin(Params());
  EXPECT_EQ(plugin.CreationTime, 1234567) << "milliseconds of the absolute time, truncated";
  EXPECT_EQ(plugin.GetBaseFlags(), 3);
  EXPECT_EQ(plugin.SetupFlags, 2);
  EXPECT_EQ(plugin.ChannelsPerBus, 2);
  EXPECT_EQ(plugin.GetCurrentOutputBusCount(), 1);
  EXPECT_EQ(plugin.BusSetting2, -1);
  EXPECT_EQ(plugin.BaseChannelCount, 1);
  EXPECT_EQ(plugin.SampleRate, 0.0);
  EXPECT_EQ(plugin.SampleAccurateEvents, 1);
  EXPECT_EQ(plugin.SchedulingFactor, 1);
  EXPECT_EQ(plugin.AutomationBlockCount.load(), 0);
  EXPECT_EQ(plugin.UndoHold.load(), 1);
  EXPECT_EQ(plugin.transport.tempo, -1.0);
  EXPECT_EQ(plugin.transport.timeSignatureNumerator, 4);
  EXPECT_EQ(plugin.InstrumentSettings, &MAudioPlugin::DefaultInstrumentSettings);
  EXPECT_EQ(MAudioPluginBase::UndoInProgress.load(), 0);
  for (MStringT<60> const& text : MAudioPlugin::HostInfoEmpty.Texts)
    EXPECT_TRUE(text.IsEmpty());
  MVoiceInfo voice;
  // Null arguments and zero lengths are enough here, since these are the default answers of
  // operations that a derived plug-in overrides.
  EXPECT_EQ(plugin.AllocateVoice(nullptr), 0);
  EXPECT_TRUE(plugin.CreateVoice(voice, nullptr));
  EXPECT_EQ(plugin.ProcessVoice(voice, nullptr, nullptr, nullptr, 0, 0), 3);
}

TEST(MPlugin, SetupLockedBasePart)
{
  GlobalQueueGuard guard;
  struct Case
  {
    double rate;
    double decay;
    double fall;
  };
  Case const cases[] = {
      {48000.0, std::exp(-1.0 / 48000.0), 40.0 / 48000.0},
      {44100.0, std::exp(-1.0 / 44100.0), 40.0 / 44100.0},
      {0.0, 0.0, 0.0},
      {5e-11, 0.0, 0.0}, // below 1e-10: no rate
      {-5e-11, 0.0, 0.0},
  };
  for (Case const& c : cases)
  {
    RecordingPlugin plugin;
    CountingParameter own, listed;
    // SetD with an owner puts this parameter in the plug-in's own list but not in the registry;
    // the other one has no owner and is only registered. Their separate counters show which list
    // each step of set-up walks.
    own.SetD(&plugin, "Own", "Own", "");
    listed.SetD(nullptr, "Listed", "Listed", ""); // in the registry, not in the own list
    plugin.AddParameter(listed, MStringT<60>());
    // The transport is filled with values unlike the defaults, so the checks below can tell a real
    // reset from fields that were never touched.
    plugin.transport.tempo = 133.0;
    plugin.transport.timeSignatureNumerator = 7;
    plugin.transport.flags = 7;
    plugin.SampleRate = c.rate;
    plugin.TakeChanged();

    // The base part alone: the full plug-in's set-up overrides it and calls it last.
    plugin.MAudioPluginBase::Setup_Locked();
    plugin.MAudioPluginBase::Setup_Locked();
    EXPECT_EQ(plugin.MeterDecay, c.decay) << c.rate;
    EXPECT_EQ(plugin.MeterFall, c.fall) << c.rate;
    EXPECT_EQ(plugin.transport.tempo, -1.0);
    EXPECT_EQ(plugin.transport.samplePosition, -1);
    EXPECT_EQ(plugin.transport.timeSignatureNumerator, 4);
    EXPECT_EQ(plugin.transport.timeSignatureDenominator, 4);
    EXPECT_EQ(plugin.transport.cycleEnd, -1.0);
    EXPECT_EQ(plugin.transport.flags, 0);
    EXPECT_EQ(listed.byEdited, 2) << "over the registry";
    EXPECT_EQ(own.byEdited, 0);
    EXPECT_EQ(own.toPrevious, 2) << "over the own list";
    EXPECT_EQ(listed.toPrevious, 0);
    EXPECT_TRUE(plugin.TakeChanged());
    EXPECT_EQ(plugin.setupGUI, 0) << "set-up only queues the GUI's part";
    // Draining runs the queued call on this thread. Only then does SetupGUI reach the plug-in and,
    // through the base version it forwards to, the parameters in its own list.
    EXPECT_EQ(DrainGlobal(), 1) << "two requests, one pending call";
    EXPECT_EQ(plugin.setupGUI, 1);
    EXPECT_EQ(own.setupGUI, 1);
  }
}

TEST(MPlugin, ParameterSetHandlersHoldBothLocks)
{
  RecordingPlugin plugin;
  MParameterDoubleT<MValuePercents> a, b;
  a.SetD(&plugin, "A", "A", "");
  b.SetD(&plugin, "B", "B", "");
  // Registers A, B, Bypass and the three oversampling parameters, the four multi-parameters (value and five
  // parameters each) and the 32 + 32 MIDI mappings (six and four parameters each).
  plugin.InitializePlugin();
  // Adds up to 6 + 24 + 192 + 128 = 350. An assert, because a registry that was empty from the
  // start would make the later check for 0 meaningless.
  ASSERT_EQ(plugin.GetAutomationCount(), 6 + 4 * 6 + 32 * 6 + 32 * 4);

  plugin.OnParameterSetChange.ExecuteImmediately(MOnNotifyParams());
  EXPECT_EQ(plugin.destroyVoices, 1);
  EXPECT_EQ(plugin.registryCountThen, 0) << "cleared before the voices go";
  EXPECT_TRUE(plugin.locksHeldByOthersThen);
  EXPECT_TRUE(FreeForOthers(plugin.GetBusyLock()));
  EXPECT_TRUE(FreeForOthers(plugin.GetProcessingLock()));

  // With this flag set the second handler returns without rebuilding, so the counter stays at 0
  // until the flag is cleared and the event fires again.
  plugin.SetBaseFlag(MAudioPluginBase::HoldReinitialisation, true);
  plugin.OnParameterSetChangeAfter.ExecuteImmediately(MOnNotifyParams());
  EXPECT_EQ(plugin.reinitialised, 0) << "held";
  plugin.SetBaseFlag(MAudioPluginBase::HoldReinitialisation, false);
  // The first handler left this true. Without the reset, the check after the rebuild would pass
  // even if no lock were held.
  plugin.locksHeldByOthersThen = false;
  plugin.OnParameterSetChangeAfter.ExecuteImmediately(MOnNotifyParams());
  EXPECT_EQ(plugin.reinitialised, 1);
  EXPECT_TRUE(plugin.locksHeldByOthersThen);

  // The audio thread's try of the busy lock fails while a handler runs on another thread's hold.
  MLockerT<1> holding(plugin.GetBusyLock(), true, 1);
  EXPECT_FALSE(FreeForOthers(plugin.GetBusyLock()));
}

TEST(MPlugin, PanicAndDestroyPluginTwice)
{
  MAudioPlugin plugin(Params());
  plugin.OnPanic.ExecuteImmediately(MOnNotifyParams());
  EXPECT_TRUE(plugin.HasBaseFlag(MAudioPluginBase::InterpolationResetRequest));

  MParameterDoubleT<MValuePercents> a;
  a.SetD(&plugin, "A", "A", "");
  plugin.AddParameter(a, MStringT<60>());
  // Put into the map by hand, so that DestroyPlugin has an entry to remove there as well as in the
  // own list and the registry.
  plugin.GetParameterMap().Add(&a, 0);
  plugin.DestroyPlugin();
  EXPECT_EQ(plugin.GetParameterCount(), 0);
  EXPECT_EQ(plugin.GetAutomationCount(), 0);
  EXPECT_EQ(plugin.GetParameterMap().GetCount(), 0);
  plugin.DestroyPlugin(); // the lists are simply empty the second time
  EXPECT_EQ(plugin.GetParameterCount(), 0);
  // The lists hold plain pointers, so emptying them leaves the parameter alive with its Owner
  // still set. It is declared after the plug-in and so is destroyed before it.
  EXPECT_EQ(a.Owner, &plugin) << "the parameters themselves are not touched";
}

TEST(MPlugin, NoExceptionOfClearingTheRegistryReachesTheDestructor)
{
  auto previous = MSetFatalExceptionHook(&CollectReport);
  // The first pass makes the entry fail, which the locker turns into an MException; the second
  // throws a standard exception. Only the second may reach the report hook.
  for (bool plain : {false, true})
  {
    Reports.clear();
    // Declared outside the inner block, so it outlives the plug-in, whose destructor still enters
    // it.
    ThrowingLock broken;
    broken.plain = plain;
    {
      MAudioPlugin plugin(Params());
      MParameterDoubleT<MValuePercents> a;
      a.SetD(&plugin, "A", "A", "");
      plugin.AddParameter(a, MStringT<60>());
      plugin.UseLocks(broken, broken);
      plugin.ClearParameters(); // the processing lock throws inside
      plugin.DestroyPlugin();
      // Set once more so that the destructor's own clearing meets the broken lock too. An
      // exception leaving a destructor would normally end the whole program.
      plugin.UseLocks(broken, broken);
    } // the destructor clears once more and sees nothing
    // ClearParameters, DestroyPlugin and the destructor each try the lock at least once, hence 3
    // as the lower bound.
    EXPECT_GE(broken.entries, 3);
    if (plain)
    {
      ASSERT_FALSE(Reports.empty());
      EXPECT_EQ(Reports[0], "SYSTEM EXCEPTION! MAudioPluginBase::ClearParameters");
    }
    else
      EXPECT_TRUE(Reports.empty()) << "an MException is dropped silently";
  }
  MSetFatalExceptionHook(previous);
}

TEST(MPlugin, ParameterMapBucketsAndDuplicates)
{
  MAudioPluginBase plugin(Params());
  MParameterMap& map = plugin.GetParameterMap();
  // Initialize(0) leaves the map without buckets, and the first Add then creates 32. The mask is
  // the bucket count minus one, which picks a bucket only while the count is a power of two.
  map.Initialize(0);
  EXPECT_EQ(map.GetBucketCount(), 0);
  MParameterDoubleT<MValuePercents> a, b;
  map.Add(&a, 5);
  EXPECT_EQ(map.GetBucketCount(), 32);
  EXPECT_EQ(map.GetMask(), 31);
  map.Add(&a, 6);
  map.Add(&b, 7);
  EXPECT_EQ(map.GetCount(), 3);
  auto address = static_cast<std::uint32_t>(reinterpret_cast<std::uintptr_t>(static_cast<MParameter*>(&a)));
  // Repeats the map's own hash on the low 32 bits of the base pointer. For an address of 0x12340,
  // the shift by 7 gives 0x246, the XOR 0x12106, and the mask with 31 leaves bucket 6. The shift
  // matters because alignment keeps the lowest address bits at zero.
  int bucket = int((address ^ (address >> 7)) & 31u);
  auto const& entries = map.GetBucket(bucket);
  int found = 0;
  // Compares pointers instead of trusting the bucket's length, since the other parameter may hash
  // to the same bucket.
  for (int i = 0; i < entries.GetCount(); ++i)
    if (entries[i].Key.Item.Pointer == &a)
      ++found;
  EXPECT_EQ(found, 2) << "one parameter added twice keeps two entries";
  ASSERT_NE(map.Get(&b), nullptr);
  EXPECT_EQ(map.Get(&b)->Value, 7);
}

TEST(MPlugin, PresetAndListItemDefaults)
{
  MAudioPlugin plugin(Params("Delay"));
  MXmlItem preset("preset");
  MContent content;
  // The headless bodies never touch the control or the list: stand-ins name them.
  alignas(64) static char standIn[64];
  MControl* noControl = reinterpret_cast<MControl*>(standIn);
  // A missing name makes the call fail and leaves the content empty, whereas an empty name
  // succeeds below and gets the replacement text.
  EXPECT_FALSE(plugin.GetPresetContent(preset, content, *noControl)) << "no name attribute";
  EXPECT_TRUE(content.IsEmpty());
  preset.SetAttribute(MStringT<60>("name"), MVariant(MStringT<60>()));
  ASSERT_TRUE(plugin.GetPresetContent(preset, content, *noControl));
  EXPECT_EQ(Text(content.GetText()), "Unnamed preset");
  preset.SetAttribute(MStringT<60>("name"), MVariant(MStringT<60>("Warm Room")));
  ASSERT_TRUE(plugin.GetPresetContent(preset, content, *noControl));
  EXPECT_EQ(Text(content.GetText()), "Warm Room");
  EXPECT_FALSE(plugin.IsPresetContentNeedData());
  EXPECT_FALSE(plugin.SavePreset(preset, 0, *noControl, 0, MStringT<60>("x"))) << "headless: cancelled";
  // Still one attribute: setting the name a second time replaced the first, and the cancelled save
  // wrote nothing into the item.
  EXPECT_EQ(preset.GetAttributeCount(), 1);
  EXPECT_FALSE(plugin.LoadPreset(preset, nullptr));

  MListBox* noList = reinterpret_cast<MListBox*>(standIn);
  MContent item = plugin.GetContent(*noList, MListItemState::Set());
  EXPECT_EQ(Text(item.GetText()), "Delay");
  EXPECT_EQ(item.GetOptions(), MContent::TextOptions());
  EXPECT_FALSE(plugin.ProcessLClick(*noList));
  EXPECT_TRUE(static_cast<MListBoxItem&>(plugin).IsEnabled());
}

TEST(MPlugin, ParameterSetHandlersTakeBusyThenProcessingExclusively)
{
  std::vector<std::string> log;
  LoggingLock busy("busy", log), processing("processing", log);
  MAudioPlugin plugin(Params());
  plugin.UseLocks(busy, processing);
  plugin.OnParameterSetChange.ExecuteImmediately(MOnNotifyParams());
  std::vector<std::string> const change = {
    "busy enter 1 wait",       "processing enter 1 wait", // the handler
    "processing enter 1 wait", "processing exit 1",       // InterpolationClear inside ClearParameters
    "processing exit 1",       "busy exit 1",
  };
  // Comparing the whole vector fixes the order as well as the set of calls: busy before
  // processing, released in reverse. Threads that take both locks in one order cannot deadlock on
  // them. The inner processing entry comes while the handler already holds that lock, so it relies
  // on recursion.
  EXPECT_EQ(log, change);
  log.clear();
  plugin.OnParameterSetChangeAfter.ExecuteImmediately(MOnNotifyParams());
  std::vector<std::string> const after = {
    "busy enter 1 wait",       "processing enter 1 wait", // the handler
    "processing enter 1 wait", "processing exit 1",       // InterpolationClear inside InitializeParameters
    "processing enter 1 wait", "processing exit 1",       // the interpolation pool topped up inside the rebuild
    "processing exit 1",       "busy exit 1",
  };
  EXPECT_EQ(log, after);
  log.clear();
  // Must follow the clear, so that an empty log means the held handler returned before entering
  // either lock.
  plugin.SetBaseFlag(MAudioPluginBase::HoldReinitialisation, true);
  plugin.OnParameterSetChangeAfter.ExecuteImmediately(MOnNotifyParams());
  EXPECT_TRUE(log.empty()) << "held: no lock taken";
  plugin.UseLocks(plugin.GetOwnLock(), plugin.GetOwnLock()); // the logging locks die first
}
