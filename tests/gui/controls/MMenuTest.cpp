// Menus and dialogs over the modal layer: what a menu shows, the choice it keeps, answers that name no entry, and
// the styled help text's plain form.

#include "gui/MControl.h"
#include "gui/MSTML.h"
#include "gui/controls/MMenu.h"
#include "gui/dialogs/MDialogs.h"
#include "kernel/strings/MStringUtf8.h"
#include "platform/windowsystem/MPlatformModal.h"
#include "values/MContent.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Replaces the platform's menu and dialog handlers with lambdas, so that modal calls return
// scripted results and what would be shown can be compared. Each handler test puts the previous
// handler back at its end. The last test needs no handler: it loads styled text and compares both
// the markup it keeps and its plain form.
TEST(MMenu, ShowsItsEntriesAndKeepsTheChoice)
{
  std::vector<MPlatform::MenuEntry> seen;
  long long answer = 0;
  // The handler captures locals by reference, so it must not stay installed after the test. The
  // returned previous handler is kept for that reason.
  auto previous = MPlatform::SetMenuHandler(
      [&](std::string_view title, std::vector<MPlatform::MenuEntry> const& entries)
      {
        EXPECT_EQ(title, "Choices");
        seen = entries;
        return answer;
      });
  MControl owner;
  MMenuT<MList<MMenuItem, 0>> menu(owner, MStringT<60>("Choices"));
  EXPECT_EQ(menu.GetChosen(), -1);
  menu.Add(new MMenuItem(MStringT<60>("First"), MStringT<60>("The first one."), MStdIcon::Reset, 3));
  menu.AddSeparator();
  menu.Add(new MMenuItem(MStringT<60>("Second"), MStringT<60>(), MStdIcon::Help, 9));
  struct Case
  {
    // 4 and -7 belong to no entry and come back as -1. They follow valid choices in the same menu,
    // so a choice left from an earlier run would show.
    long long answer, chosen;
  } const cases[] = {{3, 3}, {9, 9}, {-1, -1}, {4, -1}, {-7, -1}};
  for (Case const& c : cases)
  {
    answer = c.answer;
    EXPECT_EQ(menu.DoModal(), c.chosen) << c.answer;
    EXPECT_EQ(menu.GetChosen(), c.chosen) << c.answer;
  }
  // The handler overwrites this list at each run, so it holds three entries and not three per run.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].Title, "First");
  EXPECT_EQ(seen[0].Description, "The first one.");
  EXPECT_EQ(seen[0].Icon, 116);
  EXPECT_TRUE(seen[1].Separator);
  EXPECT_EQ(seen[2].Icon, 30);
  // A separator carries id −1: an answer of −1 is never a separator's choice, and headless menus choose nothing.
  MPlatform::SetMenuHandler(nullptr);
  EXPECT_EQ(menu.DoModal(), -1);
  MPlatform::SetMenuHandler(std::move(previous));
}

TEST(MDialogs, InfoAndErrorReachTheModalLayer)
{
  std::vector<std::string> shown;
  auto previous = MPlatform::SetDialogHandler(
      [&](MPlatform::DialogRequest const& r)
      {
        shown.push_back(std::string(r.Kind) + "|" + std::string(r.Title) + "|" + std::string(r.Text));
        return 1;
      });
  MControl owner;
  MShowInfo(owner, MContent(MStringT<60>("Some help."), MContent::TextOptions()), MStringT<60>("Help"));
  MShowError(owner, MContent(MStringT<60>("Could not save."), MContent::TextOptions()), MStringT<60>());
  MShowError(owner, MContent(MStringT<60>("Could not save."), MContent::TextOptions()), MStringT<60>("Disk full."));
  // The third argument differs between the two calls. For MShowInfo it is the title, while
  // MShowError keeps the title "Error" and appends it as a second line, or adds nothing when it is
  // empty.
  EXPECT_EQ(shown, (std::vector<std::string>{"Info|Help|Some help.", "Error|Error|Could not save.",
                                             "Error|Error|Could not save.\nDisk full."}));
  MPlatform::SetDialogHandler(std::move(previous));
}

TEST(MSTML, KeepsItsTextAndGivesThePlainForm)
{
  struct Case
  {
    char const* markup;
    char const* plain;
  } const cases[] = {
      {"<tagset><name style=\"bold\"/></tagset><name>Mix</name> sets the share.", "Mix sets the share."},
      {"No tags at all", "No tags at all"},
      {"<tagset><name/>", ""}, // an unterminated tag set: the tags go, nothing else is there
      {"a &lt; b<br/>c", "a < b\nc"},
  };
  for (Case const& c : cases)
  {
    MSTML text;
    text.Load(MStringT<60>(c.markup));
    // Loading must not alter the source: GetText returns the markup unchanged, while the plain
    // form drops tags, decodes "&lt;" and turns the break into a newline.
    EXPECT_EQ(MStringDetail::EncodeUtf8(text.GetText()), c.markup);
    EXPECT_EQ(MStringDetail::EncodeUtf8(text.GetPlainText()), c.plain) << c.markup;
  }
}
