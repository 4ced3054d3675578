// The whole-state store of the full plug-in: its own keys (read from Python-built text XML), preset-marked loads,
// and the locked save-and-load entry with its undo, nesting and failure rules.

#include "AutomationTestSupport.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlStore.h"
#include "parameters/MParameterStorage.h"
#include "plugin/MAudioPlugin.h"
#include "kernel/strings/MStringUtf8.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{
  // Drives MAudioPlugin's state store from two sides: Store called directly on an attribute tree,
  // to compare keys with members, and PerformStoreAndUpdate, to check what surrounds it, such as
  // locks, undo steps, resource messages and counters. StorePlugin adds a value under "V", can
  // report a missing resource while loading and passes a "Child" item on to its child plug-ins.
  // Load turns XML text into a tree, and two MSynchronizer types refuse or log lock entries. Each
  // test builds its own plug-in and tree, so no state passes from one to the next.
  struct StorePlugin : MAudioPlugin
  {
    explicit StorePlugin(char const* missing = nullptr) : MAudioPlugin(MPluginCreateParams("TestModule", "")), missing(missing)
    {
      // The undo test expects a load to record a step and to leave the hold at zero, so it has to
      // start at zero.
      UndoHold = 0;
    }
    void Store(MXmlStore& store) override
    {
      MAudioPlugin::Store(store);
      double v = value;
      store.Store("V", v, 0.0);
      value = v;
      // The name goes to the topmost plug-in's list, and before the children are stored, so a
      // nested load collects the host's name ahead of the module's.
      if (store.IsLoading() && missing)
        GetTopmost().MissingResources.Add(MStringT<60>(missing));
      // Every child is given the same "Child" item; the check keeps the dereference below from
      // meeting an absent one.
      for (StorePlugin* child : children)
        if (store.GetItem().HasSubItem(MStringT<60>("Child")))
        {
          MXmlStore inner(store, *store.GetItem().GetSubItem(MStringT<60>("Child")));
          child->StoreAndUpdateSubPlugin(inner);
        }
    }
    void LoadUpdate() override
    {
      ++loadUpdates;
      MAudioPlugin::LoadUpdate();
    }
    // Captures the message as UTF-8 rather than passing it to the base, which lets a test see
    // which plug-in reported and how often.
    void ShowStorageLog(MStringT<60> const& message) override { shown.push_back(MStringDetail::EncodeUtf8(message)); }
    double value = 0.0;
    // Null means nothing is missing. Only the pointer is kept, so the text must outlive the
    // plug-in.
    char const* missing;
    int loadUpdates = 0;
    std::vector<std::string> shown;
    // Not owned: a child has to stay alive for as long as its host stores.
    std::vector<StorePlugin*> children;
  };

  // Returns the exception's message, or an empty string on success, so a caller can compare with
  // "" and see the reason when it fails.
  std::string Load(MXmlItem& tree, std::string const& xml)
  {
    MMemoryStream stream;
    stream.Write(xml.data(), int(xml.size()));
    // Writing leaves the position behind the text; without the rewind the tree would be read from
    // the end.
    stream.Seek(0, MStream::FromStart);
    try
    {
      tree.Load(stream);
    }
    catch (MException const& e)
    {
      return MStringDetail::EncodeUtf8(e.GetMessage());
    }
    return std::string();
  }

  /// A synchronizer that refuses every entry.
  struct RefusingLock : MSynchronizer
  {
    bool Enter(bool, int, bool) override { return false; }
    void Exit(int) override {}
  };
  // Logs each call and then forwards it to a real lock. Two of these can share one log, which then
  // shows the order across both.
  struct LoggingLock : MSynchronizer
  {
    LoggingLock(char const* name, std::vector<std::string>& log) : name(name), log(log) {}
    bool Enter(bool wait, int mode, bool spinOnly) override
    {
      // Logged before the inner entry, so an attempt that is refused appears as well.
      log.push_back(name + " enter " + std::to_string(mode));
      return inner.Enter(wait, mode, spinOnly);
    }
    void Exit(int mode) override
    {
      log.push_back(name + " exit");
      inner.Exit(mode);
    }
    std::string name;
    // A reference: the log must be declared before the locks that write to it.
    std::vector<std::string>& log;
    MLock inner;
  };
}

TEST(MAudioPluginStore, KeysFromPythonBuiltXmlLoadIntoTheirMembers)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  struct Case
  {
    char const* name;
    char const* attributes; // Python dict literal
    bool preset;
    int version, maxLFOBlockSize;
    char sampleAccurate, thru;
  } const cases[] = {
      {"all keys", "{'Version': '65536', 'MaxLFOBlockSize': '64', 'SampleAccurateEvents': '0', 'MIDIThru': '1'}",
       false, 65536, 64, 0, 1},
      {"nothing: every default", "{}", false, 0, 256, 1, 0},
      {"a preset keeps the block size and reads the events switch",
       "{'MaxLFOBlockSize': '64', 'SampleAccurateEvents': '0'}", true, 0, 77, 0, 0},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    MPythonOracle oracle = MPythonOracle::Inline(
        std::string("import sys, xml.etree.ElementTree as E\n"
                    "root = E.Element('TestModulesettings', ") +
        c.attributes +
        ")\n"
        "sys.stdout.write(E.tostring(root, encoding='unicode'))\n");
    ASSERT_TRUE(oracle.Run()) << oracle.Error();
    MXmlItem tree;
    ASSERT_EQ(Load(tree, oracle.Output()), "") << oracle.Output();
    if (c.preset)
      tree.SetMarkers(MParameterStorage::PresetMark);
    StorePlugin plugin;
    plugin.InputBuses = 0; // takes MIDI: "MIDIThru" is read
    // 77 differs from the stored 64 and the default 256, so the result tells the three outcomes
    // apart: 64 was read, 256 is the default, 77 was left alone.
    plugin.GetRootRecord().MaxLFOBlockSize = 77;
    // Starting from the opposite value, 0 for the first case and 1 for the others, makes an
    // untouched member fail the check.
    plugin.MIDIThru = 1 - c.thru; // a loaded state never inherits
    // Zero lacks the Saving flag, which makes this a loading store.
    MXmlStore store(0, tree);
    plugin.Store(store);
    EXPECT_EQ(plugin.GetRootRecord().Version, c.version);
    EXPECT_EQ(plugin.GetRootRecord().MaxLFOBlockSize, c.maxLFOBlockSize);
    EXPECT_EQ(plugin.SampleAccurateEvents, c.sampleAccurate);
    EXPECT_EQ(plugin.MIDIThru, c.thru);
    EXPECT_TRUE(plugin.HasBaseFlag(MAudioPluginBase::InterpolationResetRequest)) << "a load ends with the reset";
  }
}

TEST(MAudioPluginStore, WhatEachKindOfPluginWrites)
{
  struct Case
  {
    char const* name;
    std::uint32_t structure;
    bool subPlugin;
    int inputBuses;
    std::vector<std::string> keys;
  } const cases[] = {
      // The controllers stay off until a state is first loaded, so a fresh plug-in writes "ControllersEnabled" 0.
      {"instrument without an input", 0x5303008, false, 0,
       {"#", "Version", "ControllersEnabled", "MaxLFOBlockSize", "MIDIThru"}},
      {"basic plug-in", 0x5303008 | MAudioPlugin::Basic, false, 0, {"#", "MaxLFOBlockSize", "MIDIThru"}},
      {"MIDI plug-in", 0x5303008 | MAudioPlugin::SubSystemsCreated, false, 1,
       {"#", "Version", "ControllersEnabled", "MaxLFOBlockSize", "MIDIThru"}},
      {"effect without MIDI", 0x5303008, false, 1, {"#", "Version", "ControllersEnabled", "MaxLFOBlockSize"}},
      {"sub-plug-in (whose default mode is \"Surround\")", 0x5303008 | MAudioPlugin::SubSystemsCreated, true, 0,
       {"#", "Version", "ControllersEnabled", "ChannelMode", "MaxLFOBlockSize"}},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    StorePlugin plugin;
    plugin.StructureFlags = c.structure;
    plugin.SetPluginFlag(MPlugin::SubPlugin, c.subPlugin);
    plugin.InputBuses = c.inputBuses;
    plugin.MIDIThru = 1;
    // 1 is also what a load without the key gives, and none of the expected lists contains
    // "SampleAccurateEvents".
    plugin.SampleAccurateEvents = 1;
    MXmlItem tree("S");
    MXmlStore store(MXmlStore::Saving, tree);
    // The qualified call bypasses StorePlugin::Store, which would add "V" to the keys.
    plugin.MAudioPlugin::Store(store);
    std::vector<std::string> keys;
    for (MAttribute const* a = tree.GetAttributes().GetFirst(); a; a = a->GetNext())
      keys.push_back(MStringDetail::EncodeUtf8(MStringT<60>(a->GetName().GetString())));
    // Compares order as well as content: a key written in another place fails like a missing one.
    EXPECT_EQ(keys, c.keys);
  }
}

TEST(MAudioPluginStore, LoadingTakesTheLocksInOrderAndSavingNone)
{
  std::vector<std::string> log;
  LoggingLock busy("busy", log), processing("processing", log);
  StorePlugin plugin;
  plugin.InitializeParameters(0); // a saved plug-in has its registry: a save then fills nothing
  plugin.UseLocks(busy, processing);
  MXmlItem tree("S");
  MXmlStore save(MXmlStore::Saving, tree);
  plugin.PerformStoreAndUpdate(save, true, true);
  EXPECT_TRUE(log.empty());
  MXmlStore load(0, tree);
  plugin.PerformStoreAndUpdate(load, true, true);
  // With four entries the first two and last two cannot overlap; further lock calls in between are
  // allowed.
  ASSERT_GE(log.size(), 4u);
  EXPECT_EQ(log[0], "busy enter 1");
  EXPECT_EQ(log[1], "processing enter 1");
  EXPECT_EQ(log[log.size() - 2], "processing exit");
  EXPECT_EQ(log[log.size() - 1], "busy exit");
  EXPECT_EQ(plugin.AutomationBlockCount.load(), 0);
  EXPECT_EQ(plugin.StructureFlags & MAudioPlugin::StoreInProgress, 0u);
  EXPECT_FALSE(plugin.HasBaseFlag(MAudioPluginBase::HoldReinitialisation));
  // Hands the plug-in its own lock again, so its destruction adds nothing to the log.
  plugin.UseLocks(plugin.GetOwnLock(), plugin.GetOwnLock());
}

TEST(MAudioPluginStore, ALockFailureThrowsAndChangesNothing)
{
  RefusingLock refusing;
  StorePlugin plugin;
  plugin.value = 0.5;
  plugin.UseLocks(refusing, refusing);
  MXmlItem tree("S");
  tree.SetAttribute(MStringT<60>("V"), MVariant(0.25));
  MXmlStore load(0, tree);
  try
  {
    plugin.PerformStoreAndUpdate(load, true, true);
    // Reached only if the refused lock went unnoticed; without it the test would pass when nothing
    // is thrown.
    ADD_FAILURE() << "no exception";
  }
  catch (MException const& e)
  {
    EXPECT_EQ(MStringDetail::EncodeUtf8(e.GetMessage()), "Could not acquire lock.");
  }
  // The tree holds 0.25, so 0.5 shows that the load stopped before Store; the checks below show
  // that the depth, block count and flag are balanced too.
  EXPECT_EQ(plugin.value, 0.5);
  EXPECT_EQ(plugin.LoadDepth, 0);
  EXPECT_EQ(plugin.AutomationBlockCount.load(), 0);
  EXPECT_EQ(plugin.StructureFlags & MAudioPlugin::StoreInProgress, 0u);
  plugin.UseLocks(plugin.GetOwnLock(), plugin.GetOwnLock());
}

TEST(MAudioPluginStore, LoadsKeepOrClearTheUndoHistory)
{
  StorePlugin plugin;
  plugin.value = 0.5;
  MXmlItem tree("S");
  tree.SetAttribute(MStringT<60>("V"), MVariant(0.25));
  {
    MXmlStore load(0, tree);
    // The false second argument keeps the history and records the state before the load, which is
    // how Undo gets back from 0.25 to 0.5.
    plugin.PerformStoreAndUpdate(load, false, true); // a preset-like load: one step first
  }
  EXPECT_EQ(plugin.value, 0.25);
  ASSERT_EQ(plugin.GetUndoList().GetCount(), 1);
  EXPECT_EQ(plugin.UndoHold.load(), 0);
  plugin.Undo();
  EXPECT_EQ(plugin.value, 0.5);
  {
    MXmlStore load(0, tree);
    plugin.PerformStoreAndUpdate(load, true, true); // a host chunk: the history goes
  }
  EXPECT_EQ(plugin.GetUndoList().GetCount(), 0);
}

TEST(MAudioPluginStore, NestedLoadsUpdateAndReportOnce)
{
  StorePlugin host("host.wav"), module("module.wav");
  // Linked by hand: the parent pointer lets the module find the topmost plug-in, and the children
  // list lets the host's Store reach it.
  module.Parent = &host;
  module.SetPluginFlag(MPlugin::SubPlugin, true);
  host.children.push_back(&module);
  host.StructureFlags |= MAudioPlugin::Initialized;
  MXmlItem tree("S");
  // An empty item is enough, as StorePlugin::Store only asks whether it exists.
  tree.AddSubItem(MStringT<60>("Child"));
  tree.SetMarkers(MParameterStorage::PresetMark);
  MXmlStore load(0, tree);
  host.PerformStoreAndUpdate(load, true, true);
  EXPECT_EQ(host.loadUpdates, 1);
  EXPECT_EQ(module.loadUpdates, 0) << "the host updates the whole instance";
  ASSERT_EQ(host.shown.size(), 1u);
  EXPECT_TRUE(module.shown.empty());
  EXPECT_NE(host.shown[0].find("Could not find following resources."), std::string::npos);
  // Fixes the layout too: a blank line, then one name per line, host first.
  EXPECT_NE(host.shown[0].find("\n\nhost.wav\nmodule.wav"), std::string::npos) << host.shown[0];
  EXPECT_EQ(host.LoadDepth, 0);
  EXPECT_EQ(tree.GetMarkers(), MParameterStorage::PresetMark) << "the preset mark is put back";
}
