// The module grid: placing modules, the locks and counters around it, look-ups, the load report, sizing, and the
// module slot's line lists, masks and banks.

#include "ModularTestModules.h"
#include "data/xml/MXmlItem.h"
#include "parameters/ParameterTestSupport.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

using namespace ModularTesting;

namespace
{
  /// Everything a failed placement must leave as it was.
  struct GridState
  {
    // Reads each counter once and walks the rows in order, so two states match only if the same
    // holder addresses sit in the same cells. The count of live modules is shared by the whole
    // test program, not held by the grid.
    explicit GridState(TestGrid& grid)
        : holders(grid.subPlugins.GetCount()), automationBlock(grid.AutomationBlockCount.load()),
          undoHold(grid.UndoHold.load()), undoSteps(grid.GetUndoList().GetCount()), live(LiveModules.load())
    {
      for (int line = 0; line < grid.GetGridLineCount(); ++line)
        for (int slot = 0; slot < MAudioPluginModular::SlotsPerLine; ++slot)
          cells.push_back(grid.GetCell(line, slot));
    }
    // The defaulted comparison covers the members declared below, and the vector part also
    // compares sizes, so a changed number of rows shows up as a difference too.
    bool operator==(GridState const&) const = default;
    int holders;
    int automationBlock;
    int undoHold;
    int undoSteps;
    int live;
    // Addresses kept for comparison alone; nothing reads through them, so a state may outlive the
    // slots it recorded.
    std::vector<void*> cells;
  };

  // Uses EXPECT rather than ASSERT so that one stuck lock does not hide the state of the other
  // two.
  void ExpectLocksFree(TestGrid& grid)
  {
    EXPECT_TRUE(IsFree(grid.GetOwnLock()));
    EXPECT_TRUE(IsFree(grid.GetBusyLock()));
    EXPECT_TRUE(IsFree(grid.GetProcessingLock()));
  }

  /// Every cell points into subPlugins and every holder sits in exactly one cell.
  void ExpectInvariant(TestGrid& grid)
  {
    // One tally per holder, at the holder's index in subPlugins.
    std::vector<int> seen(std::size_t(grid.subPlugins.GetCount()), 0);
    for (int line = 0; line < grid.GetGridLineCount(); ++line)
      for (int slot = 0; slot < MAudioPluginModular::SlotsPerLine; ++slot)
        if (auto* cell = grid.GetCell(line, slot))
        {
          // Stays -1 when the cell's pointer matches no holder, which is how a dangling cell is
          // caught. The ASSERT below then leaves this helper, not the calling test.
          int index = -1;
          for (int i = 0; i < grid.subPlugins.GetCount(); ++i)
            if (grid.subPlugins[i] == cell)
              index = i;
          ASSERT_GE(index, 0) << line << "," << slot;
          ++seen[std::size_t(index)];
        }
    // A tally of 0 means a holder that no cell shows, and 2 means two cells share one holder.
    for (int count : seen)
      EXPECT_EQ(count, 1);
  }

  // Event receiver that counts how often it is called and ignores the parameters.
  struct Counter : MEventTarget
  {
    int calls = 0;
    void On(MOnNotifyParams&) { ++calls; }
  };
}

TEST(MAudioPluginModular, ConstructionMarksAModularHost)
{
  // Passing false skips the feature initialisation, so LineCount already holds 6 while the grid
  // still has no rows.
  TestGrid grid(6, false);
  EXPECT_EQ(grid.LineCount, 6);
  EXPECT_EQ(grid.fxOptions, MAudioPluginWithFX::fxHideChildParameters);
  EXPECT_TRUE(grid.HasStructureFlag(MAudioPlugin::SubSystemsCreated));
  EXPECT_TRUE(grid.HasStructureFlag(MAudioPluginModular::ModularSetBit));
  EXPECT_TRUE(grid.HasStructureFlag(MAudioPluginWithFX::HostsSubPlugins));
  EXPECT_FALSE(grid.HasStructureFlag(MAudioPluginModular::ModularClearedBit));
  EXPECT_TRUE(grid.HasPluginFlag(MPlugin::UsesTopmostLocks));
  EXPECT_EQ(grid.GetLatency(), 0);
  EXPECT_EQ(grid.GetTailSamples(), -1);
  EXPECT_EQ(grid.GetGridLineCount(), 0) << "sized by the feature initialisation";
}

TEST(MAudioPluginModular, FeatureInitialisationSizesTheGrid)
{
  struct Case
  {
    int lines;
    int expected;
  };
  // The row count is clamped to 1..64: 65 becomes 64, while 0 and -3 both become 1.
  for (Case c : {Case{16, 16}, Case{6, 6}, Case{32, 32}, Case{64, 64}, Case{65, 64}, Case{0, 1}, Case{-3, 1}})
  {
    TestGrid grid(c.lines);
    EXPECT_EQ(grid.GetGridLineCount(), c.expected) << c.lines;
    EXPECT_EQ(grid.outputSettings.GetCount(), c.expected);
    for (int i = 0; i < grid.outputSettings.GetCount(); ++i)
      EXPECT_EQ(grid.outputSettings[i], 1);
    for (int line = 0; line < c.expected; ++line)
      for (int slot = 0; slot < MAudioPluginModular::SlotsPerLine; ++slot)
        EXPECT_EQ(grid.GetCell(line, slot), nullptr);
  }

  // Shrinking drops rows without touching their slots; growing adds empty rows and outputs of 1.
  TestGrid grid(6);
  grid.Put(1, 2, "One");
  // Marks row 4 with a value other than the default. Shrinking to 3 rows discards it, so reading 1
  // after growing to 8 proves that the entry was made anew and not revived.
  grid.outputSettings[4] = 0;
  grid.LineCount = 3;
  grid.InitializePluginFeatures();
  EXPECT_EQ(grid.outputSettings.GetCount(), 3);
  EXPECT_NE(grid.GetCell(1, 2), nullptr);
  grid.LineCount = 8;
  grid.InitializePluginFeatures();
  EXPECT_EQ(grid.outputSettings.GetCount(), 8);
  EXPECT_EQ(grid.outputSettings[4], 1);
  // Row 5 existed in the first size of 6, was dropped, and comes back empty.
  EXPECT_EQ(grid.GetCell(5, 0), nullptr);
}

TEST(MAudioPluginModular, PlacingKeepsCellsPointingIntoTheHolderList)
{
  TestGrid grid;
  // The three positions cover the first cell, the last slot of a row (15) and the last row of the
  // default grid (5).
  auto* a = grid.Put(0, 0, "One");
  auto* b = grid.Put(2, 15, "Two");
  auto* c = grid.Put(5, 7, "Split");
  EXPECT_EQ(grid.GetCell(0, 0), a);
  EXPECT_EQ(grid.GetCell(2, 15), b);
  EXPECT_EQ(grid.GetCell(5, 7), c);
  EXPECT_EQ(grid.subPlugins.GetCount(), 3);
  ExpectInvariant(grid);
  // This is the second module placed but the first of its kind, and its name ends in 1, so the
  // number is not a running count over the whole grid.
  EXPECT_EQ(Text(b->fullName), "Two 1");
  EXPECT_EQ(Text(b->id), "Two");
  EXPECT_EQ(b->descriptor, &grid.Kind("Two"));
  ExpectLocksFree(grid);
  EXPECT_EQ(grid.AutomationBlockCount.load(), 0);
}

TEST(MAudioPluginModular, OccupiedCellLosesItsSlotBeforeTheNewOneExists)
{
  TestGrid grid;
  grid.Put(0, 0, "One");
  // The module to be replaced is the middle one of three holders. Its removal therefore has to
  // close a gap in the list, and the cell at 0,1 must still point to its own holder afterwards.
  auto* old = grid.Put(3, 4, "One");
  grid.Put(0, 1, "One");
  ASSERT_EQ(LiveModules.load(), 3);
  // The creator sees the replaced module already gone: the live count when it runs is 2.
  int liveWhenMade = -1;
  // The factory is a plain function pointer, so the probe cannot capture anything from the test. A
  // local class may not have static data members either, which is why the value lives in a static
  // inside Seen().
  struct Probe
  {
    static MAudioPlugin& Make(MPluginCreateParams& params)
    {
      // Read before the new module is built, so the new one is not counted: three were live, the
      // replaced one is gone, two remain.
      Seen() = LiveModules.load();
      return TestModuleCreator(params);
    }
    static int& Seen()
    {
      static int seen = -1;
      return seen;
    }
  };
  auto& probeKind = grid.AddKind("Probe", "", "", 1, 1);
  probeKind.factory = &Probe::Make;
  auto* fresh = grid.Put(3, 4, "Probe");
  liveWhenMade = Probe::Seen();
  EXPECT_EQ(liveWhenMade, 2);
  EXPECT_NE(fresh, old);
  EXPECT_EQ(grid.GetCell(3, 4), fresh);
  ASSERT_EQ(grid.subPlugins.GetCount(), 3);
  EXPECT_EQ(grid.subPlugins[2], fresh) << "the new slot goes to the end";
  ExpectInvariant(grid);
}

TEST(MAudioPluginModular, PlacementWithoutUpdateRecordsAndFiresNothing)
{
  TestGrid grid;
  Counter change, after, latency;
  grid.OnParameterSetChange.Add(&change, &Counter::On);
  grid.OnParameterSetChangeAfter.Add(&after, &Counter::On);
  grid.OnLatencyChange.Add(&latency, &Counter::On);
  // Taken as a baseline so that the checks hold whatever the undo list contains after
  // construction.
  int const steps = grid.GetUndoList().GetCount();
  grid.Put(0, 0, "One", 0);
  EXPECT_EQ(change.calls, 0);
  EXPECT_EQ(after.calls, 0);
  EXPECT_EQ(grid.GetUndoList().GetCount(), steps);
  EXPECT_EQ(grid.Rebuilds, 0);

  // With update set, one placement gives one call before, one call after, one undo step and one
  // rebuild. Both counters must be back at 0 afterwards.
  grid.Put(0, 1, "One", 1);
  EXPECT_EQ(change.calls, 1);
  EXPECT_EQ(after.calls, 1);
  EXPECT_EQ(grid.GetUndoList().GetCount(), steps + 1);
  EXPECT_EQ(grid.UndoHold.load(), 0);
  EXPECT_EQ(grid.AutomationBlockCount.load(), 0);
  EXPECT_EQ(grid.Rebuilds, 1);
  EXPECT_EQ(latency.calls, 0) << "the grid's latency did not change";

  // Inside another undo-recording operation no second snapshot is taken.
  grid.UndoHold.store(1);
  // A hold of 1 stands for an outer operation that already took its snapshot. The hold must come
  // back as 1 and not 0, or the outer operation would lose its own claim.
  grid.Put(0, 2, "One", 1);
  EXPECT_EQ(grid.GetUndoList().GetCount(), steps + 1);
  EXPECT_EQ(grid.UndoHold.load(), 1);
  grid.UndoHold.store(0);
}

TEST(MAudioPluginModular, PositionsOutsideTheGridChangeNothing)
{
  TestGrid grid;
  grid.Put(0, 0, "One");
  // x is the row and y the slot within it, so 6,0 lies just past the last row and 0,16 just past
  // the last slot. The huge values would overflow an int if multiplied by 16 before a range check.
  // The smallest int is written as a subtraction because its positive counterpart does not fit in
  // an int.
  struct Case
  {
    int x, y;
  };
  // Just outside each side, and far outside.
  for (Case c : {Case{-1, 0}, Case{6, 0}, Case{0, -1}, Case{0, 16}, Case{6, 16}, Case{-1, -1}, Case{1 << 30, 3},
                 Case{3, -2147483647 - 1}})
  {
    // Taken once for both update values. With update 1 the number of undo steps must not move
    // either, so the position has to be rejected before the snapshot is recorded.
    GridState const before(grid);
    for (char update : {char(0), char(1)})
    {
      // Caught by hand because the message is compared as well, and it must carry both coordinates
      // as they were passed.
      try
      {
        grid.PutPlugin(MVector2DT<int>(c.x, c.y), grid.Kind("One"), update);
        ADD_FAILURE() << "placed at " << c.x << "," << c.y;
      }
      catch (MException const& e)
      {
        EXPECT_EQ(Text(e.GetMessage()),
                  "Module position " + std::to_string(c.x) + "," + std::to_string(c.y) + " is outside the grid.");
      }
      EXPECT_EQ(GridState(grid), before);
      ExpectLocksFree(grid);
    }
  }
  // The edges themselves are inside.
  EXPECT_NE(grid.Put(5, 15, "One"), nullptr);
  EXPECT_NE(grid.Put(0, 15, "One"), nullptr);
  EXPECT_NE(grid.Put(5, 0, "One"), nullptr);
}

TEST(MAudioPluginModular, FailingModuleRestoresLocksAndCounters)
{
  // Mode 0 throws an MException from the constructor, mode 1 a standard exception from the
  // constructor, and mode 2 fails later, during initialisation. Each runs with and without update.
  for (int mode : {0, 1, 2})
    for (char update : {char(0), char(1)})
    {
      bool const standard = mode == 1;
      TestGrid grid;
      // This bystander must survive, which is why the counts at the end are 1 and not 0.
      grid.Put(0, 0, "One");
      auto* replaced = grid.Put(1, 1, "One");
      (void)replaced;
      // A starting value other than 0 tells restoring from resetting: the counter must return to
      // 2, and code that simply stored 0 would fail here.
      grid.AutomationBlockCount.store(2);
      ModuleConfig failing;
      // The constructor throws (an MException or not), or the module's initialisation under its new host does.
      failing.throwInConstructor = mode < 2;
      failing.throwStandard = standard;
      failing.throwInInitialize = mode == 2;
      // Set after the two placements above, since the shared configuration applies to the next
      // module made and would otherwise break the setup.
      NextModule = failing;
      int const steps = grid.GetUndoList().GetCount();
      // Becomes true only if the exception type fits the mode. An MException in mode 1, or a
      // runtime_error in modes 0 and 2, leaves it false.
      bool thrown = false;
      try
      {
        grid.Put(1, 1, "One", update);
      }
      catch (MException const& e)
      {
        thrown = !standard;
        EXPECT_EQ(Text(e.GetMessage()), "Module could not be made.");
      }
      catch (std::runtime_error const&)
      {
        thrown = standard;
      }
      EXPECT_TRUE(thrown);
      // Puts the shared configuration back so that the next round's setup builds normal modules.
      NextModule = ModuleConfig();
      EXPECT_EQ(grid.AutomationBlockCount.load(), 2);
      EXPECT_EQ(grid.UndoHold.load(), 0);
      // The undo step stays although the placement failed: with update 1 the list has grown by
      // one, with update 0 it is unchanged.
      EXPECT_EQ(grid.GetUndoList().GetCount(), steps + (update ? 1 : 0)) << "the snapshot came first";
      ExpectLocksFree(grid);
      // The replaced slot is gone, the cell stays empty, nothing dangles.
      EXPECT_EQ(grid.GetCell(1, 1), nullptr);
      EXPECT_EQ(grid.subPlugins.GetCount(), 1);
      ExpectInvariant(grid);
      EXPECT_EQ(LiveModules.load(), 1) << "the module that failed is gone";
      // The failed module must not remain registered as a processor; the one entry left belongs to
      // the bystander.
      EXPECT_EQ(grid.subProcessors.GetCount(), 1);
    }
}

TEST(MAudioPluginModular, LockHeldElsewhereIsWaitedFor)
{
  // The busy lock held by another thread for a moment: placement waits, then completes.
  TestGrid grid;
  // Lets the main thread start placing only once the lock is really held. Without it the placement
  // could run first and the test would pass without any waiting.
  std::atomic<bool> held{false};
  std::thread holder(
      [&]
      {
        grid.GetBusyLock().Enter(true, 1, false);
        held = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        grid.GetBusyLock().Exit(1);
      });
  while (!held)
    std::this_thread::yield();
  EXPECT_NE(grid.Put(0, 0, "One"), nullptr);
  // The join comes before the lock check, so the other thread has certainly released the busy lock
  // by then.
  holder.join();
  ExpectLocksFree(grid);
}

TEST(MAudioPluginModular, FindingModulesByFullName)
{
  TestGrid grid;
  auto* first = grid.Put(0, 0, "One");
  auto* second = grid.Put(0, 1, "One");
  // Now the two names differ only in case. "ONE 1" matches neither exactly, so the look-up ignores
  // case and the first holder in the list wins.
  second->fullName = MStringT<60>("one 1");
  EXPECT_EQ(&grid.GetPluginByID(MStringT<60>("ONE 1")), first) << "of two names differing in case, the older";
  EXPECT_EQ(&grid.GetPluginByID(MStringT<60>("One 1")), first);
  // The look-up returns a reference and so has no null to give back; an unknown name ends in an
  // exception that quotes it.
  try
  {
    grid.GetPluginByID(MStringT<60>("x"));
    ADD_FAILURE();
  }
  catch (MException const& e)
  {
    EXPECT_EQ(Text(e.GetMessage()), "Module with id x has not been found.");
  }
  // After the older one is replaced, the younger is found.
  grid.Put(0, 0, "Two");
  EXPECT_EQ(&grid.GetPluginByID(MStringT<60>("ONE 1")), second);
}

TEST(MAudioPluginModular, ClearingEmptiesHoldersAndCells)
{
  TestGrid grid;
  grid.Put(0, 0, "One");
  grid.Put(4, 9, "Two");
  grid.ClearPluginsUnsafe();
  EXPECT_EQ(grid.subPlugins.GetCount(), 0);
  EXPECT_EQ(grid.GetCell(4, 9), nullptr);
  EXPECT_EQ(LiveModules.load(), 0);
  // Placing into the same cell shows that the grid is usable again after clearing, and gives
  // DestroyPlugin something to remove.
  grid.Put(4, 9, "Two");
  grid.DestroyPlugin();
  EXPECT_EQ(grid.subPlugins.GetCount(), 0);
  EXPECT_EQ(LiveModules.load(), 0);
}

TEST(MAudioPluginModular, LoadReportKeepsTheFirstContext)
{
  TestGrid grid;
  grid.AddLoadErrorMessage(MStringT<60>("Module not found: A"), MStringT<60>("first"));
  grid.AddLoadErrorMessage(MStringT<60>("Module not found: B"), MStringT<60>("second"));
  grid.AddLoadErrorMessage(MStringT<60>("Could not acquire lock."), MStringT<60>("third"));
  // Messages are joined by an empty line, in the order they were added, while the context is
  // written once and later ones are ignored.
  EXPECT_EQ(Text(grid.GetRootRecord().LoadErrors),
            "Module not found: A\n\nModule not found: B\n\nCould not acquire lock.");
  EXPECT_EQ(Text(grid.GetRootRecord().LoadErrorContext), "first");
}

TEST(MAudioPluginModular, EnabledSwitchRebuildsOnTheGuiTick)
{
  TestGrid grid;
  auto* slot = grid.Put(0, 0, "One");
  // Empties whatever is already queued, so the rebuild counted further down can come only from the
  // switch.
  MParameterTesting::DrainGlobal();
  slot->enabled.SetParameterEdited(0.0);
  EXPECT_EQ(slot->enabled.GetState(), 0);
  // The rebuild is queued, not run on the editing thread.
  EXPECT_EQ(grid.Rebuilds, 0);
  MParameterTesting::DrainGlobal();
  EXPECT_EQ(grid.Rebuilds, 1);
  ExpectLocksFree(grid);
}

TEST(MAudioPluginModular, RebuildReportsOnlyALatencyChange)
{
  TestGrid grid;
  Counter latency;
  grid.OnLatencyChange.Add(&latency, &Counter::On);
  // The latency goes 0 to 0, then 0 to 128, then 128 to 128 over the three rebuilds; only the
  // middle one may fire the event.
  grid.ProcessGridAndUpdate();
  EXPECT_EQ(latency.calls, 0);
  grid.NextLatency = 128;
  grid.ProcessGridAndUpdate();
  EXPECT_EQ(latency.calls, 1);
  EXPECT_EQ(grid.GetLatency(), 128);
  grid.ProcessGridAndUpdate();
  EXPECT_EQ(latency.calls, 1);
  ExpectLocksFree(grid);
}

// ---- The module slot ---------------------------------------------------------------------------------------------

TEST(MModularSubPlugin, StartingValuesFollowTheKind)
{
  TestGrid grid;
  auto* many = grid.Put(0, 0, "Many");
  auto* cross = grid.Put(0, 1, "Cross");
  // The plain counts are ready to use, while the active counts hold negative values: -1 beside 0
  // inputs here, -2 beside 2 outputs for the other module.
  EXPECT_EQ(many->InputCount, 0) << "a variable count clamps to the lines it can read";
  EXPECT_EQ(many->activeInputCount, -1);
  EXPECT_EQ(cross->OutputCount, 2);
  EXPECT_EQ(cross->activeOutputCount, -2);
  // One entry per grid line, not per input, so the size follows the grid's 6 lines.
  EXPECT_EQ(cross->InputIndex.GetCount(), 6);
  EXPECT_EQ(cross->InputIndex[5], -1);
  EXPECT_EQ(cross->FeedbackChannel, -1);
  EXPECT_EQ(cross->TCC, 66);
  EXPECT_EQ(cross->TNoteOn, 1);
  EXPECT_EQ(cross->enabled.GetState(), 1);
  EXPECT_EQ(Text(MStringT<60>(cross->enabled.ID)), "");
  EXPECT_FALSE(cross->enabled.HasFlag(MParameter::Storable));
  // The slot itself is the filter its module calls. The cast compares the address of that base
  // part, which can differ from the address of the whole slot.
  EXPECT_EQ(cross->plugin->filter, static_cast<MMIDIFilter*>(cross));
  MMIDINoteParams note;
  EXPECT_TRUE(cross->ProcessNote(note)) << "every filter hook passes so far";
}

// Bit n of each mask stands for grid line n. For a variable number of inputs the masks are the
// source and the index list is derived from them; for a fixed number it is the other way round.
TEST(MModularSubPlugin, InitializeDerivesLinesAndMasks)
{
  struct Case
  {
    char const* name;
    char const* kind;
    int lines;
    int line;
    std::uint64_t maskIn;
    std::uint64_t maskInSteal;
    std::vector<int> inputIndex;
    std::vector<int> inputSteal;
    int outputCount;
    // Expected:
    int inputCount;
    // May be empty, as in the case with all 64 inputs, where only the count and the masks are
    // checked.
    std::vector<int> indexes;
    std::vector<int> steals;
    std::uint64_t expectedMaskIn;
    std::uint64_t expectedMaskInSteal;
    std::uint64_t expectedMaskOut;
  };
  std::vector<Case> const cases = {
      {"variable inputs", "Many", 6, 2, 9, 1, {}, {}, 1, 2, {0, 3}, {1, 0}, 9, 1, 4},
      {"two inputs, second -1", "Two", 6, 1, 0, 0, {3, -1}, {0, 0}, 1, 2, {3, -1}, {0, 0}, 8, 0, 2},
      {"two inputs, second -2", "Two", 6, 1, 0, 0, {3, -2}, {1, 1}, 1, 2, {3, -2}, {1, 1}, 10, 10, 2},
      {"own line", "Two", 6, 4, 0, 0, {-1, -1}, {0, 1}, 1, 2, {-1, -1}, {0, 1}, 16, 16, 16},
      {"two outputs on the last line", "Split", 6, 5, 0, 0, {-1}, {0}, 2, 1, {-1}, {0}, 32, 0, 33},
      {"index beyond the grid reads the own line", "Two", 6, 2, 0, 0, {6, 63}, {1, 0}, 1, 2, {6, 63}, {1, 0}, 4, 4, 4},
      {"mask bits beyond the grid are dropped",
       "Many",
       6,
       0,
       0xFFC0 | 0x21,
       0xFFC0 | 0x1,
       {},
       {},
       1,
       2,
       {0, 5},
       {1, 0},
       0x21,
       0x1,
       1},
      {"64 lines", "Split", 64, 63, 0, 0, {-1}, {0}, 2, 1, {-1}, {0}, 1ull << 63, 0, (1ull << 63) | 1},
      {"64 lines, all inputs", "Many", 64, 0, ~0ull, 1ull << 63, {}, {}, 1, 64, {}, {}, ~0ull, 1ull << 63, 1},
  };
  for (Case const& c : cases)
  {
    TestGrid grid(c.lines);
    // The line matters because own-line inputs and the first output take their bit from it; the
    // slot number 3 plays no part in the expected values.
    auto* slot = grid.Put(c.line, 3, c.kind);
    slot->MaskIn = c.maskIn;
    slot->MaskInSteal = c.maskInSteal;
    for (std::size_t i = 0; i < c.inputIndex.size(); ++i)
    {
      slot->InputIndex[int(i)] = c.inputIndex[i];
      slot->InputSteal[int(i)] = char(c.inputSteal[i]);
    }
    slot->OutputCount = c.outputCount;
    // Has to run after the fields above are overwritten, since it derives counts, lists and masks
    // from what they hold at that moment.
    slot->Initialize(c.line);
    EXPECT_EQ(slot->InputCount, c.inputCount) << c.name;
    for (std::size_t i = 0; i < c.indexes.size(); ++i)
    {
      EXPECT_EQ(slot->InputIndex[int(i)], c.indexes[i]) << c.name << " " << i;
      EXPECT_EQ(slot->InputSteal[int(i)], c.steals[i]) << c.name << " " << i;
    }
    EXPECT_EQ(slot->MaskIn, c.expectedMaskIn) << c.name;
    EXPECT_EQ(slot->MaskInSteal, c.expectedMaskInSteal) << c.name;
    EXPECT_EQ(slot->MaskOut, c.expectedMaskOut) << c.name;
    EXPECT_EQ(slot->plugin->OutputBuses, slot->OutputCount) << c.name;
    // A non-zero input mask occurs just in the cases with variable inputs, so the bus count is
    // compared for those alone.
    if (c.maskIn)
    {
      EXPECT_EQ(slot->plugin->InputBuses, slot->InputCount) << c.name;
    }
    EXPECT_EQ(slot->InputIndex.GetCount(), c.lines);
  }
}

TEST(MModularSubPlugin, StoredCountsAreClampedToTheGrid)
{
  struct Case
  {
    int inputs, outputs;
    int expectedInputs, expectedOutputs;
  };
  // Both counts are clamped to 0..6, the grid's line count: 7 and 9 become 6, negative values
  // become 0, and 2 and 3 pass unchanged.
  for (Case c : {Case{7, 9, 6, 6}, Case{-1, -5, 0, 0}, Case{2147483647, -2147483647 - 1, 6, 0}, Case{2, 3, 2, 3}})
  {
    TestGrid grid;
    auto* slot = grid.Put(5, 0, "Two");
    slot->InputCount = c.inputs;
    slot->OutputCount = c.outputs;
    slot->Initialize(5);
    EXPECT_EQ(slot->InputCount, c.expectedInputs) << c.inputs;
    EXPECT_EQ(slot->OutputCount, c.expectedOutputs) << c.outputs;
    // 0x3F is the low six bits, one per line; a bit outside it would name a line the grid does not
    // have.
    EXPECT_EQ(slot->MaskIn & ~0x3Full, 0u);
    EXPECT_EQ(slot->MaskOut & ~0x3Full, 0u);
  }
}

TEST(MModularSubPlugin, BanksFollowTheirCount)
{
  TestGrid grid;
  auto* slot = grid.Put(0, 0, "One");
  // One bank still lets the parameter range 0..1, and a change loads nothing.
  slot->UpdateBanks(0);
  EXPECT_EQ(slot->Bank.Value.GetMinimum(), 0);
  EXPECT_EQ(slot->Bank.Value.GetMaximum(), 1);
  EXPECT_EQ(slot->CurrentBank, 0) << "clamped by the first update";
  EXPECT_EQ(slot->banks.GetCount(), 1);
  // The parameter's range allows 1, but with a single bank the only valid index is 0, so the
  // change handler must leave CurrentBank alone.
  slot->Bank.SetParameterEdited(1.0);
  MOnNotifyParams record;
  slot->OnChangeBankAndLoad(record);
  EXPECT_EQ(slot->CurrentBank, 0);

  slot->BankCount = 4;
  slot->UpdateBanks(0);
  EXPECT_EQ(slot->banks.GetCount(), 4);
  EXPECT_EQ(Text(slot->banks[3]->GetName()), "Bank");
  EXPECT_EQ(slot->Bank.Value.GetMaximum(), 3);
  // Index 3 is valid for four banks. After the count drops to 2 the highest index is 1, and
  // CurrentBank is pulled down to it even though the surplus banks still exist.
  slot->CurrentBank = 3;
  slot->BankCount = 2;
  slot->UpdateBanks(0);
  EXPECT_EQ(slot->CurrentBank, 1);
  EXPECT_EQ(slot->banks.GetCount(), 4) << "kept without trim";
  slot->UpdateBanks(1);
  EXPECT_EQ(slot->banks.GetCount(), 2);

  // A stored count outside 1..64 is brought into it.
  slot->BankCount = 100000;
  // The limit is written back to BankCount itself, so later code reads the corrected number and
  // not the stored one.
  slot->UpdateBanks(1);
  EXPECT_EQ(slot->BankCount, 64);
  EXPECT_EQ(slot->banks.GetCount(), 64);
  slot->BankCount = -3;
  slot->UpdateBanks(1);
  EXPECT_EQ(slot->BankCount, 1);
  EXPECT_EQ(slot->banks.GetCount(), 1);
}

TEST(MModularSubPlugin, BankUpdateListAndLevel)
{
  TestGrid grid;
  auto* slot = grid.Put(0, 0, "One");
  slot->BankUpdateMP = MStringT<60>("2,7");
  auto numbers = slot->GetBankUpdateNumbers();
  ASSERT_EQ(numbers.GetCount(), 2);
  EXPECT_EQ(numbers[0], 2);
  EXPECT_EQ(numbers[1], 7);
  // Five levels up is more than there are, as the slot has just one plug-in above it.
  slot->BankUpdateLevel = 5;
  EXPECT_EQ(&slot->GetBankUpdateTarget(), &grid) << "stops at the topmost plug-in";
}

TEST(MModularSubPlugin, BankLoadReappliesTheListedMultiParameters)
{
  TestGrid grid;
  auto* slot = grid.Put(0, 0, "One");
  ASSERT_GE(grid.MultiParameters.GetCount(), 4);
  // Multi-parameters 1 and 2 drive the values of 3 and 4; 1 controls other multi-parameters.
  auto target = [&](int owner, char const* id) {
    // GetItem counts from 0 while the names and the update list count from 1, so owner 0 is number
    // 1 and "Param 4" is item 3.
    MMultiParameter& m = grid.MultiParameters.GetItem(owner);
    auto* item = new MAudioPlugin::MMultiParameterItem(&grid);
    item->ParameterName = MStringT<60>(id);
    // Follows the name, because the association is looked up from it.
    item->UpdateParameterAssociation();
    item->FullRange = 4;
    m.AddTarget(item);
    m.Value.SetEditedAndProcessing(1.0);
    return &m;
  };
  target(0, "Param 4")->ControlsMPs = true;
  target(1, "Param 3");
  MMultiParameter& third = grid.MultiParameters.GetItem(2);
  MMultiParameter& fourth = grid.MultiParameters.GetItem(3);
  // Both targets are cleared after the setup, which may already have moved them, so a 1.0 seen
  // later must come from the bank load.
  third.Value.SetEditedAndProcessing(0.0);
  fourth.Value.SetEditedAndProcessing(0.0);
  slot->BankCount = 2;
  slot->UpdateBanks(0);
  // Numbers 1 and 2 are the ones set up above. 7 was given no target here, and 0 lies below the
  // first number; neither may disturb the load.
  slot->BankUpdateMP = MStringT<60>("1,2,7,0");
  // Index 1 is valid because the count was raised to 2 and the banks were updated first.
  slot->CurrentBank = 1;
  slot->LoadBank();
  EXPECT_DOUBLE_EQ(third.Value.GetParameterEdited(), 1.0) << "number 2 re-applied";
  EXPECT_DOUBLE_EQ(fourth.Value.GetParameterEdited(), 0.0) << "number 1 controls multi-parameters: left";
}

namespace
{
  // File-level variables, since a factory is a plain function and cannot capture the test's
  // locals. The two results start at values that fail the test, so a probe that was not called
  // cannot pass unnoticed.
  MAudioPlugin* ProbedTop = nullptr;
  bool TopBusyWasFree = true;
  int TopAutomationBlock = -1;

  // Leaves the features uninitialised, so that the 6 rows found later must come from the host's
  // own preparation.
  MAudioPlugin& MakeNestedGrid(MPluginCreateParams&)
  {
    return *new TestGrid(6, false);
  }
  MAudioPlugin& MakeProbedModule(MPluginCreateParams& params)
  {
    // Sampled from inside the placement, the one moment at which the locks and the counter should
    // be taken.
    TopBusyWasFree = IsFree(ProbedTop->GetBusyLock());
    TopAutomationBlock = ProbedTop->AutomationBlockCount.load();
    return TestModuleCreator(params);
  }
}

TEST(MAudioPluginModular, NestedHostLocksAndRecordsOnTheTopmost)
{
  TestGrid outer;
  outer.AddKind("Nested", "", "", 2, 1).factory = MakeNestedGrid;
  auto* slot = outer.Put(0, 0, "Nested");
  auto& inner = static_cast<TestGrid&>(*slot->plugin);
  ASSERT_EQ(inner.Parent, &outer);
  EXPECT_EQ(inner.GetGridLineCount(), 6) << "prepared and initialised as a module";
  inner.AddKind("Probe", "", "", 1, 1).factory = MakeProbedModule;

  // Must be set before the probe is placed, as the factory reads through it.
  ProbedTop = &outer;
  // Both baselines are taken after the nested grid itself was placed, so they isolate the step
  // made by the placement inside it.
  int const outerSteps = outer.GetUndoList().GetCount();
  int const innerSteps = inner.GetUndoList().GetCount();
  auto* placed = inner.PutPlugin(MVector2DT<int>(2, 3), inner.Kind("Probe"), 1);
  ASSERT_NE(placed, nullptr);
  EXPECT_FALSE(TopBusyWasFree) << "the outermost plug-in's locks are held while the module is made";
  EXPECT_EQ(TopAutomationBlock, 1);
  EXPECT_EQ(outer.GetUndoList().GetCount(), outerSteps + 1);
  EXPECT_EQ(inner.GetUndoList().GetCount(), innerSteps);
  EXPECT_EQ(outer.AutomationBlockCount.load(), 0);
  EXPECT_EQ(outer.UndoHold.load(), 0);
  ExpectLocksFree(outer);
  // The module sits two levels down, so the search has to pass through the inner grid and must not
  // stop there.
  EXPECT_EQ(&ModuleOf(*placed).GetTopmost(), &outer);
}
