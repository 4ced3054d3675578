// The value-set menu: the button grid, the column window (sections, or runs of five equal first words in 20 or more
// entries, grouped as Python groups them) and the list menu (one column per 32 entries), the current entry marked,
// and a choice applied once; closing without one changes and fires nothing.
#include "gui/controls/MValueSetMenu.h"

#include "gui/MLayout.h"
#include "gui/controls/MButton.h"
#include "gui/controls/MControlValue.h"
#include "gui/controls/MSpacer.h"
#include "gui/controls/MStatic.h"
#include "platform/windowsystem/MPlatformModalLoop.h"
#include "support/MPythonOracle.h"
#include "MValueControlsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <sstream>

namespace
{
  std::string Utf8(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }

  /// A window holding a value control over a recording value with the given texts.
  struct Scene
  {
    Scene(MGuiTestBed& b, std::vector<std::string> texts, int columns = 0) : bed(b)
    {
      value.Count = int(texts.size());
      value.Texts = std::move(texts);
      value.Columns = columns;
      value.SetListFlag(true);
      window = bed.MakeWindow({300, 100});
      control = new MControlValue(*window, MStringT<60>("Picker"), &value);
      control->OnChange.Add(&changes, &MChangeCounter::On);
      bed.AnswerMenus({});
    }
    MGuiTestBed& bed;
    MStepValue value;
    std::unique_ptr<MControl> window;
    MControlValue* control = nullptr;
    MChangeCounter changes;
  };

  /// What a pop-up window of the menu held: per layout, its controls as "heading:Text", "spacer" and
  /// "button Name:Text" (with "*" for a bold red content).
  using Shape = std::vector<std::vector<std::string>>;

  Shape ShapeOf(MControl& window)
  {
    Shape shape;
    for (auto const& layout : window.GetLayouts())
    {
      std::vector<std::string> row;
      for (int i = 0; i < layout->GetCount(); ++i)
      {
        MControl& c = layout->GetControl(i);
        if (auto* button = dynamic_cast<MButton*>(&c))
        {
          MContent const& content = button->GetContent();
          bool const marked = content.GetFont() == MStdFont::Bold && content.GetTextColor() == MStdColor::Red;
          row.push_back("button " + Utf8(c.GetName()) + ":" + Utf8(content.GetText()) + (marked ? "*" : ""));
        }
        else if (auto* heading = dynamic_cast<MStatic*>(&c))
          row.push_back("heading:" + Utf8(heading->GetContent().GetText()));
        else if (dynamic_cast<MSpacer*>(&c))
          row.push_back("spacer");
      }
      shape.push_back(row);
    }
    return shape;
  }

  /// Runs while the menu's window is modal: records its shape, saves a picture when asked, and clicks the button
  /// named `click` (none for an empty name: the window closes without a choice).
  struct WindowScript
  {
    WindowScript(MGuiTestBed& b, MControl& owner, std::string name, std::string click, std::string picture) : bed(b)
    {
      previous = MPlatform::SetModalScript([this, &owner, name, click, picture](MPlatform::WindowId, int pass) {
        if (pass > 0)
          return false;
        // The menu's window is owned by the value control's window.
        MControl* window = nullptr;
        for (MControl* owned : owner.GetOwnedWindows())
          if (Utf8(owned->GetName()) == name)
            window = owned;
        if (!window)
          return false;
        ++runs;
        shape = ShapeOf(*window);
        window->Invalidate();
        bed.Paint(*window);
        bed.SaveScreenshotIfAsked(*window, picture);
        for (int i = 0; i < window->GetChildCount(); ++i)
          if (auto* button = dynamic_cast<MButton*>(&window->GetChild(i)); button && Utf8(button->GetName()) == click)
          {
            button->Click();
            return true;
          }
        return false;
      });
    }
    ~WindowScript() { MPlatform::SetModalScript(previous); }
    MGuiTestBed& bed;
    MPlatform::ModalScript previous;
    Shape shape;
    int runs = 0;
  };

  std::vector<std::string> Numbered(int n, std::function<std::string(int)> text)
  {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
      out.push_back(text(i));
    return out;
  }
} // namespace

TEST(MValueSetMenu, SevenValuesInThreeColumnsMakeRowsOfThreeThreeAndOneAndTheFifthSelectsFour)
{
  MGuiTestBed bed;
  Scene s(bed, Numbered(7, [](int i) { return "v" + std::to_string(i); }), 3);
  WindowScript script(bed, *s.window, "PickerMenu", "4", "value_set_grid");
  EXPECT_TRUE(s.control->ShowValueSetMenu());
  EXPECT_EQ(script.runs, 1);
  EXPECT_EQ(script.shape, (Shape{{"button 0:v0", "button 1:v1", "button 2:v2"},
                                 {"button 3:v3", "button 4:v4", "button 5:v5"},
                                 {"button 6:v6"}}));
  EXPECT_EQ(s.value.Chosen, std::vector<int>{4});
  EXPECT_EQ(s.changes.Count, 1);
  // Closed without a choice: nothing changes and nothing is reported.
  WindowScript none(bed, *s.window, "PickerMenu", "", "value_set_grid_none");
  EXPECT_FALSE(s.control->ShowValueSetMenu());
  EXPECT_EQ(none.runs, 1);
  EXPECT_EQ(s.value.Chosen.size(), 1u);
  EXPECT_EQ(s.changes.Count, 1);
  // Entries that show nothing get no button, and the rows count the placed buttons.
  s.value.Texts = {"a", "", "b", "", "c", "d"};
  s.value.Count = 6;
  s.value.Columns = 2;
  WindowScript skip(bed, *s.window, "PickerMenu", "", "value_set_grid_skip");
  s.control->ShowValueSetMenu();
  EXPECT_EQ(skip.shape, (Shape{{"button 0:a", "button 2:b"}, {"button 4:c", "button 5:d"}}));
}

TEST(MValueSetMenu, TheListMenuMarksTheCurrentEntryAndAppliesAChoiceOnce)
{
  MGuiTestBed bed;
  Scene s(bed, {"Low", "Mid", "High"});
  s.value.Position = 500; // ratio 0.5: entry 1 is current
  bed.AnswerMenus({2});
  EXPECT_TRUE(s.control->ShowValueSetMenu());
  ASSERT_NE(s.control->GetValueSetListMenu(), nullptr);
  MValueSetListMenu const& menu = *s.control->GetValueSetListMenu();
  EXPECT_EQ(Utf8(menu.GetName()), "");
  ASSERT_EQ(menu.GetCount(), 3);
  EXPECT_EQ(menu.GetItem(2).Id, 2);
  ASSERT_EQ(menu.Entries.size(), 3u);
  EXPECT_EQ(menu.Entries[1].GetFont(), MStdFont::Bold);
  EXPECT_EQ(menu.Entries[1].GetTextColor(), MStdColor::Red);
  EXPECT_NE(menu.Entries[0].GetFont(), MStdFont::Bold);
  EXPECT_EQ(menu.ColumnCount, 1);
  EXPECT_EQ(s.value.Chosen, std::vector<int>{2});
  EXPECT_EQ(s.changes.Count, 1);
  // The value's own content keeps its look: the mark went to a private copy.
  EXPECT_NE(s.value.GetAvailableValueContent(1).GetFont(), MStdFont::Bold);

  // Closing without a choice changes and fires nothing; a new menu replaces the old one.
  bed.AnswerMenus({});
  EXPECT_FALSE(s.control->ShowValueSetMenu());
  EXPECT_EQ(s.value.Chosen.size(), 1u);
  EXPECT_EQ(s.changes.Count, 1);

  // A value of no available values shows an empty menu; switched off or without a value nothing opens.
  s.value.Count = 0;
  std::size_t const menus = bed.MenuTitles.size();
  s.control->ShowValueSetMenu();
  EXPECT_EQ(bed.MenuTitles.size(), menus + 1);
  EXPECT_EQ(s.control->GetValueSetListMenu()->GetCount(), 0);
  s.control->SetOption(MControlValue::Option::ValueSetMenu, false);
  s.control->ShowValueSetMenu();
  s.control->SetOption(MControlValue::Option::ValueSetMenu, true);
  s.control->SetValues(nullptr);
  s.control->ShowValueSetMenu();
  EXPECT_EQ(bed.MenuTitles.size(), menus + 1);

  // Texts that are all empty offer nothing.
  s.control->SetValues(&s.value);
  s.value.Texts = {"", "", ""};
  s.value.Count = 3;
  s.control->ShowValueSetMenu();
  EXPECT_EQ(s.control->GetValueSetListMenu()->GetCount(), 0);
}

TEST(MValueSetMenu, LongListsTakeAColumnPer32Entries)
{
  for (auto [n, columns] : std::vector<std::pair<int, int>>{{32, 1}, {33, 1}, {40, 1}, {64, 2}, {70, 2}, {100, 3}})
  {
    MGuiTestBed bed;
    Scene s(bed, Numbered(n, [](int i) { return "Entry" + std::to_string(i); }));
    s.control->ShowValueSetMenu();
    ASSERT_NE(s.control->GetValueSetListMenu(), nullptr);
    EXPECT_EQ(s.control->GetValueSetListMenu()->GetCount(), n);
    EXPECT_EQ(s.control->GetValueSetListMenu()->ColumnCount, columns) << n;
  }
}

TEST(MValueSetMenu, SectionsMakeColumnsUnderTheirHeadingsWithSeparatorsAndOfferEveryValue)
{
  MGuiTestBed bed;
  Scene s(bed, {"A # name 1", "A # name 2", "B # name 3"});
  s.value.Position = 0; // the current entry is not marked in a sectioned window
  WindowScript script(bed, *s.window, "PickerMenu", "2", "value_set_sections");
  s.control->ShowValueSetMenu();
  EXPECT_EQ(script.shape, (Shape{{"heading:A", "spacer", "button 0:name 1", "button 1:name 2"},
                                 {"spacer"},
                                 {"heading:B", "spacer", "button 2:name 3"}}));
  EXPECT_EQ(s.value.Chosen, std::vector<int>{2});

  // One marker is enough: the values before and after it are all offered, unmarked ones under an empty heading.
  s.value.Texts = {"plain", "other", "X # marked", "", "last"};
  s.value.Count = 5;
  WindowScript mixed(bed, *s.window, "PickerMenu", "", "value_set_mixed_sections");
  s.control->ShowValueSetMenu();
  EXPECT_EQ(mixed.shape, (Shape{{"heading:", "spacer", "button 0:plain", "button 1:other"},
                                {"spacer"},
                                {"heading:X", "spacer", "button 2:marked"},
                                {"spacer"},
                                {"heading:", "spacer", "button 4:last"}}));
  // The window menu switched off: the list menu of every value that shows something, with its whole text.
  s.control->SetOption(MControlValue::Option::WindowMenu, false);
  WindowScript off(bed, *s.window, "PickerMenu", "", "unused");
  s.control->ShowValueSetMenu();
  EXPECT_EQ(off.runs, 0);
  ASSERT_EQ(s.control->GetValueSetListMenu()->GetCount(), 4);
  EXPECT_EQ(Utf8(s.control->GetValueSetListMenu()->GetItem(2).Title), "X # marked");
  EXPECT_EQ(s.control->GetValueSetListMenu()->GetItem(3).Id, 4);
}

TEST(MValueSetMenu, RunsOfFiveEqualFirstWordsInTwentyOrMoreEntriesUseTheColumnWindow)
{
  auto texts = [](int n, int run) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i)
      out.push_back(i < run ? "Saw " + std::to_string(i + 1) : "Other" + std::to_string(i));
    return out;
  };
  struct Case
  {
    int N;
    int Run;
    bool Window;
  };
  for (Case const& c : std::vector<Case>{{19, 5, false}, {19, 19, false}, {20, 5, true}, {25, 5, true}, {25, 4, false}})
  {
    MGuiTestBed bed;
    Scene s(bed, texts(c.N, c.Run));
    s.value.Position = 0;
    WindowScript script(bed, *s.window, "PickerMenu", "", "value_set_run");
    s.control->ShowValueSetMenu();
    EXPECT_EQ(script.runs, c.Window ? 1 : 0) << c.N << " " << c.Run;
    if (c.Window)
    {
      // "Saw 1" … under "Saw", the key cut off before the digit; the current entry (0) is marked; the lone
      // entries after a separator under an empty heading with their full texts.
      ASSERT_GE(script.shape.size(), 3u);
      EXPECT_EQ(script.shape[0][0], "heading:Saw");
      EXPECT_EQ(script.shape[0][2], "button 0:1*");
      EXPECT_EQ(script.shape[0][6], "button 4:5");
      EXPECT_EQ(script.shape[1], std::vector<std::string>{"spacer"});
      EXPECT_EQ(script.shape[2][0], "heading:");
      EXPECT_EQ(script.shape[2][2], "button 5:Other5");
      EXPECT_EQ(script.shape.size(), 3u);
    }
  }
}

// The grouping rule over tables of first words, against Python: which sets use the column window and how their
// entries fall into columns (a heading per run, lone entries together under an empty heading, separators).
TEST(MValueSetMenu, ColumnGroupingAgreesWithPython)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured()) << "no oracle interpreter";
  std::vector<std::vector<std::string>> const tables = {
      {"Saw A", "Saw B", "Saw C", "Saw D", "Saw E", "Sine"},
      {"x", "Saw A", "Saw B", "Saw C", "Saw D", "Saw E", "y", "z", "Pad 1", "Pad 2", "q"},
      {"Osc ", "Osc 1", "Osc a", "Osc Z", "Osc 9", "Lone"},
      {"a", "b", "c", "d", "e"},
      {"Lead 1", "Lead 2", "Bass 1", "Bass 2", "Bass 3", "Keys", "Lead 3", "Lead 4"},
      {" lead", " lead", "two words", "two words", "two x", "two y", "two z"},
      {"K 1", "K 2", "K 3", "K 4", "L", "L", "M 1", "M 1", "M 1", "M 1", "M 1", "N"},
  };
  std::string input;
  for (auto const& table : tables)
  {
    for (std::size_t i = 0; i < table.size(); ++i)
      input += (i ? "\t" : "") + table[i];
    input += "\n";
  }
  MPythonOracle oracle = MPythonOracle::Inline(
      "import sys\n"
      "def key(t):\n"
      "  i = t.find(' ')\n"
      "  return t if i <= 0 else t[:i]\n"
      "for line in sys.stdin.read().split('\\n'):\n"
      "  if not line: continue\n"
      "  texts = line.split('\\t'); n = len(texts); keys = [key(t) for t in texts]\n"
      "  run = any(keys[i] and all(keys[i+k] == keys[i] for k in range(5)) for i in range(n - 4))\n"
      "  cols, prev, group = [], None, 0\n"
      "  for j in range(n):\n"
      "    k = keys[j]; last = j == n - 1; nxt = None if last else keys[j + 1]\n"
      "    def start(k):\n"
      "      global group\n"
      "      if not last and nxt != k: k = ''\n"
      "      cols.append([k]); group = 1\n"
      "      return k\n"
      "    if j == 0: k = start(k)\n"
      "    elif k == prev and k: group += 1\n"
      "    elif group > 1 or (not last and k and k == nxt):\n"
      "      cols.append(['|']); k = start(k)\n"
      "    else: k = ''\n"
      "    t = texts[j]\n"
      "    if k and len(t) > len(k) + 1 and (t[len(k) + 1].isdigit() or 'A' <= t[len(k) + 1] <= 'Z'):\n"
      "      t = t[len(k) + 1:]\n"
      "    cols[-1].append(t); prev = k\n"
      "  print(('1' if run else '0') + '\\t' + '\\t'.join('/'.join(c) for c in cols))\n");
  oracle.Input(input);
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream lines(oracle.Output());
  for (auto const& table : tables)
  {
    std::string expected;
    std::getline(lines, expected);
    std::vector<MValueSetMenu::Entry> entries;
    std::vector<std::string> keys;
    for (std::size_t i = 0; i < table.size(); ++i)
    {
      keys.push_back(MValueSetMenu::KeyOf(table[i]));
      entries.push_back(MValueSetMenu::Entry{int(i), keys.back(), table[i], true});
    }
    std::string got = MValueSetMenu::HasRunOfFive(keys) ? "1" : "0";
    for (MValueSetMenu::Column const& c : MValueSetMenu::PlanColumns(entries, false))
    {
      got += "\t" + (c.Separator ? std::string("|") : c.Heading);
      for (MValueSetMenu::Button const& b : c.Buttons)
        got += "/" + b.Text;
    }
    EXPECT_EQ(got, expected) << table[0];
  }
}

TEST(MValueSetMenu, AKeyAndABlankAloneKeepsItsTextAndSplitsTrim)
{
  // "Osc " is its key "Osc" and a blank: nothing follows, so nothing is read past its end or cut.
  std::vector<MValueSetMenu::Entry> entries = {{0, "Osc", "Osc ", true}, {1, "Osc", "Osc 2", true},
                                               {2, "Osc", "Osc 3", false}};
  std::vector<MValueSetMenu::Column> const columns = MValueSetMenu::PlanColumns(entries, false);
  ASSERT_EQ(columns.size(), 1u);
  EXPECT_EQ(columns[0].Heading, "Osc");
  EXPECT_EQ(columns[0].Buttons[0].Text, "Osc ");
  EXPECT_EQ(columns[0].Buttons[1].Text, "2");
  EXPECT_EQ(columns[0].Buttons[2].Text, "Osc 3") << "an entry with an image keeps its text";
  std::string section, name;
  EXPECT_FALSE(MValueSetMenu::SplitSection("Drums#Kick", section, name)) << "the marker has a space each side";
  EXPECT_TRUE(MValueSetMenu::SplitSection(" Drums # Kick  ", section, name));
  EXPECT_EQ(section, "Drums");
  EXPECT_EQ(name, "Kick");
  EXPECT_EQ(MValueSetMenu::KeyOf(" lead"), " lead");
  EXPECT_EQ(MValueSetMenu::KeyOf("Pad"), "Pad");
}
