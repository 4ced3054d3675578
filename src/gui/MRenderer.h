#pragma once

// MRenderer: a window's renderer. MRenderer_ToWindow, the one kind, records the invalid areas of the window's
// controls (with window marking: also in the window's own pending rectangle) and paints a control into the window
// system's drawer through a style drawer placed at the control's absolute origin.

#include "gui/MDrawer.h"
#include "gui/MDrawerUsingStyle.h"

class MControl;
class MStyle;
class MWindowsModule;

class MRenderer
{
public:
  virtual ~MRenderer() = default;

  virtual void Initialize(MWindowsModule& module) { Module = &module; }
  virtual void InitControl(MControl&) {}
  /// Records `r` (control coordinates) as invalid; false when it lay inside the pending rectangle already.
  /// [under MControl::MPaintingInfo::Lock]
  virtual bool InvalidateControl(MControl& control, MRectT<int> const& r) = 0;
  /// Paints `r` (control coordinates) of the control. [main thread]
  virtual void PaintControl(MControl& control, MRectT<int> const& r) = 0;
  virtual void HideControl(MControl&) {}
  virtual void DestroyControl(MControl&) {}

  MWindowsModule* Module = nullptr;
};

class MRenderer_ToWindow final : public MRenderer
{
public:
  explicit MRenderer_ToWindow(bool windowMarking = true) noexcept : WindowMarking(windowMarking) {}

  bool InvalidateControl(MControl& control, MRectT<int> const& r) override;
  void PaintControl(MControl& control, MRectT<int> const& r) override;

  /// Every invalid area of a control is also recorded for its window.
  bool WindowMarking;
};
