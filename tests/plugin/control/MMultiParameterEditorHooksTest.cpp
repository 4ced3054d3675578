// The editor hooks of multi-parameters, headless: the help text, the text-entry panel chosen by the value's unit,
// the switcher's entries and index, showing and enabling the controls (a re-layout only when a visibility changed),
// switch clicks and a randomizing trigger, the bank switcher's choice, and forgetting the controls.

#include "parameters/MParameterEditorLinks.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPlugin.h"
#include "runtime/MGlobals.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <tuple>
#include <string>
#include <vector>

// The dialog is the GUI's; the hooks only pass it on.
class MEditTextDialog
{
};

using namespace MParameterTesting;

namespace
{
  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("TestModule", "")) { InitializePlugin(); }
  };

  // Stands in for a real control and remembers what UpdateGUI asked of it.
  struct Control : MParameterEditor
  {
    // -1 means that SetEnabled was never called, so a check for 0 or 1 also proves the call.
    int enabled = -1;
    // Starts visible, so a first UpdateGUI that shows the control is no change and must not cause
    // a re-layout.
    int visible = 1;
    int visibilityCalls = 0;
    void OnPerformActualise(MOnNotifyParams&) override {}
    void SetEnabled(char e) override { enabled = e ? 1 : 0; }
    // The result says whether the visibility really changed, and UpdateGUI lays out again only on
    // such a change. The comparison has to come before the new value is stored.
    bool SetVisible(char v) override
    {
      ++visibilityCalls;
      bool const changed = (v ? 1 : 0) != visible;
      visible = v ? 1 : 0;
      return changed;
    }
  };

  // Counts the notifications and keeps the panels, so that the tests can see which hooks ran and
  // how often.
  struct Hooks : MMultiParameterEditorHooks
  {
    int switcherChanges = 0, relayouts = 0;
    std::vector<MMultiParameterTextEditorPanel> panels;
    void SwitcherChanged(MMultiParameter&, MValue&) override { ++switcherChanges; }
    void Relayout(MAudioPlugin&) override { ++relayouts; }
    // The added prefix makes it visible in an entry's text that the entry was made by this hook
    // and not by the fallback.
    MContent MakeSTMLContent(MStringT<60> const& markup) override
    {
      MStringT<60> text("styled:");
      text << markup;
      return MContent(text, MContent::TextOptions());
    }
    void AddTextEditorPanel(MEditTextDialog&, MMultiParameterTextEditorPanel const& panel) override
    {
      panels.push_back(panel);
    }
  };

  /// Installs `hooks` for a scope.
  struct Installed
  {
    // Install returns the hooks it replaces. Keeping them lets the destructor put them back, even
    // when a check ends the test early, so no later test is left with a pointer to a dead local.
    explicit Installed(MMultiParameterEditorHooks* hooks) : previous(MMultiParameterEditorHooks::Install(hooks)) {}
    ~Installed() { MMultiParameterEditorHooks::Install(previous); }
    MMultiParameterEditorHooks* previous;
  };

  // Also switches the parameter to Banks mode, which lasts until a test sets another one.
  // UpdateBankNames has to follow the new count and come before the loop, which reaches into
  // BankName by index.
  void Banks(MMultiParameter& m, int count, bool cyclic)
  {
    m.Mode = MMultiParameterMode::Banks;
    m.BankCount = count;
    m.CyclicMode = cyclic;
    m.UpdateBankNames();
    for (int i = 0; i < count; ++i)
      m.BankName.GetItem(i) = MStringT<60>(("Bank " + std::to_string(i)).c_str());
  }

  /// The switcher made for `m`, owned here as a control would own it.
  std::unique_ptr<MMultiParameter::SwitcherValue> Switcher(MMultiParameter& m)
  {
    // Null asks InitializeSwitcherList for a new value, returned through the reference. The caller
    // owns it while the parameter goes on pointing to it, so DestroyActiveControls should run
    // before the returned pointer is released.
    MMultiParameter::SwitcherValue* value = nullptr;
    m.InitializeSwitcherList(m.SwitcherList, value);
    return std::unique_ptr<MMultiParameter::SwitcherValue>(value);
  }
}

TEST(MMultiParameterEditorHooks, HelpMessages)
{
  Plugin plugin;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  // Plain text has its line break turned into mark-up, while text that already holds mark-up keeps
  // it; a lone "<" does not count as mark-up. In the two numbered modes the plain "Low;High" is
  // left out of the help, and what remains starts at the mark-up.
  struct Case
  {
    MMultiParameterEditorMode::Enum mode;
    char const* info;
    std::string expected;
  } const cases[] = {
      {MMultiParameterEditorMode::Normal, "Two\nlines", "Two<p>lines"},
      {MMultiParameterEditorMode::Normal, "<b>Marked</b>\nup", "<b>Marked</b>\nup"},
      {MMultiParameterEditorMode::Normal, "a < b", "a < b"},
      {MMultiParameterEditorMode::Normal, "", ""},
      {MMultiParameterEditorMode::Enum(31), "Low;High", ""},
      {MMultiParameterEditorMode::Enum(32), "Low;High<b>Order</b>", "<b>Order</b>"},
  };
  for (Case const& c : cases)
  {
    m.GUIEditorMode2 = c.mode;
    m.Info = MStringT<60>(c.info);
    EXPECT_EQ(Text(m.GetHelpMessage()), c.expected) << c.info;
    EXPECT_EQ(Text(m.Value.GetHelpMessage()), c.expected) << "the value parameter's help";
  }
  // A page name: that page's documentation (whatever the library holds for it).
  m.GUIEditorMode2 = MMultiParameterEditorMode::Normal;
  m.Info = MStringT<60>("#NoSuchPage");
  // Compared with the loader's own answer for the name without its "#", so the test does not
  // depend on that page existing.
  EXPECT_EQ(Text(m.GetHelpMessage()), Text(MGlobalsInstance.LoadDocumentation(MStringT<60>("NoSuchPage"))));
}

TEST(MMultiParameterEditorHooks, TextEditorPanelsFollowTheUnit)
{
  Plugin plugin;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  // In this mode the value's text comes from VMExpression, and the panel is chosen from that text.
  m.ValueMode = MMultiParameterValueMode::Expression;
  using P = MMultiParameterTextEditorPanel;
  struct Case
  {
    // Evaluated with x = 0.25, the value set below. The first row gives 0.25 × 1000 = 250, shown
    // as "250 ms". The blank before the unit matters: "250ms" gets no panel.
    char const* expression;
    P::Kind kind;
  } const cases[] = {
      {"{x*1000;0} ms", P::Tempo},   // 250 ms
      {"{x*6;1} kHz", P::Piano},     // 1.5 kHz
      {"{x*1760;0} Hz", P::Piano},   // 440 Hz
      {"{x*48;0} Hz", P::None},      // 12 Hz: below 20
      {"{x*-1760;0} Hz", P::None},   // -440 Hz
      {"{x;percents}", P::None},     // 25.0%
      {"{x*1000;0}ms", P::None},     // no blank
      {"Plain", P::None},
  };
  Hooks hooks;
  Installed installed(&hooks);
  MEditTextDialog dialog;
  m.Value.SetEditedAndProcessing(0.25);
  for (Case const& c : cases)
  {
    m.VMExpression = MStringT<60>(c.expression);
    // The choice is checked twice: directly here, then through the value's own
    // CustomizeTextEditor, which has to pass the same panel to the hooks.
    EXPECT_EQ(m.GetTextEditorPanel().kind, c.kind) << c.expression << " shows " << Text(m.Value.Value.GetText_());
    hooks.panels.clear();
    m.Value.Value.CustomizeTextEditor(dialog);
    // For None the hook must not be called at all, not called with an empty panel.
    ASSERT_EQ(hooks.panels.size(), c.kind == P::None ? 0u : 1u) << c.expression;
    if (c.kind == P::Piano)
    {
      // The limits are the same for the kHz row and the Hz row, so they do not follow the unit
      // shown.
      EXPECT_EQ(hooks.panels[0].minimum, 20.0);
      EXPECT_EQ(hooks.panels[0].maximum, 20000.0);
    }
  }
  // Without installed hooks the dialog is left alone.
  MMultiParameterEditorHooks::Install(nullptr);
  // This expression would call for the tempo panel, so there is something to pass on and nobody to
  // take it.
  m.VMExpression = MStringT<60>("{x*1000;0} ms");
  m.CustomizeTextEditor(dialog);
  MMultiParameterEditorHooks::Install(&hooks);
}

TEST(MMultiParameterEditorHooks, SwitcherEntriesAndIndex)
{
  Plugin plugin;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  Banks(m, 4, false);
  // Entry 1 now has two candidates, "Bank 1" and "Checked"; entry 2 carries mark-up and entry 3 is
  // empty.
  m.BankNameCheck.GetItem(1) = MStringT<60>("Checked");
  m.BankName.GetItem(2) = MStringT<60>("~<b>Styled</b>");
  m.BankName.GetItem(3) = MStringT<60>();
  m.Value.SetEditedAndProcessing(0.5);
  auto value = Switcher(m);
  ASSERT_NE(value, nullptr);
  ASSERT_EQ(m.SwitcherList.size(), 4u);
  EXPECT_EQ(Text(m.SwitcherList[0].GetText()), "Bank 0");
  EXPECT_EQ(Text(m.SwitcherList[1].GetText()), "Checked") << "BankNameCheck first";
  EXPECT_EQ(Text(m.SwitcherList[2].GetText()), "<b>Styled</b>") << "mark-up after the '~'";
  // An unnamed bank keeps its place in the list, since the switcher's index counts entries and a
  // gap would shift the banks after it.
  EXPECT_TRUE(m.SwitcherList[3].IsEmpty());
  EXPECT_TRUE(m.SwitcherList[0].GetOptions() == MContent::TextOptions());
  EXPECT_EQ(value->GetIndex(), 2) << "round(3 x 0.5)";
  EXPECT_EQ(Text(value->GetText_()), "<b>Styled</b>");
  // Passing in an existing value is the other path of InitializeSwitcherList: it is kept and
  // returned, and no second one is made.
  MMultiParameter::SwitcherValue* again = value.get();
  EXPECT_EQ(m.InitializeSwitcherList(m.SwitcherList, again), value.get()) << "a shared list keeps its value";
  // The second call finds nothing left to forget and has to cope with that.
  m.DestroyActiveControls();
  m.DestroyActiveControls();
  EXPECT_TRUE(m.SwitcherList.empty());
  EXPECT_EQ(m.Switcher, nullptr);
  // The value belongs to the test and outlives the list, so it has to be detached when the entries
  // are freed.
  EXPECT_EQ(value->GetList(), nullptr) << "the control's value no longer reads the freed entries";

  {
    // With the GUI's hooks the '~' entry is the styled text they make.
    Hooks hooks;
    Installed installed(&hooks);
    m.BankName.GetItem(2) = MStringT<60>("~<b>Styled</b>");
    value = Switcher(m);
    EXPECT_EQ(Text(m.SwitcherList[2].GetText()), "styled:<b>Styled</b>");
    m.DestroyActiveControls();
  }

  Banks(m, 4, true);
  // A cyclic parameter divides its range into 4 steps instead of 3, and its end meets its start: 4
  // × 1.0 = 4 wraps to bank 0.
  m.Value.SetEditedAndProcessing(1.0);
  value = Switcher(m);
  EXPECT_EQ(value->GetIndex(), 0) << "round(4 x 1.0) modulo 4";
  m.DestroyActiveControls();

  // Here the entries are numbers counted from one and the bank names are ignored, so the fourth
  // reads "4".
  m.ValueMode = MMultiParameterValueMode::ByBankNumber;
  value = Switcher(m);
  EXPECT_EQ(Text(m.SwitcherList[3].GetText()), "4");
  m.DestroyActiveControls();

  // Steps: StepCount 1 still gives two entries, the texts of ratios 0 and 1.
  m.Mode = MMultiParameterMode::Normal;
  m.ValueMode = MMultiParameterValueMode::Percents;
  // A single step would leave nothing to choose from, so the list does not go below two entries.
  m.StepCount.Value.SetValue(1);
  value = Switcher(m);
  ASSERT_EQ(m.SwitcherList.size(), 2u);
  EXPECT_EQ(Text(m.SwitcherList[1].GetText()), Text(m.GetRatioText(1.0)));
  m.DestroyActiveControls();
}

// Python's round() (ties to even) agrees with the switcher's index over bank counts and values, and with the step
// switcher's over step counts.
TEST(MMultiParameterEditorHooks, OracleAgreesOnSwitcherIndices)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  // The values are eighths, which doubles hold exactly, so ties are real ties: 2 banks, not
  // cyclic, at 0.5 give round(0.5) = 0, where rounding halves up would give 1. The output is one
  // flat list of 72 bank and 36 step answers.
  MPythonOracle oracle = MPythonOracle::Inline(
      "vals = [k / 8 for k in range(9)]\n"
      "out = []\n"
      "for n in (2, 3, 4, 5):\n"
      "  for cyc in (0, 1):\n"
      "    out += [round((n - (0 if cyc else 1)) * v) % n for v in vals]\n"
      "for s in (2, 3, 5, 9):\n"
      "  out += [round(v * (s - 1)) for v in vals]\n"
      "print(' '.join(map(str, out)))\n");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream words(oracle.Output());
  Plugin plugin;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  // The loops must nest in the script's order (count, cyclic, value), because the answers carry no
  // labels and are simply read one after another.
  for (int n : {2, 3, 4, 5})
    for (bool cyclic : {false, true})
    {
      Banks(m, n, cyclic);
      for (int k = 0; k <= 8; ++k)
      {
        m.Value.SetEditedAndProcessing(k / 8.0);
        int expected = -1;
        words >> expected;
        EXPECT_EQ(m.GetSwitcherIndex(n), expected) << n << " banks, cyclic " << cyclic << ", " << k / 8.0;
      }
    }
  // Banks left the parameter in Banks mode, and the step answers hold for Normal mode only.
  m.Mode = MMultiParameterMode::Normal;
  for (int s : {2, 3, 5, 9})
  {
    m.StepCount.Value.SetValue(1); // continuous value: the switcher rounds alone
    for (int k = 0; k <= 8; ++k)
    {
      m.Value.SetEditedAndProcessing(k / 8.0);
      int expected = -1;
      words >> expected;
      EXPECT_EQ(m.GetSwitcherIndex(s), expected) << s << " steps, " << k / 8.0;
    }
  }
}

TEST(MMultiParameterEditorHooks, UpdateGUIShowsEnablesAndLaysOutOnlyOnChange)
{
  Plugin plugin;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  MMultiParameter& title = plugin.MultiParameters.GetItem(1);
  Hooks hooks;
  Installed installed(&hooks);
  Control a, b;
  m.UpdateGUI(0); // no controls: nothing happens
  // The list holds the addresses of two locals, which go out of scope before the plug-in does, so
  // it has to be emptied before the test ends.
  m.EditorControls = {&a, &b};
  m.UpdateGUI(0);
  EXPECT_EQ(a.enabled, 1);
  EXPECT_EQ(b.visible, 1);
  EXPECT_EQ(hooks.relayouts, 0) << "visibility unchanged";

  m.GUIVisible.SetState(false);
  m.UpdateGUI(0);
  EXPECT_EQ(a.visible, 0);
  // Both controls were hidden, yet there is one re-layout: it is done once for the whole update
  // and not per control.
  EXPECT_EQ(hooks.relayouts, 1);
  m.UpdateGUI(0);
  EXPECT_EQ(hooks.relayouts, 1) << "hidden already";
  m.GUIVisible.SetState(true);

  // Marking the parameter as advanced both disables and hides its controls, although GUIVisible is
  // on again.
  m.GUIAdvanced = true;
  m.UpdateGUI(0);
  EXPECT_EQ(a.enabled, 0);
  EXPECT_EQ(a.visible, 0);
  m.GUIAdvanced = false;

  // A linked title button acts on the enabled state alone. At 0.2 it counts as off and at 0.6 as
  // on, and the controls stay visible either way.
  m.TitleEnableLink = &title;
  title.Value.SetEditedAndProcessing(0.2);
  m.UpdateGUI(0);
  EXPECT_EQ(a.enabled, 0) << "the title button is off";
  EXPECT_EQ(a.visible, 1);
  title.Value.SetEditedAndProcessing(0.6);
  m.UpdateGUI(0);
  EXPECT_EQ(a.enabled, 1);

  // Has an effect only together with the plug-in's Bypass; turning Bypass off is enough to bring
  // the controls back.
  m.HideOnBypass = true;
  plugin.Bypass.SetState(true);
  m.UpdateGUI(0);
  EXPECT_EQ(b.visible, 0) << "hidden while bypassed";
  plugin.Bypass.SetState(false);
  m.UpdateGUI(0);
  EXPECT_EQ(b.visible, 1);

  // A switcher follows the value.
  Banks(m, 5, false);
  auto value = Switcher(m);
  m.Value.SetEditedAndProcessing(0.75);
  // The check below looks at the difference, so earlier notifications do not matter.
  int const before = hooks.switcherChanges;
  m.UpdateGUI(0);
  // Five banks, not cyclic: 4 × 0.75 = 3.
  EXPECT_EQ(value->GetIndex(), 3);
  EXPECT_EQ(hooks.switcherChanges, before + 1);
  // Forgets the switcher, the controls and the title link together, while the objects they point
  // to still exist.
  m.DestroyActiveControls();
  EXPECT_TRUE(m.EditorControls.empty());
  EXPECT_EQ(m.TitleEnableLink, nullptr);
}

TEST(MMultiParameterEditorHooks, SwitchClicksAndTheRandomizingTrigger)
{
  Plugin plugin;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  m.Mode = MMultiParameterMode::Switch;
  // Each row is the value before the click, the value after it and the direction of travel: 0.7
  // counts as on and goes down to 0, 0.2 counts as off and goes up to 1.
  for (auto [from, to, velocity] : {std::tuple{0.7, 0.0, -1.0}, {0.2, 1.0, 1.0}})
  {
    m.Value.SetEditedAndProcessing(from);
    // Cleared on each pass, since the click before left it set and would hide one that failed to
    // set it.
    m.SwitchMoving = false;
    m.ProcessSwitchClick();
    // The value jumps to its end at once; only the switch's position still has to travel, which
    // SwitchMoving and SwitchVelocity describe.
    EXPECT_DOUBLE_EQ(double(m.Value.GetProcessingValue()), to) << from;
    EXPECT_DOUBLE_EQ(double(m.Value.GetEditedValue()), to) << from;
    EXPECT_TRUE(m.SwitchMoving);
    EXPECT_DOUBLE_EQ(m.SwitchVelocity, velocity);
  }

  // A randomizing trigger without a switch time: value back at 0, one undo snapshot, the target randomized once.
  MMultiParameter& trigger = plugin.MultiParameters.GetItem(1);
  trigger.Mode = MMultiParameterMode::Trigger;
  trigger.Randomizer = true;
  auto* target = new MPluginMultiParameterItem(&plugin);
  // The target is given a name first, and UpdateParameterAssociation then resolves it. "Param 4"
  // counts from one and is item 3, the parameter read through `driven` below.
  target->ParameterName = MStringT<60>("Param 4");
  target->UpdateParameterAssociation();
  target->FullRange = 4;
  target->Value.SetEditedAndProcessing(0.0);
  target->MaxValue.SetEditedAndProcessing(1.0);
  trigger.AddTarget(target);
  MParameter& driven = plugin.MultiParameters.GetItem(3).Value;
  driven.SetParameterEdited(0.5);
  int const undoBefore = plugin.GetUndoList().GetCount();
  trigger.Value.SetEditedAndProcessing(0.0);
  trigger.ProcessSwitchClick();
  EXPECT_DOUBLE_EQ(double(trigger.Value.GetProcessingValue()), 0.0);
  EXPECT_EQ(plugin.GetUndoList().GetCount(), undoBefore + 1) << "one snapshot";
  double const randomized = driven.GetParameterEdited();
  EXPECT_NE(randomized, 0.5) << "randomized";
  // Whatever blocks automation during the randomizing must have let go again by the time the click
  // returns.
  EXPECT_EQ(plugin.AutomationBlockCount.load(), 0);
  EXPECT_EQ(trigger.SwitchPosition, 0.0);
  EXPECT_FALSE(trigger.SwitchMoving);

  // With a switch time it rises instead: the value at 1 and the position travelling.
  trigger.SwitchTime.Value.SetValue(0.5);
  trigger.ProcessSwitchClick();
  EXPECT_DOUBLE_EQ(double(trigger.Value.GetProcessingValue()), 1.0);
  EXPECT_TRUE(trigger.SwitchMoving);
  // With a switch time the click only starts the movement. The target keeps its value, since
  // randomizing waits for the processing to see the edge.
  EXPECT_EQ(driven.GetParameterEdited(), randomized) << "no rising edge processed yet";
}

TEST(MMultiParameterEditorHooks, BankSwitcherChoices)
{
  Plugin plugin;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  MOnNotifyParams params{};
  // Entry 2 of 5 gives 2 / 4 = 0.5, or 2 / 5 = 0.4 when cyclic. A single bank that is not cyclic
  // would divide 0 by 0, and 1.0 is expected instead.
  struct Case
  {
    int banks;
    bool cyclic;
    int entry;
    double expected;
  } const cases[] = {{5, false, 2, 0.5}, {5, true, 2, 0.4}, {1, false, 0, 1.0}};
  for (Case const& c : cases)
  {
    Banks(m, c.banks, c.cyclic);
    auto value = Switcher(m);
    // Plays the part of the user's choice; the handler then reads the index from the switcher and
    // turns it into a value.
    value->SetIndex(c.entry);
    m.OnMultiParameterBankSwitcherChanged(params);
    EXPECT_DOUBLE_EQ(double(m.Value.GetEditedValue()), c.expected) << c.banks << " " << c.cyclic;
    // `value` is freed at the end of this pass, so the parameter has to forget it first. The call
    // after the loop also relies on no switcher being left.
    m.DestroyActiveControls();
  }
  // Without a switcher only the notification goes out.
  m.Value.SetEditedAndProcessing(0.3);
  m.OnMultiParameterBankSwitcherChanged(params);
  EXPECT_DOUBLE_EQ(double(m.Value.GetEditedValue()), 0.3);
}
