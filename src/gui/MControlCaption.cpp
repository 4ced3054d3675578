// The commands of a window's caption: close with confirmation, maximize, minimize with the modal chain, collapse,
// and the developer captures of a right click.

#include "gui/MControl.h"

#include "data/files/MFile.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/dialogs/MDialogs.h"
#include "gui/windowsystem/MWindowSystem.h"
#include "gui/windowsystem/MWindowSystemCocoa.h"
#include "kernel/strings/MStringUtf8.h"
#include "platform/windowsystem/MPlatformWindowBackend.h"
#include "values/MContent.h"

#include <cstring>
#include <utility>
#include <string>

namespace
{
  // Null means there is nothing to act on. That covers a window without a system window as well as
  // a missing window system, so callers need one test.
  MWindowSystem* SystemWithWindow(MControl const& control) noexcept
  {
    return control.GetWindow().HasSystemWindow() ? MControl::GetWindowSystem() : nullptr;
  }
} // namespace

// Without AskBeforeClose the answer is yes at once. With it, the modal question decides, and a
// handler has to wait for the reply.
bool MControl::CanClose()
{
  if (!GetFlag(CaptionFlag::AskBeforeClose))
    return true;
  return MShowYesNo(*this, MContent(MStringT<60>("Are you sure you want to close the application?"),
                                    MContent::TextOptions()),
                    1, MStringT<60>());
}

void MControl::OnCloseHandler(MOnNotifyParams&)
{
  // Close comes last, so nothing here reads the control after its window has been closed.
  if (CanClose())
    Close();
}

namespace
{
  void SetMaximized(MControl& control, MWindowSystem& system, bool maximize)
  {
    MControl& window = control.GetWindow();
    // The capture is given up before the window changes its extent, so the button press that led
    // here does not keep the mouse tied to the old geometry.
    system.SetMouseCapture(window, false);
    if (maximize)
      system.Maximize(window);
    else
      system.UnMaximize(window);
  }
} // namespace

void MControl::Maximize()
{
  MWindowSystem* system = SystemWithWindow(*this);
  if (!system || !IsResizable(0))
    return;
  SetMaximized(*this, *system, true);
  // A resize or move that was under way refers to the old bounds. Left set, the next pointer move
  // would carry it on against the new ones.
  m_resizeSides = 0;
  SetFlag2(MoveFlag2::Moving, false);
}

void MControl::UnMaximize()
{
  MWindowSystem* system = SystemWithWindow(*this);
  if (!system || !IsResizable(0))
    return;
  SetMaximized(*this, *system, false);
  m_resizeSides = 0;
  SetFlag2(MoveFlag2::Moving, false);
}

bool MControl::IsMaximized() const
{
  MWindowSystem* system = SystemWithWindow(*this);
  return system && system->IsMaximized(*m_window);
}

void MControl::OnMaximizeHandler(MOnNotifyParams&)
{
  MWindowSystem* system = SystemWithWindow(*this);
  if (!system)
    return;
  // The state comes from the window system and not from a field of the control, so the toggle also
  // follows a change made outside these handlers.
  bool const maximized = system->IsMaximized(*m_window);
  if (maximized)
    UnMaximize();
  else
    Maximize();
}

void MControl::OnMinimizeHandler(MOnNotifyParams&)
{
  MControl& window = *m_window;
  MWindowSystem* system = SystemWithWindow(window);
  if (!system)
    return;
  // The first pass only looks. One window with a system parent anywhere in the chain cancels the
  // command before anything has been minimized. The chain runs up through modal windows and
  // includes the first one that is not modal: for modal A owned by modal B owned by plain M, the
  // pass tests A, B and M.
  for (MControl* w = &window; w; w = w->m_ownerWindow)
  {
    if (w->GetFlag2(Flag2::HasSystemParent))
      return;
    if (!w->GetFlag(Flag::Modal))
      break;
  }
  // The second pass takes the same chain with the same stop rule, and passes over windows that
  // have no system window of their own.
  for (MControl* w = &window; w; w = w->m_ownerWindow)
  {
    if (w->HasSystemWindow())
    {
      system->SetMouseCapture(*w, false);
      system->Minimize(*w);
    }
    if (!w->GetFlag(Flag::Modal))
      break;
  }
  m_resizeSides = 0;
  SetFlag2(MoveFlag2::Moving, false);
}

void MControl::OnCollapseHandler(MOnNotifyParams&)
{
  SetCollapsedValue(IsCollapsed() ? 0 : 1);
}

void MControl::OnControlCaptionRHandler(MOnNotifyParams&)
{
  MWindowSystem* system = SystemWithWindow(*this);
  if (!system)
    return;
  // Bits 0x10 and 0x40 must both be held, and 0x20 then picks the capture: 0x50 takes the
  // screenshot, 0x70 writes the control structure, and 0x30 does nothing.
  unsigned const held = system->GetButtons();
  if ((held & 0x10) == 0 || (held & 0x40) == 0)
    return;
  if (held & 0x20)
    GenerateControlStructure();
  else
    GenerateScreenshot();
}

MStringT<60> MControl::GenerateScreenshot()
{
  MControl& window = *m_window;
  MPlatform::BackBuffer const b =
      MPlatform::GetWindowBackend().GetBackBuffer(MWindowSystemCocoa::GetSystemWindow(window));
  if (!b.Pixels || b.Width < 1 || b.Height < 1)
    return MStringT<60>();
  MBitmap shot;
  shot.Create(MVector2DT<int>(b.Width, b.Height));
  // Source rows start Stride elements apart, bitmap rows Width elements apart. One block copy
  // would shear the picture wherever the two differ.
  for (int y = 0; y < b.Height; ++y)
    std::memcpy(shot.GetPixels() + std::size_t(y) * b.Width, b.Pixels + std::size_t(y) * b.Stride,
                std::size_t(b.Width) * 4);
  if (b.Bgra) // the screen's byte order (X11): back to R, G, B, A
    for (int i = 0; i < b.Width * b.Height; ++i)
      std::swap(shot.GetPixels()[i].R, shot.GetPixels()[i].B);
  // A shown window has no see-through parts: the drawer's alpha bytes are its own bookkeeping.
  shot.SetAlpha(255);
  std::string const name = "Screenshot_" + MStringDetail::EncodeUtf8(SafeFileNamePart(window.GetID())) + ".png";
  MStringT<60> const path = MFile::GetLogPath(MStringDetail::DecodeUtf8Lenient(name.data(), name.size()));
  shot.SavePNG(path);
  return path;
}

// Works on UTF-8 bytes. Bytes of multi-byte characters are 0x80 or more, so no test here matches
// them and they stay whole. "a/b" becomes "a_b", and ".." becomes "_..". An empty ID stays empty.
MStringT<60> MControl::SafeFileNamePart(MStringT<60> const& id)
{
  std::string text = MStringDetail::EncodeUtf8(id);
  bool onlyDots = !text.empty();
  for (char& c : text)
  {
    unsigned char const u = static_cast<unsigned char>(c);
    if (c == '/' || c == '\\' || u < 0x20 || u == 0x7F)
      c = '_';
    if (c != '.')
      onlyDots = false;
  }
  if (onlyDots)
    text.insert(text.begin(), '_');
  return MStringDetail::DecodeUtf8Lenient(text.data(), text.size());
}
