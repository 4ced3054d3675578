#pragma once

// MTabSet: a strip of tabs, one of them selected, with two scroll buttons at its ends when the tabs do not all fit.
// The selected position lives in an integer storage that can be bound to an outside variable and is clamped to the
// tabs wherever it is read; a change of selection is reported through OnChange; a context menu lists every tab; the
// selection is kept in the window state. Each tab may carry a page shown while it is selected (or on its own as a
// pop-up window), an enable flag with a switch on the tab, and other buttons in the tab's container; with a display
// order list the user drags tabs to other places.

#include "gui/MControl.h"
#include "gui/controls/MShowControlAsWindow.h"
#include "values/MContent.h"
#include "values/MTypeStorage.h"

#include <memory>
#include <vector>

class MButton;
class MContainer;
class MMenu;
class MRepeaterButton;

class MTabSet : public MControl
{
public:
  /// A tab.
  struct Button
  {
    virtual ~Button() = default;
    /// Shown while the tab is selected; may be null.
    MControl* Page = nullptr;
    MContent Content;
    /// The content at text and image alpha 80, shown while the tab's enable flag is off.
    MContent DimmedContent;
    /// The content's width (its height in vertical mode) as last measured.
    int MeasuredWidth = 0;
    /// The tab's enable flag, or null for a tab that is always enabled.
    char* EnableFlag = nullptr;
    /// The tab's own controls ("TabContainer", a child of the tab set laid over the tab's right end), made on
    /// first need, with the buttons put into it.
    MContainer* Container = nullptr;
    std::vector<MButton*> ContainerButtons;
    /// The switch ("Enable") bound to the enable flag, or null.
    MButton* EnableButton = nullptr;
    /// Raised (queued) when the user changes this tab's enable flag.
    MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnEnable;
    /// Shows the page as a pop-up window; its control is set while the pop-up exists.
    MShowControlAsWindow Popup;
    bool PopupCloseHandled = false;
  };

  /// Bit 0 of `fitAllButtons` makes all tabs share the width (no scrolling). [main thread; allocates]
  MTabSet(MControl& parent, MStringT<60> const& name, int fitAllButtons);
  ~MTabSet() override;

  // ---- Options -----------------------------------------------------------------------------------------------
  bool FitAllButtons = false;
  bool GetEqualWidths() const noexcept { return m_equalWidths; }
  bool GetPopUps() const noexcept { return m_popUps; }
  bool GetVertical() const noexcept { return m_vertical; }
  bool GetAdaptWindow() const noexcept { return m_adaptWindow; }
  void SetEqualWidths(bool on) noexcept { m_equalWidths = on; }
  void SetPopUps(bool on) noexcept { m_popUps = on; }
  void SetVertical(bool on) noexcept { m_vertical = on; }
  void SetAdaptWindow(bool on) noexcept { m_adaptWindow = on; }
  /// Enable buttons (on from construction): a tab with an enable flag shows a switch bound to it.
  bool GetEnableButtons() const noexcept { return m_enableButtons; }
  void SetEnableButtons(bool on) noexcept { m_enableButtons = on; }

  // ---- Pop-up windows (with the pop-ups option) ---------------------------------------------------------------
  /// Shows the tab's page as a pop-up window captioned with the tab's text, or again when it exists; false
  /// without the option or a page. [main thread; allocates]
  bool ShowTabPopup(int position);
  /// Puts the tab's page back from its pop-up window. [main thread]
  void CloseTabPopup(int position);
  bool IsTabPopupShown(int position) const;
  void OnPopupCloseHandler(MOnNotifyParams& params);
  /// Puts every page shown as a pop-up back before the tab set goes.
  void BeforeDestruction() override;

  // ---- Display order and dragging -------------------------------------------------------------------------------
  /// Raised at once when a drag moves a tab, with the old display position in x and the new one in y.
  MEvent<MOnItemParams<MVector2DT<int>>, MHandlerNoAdditionals> OnReorder;
  /// Makes the display order list (each display position's tab, counted in the order the tabs were added), which
  /// lets the user drag tabs to other places; nothing when it exists. [main thread; allocates]
  void CreateDisplayOrder();
  /// The display order list, or null while tabs cannot be dragged.
  std::vector<int> const* GetDisplayOrder() const noexcept { return m_displayOrder.get(); }
  /// The display position of the last left press on a tab while the button is held, −1 for none.
  int GetPressedTab() const noexcept { return m_pressed; }

  // ---- Enable flags and tab containers ---------------------------------------------------------------------------
  /// Raised (queued) with the display position of a tab whose enable flag the user changed.
  MEvent<MOnItemParams<int>, MHandlerNoAdditionals> OnEnableChange;
  /// Gives a tab an enable flag (the caller's byte, which must outlive the tab set), or none with null.
  /// [main thread]
  void SetEnableFlag(int position, char* flag);
  /// The tab's container, made when it has none: an overlay with a horizontal layout. [main thread; allocates]
  MContainer& CreateTabContainer(Button& tab);
  /// Puts a button into the tab's container, after a 6 × 6 spacer when `withSpacer` and the container already
  /// holds a control. [main thread; allocates]
  void AddTabContainerButton(Button& tab, MButton& button, char withSpacer);
  void OnEnableButton(MOnClickParams& params);
  /// Queues the enable events of the tab at `position` and lays the window out again. [main thread]
  void ProcessEnableButtonClick(int position);

  // ---- Tabs --------------------------------------------------------------------------------------------------
  /// Appends a tab sharing `content`; a page is shown for the first tab and hidden otherwise. [main thread]
  Button& AddButton(MContent const& content, MControl* page);
  int GetCount() const noexcept { return int(m_tabs.size()); }
  Button& GetButton(int position) const { return *m_tabs.at(std::size_t(position)); }
  /// The tab at a display position in the tab set's coordinates; the client rectangle without tabs.
  MRectT<int> GetButtonRect(int position);
  /// The first tab whose rectangle holds the point (edges included), −1 for none.
  int GetButtonAt(MVector2DT<int> point);
  /// Scrolls so that the tab is visible; the offset never becomes negative. [main thread]
  void EnsureVisible(int position);
  int GetScrollOffset() const noexcept { return m_scrollOffset; }
  int GetHotTab() const noexcept { return m_hot; }
  MRepeaterButton* GetLeftButton() const noexcept { return m_left; }
  MRepeaterButton* GetRightButton() const noexcept { return m_right; }

  // ---- Selection ---------------------------------------------------------------------------------------------
  /// The selected position, clamped to the tabs (0 without tabs).
  int GetSelected() const noexcept;
  /// Sets, writes or binds the selection (the storage rule); a change re-lays the window and, with `notify`,
  /// queues OnChange. Nothing without tabs. [main thread]
  void SetSelected(MTypeStorage<int, int> selection, char notify);

  /// Shows the selected tab's page and hides the others, scrolls the selected tab into view and updates the
  /// scroll buttons. [main thread]
  void Actualise();
  void ActualiseSubControls();
  void OnLeftButtonClick(MOnClickParams&);
  void OnRightButtonClick(MOnClickParams&);
  /// Shows the menu of every tab ("MTabSetContextMenu"); its choice selects a tab. [main thread; allocates]
  void ContextMenu();
  void OnContextMenuHandler(MOnNotifyParams&);
  MMenu* GetContextMenu() const noexcept { return m_menu; }

  /// The style's tab metrics: left, right and overlap sizes.
  int GetLeftSize() const;
  int GetRightSize() const;
  int GetOverlapSize() const;

  void GetHelpInfo(MXmlItem& item);
  bool HasHelpInfo() const noexcept { return true; }
  /// The common attributes, "fitallbuttons", and a tab per "item" of "items".
  void LoadDefinition(MXmlItem& item) override;
  void GetMinimalClientAreaSize(int& width, int& height) override;
  unsigned char DetectResizability() override;
  void InitializeControl() override;
  void Paint(MDrawer& drawer) override;
  virtual void PaintItemContent(MDrawer& drawer, int position, MRectT<int> rect, int state);
  int Event(MSystemEventParams const& event) override;
  /// The selected page's keyboard shortcuts (those a key press runs) take keys first: a press queues the matching
  /// ones, the release of such a key goes no further; other keys get the base pre-processing.
  int PreEvent(MControl* target, MSystemEventParams const& event) override;
  int GetCursor(MVector2DT<int> position, MCursor** cursor) override;
  /// "selected", the clamped position.
  bool SaveState(MXmlItem& item) override;
  void LoadState(MXmlItem& item) override;

private:
  /// Moves the pressed tab to the hot position while dragging. [main thread]
  void DragTo(int hot);

  std::vector<std::unique_ptr<Button>> m_tabs;
  MTypeStorage<int, int> m_selection{0};
  int m_hot = -1;
  int m_pressed = -1;
  int m_scrollOffset = 0;
  int m_refreshDepth = 0;
  MRepeaterButton* m_left = nullptr;
  MRepeaterButton* m_right = nullptr;
  MMenu* m_menu = nullptr;
  std::unique_ptr<std::vector<int>> m_displayOrder;
  bool m_equalWidths = false;
  bool m_popUps = false;
  bool m_vertical = false;
  bool m_adaptWindow = false;
  bool m_enableButtons = true;
};
