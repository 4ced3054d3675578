#pragma once

// MZoomer: which part of a one-dimensional range a view shows, as a start (position) and a length (page size). A
// scroll bar moves the part; up to four small buttons zoom in, zoom out, return to the whole range and lock the
// zoom. The scroll bar works in units: 1073741823 of them stand for the whole range. With zoom requests on, zooming
// asks the owner through two events instead of changing the page size itself.

#include "gui/MControl.h"
#include "gui/MDrawingTypes.h"
#include "values/MTypeStorage.h"

class MButton;
class MScrollBar;

class MZoomer : public MControl
{
public:
  /// The scroll bar's range in units.
  static constexpr int Units = 1073741823;
  /// Bits of the constructor's `buttons`.
  static constexpr int ZoomInButton = 1, ZoomOutButton = 2, ZoomDefaultButton = 4, ZoomLockButton = 8;

  /// A zoomer over `minimum` .. `maximum` showing all of it: horizontal for MOrientation::Horizontal, else
  /// vertical, with the buttons of `buttons`. [main thread; allocates]
  MZoomer(MControl& parent, MStringT<60> const& name, MOrientation::Enum orientation, double minimum,
          double maximum, int buttons, double minimalPageSize);
  /// The definitions' zoomer: 0 .. 1, page 1, minimal page 0.1, no scroll bar and no buttons until its definition
  /// is loaded. [main thread]
  MZoomer(MControl& parent, MStringT<60> const& name);

  double Minimum = 0;
  double Maximum = 1;
  double MinimalPageSize = 0.1;
  double ZoomFactor = 0.8;
  /// Zooming fires ZoomInRequest / ZoomOutRequest instead of changing the page size.
  bool ZoomRequests = false;
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> ZoomInRequest;
  MEvent<MOnNotifyParams, MHandlerNoAdditionals> ZoomOutRequest;

  double GetPosition() const noexcept { return m_position.Get(); }
  double GetPageSize() const noexcept { return m_pageSize.Get(); }
  bool IsLocked() const noexcept { return m_locked.Get() != 0; }
  MScrollBar* GetScrollBar() const noexcept { return m_scrollBar; }
  MButton* GetZoomInButton() const noexcept { return m_zoomIn; }
  MButton* GetZoomOutButton() const noexcept { return m_zoomOut; }
  MButton* GetZoomDefaultButton() const noexcept { return m_zoomDefault; }
  MButton* GetZoomLockButton() const noexcept { return m_zoomLock; }

  /// Stores the four values (a value that is not finite keeps the current one) and actualises. [main thread]
  void SetAll(double minimum, double maximum, double position, double pageSize, char notify);
  using MControl::SetPosition;
  /// Sets or binds the value; actualises when the value in use changed. [main thread]
  void SetPosition(MTypeStorage<double, double> position, char notify);
  void SetPageSize(MTypeStorage<double, double> pageSize, char notify);
  void SetLocked(MTypeStorage<char, char> locked, char notify);

  void ZoomIn(char notify, char evenIfLocked);
  void ZoomOut(char notify, char evenIfLocked);
  /// Zooms keeping the range value `x` at its place in the view.
  void ZoomInAtPos(double x, char notify, char evenIfLocked);
  void ZoomOutAtPos(double x, char notify, char evenIfLocked);
  /// Moves the scroll bar by a sixteenth of its page per step (at least a unit): positive steps toward the start.
  void Scroll(int steps, char notify);
  /// Keeps page and position inside the range, sets the scroll bar's units and the buttons' states; with
  /// `notify` OnChange fires at once. [main thread]
  void Actualise(char notify);

  void OnScroll(MOnNotifyParams&);
  void OnZoomInHandler(MOnClickParams&) { ZoomIn(1, 0); }
  void OnZoomOutHandler(MOnClickParams&) { ZoomOut(1, 0); }
  void OnZoomDefaultHandler(MOnClickParams&);
  void OnZoomLockHandler(MOnClickParams&) { Actualise(0); }

  void GetHelpInfo(MXmlItem& item);
  bool HasHelpInfo() const noexcept { return true; }
  /// The common attributes, then "vertical" (absent: vertical), "mmin", "mmax", "minpagesize", "pagesize" and
  /// "position"; values that are not finite count as absent. Then the scroll bar and all four buttons.
  void LoadDefinition(MXmlItem& item) override;
  /// "mmin", "mmax", "pos" and "pagesize" after the base's.
  bool SaveState(MXmlItem& item) override;
  void LoadState(MXmlItem& item) override;

private:
  MButton* CreateButton(bool horizontal, MStringT<60> const& name, MStdIcon::Enum icon,
                        void (MZoomer::*onClick)(MOnClickParams&), char* switchValue);
  void CreateParts(bool horizontal, int buttons);

  MScrollBar* m_scrollBar = nullptr;
  MButton* m_zoomIn = nullptr;
  MButton* m_zoomOut = nullptr;
  MButton* m_zoomDefault = nullptr;
  MButton* m_zoomLock = nullptr;
  MTypeStorage<double, double> m_position{0.0};
  MTypeStorage<double, double> m_pageSize{1.0};
  MTypeStorage<char, char> m_locked{char(0)};
};
