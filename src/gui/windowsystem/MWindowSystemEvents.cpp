// The window system's start, its answers about handles and screens, the events of the back end's views (pointer,
// keys, drops, scale changes, views their host destroyed), pumping, presenting and screenshots.

#include "gui/windowsystem/MWindowSystemCocoa.h"

#include "gui/MControl.h"
#include "gui/MSystemEventParams.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/controls/MWindows.h"
#include "gui/windowsystem/MCocoaWindowDescriptor.h"
#include "gui/windowsystem/MWindowSystemClipboard.h"
#include "gui/windowsystem/MWindowSystemInput.h"
#include "kernel/strings/MStringList.h"
#include "kernel/strings/MStringUtf8.h"
#include "platform/windowsystem/MPlatformAlert.h"
#include "platform/x11/MPlatformX11WindowBackend.h"
#include "plugin/MAudioPlugin.h"
#include "plugin/MPluginEditorWindow.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace
{
  double Usable(double scale) noexcept { return std::isfinite(scale) && scale > 0 ? scale : 1.0; }
}

MWindowSystem::Info MWindowSystemCocoa::GetInfo() const
{
  bool const headless = dynamic_cast<MPlatform::HeadlessWindowBackend*>(&MPlatform::GetWindowBackend()) != nullptr;
  return {0, headless ? "Headless window-system" : "X11 window-system"};
}

void MWindowSystemCocoa::Initialize(MWindows& windows)
{
  Log("Initialize");
  // X11 when a display opens (unless VORNHELM_WINDOW_SYSTEM says otherwise), else headless.
  MPlatform::RegisterX11WindowBackend();
  MPlatform::WindowBackend& backend = MPlatform::ChooseWindowBackend();
  // On X11 the clipboard is the display's CLIPBOARD selection (headless keeps the in-process board), and the
  // screens' scale is Xft.dpi's while high DPI is on.
  if (auto* x11 = dynamic_cast<MPlatform::X11WindowBackend*>(&backend))
  {
    MInstallX11ClipboardBoard();
    x11->SetHighDpiEnabled(MWindows::EnableHDPI.load(std::memory_order_relaxed) != 0);
  }
  ScreenFrame = backend.GetScreenPointFrame(backend.GetMainScreen());
  HasScreenFrame = true;
  DPIFactor = 1.0;
  if (MWindows::EnableHDPI.load(std::memory_order_relaxed))
  {
    // The largest backing scale of all screens, whichever is the main one.
    DPIFactor = Usable(backend.GetScreen(backend.GetMainScreen()).BackingScale);
    for (int i = 0; i < backend.GetScreenCount(); ++i)
      DPIFactor = std::max(DPIFactor, Usable(backend.GetScreen(i).BackingScale));
  }
  windows.DPIFactor = DPIFactor < 2147483647.0 ? std::max(1, static_cast<int>(DPIFactor)) : 1;
  StartGpuContext(backend);
}

MWindowGeometry MWindowSystemCocoa::GetGeometry(MControl const* control) const noexcept
{
  MWindowGeometry g;
  g.G = Usable(DPIFactor);
  MCocoaWindowDescriptor const* record = control ? GetRecord(*control) : nullptr;
  g.R = record && MWindows::EnableHDPI.load(std::memory_order_relaxed) ? Usable(record->DPIFactor) : g.G;
  if (HasScreenFrame)
    g.B = MWindowGeometry::BottomOf(ScreenFrame);
  else
  {
    MPlatform::WindowBackend& backend = MPlatform::GetWindowBackend();
    g.B = MWindowGeometry::BottomOf(backend.GetScreenPointFrame(backend.GetMainScreen()));
  }
  return g;
}

double MWindowSystemCocoa::GetDPIFactorOfCurrentScreen() { return GetMainScreenDPIFactor(); }

void MWindowSystemCocoa::UpdateDPIFactor(MControl& control)
{
  Log("UpdateDPIFactor");
  MCocoaWindowDescriptor* record = GetRecord(control);
  if (!record || !MWindows::EnableHDPI.load(std::memory_order_relaxed))
    return;
  double const oldScale = record->DPIFactor;
  double const newScale = Usable(MPlatform::GetWindowBackend().GetWindowScale(record->Id));
  if (!MWindowGeometry::IsScaleChange(oldScale, newScale))
    return;
  record->DPIFactor = newScale;
  control.DPIChanged(oldScale, newScale);
}

void* MWindowSystemCocoa::GetSystemHandle(MControl& control)
{
  MCocoaWindowDescriptor* record = GetRecord(control);
  MPlatform::WindowState const* state = record ? MPlatform::GetWindowBackend().GetWindow(record->Id) : nullptr;
  // An embedded window has no system window of its own, only its view.
  if (!state || state->Embedded)
    return nullptr;
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(record->Id));
}

void* MWindowSystemCocoa::GetSystemViewHandle(MControl& control)
{
  MCocoaWindowDescriptor* record = GetRecord(control);
  if (!record)
    return nullptr;
  record->ViewGone = false;
  return reinterpret_cast<void*>(static_cast<std::uintptr_t>(record->Id));
}

bool MWindowSystemCocoa::IsMinimized(MControl& control)
{
  MPlatform::WindowState const* state = MPlatform::GetWindowBackend().GetWindow(GetSystemWindow(control));
  return state && !state->Embedded && state->Minimized;
}

int MWindowSystemCocoa::FlushMessages(MControl&)
{
  Log("FlushMessages");
  if (MWindows::FlushMessagesEnabled.load(std::memory_order_relaxed) == 0)
    return 0;
  return MPlatform::GetWindowBackend().PumpEvents(100);
}

bool MWindowSystemCocoa::GetScreenshot(MControl& control, MBitmap& bitmap)
{
  Log("GetScreenshot");
  MCocoaWindowDescriptor* record = GetRecord(control);
  if (!record)
    return false;
  // Painted completely twice, as the tree may lay itself out again after the first pass.
  for (int pass = 0; pass < 2; ++pass)
  {
    control.Invalidate();
    control.Update();
  }
  // What the screen shows: the presented pixels, read back (no file, no title bar to crop).
  std::vector<std::uint8_t> pixels;
  int width = 0, height = 0;
  if (!MPlatform::GetWindowBackend().Capture(record->Id, pixels, width, height) || width < 1 || height < 1 ||
      pixels.size() < std::size_t(width) * std::size_t(height) * 4)
    return false;
  bitmap.Create(MVector2DT<int>(width, height));
  std::memcpy(bitmap.GetPixels(), pixels.data(), std::size_t(width) * std::size_t(height) * 4);
  bitmap.SetAlpha(255);
  return true;
}

void MWindowSystemCocoa::InstallCallbacks(MControl& control, MPlatform::WindowId id)
{
  MPlatform::WindowBackend& backend = MPlatform::GetWindowBackend();
  MControl* target = &control;
  // A repaint paints the whole window on its GL surface (a GPU window), or else the tree's invalid parts into the
  // back buffer, then shows the dirty rectangle.
  backend.SetPaintCallback(id, [this, target](MPlatform::WindowId window, MPlatform::Rect const& dirty) {
    if (PaintWindowOnGpu(*target))
      return;
    PaintWindow(*target);
    MPlatform::GetWindowBackend().Present(window, dirty);
  });
  // The key-window notices of the platform reach the control as kind 18.
  backend.SetActivationCallback(id, [target](MPlatform::WindowId, bool active) {
    MSystemEventParams event;
    event.Control = target;
    event.Kind = 18;
    event.Argument = active ? 1 : 0;
    target->EventDispatcher(event);
  });
  MPlatform::WindowCallbacks callbacks;
  callbacks.Input = [this, target](MPlatform::WindowId, MPlatform::InputEvent const& event) {
    return ProcessInput(*target, event);
  };
  callbacks.ScaleChanged = [this, target](MPlatform::WindowId) { UpdateDPIFactor(*target); };
  // A size the user gave the window: the tree takes it (its minimal size still holds).
  callbacks.Resized = [target](MPlatform::WindowId window) {
    if (MPlatform::WindowState const* state = MPlatform::GetWindowBackend().GetWindow(window))
      target->AcceptResize(MVector2DT<int>(state->Frame.Width(), state->Frame.Height()));
  };
  // A place the user or the system gave a free window: the tree takes it without moving the window again.
  callbacks.Moved = [target](MPlatform::WindowId window) {
    if (MPlatform::WindowState const* state = MPlatform::GetWindowBackend().GetWindow(window))
      if (!state->Embedded)
        target->SetPosition(MVector2DT<int>(state->Frame.Left, state->Frame.Top));
  };
  callbacks.ViewDestroyed = [target](MPlatform::WindowId) { ViewDestroyed(target); };
  callbacks.Drop = [this, target](MPlatform::WindowId, MPlatform::DropData const& drop) { ProcessDrop(*target, drop); };
  backend.SetWindowCallbacks(id, std::move(callbacks));
}

// ---- Input ---------------------------------------------------------------------------------------------------------

int MWindowSystemCocoa::ProcessInput(MControl& window, MPlatform::InputEvent const& event)
{
  MCocoaWindowDescriptor* record = GetRecord(window);
  // A view whose host destroyed it has no control any more.
  if (!record || record->ViewGone)
    return event.Kind == MPlatform::InputKind::KeyDown || event.Kind == MPlatform::InputKind::KeyUp ? 0 : 1;
  if (event.Kind == MPlatform::InputKind::KeyDown || event.Kind == MPlatform::InputKind::KeyUp)
    return ProcessKey(window, event);
  return ProcessMouse(window, event);
}

namespace
{
  MInputContext ContextOf(MWindowSystemCocoa& system, MControl& window)
  {
    MInputContext context;
    context.Factor = MWindows::EnableHDPI.load(std::memory_order_relaxed) ? system.GetDPIFactor(window) : 1.0;
    context.Height = window.GetSize().y;
    context.ControlClickIsRightClick = MPlatform::GetWindowBackend().IsControlClickRightClick();
    return context;
  }
}

int MWindowSystemCocoa::ProcessMouse(MControl& window, MPlatform::InputEvent const& event)
{
  if (event.Kind == MPlatform::InputKind::Motion &&
      MWindows::ForceEnableTabletMode.load(std::memory_order_relaxed) == 2)
  {
    // The first move after a capture ended: the arrow and the pointer come back.
    MWindows::ForceEnableTabletMode.store(1, std::memory_order_relaxed);
    MPlatform::WindowBackend& backend = MPlatform::GetWindowBackend();
    backend.SetStandardCursor(GetSystemWindow(window), MPlatform::StandardCursor::Arrow);
    backend.SetPointerHidden(false);
  }
  if (event.Kind == MPlatform::InputKind::ButtonDown &&
      MWindows::EnablePluginKeyboardInput.load(std::memory_order_relaxed) != 0)
  {
    // A click in an embedded view gives it the keyboard (its host's window had it); the back end does nothing for
    // a window with a frame of its own.
    MPlatform::GetWindowBackend().FocusView(GetSystemWindow(window));
  }
  MInputContext const context = ContextOf(*this, window);
  MWindowSystemInput::MouseTypes const types = MWindowSystemInput::TypesOf(event, context.ControlClickIsRightClick);
  bool const release = types.First >= 3 && types.First <= 5;
  // The modal window itself takes its own clicks and moves (it is the top-level modal of its own tree too).
  if (MControl* modal = window.GetTopLevelModalChild(); modal && modal != &window && !release)
  {
    // While a modal child is open, moves are swallowed and a click goes to the child.
    if (types.First == 9)
      return 1;
    if (modal->GetFlag2(MControl::Flag2::CloseModalOnDeactivation))
    {
      modal->EndModal(2);
      modal = window.GetTopLevelModalChild();
      if (!modal)
        return 1;
    }
    modal->Activate();
    return 1;
  }
  if (types.Count == 0)
    return 0;
  MSystemEventParams record;
  record.Control = &window;
  record.Position = MWindowSystemInput::Position(event, context);
  record.Kind = types.First;
  record.Flags = MWindowSystemInput::State(event, types.First, context.ControlClickIsRightClick);
  if (types.First == 10)
    record.WheelDelta = MWindowSystemInput::WheelDelta(event.DeltaY);
  int const result = window.EventDispatcher(record);
  if (result != 0 || types.Count < 2 || !MWindows::Instance || !MWindows::Instance->IsValidWindow(&window))
    return result;
  // The second click of a double click that nothing consumed follows as its button down.
  MSystemEventParams down;
  down.Control = &window;
  down.Position = record.Position;
  down.Kind = types.Second;
  down.Flags = MWindowSystemInput::State(event, types.Second, context.ControlClickIsRightClick);
  return window.EventDispatcher(down);
}

int MWindowSystemCocoa::ProcessKey(MControl& window, MPlatform::InputEvent const& event)
{
  if (window.GetModalChild())
    return 0;
  MInputContext const context = ContextOf(*this, window);
  std::uint8_t const state = MWindowSystemInput::State(event, -1, context.ControlClickIsRightClick);
  MWindowSystemInput::KeyRecords const keys = MWindowSystemInput::KeysOf(event, state);
  if (!keys.Valid)
    return 0;
  MVector2DT<int> const position = MWindowSystemInput::Position(event, context);
  if (keys.SendCharacter)
  {
    MSystemEventParams character;
    character.Control = &window;
    character.Kind = 15;
    character.Position = position;
    character.Flags = state;
    character.Character = keys.Character;
    if (window.EventDispatcher(character) != 0)
      return 1;
    if (!MWindows::Instance || !MWindows::Instance->IsValidWindow(&window))
      return 1;
  }
  MSystemEventParams key;
  key.Control = &window;
  key.Kind = keys.Type;
  key.Position = position;
  key.Flags = state;
  key.KeyCode = keys.KeyCode;
  int const result = window.EventDispatcher(key);
  return result != 0 || keys.HandledAnyway ? 1 : 0;
}

// ---- Drops and views -------------------------------------------------------------------------------------------------

bool MWindowSystemCocoa::ProcessDrop(MControl& window, MPlatform::DropData const& drop)
{
  Log("ProcessDrop");
  MCocoaWindowDescriptor* record = GetRecord(window);
  if (!record || record->ViewGone)
    return false;
  MStringList files;
  if (!drop.HasData || (drop.Promise && !ReceivePromisedFiles(drop, files)))
  {
    MPlatform::ShowAlert("Paste Error", "Sorry, the drag & drop operation failed.");
    return false;
  }
  if (!drop.Promise)
    for (std::string const& path : drop.Paths)
      files.Add(MStringDetail::DecodeUtf8Lenient(path.data(), path.size()));
  return window.PerformAcceptFiles(files) != 0;
}

void MWindowSystemCocoa::ViewDestroyed(MControl* control)
{
  if (!control)
    return;
  MCocoaWindowDescriptor* record = GetRecord(*control);
  if (!record)
    return;
  record->ViewGone = true;
  // The plug-in closes its editor: its window is no longer displayed (which may destroy the record).
  if (MAudioPlugin* plugin = record->Plugin)
    plugin->SetPluginWindowDisplayed(false);
}

namespace
{
  /// Closes the system window of the window showing a plug-in's editor.
  class EditorWindowCloser final : public MPluginEditorWindow
  {
  public:
    void CloseSystemWindow(MAudioPlugin& plugin) override
    {
      if (!MWindows::Instance)
        return;
      // The plug-in's window control, and any window that shows its editor.
      std::vector<MControl*> targets;
      if (MControl* control = plugin.PluginWindowControl)
        targets.push_back(&control->GetWindow());
      for (MControl* window : MWindows::Instance->GetWindows())
        if (MCocoaWindowDescriptor* record = MWindowSystemCocoa::GetRecord(*window); record && record->Plugin == &plugin)
          targets.push_back(window);
      for (MControl* window : targets)
      {
        // An earlier target's destruction may have taken this one's system window already.
        MCocoaWindowDescriptor* record = MWindowSystemCocoa::GetRecord(*window);
        if (!record || !window->HasSystemWindow())
          continue;
        record->Plugin = nullptr;
        window->Hide();
        window->SetSystemParent(nullptr, nullptr);
        window->DestroySystemWindow();
      }
    }
  };

  constinit EditorWindowCloser Closer;
  [[maybe_unused]] bool const CloserInstalled = (MPluginEditorWindow::Install(&Closer), true);
}

void MWindowSystemCocoa::SetPlugin(MControl& window, MAudioPlugin* plugin) noexcept
{
  if (MCocoaWindowDescriptor* record = GetRecord(window))
    record->Plugin = plugin;
}
