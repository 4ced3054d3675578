/*
 * Builds pop-up menus from rows and runs them through the platform's modal layer. Rows come from
 * Add, AddSeparator or LoadDefinition, which calls itself for nested menus. RunMenu copies the
 * rows into plain UTF-8 records, waits for a number from MPlatform::ShowMenu and looks up the row
 * carrying it. Choose then makes that row current, queues its OnClick and stores its number in
 * m_chosen, before OnClose is queued. A left release on a row reaches the same Choose and close
 * steps without the modal layer.
 */
#include "gui/controls/MMenu.h"

#include "data/xml/MXmlItem.h"
#include "gui/MLayout.h"
#include "gui/MSTML.h"
#include "gui/MSystemEventParams.h"
#include "gui/controls/MButton.h"
#include "gui/controls/MScrollBar.h"
#include "kernel/strings/MStringUtf8.h"
#include "platform/windowsystem/MPlatformModal.h"

#include <memory>
#include <vector>

// ---- MMenuItem -------------------------------------------------------------------------------------------------------

namespace
{
  /// A menu row's content: the title's text, shown as the row's mark-up (icon, bold) for the list.
  MContent MenuContent(MStringT<60> const& title, MStdIcon::Enum icon, char bold)
  {
    MContent content(title, MContent::TextOptions());
    auto document = std::make_shared<MSTML>();
    document->Load(MSTML::GetMenuSTML(title, int(icon), bold));
    content.SetSTML(std::move(document));
    return content;
  }
}

// Content is built from the title alone. The description is only stored here, and reaches the
// screen through the records RunMenu hands to the modal layer.
MMenuItem::MMenuItem(MStringT<60> const& title, MStringT<60> const& description, MStdIcon::Enum icon, long long id)
    : Title(title), Description(description), Icon(int(icon)), Id(id), Content(MenuContent(title, icon, 0))
{
}

MMenuItem::MMenuItem(MStringT<60> const& title, MStdIcon::Enum icon, long long id, char bold)
    : Title(title), Icon(int(icon)), Id(id), Bold(bold != 0), Content(MenuContent(title, icon, bold))
{
}

MMenuItem::~MMenuItem()
{
  // A sub-menu set without DeleteSubMenu belongs to someone else and must outlive this entry.
  if (DeleteSubMenu)
    delete SubMenu;
}

int MMenuItem::GetItemHeight(MListBox& list, int, MListItemState::Set)
{
  return list.MeasureContentHeight(Content);
}

long long MMenuItem::ExecuteMenuItem(MControl*)
{
  MOnNotifyParams params;
  params.Sender = this;
  OnClick.Execute(MEventProcessor::Global, params);
  return Id;
}

// ---- MMenu -----------------------------------------------------------------------------------------------------------

MMenu::MMenu(MControl& owner, MStringT<60> const& name) : MListBoxWithListT(static_cast<MControl*>(nullptr), name),
                                                          m_owner(owner)
{
  SetListFlag(OwnsProvider, true);
  SetListFlag(SkipDisabled, true);
  SetListFlag(SelectOnMove, true);
  PixelItemHeight = true;
  ScrollBar->HideWhenFull = true;
  ScrollBar->SetVisible(0);
  CaptionType = MCaptionType::None;
  m_close = new MButton(*this, MStringT<60>("Close"), MContent(MStringT<60>("Close"), MContent::TextOptions()));
  MLayoutSide::Create(*this, MSide::Bottom).Add(*m_close);
  OnSelChange.Add(this, &MMenu::OnSelectMenuItem);
}

MMenu::~MMenu() = default;

void MMenu::Add(MMenuItem* item)
{
  // The entry is the menu's even when growing the list fails.
  std::unique_ptr<MMenuItem> owned(item);
  GetList().Add(owned.get());
  owned.release();
}

void MMenu::AddSeparator()
{
  if (GetCount() == 0)
    return;
  // The number −1 is also the "no choice" answer, so RunMenu can never match a separator by its
  // number.
  auto item = std::make_unique<MMenuItem>(MStringT<60>(), MStringT<60>(), MStdIcon::Enum(0), -1);
  item->Icon = -1;
  item->Separator = true;
  // Being disabled is what makes the list skip the row and Choose refuse it; the Separator flag
  // alone does neither.
  item->SetEnabled(0);
  auto line = std::make_shared<MSTML>();
  line->Load(MStringT<60>("<hline>"));
  MContent content(MStringT<60>(), MContent::TextOptions());
  content.SetSTML(std::move(line));
  content.SetAlignment(1); // left, vertically centred
  item->Content = content;
  Add(item.release());
}

void MMenu::LoadDefinition(MXmlItem& element)
{
  MListBox::LoadDefinition(element);
  for (MXmlItem* sub = element.GetFirstSubItem(); sub; sub = sub->GetNext())
  {
    if (sub->GetName().Compare("item") != 0)
      continue;
    MStringT<60> const text = sub->HasAttribute("text") ? sub->GetAttribute().GetString() : MStringT<60>();
    int const icon = sub->HasAttribute("icon") ? int(MStdIcon::ParseString(sub->GetAttribute().GetString())) : -1;
    // An absent id becomes 0. RunMenu takes the first enabled row with the answered number, so
    // rows need distinct ids to be told apart.
    long long const id = sub->HasAttribute("id") ? sub->GetAttribute().GetInt32() : 0;
    auto entry = std::make_unique<MMenuItem>(text, MStdIcon::Enum(icon), id, 0);
    if (sub->HasSubItem("item"))
    {
      // The sub-menu takes this menu's settings but never its list.
      auto menu = std::make_unique<MMenu>(m_owner, MStringT<60>());
      // Settings are copied before the element is loaded, so whatever the element itself defines
      // is applied on top of the inherited values.
      menu->CopyMenuSettings(*this);
      menu->LoadDefinition(*sub);
      if (entry->DeleteSubMenu)
        delete entry->SubMenu;
      // Ownership passes from the unique_ptr to the entry; the flag set next makes ~MMenuItem
      // delete the menu, and with it any deeper levels.
      entry->SubMenu = menu.release();
      entry->DeleteSubMenu = 1;
    }
    Add(entry.release());
  }
}

void MMenu::CopyMenuSettings(MMenu const& other)
{
  for (int bit :
       {int(Flag::TabStop), int(Flag::HoverLook), int(Flag::DetectMinimalWidth), int(Flag::DetectMinimalHeight)})
    SetFlag(bit, other.GetFlag(bit));
  ControlType = other.ControlType;
  Font = other.Font;
  MinClientSizeX = other.MinClientSizeX;
  MinClientSizeY = other.MinClientSizeY;
  ItemChecks = other.ItemChecks;
  PixelItemHeight = other.PixelItemHeight;
  MinVisibleRows = other.MinVisibleRows;
  FixedItemHeight = other.FixedItemHeight;
  CheckMargin = other.CheckMargin;
  // The list flags, but the provider stays this menu's own.
  bool const owns = GetListFlag(OwnsProvider);
  // This assignment replaces the whole flag set, including OwnsProvider, which is why that bit is
  // read before and written back after.
  Flags = other.Flags;
  SetListFlag(OwnsProvider, owns);
  ColumnCount = other.ColumnCount;
  DragText = other.DragText;
}

void MMenu::OnSelectMenuItem(MOnNotifyParams&) {}

// An index out of range or a disabled row changes nothing: the current row and m_chosen keep their
// values.
void MMenu::Choose(int index)
{
  MMenuItem* item = index >= 0 && index < GetCount() ? GetList()[index] : nullptr;
  if (!item || !item->IsEnabled())
    return;
  // The row is made current before it runs because a menu bar later finds the chosen entry through
  // GetCurrent, not through the number.
  WriteCurrent(index);
  m_chosen = item->ExecuteMenuItem(this);
}

void MMenu::RunMenu()
{
  // Cleared first, so a run closed without a choice does not report the number of an earlier one.
  m_chosen = -1;
  int const count = GetCount();
  // Integer division: 100 rows give 3 columns, 40 give 1, and 32 or fewer leave ColumnCount as it
  // was.
  if (count > RowsPerColumn)
    ColumnCount = count / RowsPerColumn;
  std::vector<MPlatform::MenuEntry> entries;
  entries.reserve(std::size_t(count));
  for (int i = 0; i < count; ++i)
  {
    MMenuItem const& item = GetItem(i);
    entries.push_back(MPlatform::MenuEntry{MStringDetail::EncodeUtf8(item.Title),
                                           MStringDetail::EncodeUtf8(item.Description), item.Icon, item.Id,
                                           item.Separator, item.IsEnabled()});
  }
  long long const answer = MPlatform::ShowMenu(MStringDetail::EncodeUtf8(GetID()), entries);
  // An answer of −1 ends the loop before the first comparison. Otherwise the first enabled row
  // with that number wins, and an answer that matches no row leaves m_chosen at −1.
  for (int i = 0; i < count && answer != -1; ++i)
    if (GetItem(i).Id == answer && !GetItem(i).Separator && GetItem(i).IsEnabled())
    {
      Choose(i);
      break;
    }
  // Queued with or without a choice, and only after m_chosen is final, since close handlers read
  // it.
  ExecuteOnClose();
}

int MMenu::DoModal()
{
  RunMenu();
  // A number such as 5000000000 does not fit an int and is answered as −1, while GetChosen still
  // returns it in full.
  return m_chosen >= -2147483647LL - 1 && m_chosen <= 2147483647LL ? int(m_chosen) : -1;
}

void MMenu::ShowModal() { RunMenu(); }

void MMenu::OnItemClick(MSystemEventParams const& event, int index)
{
  // The base class handles the click first; the row chosen below is then the list's current one,
  // not necessarily `index`.
  MListBox::OnItemClick(event, index);
  if (event.Kind == MSystemEventParams::LeftUp)
  {
    Choose(GetCurrent());
    ExecuteOnClose();
  }
}
