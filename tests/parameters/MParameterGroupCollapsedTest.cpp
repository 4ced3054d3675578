// A collapsible group's panel state: saved when collapsed or collapsed by default (an expanded group with a collapsed
// default writes its 0), read back from instance states but never from presets, absent meaning the default.

#include "data/xml/MXmlItem.h"
#include "data/xml/MXmlStore.h"
#include "parameters/MParameterBool.h"
#include "parameters/MParameterEditorLinks.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MPlugin.h"

#include <gtest/gtest.h>

#include <memory>

namespace
{
  struct Fixture
  {
    MPlugin Plugin{MPluginCreateParams("TestModule", "")};
    MParameterGroup Group;
    explicit Fixture(bool collapsedByDefault)
    {
      Group.SetG(&Plugin, "Main", "Main", "", 0, 1);
      Group.GroupOptions |= MParameterGroup::Collapsible;
      if (collapsedByDefault)
        Group.GroupOptions |= MParameterGroup::CollapsedByDefault;
    }
    void Save(MXmlItem& item)
    {
      MXmlStore store(MXmlStore::Saving, item);
      Plugin.Store(store);
    }
    void Load(MXmlItem& item)
    {
      MXmlStore store(0, item);
      Plugin.Store(store);
    }
  };

  bool Has(MXmlItem const& item, char const* name)
  {
    return item.HasAttribute(MStringT<60>(name));
  }
  int At(MXmlItem const& item, char const* name)
  {
    return item.GetExistingAttribute(MStringT<60>(name)).GetInt32();
  }
} // namespace

TEST(MParameterGroupCollapsed, SavedWhenCollapsedOrCollapsedByDefault)
{
  struct Case
  {
    bool byDefault;
    char collapsed;
    bool written;
  };
  for (Case c : {Case{false, 0, false}, Case{false, 1, true}, Case{true, 0, true}, Case{true, 1, true}})
  {
    Fixture f(c.byDefault);
    f.Group.Collapsed = c.collapsed;
    MXmlItem item;
    f.Save(item);
    ASSERT_EQ(Has(item, "#MainCollapsed"), c.written) << c.byDefault << int(c.collapsed);
    if (c.written)
    {
      EXPECT_EQ(At(item, "#MainCollapsed"), c.collapsed);
    }
    // The round trip through an instance state restores it.
    Fixture g(c.byDefault);
    g.Group.Collapsed = !c.collapsed;
    item.SetAttribute("#", char(1));
    g.Load(item);
    EXPECT_EQ(g.Group.Collapsed, c.collapsed) << c.byDefault << int(c.collapsed);
  }
}

TEST(MParameterGroupCollapsed, AbsentGivesTheDefaultAndPresetsLeaveIt)
{
  for (bool byDefault : {false, true})
  {
    Fixture f(byDefault);
    f.Group.Collapsed = byDefault ? 0 : 1;
    MXmlItem item;
    item.SetAttribute("#", char(1));
    f.Load(item);
    EXPECT_EQ(f.Group.Collapsed, byDefault ? 1 : 0);
  }
  // A preset tree: the group's switch loads (the group is stored in presets), its panel state does not.
  Fixture f(false);
  f.Group.SetFlag(MParameter::StoredInPresets, true);
  f.Group.Collapsed = 1;
  MXmlItem preset;
  preset.SetMarkers(1);
  preset.SetAttribute("#", char(1));
  preset.SetAttribute("#Main", char(0));
  preset.SetAttribute("#MainCollapsed", char(0));
  f.Load(preset);
  EXPECT_EQ(f.Group.State, 0);
  EXPECT_EQ(f.Group.Collapsed, 1);
}

namespace
{
  // A preset link whose state is one attribute, written only when set.
  struct StatefulLink : MParameterPresetLink
  {
    int current = 0;
    void Randomize() override {}
    void UpdatePresetName() override {}
    void StoreState(MXmlStore& store) override { store.Store("Current", current, 0); }
  };
} // namespace

TEST(MParameterGroupCollapsed, PresetManagerStateInItsOwnSubItem)
{
  Fixture f(false);
  auto link = std::make_unique<StatefulLink>();
  StatefulLink* state = link.get();
  f.Group.PresetManager = std::move(link);
  MXmlItem empty;
  f.Save(empty);
  EXPECT_FALSE(empty.HasSubItem("#MainPresetManager")) << "an empty state leaves no sub-item";
  state->current = 7;
  MXmlItem saved;
  f.Save(saved);
  ASSERT_TRUE(saved.HasSubItem("#MainPresetManager"));
  EXPECT_EQ(At(*saved.GetSubItem(), "Current"), 7);
  state->current = 0;
  saved.SetAttribute("#", char(1));
  f.Load(saved);
  EXPECT_EQ(state->current, 7);
}
