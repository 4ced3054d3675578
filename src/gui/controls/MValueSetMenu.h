#pragma once

// The value-set menu of value controls (MControlValue::ShowValueSetMenu): the user picks one of the value's
// available values. Three forms, chosen from the value and its texts:
// - a button grid (a pop-up window, rows of GetOptimalColumnCount buttons) when the value asks for one;
// - a column window (a pop-up window of columns under headings) when the texts are divided into sections by
//   " # " ("Section # name"), or a set of 20 or more entries has five neighbouring entries with the same first word;
// - a list menu otherwise (one column per 32 entries from 33 on), kept by the control until the next one.
// The current value's entry is bold and red (not in a sectioned window). Closing without a choice changes nothing.
//
// The planning of the forms is plain functions over the entries' texts, so it can be checked on its own.
//
// Threads: main thread only.

#include "gui/controls/MMenu.h"
#include "values/MContent.h"

#include <string>
#include <vector>

/// The list form: a menu whose entries keep the contents they show, and the column count of its list box.
class MValueSetListMenu : public MMenu
{
public:
  using MMenu::MMenu;
  /// The shown contents, entry by entry (the current one bold and red).
  std::vector<MContent> Entries;
  /// Entries / 32 with more than 32 entries, else 1.
  int ColumnCount = 1;
};

namespace MValueSetMenu
{
  /// The marker of sectioned texts: "section # name".
  constexpr char const* SectionMarker = " # ";

  /// Whether a content is shown in a menu: an image, mark-up or a text that is not empty.
  bool IsShown(MContent const& content);
  /// The grouping key of a text: up to its first space; the whole text without a space or when it starts with one.
  std::string KeyOf(std::string const& text);
  /// Splits "section # name" into its trimmed parts; false without the marker.
  bool SplitSection(std::string const& text, std::string& section, std::string& name);
  /// Whether `keys` hold five neighbouring equal keys that are not empty.
  bool HasRunOfFive(std::vector<std::string> const& keys);

  /// One entry of a column window: its number j (the button's name), its grouping key and its text (sectioned: the
  /// section and the name), and whether it shows a text alone (no image or mark-up), so its key may be cut off.
  struct Entry
  {
    int Index = 0;
    std::string Key;
    std::string Text;
    bool PlainText = true;
  };
  /// One button of a column window.
  struct Button
  {
    int Index = 0;
    std::string Text;
  };
  /// One column: a separator column (no heading, no buttons), or a heading over buttons.
  struct Column
  {
    bool Separator = false;
    std::string Heading;
    std::vector<Button> Buttons;
  };
  /// The columns of a column window over its entries, left to right. A run of entries with one key shares a
  /// column under that key (their texts lose the key where a capital or digit follows it); a lone entry stands in
  /// a column under an empty heading with the neighbouring lone entries; a separator column comes before each new
  /// column after a group or before a new group. Sectioned: one column per run of a section, separators between.
  std::vector<Column> PlanColumns(std::vector<Entry> const& entries, bool sectioned);
} // namespace MValueSetMenu
