// The tab set: the tabs' rectangles in each fitting mode, scrolling them into view, the scroll buttons, selection
// with its storage rule, pages and their pop-up windows, enable flags with the tabs' containers, dragging tabs to
// other places, the selected page's shortcuts, measuring, painting, input, the context menu, help, definitions and
// state.

#include "gui/controls/MTabSet.h"

#include "data/xml/MXmlItem.h"
#include "gui/MDefinitionAttributes.h"
#include "gui/MDrawer.h"
#include "gui/MDrawerUsingStyle.h"
#include "gui/MLayout.h"
#include "gui/MSystemEventParams.h"
#include "gui/controls/MButton.h"
#include "gui/controls/MContainer.h"
#include "gui/controls/MControlContent.h"
#include "gui/controls/MMenu.h"
#include "gui/controls/MRepeaterButton.h"
#include "gui/controls/MSpacer.h"
#include "gui/controls/MStyle.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "kernel/system/MException.h"

#include <algorithm>
#include <climits>

namespace
{
  // Positions are computed in long long and pinned to the int range here, so an extreme sum such
  // as 3000000000 becomes 2147483647 instead of wrapping to a negative coordinate.
  int Saturate(long long v) noexcept { return int(std::clamp<long long>(v, INT_MIN, INT_MAX)); }

  // All four edges belong to the rectangle.
  bool Inside(MRectT<int> const& r, MVector2DT<int> p) noexcept
  {
    return p.x >= r.left && p.x <= r.right && p.y >= r.top && p.y <= r.bottom;
  }

  // Rectangles that do not meet give a left beyond the right, or a top beyond the bottom: 0..10
  // with 20..30 gives 20..10. Paint tests the result with IsEmpty before using it.
  MRectT<int> Intersect(MRectT<int> const& a, MRectT<int> const& b) noexcept
  {
    return MRectT<int>(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                       std::min(a.bottom, b.bottom));
  }

  // Paint clears this bit from the whole control's state and sets it again only for the tab under
  // the mouse.
  constexpr int HotBit = 4;
}

// Only the lowest bit of the argument counts: 1 and 3 turn fitting on, 0 and 2 leave it off.
MTabSet::MTabSet(MControl& parent, MStringT<60> const& name, int fitAllButtons)
    : MControl(&parent, name), FitAllButtons((fitAllButtons & 1) != 0)
{
  ControlType = MControlType::Tabset;
  SetFlag(Flag::HoverLook, true);
  LayoutRatio.y = 0;
  auto make = [this](char const* id, MStdIcon::Enum icon, void (MTabSet::*click)(MOnClickParams&), MSide::Enum side) {
    auto* button = new MRepeaterButton(*this, MStringT<60>(id), MContent(icon, MSet<unsigned char>()));
    button->DetectMinimalSize();
    button->OnClick.Add(this, click);
    button->SetFlag(52, true); // the tab set's help
    button->SetFlag(Flag::TabStop, false);
    MLayoutSide::Create(*this, side).Add(*button);
    return button;
  };
  // Both scroll buttons are made in either mode, since ActualiseSubControls uses them without a
  // null test and only hides them when the tabs fit.
  m_left = make("Left", MStdIcon::Lefttriangle, &MTabSet::OnLeftButtonClick, MSide::Left);
  m_right = make("Right", MStdIcon::Righttriangle, &MTabSet::OnRightButtonClick, MSide::Right);
}

MTabSet::~MTabSet()
{
  // Deleted on its own (not by its parent), the pages still go back.
  BeforeDestruction();
  delete m_menu;
}

// Returns true when the page's window was opened or brought back. The result is false without the
// option, without a page or for a position out of range, including the -1 that GetButtonAt gives
// for a miss.
bool MTabSet::ShowTabPopup(int position)
{
  if (!m_popUps || position < 0 || position >= GetCount())
    return false;
  Button& tab = *m_tabs[std::size_t(position)];
  if (!tab.Page)
    return false;
  MControl& page = *tab.Page;
  // The pop-up already exists, so its contents are laid out again where needed and the page is
  // shown, without a second Popup.Show.
  if (tab.Popup.GetControl())
  {
    MControl& root = page.GetWindow();
    if (root.GetFlag(Flag::WindowInitialized))
    {
      if (&root == &page)
        page.FirstInitialize();
      else if (root.IsVisible())
      {
        root.Invalidate();
        root.InitializeAllControls();
      }
    }
    page.Show();
    return true;
  }
  // The handler is added once per tab; otherwise each reopening would add another and one close
  // would run it several times.
  if (!tab.PopupCloseHandled)
  {
    page.OnClose.Add(this, &MTabSet::OnPopupCloseHandler);
    tab.PopupCloseHandled = true;
  }
  tab.Popup.Show(page, *this, tab.Content.GetText());
  return true;
}

void MTabSet::CloseTabPopup(int position)
{
  if (!m_popUps || position < 0 || position >= GetCount())
    return;
  Button& tab = *m_tabs[std::size_t(position)];
  if (tab.Page && tab.Popup.GetControl())
    tab.Popup.Hide();
}

bool MTabSet::IsTabPopupShown(int position) const
{
  return position >= 0 && position < GetCount() && m_tabs[std::size_t(position)]->Popup.GetControl() != nullptr;
}

void MTabSet::OnPopupCloseHandler(MOnNotifyParams& params)
{
  // The page is looked up rather than remembered by position, since tabs may have been dragged since.
  for (int i = 0; i < GetCount(); ++i)
    if (m_tabs[std::size_t(i)]->Page && params.Sender == static_cast<MControl*>(m_tabs[std::size_t(i)]->Page))
    {
      CloseTabPopup(i);
      return;
    }
}

// CloseTabPopup skips tabs that have no page or no shown pop-up, so the loop needs no test of its
// own.
void MTabSet::BeforeDestruction()
{
  for (int i = 0; i < GetCount(); ++i)
    CloseTabPopup(i);
}

// Without a main style the default metric is used, so tab geometry can be computed before a style
// exists. The right and overlap sizes follow the same rule.
int MTabSet::GetLeftSize() const
{
  MStyle* style = GetMainStyle();
  return style ? style->GetMetrics(MStyleMetrics::TabSetLeftSize) : MStyleMetrics::Defaults[24];
}

int MTabSet::GetRightSize() const
{
  MStyle* style = GetMainStyle();
  return style ? style->GetMetrics(MStyleMetrics::TabSetRightSize) : MStyleMetrics::Defaults[25];
}

int MTabSet::GetOverlapSize() const
{
  MStyle* style = GetMainStyle();
  return style ? style->GetMetrics(MStyleMetrics::TabSetOverlapSize) : MStyleMetrics::Defaults[26];
}

// The returned reference survives later additions and drags, because the list holds pointers to
// the tabs and only those move.
MTabSet::Button& MTabSet::AddButton(MContent const& content, MControl* page)
{
  auto tab = std::make_unique<Button>();
  tab->Content = content;
  tab->DimmedContent = content;
  tab->DimmedContent.SetTextAlpha(80);
  tab->DimmedContent.SetImageAlpha(80);
  tab->Page = page;
  // Must run before the tab joins the list: an empty list is what marks the first tab, whose page
  // starts visible while later pages start hidden.
  if (page)
    page->SetVisible(m_tabs.empty() ? 1 : 0);
  m_tabs.push_back(std::move(tab));
  // Keeps the order as long as the tab list; with three entries the new tab is entered as 3.
  if (m_displayOrder)
    m_displayOrder->push_back(int(m_displayOrder->size()));
  return *m_tabs.back();
}

// Having this list is what permits dragging: Event, DragTo and GetCursor all test for it. It
// starts as 0, 1, 2 and so on, and a second call keeps the order reached so far.
void MTabSet::CreateDisplayOrder()
{
  if (m_displayOrder)
    return;
  m_displayOrder = std::make_unique<std::vector<int>>();
  for (int i = 0; i < GetCount(); ++i)
    m_displayOrder->push_back(i);
}

// Moves the pressed tab to the hovered position and shifts those between by one place. With A B C
// D, dragging 0 to 2 gives B C A D, and dragging 3 to 1 gives A D B C.
void MTabSet::DragTo(int hot)
{
  int const n = GetCount();
  if (!m_displayOrder || m_pressed < 0 || hot < 0 || n == 0)
    return;
  int const from = std::clamp(m_pressed, 0, n - 1), to = std::clamp(hot, 0, n - 1);
  if (from == to)
    return;
  // The tabs themselves move with their entries, so that every position keeps meaning the display position.
  auto rotate = [from, to](auto& list) {
    if (from < to)
      std::rotate(list.begin() + from, list.begin() + from + 1, list.begin() + to + 1);
    else
      std::rotate(list.begin() + to, list.begin() + from, list.begin() + from + 1);
  };
  // Both lists need the same rotation, or an entry of the order would describe another tab.
  rotate(*m_displayOrder);
  rotate(m_tabs);
  Invalidate();
  ActualiseSubControls();
  MOnItemParams<MVector2DT<int>> reorder;
  reorder.Sender = static_cast<MControl*>(this);
  reorder.Value = MVector2DT<int>(from, to);
  // Handlers get the old position in x and the new one in y, and run before the selection follows
  // the moved tab.
  OnReorder.ExecuteImmediately(reorder);
  // The button is still held, so the next move must start from where the tab now lies.
  m_pressed = to;
  SetSelected(MTypeStorage<int, int>(to), 1);
}

// Gives a tab's rectangle in client coordinates, edges included. An invalid position, an empty
// client area or a set without tabs yields the client rectangle itself, so callers must check the
// position if that matters. Apart from the vertical and equal modes, the result depends on the
// widths last stored by GetMinimalClientAreaSize.
MRectT<int> MTabSet::GetButtonRect(int position)
{
  MRectT<int> const c = GetClientRect();
  long long const n = GetCount();
  if (n == 0 || c.right < c.left || c.bottom < c.top || position < 0 || position >= n)
    return c;
  long long const l = GetLeftSize(), r = GetRightSize(), o = GetOverlapSize();
  // e is what the two side margins add to a tab. t is the same less the overlap, the distance to
  // the next tab on top of the content width. Sides of 8 and an overlap of 4 give e = 16 and t =
  // 12.
  long long const e = l + r, t = l + r - o;
  auto w = [this](long long i) { return (long long)m_tabs[std::size_t(i)]->MeasuredWidth; };
  long long const p = position;
  if (!FitAllButtons)
  {
    // With e = 16, t = 12, content widths 40 and 30 and no scrolling, the first tab covers 0..55
    // and the second 52..97, so they share the four pixels 52..55. A positive offset moves all
    // tabs left.
    long long left = c.left - (long long)m_scrollOffset;
    for (long long i = 0; i < p; ++i)
      left += t + w(i);
    return MRectT<int>(Saturate(left), c.top, Saturate(left + e + w(p) - 1), c.bottom);
  }
  if (m_vertical)
  {
    // Multiplying before dividing spreads the rounding: a height of 100 and three tabs give tops
    // at 0, 33 and 66.
    long long const h = (long long)c.bottom - c.top + 1;
    return MRectT<int>(c.left, Saturate(c.top + h * p / n), c.right, Saturate(c.top + h * (p + 1) / n));
  }
  if (m_equalWidths)
  {
    // v is the width left for contents once margins and overlaps are taken off. For a client area
    // of 0..299, three tabs, e = 16 and t = 12 it is 259, giving 0..102, 98..200 and 196..299, so
    // the last tab ends exactly on the client edge.
    long long const v = ((long long)c.right - c.left) - (n - 1) * t - e;
    return MRectT<int>(Saturate(c.left + p * t + v * p / n), c.top, Saturate(c.left + e + p * t + v * (p + 1) / n),
                       c.bottom);
  }
  // Proportional: the spare width shared out in order, the later tabs taking the remainder.
  long long rest = ((long long)c.right - c.left);
  for (long long i = 0; i < n; ++i)
    rest -= t + w(i);
  long long left = c.left + p * t;
  long long share = 0;
  for (long long i = 0; i <= p; ++i)
  {
    // Dividing what remains by the tabs still to come loses no pixel: 10 over three tabs gives 3,
    // 3 and 4. When the contents need more than there is, rest is negative and the tabs shrink.
    share = rest / (n - i);
    rest -= share;
    // The shares of earlier tabs push this tab along; its own share only widens it, in the return
    // below.
    if (i < p)
      left += w(i) + share;
  }
  return MRectT<int>(Saturate(left), c.top, Saturate(left + e + w(p) + share), c.bottom);
}

// Where two tabs overlap, the lower position wins. A point outside all tabs gives -1.
int MTabSet::GetButtonAt(MVector2DT<int> point)
{
  for (int i = 0; i < GetCount(); ++i)
    if (Inside(GetButtonRect(i), point))
      return i;
  return -1;
}

// Changes the scroll offset just enough to bring the tab into the client area. It has no effect on
// tabs that fit, and a set with at most one tab goes back to offset 0.
void MTabSet::EnsureVisible(int position)
{
  int const n = GetCount();
  if (n <= 1)
  {
    m_scrollOffset = 0;
    return;
  }
  if (FitAllButtons)
    return;
  int const before = m_scrollOffset;
  MRectT<int> const c = GetClientRect();
  MRectT<int> const last = GetButtonRect(n - 1);
  long long offset = m_scrollOffset;
  // Takes back empty space after the last tab, as left by a widened control. With a client edge at
  // 299, the last tab ending at 250 and an offset of 100, the offset drops to 51.
  if (last.right < c.right)
    offset += (long long)last.right - c.right;
  // Stored before the next call because GetButtonRect reads the member; otherwise the tab would be
  // measured at the old offset.
  m_scrollOffset = Saturate(std::max<long long>(offset, 0));
  MRectT<int> const r = GetButtonRect(position);
  if (r.left < c.left)
    offset += (long long)r.left - c.left;
  else if (r.top < c.top || r.right > c.right || r.bottom > c.bottom)
    offset += ((long long)r.right - r.left < (long long)c.right - c.left) ? (long long)r.right - c.right
                                                                           : (long long)r.left - c.left;
  // The offset never becomes negative.
  m_scrollOffset = Saturate(std::max<long long>(offset, 0));
  if (m_scrollOffset != before)
  {
    Invalidate();
    ActualiseSubControls();
  }
}

// The pointer itself is kept and is read and written later, so the caller's flag must outlive its
// use here. Null takes the enable switch off the tab again.
void MTabSet::SetEnableFlag(int position, char* flag)
{
  if (position < 0 || position >= GetCount())
    return;
  m_tabs[std::size_t(position)]->EnableFlag = flag;
  ActualiseSubControls();
  Invalidate();
}

// Creates the container on first need and afterwards returns the same one, so the enable button
// and other added buttons share one row.
MContainer& MTabSet::CreateTabContainer(Button& tab)
{
  if (tab.Container)
    return *tab.Container;
  auto* container = new MContainer(*this, MStringT<60>("TabContainer"));
  container->ControlType = MControlType::Empty;
  container->SetFlag(Flag::TabStop, false);
  container->SetFlag(52, true); // the tab set's help
  container->SetFlag(Flag::ShowSubControlHelp, true);
  // Laid over the tab by ActualiseSubControls, outside the layouts and the minimal size.
  container->SetFlag(Flag::OverlayControl, true);
  // AddTabContainerButton adds to the container's first layout and gives up without one.
  MLayoutHorizontal::Create(*container);
  tab.Container = container;
  return *container;
}

void MTabSet::AddTabContainerButton(Button& tab, MButton& button, char withSpacer)
{
  MContainer& container = CreateTabContainer(tab);
  MLayout* layout = container.GetLayouts().empty() ? nullptr : container.GetLayouts().front().get();
  if (!layout)
    return;
  // A spacer goes only between neighbours, never before the first button.
  if (withSpacer && layout->GetCount() > 0)
    layout->Add(*new MSpacer(container, MStringT<60>("Spacer"), MVector2DT<int>(6, 6), MVector2DT<int>(0, 0)));
  button.ControlType = MControlType::Nobackground;
  button.ClickedAlpha = 0;
  button.LayoutRatio.x = 0;
  layout->Add(button);
  // PaintItemContent goes through this list to pass the tab set's inverted look on to the buttons.
  tab.ContainerButtons.push_back(&button);
}

void MTabSet::OnEnableButton(MOnClickParams& params)
{
  // The position is looked up at the click, so that it stays right when tabs are reordered.
  for (int i = 0; i < GetCount(); ++i)
    if (MButton* button = m_tabs[std::size_t(i)]->EnableButton;
        button && params.Sender == static_cast<MControl*>(button))
    {
      Invalidate();
      ProcessEnableButtonClick(i);
      return;
    }
}

// Announces a change of the flag but does not make it; a double click flips the flag before
// calling. The set's handlers run first with the position, then the tab's own, and only then is a
// visible, initialised window laid out again, so it reflects what the handlers did.
void MTabSet::ProcessEnableButtonClick(int position)
{
  if (position < 0 || position >= GetCount())
    return;
  MOnItemParams<int> changed;
  changed.Sender = static_cast<MControl*>(this);
  changed.Value = position;
  OnEnableChange.Execute(MEventProcessor::Global, changed);
  MOnNotifyParams own;
  own.Sender = static_cast<MControl*>(this);
  m_tabs[std::size_t(position)]->OnEnable.Execute(MEventProcessor::Global, own);
  MControl& window = GetWindow();
  if (!window.GetFlag(Flag::WindowInitialized))
    return;
  if (window.IsVisible())
  {
    window.Invalidate();
    window.InitializeAllControls();
  }
}

// Brings enable buttons, tab containers and scroll buttons in line with the flags, the tab
// rectangles and the scroll offset. It must run after each change to any of these, since the
// containers are positioned here by hand and not by a layout.
void MTabSet::ActualiseSubControls()
{
  int const n = GetCount();
  for (int i = 0; i < n; ++i)
  {
    Button& tab = *m_tabs[std::size_t(i)];
    if (!tab.EnableFlag || !m_enableButtons)
    {
      // The button is only hidden, so a flag set later finds it again.
      if (tab.EnableButton)
        tab.EnableButton->SetVisible(0);
    }
    else
    {
      if (!tab.EnableButton)
      {
        MContent content(MStdIcon::Enable, MSet<unsigned char>());
        content.SetTextAlpha(60);
        content.SetImageAlpha(60);
        MContainer& container = CreateTabContainer(tab);
        auto* button = new MButton(container, MStringT<60>("Enable"), content);
        AddTabContainerButton(tab, *button, 1);
        button->SetButtonFlag(MButton::ButtonFlag::Switchable, true);
        button->SetSwitchedContent(MContent(MStdIcon::Enable, MSet<unsigned char>()));
        button->OnClick.Add(this, &MTabSet::OnEnableButton);
        // The button is measured before its container, because the container's width is needed
        // further down in this same pass.
        button->DetectMinimalSize();
        container.DetectMinimalSize();
        tab.EnableButton = button;
      }
      tab.EnableButton->SetVisible(1);
      tab.EnableButton->SetButtonFlag(MButton::ButtonFlag::Switchable, true);
      // The button works directly on the caller's flag. It is rebound and repainted only when the
      // pointer differs, which matters as this method runs often.
      if (tab.EnableButton->Switched.Pointer != tab.EnableFlag)
      {
        tab.EnableButton->Switched.Pointer = tab.EnableFlag;
        tab.EnableButton->Invalidate();
      }
    }
    if (tab.Container)
    {
      MRectT<int> const r = GetButtonRect(i);
      int const w = tab.Container->GetMinimalSize().x;
      // Puts the container against the tab's right margin. With a tab ending at 199, a margin of 8
      // and a width of 20 it starts at 171; the extra pixel of size below makes it end at 191,
      // where the margin starts.
      tab.Container->SetPosition(MVector2DT<int>(Saturate((long long)r.right - GetRightSize() - w), r.top));
      tab.Container->SetSize(MVector2DT<int>(Saturate((long long)w + 1), Saturate((long long)r.bottom - r.top + 1)));
    }
  }
  if (FitAllButtons || n == 0)
  {
    m_left->SetVisible(0);
    m_right->SetVisible(0);
    return;
  }
  m_left->SetVisible(1);
  m_right->SetVisible(1);
  MRectT<int> const c = GetClientRect();
  // The probe lies one margin inside the left edge, so a tab of which no more than the margin
  // shows counts as scrolled out. Finding the first tab, or none, disables the button.
  int const first = GetButtonAt(MVector2DT<int>(Saturate((long long)c.left + GetRightSize()), c.top));
  m_left->SetEnabled(first > 0 ? 1 : 0);
  // The mirror image at the right edge: the button works only while the tab found there has
  // another after it.
  int const end = GetButtonAt(MVector2DT<int>(Saturate((long long)c.right - GetLeftSize()), c.bottom));
  m_right->SetEnabled(end >= 0 && end < n - 1 ? 1 : 0);
}

void MTabSet::OnLeftButtonClick(MOnClickParams&)
{
  if (m_scrollOffset == 0)
    return;
  MRectT<int> const c = GetClientRect();
  int const p = GetButtonAt(MVector2DT<int>(c.left, c.top));
  // Scrolls to the tab before the one at the left edge; a miss counts as the first tab.
  EnsureVisible(p > 0 ? p - 1 : 0);
}

void MTabSet::OnRightButtonClick(MOnClickParams&)
{
  MRectT<int> const c = GetClientRect();
  int const p = GetButtonAt(MVector2DT<int>(c.right, c.bottom));
  // No tab at the right edge means nothing is hidden there, so the first tab is asked for. That
  // branch also covers an empty set, for which the clamp would have an upper bound of -1.
  EnsureVisible(p < 0 ? 0 : std::clamp(p + 1, 0, GetCount() - 1));
}

// The stored index may lie in the caller's variable and be out of range, so it is clamped on every
// read. An empty set also gives 0, so callers must check the count before using it as a position.
int MTabSet::GetSelected() const noexcept
{
  int const n = GetCount();
  return n == 0 ? 0 : std::clamp(m_selection.Get(), 0, n - 1);
}

// Takes three kinds of argument: a plain value selects a tab, a foreign pointer makes the caller's
// variable the storage, and an unset own selection returns to internal storage. In each case the
// result is clamped and written to the storage in use. Without tabs the call has no effect, not
// even on the storage.
void MTabSet::SetSelected(MTypeStorage<int, int> selection, char notify)
{
  int const n = GetCount();
  if (n == 0)
    return;
  int const wanted = std::clamp(selection.Get(), 0, n - 1);
  if (selection.IsOwn() && selection.Set && IsTabPopupShown(wanted))
  {
    // A tab whose page is a pop-up window brings the window back instead of changing the selection.
    ShowTabPopup(wanted);
    if (m_adaptWindow && GetWindow().GetFlag(Flag::WindowInitialized))
      GetWindow().RedetectMinimalSizeAndSetSizeToMinimum(1);
    return;
  }
  if (!selection.IsOwn())
  {
    if (m_selection.Pointer == selection.Pointer)
      return;
    // The variable keeps its value if that is valid and is corrected otherwise: 9 with four tabs
    // is written back as 3.
    m_selection.Pointer = selection.Pointer;
  }
  else if (selection.Set)
  {
    // Compares the raw stored number, not GetSelected, so an out-of-range value is still corrected
    // when its clamped form equals the request.
    if (m_selection.Get() == wanted)
      return;
  }
  else
  {
    if (m_selection.IsOwn())
      return;
    m_selection.Pointer = &m_selection.Own;
  }
  *m_selection.Pointer = wanted;
  // The window is laid out once below, not by every page shown or hidden.
  MControl& window = GetWindow();
  bool const initialised = window.GetFlag(Flag::WindowInitialized);
  window.SetFlag(Flag::WindowInitialized, false);
  try
  {
    Actualise();
  }
  catch (...)
  {
    // The flag must return to its former value on this way out too, or later layouts that test it
    // would be skipped.
    window.SetFlag(Flag::WindowInitialized, initialised);
    throw;
  }
  window.SetFlag(Flag::WindowInitialized, initialised);
  // Follows Actualise because the minimum size depends on which page is visible.
  if (m_adaptWindow && initialised)
    window.RedetectMinimalSizeAndSetSizeToMinimum(1);
  if (initialised)
  {
    if (window.IsTopLevel() && &window == this)
      FirstInitialize();
    else if (IsVisible())
    {
      Invalidate();
      (GetParent() ? GetParent() : this)->InitializeAllControls();
    }
  }
  // Comes last, so handlers see the new page shown and laid out.
  if (notify)
    ExecuteOnChange();
}

void MTabSet::Actualise()
{
  // Showing pages and moving sub-controls can lead back here; a nested call returns at once and
  // leaves the work to the outer one.
  if (m_refreshDepth > 0)
    return;
  ++m_refreshDepth;
  try
  {
    int const selected = GetSelected();
    // The old page is hidden before the new one is shown, so the two are not visible together.
    // Pages in pop-up windows are left alone, as they stay visible beside the selected one.
    for (int i = 0; i < GetCount(); ++i)
      if (MControl* page = m_tabs[std::size_t(i)]->Page; page && i != selected && !IsTabPopupShown(i))
        page->SetVisible(0);
    if (GetCount() > 0 && !IsTabPopupShown(selected))
      if (MControl* page = m_tabs[std::size_t(selected)]->Page)
        page->SetVisible(1);
    // The scroll offset must be settled first, since the next call places containers and enables
    // scroll buttons by it.
    EnsureVisible(selected);
    ActualiseSubControls();
  }
  catch (MException const&)
  {
  }
  catch (...)
  {
    // An MException is dropped quietly and anything else is reported. Neither is passed on, so
    // execution reaches the decrement below and later refreshes are not blocked.
    MReportSystemException(MStringT<60>("MTabSet::Actualise"));
  }
  --m_refreshDepth;
}

void MTabSet::InitializeControl()
{
  for (auto const& tab : m_tabs)
  {
    // Button visibility is settled before the container is measured, and both before the base
    // class initialises, so the placement afterwards uses current sizes.
    if (tab->EnableButton && tab->EnableFlag && m_enableButtons)
      tab->EnableButton->SetVisible(1);
    if (tab->Container)
      tab->Container->DetectMinimalSize();
  }
  MControl::InitializeControl();
  Actualise();
  // Actualise returns early when it is already running, so the sub-controls are placed by a direct
  // call as well.
  ActualiseSubControls();
  // SetSelected clears the window's flag during its refresh, which keeps this loop from laying out
  // the page too early.
  for (auto const& tab : m_tabs)
    if (tab->Page && tab->Page->IsVisible() && GetWindow().GetFlag(Flag::WindowInitialized))
      tab->Page->InitializeAllControls();
}

// On entry height is the least height the tabs may use; on return both arguments hold the needed
// size. As a side effect each tab's MeasuredWidth is stored, on which GetButtonRect and thus
// painting and hit tests rely.
void MTabSet::GetMinimalClientAreaSize(int& width, int& height)
{
  int const n = GetCount();
  if (n == 0)
  {
    width = height = 0;
    return;
  }
  // Enable buttons are created on demand, so this has to run before the loop for their containers
  // to be counted.
  ActualiseSubControls();
  // Serves for measuring only. Style, control and state are set so that contents are measured
  // under the look they are painted with.
  MDrawerUsingStyle<MDrawerToMBitmap> drawer;
  MStyle* style = GetMainStyle();
  drawer.Style = style ? &style->GetStyleForWindow(GetWindow()) : nullptr;
  drawer.Control = this;
  drawer.ControlState = GetControlState();
  MDrawerContentStyle contentStyle(drawer);
  long long const l = GetLeftSize(), r = GetRightSize(), o = GetOverlapSize();
  long long const m = height;
  long long wMax = 0, wSum = 0, hSum = 0, hMax = m;
  for (auto const& tab : m_tabs)
  {
    MVector2DT<int> const size = tab->Content.GetSize(drawer, contentStyle);
    long long cw = size.x, ch = size.y;
    // Text lower than the given height may need less width if it can use all of it. With 40
    // available, a text of 120 by 16 that fits into 70 at full height is counted as 70 by 40.
    if (ch < m && !tab->Content.GetText().IsEmpty())
    {
      long long const narrower = tab->Content.GetWidth(drawer, contentStyle, Saturate(m));
      if (narrower < cw)
      {
        cw = narrower;
        ch = m;
      }
    }
    if (tab->Container)
    {
      // The container widens its tab, with a gap while the tabs scroll, and raises the height to its own.
      MVector2DT<int> const own = tab->Container->GetMinimalSize();
      cw += own.x + (FitAllButtons ? 0 : (style ? style->ConvertStandardX(8) : 8));
      ch = std::max<long long>(ch, own.y);
    }
    // In vertical mode the field holds the tab's height instead.
    tab->MeasuredWidth = Saturate(m_vertical ? ch : cw);
    wMax = std::max(wMax, cw);
    wSum += cw;
    hSum += ch;
    hMax = std::max(hMax, ch);
  }
  long long const e = l + r;
  // Scrolling tabs need room only for the widest one, as the others can be brought into view.
  long long w = e + wMax, h = hMax;
  if (!m_vertical)
  {
    // Contents of 40, 30 and 50 with e = 16 and an overlap of 4 need 3 * 66 - 8 = 190 at equal
    // widths, and 48 - 8 + 120 = 160 otherwise.
    if (FitAllButtons)
      w = m_equalWidths ? (e + wMax) * n - (n - 1) * o : e * n + (1 - n) * o + wSum;
  }
  else if (FitAllButtons)
    h = m_equalWidths ? hMax * n : hSum;
  width = Saturate(std::max<long long>(w, 0));
  height = Saturate(std::max<long long>(h, 0));
}

unsigned char MTabSet::DetectResizability()
{
  InitializeState();
  return FitAllButtons ? 0 : 3;
}

void MTabSet::Paint(MDrawer& drawer)
{
  int const n = GetCount();
  if (n == 0)
    return;
  int const selected = GetSelected();
  MRectT<int> const clip = drawer.GetClipRect();
  // The mouse over the control must not make every tab look hovered; the bit is given back to one
  // tab below.
  int const state = GetControlState() & ~HotBit;
  MColor const shape = GetColor(MStdColor::Shape);
  // Only the standard control type has its tabs drawn by the style. Other types get a faint strip,
  // with the selected tab as a plain blended fill.
  bool const ownLook = ControlType == MControlType::Tabset;
  if (!ownLook)
  {
    MColor fill = shape;
    // Cuts the alpha to about an eighth: 255 becomes 30 and 0 stays 0.
    fill.A = static_cast<unsigned char>((shape.A * 30 + 30) / 256);
    drawer.FillRectangle(clip, fill, MColorOp::AlphaBlend);
  }
  MRectT<int> const c = GetClientRect();
  MVector2DT<int> const size = GetEffectiveSize();
  // Across the tabs' direction the strip spans the full effective size, so tab backgrounds also
  // cover the space outside the client area.
  MRectT<int> const strip = m_vertical ? MRectT<int>(0, c.top, size.x - 1, c.bottom)
                                       : MRectT<int>(c.left, 0, c.right, size.y - 1);
  MStyle* base = GetMainStyle();
  auto paintTab = [&](int p) {
    MRectT<int> painted = GetButtonRect(p);
    if (m_vertical)
      painted.left = strip.left, painted.right = strip.right;
    else
      painted.top = strip.top, painted.bottom = strip.bottom;
    MRectT<int> const visible = Intersect(Intersect(painted, strip), clip);
    if (visible.IsEmpty())
      return;
    // Confines the drawing to the visible part, so a partly scrolled tab does not paint beyond the
    // strip.
    MClipRect guard(drawer, visible, 0);
    if (ownLook)
    {
      if (base)
        base->GetStyleForWindow(GetWindow()).PaintTabSetButton(*this, drawer, painted, p == selected);
    }
    else if (p == selected)
      drawer.FillRectangle(painted, shape, MColorOp::AlphaBlend);
    // The content uses the unstretched rectangle less the side margins, so it stays within the
    // client area.
    MRectT<int> inner = GetButtonRect(p);
    inner.left = Saturate((long long)inner.left + GetLeftSize());
    inner.right = Saturate((long long)inner.right - GetRightSize());
    PaintItemContent(drawer, p, inner, p == m_hot ? state | HotBit : state);
  };
  // The selected tab is painted after all others, so that it lies on top where neighbours overlap.
  for (int p = 0; p < n; ++p)
    if (p != selected)
      paintTab(p);
  paintTab(selected);
}

void MTabSet::PaintItemContent(MDrawer& drawer, int position, MRectT<int> rect, int state)
{
  Button const& tab = *m_tabs.at(std::size_t(position));
  // The dimmed copy is used only when a flag exists and is zero; a tab without a flag counts as
  // enabled.
  MContent const& content = tab.EnableFlag && !*tab.EnableFlag ? tab.DimmedContent : tab.Content;
  MControlState::Set const saved = drawer.GetControlState();
  drawer.SetControlState(MControlState::Set(state));
  MDrawerContentStyle style(drawer);
  content.Paint(drawer, style, rect, nullptr, 255);
  // Put back so that the hover state of one tab does not carry over to the next.
  drawer.SetControlState(saved);
  for (MButton* button : tab.ContainerButtons)
    button->InversionOverride = GetFlag(MControlContent::InvertedFlag) ? 1 : 0;
}

int MTabSet::Event(MSystemEventParams const& event)
{
  MVector2DT<int> const origin = GetAbsoluteOrigin();
  MVector2DT<int> const point(Saturate((long long)event.Position.x - origin.x),
                              Saturate((long long)event.Position.y - origin.y));
  // Repaints only when the mouse reaches another tab or leaves them all, not on every movement.
  auto moved = [&] {
    int const hot = GetButtonAt(point);
    if (hot != m_hot)
    {
      m_hot = hot;
      Invalidate();
    }
  };
  switch (event.Kind)
  {
  case MSystemEventParams::LeftDown:
  case MSystemEventParams::LeftDoubleClick:
  {
    if (Inside(GetClientRect(), point))
    {
      int const p = GetButtonAt(point);
      if (p >= 0)
      {
        Button& tab = *m_tabs[std::size_t(p)];
        // A tab without a flag treats the double click as an ordinary press. With a flag, any
        // nonzero value becomes 0 and 0 becomes 1, and the handlers run after the change.
        if (event.Kind == MSystemEventParams::LeftDoubleClick && tab.EnableFlag)
        {
          *tab.EnableFlag = *tab.EnableFlag == 0 ? 1 : 0;
          Invalidate();
          ProcessEnableButtonClick(p);
          return 1;
        }
        // Ctrl on a tab with a page opens or closes its pop-up window (nothing without the option), and the
        // selection stays.
        if (event.Kind == MSystemEventParams::LeftDown && (event.Flags & MSystemEventParams::CommandKey) && tab.Page)
        {
          if (IsTabPopupShown(p))
            CloseTabPopup(p);
          else
            ShowTabPopup(p);
          return 1;
        }
        SetSelected(MTypeStorage<int, int>(p), 1);
        // Remembers where a drag may start; DragTo refuses to work while this is negative.
        m_pressed = p;
      }
    }
    moved();
    return 1;
  }
  case 9:
    moved();
    // Tabs change places during the drag, as soon as another tab is reached, not on release.
    if (m_pressed >= 0 && m_displayOrder && m_hot >= 0 && m_hot != m_pressed)
      DragTo(m_hot);
    return 1;
  case 17:
    // Ends a drag just as releasing the button does.
    m_pressed = -1;
    return MControl::Event(event);
  case MSystemEventParams::RightDown:
    return 1;
  case MSystemEventParams::RightUp:
    // Scrolling sets answer with a menu of all tabs, since some may be out of view. Fitting sets
    // try the pop-up window, and a miss or a refusal goes to the base class.
    if (!FitAllButtons)
    {
      ContextMenu();
      return 1;
    }
    if (ShowTabPopup(GetButtonAt(point)))
      return 1;
    return MControl::Event(event);
  case MSystemEventParams::LeftUp:
    m_pressed = -1;
    return MControl::Event(event);
  case 13:
  case 14:
    if (event.KeyCode == MSystemEventParams::KeyLeft || event.KeyCode == MSystemEventParams::KeyRight)
    {
      // Both event kinds are consumed but only kind 13 moves, so one key press moves one tab. At
      // either end the selection stays and does not wrap round.
      if (event.Kind == 13)
      {
        int const s = GetSelected();
        if (event.KeyCode == MSystemEventParams::KeyLeft && s > 0)
          SetSelected(MTypeStorage<int, int>(s - 1), 1);
        else if (event.KeyCode == MSystemEventParams::KeyRight && s < GetCount() - 1)
          SetSelected(MTypeStorage<int, int>(s + 1), 1);
      }
      return 1;
    }
    return MControl::Event(event);
  default:
    return MControl::Event(event);
  }
}

// Offers keys to the selected page's shortcuts before the base class sees them. Pages that are not
// selected get no chance, even when shown in a pop-up window.
int MTabSet::PreEvent(MControl* target, MSystemEventParams const& event)
{
  MControl* page = GetCount() > 0 ? m_tabs[std::size_t(GetSelected())]->Page : nullptr;
  if (page && (event.Kind == 13 || event.Kind == 14))
  {
    // Clears the three lowest flag bits and keeps the rest of the byte: 0x0F becomes 0x08.
    std::uint8_t const modifiers = static_cast<std::uint8_t>(event.Flags & ~0x07u);
    if (event.Kind == 13)
    {
      // Kind 13 runs the matching handlers, while kind 14 below only asks whether one matches, so
      // a shortcut is claimed in both but runs once.
      MOnKeyboardShortcutParams params;
      params.Sender = static_cast<MControl*>(this);
      params.KeyCode = event.KeyCode;
      params.Modifiers = modifiers;
      params.Phase = 0;
      params.Position = event.Position;
      if (page->OnKeyboardShortcut.ExecuteMatching(MEventProcessor::Global, params))
        return 1;
    }
    else if (page->OnKeyboardShortcut.AnyMatches(event.KeyCode, modifiers, 0))
      return 1;
  }
  return MControl::PreEvent(target, event);
}

// The position is used as relative to the control, unlike in Event, where the origin is subtracted
// first.
int MTabSet::GetCursor(MVector2DT<int> position, MCursor** cursor)
{
  int const p = GetButtonAt(position);
  if (p >= 0 && p != GetSelected())
    return MStdCursor::Link;
  if (p >= 0 && m_displayOrder)
    return MStdCursor::Move;
  return MControl::GetCursor(position, cursor);
}

void MTabSet::ContextMenu()
{
  // The previous menu is deleted only at the next opening, because its close handler still reads
  // the choice from it. The pointer is cleared at once, so a failing allocation cannot lead to a
  // second delete in the destructor.
  delete m_menu;
  m_menu = nullptr;
  m_menu = new MMenu(*this, MStringT<60>("MTabSetContextMenu"));
  for (int i = 0; i < GetCount(); ++i)
  {
    // The tab's position serves as the entry's number, and OnContextMenuHandler uses the chosen
    // number as a position again.
    auto* entry = new MMenuItem(m_tabs[std::size_t(i)]->Content.GetText(), MStdIcon::Enum(-1), i, 0);
    entry->Content = m_tabs[std::size_t(i)]->Content;
    m_menu->Add(entry);
  }
  m_menu->OnClose.Add(this, &MTabSet::OnContextMenuHandler);
  m_menu->ShowModal();
}

void MTabSet::OnContextMenuHandler(MOnNotifyParams&)
{
  if (!m_menu)
    return;
  long long const chosen = m_menu->GetChosen();
  // A negative number means no choice, and the selection stays.
  if (chosen < 0 || chosen >= GetCount())
    return;
  // Notification is left out here and sent separately, so handlers run once even if the chosen tab
  // was already selected and SetSelected returned early.
  SetSelected(MTypeStorage<int, int>(int(chosen)), 0);
  ExecuteOnChange();
}

void MTabSet::GetHelpInfo(MXmlItem& item)
{
  if (!GetHelpMessage().IsEmpty())
    item.SetAttribute("info", GetHelpMessage());
  item.SetAttribute("controlname", MStringT<60>("Tab-set"));
  item.SetAttribute("control", MStringT<60>("Tab-set is typically used wherever there is too much to edit, but not "
                                            "enough space to display it all. It can be also used to switch between "
                                            "possible alternatives."));
  char const* const hints[] = {
      "<control>Left mouse button</control> selects a tab.",
      "<control>Ctrl + Left mouse button or Right mouse button</control> displays the whole tab in a pop-up window "
      "(this is not used for all sets of tabs). This comes handy when you want to have multiple tabs visible at the "
      "same time.",
      "<control>Left and Right arrows</control> select the neighbouring tab.",
      "Click on one of the buttons on the border to scroll the control and show tabs that are currently invisible.",
  };
  for (char const* hint : hints)
    item.AddSubItem(MStringT<60>("controlitem"))->SetValue(MVariant(MStringT<60>(hint)));
}

void MTabSet::LoadDefinition(MXmlItem& item)
{
  MControl::LoadDefinition(item);
  // The switch is read without a name and relies on the attribute just found; the sub-item and the
  // saved selection are fetched in the same way, so each test must directly precede its read.
  if (item.HasAttribute("fitallbuttons"))
    FitAllButtons = MDefinitionSwitch(item);
  if (!item.HasSubItem("items"))
    return;
  MXmlItem& items = *item.GetSubItem();
  for (MXmlItem* sub = items.GetFirstSubItem(); sub; sub = sub->GetNext())
    if (sub->GetName().Compare("item") == 0)
    {
      MContent content(MStringT<60>(), MContent::TextOptions());
      content.LoadDefinition(*sub);
      // Tabs from a definition have no page and are added after those already present.
      AddButton(content, nullptr);
    }
}

bool MTabSet::SaveState(MXmlItem& item)
{
  MControl::SaveState(item);
  item.SetAttribute("selected", MVariant(GetSelected()));
  return true;
}

void MTabSet::LoadState(MXmlItem& item)
{
  MControl::LoadState(item);
  // A state without the attribute keeps the current selection.
  int selected = GetSelected();
  if (item.HasAttribute("selected"))
    selected = item.GetAttribute().GetInt32();
  int const n = GetCount();
  // A state may come from a set with more tabs: 5 with three tabs selects 2. Tabs must exist
  // before loading, since SetSelected ignores an empty set. The final 0 keeps loading from running
  // the change handlers.
  selected = n == 0 ? 0 : std::clamp(selected, 0, n - 1);
  SetSelected(MTypeStorage<int, int>(selected), 0);
}
