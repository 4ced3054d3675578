#pragma once

// MWindowSystemCocoa: the window system over the platform's window back end (see MWindowSystem). A window's record
// (tag 0x44573357) holds its back-end window and the drawer of its back buffer; the back end's paint callback
// brings a repaint back to PaintWindow.

#include "gui/windowsystem/MWindowGeometry.h"
#include "gui/windowsystem/MWindowSystem.h"
#include "platform/windowsystem/MPlatformWindowBackend.h"

#include <atomic>

class MAudioPlugin;
struct MCocoaWindowDescriptor;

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

  // ---- Start, geometry, input, drops and views ----------------------------------------------------------------
  /// The control's record, or null.
  static MCocoaWindowDescriptor* GetRecord(MControl const& control) noexcept;
  /// The pointer is pinned (hidden and held at SavedCursorPos, screen pixels) while a control is dragged.
  bool CursorPinned = false;
  MVector2DT<int> SavedCursorPos;
  /// The global DPI factor (G): the largest backing scale of the screens at Initialize, 1 with EnableHDPI off.
  double DPIFactor = 1.0;
  /// The main screen's frame in points read by Initialize (its top row is B); none before.
  MPlatform::PointRect ScreenFrame;
  bool HasScreenFrame = false;

  /// 0 and "Headless window-system" on the headless back end, "X11 window-system" on any other.
  Info GetInfo() const override;
  void Initialize(MWindows& windows) override;
  double GetDPIFactorOfCurrentScreen() override;
  void UpdateDPIFactor(MControl& control) override;
  void* GetSystemHandle(MControl& control) override;
  void* GetSystemViewHandle(MControl& control) override;
  bool IsMinimized(MControl& control) override;
  /// The view's cursor goes back to the arrow.
  void PrepareChangeStyle(MControl& control) override;
  int FlushMessages(MControl& control) override;
  bool GetScreenshot(MControl& control, MBitmap& bitmap) override;

  /// The translation with G, the control's R and B.
  MWindowGeometry GetGeometry(MControl const* control) const noexcept;
  /// A pointer or key event of the back end for a window control, translated and dispatched with the modal rules;
  /// answers whether it was consumed (an unconsumed key goes on to the host).
  int ProcessInput(MControl& window, MPlatform::InputEvent const& event);
  /// Files dropped on the window's view: PerformAcceptFiles in the drop's order; a drop without data shows "Sorry,
  /// the drag & drop operation failed." under "Paste Error". True when the tree took them.
  bool ProcessDrop(MControl& window, MPlatform::DropData const& drop);
  /// Where promised files of drops are written: "Quillaby Dropped Files" in the documents folder (in the temporary
  /// folder without a documents folder). Made when missing; MException when it cannot be.
  static MStringT<60> GetPromisedFilesFolder();
  /// A promised drop's files: the promise writes them into GetPromisedFilesFolder and names them; each name that
  /// is a plain file name (no '/', not "." or "..") is appended as its path in that folder, the others are
  /// skipped (a source's name never reaches outside the folder). False when the folder cannot be made or the
  /// promise fails.
  static bool ReceivePromisedFiles(MPlatform::DropData const& drop, MStringList& files);
  /// The host destroyed the window's view: the record forgets it, and the plug-in it shows hears
  /// SetPluginWindowDisplayed(false).
  static void ViewDestroyed(MControl* control);
  /// The plug-in whose editor the window shows (told when its host destroys the view); null for none.
  static void SetPlugin(MControl& window, MAudioPlugin* plugin) noexcept;

  // ---- The GPU path ------------------------------------------------------------------------------------------------
  /// Paints the whole window through its MDrawerOpenGL on the back end's GL surface and shows it (SwapGLSurface);
  /// false, painting nothing, when the window paints in software: GPU drawing is off (MWindows::EnableGPU), or the
  /// back end gives no surface (it gives none on a software rasterizer unless VORNHELM_ALLOW_SOFTWARE_GL=1).
  bool PaintWindowOnGpu(MControl& window);
  /// Whether the window's last paint went through the GPU path.
  static bool IsGpuWindow(MControl const& window) noexcept;
  /// The drawing-scale work-around of the GPU path (GpuDrawingScale): 0 off (at load), 1 on, 2 on only while GPU
  /// drawing is off. A host adapter may set it for hosts that need it. [main thread]
  static inline std::atomic<char> ResizeFixActive{0};
  /// The start of GPU drawing (Initialize's last step): with MWindows::EnableGPU on and a back end that wants it
  /// (WantsGLContext), makes the process-wide GL context; when windows may not draw through it (a software
  /// rasterizer) a context made here is released again. Without a context every window paints in software.
  static void StartGpuContext(MPlatform::WindowBackend& backend);

private:
  int ProcessMouse(MControl& window, MPlatform::InputEvent const& event);
  int ProcessKey(MControl& window, MPlatform::InputEvent const& event);
  void InstallCallbacks(MControl& control, MPlatform::WindowId id);
};
