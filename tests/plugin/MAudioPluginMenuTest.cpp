// The parameter context menu through the GUI's menu and information window, with the modal layer's choice and
// dialog injected; the touch event and the sending of edits to the host.

#include "gui/MControl.h"
#include "parameters/ParameterTestSupport.h"
#include "platform/windowsystem/MPlatformModal.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/MAudioPluginInterface.h"
#include "support/MRecordingHostInterface.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace
{
  using MParameterTesting::Text;

  // Mix starts at 0.9, away from its default of 0.5, so that a reset is visible, and its help text
  // carries a style tag. Drive has an empty help text, for the menu without a help entry.
  struct MenuPlugin : MAudioPlugin
  {
    MenuPlugin() : MAudioPlugin(MPluginCreateParams("MenuPlugin", ""))
    {
      Mix.Value.SetDefaultValue(0.5);
      Mix.Value.SetValue(0.9);
      Mix.SetD(this, "Mix", "Mix", "The <b>share</b> of the wet signal.");
      Drive.Value.SetDefaultValue(0.0);
      Drive.SetD(this, "Drive", "Drive", "");
    }
    MParameterDoubleT<MValuePercents> Mix;
    MParameterDoubleT<MValuePercents> Drive;
  };

  using Host = MRecordingHostInterface;

  /// A bound plug-in (the interface owns it) and the modal layer answering with `choice`, recording what it shows.
  struct Fixture
  {
    // Both handlers capture this and write into the fixture's members, so they must not stay
    // installed longer than the fixture lives; the destructor puts the previous ones back.
    Fixture()
    {
      plugin = new MenuPlugin();
      host.SetPlugin(*plugin, "VST");
      previousMenu = MPlatform::SetMenuHandler(
          [this](std::string_view title, std::vector<MPlatform::MenuEntry> const& entries)
          {
            // Copied into a string because the view is only sure to be valid during the call.
            menuTitle = std::string(title);
            shown = entries;
            return choice;
          });
      previousDialog = MPlatform::SetDialogHandler(
          [this](MPlatform::DialogRequest const& request)
          {
            dialogs.push_back({std::string(request.Kind), std::string(request.Title), std::string(request.Text)});
            return 0;
          });
    }
    ~Fixture()
    {
      MPlatform::SetMenuHandler(std::move(previousMenu));
      MPlatform::SetDialogHandler(std::move(previousDialog));
    }
    // Finds a parameter by address rather than by name. The result is -1 if it is not among the
    // automation parameters, which the first test rules out before using an index.
    int IndexOf(MParameter& p) const
    {
      for (int i = 0; i < plugin->GetAutomationCount(); ++i)
        if (plugin->GetAutomationParameter(i) == &p)
          return i;
      return -1;
    }

    Host host;
    MenuPlugin* plugin = nullptr;
    MControl control;
    // The id the menu handler answers with, as if the user had picked that entry; -1 stands for a
    // closed menu.
    long long choice = -1;
    std::string menuTitle;
    std::vector<MPlatform::MenuEntry> shown;
    struct Dialog
    {
      std::string kind, title, text;
    };
    std::vector<Dialog> dialogs;
    MPlatform::MenuHandler previousMenu;
    MPlatform::DialogHandler previousDialog;
  };

  struct Counter : MEventTarget
  {
    int calls = 0;
    void On(MOnNotifyParams&) { ++calls; }
  };
} // namespace

TEST(MAudioPluginMenu, OffersDefaultValueAndHelpOnlyWithAHelpText)
{
  Fixture f;
  // An index that names no parameter still gets the help entry; only a parameter whose help text
  // is empty goes without it.
  struct Case
  {
    char const* what;
    int index;
    std::vector<std::string> titles;
  } const cases[] = {
      {"with help", f.IndexOf(f.plugin->Mix), {"Default value", "Help"}},
      {"empty help", f.IndexOf(f.plugin->Drive), {"Default value"}},
      {"no such entry", 9999, {"Default value", "Help"}},
  };
  for (Case const& c : cases)
  {
    ASSERT_GE(c.index, 0) << c.what;
    // Cleared so that a menu that does not open leaves an empty list instead of passing on the
    // entries of the case before.
    f.shown.clear();
    EXPECT_TRUE(f.plugin->ProcessParameterRClick(c.index, f.control)) << c.what;
    std::vector<std::string> titles;
    for (auto const& entry : f.shown)
      titles.push_back(entry.Title);
    EXPECT_EQ(titles, c.titles) << c.what;
  }
  // Opened once more for Mix, because shown now holds the entries of the last case.
  f.plugin->ProcessParameterRClick(f.IndexOf(f.plugin->Mix), f.control);
  ASSERT_EQ(f.shown.size(), 2u);
  EXPECT_EQ(f.shown[0].Description, "Resets the parameter to its default value.");
  EXPECT_EQ(f.shown[0].Icon, 116);
  EXPECT_EQ(f.shown[0].Id, 1);
  EXPECT_EQ(f.shown[1].Description, "Displays information about the parameter.");
  EXPECT_EQ(f.shown[1].Icon, 30);
  EXPECT_EQ(f.shown[1].Id, 4);
  EXPECT_EQ(f.menuTitle, "");
  EXPECT_TRUE(f.dialogs.empty()) << "closing the menu shows nothing";
}

TEST(MAudioPluginMenu, DefaultValueResetsAsAnEditAndClosingChangesNothing)
{
  Fixture f;
  MenuPlugin& plugin = *f.plugin;
  int const index = f.IndexOf(plugin.Mix);
  Counter edits;
  plugin.Mix.OnEditedChange.Add(&edits, &Counter::On);
  // The last id does not fit in 32 bits, so an id wider than int must be ignored like the others.
  for (long long nothing : {-1LL, 7LL, 4000000000LL})
  {
    f.choice = nothing; // closed, or an id no entry carries
    plugin.ProcessParameterRClick(index, f.control);
    EXPECT_DOUBLE_EQ(plugin.Mix.GetEditedValue(), 0.9) << nothing;
    EXPECT_EQ(edits.calls, 0) << nothing;
  }
  f.choice = 1;
  plugin.ProcessParameterRClick(index, f.control);
  // The reset must reach both the edited value and the one used in processing.
  EXPECT_DOUBLE_EQ(plugin.Mix.GetEditedValue(), 0.5);
  EXPECT_DOUBLE_EQ(plugin.Mix.GetProcessingValue(), 0.5);
  EXPECT_EQ(edits.calls, 1) << "notified as an edit";
  // "Default value" for an index that names nothing does nothing.
  plugin.ProcessParameterRClickMenu(9999, 1, nullptr);
  EXPECT_EQ(edits.calls, 1);
}

TEST(MAudioPluginMenu, HelpShowsTheTemplateAndTheHelpTextTitledHelp)
{
  Fixture f;
  f.choice = 4;
  f.plugin->ProcessParameterRClick(f.IndexOf(f.plugin->Mix), f.control);
  ASSERT_EQ(f.dialogs.size(), 1u);
  EXPECT_EQ(f.dialogs[0].kind, "Info");
  EXPECT_EQ(f.dialogs[0].title, "Help");
  // The tags around "share" are gone from the text, so the help was interpreted and not passed on
  // raw.
  EXPECT_EQ(f.dialogs[0].text, "The share of the wet signal.") << "the styles apply, the template is not shown";
  // An index that names no parameter: the template with an empty help text.
  f.plugin->ProcessParameterRClickMenu(9999, 4, nullptr);
  // The dialog opens even though no parameter is found; only its text is empty.
  ASSERT_EQ(f.dialogs.size(), 2u);
  EXPECT_EQ(f.dialogs[1].title, "Help");
  EXPECT_EQ(f.dialogs[1].text, "");
  // A reverse search limited to position 0 is a test for a prefix: the result is 0 only if the
  // template begins with this text.
  EXPECT_EQ(std::string(MControl::HelpInfoTemplate).rfind("<tagset name=\"name\">", 0), 0u);
}

TEST(MAudioPluginMenu, SendAutomationKeepsItsRulesAndAlwaysTouches)
{
  Fixture f;
  MenuPlugin& plugin = *f.plugin;
  int const index = f.IndexOf(plugin.Mix);
  std::vector<std::pair<std::uintptr_t, double>> touches;
  struct Toucher : MEventTarget
  {
    std::vector<std::pair<std::uintptr_t, double>>* out;
    void On(MOnItemParams<double>& p) { out->emplace_back(p.Tag, p.Value); }
  } toucher;
  // Set before the listener is added, since On writes through the pointer without checking it.
  toucher.out = &touches;
  plugin.OnParameterTouch.Add(&toucher, &Toucher::On);

  double const last = plugin.GetLastSent(index);
  int const steps = plugin.GetUndoList().GetCount();
  // The change is measured against the last sent value, so 5e-9 from there counts as no change
  // whatever that value is.
  plugin.SendAutomation(index, last + 5e-9); // below 1e-8: neither sent nor stored
  EXPECT_TRUE(f.host.performs.empty());
  EXPECT_EQ(plugin.GetUndoList().GetCount(), steps);
  plugin.AutomationBlockCount = 1; // while settings load
  plugin.SendAutomation(index, 0.25);
  EXPECT_TRUE(f.host.performs.empty());
  EXPECT_EQ(plugin.GetUndoList().GetCount(), steps);
  plugin.AutomationBlockCount = 0;
  // The same 0.25 that was blocked above. It goes out now, so the blocked call did not store it as
  // last sent; otherwise this call would see no change and send nothing.
  plugin.SendAutomation(index, 0.25);
  ASSERT_EQ(f.host.performs.size(), 1u);
  EXPECT_EQ(f.host.performs[0], std::make_pair(index, 0.25));
  EXPECT_DOUBLE_EQ(plugin.GetLastSent(index), 0.25);
  EXPECT_GT(plugin.GetUndoList().GetCount(), steps) << "an undo step keeps the old value";
  // The three calls are the tiny change, the blocked one and the one sent, so index 2 is the last
  // of them.
  ASSERT_EQ(touches.size(), 3u) << "the touch event runs in every case";
  EXPECT_EQ(touches[2], std::make_pair(std::uintptr_t(index), 0.25));

  // The end of a gesture: the next edit opens a new step instead of extending the current one.
  plugin.SendAutomation(index, 0.3);
  // Counted after the edit to 0.3, so the check below measures only what follows the end of the
  // gesture, whether or not that edit extended the earlier step.
  int const merged = plugin.GetUndoList().GetCount();
  plugin.ProcessParameterUnTouch(index, 0.3);
  plugin.SendAutomation(index, 0.35);
  EXPECT_EQ(plugin.GetUndoList().GetCount(), merged + 1);
}
