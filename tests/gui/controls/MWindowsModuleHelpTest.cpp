// F1 help: the styled text gathered from a control, the parents it takes its help from, its caption buttons and its
// sub-controls, and the information window that shows it.
#include "gui/controls/MWindowsModule.h"

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "gui/MControl.h"
#include "gui/MSTML.h"
#include "gui/controls/MCaptionButton.h"
#include "gui/support/MGuiTestBed.h"
#include "kernel/strings/MStringUtf8.h"
#include "platform/windowsystem/MPlatformModal.h"
#include "support/MXmlText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
  std::string Text(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }

  std::string const Template = MControl::HelpInfoTemplate;
  std::string const Hint = "<p/><p><i><cgreen>Move mouse cursor on a control and press F1 to get detailed info about "
                           "it. If the F1 key is captured by another application, try using Ctrl+F1 or Ctrl+H."
                           "</cgreen></i>";
  std::string const ShownHint = "Move mouse cursor on a control and press F1 to get detailed info about it. If the F1 "
                                "key is captured by another application, try using Ctrl+F1 or Ctrl+H.";

  struct Dialog
  {
    std::string kind, title, text;
  };

  // A window built from a definition on the test bed, with the dialogs it opens captured.
  struct HelpFixture
  {
    MGuiTestBed bed;
    std::unique_ptr<MControl> window;
    std::vector<Dialog> dialogs;
    MPlatform::DialogHandler previous;

    explicit HelpFixture(std::string const& xml) : window(bed.NewWindow(MVector2DT<int>(300, 200)))
    {
      window->LoadDefinition(*MTest::ParseXml(xml));
      bed.Open(*window);
      previous = MPlatform::SetDialogHandler([this](MPlatform::DialogRequest const& r) {
        dialogs.push_back({std::string(r.Kind), std::string(r.Title), std::string(r.Text)});
        return 0;
      });
    }
    ~HelpFixture() { MPlatform::SetDialogHandler(std::move(previous)); }

    MControl& Find(char const* id) { return *Search(*window, id); }
    static MControl* Search(MControl& c, char const* id)
    {
      if (Text(c.GetID()) == id)
        return &c;
      for (int i = 0; i < c.GetChildCount(); ++i)
        if (MControl* found = Search(c.GetChild(i), id))
          return found;
      return nullptr;
    }
    std::string HelpText(MControl& c) { return Text(MWindowsModule::GetHelpText(0, c)); }
  };
}

// The body of each kind of request, and what the information window shows of it.
TEST(MWindowsModuleHelp, TheTextOfAControlItsPartsAndItsParents)
{
  HelpFixture f("<window id=\"W\" help=\"The window.\"><vertical>"
                "<panel id=\"P\"><vertical><static id=\"S1\" help=\"One.\"/><static id=\"S0\"/>"
                "<button id=\"B\" help=\"Two.\"/><static id=\"H\" help=\"Hidden.\" visible=\"0\"/>"
                "<container id=\"C\"><vertical><static id=\"D\" help=\"Deep.\"/></vertical></container>"
                "</vertical></panel>"
                "<static id=\"Own\" help=\"Its own.\"/>"
                "<static id=\"Up\" useparenthelp=\"1\"/>"
                "<panel id=\"Q\" help=\"Outer.\"><vertical><static id=\"Inner\" useparenthelp=\"1\"/>"
                "<static id=\"Alone\"/></vertical></panel>"
                "</vertical></window>");
  ASSERT_FALSE(f.Find("H").IsVisible());

  // Children's texts as left-aligned paragraphs in list order, the hidden one left out, the container's own
  // sub-controls pulled in; then the hint.
  EXPECT_EQ(f.HelpText(f.Find("P")),
            Template + "<p><s/><left>One.<p><s/><left>Two.<p><s/><left>Deep." + Hint);
  // Its own text only: no sub-control help, no hint.
  EXPECT_EQ(f.HelpText(f.Find("Own")), Template + "<p><s/>Its own.");
  // Taking the parent's help: the panel's text and, asked about the inner static, no sub-control help of the panel.
  EXPECT_EQ(f.HelpText(f.Find("Inner")), Template + "<p><s/>Outer.");
  // Directly in the window: the window answers last, so its text wins.
  EXPECT_EQ(f.HelpText(f.Find("Up")), Template + "<p><s/>The window.");
  // Neither a text nor parts with one: nothing.
  EXPECT_EQ(f.HelpText(f.Find("Alone")), "");
  EXPECT_EQ(f.HelpText(f.Find("S0")), "");

  // Shown by the information window titled "Help", one line per paragraph; nothing opens without text.
  f.window->DoHelp(0, &f.Find("P"));
  f.window->DoHelp(0, &f.Find("Alone"));
  f.window->DoHelp(0, nullptr);
  ASSERT_EQ(f.dialogs.size(), 1u);
  EXPECT_EQ(f.dialogs[0].kind, "Info");
  EXPECT_EQ(f.dialogs[0].title, "Help");
  EXPECT_EQ(f.dialogs[0].text, "One.\nTwo.\nDeep.\n" + ShownHint);
}

// A child without flags bit 53 adds nothing; a parent without bit 56 collects nothing; shown caption buttons with a
// text add theirs before the children, hidden ones nothing.
TEST(MWindowsModuleHelp, SwitchesAndCaptionButtons)
{
  HelpFixture f("<window><vertical><panel id=\"P\"><vertical><static id=\"A\" help=\"A.\"/>"
                "<static id=\"B\" help=\"B.\"/></vertical></panel></vertical></window>");
  MControl& panel = f.Find("P");
  f.Find("B").SetFlag(MControl::Flag::OwnHelpInParent, false);
  EXPECT_EQ(f.HelpText(panel), Template + "<p><s/><left>A." + Hint);

  auto* shown = new MCaptionButton(MStringT<60>("Shown"));
  shown->Help = MStringT<60>("Caption.");
  auto* hidden = new MCaptionButton(MStringT<60>("Hidden"));
  hidden->Help = MStringT<60>("Not shown.");
  hidden->Shown = false;
  auto* silent = new MCaptionButton(MStringT<60>("Silent"));
  panel.AddUserCaptionButton(hidden);
  panel.AddUserCaptionButton(shown);
  panel.AddUserCaptionButton(silent);
  EXPECT_EQ(f.HelpText(panel), Template + "<p><s/><left>Caption.<p><s/><left>A." + Hint);

  panel.SetFlag(MControl::Flag::ShowSubControlHelp, false);
  EXPECT_EQ(f.HelpText(panel), "");
}

// Setting a text ends the use of the parent's help and shows the Help button; an empty text changes neither.
TEST(MWindowsModuleHelp, SettingAHelpText)
{
  MGuiTestBed bed;
  std::unique_ptr<MControl> window = bed.MakeWindow(MVector2DT<int>(100, 100));
  MControl& c = *new MControl(*window, MStringT<60>("c"));
  c.SetFlag(52, true);
  c.SetHelpMessage(MStringT<60>());
  EXPECT_TRUE(c.GetFlag(52));
  EXPECT_EQ(c.CaptionButtonsShown & 8, 0);
  c.SetHelpMessage(MStringT<60>("Text."));
  EXPECT_FALSE(c.GetFlag(52));
  EXPECT_EQ(c.CaptionButtonsShown & 8, 8);
  c.SetHelpMessage(MStringT<60>());
  EXPECT_EQ(c.CaptionButtonsShown & 8, 8);

  // The info item: "info" only with a text, replacing an earlier one.
  MXmlItem item;
  c.GetHelpInfo(item);
  EXPECT_FALSE(item.HasAttribute(MStringAndHashT<24>("info")));
  item.SetAttribute(MStringAndHashT<24>("info"), MVariant(MStringT<60>("earlier")));
  c.SetHelpMessage(MStringT<60>("Later."));
  c.GetHelpInfo(item);
  EXPECT_EQ(Text(item.GetExistingAttribute(MStringAndHashT<24>("info")).GetString()), "Later.");

  // The template's tag sets show nothing.
  MSTML document;
  document.Load(MStringT<60>(MControl::HelpInfoTemplate));
  EXPECT_TRUE(document.GetPlainText().IsEmpty());
  EXPECT_TRUE(document.GetParagraphs().empty());
}

// F1 over a control shows its help; over an empty area of the window the window's own text and that of its parts.
TEST(MWindowsModuleHelp, F1OverAControlAndOverAnEmptyArea)
{
  HelpFixture f("<window help=\"Main.\"/>");
  auto* part = new MControl(*f.window, MStringT<60>("S"));
  part->SetPosition({10, 10});
  part->SetSize({100, 50});
  part->SetHelpMessage(MStringT<60>("Part."));
  f.bed.Open(*f.window);
  f.bed.Move(*f.window, {20, 20});
  f.bed.KeyDown(*f.window, 300);
  f.bed.Move(*f.window, {150, 180});
  f.bed.KeyDown(*f.window, 300);
  ASSERT_EQ(f.dialogs.size(), 2u);
  EXPECT_EQ(f.dialogs[0].text, "Part.");
  EXPECT_EQ(f.dialogs[1].text, "Main.\nPart.\n" + ShownHint);
}

// A control handed to the module directly need not belong to a window.
TEST(MWindowsModuleHelp, AControlOutsideAnyWindow)
{
  HelpFixture f("<window/>");
  MControl loose;
  loose.SetHelpMessage(MStringT<60>("Loose."));
  f.bed.Module->DoHelp(0, &loose);
  ASSERT_EQ(f.dialogs.size(), 1u);
  EXPECT_EQ(f.dialogs[0].text, "Loose.");
}
