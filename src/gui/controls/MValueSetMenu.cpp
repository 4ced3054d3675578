/*
 * Lets the user pick one of a value's available settings from a button grid, a window of grouped
 * columns or a plain list menu. ShowValueSetMenu chooses the form, collects the contents and runs
 * it modally; the string functions before it find group keys and plan the columns without touching
 * any control. The two window forms return the value index plus 100 to ApplyValueSetChoice, while
 * the list menu carries the bare index to ShowValueSetMenuHandler. Both then set the value, run
 * the change handler and initialize the control, in that order.
 */
#include "gui/controls/MValueSetMenu.h"

#include "gui/MLayout.h"
#include "gui/controls/MButton.h"
#include "gui/controls/MControlValue.h"
#include "gui/controls/MSpacer.h"
#include "gui/controls/MStatic.h"
#include "gui/controls/MWindowMenu.h"
#include "kernel/strings/MStringUtf8.h"
#include "values/MValue.h"

#include <cmath>
#include <memory>

namespace
{
  std::string Utf8(MStringT<60> const& text) { return MStringDetail::EncodeUtf8(text); }
  MStringT<60> Text(std::string const& text) { return MStringDetail::DecodeUtf8Lenient(text.data(), text.size()); }

  std::string Trim(std::string const& s)
  {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r' || s[b] == '\n'))
      ++b;
    // The e > b bound keeps the scan from passing b, so a text of blanks alone yields an empty
    // string.
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r' || s[e - 1] == '\n'))
      --e;
    return s.substr(b, e - b);
  }

  bool HasImageOrMarkup(MContent const& content)
  {
    return !content.IsEmpty() && (content.GetKind() & (MContent::HasImage | MContent::HasSTMLFlag)) != 0;
  }

  /// The index of the value's current value among its n available ones.
  int CurrentIndex(MValue const& value, int count)
  {
    if (count < 2)
      return 0;
    // Treats the values as evenly spread over the ratio: with 5 values, ratio 0.5 gives 4 × 0.5 =
    // 2, the third one.
    double const position = std::nearbyint(double(count - 1) * value.GetRatio());
    // Written as a negation so that NaN also lands on index 0 and never reaches the cast to int.
    if (!(position > 0))
      return 0;
    return position >= double(count - 1) ? count - 1 : int(position);
  }

  /// A separator column: an 8 × 8 spacer that takes no extra space.
  void AddSpacer(MControl& window, MLayout& column)
  {
    column.Add(*new MSpacer(window, MStringT<60>(), MVector2DT<int>(8, 8), MVector2DT<int>(0, 0)));
  }
} // namespace

namespace MValueSetMenu
{
  bool IsShown(MContent const& content)
  {
    if (content.IsEmpty())
      return false;
    // An image or markup is enough to be shown, even when the text is empty.
    return HasImageOrMarkup(content) || !content.GetText().IsEmpty();
  }

  std::string KeyOf(std::string const& text)
  {
    // "Bass 1" gives "Bass" and "Init" gives itself. A text that starts with a space is returned
    // whole, since its key would otherwise be empty.
    std::size_t const space = text.find(' ');
    if (space == std::string::npos || space == 0)
      return text;
    return text.substr(0, space);
  }

  bool SplitSection(std::string const& text, std::string& section, std::string& name)
  {
    // Only the first marker splits; later ones stay in the name. Without a marker both outputs are
    // left untouched.
    std::size_t const marker = text.find(SectionMarker);
    if (marker == std::string::npos)
      return false;
    section = Trim(text.substr(0, marker));
    // The 3 skips the marker itself and has to match the length of SectionMarker.
    name = Trim(text.substr(marker + 3));
    return true;
  }

  bool HasRunOfFive(std::vector<std::string> const& keys)
  {
    int run = 1;
    for (std::size_t i = 1; i < keys.size(); ++i)
    {
      // Only neighbours count, and an empty key restarts the run at 1. Five equal keys in a row
      // reach 5 at the fifth; four followed by a different key drop back to 1.
      run = !keys[i].empty() && keys[i] == keys[i - 1] ? run + 1 : 1;
      if (run >= 5)
        return true;
    }
    return false;
  }

  // Unsectioned, "Bass 1", "Bass 2", "Lead 1 soft", "Pad 1", "Pad 2" become a "Bass" column with
  // "1" and "2", a column without heading holding "Lead 1 soft", and a "Pad" column with "1" and
  // "2", with a separator between neighbouring columns.
  std::vector<Column> PlanColumns(std::vector<Entry> const& entries, bool sectioned)
  {
    std::vector<Column> columns;
    std::string previous; // the key the previous entry was placed with
    int group = 0;        // entries placed under the current column's key
    std::size_t const n = entries.size();
    for (std::size_t j = 0; j < n; ++j)
    {
      std::string key = entries[j].Key;
      bool const last = j + 1 == n;
      std::string const next = last ? std::string() : entries[j + 1].Key;
      auto startColumn = [&] {
        // The lambda works on the loop's own key by reference. Clearing it therefore also prevents
        // the text cut below and leaves an empty previous key for the next entry.
        Column column;
        // Not sectioned, a key its next entry does not share opens no group: an empty heading, the key unused.
        if (!sectioned && !last && next != key)
          key.clear();
        column.Heading = key;
        columns.push_back(column);
        group = 1;
      };
      // A new column starts when the current group has more than one entry or the next entry
      // shares this key; a sectioned set starts one at every change of key. Two unsectioned empty
      // keys never count as one group.
      if (j == 0)
        startColumn();
      else if (key == previous && (sectioned || !key.empty()))
        ++group;
      else if (sectioned || group > 1 || (!last && !key.empty() && key == next))
      {
        columns.push_back(Column{true, std::string(), {}});
        startColumn();
      }
      else
        key.clear(); // a lone entry joins the current column as it is
      Button button{entries[j].Index, entries[j].Text};
      // "Key Name": the key is cut off where a capital letter or a digit follows it and its space. The text is
      // checked for its length first: a text that is the key and a blank has nothing after it.
      std::size_t const cut = key.size() + 1;
      if (!sectioned && !key.empty() && entries[j].PlainText && button.Text.size() > cut)
      {
        // The length test above keeps this index in range. For "Bass 2" the cut is 5 and the
        // character '2', so "2" remains; "Bass drum" has a lower-case letter there and stays
        // whole.
        char const c = button.Text[cut];
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
          button.Text = button.Text.substr(cut);
      }
      // Every entry adds exactly one button, in entry order; ShowValueSetMenu depends on this when
      // it walks its contents alongside the buttons.
      columns.back().Buttons.push_back(button);
      previous = key;
    }
    return columns;
  }
} // namespace MValueSetMenu

bool MControlValue::ShowValueSetMenu()
{
  MValue* value = m_value;
  if (!value || !GetOption(Option::ValueSetMenu))
    return false;
  int const count = value->GetAvailableValueCount();
  int const columns = value->GetOptimalColumnCount();
  int const current = CurrentIndex(*value, count);
  MStringT<60> const windowName = Utf8(GetName()).append("Menu").c_str();

  // The button grid: rows of `columns` buttons, run modally.
  if (columns > 0)
  {
    // The inner block destroys the window before the choice is applied, so change handlers run
    // after it is gone.
    int result;
    {
      auto window = std::make_unique<MWindowMenu>(*this, windowName);
      MLayout* row = nullptr;
      int placed = 0;
      for (int i = 0; i < count; ++i)
      {
        MContent const content = value->GetAvailableValueContent(i);
        if (!MValueSetMenu::IsShown(content))
          continue;
        // Counts placed buttons, not values, so hidden values leave no gaps. The first placed
        // button always opens a row, so row is set before its first use.
        if (placed % columns == 0)
          row = &MLayoutSide::Create(*window, MSide::Top);
        auto* button = new MButton(*window, MStringT<60>(std::to_string(i).c_str()), content);
        // The offset keeps choices apart from results below 100: value 0 returns 100, which
        // ApplyValueSetChoice turns back into 0.
        button->ModalValue = i + 100;
        button->ControlType = MControlType::Nobackground;
        row->Add(*button);
        button->DetectMinimalSize();
        ++placed;
      }
      result = window->ExecuteModal();
    }
    return ApplyValueSetChoice(result);
  }

  // The entries in value order, the current one marked; a section marker anywhere offers every value.
  std::vector<MContent> entries;
  // Translates a position among the shown entries into a value index: if value 1 of 0, 1 and 2 is
  // hidden, the map holds 0 and 2.
  std::vector<int> indexMap;
  std::vector<std::string> keys;
  bool sectioned = false;
  for (int i = 0; i < count && !sectioned; ++i)
  {
    MContent content = value->GetAvailableValueContent(i);
    if (!MValueSetMenu::IsShown(content))
      continue;
    if (i == current)
    {
      content.SetFont(MStdFont::Bold);
      content.SetTextColor(MStdColor::Red);
    }
    std::string const text = Utf8(content.GetText());
    entries.push_back(content);
    indexMap.push_back(i);
    if (text.find(MValueSetMenu::SectionMarker) != std::string::npos)
    {
      sectioned = true;
      break;
    }
    keys.push_back(MValueSetMenu::KeyOf(text));
  }
  if (sectioned)
  {
    // The partial collection is dropped. The map becomes the identity over all values, so a
    // position in the loop below is already the value index.
    entries.clear();
    keys.clear();
    indexMap.clear();
    for (int i = 0; i < count; ++i)
      indexMap.push_back(i);
  }

  // A sectioned set qualifies at any size; otherwise it takes at least 20 entries and five
  // neighbours with the same key.
  if (GetOption(Option::WindowMenu) && (sectioned || (entries.size() >= 20 && MValueSetMenu::HasRunOfFive(keys))))
  {
    // The column window.
    std::vector<MValueSetMenu::Entry> plan;
    std::vector<MContent> shown;
    int const n = sectioned ? count : int(entries.size());
    for (int j = 0; j < n; ++j)
    {
      MValueSetMenu::Entry entry;
      entry.Index = j;
      MContent content;
      if (sectioned)
      {
        content = value->GetAvailableValueContent(j);
        std::string const text = Utf8(content.GetText());
        // Skips only this value: Index keeps the loop position, so the later lookup still fits,
        // and plan and shown stay parallel because both are appended together.
        if (text.empty())
          continue;
        std::string section, name;
        if (MValueSetMenu::SplitSection(text, section, name))
        {
          content.SetTextValue(Text(name));
          entry.Key = section;
          entry.Text = name;
        }
        else
          entry.Text = text;
      }
      else
      {
        content = entries[std::size_t(j)];
        entry.Key = keys[std::size_t(j)];
        entry.Text = Utf8(content.GetText());
      }
      entry.PlainText = !HasImageOrMarkup(content);
      plan.push_back(entry);
      shown.push_back(content);
    }
    std::vector<MValueSetMenu::Column> const layout = MValueSetMenu::PlanColumns(plan, sectioned);
    int result;
    {
      auto window = std::make_unique<MWindowMenu>(*this, windowName);
      std::size_t k = 0; // the plan's entry of the next button
      for (MValueSetMenu::Column const& c : layout)
      {
        MLayout& column = MLayoutSide::Create(*window, MSide::Left);
        if (c.Separator)
        {
          AddSpacer(*window, column);
          continue;
        }
        auto* heading = new MStatic(*window, MStringT<60>(), MStatic::SingleLine());
        heading->SetContent(MContent(Text(c.Heading), MStatic::SingleLine()));
        heading->Placement = 0; // "center,center"
        heading->LayoutBorder.x = 10;
        heading->Font = MStdFont::Large2;
        heading->LayoutRatio = MVector2DT<int>(0, 0);
        column.Add(*heading);
        AddSpacer(*window, column);
        for (MValueSetMenu::Button const& b : c.Buttons)
        {
          // Advances for buttons only; separators and headings have no entry in shown, so counting
          // them would pair buttons with the wrong content.
          MContent content = shown[k++];
          if (Utf8(content.GetText()) != b.Text)
            content.SetTextValue(Text(b.Text));
          auto* button = new MButton(*window, MStringT<60>(std::to_string(b.Index).c_str()), content);
          button->ControlType = MControlType::Nobackground;
          button->MinClientSizeY = 20;
          // Index is a position in the collection, so it goes through the map first: position 3
          // standing for value 5 gives 105.
          button->ModalValue = indexMap[std::size_t(b.Index)] + 100;
          column.Add(*button);
        }
      }
      result = window->ExecuteModal();
    }
    return ApplyValueSetChoice(result);
  }

  // A sectioned set without its window: every value that shows something, with its whole text (the collection
  // stopped at the first marker).
  if (sectioned)
  {
    // The identity map is rebuilt to match the entries, because hidden values are left out of the
    // list again.
    indexMap.clear();
    for (int i = 0; i < count; ++i)
    {
      MContent content = value->GetAvailableValueContent(i);
      if (!MValueSetMenu::IsShown(content))
        continue;
      entries.push_back(content);
      indexMap.push_back(i);
    }
  }

  // The list menu: kept until the next one or the control's end; its choice is applied when it closes.
  auto menu = std::make_unique<MValueSetListMenu>(*this, MStringT<60>());
  for (std::size_t k = 0; k < entries.size(); ++k)
  {
    auto item = std::make_unique<MMenuItem>(entries[k].GetText(), MStringT<60>(), MStdIcon::Enum(0), indexMap[k]);
    item->Icon = -1;
    menu->Add(item.release());
  }
  menu->Entries = entries;
  // Integer division: up to 63 entries give 1 column, 64 give 2 and 100 give 3.
  if (entries.size() > 32)
    menu->ColumnCount = int(entries.size() / 32);
  // The earlier menu is freed just before its pointer is replaced. The new one has to outlive
  // DoModal, since the handler reads the choice from it.
  delete m_valueSetMenu;
  m_valueSetMenu = menu.release();
  m_valueSetMenu->DoModal();
  return ShowValueSetMenuHandler();
}

bool MControlValue::ShowValueSetMenuHandler()
{
  if (!m_valueSetMenu || !m_value)
    return false;
  long long const chosen = m_valueSetMenu->GetChosen();
  // Item ids are plain value indices, so 0 is a valid choice and only a negative number means that
  // nothing was chosen.
  if (chosen < 0)
    return false;
  bool const changed = m_value->SetAvailableValue(int(chosen));
  // Runs even when the chosen value was already set; the return value alone tells whether it
  // changed.
  ExecuteOnChangeImmediately();
  Initialize();
  return changed;
}

bool MControlValue::ApplyValueSetChoice(int result)
{
  // Results below 100 carry no value index, so the value stays untouched and no handler runs.
  if (result < 100 || !m_value)
    return false;
  bool const changed = m_value->SetAvailableValue(result - 100);
  ExecuteOnChangeImmediately();
  Initialize();
  return changed;
}
