// The combo edit: preset texts from definitions, the list opened by its button and by Up and Down (also read-only),
// choices through SetText without OnChange, an emptied list, and its six help hints.

#include "gui/controls/MComboEdit.h"

#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "gui/controls/MButton.h"
#include "gui/support/MGuiTestBed.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "support/MXmlText.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace
{
  std::string Text(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }

  struct Counter : MEventTarget
  {
    int Count = 0;
    void On(MOnNotifyParams&) { ++Count; }
  };

  // Menus never open here: the handler notes the titles of each one in shown and replies with
  // answer. -1 means that nothing was chosen, other values are the zero-based position in the
  // list.
  class ComboFixture : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      window = bed.MakeWindow(MVector2DT<int>(300, 60));
      previous = MPlatform::SetMenuHandler([this](std::string_view, std::vector<MPlatform::MenuEntry> const& entries) {
        shown.emplace_back();
        for (auto const& e : entries)
          shown.back().push_back(e.Title);
        return answer;
      });
    }
    // The handler holds this fixture's address, so it has to be taken out before the fixture dies.
    void TearDown() override { MPlatform::SetMenuHandler(std::move(previous)); }
    MComboEdit& Combo(char const* xml)
    {
      auto* combo = new MComboEdit(*window, MStringT<60>("Combo"), MStringT<60>());
      auto def = MTest::ParseXml(xml);
      combo->LoadDefinition(*def);
      // Added after the definition is loaded, so a change sent while loading would not be counted.
      combo->OnChange.Add(&changes, &Counter::On);
      return *combo;
    }
    MSystemEventParams Key(int kind, int code)
    {
      MSystemEventParams p;
      p.Kind = kind;
      p.KeyCode = code;
      return p;
    }
    MGuiTestBed bed;
    std::unique_ptr<MControl> window;
    MPlatform::MenuHandler previous;
    std::vector<std::vector<std::string>> shown;
    long long answer = -1;
    Counter changes;
  };
}

TEST_F(ComboFixture, TheDefinitionFillsTheListAndAChoiceSetsTheText)
{
  // The element "other" takes no place in the list, so "Three" is at position 2, the answer used
  // for it below.
  MComboEdit& combo = Combo("<comboedit text=\"Two\"><items><item text=\"One\"/><item text=\"Two\"/>"
                            "<other text=\"skipped\"/><item text=\"Three\"/></items></comboedit>");
  EXPECT_EQ(Text(combo.GetMenuButton().GetID()), "Menu");
  answer = -1;
  combo.GetMenuButton().Click();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0], (std::vector<std::string>{"One", "Two", "Three"}));
  EXPECT_EQ(Text(combo.GetText()), "Two") << "no choice leaves the text";

  // The selection serves as a marker: it survives when the chosen text equals the current one and
  // is dropped when a different text is set.
  combo.SetSelection(0, 3);
  answer = 1;
  combo.ShowMenu();
  EXPECT_EQ(combo.GetSelectionEnd(), 3) << "choosing the current text changes nothing";
  answer = 2;
  combo.ShowMenu();
  EXPECT_EQ(Text(combo.GetText()), "Three");
  EXPECT_EQ(combo.GetSelectionEnd(), -1) << "another text drops the selection";
  // OnChange could still be waiting in the queue, so it is pumped before the zero is trusted.
  bed.Drain();
  EXPECT_EQ(changes.Count, 0) << "a choice sends no OnChange";

  combo.SetList(MStringList());
  // Position 0 does not exist in an empty list, so the answer must leave the text alone. The menu
  // is still asked for: otherwise shown.back() would be the earlier list of three.
  answer = 0;
  combo.ShowMenu();
  EXPECT_TRUE(shown.back().empty()) << "an empty list has no entries";
  EXPECT_EQ(Text(combo.GetText()), "Three");
}

TEST_F(ComboFixture, UpAndDownOpenTheListEvenReadOnly)
{
  MComboEdit& combo = Combo("<comboedit readonly=\"1\"><items><item text=\"A\"/></items></comboedit>");
  // The first argument is the kind of event, 13 for a press and 14 for a release, and the second
  // is the arrow key. All three events are handled, but only the two presses open the list.
  EXPECT_EQ(combo.Event(Key(13, MSystemEventParams::KeyDown)), 1);
  EXPECT_EQ(combo.Event(Key(14, MSystemEventParams::KeyDown)), 1);
  EXPECT_EQ(combo.Event(Key(13, MSystemEventParams::KeyUp)), 1);
  EXPECT_EQ(shown.size(), 2u);
  // The Space key types a blank in an editable one.
  MComboEdit& editable = Combo("<comboedit text=\"a\" cursorpos=\"1\"/>");
  MSystemEventParams space;
  space.Kind = 15;
  space.Character = ' ';
  editable.Event(space);
  EXPECT_EQ(Text(editable.GetText()), "a ");
  EXPECT_TRUE(editable.GetList().IsEmpty()) << "a definition without \"items\" leaves the list empty";
}

TEST_F(ComboFixture, AnItemWithoutTextIsRefused)
{
  try
  {
    // The error comes out of LoadDefinition inside Combo, so no combo is returned and the listener
    // is not added.
    Combo("<comboedit><items><item/></items></comboedit>");
    ADD_FAILURE() << "no exception";
  }
  catch (MException const& e)
  {
    EXPECT_EQ(Text(e.GetMessage()), "Could not find required attribute (text).");
  }
}

TEST_F(ComboFixture, HelpHasTheFieldsFiveHintsAndOneMore)
{
  MComboEdit& combo = Combo("<comboedit/>");
  MXmlItem help;
  combo.GetHelpInfo(help);
  EXPECT_EQ(Text(help.GetAttribute("controlname", MStringT<60>())), "Combo-edit");
  EXPECT_EQ(Text(help.GetAttribute("control", MStringT<60>())),
            "Combo-edit control is editable like a normal editor, however you can use button located on the "
            "right-hand side to show a menu containing the predefined values.");
  std::vector<std::string> hints;
  for (MXmlItem const* sub = help.GetSubItems().GetFirst(); sub; sub = sub->GetNext())
    hints.push_back(Text(sub->GetValue().GetString()));
  // Stops the test before hints[4] and hints[5] are read if there are fewer entries.
  ASSERT_EQ(hints.size(), 6u);
  EXPECT_EQ(hints[4], "<control>Ctrl+Tab</control> inserts a tabulation character. This combination is provided "
                      "because the Tab key alone moves the keyboard focus to the next control.");
  EXPECT_EQ(hints[5], "<control>Up, Down or Space key</control> or a click on the button shows the menu.");
}

TEST_F(ComboFixture, TheLoaderMakesComboEdits)
{
  auto def = MTest::ParseXml("<window><comboedit text=\"x\"><items><item text=\"y\"/></items></comboedit></window>");
  // Here the window's own loader picks the class from the element name, whereas Combo makes the
  // control itself and only loads its attributes.
  window->LoadDefinition(*def);
  ASSERT_EQ(window->GetChildCount(), 1);
  auto* combo = dynamic_cast<MComboEdit*>(&window->GetChild(0));
  ASSERT_NE(combo, nullptr);
  EXPECT_EQ(combo->GetList().GetCount(), 1);
  EXPECT_EQ(Text(combo->GetText()), "x");
}
