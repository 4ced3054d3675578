// The multi-parameter's name tables, definedness, proxies, assignability detection, content list and target-list
// storing, as one table of edge cases; and a preset's target list that replaces the list only when whole.

#include "data/xml/MXmlStore.h"
#include "kernel/strings/MStringUtf8.h"
#include "plugin/MAudioPlugin.h"
#include "values/MKeywordResolver.h"
#include "values/MValueContentList.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

namespace
{
  // The constructor runs InitializePlugin, so a test can take multi-parameters with GetItem as
  // soon as the object exists.
  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("TestModule", "")) { InitializePlugin(); }
  };

  // Allocates the item and hands it to the multi-parameter's list; nothing here deletes it. Only
  // the name is set, without a call to UpdateParameterAssociation, so a case that needs the link
  // to the named parameter makes that call on the returned reference.
  MPluginMultiParameterItem& AddTarget(MMultiParameter& m, char const* id, bool enabled = true)
  {
    auto* target = new MPluginMultiParameterItem(&m.GetPlugin());
    target->ParameterName = MStringT<60>(id);
    target->ParameterEnabled = enabled;
    return m.AddTarget(target);
  }
}

TEST(MMultiParameterTables, EdgeCases)
{
  // One plug-in serves the whole table, so the cases depend on their order: the early ones put
  // back what they change on `m`, and the later ones work with the targets and flags left behind
  // or turn to another multi-parameter.
  Plugin plugin;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  using ContentList = std::vector<MContent>;
  // Declared outside the case that uses it, because the value list there is given only a pointer
  // to this vector.
  ContentList const contents = {MContent(MStringT<60>("A"), MContent::TextOptions()),
                                MContent(MStringT<60>("B"), MContent::TextOptions()),
                                MContent(MStringT<60>("C"), MContent::TextOptions()),
                                MContent(MStringT<60>("D"), MContent::TextOptions())};
  struct Case
  {
    char const* what;
    // Runs when the loop below reaches the case, not while the table is built, so each check sees
    // the state left by the cases before it.
    std::function<bool()> holds;
  };
  Case const cases[] = {
      {"\"Check-boxes horiz below\" is look 11",
       [] { return MKeywordIndexOf<MMultiParameterEditorMode>("Check-boxes horiz below") == 11; }},
      {"\"Order big\" is look 32", [] { return MKeywordIndexOf<MMultiParameterEditorMode>("Order big") == 32; }},
      {"\"None\" is panel type 18", [] { return MKeywordIndexOf<MMultiParameterPanelType>("None") == 18; }},
      {"an unknown look is -1", [] { return MKeywordIndexOf<MMultiParameterEditorMode>("Knob of doom") == -1; }},
      {"an unknown panel type is -1", [] { return MKeywordIndexOf<MMultiParameterPanelType>("Panel 4") == -1; }},
      {"a fresh multi-parameter is not defined", [&] { return !m.IsDefined(); }},
      {"look \"Spacer\" alone defines it",
       [&] {
         m.GUIEditorMode2 = MMultiParameterEditorMode::Spacer;
         // Read before the look is put back; the second call then shows that the look alone made
         // the difference.
         bool const defined = m.IsDefined();
         m.GUIEditorMode2 = MMultiParameterEditorMode::Normal;
         return defined && !m.IsDefined();
       }},
      {"mode \"Meter\" defines it",
       [&] {
         m.Mode = MMultiParameterMode::Meter;
         bool const defined = m.IsDefined();
         // Without this reset the next case would find the multi-parameter defined by its mode,
         // and would pass whatever the name does.
         m.Mode = MMultiParameterMode::Normal;
         return defined;
       }},
      {"a name defines it",
       [&] {
         m.Name = MStringT<60>("Drive");
         bool const defined = m.IsDefined();
         m.Name = MStringT<60>();
         return defined;
       }},
      {"a disabled target does not define it, an enabled one does",
       [&] {
         AddTarget(m, "Param 2", false);
         bool const before = m.IsDefined();
         m.GetTarget(0).ParameterEnabled = true;
         bool const after = m.IsDefined();
         // The next case counts from an empty list: one target left here would make its five into
         // six, and slot 5 would no longer be empty.
         m.ClearParameters();
         return !before && after;
       }},
      {"the value proxy of target 5 is null with five targets, the target's value with six",
       [&] {
         // The flag has to be set before UpdateParameterSet, which creates the proxies for it; the
         // checks below use GetRangeProxy's result without a null test.
         m.ParameterRangesEnabled = true;
         m.UpdateParameterSet();
         for (int i = 0; i < 5; ++i)
           AddTarget(m, "Param 2");
         // Indexes count from 0, so 5 is the sixth target. The proxy itself exists already and
         // merely points at nothing. The second argument picks the target's field: 0 is Value, 1
         // is MaxValue.
         bool const none = m.GetRangeProxy(5, 0)->GetProxy() == nullptr;
         AddTarget(m, "Param 2");
         bool const some = m.GetRangeProxy(5, 0)->GetProxy() == &m.GetTarget(5).Value;
         bool const maxValue = m.GetRangeProxy(5, 1)->GetProxy() == &m.GetTarget(5).MaxValue;
         return none && some && maxValue;
       }},
      {"an idle DetectAssignable does nothing even with a proxy attached",
       [&] {
         // Brings the range proxies into the registry, so that the target added next can find one
         // of them by its name.
         plugin.UpdateParameterSet();
         plugin.InitializeParameters(false);
         AddTarget(plugin.MultiParameters.GetItem(1), "MultiParameters - Param 1 - Parameter 1 Value")
             .UpdateParameterAssociation();
         // The proxy is in use by now, yet a cleared flag must stay cleared: detection does not
         // switch it on. Set again, the flag survives because of that same use.
         m.ParameterRangesEnabled = false;
         m.DetectAssignable();
         bool const idle = !m.ParameterRangesEnabled;
         m.ParameterRangesEnabled = true;
         m.DetectAssignable();
         return idle && m.ParameterRangesEnabled;
       }},
      {"a content list of four maps 0.3 to entry 1, entry 3's text to 1, an unknown text to 0",
       [&] {
         MValueContentListT<ContentList const*, int> value(MStringT<4>("value"));
         value.SetList(&contents);
         // Counted in three steps from A at 0 to D at 1, 0.3 is 0.9 steps, and B is the nearest
         // entry.
         return value.GetRatioContent(0.3).GetText() == MStringT<60>("B") && value.GetRatioText(0.3) == MStringT<60>("B") &&
                value.ParseRatioText(MStringT<60>("D")) == 1.0 && value.ParseRatioText(MStringT<60>("E")) == 0.0;
       }},
      {"three targets append three \"Parameter\" children after the existing ones",
       [&] {
         // No earlier case gave this multi-parameter targets, so exactly the three added here are
         // saved.
         MMultiParameter& third = plugin.MultiParameters.GetItem(2);
         for (char const* id : {"Param 1", "Param 2", "Param 4"})
           AddTarget(third, id);
         MXmlItem item(MStringT<60>("List"));
         item.AddSubItem(MStringT<60>("Existing"));
         MXmlStore save(MXmlStore::Saving, item);
         third.StoreParameterList(save);
         std::vector<std::string> names;
         for (MXmlItem const* sub = item.GetSubItems().GetFirst(); sub; sub = sub->GetNext())
           names.push_back(MStringDetail::EncodeUtf8(MStringT<60>(sub->GetName())));
         // Compares order as well as number, so a child written before "Existing" or in place of
         // it fails too.
         return names == std::vector<std::string>{"Existing", "Parameter", "Parameter", "Parameter"};
       }},
  };
  for (Case const& c : cases)
    EXPECT_TRUE(c.holds()) << c.what;
}

TEST(MMultiParameterTables, APresetReplacesTheTargetsWhole)
{
  Plugin plugin;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  // This target must disappear: if the load appended instead, the count would be 3 and "Param 2"
  // would still come first.
  AddTarget(m, "Param 2");
  MMultiParameter& source = plugin.MultiParameters.GetItem(1);
  AddTarget(source, "Param 3");
  AddTarget(source, "Param 4");
  MXmlItem preset(MStringT<60>("Preset"));
  MXmlStore save(MXmlStore::Saving, preset);
  source.StoreParameterList(save);

  EXPECT_TRUE(m.LoadPreset(preset, nullptr));
  // Stops the test on a wrong count, since the lines below index targets 0 and 1.
  ASSERT_EQ(m.GetTargetCount(), 2);
  EXPECT_EQ(m.GetTarget(0).ParameterName, MStringT<60>("Param 3"));
  EXPECT_EQ(m.GetTarget(1).ParameterName, MStringT<60>("Param 4"));
}

TEST(MMultiParameterTables, TypingTheCurrentValueChangesNothing)
{
  Plugin plugin;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  MMultiParameter::MValueMultiParameter& value = m.Value.Value;
  value.SetValue(0.25);
  // Clears the mark after the setup, so that GetChanged below reports only what the typed text
  // did.
  value.SetChanged(false);
  EXPECT_FALSE(value.SetText_(MStringT<60>("25%")));
  EXPECT_FALSE(value.GetChanged()) << "within 1e-10: not even the changed mark";
  EXPECT_TRUE(value.SetText_(MStringT<60>("40%")));
  EXPECT_DOUBLE_EQ(value.GetValue(), 0.4);
  EXPECT_TRUE(value.GetChanged());
  // The text stands for 2.5, which is held at 1.0; that still differs from the current 0.4, so it
  // counts as a change.
  EXPECT_TRUE(value.SetText_(MStringT<60>("250%")));
  EXPECT_EQ(value.GetValue(), 1.0) << "clamped";
}
