#pragma once

// MControl: the node of the GUI's control tree and the base of every control, panel and window.
//
// The tree: a control built under a parent joins the end of the parent's children and is deleted by it; a control
// built under the root control (made by the default constructor, as the GUI module does) or under no parent is a
// window: its own window, without parent, in no children list. A window deletes its children; a window is deleted
// by whoever made it. Every control carries its ID, its window, the module, two sets of one-bit switches (flags and
// flags2; see the Flag and Flag2 tables below), the control chain (a pre-order ring of the window's controls: the tab
// order) and the references a window keeps for input (focused control, focus path, hovered and capture child, the
// post-event controls). Destruction clears every reference the tree, the label links and the collapse ring hold to
// the dying control, so nothing reaches freed memory afterwards.
//
// So far the editor link of parameters (the change and system events, the tag set, the refresh handler, the enabled
// and visible states), side layouts, help message, minimal width and the drop hooks; painting and layout join with
// the window system.

#include "gui/MRect.h"
#include "gui/MVector2D.h"
#include "kernel/events/MKeyboardShortcut.h"
#include "kernel/strings/MString.h"
#include "kernel/strings/MStringList.h"
#include "audio/types/MColor.h"
#include "parameters/MParameterEditorLinks.h"
#include "values/MEnumerations.h"
#include "values/MTypeStorage.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class MButton;
class MCaptionButton;
class MKnob;
class MValue;
class MDrawer;
class MDrawerOpenGL;
class MLayout;
class MLock;
class MRenderer;
class MStyle;
class MWindowSystem;
class MWindowsModule;
class MXmlItem;
class MContent;
class MCursor;
class MFont;
class MPresetBase;
struct MSystemEventParams;

/// The distance from the grabbed point to the right and bottom edges at the start of a resize (0 in a direction
/// not resized); one resize runs at a time. [main thread]
extern MVector2DT<int> MControlResizeAdd;

class MControl : public MParameterEditor
{
public:
  /// Bits of flags (defaults: 1, 2, 3, 9, 12, 22, 23, 30, 31, 32, 40, 41, 45, 49, 51, 53, 54, 56).
  struct Flag
  {
    enum Enum : int
    {
      Root = 0,
      Enabled = 1,
      MayBeShown = 2,
      Visible = 3,
      ControlsInitialized = 4,
      WindowInitialized = 5,
      FirstInitializing = 6,
      HasSystemWindow = 7,
      InWindowsControlList = 8,
      TabStop = 9,
      Modal = 10,
      WindowActive = 11,
      CloseOnEscape = 12,
      Collapsable = 13,
      PlacedByLayout = 17,
      KeepOnDestroyControls = 20,
      StyleSetUp = 21,
      DetectMinimalWidth = 22,
      DetectMinimalHeight = 23,
      SizeFollowsMinimalSize = 30,
      MinimalSizeCoversChildren = 31,
      LayoutsCountForMinimalSize = 32,
      OverlayControl = 34,
      Plastic = 36,
      PlasticAdaptSize = 37,
      PartOfParent = 38,
      NoOwnLook = 42,
      MouseTransparent = 43,
      HoverLook = 44,
      PressedLook = 45,
      TextShadow = 49,
      PaintedAsWhole = 50,
      HelpKeys = 51,
      OwnHelpInParent = 53,
      ShowSubControlHelp = 56,
      LeftPressed = 58,
      MiddlePressed = 59,
      RightPressed = 60,
      FiresPress = 61,
    };
  };
  /// Bits of flags2 (defaults: 0, 1, 11 to 16, 20, 22, 24 to 27, and 19 from CloseModalWindowsOnDeactivation).
  struct Flag2
  {
    enum Enum : int
    {
      TakesMouse = 0,
      LendsEnabledLook = 1,
      TakesParentEnabled = 2,
      PointerInside = 3,
      TrackingPaused = 4,
      NoAutoCapture = 5,
      Embedded = 6,
      HasSystemParent = 8,
      ResizableX = 11,
      ResizableY = 12,
      DetectResizability = 13,
      LeftDownConsumed = 15,
      MoveToScreenCenter = 16,
      CloseModalOnDeactivation = 19,
      AcceptsFiles = 21,
      AutoSaveState = 22,
    };
  };
  static constexpr std::uint64_t DefaultFlags = 0x016A'2301'C0C0'120Eull;
  static constexpr std::uint32_t DefaultFlags2 = 0x0F51'F803u;

  /// The root control: the parent of every window; its ID is "IDNotDefined".
  MControl();
  /// A control under `parent` named `id` (see the class comment for windows). [main thread; allocates]
  explicit MControl(MControl* parent, MStringT<60> const& id = MStringT<60>());
  MControl(MControl& parent, MStringT<60> const& id) : MControl(&parent, id) {}
  MControl(MControl const&) = delete;
  MControl& operator=(MControl const&) = delete;
  /// Takes the control out of the tree and its window's references, deletes its layouts and children (first
  /// child first), detaches the windows it owns, then leaves every event (MEventTarget). [main thread]
  ~MControl() override;

  // ---- Preset operations (a preset manager reaches a control through an MPresetBase adapter) -------------------
  virtual bool IsPresetContentNeedData() { return false; }
  virtual void GetPresetContent(MXmlItem&, MContent&, MControl&) {}
  /// The naming step (MNamePreset, shared with the plug-in core's presets), then the state with the children's
  /// states into the preset item's "state" (created when missing); false, nothing written, when the naming step
  /// declined. [main thread]
  virtual bool SavePreset(MXmlItem& item, int index, MControl& control, char silent, MStringT<60> const& name);
  /// Loads the preset item's "state" (created empty when missing) as the state without moving or resizing the
  /// window and without changing the collapsed value. [main thread]
  virtual void LoadPreset(MXmlItem& item, MControl*);
  virtual void RandomizeUsingPresets() {}

  /// Called on every child before the parent's own destruction goes on; nothing in the base. [main thread]
  virtual void BeforeDestruction() {}

  /// Refreshes the control from its value; bound to a parameter's deferred edited event. The base asks for a
  /// repaint. [main thread]
  void OnPerformActualise(MOnNotifyParams& params) override;
  /// Asks for a repaint of the control's visible rectangle (and counts the requests). [main thread]
  virtual void Invalidate();
  /// Handler form of Invalidate, for events such as a linked parameter's change. [main thread]
  void OnPerformInvalidate(MOnNotifyParams&) { Invalidate(); }

  /// Enables (non-zero) or disables the control (flags bit 1): on a change a repaint, the label follows, and a
  /// disabled control on the focus path hands the focus on. [main thread]
  void SetEnabled(char enabled) override;
  /// Shows (non-zero) or hides the control (flags bit 3); returns whether the visibility changed. Showing needs
  /// flags bit 2; a label follows; in an initialised window a hidden control hands the focus on and the parent
  /// lays itself out again. [main thread]
  bool SetVisible(char visible) override;

  /// Tells the renderer that the control and its visible children are hidden. [main thread]
  void NotifyHide();
  /// Moves the focus along the control chain to the next control that can take it. [main thread]
  void MoveFocusAway();

  /// Enabled by its own bit and, up the tree, by each parent whose state it follows (part of the parent, a
  /// parent that lends its state, or a control that takes its parent's); a control that follows none is
  /// disabled.
  bool IsEnabled() const noexcept;
  bool IsVisible() const noexcept { return GetFlag(Flag::Visible); }
  /// The repaints asked for so far (diagnostics and tests).
  int GetInvalidateCount() const noexcept { return m_invalidateCount; }

  /// Raises OnChange at once with this control as the sender. [main thread]
  void ExecuteOnChangeImmediately();
  /// Queues OnChange once on MEventProcessor::Global with this control as the sender. [main thread]
  void ExecuteOnChange();

  /// Fired at the start of destruction, at once, naming the control.
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnDestroy;
  /// Fired by subclasses after their state was loaded or reset.
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnStateChange;
  /// Fired when the window closes.
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> OnClose;

  // ---- Events -------------------------------------------------------------------------------------------------
  /// The click events: raised through MEventProcessor::Global (their handlers run when the GUI timer drains it)
  /// with the event position. OnClick, OnRightClick and OnMiddleClick on a button up inside the content rectangle
  /// of a control that saw the down; OnPress on a left down with flags bit 61; the double clicks inside.
  MEvent<MOnClickParams, MHandlerNoAdditionals> OnClick;
  MEvent<MOnClickParams, MHandlerNoAdditionals> OnRightClick;
  MEvent<MOnClickParams, MHandlerNoAdditionals> OnMiddleClick;
  MEvent<MOnClickParams, MHandlerNoAdditionals> OnPress;
  MEvent<MOnClickParams, MHandlerNoAdditionals> OnDoubleClick;
  MEvent<MOnClickParams, MHandlerNoAdditionals> OnRightDoubleClick;
  MEvent<MOnClickParams, MHandlerNoAdditionals> OnMiddleDoubleClick;
  /// The control's keyboard shortcuts: early ones fire from the window down before the focused control sees the
  /// key, normal ones from the focused control up after it declined it. (The system event is OnSystemEventNotify:
  /// its handlers run at once on a copy of the record and consume it by setting the copy's kind to −1.)
  MOnKeyboardShortcut OnKeyboardShortcut;

  /// The entry of every event (see MControlEvents.cpp for the order); non-zero when consumed. A control destroyed
  /// by a handler during the dispatch ends it at once with 1. [main thread]
  int EventDispatcher(MSystemEventParams const& event);
  /// BasicEventProcessing, Event and BasicEventPostProcessing; with `toWindow`, an event Event declined goes on
  /// to the window's dispatcher.
  int PerformEvent(MSystemEventParams const& event, char toWindow);
  void BasicEventProcessing(MSystemEventParams const& event);
  int BasicEventPostProcessing(MSystemEventParams const& event, int result);
  /// Called before an event goes down to `child` (the child under the pointer or on the focus path; may be
  /// null); non-zero stops the descent. The base forgets a drag on a button down and fires early shortcuts.
  virtual int PreEvent(MControl* child, MSystemEventParams const& event);
  /// Offered events nothing consumed (windows and post-event controls); 0 in the base.
  virtual int PostEvent(MSystemEventParams const& event);
  /// The control's own reaction: the help menu on a right button up, Tab, Escape and the arrows, activation.
  virtual int Event(MSystemEventParams const& event);
  int SendEvent(MSystemEventParams const& event) { return EventDispatcher(event); }
  /// Sends a copy to `target`, its position (kinds 0 to 12) moved from this control's window to the target's.
  int ResendEvent(MControl& target, MSystemEventParams event);
  /// The first child (list order) that is visible, not transparent to the mouse and holds `position` (window
  /// coordinates) in its visible rectangle; strict: also enabled and taking mouse input. Null when none.
  MControl* ControlAtPos(MVector2DT<int> const& position, char strict) const noexcept;
  /// The deepest control under `position` from this one (this one when no child holds it).
  MControl* ControlDirectlyAtPos(MVector2DT<int> const& position, char strict) noexcept;
  /// The first later sibling that passes the same test; null without a parent or a match.
  MControl* NextControlAtPos(MVector2DT<int> const& position, char strict) const noexcept;

  // ---- Capture, hover, focus and cursor -----------------------------------------------------------------------
  /// Makes the capture chain lead to this control (hovered siblings on the way leave) and captures the mouse.
  void SetCapture();
  /// Clears the capture children from this control up and releases the window's mouse capture.
  void ReleaseCapture();
  /// Hover and enter/leave tracking for a mouse event at a window position; `target` the child under it.
  void ActualiseCapture(MVector2DT<int> const& position, MControl* target);
  void LetMouseEnter();
  void LetMouseLeave();
  /// Gives the keyboard focus to this control when it can take it: 17 to the old control, then 16 to this one.
  void SetFocus();
  /// Tab and shift-Tab: the next (previous) focusable control of the chain, wrapping to this one.
  void FocusNextControl();
  void FocusLastControl();
  bool IsFocusable() const;
  /// Activates the control's window, or the deepest visible modal window above it instead.
  void Activate();
  /// The first visible modal window among the owned windows, searched depth first through the owned windows'
  /// own, or null.
  MControl* GetModalChild() const;
  /// Chooses the cursor for a position relative to this control; the second form reads the pointer.
  void UpdateCursor(MVector2DT<int> const& position);
  void UpdateCursor();
  /// A cursor value for a position relative to the control, or −1 to leave the choice to the control under it;
  /// may store a cursor object of its own.
  virtual int GetCursor(MVector2DT<int> position, MCursor** cursor);
  /// The sides of a window's resize border at a position (1 left, 2 right, 4 top, 8 bottom), and those being
  /// dragged now; 0 in the base (the window move and resize code answers).
  virtual int GetResizeSidesAt(MVector2DT<int> position) { return IsResizePoint(position); }
  virtual int GetResizingSides() const { return m_resizeSides; }
  MVector2DT<int> GetGlobalCursorPos() const;
  MVector2DT<int> GetLocalCursorPos() const;
  /// Moves the pointer to `wanted` (relative to the control) unless `keep`, tablet mode or no system window;
  /// returns where the pointer now is for the caller: `wanted` when it moved, else `current`.
  MVector2DT<int> SetCursorPos(MVector2DT<int> wanted, MVector2DT<int> const& current, char keep);

  // ---- Drag and drop between controls -------------------------------------------------------------------------
  /// Starts a drag of `type` from this control: the capture is released from here up.
  void StartDragDrop(MStringT<60> const& type);
  /// The left button up during a drag, on the control under the pointer: the drop, then the source's
  /// AfterDragDrop.
  void FinishDragDrop(MSystemEventParams const& event);

  // ---- Closing and help ---------------------------------------------------------------------------------------
  /// Whether the window may close (Escape asks); true in the base.
  /// true; with flags bit 63 the user is asked "Are you sure you want to close the application?" ("Question").
  virtual bool CanClose();
  /// Closes the window: owned windows first; a modal window ends its run with "cancel" (2), any other closes
  /// (CloseWindow). A control closes its window. [main thread]
  void Close();
  /// Asks the module of the outermost window for help about `control`.
  void DoHelp(int reason, MControl* control);

  // ---- Switches -----------------------------------------------------------------------------------------------
  bool GetFlag(int bit) const noexcept { return (m_flags >> bit) & 1u; }
  void SetFlag(int bit, bool on) noexcept
  {
    m_flags = on ? m_flags | (std::uint64_t(1) << bit) : m_flags & ~(std::uint64_t(1) << bit);
  }
  bool GetFlag2(int bit) const noexcept { return (m_flags2 >> bit) & 1u; }
  void SetFlag2(int bit, bool on) noexcept
  {
    m_flags2 = on ? m_flags2 | (std::uint32_t(1) << bit) : m_flags2 & ~(std::uint32_t(1) << bit);
  }
  std::uint64_t GetFlags() const noexcept { return m_flags; }
  std::uint32_t GetFlags2() const noexcept { return m_flags2; }
  /// Every field back to its default: ID "IDNotDefined", both flag sets from their tables (flags2 keeps bits 30 and
  /// 31 and takes bit 19 from CloseModalWindowsOnDeactivation), sort index 0. The tree links stay. [main thread]
  void SetupStateDefaults();

  // ---- The tree ------------------------------------------------------------------------------------------------
  MControl* GetParent() const noexcept { return m_parent; }
  /// The ID (also the name the landed code knows it by).
  MStringT<60> const& GetName() const noexcept { return m_id; }
  MStringT<60> const& GetID() const noexcept { return m_id; }
  void SetID(MStringT<60> const& id) { m_id = id; }
  /// The top-level control of the tree: the window (the root for the root control).
  MControl& GetTopLevel() noexcept { return *m_window; }
  MControl& GetWindow() const noexcept { return *m_window; }
  bool IsTopLevel() const noexcept { return m_window == this; }
  bool IsRoot() const noexcept { return GetFlag(Flag::Root); }
  MWindowsModule* GetModule() const noexcept { return m_module; }
  /// Sets the module of this control (the GUI module on its root control). [main thread]
  void SetModule(MWindowsModule* module) noexcept { m_module = module; }
  int GetChildCount() const noexcept { return int(m_children.size()); }
  /// Child `i`; throws MException "Index out of range." for a bad index.
  MControl& GetChild(int i) const;
  /// Number of all descendants.
  int GetSubControlTotalCount() const noexcept;
  /// Moves the control under `parent` (at the end of its children), or makes it a window of its own with null
  /// (the root control counts as null). Nothing when the parent does not change. [main thread]
  void SetParent(MControl* parent);
  /// Destroys the children from index `n` on; from an index above 0, children with flags bit 20 stay. True when a
  /// destroyed control was the window's focused control. [main thread]
  bool DestroyControls(int n);
  /// Stable sort of the children by ascending sort index.
  void SortBySortIndex();
  signed char SortIndex = 0;
  /// The IDs from the top down to this control, each cut to `n` characters, the non-empty ones joined by "_".
  MStringT<60> GetCompoundID(int n) const;
  /// Relinks the control chain of the whole window in pre-order (a control, then each child's subtree) and closes
  /// it into a ring. [main thread]
  void ActualiseControlChain();
  MControl* GetNext() const noexcept { return m_next; }
  MControl* GetPrevious() const noexcept { return m_previous; }

  /// The layouts registered with the control, first to last (MLayout registers itself); owned.
  std::vector<std::unique_ptr<MLayout>>& GetLayouts() noexcept { return m_layouts; }
  /// The parent's layout that holds this control, or null.
  MLayout* GetParentLayout() const noexcept { return m_parentLayout; }
  /// The child that fills the client area, or null; the old one leaves flags bit 17, the new one takes it.
  void SetClientLayout(MControl* child) noexcept;
  MControl* GetClientLayout() const noexcept { return m_clientLayout; }
  /// Deletes every layout (their controls leave them).
  void ClearLayouts() noexcept;

  // ---- Window references ---------------------------------------------------------------------------------------
  MControl* GetFocusedControl() const noexcept { return m_focusedControl; }
  void SetFocusedControl(MControl* control) noexcept { m_focusedControl = control; }
  MControl* GetFocusPathChild() const noexcept { return m_focusPathChild; }
  MControl* GetHoveredChild() const noexcept { return m_hoveredChild; }
  MControl* GetCaptureChild() const noexcept { return m_captureChild; }
  /// Marks the path from this control up to its window as the hover, capture or focus path (tests and the event
  /// pipeline). [main thread]
  void SetHoverPath() noexcept;
  void SetCapturePath() noexcept;
  void SetFocusPath() noexcept;
  /// A window's controls offered every unconsumed event (a default button adds itself). [main thread; allocates]
  std::vector<MControl*> const& GetPostEventControls() const noexcept { return m_postEventControls; }
  void AddPostEventControl(MControl& control);
  /// The companion control that follows this control's visible and enabled states; not owned.
  MControl* GetLabel() const noexcept { return m_label; }
  void SetLabel(MControl* label) noexcept;
  /// Joins `other`'s collapse ring (the controls that share one collapsed state). [main thread]
  void JoinCollapseRing(MControl& other) noexcept;
  MControl* GetNextInCollapseRing() const noexcept { return m_collapseRing; }
  /// The window that owns this window, and the windows it owns. [main thread; allocates]
  MControl* GetOwnerWindow() const noexcept { return m_ownerWindow; }
  void SetOwnerWindow(MControl* owner);
  std::vector<MControl*> const& GetOwnedWindows() const noexcept { return m_ownedWindows; }


  // ---- Geometry -------------------------------------------------------------------------------------------------
  /// The top-left corner in the parent's client coordinates (window coordinates for an overlay control).
  MVector2DT<int> GetPosition() const noexcept { return m_position; }
  void SetPosition(MVector2DT<int> position) noexcept { m_position = position; }
  MVector2DT<int> GetSize() const noexcept { return m_size; }
  /// Sets the size: a control re-lays itself out in an initialised window; a window is cut to its screen (unless
  /// MWindows::AllowWindowsBiggerThanScreen) and its system window follows. [main thread]
  void SetSize(MVector2DT<int> size);
  /// The size, at least the collapsed width and exactly the collapsed height while collapsed.
  MVector2DT<int> GetEffectiveSize() const noexcept;
  MVector2DT<int> GetMinimalSize() const noexcept { return m_minimalSize; }
  /// Limits in standard units; 2147483647 means none.
  MVector2DT<int> MaximalSize{2147483647, 2147483647};
  /// "minclientsizey" in standard units; 0 for none (the width is MinClientSizeX).
  int MinClientSizeY = 0;
  /// Detects minimal sizes bottom-up and applies them (sizes in saturating arithmetic). [main thread]
  void DetectMinimalSize();
  /// Detects the minimal size again from (0, 0) with the window's initialised flag cleared for the duration; with
  /// `grow`, the size becomes the larger per direction of the old and the new effective size. [main thread]
  void RedetectMinimalSizeAndSetSizeToMinimum(char grow);
  /// After a change of the effective size (DPIChanged); nothing in the base.
  virtual void AfterChangeSize(MVector2DT<int> /*before*/, MVector2DT<int> /*after*/) {}
  /// The width of the resize border (24 for a new control).
  virtual int GetCurrentResizingBorderSize() { return ResizingBorder; }
  unsigned char ResizingBorder = 24;
  /// A resize in progress may change the proposed size; the base keeps it.
  virtual MVector2DT<int> ModifyResize(MVector2DT<int> size) { return size; }
  /// Whether a drag of `type` may drop at `position`, and the drop itself: the base asks the parent (false
  /// without one).
  virtual bool CanDrop(MControl& source, MStringT<60> const& type, MVector2DT<int> position);
  virtual bool ProcessDrop(MControl& source, MStringT<60> const& type, MVector2DT<int> position);
  /// After a drag this control started ended; nothing in the base.
  virtual void AfterDragDrop(MControl&, MStringT<60> const&, MVector2DT<int>, char) {}
  /// Fixes the size: no detection of the minimal size or of resizability, the minimal size the size. [main thread]
  void SetConstantSize(MVector2DT<int> size);
  /// A control placed by layouts whose size follows its minimal size gets size (0, 0); then every child.
  void SetupDefaultSize() noexcept;
  /// The client area's own least size; (0, 0) in the base.
  virtual void GetMinimalClientAreaSize(int& w, int& h) { (void)w, (void)h; }
  /// May change the detected minimal size; nothing in the base.
  virtual void PostProcessMinimalSize(MVector2DT<int>&) {}
  /// The height for a client width (direction 0) or the width for a client height (direction 1) of a plastic
  /// control; the base throws MException "Service \"compute plastic control size\" is not implemented.".
  virtual int GetPlasticClientSize(char direction, int size);
  /// Enlarges (w, h) towards a size whose ratio suits the screen, for a plastic control. [main thread]
  void PlasticAdaptSize(int& w, int& h);
  /// The factor of the width-to-height ratio PlasticAdaptSize aims at.
  float PlasticAspectFactor = 1.0f;
  /// Bits 0 and 1: resizable horizontally, vertically, from the client layout and the layouts. [main thread]
  virtual unsigned char DetectResizability();
  void SetMinimalSize(MVector2DT<int> size) noexcept { m_minimalSize = size; }
  /// Stores the size without re-laying anything out (layouts store the lengths of plastic children this way).
  void StoreSize(MVector2DT<int> size) noexcept { m_size = size; }
  MVector2DT<int> GetOffset() const noexcept { return m_offset; }
  void SetOffset(MVector2DT<int> offset) noexcept { m_offset = offset; }
  MVector2DT<int> GetAbsoluteOrigin() const noexcept { return m_absoluteOrigin; }
  /// The origin in the parent's coordinates (see the layout rules) and the rectangle there at the effective size.
  MVector2DT<int> GetOriginInParent() const noexcept;
  MRectT<int> GetRect() const noexcept;
  MRectT<int> const& GetClientRect() const noexcept { return m_clientRect; }
  MRectT<int> const& GetContentRect() const noexcept { return m_contentRect; }
  MRectT<int> const& GetVisibleRect() const noexcept { return m_visibleRect; }
  /// Recomputes the absolute origin from the parent's (0 for a window).
  void ComputeAbsoluteOrigin() noexcept;
  /// Recomputes the visible rectangle: the rectangle cut by the parent's client and visible rectangles.
  void ComputeVisibleRect() noexcept;
  /// A non-empty effective size and every ancestor's visible flag.
  bool IsVisibleTotally() const noexcept;
  bool IsCollapsed() const noexcept { return m_collapsed.Get() != 0; }
  /// Takes over a collapsed state: a storage bound elsewhere is shared from then on, an own value with the set mark
  /// is written into the storage in use, an own value without it returns to the control's own storage. The
  /// collapse ring follows; in an initialised window the window re-lays itself out (shrinking by the collapsed
  /// part with flags bits 15 and 16). [main thread]
  void SetCollapsed(MTypeStorage<char, char> state);
  /// SetCollapsed with an own value.
  void SetCollapsedValue(char collapsed) { SetCollapsed(MTypeStorage<char, char>(collapsed)); }
  /// Called when the collapsed state changed; nothing in the base.
  virtual void OnCollapsedChanged() {}
  MVector2DT<int> GetCollapsedSize() const noexcept { return m_collapsedSize; }
  /// The layout placement ("layoutplacement"): bits 0 left, 1 right, 2 top, 3 bottom; 16 fills.
  int Placement = 1;
  MVector2DT<int> LayoutRatio{100, 100};
  /// The value the placing layout keeps in the control (the per-child spacing of side layouts).
  int LayoutValue = 0;
  MVector2DT<int> LayoutBorder;
  MVector2DT<int> GetEffectiveLayoutBorder() const noexcept { return m_effectiveLayoutBorder; }
  /// Places the control inside `r` (parent coordinates) with its effective layout border. [main thread]
  void LayoutItself(MRectT<int> const& r);
  /// Fills the content and client rectangles, runs the layouts in order and places the client layout. [main thread]
  void ExecuteLayout();
  /// The scale changed from `oldScale` to `newScale`: the size scales (truncated), then the control re-lays
  /// itself out. A scale that is not positive and finite changes nothing. [main thread]
  void DPIChanged(double oldScale, double newScale);
  /// The screen of the control's window in points (pixels divided by the DPI factor, rounded).
  MVector2DT<int> GetScreenSizeDPI();

  // ---- Style and look -------------------------------------------------------------------------------------------
  /// The look (MControlType): 4 "control" for a new control.
  int ControlType = 4;
  /// The font the control's text is drawn in; a drawer asked for font -1 uses it.
  MStdFont::Enum Font = MStdFont::Normal;
  /// The window's own style, else the module's default style, as the style resolves for the window; null without.
  MStyle* GetMainStyle() const noexcept;
  MStyle* GetOwnStyle() const noexcept { return m_style; }
  /// Sets the own style (null: the module's): nothing when the main style already resolves to it; otherwise the
  /// style data go (DeInitializeStyle) and the control re-initialises. [main thread]
  void SetStyle(MStyle* style);
  /// Drops the style data of the control and its children (renderer and style are told). [main thread]
  virtual void DeInitializeStyle();
  /// Before a change of the style: the pointer leaves the control (and its hovered child), the focus inside it is
  /// forgotten, the window system is told, the style data go, the default size returns and the minimal size
  /// counts as not detected. [main thread]
  void PrepareChangeStyle();
  /// Before children are rebuilt: the pointer leaves the control (and its hovered child) and the focus inside it
  /// is forgotten. [main thread]
  void PrepareStructuralChange();
  /// Re-initialisation after a change: the size back to the minimal size's, then detection or a first
  /// initialisation of the window, or the control's own initialisation. [main thread]
  void ReInitialize();
  /// The style's colour for the control in its state; black without a style.
  MColor GetColor(MStdColor::Enum color) const;
  /// The type of the nearest ancestor that is a window, panel, control, display, edit or menu; 2 without one.
  int GetContainerType() const noexcept;
  /// The colourisation colour (copied from the parent at construction; alpha 0 means none).
  MColor ColorizeColor{0x80, 0x80, 0x80, 0};
  /// The colourisation colour, its alpha cleared while colourisation is off for the control's kind.
  MColor GetColorizeValue() const noexcept;
  MStringT<60> const& GetCaption() const noexcept { return m_caption; }
  MStringT<60> const& GetCaptionText() const noexcept { return m_caption; }
  void SetCaptionText(MStringT<60> const& caption) { m_caption = caption; }
  /// The caption shown instead of the text while one is set (SetCaption drops it); an empty content drops it too.
  /// [main thread; allocates]
  void SetCaptionContent(MContent const& content);
  bool HasCaptionContent() const noexcept { return m_captionContent != nullptr; }
  /// A copy of the caption content, else a new content of the caption text with the plain-text options (centred
  /// vertically, one line). [main thread; allocates]
  MContent GetCaptionContent() const;
  /// Sets the font field only (the next paint and layout use it).
  void SetFont(MStdFont::Enum font) noexcept { Font = font; }
  /// The style's font for the font field in the control's state (the plain font without a style). [main thread]
  MFont& GetFontObject() const;
  /// The state bits the style paints by: 0 enabled, 1 focused, 2 hover, 3 pressed.
  virtual int GetControlState() const noexcept;

  // ---- Initialisation -------------------------------------------------------------------------------------------
  /// The effective layout border from the style. [main thread]
  virtual void InitializeState();
  /// First initialisation of a window: type, style, chain, minimal size, the window's initialised flag, the state
  /// file, leaving a maximized state it may not keep, centring on the screen, then (again from the start when the
  /// style changed on the way) every control, the system window's frame and the cursor. [main thread]
  void FirstInitialize();
  /// On an initialised window: InitializeControl on this control and every visible child. [main thread]
  void InitializeAllControls();

  // ---- Windows --------------------------------------------------------------------------------------------------
  /// Makes the system window of a window (embedded: a view for a host), with a renderer. Nothing without a window
  /// system or on a control that is not a window. [main thread; allocates]
  void CreateSystemWindow(bool embedded = false);
  /// Closes and removes the system window. [main thread]
  void DestroySystemWindow() noexcept;
  bool HasSystemWindow() const noexcept { return GetFlag(Flag::HasSystemWindow); }
  MRenderer* GetRenderer() const noexcept { return m_renderer.get(); }
  void SetRenderer(std::unique_ptr<MRenderer> renderer) noexcept;
  /// Prepares a window for GPU drawing: a new window renderer, the drawer bound to the window, its textures
  /// released, the GL limits recorded, the window painted as a whole (flags bit 50). [main thread; allocates]
  void InitializeOpenGL(MDrawerOpenGL& drawer);
  /// The window system MWindows::Instance holds, or null.
  static MWindowSystem* GetWindowSystem() noexcept;

  // ---- System windows, showing, closing and modal loops -----------------------------------------------------------
  /// Bits of flags2 the window code uses (beside the Flag2 table).
  struct WindowFlag2
  {
    enum Enum : int
    {
      ModalWithoutOwnLoop = 7,
      ShownAsWindow = 10,
      MovableByBackground = 14,
      ParentSwitch = 18,
      SaveOnlyWhenNotCancelled = 23,
    };
  };
  /// Makes the control a window of its own (owned by `owner`'s window when that has a system window and is not the
  /// root) and creates its system window: control type "window" (unless empty, no background or menu), caption
  /// type "none" becomes "large"; a position with a coordinate above 0 is taken, and then a width of 2 or more
  /// gives the size. [main thread; allocates]
  void MakeWindow(MControl* owner, MStringT<60> const& caption, char c, MVector2DT<int> const& position,
                  MVector2DT<int> const& size, char embedded);
  /// Creates the system window with `caption` at `position` of at least 16 × 16 pixels, each side rounded up to
  /// the size step (the size field keeps its value), owned by `owner`; the window stays hidden (visible flag
  /// cleared) and joins MWindows' list. [main thread; allocates]
  void CreateSystemWindow(MStringT<60> const& caption, char c, MVector2DT<int> position, MVector2DT<int> size,
                          MControl* owner, char embedded);
  /// Creates the system window of a control that already is a window (the editor) at its own position and size,
  /// the size raised to 16 × 16 and rounded up to the size step and stored; false when it has one. [main thread]
  bool RestoreSystemWindow(char c, char embedded);
  /// Makes `owner`'s window (null: none) the owner window; the control takes its style. [main thread]
  void SetParentWindow(MControl* owner);
  /// Places the system window in a host's view (null: none); flags2 bit 8 follows. [main thread]
  void SetSystemParent(void* parent, void* second);
  /// Hands position and size to the system window, kept on the screen (unless windows may be bigger) and rounded
  /// up to the size step; re-entrant calls return at once. [main thread]
  void UpdateSystemWindowPositionAndSize();
  /// Reads the system window's position (and with `takeSize` its size) back. [main thread]
  void UpdateWindowPositionAndSize(char takeSize);
  bool IsWindowVisible() const;
  /// False when the owner chain reaches a window in a host's view before a window that is not modal.
  bool IsMinimizable() const;
  /// The module's top-level modal control, else the deepest modal window reached from the first modal window up
  /// the owner chain; null when none.
  MControl* GetTopLevelModalChild();
  /// Places the window at a point of the screen, kept inside that screen. [main thread]
  void SetMenuPosition(MVector2DT<int> const& position);
  /// Sets the caption text and type (the window system is told); nothing when both are unchanged. [main thread]
  void SetCaption(MStringT<60> const& caption, MCaptionType::Enum type);
  void SetCaptionType(MCaptionType::Enum type);
  MCaptionType::Enum CaptionType = MCaptionType::None;
  /// Shows the system window: first initialisation, focus to the first focusable control, owned windows shown as
  /// windows shown again, activation. Only with a system window. [main thread]
  void Show();
  /// Hides the system window (writing the state file with "autosavestate") and every owned window. [main thread]
  virtual void Hide();
  /// Closes the owned windows, hides the window and activates the owner; ends the GUI with the last visible
  /// window when MWindows says so; queues OnClose. [main thread]
  void CloseWindow();
  /// Queues one call of OnClose on MEventProcessor::Global when it has handlers.
  virtual void ExecuteOnClose();
  /// Runs the window modally and returns its modal result (2, "cancel", without a system window or when the
  /// headless loop found nothing left to run). [main thread]
  virtual int DoModal();
  /// Shows the window modally without a loop of its own and returns at once; closing it sets modal result 2.
  virtual void ShowModal();
  /// Ends the modal loop with `value` (the first call while the result is 0 counts). [main thread]
  void EndModal(int value);
  /// The value that ended the last modal run (MModalValue): 0 while it runs.
  int ModalResult = 0;
  /// Centres the window over `c` (below it with `below`) inside c's screen, at most the screen's size. [main thread]
  void PlaceWindowOverControl(MControl& c, char below);
  /// A new MButton child with `content`, minimal client height 24 and the modal value (default button with
  /// `isDefault`), added to the last layout. [main thread; allocates]
  MButton* CreateModalButton(MContent const& content, int modalValue, char isDefault);
  /// A bottom strip placed before the other layouts with "Ok" (1) and "Cancel" (2), the contents replacing their
  /// texts when they show something; `defaultButton` 0 makes Ok, 1 Cancel the default. Returns Cancel, Ok in `ok`.
  MButton* CreateOkCancelButtons(int defaultButton, MButton** ok, MContent const& okContent,
                                 MContent const& cancelContent);
  /// A bottom strip placed first with one default "Close" button (1). [main thread; allocates]
  MButton* CreateCloseButton(MContent const& content);
  /// A new MKnob child `id` for `value` (owned with `ownsValue`) labelled `label` on one centred line. [main thread;
  /// allocates]
  MKnob* CreateKnob(MStringT<60> const& label, MStringT<60> const& id, MValue* value, char ownsValue);
  /// CreateKnob, then the knob joins the last layout.
  MKnob* CreateKnobAdd(MStringT<60> const& label, MStringT<60> const& id, MValue* value, char ownsValue);
  /// A knob labelled by `label`, added to the last layout or, when the control has none, to a new two-column grid
  /// across both columns. [main thread; allocates]
  MKnob* CreateLabelKnob(MContent const& label, MStringT<60> const& id, MValue* value, char ownsValue);

  // ---- Moving and resizing windows by their borders and background ---------------------------------------------
  struct MoveFlag2
  {
    enum Enum : int
    {
      Moving = 9,
      MovableOnlyByCaption = 15,
    };
  };
  /// The sides of the resize border under a window position (1 left, 2 right, 4 top, 8 bottom): a corner takes a
  /// square of the border's width, a straight edge a quarter of it; 0 over a child taking mouse input, when
  /// collapsed, not resizable or maximized. An embedded window (in a host's view) has no left or top border.
  int IsResizePoint(MVector2DT<int> const& position);
  /// Resizable both ways (`both`) or at least one way; false while collapsed.
  bool IsResizable(char both) const noexcept;
  /// Starts a resize of `sides` at a window position: capture, tracking paused, the rubber band without live
  /// resizing. [main thread]
  virtual void StartResize(MVector2DT<int> position, int sides);
  /// Starts a move grabbed at a window position unless maximized or the platform moves the window itself.
  void StartMove(MVector2DT<int> position);
  /// A pointer move during a move or resize; false when neither runs. [main thread]
  bool ProcessMouseMoveForResizeMove(MVector2DT<int> position);
  /// The left button up ending a move or resize; false when neither runs. [main thread]
  bool FinishResizeMove(MVector2DT<int> position);
  /// The pending position and size for the pointer at a window position, within minimal and maximal sizes.
  void ActualiseResizingPos(MVector2DT<int> pointer);
  /// Takes a new size (a component below 1: the minimal size), at least the minimal size; re-lays out. [main thread]
  void AcceptResize(MVector2DT<int> size);
  /// Moves the system window only (no field changes).
  void SetWindowPosition(MVector2DT<int> const& position);
  /// Position, AcceptResize and UpdateSystemWindowPositionAndSize from an inclusive rectangle. [main thread]
  void SetWindowPositionAndSize(MRectT<int> const& r);
  MVector2DT<int> GetPendingPosition() const noexcept { return m_pendingPosition; }
  MVector2DT<int> GetPendingSize() const noexcept { return m_pendingSize; }
  /// A window's left button down: a resize on a border, else a move by the background (or caption); 1 when one
  /// started. The default PostEvent of a window.
  int StartResizeOrMove(MSystemEventParams const& event);

  // ---- Caption commands ---------------------------------------------------------------------------------------
  struct CaptionFlag
  {
    enum Enum : int
    {
      AskBeforeClose = 63,
    };
  };
  /// The caption buttons' handlers, on the control that owns the caption. Close: CanClose, then Close.
  void OnCloseHandler(MOnNotifyParams&);
  /// Toggles maximized and normal (a window resizable at least one way).
  void OnMaximizeHandler(MOnNotifyParams&);
  /// Minimizes the window and the modal chain of owners up to the first window that is not modal; nothing when
  /// the chain holds a window in a host's view.
  void OnMinimizeHandler(MOnNotifyParams&);
  /// Collapses or expands the control (an own value).
  void OnCollapseHandler(MOnNotifyParams&);
  /// A right click on the caption: with control and shift the screenshot hook, with option too the structure dump.
  void OnControlCaptionRHandler(MOnNotifyParams&);
  void Maximize();
  void UnMaximize();
  bool IsMaximized() const;
  /// Writes the window's back buffer as a PNG file "Screenshot_" + ID + ".png" in the log folder and returns its
  /// path; empty without a back buffer. [main thread; file I/O]
  virtual MStringT<60> GenerateScreenshot();
  /// Writes GenerateControlStructure_ under a root "ControlStructure" as text XML into the log folder, named
  /// "ControlStructure_" + the ID made safe for a file name + ".xml"; false when it cannot. [main thread; file I/O]
  virtual bool GenerateControlStructure();
  /// Fills `item` with the control's dump: "ID", "SUBCONTROLS", the states that differ from the usual ones, "Pos",
  /// "MinSize", "Size", "TotalPos", "LayoutRatio", "ClientLayout"; a "layout" item per layout (its controls' IDs,
  /// each followed by ", ") and a "control" item per child, filled alike. [main thread; allocates]
  void GenerateControlStructure_(MXmlItem& item);
  /// An ID as a part of a file name: "/", "\" and control characters become "_", an ID of only dots gets a "_"
  /// in front; other IDs keep their names.
  static MStringT<60> SafeFileNamePart(MStringT<60> const& id);

  // ---- Window state files -------------------------------------------------------------------------------------
  struct StateFlag2
  {
    enum Enum : int
    {
      SaveWindowPos = 24,
      SaveWindowSize = 25,
      EnableSaveState = 26,
      SaveSubControlState = 27,
      StateLoaded = 28,
      PositionRestored = 29,
    };
  };
  /// Appends a button to the caption buttons (owned from then on); a button without a colour of its own takes
  /// the colourisation colour. [main thread; allocates]
  void AddUserCaptionButton(MCaptionButton* button);
  std::vector<std::shared_ptr<MCaptionButton>> const& GetCaptionButtons() const noexcept { return m_captionButtons; }
  /// A click on the style's control of a caption button (the sender, linked under MCaptionButton::LinkTag): the
  /// button is set by the user, takes the control's checked state and runs its click event at once.
  void OnCaptionButtonClickHandler(MOnNotifyParams& params);
  /// The caption buttons shown: bit 0 close, 1 maximize, 2 minimize, 3 help, 4 collapse.
  unsigned char CaptionButtonsShown = 0;
  /// "Window_" + the ID made safe for a file name + ".winstate" in the module's user data folder.
  MStringT<60> GetStateFileName() const;
  /// Writes the window's state ("ControlState", zlib-compressed MBX) to its file, replacing the old one only
  /// when the new one is complete; an MException is swallowed and answers true, else false. [main thread; I/O]
  bool SaveState();
  /// Reads the state file (any stored form) and applies it; false after a successful load, true without a file
  /// or after an MException (swallowed). [main thread; I/O]
  bool LoadState();
  /// The control's state into `item`: "collapsed", the window's "WindowPos", "WindowSize" and "maximized", and
  /// with "savesubcontrolstate" a sub-item per child with an ID and "enablesavestate" that saved something. True
  /// when anything was written.
  virtual bool SaveState(MXmlItem& item);
  /// Applies a state item (a damaged one as far as it is sane: positions and sizes are kept on a screen).
  virtual void LoadState(MXmlItem& item);
  /// The state without a stored one: every child with an ID and "enablesavestate" takes its default.
  virtual void SetDefaultState();

  // ---- Painting -------------------------------------------------------------------------------------------------
  /// Paints the background through the style; true lets Paint run. [main thread]
  virtual bool PaintBackground(MDrawer& drawer);
  /// Paints the control; nothing in the base. [main thread]
  virtual void Paint(MDrawer&) {}
  /// Invalidates `r` (own coordinates) for the next repaint: only a visible control of an initialised window with
  /// a system window. [main thread]
  void Invalidate(MRectT<int> r);
  /// Invalidates the whole effective size, or `r`, through the window's renderer; false when refused.
  bool InvalidateControl();
  bool InvalidateControl(MRectT<int> const& r);
  /// On a window: hands the gathered invalid region to the window system. [main thread]
  void PerformInvalidate();
  /// On a window: PerformInvalidate, then the window system repaints at once. [main thread]
  void Update();
  /// The window system's repaint of a window: takes the pending areas and paints; an MException is swallowed and
  /// any other exception reported as "SYSTEM EXCEPTION! MControl::PerformPaintDispatch". [main thread]
  void PerformPaintDispatch() noexcept;
  void PaintDispatch();
  /// Takes the pending rectangle as the repaint rectangle, grown by `r` when given, down the tree.
  void AcquireRepaintRectangle(MRectT<int> const* r);
  MRectT<int> const& GetPendingRect() const noexcept { return m_pendingRect; }
  bool IsPending() const noexcept { return m_pending; }
  void SetPendingRect(MRectT<int> const& r, bool pending) noexcept
  {
    m_pendingRect = r;
    m_pending = pending;
  }
  MRectT<int> const& GetWindowInvalidRect() const noexcept { return m_windowInvalidRect; }
  bool IsWindowInvalid() const noexcept { return m_windowInvalid; }

  /// The one lock over every pending, repaint and window invalid rectangle of all windows (recursive).
  struct MPaintingInfo
  {
    static MLock& Lock;
  };

  // ---- Initialisation, drops and help --------------------------------------------------------------------------
  /// Brings the control up to date: on an initialised window every control from this one (InitializeAllControls);
  /// outside one, this control's InitializeControl alone (headless editors refresh so). [main thread]
  void Initialize();
  /// The state, the style's and renderer's set-up, the layout and the visible rectangle. [main thread]
  virtual void InitializeControl();
  /// A drop of files onto the control; the base asks the parent and is false without one. [main thread]
  virtual bool AcceptFiles(MStringList& files);
  /// Whether the control (flags2 bit 21) takes dropped files; on a window: some control of it does.
  bool AcceptsDroppedFiles() const noexcept { return GetFlag2(Flag2::AcceptsFiles); }
  void SetAcceptsDroppedFiles(bool accepts) noexcept { SetFlag2(Flag2::AcceptsFiles, accepts); }
  /// True when a child or a descendant accepts dropped files; then the window takes flags2 bit 21 too.
  bool DetectAcceptFiles() noexcept;
  /// Files dropped on a window: the deepest control under the pointer, then up to the first control that accepts
  /// files (flags2 bit 21), whose AcceptFiles decides. [main thread]
  bool PerformAcceptFiles(MStringList& files);
  /// The visible child under `position` (own coordinates; the last child first), with the position moved into it;
  /// null when none. Controls transparent to the mouse (flags bit 43) are passed over. [main thread]
  MControl* ControlAtPos(MVector2DT<int>& position) const noexcept;
  /// Reads the common attributes of a GUI definition element ("id" … "savesubcontrolstate", each absent one
  /// leaving its field), then builds the layouts and children of its sub-items through the global definition
  /// loader; a control element directly inside joins no layout. Errors of the sub-items pass on, what was made
  /// stays. [main thread; allocates]
  virtual void LoadDefinition(MXmlItem& item);
  MStringT<60> const& GetHelpMessage() const noexcept { return m_help; }
  /// Sets the help text (styled mark-up). A text that is not empty ends the use of the parent's help (flags bit
  /// 52) and shows the caption's Help button (caption buttons shown bit 3); an empty one changes neither.
  void SetHelpMessage(MStringT<60> const& help);
  /// Fills a help info item: the base writes the help text as "info" when it is not empty (replacing an earlier
  /// one); control classes add their names and usage hints. [main thread; allocates]
  virtual void GetHelpInfo(MXmlItem& item);
  /// Minimal client width in pixels ("minclientsizex"); 0 for none.
  int MinClientSizeX = 0;

  /// The help info item's vocabulary: the help text (the only attribute the help window shows), the control
  /// class's description and name, and the usage-hint sub-items, each holding one hint text as its value.
  static constexpr char const* HelpInfoInstanceAttribute = "info";
  static constexpr char const* HelpInfoControlAttribute = "control";
  static constexpr char const* HelpInfoControlName = "controlname";
  static constexpr char const* HelpInfoControlItemElement = "controlitem";
  /// The documentation generator's lists of help files: those before, among and after the controls' own; empty at
  /// load. [main thread]
  static inline MStringList DocumentationFilesPre;
  static inline MStringList DocumentationFiles;
  static inline MStringList DocumentationFilesPost;
  /// The tag sets of the styled mark-up that every help text is shown with: names, shortcuts, controls, values,
  /// references, symbols, examples, ranges and modules.
  static constexpr char const* HelpInfoTemplate =
      "<tagset name=\"name\"><l1><cred></tagset><tagset name=\"shortcut\"><p><cgreen></tagset>"
      "<tagset name=\"shortcutnop\"><cgreen></tagset><tagset name=\"control\"><cgreen></tagset>"
      "<tagset name=\"value\"><cgreen></tagset><tagset name=\"reference\"><cred><i></tagset>"
      "<tagset name=\"symbol\"><cgreen></tagset><tagset name=\"example\"><i></tagset>"
      "<tagset name=\"range\"><cgreen></tagset><tagset name=\"module\"><b><cred></tagset>";

  /// Modal windows close when the host window loses the focus (set by the product's module at start-up; off at
  /// load). [main thread]
  static inline std::atomic<bool> CloseModalWindowsOnDeactivation{false};
  /// The mouse-button and modifier-key state of the window system's back end: 0x01 left, 0x02 middle, 0x04 right
  /// button (a left click with Control held reads as right), 0x10 Command, 0x20 Alt (Option), 0x40 Shift; the
  /// headless back end reports what its owner set (nothing pressed at first). [main thread]
  static int GetButtons() noexcept;

private:
  friend class MLayout;
  /// One pass of FirstInitialize; false when the style changed on the way and the pass must run again.
  bool FirstInitializeRound();
  void ForgetFocusBelow() noexcept;
  void Join(MControl* parent);
  void Leave() noexcept;
  void LeaveParentLayout() noexcept;
  void PropagateWindow(MControl* window) noexcept;
  void ClearWindowReferences() noexcept;
  void ForgetEverywhere() noexcept;
  void ClearCapturePathUpwards() noexcept;
  void DestroyChild(MControl* child);
  void QueueClick(MEvent<MOnClickParams, MHandlerNoAdditionals>& event, MSystemEventParams const& e);
  bool InsideContent(MVector2DT<int> const& windowPosition) const noexcept;
  int OfferToStyle(MSystemEventParams const& event);
  int RunSystemEvent(MSystemEventParams const& event, std::weak_ptr<void> const& alive, bool& gone);
  int CommonTail(MSystemEventParams const& event, int result, std::weak_ptr<void> const& alive);
  bool ShortcutMatches(MSystemEventParams const& event, int phase, bool raise);
  std::weak_ptr<void> Liveness();
  /// Expires when the control is destroyed; made on the first dispatch.
  std::shared_ptr<void> m_alive;
  /// Set as the destructor starts: what it still dispatches (closing a visible window hides it) reaches no handler
  /// of the control's own notifications, whose owners may be the derived part already destroyed.
  bool m_destroying = false;

  std::uint64_t m_flags = DefaultFlags;
  MVector2DT<int> m_position;
  MVector2DT<int> m_size;
  MVector2DT<int> m_minimalSize;
  MVector2DT<int> m_collapsedSize;
  MVector2DT<int> m_offset;
  MVector2DT<int> m_absoluteOrigin;
  MVector2DT<int> m_effectiveLayoutBorder;
  MRectT<int> m_contentRect;
  MRectT<int> m_clientRect;
  MRectT<int> m_fullClientRect;
  MRectT<int> m_visibleRect;
  MRectT<int> m_pendingRect;
  MRectT<int> m_repaintRect;
  MRectT<int> m_windowInvalidRect;
  bool m_pending = false;
  bool m_repainting = false;
  bool m_windowInvalid = false;
  MTypeStorage<char, char> m_collapsed{0};
  MStyle* m_style = nullptr;
  std::unique_ptr<MRenderer> m_renderer;
  MStringT<60> m_caption;
  std::unique_ptr<MContent> m_captionContent;
  std::uint32_t m_flags2 = DefaultFlags2;
  MStringT<60> m_id;
  MWindowsModule* m_module = nullptr;
  std::vector<MControl*> m_children;
  MControl* m_window = this;
  std::vector<MControl*> m_postEventControls;
  MControl* m_parent = nullptr;
  MControl* m_next = nullptr;
  MControl* m_previous = nullptr;
  MControl* m_collapseRing = nullptr;
  MControl* m_clientLayout = nullptr;
  std::vector<std::unique_ptr<MLayout>> m_layouts;
  MLayout* m_parentLayout = nullptr;
  MStringT<60> m_help;
  MControl* m_focusedControl = nullptr;
  MControl* m_focusPathChild = nullptr;
  MControl* m_label = nullptr;
  MControl* m_labelOf = nullptr;
  MControl* m_hoveredChild = nullptr;
  MControl* m_captureChild = nullptr;
  MControl* m_ownerWindow = nullptr;
  std::vector<MControl*> m_ownedWindows;
  int m_invalidateCount = 0;
  // The window code's own state.
  std::atomic<int> m_updateGuard{0};
  unsigned char m_resizeSides = 0;
  MVector2DT<int> m_pendingPosition;
  MVector2DT<int> m_pendingSize;
  // Shared pointers, so the tree's destructor needs no complete type.
  std::vector<std::shared_ptr<MCaptionButton>> m_captionButtons;
};
