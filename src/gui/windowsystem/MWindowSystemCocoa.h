#pragma once

// MWindowSystemCocoa: the window system over the platform's window back end (see MWindowSystem). A window's record
// (tag 0x44573357) holds its back-end window and the drawer of its back buffer; the back end's paint callback
// brings a repaint back to PaintWindow.

#include "gui/windowsystem/MWindowSystem.h"

class MWindowSystemCocoa : public MWindowSystem
{
public:
  /// The tag of the per-window record in a control's tags.
  static constexpr int RecordTag = 0x44573357;

  void CreateWindowControl(MControl& control, MStringT<60> const& caption, char, MVector2DT<int> const& position,
                           MVector2DT<int> const& size, char embedded) override;
  void DestroyWindowControl(MControl& control) override;
  void SetCaption(MControl& control) override;
  void SetParent(MControl& control, MControl* owner, char) override;
  void SetSystemParent(MControl& control, void* parent, void*) override;
  MRectT<int> GetScreenRect(MVector2DT<int> const* point) override;
  MRectT<int> GetControlScreenRect(MControl& control) override;
  double GetDPIFactor(MControl& control) override;
  double GetMainScreenDPIFactor() override;
  MDrawer* GetDrawer(MControl& window) override;
  void Invalidate(MControl& window, MRectT<int> const& r) override;
  void Update(MControl& window) override;
  void SetPosition(MControl& window, MVector2DT<int> const& position) override;
  void SetPositionAndSize(MControl& window, MRectT<int> const& r) override;
  MRectT<int> GetPositionAndSize(MControl& window) override;
  bool IsVisible(MControl& window) override;
  void Show(MControl& window) override;
  void Hide(MControl& window) override;
  MVector2DT<int> GetMouseCursorPos() override;
  MVector2DT<int> GetWindowMouseCursorPos(MControl& window) override;
  unsigned GetButtons() override;
  /// Bit 0: enter and leave come from the platform; bit 1: live resizing (both at construction).
  int Capabilities = 3;
  int GetCapabilities() const override { return Capabilities; }
  bool SetWindowMouseCursorPos(MControl& window, MVector2DT<int> const& position) override;
  void SetMouseCapture(MControl& window, bool on) override;
  void SetMouseCursor(MControl& window, MCursor* cursor, int value) override;
  void SetDefaultMouseCursor(MControl& window) override;
  void Activate(MControl& window) override;

  /// The platform's modal loop (MPlatform::RunModal), pumping the GUI's posted events.
  int DoModal(MControl& window) override;
  void EndModal(MControl& window, int value) override;

  /// Rubber bands drawn (true) and erased (false), in order: the platform draws nothing.
  struct RubberBand
  {
    MRectT<int> Rect;
    bool Drawn = false;
  };
  std::vector<RubberBand> RubberBands;
  void DrawResizeRect(MControl& control, int x, int y, int w, int h, bool draw) override;
  bool IsMaximized(MControl& window) override;
  void Maximize(MControl& window) override;
  void UnMaximize(MControl& window) override;
  void Minimize(MControl& window) override;

  /// The back-end window of a control, 0 without a system window.
  static unsigned long long GetSystemWindow(MControl const& control) noexcept;
};
