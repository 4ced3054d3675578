// The GUI's side of the multi-parameters' editor hooks: the hooks the GUI installs (panels into the text-entry
// dialog, switchers redrawing their controls), the switch controls' click handler, and the order editor filled from
// Info: items, colours by category, hex or list colour, links to other multi-parameters, help text, twelve items.

#include "gui/MSTML.h"
#include "gui/controls/MOrder12.h"
#include "gui/controls/MWindows.h"
#include "gui/dialogs/MEditTextDialog.h"
#include "parameters/ParameterTestSupport.h"
#include "plugin/MAudioPlugin.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

using namespace MParameterTesting;

namespace
{
  // Declared first in each test, so it outlives the dialogs and editors that are given pointers
  // into its parameters.
  struct Plugin : MAudioPlugin
  {
    Plugin() : MAudioPlugin(MPluginCreateParams("TestModule", "")) { InitializePlugin(); }
  };
}

TEST(MMultiParameterEditor, TheInstalledHooksFillTheTextEntryDialog)
{
  ASSERT_NE(MMultiParameterEditorHooks::Get(), nullptr) << "installed with the controls";
  Plugin plugin;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  m.ValueMode = MMultiParameterValueMode::Expression;
  m.VMExpression = MStringT<60>("{x*1000;0} ms");
  m.Value.SetEditedAndProcessing(0.25);
  // The dialog is handed only the address of the inner value, the same kind of argument as for the
  // plain value at the end, which gets no panel.
  MEditTextDialog dialog(&m.Value.Value);
  dialog.Customize();
  ASSERT_EQ(dialog.GetPanelCount(), 1);
  EXPECT_EQ(dialog.GetPanel(0).kind, MMultiParameterTextEditorPanel::Tempo);
  m.VMExpression = MStringT<60>("{x*1760;0} Hz");
  // A new dialog is needed for the changed expression, because the first one already holds its
  // Tempo panel.
  MEditTextDialog piano(&m.Value.Value);
  piano.Customize();
  ASSERT_EQ(piano.GetPanelCount(), 1);
  EXPECT_EQ(piano.GetPanel(0).kind, MMultiParameterTextEditorPanel::Piano);
  // The panel's maximum is not the expression's result at x = 1, which would be 1760.
  EXPECT_EQ(piano.GetPanel(0).maximum, 20000.0);
  MValuePercents plain;
  MEditTextDialog none(&plain);
  none.Customize();
  EXPECT_EQ(none.GetPanelCount(), 0) << "other values add nothing";
}

TEST(MMultiParameterEditor, StyledSwitcherEntries)
{
  Plugin plugin;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  m.Mode = MMultiParameterMode::Banks;
  m.BankCount = 2;
  m.UpdateBankNames();
  // Only this name has the leading ~ and tags, and only its entry gets a document; GetText then
  // returns the text without the markup.
  m.BankName.GetItem(0) = MStringT<60>("~<b>Bold</b> name");
  m.BankName.GetItem(1) = MStringT<60>("Plain");
  MMultiParameter::SwitcherValue* value = nullptr;
  // The caller owns the returned object; the smart pointer releases it before the plugin goes.
  std::unique_ptr<MMultiParameter::SwitcherValue> owned(m.InitializeSwitcherList(m.SwitcherList, value));
  ASSERT_EQ(m.SwitcherList.size(), 2u);
  ASSERT_NE(m.SwitcherList[0].GetSTML(), nullptr) << "styled text";
  EXPECT_EQ(m.SwitcherList[0].GetText(), m.SwitcherList[0].GetSTML()->GetPlainText());
  EXPECT_EQ(m.SwitcherList[1].GetSTML(), nullptr);
  MContent copy = m.SwitcherList[0];
  copy.SetGreyedState(2);
  EXPECT_EQ(copy.GetSTML(), m.SwitcherList[0].GetSTML()) << "a private copy shares the document";
  m.DestroyActiveControls();
}

TEST(MMultiParameterEditor, AClickOnASwitchControlTogglesIt)
{
  Plugin plugin;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  m.Mode = MMultiParameterMode::Switch;
  // A value need not be exactly 1 to count as on: 0.7 toggles to exactly 0, and the velocity is
  // negative for the way down.
  m.Value.SetEditedAndProcessing(0.7);
  MControl root;
  MControl button(root, MStringT<60>("Switch"));
  m.EditorControls = {&button};
  MOnNotifyParams params{};
  m.OnMultiParameterSwitch(params);
  EXPECT_EQ(double(m.Value.GetProcessingValue()), 0.0);
  EXPECT_EQ(m.SwitchVelocity, -1.0);
  // EditorControls holds the address of a local control, so this runs while that control still
  // exists.
  m.DestroyActiveControls();
}

TEST(MMultiParameterEditor, OrderEditorsAreFilledFromInfo)
{
  Plugin plugin;
  MMultiParameter& m = plugin.MultiParameters.GetItem(0);
  MControl root;
  {
    MValuePercents value;
    MCustomOrderEditor editor(root, MStringT<60>("Order"), &value);
    m.Info = MStringT<60>();
    EXPECT_FALSE(m.InitializeOrder(editor)) << "empty Info";
    // Items are split at ';' and the spaces around names are dropped. In an item, '#' starts the
    // colour, '*' the link and '<' the help text, so the first reads as name Low, colour Filter,
    // link 2. Links count from 1: *2 means GetItem(1).
    m.Info = MStringT<60>(" Low#Filter*2 ; High#ff0000<b>Bands</b>");
    ASSERT_TRUE(m.InitializeOrder(editor));
    ASSERT_EQ(editor.GetItemCount(), 2);
    EXPECT_EQ(editor.GetOrder().count, 2);
    EXPECT_EQ(Text(editor.GetItem(0).content.GetText()), "Low");
    EXPECT_EQ(Text(editor.GetItem(1).content.GetText()), "High");
    // The text after '#' is tried as a category name first; ff0000 is none, so it is read as hex
    // with full alpha.
    EXPECT_TRUE(editor.GetItem(0).color == MColor::GetColorByPluginCategory(MStringT<60>("Filter")));
    EXPECT_TRUE(editor.GetItem(1).color == MColor(255, 0, 0, 255)) << "not a category: hex";
    ASSERT_EQ(editor.EnableParameters.size(), 2u);
    EXPECT_EQ(editor.EnableParameters[0], &plugin.MultiParameters.GetItem(1).Value) << "*2: multi-parameter 2";
    // An item without '*' still gets a null entry, which keeps the links parallel to the items.
    EXPECT_EQ(editor.EnableParameters[1], nullptr) << "an empty link";
    EXPECT_EQ(Text(editor.GetHelpMessage()), "<b>Bands</b>");
    EXPECT_EQ(editor.Plugin, &plugin);

    // The link redraws the editor when its parameter changes (subscribed once however often it is filled).
    MOrder12Editor again(root, MStringT<60>("Again"), &value);
    EXPECT_TRUE(m.InitializeOrder(again));
  }
  {
    MCustomOrderEditor editor(root, MStringT<60>("Order"), nullptr);
    // The first item decides for the whole list: without a '*' there, even the valid *2 of High is
    // ignored. The link text is still cut from the name, so Top*99 shows as Top.
    m.Info = MStringT<60>("Low;High*2;Mid*-4;Top*99");
    ASSERT_TRUE(m.InitializeOrder(editor));
    EXPECT_TRUE(editor.EnableParameters.empty()) << "the first item has no '*': no links";
    // Without '#' the colour comes from the list, picked by the item's index.
    EXPECT_TRUE(editor.GetItem(0).color == MWindows::GetColorList(0, 128, 128));
    EXPECT_TRUE(editor.GetItem(2).color == MWindows::GetColorList(2, 128, 128));
    EXPECT_EQ(Text(editor.GetItem(3).content.GetText()), "Top");
    EXPECT_EQ(Text(editor.GetHelpMessage()), "");
  }
  {
    MCustomOrderEditor editor(root, MStringT<60>("Order"), nullptr);
    // The first item has a '*', so all four get an entry. A link that can't be resolved becomes
    // null and does not make the call fail, and *1 may point at the very multi-parameter that
    // holds the Info.
    m.Info = MStringT<60>("A*1;B*-4;C*99;D*x");
    ASSERT_TRUE(m.InitializeOrder(editor));
    ASSERT_EQ(editor.EnableParameters.size(), 4u);
    EXPECT_EQ(editor.EnableParameters[0], &m.Value);
    EXPECT_EQ(editor.EnableParameters[1], nullptr) << "negative";
    EXPECT_EQ(editor.EnableParameters[2], nullptr) << "no such multi-parameter";
    EXPECT_EQ(editor.EnableParameters[3], nullptr) << "no number";
  }
  {
    // More than twelve items: the first twelve are built.
    MCustomOrderEditor editor(root, MStringT<60>("Order"), nullptr);
    std::string info;
    // Builds 0;1;2 and so on up to 19. The separator goes before every item but the first, so no
    // empty item trails, and the 49 characters stay below the 60 of the string type.
    for (int i = 0; i < 20; ++i)
      info += (i ? ";" : "") + std::to_string(i);
    m.Info = MStringT<60>(info.c_str());
    ASSERT_TRUE(m.InitializeOrder(editor));
    EXPECT_EQ(editor.GetItemCount(), 12);
    EXPECT_EQ(editor.GetOrder().count, 12);
    // Items count from 0, so the last one kept is named 11 and the surplus is dropped from the
    // end.
    EXPECT_EQ(Text(editor.GetItem(11).content.GetText()), "11");
  }
}
