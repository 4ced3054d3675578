#pragma once

// MRenderer: a window's renderer. MRenderer_ToWindow, the one kind, records the invalid areas of the window's
// controls (with window marking: also in the window's own pending rectangle) and paints a control into the window
// system's drawer through a style drawer placed at the control's absolute origin.

#include "gui/MDrawer.h"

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

/// A drawer that forwards to an inner drawer (may be none) at an origin, and answers colours from a style.
template<class Inner>
class MDrawerUsingStyle final : public Inner
{
public:
  MRectT<int> GetClipRect() const override
  {
    if (!Drawer)
      return MRectT<int>();
    MRectT<int> c = Drawer->GetClipRect();
    return MRectT<int>(c.left - Origin.x, c.top - Origin.y, c.right - Origin.x, c.bottom - Origin.y);
  }
  void SetClipRect(MRectT<int> const& clip) override
  {
    if (Drawer)
      Drawer->SetClipRect(Move(clip));
  }
  void FillRectangle(MRectT<int> const& r, MColor color, MColorOp::Enum op) override
  {
    if (Drawer)
      Drawer->FillRectangle(Move(r), color, op);
  }
  void BitBlt(MRectT<int> const& r, MBitmap const& source, MVector2DT<int> from, unsigned char alpha,
              MColorOp::Enum op) override
  {
    if (Drawer)
      Drawer->BitBlt(Move(r), source, from, alpha, op);
  }
  void StretchBlt(MRectT<int> const& r, MBitmap const& source, MRectT<int> const& from, unsigned char alpha,
                  MColorOp::Enum op) override
  {
    if (Drawer)
      Drawer->StretchBlt(Move(r), source, from, alpha, op);
  }

  Inner* Drawer = nullptr;
  MVector2DT<int> Origin;
  MVector2DT<int> Size;
  int TextShadowAlpha = 0;
  MControl* Control = nullptr;
  int ControlState = 0;
  MStyle* Style = nullptr;

private:
  MRectT<int> Move(MRectT<int> const& r) const noexcept
  {
    return MRectT<int>(r.left + Origin.x, r.top + Origin.y, r.right + Origin.x, r.bottom + Origin.y);
  }
};
