#pragma once

// Menu bars: a row of entries, each showing a content and usually owning a drop-down menu. Out of menu mode the
// pointer only highlights the entry under it; a press switches menu mode on, and then the highlighted entry shows
// its menu. A choice in a menu, or a press on an entry without one, is reported by OnMenu (queued). MMenuBar is the
// bar of the "menubar" definition element: an entry per "item", nested "item" elements making its menu.
//
// Menus are shown through MMenu::ShowModal, which the window system's modal layer answers (headless through
// MPlatform::SetMenuHandler); the bar learns the choice from the menu's queued OnClose.
// Threads: main thread only.

#include "gui/MControl.h"
#include "gui/controls/MMenu.h"
#include "values/MContent.h"

#include <memory>
#include <vector>

/// What OnMenu reports: the menu in which the choice was made and its chosen entry, or no menu and the clicked bar
/// entry.
struct MOnMenuParams : MOnNotifyParams
{
  MMenu* Menu = nullptr;
  /// An MMenuItem of Menu, or, when Menu is null, the bar's entry (MMenuBarT<…>::Item).
  void* Entry = nullptr;

  bool SameCallAs(MOnMenuParams const& other) const noexcept
  {
    return MOnNotifyParams::SameCallAs(other) && Menu == other.Menu && Entry == other.Entry;
  }
};

template<class M>
class MMenuBarT : public MControl
{
public:
  /// One entry of the bar.
  class Item : public MEventTarget
  {
  public:
    enum FlagBit : unsigned char
    {
      DeleteMenu = 1,
      ShowsMenu = 2,
    };
    /// Shares the content; only bit 0 of each flag argument counts. The entry follows the menu's destruction.
    Item(MContent content, M* menu, char deleteMenu, char showsMenu);
    /// Deletes the menu when it owns it.
    ~Item() override;
    Item(Item const&) = delete;
    Item& operator=(Item const&) = delete;

    MContent Content;
    M* Menu = nullptr;
    unsigned char Flags = 0;
    /// The content's size, from ComputeItemSizes.
    int Width = 0;
    int Height = 0;
    /// Queued when the entry has no menu and is pressed.
    MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnClick;

    bool HasMenu() const noexcept { return Menu && (Flags & ShowsMenu); }

  private:
    /// A menu destroyed elsewhere is forgotten: the entry then acts as one without a menu.
    void OnMenuDestroyed(MOnNotifyParams&) { Menu = nullptr; }
  };

  /// An empty bar: no entries, nothing selected, out of menu mode, type "menubar", layout ratio y 0, hover look.
  /// [main thread; allocates]
  MMenuBarT(MControl& parent, MStringT<60> const& name);
  ~MMenuBarT() override;

  std::vector<std::unique_ptr<Item>> Entries;
  /// The highlighted entry, -1 for none.
  int Selected = -1;
  /// The highlighted entry shows its menu.
  char MenuMode = 0;
  MEvent<MOnMenuParams, MHandlerNoAdditionals> OnMenu;

  /// Appends an entry; the bar owns it. [allocates]
  Item& Add(std::unique_ptr<Item> item);
  int GetCount() const noexcept { return int(Entries.size()); }
  /// The content sizes, each made private and centred; a content that can reflow takes the given height.
  void ComputeItemSizes(int height);
  /// The entry's left edge in control coordinates.
  int GetItemLeft(int index);
  /// The entry whose horizontal range holds x while y lies in the client rows; -1 when none.
  int GetItemAtPos(int x, int y);
  /// Highlights `index` (-1 for none), closing the old entry's menu, then ShowSubMenu.
  void SetSelected(int index);
  /// In menu mode shows the entry's menu.
  void ShowSubMenu(int index);

  void GetMinimalClientAreaSize(int& width, int& height) override;
  void InitializeControl() override;
  void Paint(MDrawer& drawer) override;
  int Event(MSystemEventParams const& event) override;
  int GetCursor(MVector2DT<int> position, MCursor** cursor) override;
  virtual void PaintItemContent(MDrawer& drawer, int index, MRectT<int> r, MControlState::Set state);

protected:
  /// A shown menu closed: its choice (when any) goes to OnMenu and the highlight goes.
  void OnSubMenuClose(MOnNotifyParams& params);

private:
  struct Metrics
  {
    int L = 4, R = 4, O = 0;
  };
  Metrics GetBarMetrics();
  void CloseSubMenu(int index);
  void Highlight(int index);
  void QueueMenu(M* menu, void* entry);

  /// The entry whose menu is shown, -1 for none.
  int m_shown = -1;
};

class MMenuBar : public MMenuBarT<MMenu>
{
public:
  using MMenuBarT::MMenuBarT;
  /// The control attributes, then an entry per "item" sub-element: its content from the element, and, when it
  /// holds "item" elements, a menu of them (the bar owning it). [main thread; allocates]
  void LoadDefinition(MXmlItem& item) override;
};
