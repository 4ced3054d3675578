#pragma once

// MScrollBar: an integer range, the page of it shown at once and the first shown unit, drawn as a track with an arrow
// at each end and a movable locator. The bar owns the range arithmetic, the key and wheel steps and the locator's
// geometry; the window's style paints it and answers its mouse events and cursors (MStyle's scroll-bar hooks call
// the two Default operations here with the style's arrow size). Owners follow the position through OnChange.
//
// Positions are kept so that Minimum <= Position and Position + PageSize - 1 <= Maximum. The sums of the rule are
// computed in 64 bits and the results kept to the 32-bit range, so extreme numbers from definitions and state files
// cannot overflow. A "position" read from a definition is stored as given and clamped wherever it is used.

#include "gui/MControl.h"
#include "gui/MDrawingTypes.h"

class MScrollBar : public MControl
{
public:
  /// A bar under `parent`: horizontal for MOrientation::Horizontal, else vertical (control type "hscrollbar" or
  /// "vscrollbar", layout ratios 100/0 or 0/100), placement 0, no tab stop, the parent's help. Minimum, maximum and
  /// page are taken as given, the position clamped. [main thread; allocates]
  MScrollBar(MControl& parent, MStringT<60> const& name, MOrientation::Enum orientation, int minimum, int maximum,
             int position, int pageSize);
  ~MScrollBar() override;

  /// The first visible unit, Minimum .. Maximum - PageSize + 1.
  int Position = 0;
  /// The units visible at once.
  int PageSize = 1;
  int Minimum = 0;
  /// The last unit of the range (inclusive).
  int Maximum = 0;
  /// The locator's first and last pixel along the bar (CalculateLocatorPosition).
  int LocatorStart = 0;
  int LocatorEnd = 0;
  /// Pixels from LocatorStart to the grabbed point; -1 when no drag is armed.
  int DragOffset = -1;
  /// The locator is being dragged.
  char Dragging = 0;
  /// When the page covers the whole range the bar hides instead of becoming disabled.
  bool HideWhenFull = false;

  bool IsHorizontal() const noexcept { return ControlType == MControlType::Hscrollbar; }
  /// The bar's length along its orientation in pixels.
  int GetLength() const noexcept;
  /// The units of one arrow, key or wheel step: PageSize / 16, at least 1.
  int GetStep() const noexcept;
  /// `position` kept inside the range by the clamping rule.
  int Clamp(long long position) const noexcept;
  /// Position clamped (a definition may have stored it as given).
  int GetScrollPosition() const noexcept { return Clamp(Position); }

  /// Range, page (1 .. the range's length) and clamped position; the bar is enabled (shown with HideWhenFull)
  /// exactly when the range is longer than the page; a repaint, and OnChange at once when `notify`. [main thread]
  void SetAll(int minimum, int maximum, int position, int pageSize, char notify);
  /// Moves to `position` clamped; 1 when it changed (a repaint, OnChange with `notify`), else 0. [main thread]
  using MControl::SetPosition;
  int SetPosition(int position, char notify);
  /// The range 0 .. 100 with page 100 at 0: shown (enabled), repainted, notified, then hidden (disabled).
  void SetFullSize(char notify);
  /// Scrolls so that the units start .. end - 1 are visible: a range below the page that fits ends at the page's
  /// end, any other starts at its start. [main thread]
  void EnsureVisible(int start, int end, char notify);
  void PageUp(char notify);
  void PageDown(char notify);
  void ScrollHome(char notify);
  void ScrollEnd(char notify);

  /// The locator's pixels for the style's arrow size and least locator length: proportional to the page, widened
  /// equally on both sides to the least length and pushed back inside the track, rounded ties to even.
  void CalculateLocatorPosition(int arrowSize, int minimalLocatorSize);
  /// The mouse behaviour the styles use: arrows step, the track pages, the locator drags. Non-zero always.
  int DefaultProcessScrollBarMouseEvent(int arrowSize, MSystemEventParams const& event);
  /// The cursor the styles use: "move" while dragging or over the locator, "link" over an arrow, else "arrow".
  int DefaultGetScrollBarCursor(int arrowSize, MVector2DT<int> const& position, MCursor** cursor);

  /// Buttons and moves with the left button down go to the style; the wheel and the navigation keys step.
  int Event(MSystemEventParams const& event) override;
  int GetCursor(MVector2DT<int> position, MCursor** cursor) override;
  /// The style paints the bar.
  void Paint(MDrawer& drawer) override;
  /// The common attributes, then "vertical" (absent: vertical), "mmin", "mmax", "pagesize", "position".
  void LoadDefinition(MXmlItem& item) override;
  /// "mmin", "mmax", "pos" and "pagesize" after the base's; loading applies them as SetAll without notification.
  bool SaveState(MXmlItem& item) override;
  void LoadState(MXmlItem& item) override;

private:
  /// Sets the position (clamped); on a change a repaint and, with `notify`, OnChange at once. 1 when changed.
  int MoveTo(long long position, char notify);
  void SetOrientation(bool horizontal) noexcept;
  void ShowOrEnable(bool on);
};
