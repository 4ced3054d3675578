// The stored module graph and slot settings: what a save writes (order, defaults omitted), how a load reads,
// clamps and repairs, foreign trees, failures and nesting.

#include "ModularTestModules.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "platform/windowsystem/MPlatformAlert.h"
#include "plugin/MPluginShared.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <utility>
#include <vector>

using namespace ModularTesting;

namespace
{
  // Collects the alert texts raised while it is in scope, so a test can check both how many there
  // were and what they said. The destructor puts the previous handler back, so instances that
  // overlap must end in reverse order.
  struct Alerts
  {
    std::vector<std::string> texts;
    MPlatform::AlertHandler previous;
    Alerts()
    {
      // The handler holds the address of this object, so an instance must stay where it was built.
      // A copy would still report into the original, and its destructor would restore the handler
      // a second time.
      previous = MPlatform::SetAlertHandler([this](std::string_view text) { texts.emplace_back(text); });
    }
    ~Alerts() { MPlatform::SetAlertHandler(previous); }
  };

  // Counts how often a notification reaches it. It must outlive the notifier it is added to, or at
  // least every notification sent while a test runs.
  struct Counter : MEventTarget
  {
    int calls = 0;
    void On(MOnNotifyParams&) { ++calls; }
  };

  // Gives the item as XML text, for failure messages and for the outside parsers. The length comes
  // from the stream size, so the text needs no terminating zero.
  std::string XmlText(MXmlItem const& item)
  {
    MMemoryStream stream;
    item.SaveXML(stream, 0, 0);
    return std::string(reinterpret_cast<char const*>(stream.GetData()), std::size_t(stream.GetSize()));
  }

  // Joins the names with single spaces in stored order, so one string comparison checks which
  // attributes exist and also their order. An item without attributes gives an empty string.
  std::string AttributeNames(MXmlItem const& item)
  {
    std::string out;
    for (MAttribute const* a = item.GetAttributes().GetFirst(); a; a = a->GetNext())
      out += (out.empty() ? "" : " ") + Text(a->GetName().GetString());
    return out;
  }

  // Does the same for direct sub-items. Deeper levels are not listed, and repeated names appear
  // once per item.
  std::string SubItemNames(MXmlItem const& item)
  {
    std::string out;
    for (MXmlItem const* s = item.GetFirstSubItem(); s; s = s->GetNext())
      out += (out.empty() ? "" : " ") + Text(s->GetName());
    return out;
  }

  // Tests pick the variant's type on purpose: a number, a char flag or a text reaches the loader
  // as that type, which is how wrongly typed attributes are produced.
  void Set(MXmlItem& item, char const* key, MVariant const& value)
  {
    item.SetAttribute(MStringAndHashT<24>(MStringT<60>(key)), value);
  }

  // X is the line and Y the slot, as in GetCell(line, slot). The position is not checked, so tests
  // can store one outside the grid. The returned entry lets the caller add further attributes or
  // delete one of the three set here.
  MXmlItem& AddPlugin(MXmlItem& root, int x, int y, char const* name)
  {
    // GetSubItem makes the "Plugins" item on first use and finds it again later, so repeated calls
    // collect their entries under one parent in call order.
    MXmlItem* plugin = root.GetSubItem(MStringT<60>("Plugins"))->AddSubItem(MStringT<60>("Plugin"));
    Set(*plugin, "X", MVariant(std::int32_t(x)));
    Set(*plugin, "Y", MVariant(std::int32_t(y)));
    Set(*plugin, "Name", MVariant(MStringT<60>(name)));
    return *plugin;
  }

  // Saving and loading go through the same Store method. The first argument of the store picks the
  // direction: 1 writes into the tree, 0 reads from it.
  void Save(MAudioPluginModular& grid, MXmlItem& root)
  {
    MXmlStore store(1, root);
    grid.Store(store);
  }

  // The tree is not const because a load may add to it: a bank missing from the stored slot, for
  // example, is created in the tree that is being read.
  void Load(MAudioPluginModular& grid, MXmlItem& root)
  {
    MXmlStore store(0, root);
    grid.Store(store);
  }

  /// A grid with the "Ratio" kind (two inputs) beside the test kinds, for names and imports.
  struct RatioGrid : TestGrid
  {
    RatioGrid()
    {
      AddKind("Ratio", "Ratio", "Ratio", 2, 1);
      // A name stored as "Limiter" resolves to the "Ratio" kind. ForeignTreesImportOneModule needs
      // this for its "MLimitersettings" row.
      graphAliases.Add(MStringT<60>("Limiter"), MStringT<60>("Ratio"));
    }
  };

  // Declared ahead because the two depend on each other: the NestGrid constructor registers this
  // function, and the function creates a NestGrid.
  MAudioPlugin& NestCreator(MPluginCreateParams&);

  /// A grid whose "Nest" kind is a grid of its own kind, for stored graphs nested to any depth.
  struct NestGrid : TestGrid
  {
    // Tests build the outermost grid with the default, while NestCreator passes false for a grid
    // that is made as a module inside another host.
    NestGrid(bool initialize = true) : TestGrid(6, initialize)
    {
      descriptors.Add(new MPluginDescriptor(MStringT<60>("Nest"), MStringT<60>("Nest"), MStringT<60>("Nest"),
                                            MStringT<60>("Tests"), NestCreator, 1, 1, 0));
    }
  };

  MAudioPlugin& NestCreator(MPluginCreateParams&)
  {
    return *new NestGrid(false);
  }

  /// A graph of `levels` modular hosts, each holding the next at line 0, slot 0 and a "One" at line 1.
  void BuildNesting(MXmlItem& root, int levels)
  {
    // One level is just a "One" in the root. With three levels the loop runs twice, giving two
    // "Nest" entries in a chain, and the last line adds the "One" of the innermost host.
    MXmlItem* current = &root;
    for (int level = 1; level < levels; ++level)
    {
      AddPlugin(*current, 1, 0, "One");
      // A nested host keeps its own graph in the "PluginSettings" item of its entry, so the next
      // pass writes its "Plugins" there.
      current = AddPlugin(*current, 0, 0, "Nest").GetSubItem(MStringT<60>("PluginSettings"));
    }
    AddPlugin(*current, 1, 0, "One");
  }

  /// Nested hosts found by following line 0, slot 0 down; each must hold its "One".
  int LoadedLevels(MAudioPluginModular& top)
  {
    int levels = 0;
    for (MAudioPluginModular* host = &top; host;)
    {
      if (!host->GetCell(1, 0))
        break;
      ++levels;
      auto* next = host->GetCell(0, 0);
      // An empty cell, or a module that is not a modular host, gives null and ends the loop.
      host = next ? dynamic_cast<MAudioPluginModular*>(next->plugin) : nullptr;
    }
    return levels;
  }

  // Counts occupied cells across the whole grid, so a module that landed in the wrong place is
  // noticed even when the test looks at no particular cell.
  int Placed(MAudioPluginModular& grid)
  {
    int count = 0;
    for (int line = 0; line < grid.GetGridLineCount(); ++line)
      for (int slot = 0; slot < MAudioPluginModular::SlotsPerLine; ++slot)
        count += grid.GetCell(line, slot) != nullptr;
    return count;
  }
} // namespace

// ---- Slot settings -------------------------------------------------------------------------------------------------

TEST(MModularSlotStore, SlotAtDefaultsSavesOnlyItsNamesAndAnEmptyFirstBank)
{
  TestGrid grid;
  for (char const* kind : {"One"})
  {
    auto* slot = grid.Put(0, 0, kind);
    slot->Initialize(0);
    MXmlItem item(MStringT<60>("Plugin"));
    MXmlStore store(1, item);
    slot->Store(store);
    // X and Y are missing here because the grid writes the position, not the slot.
    EXPECT_EQ(AttributeNames(item), "Name FullName") << kind;
    ASSERT_NE(item.GetFirstSubItem(), nullptr);
    EXPECT_EQ(Text(item.GetFirstSubItem()->GetName()), "Bank0") << kind;
    // Neither count can be negative, so a sum of zero means that the bank has no attributes and no
    // sub-items.
    EXPECT_EQ(item.GetFirstSubItem()->GetAttributeCount() + item.GetFirstSubItem()->GetSubItemCount(), 0);
  }
}

// Each row changes one setting and looks at one key. A value equal to its default must leave no
// attribute at all, and a changed one must be saved with exactly the given text.
TEST(MModularSlotStore, SavedValuesFollowTheirDefaultsExactly)
{
  TestGrid grid;
  auto* slot = grid.Put(0, 0, "One");
  slot->Initialize(0);
  struct Case
  {
    char const* what;
    std::function<void(MAudioPluginModular::MModularSubPlugin&)> change;
    char const* key;
    // The mask row shows that the 64 bits are written as a signed number: 0x8000000000000001 has
    // the top bit and bit 0 set, which is -2^63 + 1 = -9223372036854775807. The bypass row expects
    // no attribute even after the change, although a load does accept "Bypass".
    char const* saved; // null: not saved
  } const cases[] = {
      {"gain within 1e-10", [](auto& s) { s.FeedbackGain = 1.0 + 5e-11; }, "FeedbackGain", nullptr},
      {"gain beyond 1e-10", [](auto& s) { s.FeedbackGain = 1.0 + 1e-9; }, "FeedbackGain", "1.000000001"},
      {"velocity by length", [](auto& s) { s.TVOBy = MVelocityOffBy::Length; }, "TVOBy", "Length"},
      {"velocity by note-on", [](auto& s) { s.TVOBy = MVelocityOffBy::NoteOnVelocity; }, "TVOBy", nullptr},
      // A text differing only in letter case is a change of its own.
      {"notes", [](auto& s) { s.Notes = MStringT<60>("x"); }, "Notes", "x"},
      {"bypass never", [](auto& s) { s.plugin->SetBypass(1); }, "Bypass", nullptr},
      {"channel", [](auto& s) { s.MIDIChannel = 3; }, "MIDIChannel", "3"},
      {"mask", [](auto& s) { s.MaskIn = 0x8000000000000001ull; }, "MaskIn", "-9223372036854775807"},
  };
  for (auto const& c : cases)
  {
    // The slot is put and initialised again for each row, so that a setting changed by one row is
    // not carried into the next.
    auto* fresh = grid.Put(0, 0, "One");
    fresh->Initialize(0);
    c.change(*fresh);
    MXmlItem item(MStringT<60>("Plugin"));
    MXmlStore store(1, item);
    fresh->Store(store);
    // Absence needs its own check, since reading a missing attribute gives the empty default text
    // and would look the same as a saved empty value.
    if (!c.saved)
      EXPECT_FALSE(item.HasAttribute(MStringAndHashT<24>(MStringT<60>(c.key)))) << c.what;
    else
      EXPECT_EQ(Text(item.GetAttribute(MStringAndHashT<24>(MStringT<60>(c.key)), MStringT<60>())), c.saved) << c.what;
  }
}

// Each row loads a slot from an item holding just the listed attributes, then checks the resulting
// field. Adding a setting with a limited range means adding rows for both ends and for values
// beyond them.
TEST(MModularSlotStore, LoadingClampsWhatTheRoutingAndScreenRelyOn)
{
  struct Case
  {
    char const* kind;
    std::vector<std::pair<char const*, MVariant>> attributes;
    std::function<void(MAudioPluginModular::MModularSubPlugin&)> check;
  };
  using Slot = MAudioPluginModular::MModularSubPlugin;
  // Out-of-range values are treated in two ways. Bank counts, note limits and input or output
  // counts move to the nearest bound, so a BankCount of 100 becomes 64 and -4 becomes 1. A
  // MIDIChannel of 17 or -1 falls back to 0 instead, and so does an unknown TVOBy text. Known
  // TVOBy texts match in any letter case.
  std::vector<Case> const cases = {
      {"One", {{"BankCount", MVariant(std::int32_t(100))}}, [](Slot& s) { EXPECT_EQ(s.BankCount, 64); }},
      {"One", {{"BankCount", MVariant(std::int32_t(0))}}, [](Slot& s) { EXPECT_EQ(s.BankCount, 1); }},
      {"One", {{"BankCount", MVariant(std::int32_t(-4))}}, [](Slot& s) { EXPECT_EQ(s.BankCount, 1); }},
      {"One",
       {{"BankCount", MVariant(std::int32_t(3))}, {"CurrentBank", MVariant(std::int32_t(7))}},
       [](Slot& s)
       {
         // The bank count has to be settled before the current bank is limited: with 3 banks the
         // last index is 2, so the stored 7 becomes 2. The list of banks must hold all 3 as well,
         // or the index would point at nothing.
         EXPECT_EQ(s.CurrentBank, 2);
         EXPECT_EQ(s.banks.GetCount(), 3);
       }},
      {"One",
       {{"BankUpdateRoot", MVariant(char(1))}, {"BankUpdateLevel", MVariant(std::int32_t(2))}},
       [](Slot& s) { EXPECT_EQ(s.BankUpdateLevel, INT_MAX); }},
      {"One",
       {{"BankUpdateRoot", MVariant(char(0))}, {"BankUpdateLevel", MVariant(std::int32_t(2))}},
       [](Slot& s) { EXPECT_EQ(s.BankUpdateLevel, 0); }},
      {"One", {{"TVOBy", MVariant(MStringT<60>("lEnGtH"))}}, [](Slot& s) { EXPECT_EQ(s.TVOBy, 2); }},
      {"One", {{"TVOBy", MVariant(MStringT<60>("Bogus"))}}, [](Slot& s) { EXPECT_EQ(s.TVOBy, 0); }},
      {"One", {{"TVOBy", MVariant(MStringT<60>(""))}}, [](Slot& s) { EXPECT_EQ(s.TVOBy, 0); }},
      {"One", {{"MIDIChannel", MVariant(std::int32_t(16))}}, [](Slot& s) { EXPECT_EQ(s.MIDIChannel, 16); }},
      {"One", {{"MIDIChannel", MVariant(std::int32_t(17))}}, [](Slot& s) { EXPECT_EQ(s.MIDIChannel, 0); }},
      {"One", {{"MIDIChannel", MVariant(std::int32_t(-1))}}, [](Slot& s) { EXPECT_EQ(s.MIDIChannel, 0); }},
      {"One",
       {{"NoteMin", MVariant(std::int32_t(-5))}, {"NoteMax", MVariant(std::int32_t(300))}},
       [](Slot& s)
       {
         // Each end is limited by itself: -5 rises to 0 and 300 drops to 127.
         EXPECT_EQ(s.NoteMin, 0);
         EXPECT_EQ(s.NoteMax, 127);
       }},
      {"One", {{"InputCount", MVariant(std::int32_t(5))}}, [](Slot& s) { EXPECT_EQ(s.InputCount, 1); }},
      {"Many", {}, [](Slot& s) { EXPECT_EQ(s.InputCount, 2); }},
      {"Many", {{"InputCount", MVariant(std::int32_t(99))}}, [](Slot& s) { EXPECT_EQ(s.InputCount, 6); }},
      {"Cross", {{"OutputCount", MVariant(std::int32_t(-3))}}, [](Slot& s) { EXPECT_EQ(s.OutputCount, 0); }},
      {"Two",
       {{"InputIndex1", MVariant(std::int32_t(3))}, {"InputSteal1", MVariant(char(1))}},
       [](Slot& s)
       {
         // The number in the attribute name is the zero-based input index, so "InputIndex1" fills
         // the second input.
         EXPECT_EQ(s.InputIndex[1], 3);
         EXPECT_EQ(s.InputSteal[1], 1);
       }},
      {"One", {{"Bypass", MVariant(char(1))}}, [](Slot& s) { EXPECT_NE(s.plugin->Bypass.GetState(), 0); }},
      {"One", {{"Mute", MVariant(MStringT<60>("1"))}}, [](Slot& s) { EXPECT_EQ(s.Mute, 1); }},
  };
  // The rows carry no names, so this running index, counted from 0, is what identifies a failing
  // one.
  int index = 0;
  for (auto const& c : cases)
  {
    SCOPED_TRACE(index++);
    TestGrid grid;
    auto* slot = grid.Put(1, 0, c.kind);
    MXmlItem item(MStringT<60>("Plugin"));
    for (auto const& [key, value] : c.attributes)
      Set(item, key, value);
    MXmlStore store(0, item);
    slot->Store(store);
    c.check(*slot);
  }
}

// Loads a disabled slot with two banks of which only the second is stored, then saves it again to
// see that the bank contents come through.
TEST(MModularSlotStore, DisabledSlotLoadsWithoutARebuildAndBanksTravel)
{
  TestGrid grid;
  auto* slot = grid.Put(0, 0, "One");
  MXmlItem item(MStringT<60>("Plugin"));
  Set(item, "Enabled", MVariant(char(0)));
  Set(item, "BankCount", MVariant(std::int32_t(2)));
  // "Bank0" is left out on purpose, while BankCount asks for two banks.
  Set(*item.AddSubItem(MStringT<60>("Bank1")), "Gain", MVariant(0.5));
  // Taken just before the load because placing the slot may already have caused rebuilds. Only the
  // difference says something about the load.
  int const rebuilds = grid.Rebuilds;
  MXmlStore store(0, item);
  slot->Store(store);
  EXPECT_EQ(slot->enabled.GetState(), 0);
  EXPECT_EQ(grid.Rebuilds, rebuilds);
  ASSERT_EQ(slot->banks.GetCount(), 2);
  // In memory each bank is simply called "Bank". The number belongs to the stored tree and is put
  // back from the bank's position on saving, as the check on the saved item shows.
  EXPECT_EQ(Text(slot->banks[1]->GetName()), "Bank");
  EXPECT_TRUE(slot->banks[1]->HasAttribute(MStringAndHashT<24>(MStringT<60>("Gain"))));
  EXPECT_TRUE(item.HasSubItem(MStringT<60>("Bank0"))) << "a missing bank is created empty";

  MXmlItem saved(MStringT<60>("Plugin"));
  MXmlStore save(1, saved);
  slot->Store(save);
  // "Bank0 Bank1" is 11 characters long, so the comparison covers the first two sub-items and
  // ignores whatever the slot writes after them.
  EXPECT_EQ(SubItemNames(saved).substr(0, 11), "Bank0 Bank1");
  EXPECT_TRUE(saved.GetExistingSubItem(MStringT<60>("Bank1"))->HasAttribute(MStringAndHashT<24>(MStringT<60>("Gain"))));
}

// ---- The graph
// -------------------------------------------------------------------------------------------------------

TEST(MModularGraphStore, SaveSortsBySlotThenLineAndWritesOnlyDisabledOutputs)
{
  // The modules are placed in an order that differs from the sorted one. Slot counts first and
  // line second, so 1,2 comes before 0,5, and the two modules in slot 5 follow by line.
  TestGrid grid;
  grid.Put(3, 5, "One");
  grid.Put(0, 5, "Two");
  grid.Put(1, 2, "Split");
  grid.outputSettings[2] = 0;
  MXmlItem root(MStringT<60>("settings"));
  Save(grid, root);
  std::string order;
  // The iterator starts before the first match, so it has to be advanced once before it is read.
  MXmlItem::IteratorName it(*root.GetExistingSubItem(MStringT<60>("Plugins")), MStringT<60>("Plugin"));
  while (++it)
    order += Text(it->GetAttribute(MStringAndHashT<24>(MStringT<60>("X")), MStringT<60>())) + "," +
             Text(it->GetAttribute(MStringAndHashT<24>(MStringT<60>("Y")), MStringT<60>())) + " ";
  EXPECT_EQ(order, "1,2 0,5 3,5 ");
  // Lines that are still enabled write nothing, so only "Output2" appears, and it comes ahead of
  // "Plugins".
  EXPECT_EQ(SubItemNames(root), "Output2 Plugins");
  EXPECT_EQ(AttributeNames(*root.GetExistingSubItem(MStringT<60>("Output2"))), "Enabled");
}

// Loads into a grid that already has contents, then saves the result and compares it with the tree
// it came from.
TEST(MModularGraphStore, LoadPlacesRewritesOutputsAndRebuildsOnce)
{
  TestGrid source;
  source.Put(0, 5, "One");
  source.Put(3, 5, "Two")->MIDIChannel = 4;
  source.outputSettings[2] = 0;
  MXmlItem root(MStringT<60>("settings"));
  Save(source, root);

  TestGrid target;
  target.Put(2, 2, "Split");
  target.outputSettings[4] = 0;
  Counter before, after;
  target.OnParameterSetChange.Add(&before, &Counter::On);
  target.OnParameterSetChangeAfter.Add(&after, &Counter::On);
  int const rebuilds = target.Rebuilds;
  Load(target, root);
  // One rebuild covers the whole graph, however many modules it places, and listeners get one
  // notification before the change and one after it.
  EXPECT_EQ(target.Rebuilds, rebuilds + 1);
  EXPECT_EQ(before.calls, 1);
  EXPECT_EQ(after.calls, 1);
  EXPECT_EQ(Placed(target), 2);
  ASSERT_NE(target.GetCell(3, 5), nullptr);
  EXPECT_EQ(target.GetCell(3, 5)->MIDIChannel, 4);
  EXPECT_EQ(target.GetCell(2, 2), nullptr);
  for (int line = 0; line < 6; ++line)
    EXPECT_EQ(target.outputSettings[line], line == 2 ? 0 : 1) << line;

  MXmlItem again(MStringT<60>("settings"));
  Save(target, again);
  // Zero means that the trees are equal. Both are printed on failure, since the result alone does
  // not say where they differ.
  EXPECT_EQ(root.CompareTheEntireXML(again), 0) << XmlText(root) << XmlText(again);
}

TEST(MModularGraphStore, LoadBuildsEveryParameterSetOnceAndWhole)
{
  // A full build rebuilds its set while the core loads its features, a basic one after the graph; either way once,
  // and each module's set once too, by the host that shows it or at the end of the load. Every set is the one a
  // fresh build gives.
  auto names = [](MAudioPlugin& plugin)
  {
    std::vector<std::string> out;
    for (int i = 0; i < plugin.GetAutomationCount(); ++i)
      out.push_back(Text(plugin.GetAutomationName(i)));
    return out;
  };
  // Rebuilds the parameter set in place, so build counts and loaded names must be read before this
  // is called on a plugin.
  auto fresh = [&names](MAudioPlugin& plugin)
  {
    plugin.ClearParameters();
    plugin.InitializeParameters(1);
    return names(plugin);
  };
  // Stops showing its modules' parameters once they are made, so the end of the load builds their sets.
  struct HidingGrid : TestGrid
  {
    bool hide = false;
    void ProcessGrid(bool setup) override
    {
      // The flag has to go before the base method runs, so that the grid is processed with its
      // modules' parameters already hidden.
      if (hide)
        HostingFlags &= ~MAudioPlugin::ExposeSubPluginParameters;
      TestGrid::ProcessGrid(setup);
    }
  };
  // Covers all four combinations of a full or basic build with shown or hidden module parameters,
  // since the sets are built at different moments in each.
  for (bool basic : {false, true})
    for (bool shown : {true, false})
    {
      TestGrid source;
      source.Put(0, 0, "One");
      source.Put(1, 3, "Split");
      source.Put(4, 15, "Many");
      MXmlItem root(MStringT<60>("settings"));
      Save(source, root);

      HidingGrid target;
      if (basic)
        target.StructureFlags |= MAudioPlugin::Basic;
      // Placed while hiding is still off, so the switch affects only the processing that belongs
      // to the load.
      target.Put(2, 2, "Two");
      target.hide = !shown;
      int const builds = target.ParameterSetBuilds;
      Load(target, root);
      EXPECT_EQ(target.ParameterSetBuilds, builds + 1) << basic << shown;
      ASSERT_EQ(target.subPlugins.GetCount(), 3);
      for (MAudioPluginWithFX::MSubPlugin* holder : target.subPlugins)
      {
        TestModule& module = ModuleOf(*holder);
        // The loaded modules are new, so their count is compared with 1 itself. The grid existed
        // before the load and needs the difference from a starting value.
        EXPECT_EQ(module.ParameterSetBuilds, 1) << basic << shown << Text(holder->fullName);
        // A hold left behind after the load would keep the module from reinitialising later on.
        EXPECT_FALSE(module.HasBaseFlag(MAudioPluginBase::HoldReinitialisation));
        std::vector<std::string> const loaded = names(module);
        // Two empty lists would compare as equal, so the comparison below proves something only if
        // there are names.
        EXPECT_FALSE(loaded.empty());
        EXPECT_EQ(loaded, fresh(module)) << basic << shown << Text(holder->fullName);
      }
      std::vector<std::string> const loaded = names(target);
      EXPECT_FALSE(loaded.empty()) << basic << shown;
      EXPECT_EQ(loaded, fresh(target)) << basic << shown;
    }
}

// The root has no "Plugins" of its own, only bands that each hold a graph. The load takes "band0",
// drops the module from "band1" and raises no alert.
TEST(MModularGraphStore, MultibandTreeLoadsItsFirstBand)
{
  MXmlItem root(MStringT<60>("settings"));
  MXmlItem& band = *root.AddSubItem(MStringT<60>("band0"));
  AddPlugin(band, 2, 3, "One");
  AddPlugin(*root.AddSubItem(MStringT<60>("band1")), 4, 4, "One");
  Alerts alerts;
  TestGrid grid;
  Load(grid, root);
  EXPECT_TRUE(alerts.texts.empty());
  EXPECT_NE(grid.GetCell(2, 3), nullptr);
  EXPECT_EQ(Placed(grid), 1);
}

// Two outcomes are kept apart. A missing attribute or an impossible position gives up the entire
// graph, including good entries before and after it, and is recorded as a load error. An unknown
// kind costs just its own entry.
TEST(MModularGraphStore, BrokenEntriesAreReportedAndCostWhatTheyMust)
{
  struct Case
  {
    char const* what;
    std::function<void(MXmlItem&)> build;
    // Null means that no alert is expected. A row with loadError set must give a text here,
    // because the same text is compared with LoadErrors at the end.
    char const* alert;
    int placed;
    bool loadError;
  };
  Case const cases[] = {
      {"missing Y",
       [](MXmlItem& r)
       {
         // The faulty entry sits between two good ones, so a count of 0 shows that neither the
         // earlier nor the later one is kept.
         AddPlugin(r, 0, 0, "One");
         AddPlugin(r, 1, 0, "One").DeleteAttribute(MStringAndHashT<24>(MStringT<60>("Y")));
         AddPlugin(r, 2, 0, "One");
       },
       "Could not find required attribute (Y).", 0, true},
      {"missing Name",
       [](MXmlItem& r) { AddPlugin(r, 1, 0, "One").DeleteAttribute(MStringAndHashT<24>(MStringT<60>("Name"))); },
       "Could not find required attribute (Name).", 0, true},
      {"unknown kind",
       [](MXmlItem& r)
       {
         AddPlugin(r, 0, 0, "One");
         AddPlugin(r, 1, 0, "Nope");
         AddPlugin(r, 2, 0, "One");
       },
       "Module not found: Nope", 2, false},
      {"line outside the grid",
       [](MXmlItem& r)
       {
         AddPlugin(r, 0, 0, "One");
         AddPlugin(r, 6, 0, "One");
       },
       "Module position 6,0 is outside the grid.", 0, true},
      {"slot outside the grid", [](MXmlItem& r) { AddPlugin(r, 0, -1, "One"); },
       "Module position 0,-1 is outside the grid.", 0, true},
      {"text position", [](MXmlItem& r) { Set(AddPlugin(r, 0, 0, "One"), "X", MVariant(MStringT<60>("4"))); }, nullptr,
       1, false},
  };
  for (auto const& c : cases)
  {
    Alerts alerts;
    TestGrid grid;
    // This module is in no stored tree, so the expected counts leave it out. It must be removed
    // even when the load fails.
    grid.Put(5, 15, "One");
    MXmlItem root(MStringT<60>("settings"));
    root.GetSubItem(MStringT<60>("Plugins"));
    c.build(root);
    int const rebuilds = grid.Rebuilds;
    Load(grid, root);
    EXPECT_EQ(Placed(grid), c.placed) << c.what;
    // Has to agree with the number of occupied cells. A higher count would mean that a module was
    // created but never placed.
    EXPECT_EQ(grid.subPlugins.GetCount(), c.placed) << c.what;
    // A failed load still rebuilds once, so that the grid's processing matches its now empty
    // contents.
    EXPECT_EQ(grid.Rebuilds, rebuilds + 1) << c.what;
    if (c.alert)
    {
      ASSERT_EQ(alerts.texts.size(), 1u) << c.what;
      EXPECT_EQ(alerts.texts[0], c.alert);
    }
    else
      EXPECT_TRUE(alerts.texts.empty()) << c.what;
    EXPECT_EQ(Text(grid.GetRootRecord().LoadErrors), c.loadError ? c.alert : "") << c.what;
  }
}

// Names that differ only in letter case count as the same. The earlier slot keeps its stored name,
// and the later one takes the lowest free number, here 2.
TEST(MModularGraphStore, LaterSlotOfADuplicateNameIsRenamed)
{
  RatioGrid grid;
  MXmlItem root(MStringT<60>("settings"));
  Set(AddPlugin(root, 0, 0, "Ratio"), "FullName", MVariant(MStringT<60>("Ratio 1")));
  Set(AddPlugin(root, 1, 0, "Ratio"), "FullName", MVariant(MStringT<60>("ratio 1")));
  Load(grid, root);
  EXPECT_EQ(Text(grid.GetCell(0, 0)->fullName), "Ratio 1");
  EXPECT_EQ(Text(grid.GetCell(1, 0)->fullName), "Ratio 2");
}

// Shows the order in which clashes are settled. Unnamed slots get their names first, on placement:
// "Ratio 1" and "One 2". Then, starting from each name's first holder, all its later duplicates
// are renamed. "Ratio 2" comes first and yields "One 3" and "Ratio 3", then "Ratio 1" yields
// "Ratio 4", and finally "One 1" yields "One 4". That is why row 3 ends up with a higher number
// than row 5.
TEST(MModularGraphStore, InterleavedDuplicatesAndUnnamedSlotsTakeTheirNamesInSlotOrder)
{
  // Stored order: kind, stored full name (null: none, so one is made as the slot is placed), expected name. Each
  // later slot of a name gives way in slot order, taking the lowest free number of its own kind.
  struct Case
  {
    char const* kind;
    char const* stored;
    char const* expected;
  };
  std::vector<Case> const cases = {
    {"Ratio", "Ratio 2", "Ratio 2"}, {"One", "Ratio 2", "One 3"},   {"Ratio", nullptr, "Ratio 1"},
    {"Ratio", "ratio 1", "Ratio 4"}, {"One", "One 1", "One 1"},     {"Ratio", "RATIO 2", "Ratio 3"},
    {"One", nullptr, "One 2"},       {"One", "one 1", "One 4"},
  };
  RatioGrid grid;
  MXmlItem root(MStringT<60>("settings"));
  for (std::size_t i = 0; i < cases.size(); ++i)
  {
    MXmlItem& entry = AddPlugin(root, int(i % 6), int(i / 6), cases[i].kind);
    if (cases[i].stored)
      Set(entry, "FullName", MVariant(MStringT<60>(cases[i].stored)));
  }
  Load(grid, root);
  ASSERT_EQ(grid.subPlugins.GetCount(), int(cases.size()));
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(Text(grid.GetCell(int(i % 6), int(i / 6))->fullName), cases[i].expected) << i;
}

// A tree whose root name belongs to another plugin is not read as a graph. If the name resolves to
// a known kind, directly, through an alias or with a multiband ending, one module of that kind is
// placed. Otherwise the grid stays empty.
TEST(MModularGraphStore, ForeignTreesImportOneModule)
{
  struct Case
  {
    char const* root;
    char const* pluginID;
    // The last row shows that "Plugins" alone is not enough: the root name still makes the tree
    // foreign, and the "One" stored at 3,3 is not loaded.
    bool withPlugins;
    char const* imported; // kind at line 0, slot 1, or null
  } const cases[] = {
      {"MRatiosettings", "ModularTest", false, "Ratio"},
      {"MRatioMultiBandsettings", "ModularTest", false, "Ratio"},
      {"MRatioMBsettings", "ModularTest", false, "Ratio"},
      {"MLimitersettings", "ModularTest", false, "Ratio"},
      {"MOdularTestsettings", "ModularTest", false, nullptr},
      {"Mothersettings", "ModularTest", false, nullptr},
      {"", "ModularTest", false, nullptr},
      {"Ulvanorsettings", "ModularTest", true, nullptr},
  };
  for (auto const& c : cases)
  {
    Alerts alerts;
    RatioGrid grid;
    MXmlItem root(MStringT<60>(c.root));
    if (c.withPlugins)
      AddPlugin(root, 3, 3, "One");
    // A damaged module tree: wrong types, unknown keys and junk items must not stop the import.
    Set(root, "#", MVariant(MStringT<60>("junk")));
    Set(root, "Version", MVariant(MStringT<60>("x")));
    root.AddSubItem(MStringT<60>("Plugin"))->AddSubItem(MStringT<60>("Plugin"));
    Load(grid, root);
    // The same alert appears whether or not a module could be imported, and it appears once.
    ASSERT_EQ(alerts.texts.size(), 1u) << c.root;
    EXPECT_EQ(alerts.texts[0], "Modular with incorrect settings.");
    for (int line = 0; line < 6; ++line)
      EXPECT_EQ(grid.outputSettings[line], 1);
    auto* slot = grid.GetCell(0, 1);
    EXPECT_EQ(Placed(grid), c.imported ? 1 : 0) << c.root;
    if (c.imported)
    {
      ASSERT_NE(slot, nullptr) << c.root;
      EXPECT_EQ(Text(slot->id), c.imported);
      // Lines count from 0, so 5 is the last line of this six-line grid.
      EXPECT_EQ(slot->InputIndex[1], 5) << "the side input reads the last line";
    }
  }
}

// Counterpart of the last row in ForeignTreesImportOneModule: the same root name and contents load
// normally, without an alert, once the grid is built with the matching name.
TEST(MModularGraphStore, UlvanorTreeIsOwnForUlvanor)
{
  Alerts alerts;
  TestGrid grid(6, true, "Ulvanor");
  MXmlItem root(MStringT<60>("Ulvanorsettings"));
  AddPlugin(root, 3, 3, "One");
  Load(grid, root);
  EXPECT_TRUE(alerts.texts.empty());
  EXPECT_NE(grid.GetCell(3, 3), nullptr);
}

TEST(MModularGraphStore, NestingStopsAtEightHosts)
{
  // Covers a depth well inside the limit, the last one allowed, the first one refused, and one so
  // deep that a check made too late would go on creating many more hosts.
  for (int levels : {3, 8, 9, 40})
  {
    Alerts alerts;
    NestGrid grid;
    MXmlItem root(MStringT<60>("settings"));
    BuildNesting(root, levels);
    Load(grid, root);
    int const expected = levels <= MAudioPluginModular::MaxNestedHosts ? levels : MAudioPluginModular::MaxNestedHosts;
    EXPECT_EQ(LoadedLevels(grid), expected) << levels;
    if (levels <= MAudioPluginModular::MaxNestedHosts)
      EXPECT_TRUE(alerts.texts.empty()) << levels;
    else
    {
      // Even 40 levels raise just one alert, because nothing below the refused host is loaded. The
      // hosts above it stay in place, and the error ends up in the record of the outermost grid.
      ASSERT_EQ(alerts.texts.size(), 1u) << levels;
      EXPECT_EQ(alerts.texts[0], "Modules are nested too deeply.");
      EXPECT_EQ(Text(grid.GetRootRecord().LoadErrors), "Modules are nested too deeply.");
    }
  }
}

TEST(MModularGraphStore, DisabledSlotInANestedHostSurvivesARoundTrip)
{
  NestGrid grid;
  auto* nest = grid.Put(0, 0, "Nest");
  // The cast relies on NestCreator making nothing but a NestGrid, which is a TestGrid.
  auto& inner = *static_cast<TestGrid*>(nest->plugin);
  auto* slot = inner.Put(2, 4, "One");
  // Disables the slot by loading an item that holds only this attribute, so the remaining settings
  // take the values used when an attribute is missing.
  MXmlItem off(MStringT<60>("Plugin"));
  Set(off, "Enabled", MVariant(char(0)));
  MXmlStore offStore(0, off);
  slot->Store(offStore);
  // Confirms the starting state. If the slot were still enabled here, the checks after the round
  // trip would test the wrong thing.
  ASSERT_EQ(slot->enabled.GetState(), 0);
  MXmlItem root(MStringT<60>("settings"));
  Save(grid, root);
  NestGrid copy;
  Load(copy, root);
  auto* loadedNest = copy.GetCell(0, 0);
  ASSERT_NE(loadedNest, nullptr);
  auto* loaded = static_cast<TestGrid*>(loadedNest->plugin)->GetCell(2, 4);
  ASSERT_NE(loaded, nullptr);
  EXPECT_EQ(loaded->enabled.GetState(), 0);
  MXmlItem again(MStringT<60>("settings"));
  Save(copy, again);
  // The comparison includes the nested graph, since it is stored inside the outer slot's entry.
  EXPECT_EQ(root.CompareTheEntireXML(again), 0) << XmlText(root) << XmlText(again);
}

// ---- Outside readers ---------------------------------------------------------------------------------------------

namespace
{
  /// Every item and attribute in document order, "path name=value", as the oracle sees them.
  std::string OracleListing(std::string const& xml, std::string const& mbx)
  {
    // The stored parameter marker "#" is no XML name: swapped for "H_" before the outside parsers read it.
    MPythonOracle oracle =
        MPythonOracle::Inline("import os, sys, subprocess, tempfile, xml.etree.ElementTree as ET\n"
                              "doc = open(sys.argv[1], 'rb').read().replace(b'#', b'H_')\n"
                              "with tempfile.NamedTemporaryFile(suffix='.xml') as f:\n"
                              "    f.write(doc); f.flush()\n"
                              "    subprocess.run(['xmllint', '--noout', f.name], check=True)\n"
                              "    root = ET.parse(f.name).getroot()\n"
                              "out = []\n"
                              "def walk(e, path):\n"
                              "    path = path + '/' + e.tag if path else e.tag\n"
                              "    out.append('item ' + path)\n"
                              "    for k, v in e.attrib.items(): out.append('%s %s=%s' % (path, k, v))\n"
                              "    for c in e: walk(c, path)\n"
                              "walk(root, '')\n"
                              "mbx = subprocess.run([sys.executable, os.environ['VH_SOURCE_DIR'] + "
                              "'/tests/support/mbx_oracle.py', sys.argv[2]], check=True,\n"
                              "                     capture_output=True, text=True).stdout.split('\\n')\n"
                              "names = [l.split(' ')[0] if l.startswith('item') else l.split('=')[0] for l in out]\n"
                              "listed = []\n"
                              "for l in mbx:\n"
                              "    p = l.split(' ')\n"
                              "    if p[0] == 'item': listed.append('item')\n"
                              "    elif p[0] == 'attr': listed.append('%s %s' % (p[1], p[2].replace('#', 'H_')))\n"
                              "if [n if n == 'item' else n for n in names] != listed: print('MBX differs:', listed)\n"
                              "print('\\n'.join(out))\n");
    // A fatal assertion cannot be used in a function that returns a value, so this one records the
    // failure and the run goes on.
    EXPECT_TRUE(MPythonOracle::IsConfigured()) << "no oracle interpreter";
    // The order matters: the script reads its first argument as the XML and hands the second to
    // the MBX reader.
    oracle.FileArgument(xml);
    oracle.FileArgument(mbx);
    if (!oracle.Run())
      return "oracle failed: " + oracle.Error();
    return oracle.Output();
  }
} // namespace

TEST(MModularGraphStore, OutsideReadersSeeTheSavedOrderAndOnlyChangedValues)
{
  NestGrid grid;
  auto* two = grid.Put(0, 5, "Two");
  two->Initialize(0);
  two->InputIndex[0] = 0;
  two->InputIndex[1] = 3;
  two->InputSteal[0] = two->InputSteal[1] = 1;
  two->Initialize(0);
  two->TVOBy = MVelocityOffBy::Constant;
  auto* one = grid.Put(3, 5, "One");
  one->Initialize(3);
  auto* nest = grid.Put(1, 2, "Nest");
  nest->Initialize(1);
  // This module is there to give the tree a nested graph. Its entries have longer paths and are
  // filtered out of the final comparison.
  static_cast<TestGrid*>(nest->plugin)->Put(0, 0, "One")->Initialize(0);
  grid.outputSettings[4] = 0;
  MXmlItem root(MStringT<60>("settings"));
  Save(grid, root);
  MMemoryStream mbx;
  // Both formats are written from the same tree, so the script can hold the names and order in one
  // against the other.
  root.SaveMBX(mbx, 0);
  std::string const listing = OracleListing(
      XmlText(root), std::string(reinterpret_cast<char const*>(mbx.GetData()), std::size_t(mbx.GetSize())));
  EXPECT_EQ(listing.find("MBX differs"), std::string::npos) << listing;
  // The graph's own lines: the line outputs and the top-level slots (the core's attributes are not this test's).
  std::string graph;
  std::size_t start = 0;
  while (start < listing.size())
  {
    std::size_t end = listing.find('\n', start);
    // The last line may have no line break, in which case it runs to the end of the text. The next
    // start is then beyond the size, and the loop ends.
    if (end == std::string::npos)
      end = listing.size();
    std::string const line = listing.substr(start, end - start);
    // A search backwards from position 0 that finds position 0 is a starts-with test. The space
    // after "Plugin" limits the match to attributes of top-level slots, since a deeper path goes
    // on with a slash there.
    if (line.rfind("settings/Output", 0) == 0 || line.rfind("item settings/Output", 0) == 0 ||
        line.rfind("settings/Plugins/Plugin ", 0) == 0 || line == "item settings/Plugins/Plugin" ||
        line == "item settings/Plugins/Plugin/Bank0")
      graph += line + "\n";
    start = end + 1;
  }
  EXPECT_EQ(graph, "item settings/Output4\n"
                   "settings/Output4 Enabled=0\n"
                   "item settings/Plugins/Plugin\n"
                   "settings/Plugins/Plugin X=1\n"
                   "settings/Plugins/Plugin Y=2\n"
                   "settings/Plugins/Plugin Name=Nest\n"
                   "settings/Plugins/Plugin FullName=Nest 1\n"
                   "settings/Plugins/Plugin MaskIn=2\n"
                   "settings/Plugins/Plugin MaskOut=2\n"
                   "settings/Plugins/Plugin OutputIndex0=1\n"
                   "item settings/Plugins/Plugin/Bank0\n"
                   "item settings/Plugins/Plugin\n"
                   "settings/Plugins/Plugin X=0\n"
                   "settings/Plugins/Plugin Y=5\n"
                   "settings/Plugins/Plugin Name=Two\n"
                   "settings/Plugins/Plugin FullName=Two 1\n"
                   "settings/Plugins/Plugin MaskIn=9\n"
                   "settings/Plugins/Plugin MaskInSteal=9\n"
                   "settings/Plugins/Plugin InputIndex0=0\n"
                   "settings/Plugins/Plugin InputSteal0=1\n"
                   "settings/Plugins/Plugin InputIndex1=3\n"
                   "settings/Plugins/Plugin InputSteal1=1\n"
                   "settings/Plugins/Plugin TVOBy=Constant\n"
                   "item settings/Plugins/Plugin/Bank0\n"
                   "item settings/Plugins/Plugin\n"
                   "settings/Plugins/Plugin X=3\n"
                   "settings/Plugins/Plugin Y=5\n"
                   "settings/Plugins/Plugin Name=One\n"
                   "settings/Plugins/Plugin FullName=One 1\n"
                   "settings/Plugins/Plugin MaskIn=8\n"
                   "settings/Plugins/Plugin MaskOut=8\n"
                   "settings/Plugins/Plugin OutputIndex0=3\n"
                   "item settings/Plugins/Plugin/Bank0\n");
}

// The expected answers come from Python's Unicode tables and not from a list kept here, so the
// name comparison is measured against an independent implementation.
TEST(MModularGraphStore, DuplicateNamesFoldCaseAndDiacriticsAsUnicodeDoes)
{
  // Names beside "Ratio 1"; Python's decomposition decides which are the same name once marks and case go.
  std::vector<std::string> const names = {"Ratio 1", "RATIO 1",  "Rátio 1", "RATIÓ 1", "Ratïo 1",
                                          "Ratio 2", "Ratio 1 ", "Rati 1",  "Ratio 11"};
  MPythonOracle oracle = MPythonOracle::Inline(
      "import sys, unicodedata\n"
      "def fold(s): return ''.join(c for c in unicodedata.normalize('NFKD', s) if not unicodedata.combining(c))"
      ".lower()\n"
      "for line in sys.stdin.read().split('\\n'):\n"
      "    if line: print(1 if fold(line) == fold('Ratio 1') else 0, end='')\n");
  ASSERT_TRUE(MPythonOracle::IsConfigured()) << "no oracle interpreter";
  // One name per line, passed on unchanged. The trailing space of "Ratio 1 " must survive, since
  // it makes that name a different one.
  std::string input;
  for (auto const& name : names)
    input += name + "\n";
  oracle.Input(input);
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  // The script prints one digit per name without separators, so the digit at index i answers for
  // name i. Any other length would shift the answers or read past the end.
  ASSERT_EQ(oracle.Output().size(), names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
  {
    RatioGrid grid;
    MXmlItem root(MStringT<60>("settings"));
    Set(AddPlugin(root, 0, 0, "Ratio"), "FullName", MVariant(MStringT<60>("Ratio 1")));
    // The names contain accented letters, so the UTF-8 bytes are decoded explicitly before the
    // text is stored.
    MStringT<60> const name = MStringDetail::DecodeUtf8Lenient(names[i].data(), names[i].size());
    Set(AddPlugin(root, 1, 0, "Ratio"), "FullName", MVariant(name));
    Load(grid, root);
    bool const same = oracle.Output()[i] == '1';
    EXPECT_EQ(Text(grid.GetCell(0, 0)->fullName), "Ratio 1");
    // A name that counts as a duplicate gives way to the lowest free number, "Ratio 2". Any other
    // must come back exactly as stored, including its spaces.
    EXPECT_EQ(Text(grid.GetCell(1, 0)->fullName), same ? "Ratio 2" : names[i]) << names[i];
  }
}
