// Window state files: a window's state as one tree of items ("ControlState"), written as zlib-compressed MBX per
// window in the module's user data folder when it hides, read back at its first initialisation, and the same tree
// under "state" in presets.

#include "gui/MControl.h"

#include "data/files/MFile.h"
#include "data/xml/MXmlItem.h"
#include "gui/controls/MCaptionButton.h"
#include "gui/controls/MStyle.h"
#include "gui/controls/MWindowsModule.h"
#include "gui/windowsystem/MWindowSystem.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "plugin/presets/MPresetNaming.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

namespace
{
  MStringT<60> Str(std::string const& s) { return MStringDetail::DecodeUtf8Lenient(s.data(), s.size()); }

  // Writes the form that ScanPair reads back: Pair(-5, 40) gives "-5,40".
  MStringT<60> Pair(long long x, long long y) { return Str(std::to_string(x) + "," + std::to_string(y)); }

  /// Two integers separated by "," or else ";": missing values stay 0; digits beyond 64 bits saturate.
  void ScanPair(MStringT<60> const& text, long long& a, long long& b)
  {
    std::string const t = MStringDetail::EncodeUtf8(text);
    // The comma is tried before the semicolon, so "10;20" gives 10 and 20, while "1;2,3" splits at
    // the comma and gives 1 and 3.
    for (char separator : {',', ';'})
    {
      std::size_t const at = t.find(separator);
      if (at == std::string::npos)
        continue;
      // strtoll stops at the first character that is no digit, so "12px,7" gives 12 and 7, and an
      // empty part gives 0.
      a = std::strtoll(t.substr(0, at).c_str(), nullptr, 10);
      b = std::strtoll(t.substr(at + 1).c_str(), nullptr, 10);
      return;
    }
    a = std::strtoll(t.c_str(), nullptr, 10);
    b = 0;
  }

  // The ID names the child's item in the tree, so a child without one cannot take part. Saving,
  // loading and resetting all use this same test and must keep agreeing on which children count.
  bool Eligible(MControl const& child) noexcept
  {
    return child.GetFlag2(MControl::StateFlag2::EnableSaveState) && !child.GetID().IsEmpty();
  }
} // namespace

MStringT<60> MControl::GetStateFileName() const
{
  std::string const name = "Window_" + MStringDetail::EncodeUtf8(SafeFileNamePart(m_id)) + ".winstate";
  // SaveState() and LoadState() call this inside their try blocks, so for them a missing module
  // becomes a failure result and not an escaping exception.
  if (!m_module)
    throw MException(MStringT<60>(), MStringT<60>("The control has no module for its state file."), 0);
  return m_module->GetDataPath_File_User(Str(name), 0);
}

// Returns true on failure and false on success. The overload that takes an item uses its result
// differently: there true means that something was written.
bool MControl::SaveState()
{
  try
  {
    // The whole tree is built before the file is opened, so an exception while collecting leaves
    // the old file untouched.
    MXmlItem root(MStringT<60>("ControlState"));
    SaveState(root);
    // The file stream writes a new file beside the old one and renames it: a failed save keeps the old state.
    root.SaveMBX(GetStateFileName(), 1);
    return false;
  }
  catch (MException const&)
  {
    return true;
  }
}

// Returns true when the state was not loaded completely: no module, no file, or an MException
// while reading or applying. Controls that were already changed when the exception came keep their
// new state.
bool MControl::LoadState()
{
  try
  {
    MStringT<60> const path = GetStateFileName();
    // A missing file ends the load before a control is touched, so the children do not get
    // SetDefaultState here.
    if (!MFile::Exists(path))
      return true;
    MXmlItem root;
    root.Load(path);
    LoadState(root);
    return false;
  }
  catch (MException const&)
  {
    return true;
  }
}

// Writes this control into the item and recurses into its children. The result tells the caller
// whether the item holds anything worth keeping.
bool MControl::SaveState(MXmlItem& item)
{
  bool wrote = false;
  if (GetFlag(Flag::Collapsable))
  {
    // The value is written for 0 too, so a collapsable control counts as having written something
    // even when it is expanded.
    item.SetAttribute("collapsed", MVariant(static_cast<signed char>(IsCollapsed() ? 1 : 0)));
    wrote = true;
  }
  if (IsTopLevel())
  {
    if (GetFlag2(StateFlag2::SaveWindowPos))
    {
      item.SetAttribute("WindowPos", MVariant(Pair(m_position.x, m_position.y)));
      wrote = true;
    }
    if (GetFlag2(StateFlag2::SaveWindowSize))
    {
      MStyle* style = GetMainStyle();
      double const f = style ? style->GetResizeFactor() : 1.0;
      // The size is stored without the style's resize factor so that it suits another factor
      // later: 900 pixels at 1.5 are saved as 600, and loading at 2 gives 1200. A factor that is
      // zero, negative or not finite counts as 1, which keeps the division valid.
      double const factor = std::isfinite(f) && f > 0 ? f : 1.0;
      MVector2DT<int> const e = GetEffectiveSize();
      item.SetAttribute("WindowSize", MVariant(Pair(std::llround(e.x / factor), std::llround(e.y / factor))));
      // The item may already hold an older state, as when a preset is saved again, so the
      // attribute is removed when the window is not maximized.
      if (IsMaximized())
        item.SetAttribute("maximized", MVariant(1));
      else
        item.DeleteAttribute("maximized");
      wrote = true;
    }
  }
  if (!GetFlag2(StateFlag2::SaveSubControlState))
    return wrote;
  // Caption buttons write into the window's own item, not into items of their own, and LoadState
  // reads them from there.
  for (auto const& button : m_captionButtons)
    if (button->SaveState(item))
      wrote = true;
  for (MControl* child : m_children)
  {
    if (!Eligible(*child))
      continue;
    // The item is fetched before it is known whether the child has anything to save, and deleted
    // again if not. On loading, a missing item sends the child to SetDefaultState.
    MXmlItem* sub = item.GetSubItem(child->GetID());
    if (child->SaveState(*sub))
      wrote = true;
    else
      sub->Delete();
  }
  return wrote;
}

void MControl::LoadState(MXmlItem& item)
{
  // GetAttribute() without a name reads the attribute that HasAttribute has just found, so the two
  // calls belong together in this order. Without the attribute the control is expanded. This comes
  // first because the window geometry below depends on IsCollapsed().
  if (GetFlag(Flag::Collapsable))
    SetCollapsedValue(item.HasAttribute("collapsed") && item.GetAttribute().GetInt32() != 0 ? 1 : 0);
  if (GetFlag2(StateFlag2::SaveSubControlState))
    for (auto const& button : m_captionButtons)
      button->LoadState(item);
  if (IsTopLevel() && (GetFlag2(StateFlag2::SaveWindowPos) || GetFlag2(StateFlag2::SaveWindowSize)))
  {
    bool const maximized = item.HasAttribute("maximized") && item.GetAttribute().GetInt32() != 0;
    if ((CaptionButtonsShown & 2) && !IsCollapsed() && IsResizable(1) && maximized)
    {
      if (HasSystemWindow())
        if (MWindowSystem* system = GetWindowSystem())
        {
          // Ends a mouse drag that may be under way: capture, resize sides and the moving flag all
          // go, so the drag does not carry on with the maximized window.
          system->SetMouseCapture(*this, false);
          system->Maximize(*this);
          m_resizeSides = 0;
          SetFlag2(MoveFlag2::Moving, false);
        }
      SetFlag2(StateFlag2::PositionRestored, true);
    }
    else if (item.HasAttribute("WindowPos"))
    {
      long long x = 0, y = 0;
      ScanPair(item.GetAttribute().GetString(), x, y);
      // A damaged file may hold any position: kept far inside 64 bits, so the sums below cannot overflow.
      x = std::clamp<long long>(x, -(1LL << 40), 1LL << 40);
      y = std::clamp<long long>(y, -(1LL << 40), 1LL << 40);
      // The minimal size is detected before the effective size is read. PlaceWindowOverControl
      // sets flag 26 after doing the same detection, so it is not repeated then.
      if (!GetFlag(26))
        DetectMinimalSize();
      // The present size is the fallback for an item that has no "WindowSize".
      MVector2DT<int> const e = GetEffectiveSize();
      long long w = e.x, h = e.y;
      if (item.HasAttribute("WindowSize"))
      {
        long long sw = 0, sh = 0;
        ScanPair(item.GetAttribute().GetString(), sw, sh);
        MStyle* style = GetMainStyle();
        double const f = style ? style->GetResizeFactor() : 1.0;
        double const factor = std::isfinite(f) && f > 0 ? f : 1.0;
        // A damaged file may hold any number: the products stay in 64 bits and are cut to the screen below.
        auto scaled = [factor](long long v) {
          // Converting a double beyond the 64-bit range to an integer is undefined in C++, so the
          // limits are tested before the cast.
          double const r = std::round(double(v) * factor);
          return r > 4e18 ? 4000000000000000000LL : r < -4e18 ? -4000000000000000000LL : static_cast<long long>(r);
        };
        w = scaled(sw);
        h = scaled(sh);
      }
      MWindowSystem* system = GetWindowSystem();
      if (system)
      {
        auto toInt = [](long long v) { return int(std::clamp<long long>(v, -2147483647LL, 2147483647LL)); };
        MVector2DT<int> const point(toInt(x), toInt(y));
        MRectT<int> const s = system->GetScreenRect(&point);
        long long left = x, top = y;
        // Edges are inclusive, hence the -1. With a screen from 0 to 1919, x = 1800 and w = 400
        // give right = 2199. That is 280 too far, so the window moves to 1520..1919 and keeps its
        // width.
        long long right = x + std::clamp<long long>(w, -(1LL << 40), 1LL << 40) - 1;
        long long bottom = y + std::clamp<long long>(h, -(1LL << 40), 1LL << 40) - 1;
        if (right > s.right)
        {
          left -= right - s.right;
          right = s.right;
        }
        // The left edge is tested after the right one, so a window wider than the screen ends up
        // at the left edge and the min below cuts its width. The vertical steps do the same with
        // top and bottom.
        if (left < s.left)
        {
          right += s.left - left;
          left = s.left;
        }
        if (bottom > s.bottom)
        {
          top -= bottom - s.bottom;
          bottom = s.bottom;
        }
        if (top < s.top)
        {
          bottom += s.top - top;
          top = s.top;
        }
        right = std::min<long long>(right, s.right);
        bottom = std::min<long long>(bottom, s.bottom);
        m_position = MVector2DT<int>(toInt(left), toInt(top));
        MVector2DT<int> size(toInt(right - left + 1), toInt(bottom - top + 1));
        if (IsCollapsed())
          if (MStyle* style = GetMainStyle())
            m_collapsedSize = style->GetCollapsedControlSize(*this);
        AcceptResize(size);
        UpdateSystemWindowPositionAndSize();
        SetFlag2(StateFlag2::PositionRestored, true);
      }
    }
  }
  if (!GetFlag2(StateFlag2::SaveSubControlState))
    return;
  // A child without a saved item is reset, so what it showed before does not mix with the loaded
  // state.
  for (MControl* child : m_children)
  {
    if (!Eligible(*child))
      continue;
    if (MXmlItem* sub = item.GetExistingSubItem(child->GetID()))
      child->LoadState(*sub);
    else
      child->SetDefaultState();
  }
}

// Changes nothing in this control itself; it only passes the call on to the eligible children.
void MControl::SetDefaultState()
{
  for (MControl* child : m_children)
    if (Eligible(*child))
      child->SetDefaultState();
}

// Returns false, with no state written, when MNamePreset declines. Otherwise the sub-control flag
// is forced on for the save, since a preset needs the children's state even if the window file
// leaves it out, and it is put back on both the normal and the exception path.
bool MControl::SavePreset(MXmlItem& item, int index, MControl& control, char silent, MStringT<60> const& name)
{
  if (!MNamePreset(item, index, control, silent, name))
    return false;
  bool const sub = GetFlag2(StateFlag2::SaveSubControlState);
  SetFlag2(StateFlag2::SaveSubControlState, true);
  try
  {
    SaveState(*item.GetSubItem(MStringT<60>("state")));
  }
  catch (...)
  {
    SetFlag2(StateFlag2::SaveSubControlState, sub);
    throw;
  }
  SetFlag2(StateFlag2::SaveSubControlState, sub);
  return true;
}

// Applies the preset's controls but leaves the window's place, size and collapsed state alone.
// With both window flags off, LoadState skips its geometry block, so a position stored in the
// preset has no effect.
void MControl::LoadPreset(MXmlItem& item, MControl*)
{
  MControl& window = *m_window;
  bool const initialized = window.GetFlag(Flag::WindowInitialized);
  window.SetFlag(Flag::WindowInitialized, false);
  char const collapsed = IsCollapsed() ? 1 : 0;
  bool const pos = GetFlag2(StateFlag2::SaveWindowPos), size = GetFlag2(StateFlag2::SaveWindowSize),
             sub = GetFlag2(StateFlag2::SaveSubControlState);
  SetFlag2(StateFlag2::SaveWindowPos, false);
  SetFlag2(StateFlag2::SaveWindowSize, false);
  SetFlag2(StateFlag2::SaveSubControlState, true);
  try
  {
    LoadState(*item.GetSubItem(MStringT<60>("state")));
  }
  catch (...)
  {
    SetFlag2(StateFlag2::SaveWindowPos, pos);
    SetFlag2(StateFlag2::SaveWindowSize, size);
    SetFlag2(StateFlag2::SaveSubControlState, sub);
    window.SetFlag(Flag::WindowInitialized, initialized);
    throw;
  }
  SetFlag2(StateFlag2::SaveWindowPos, pos);
  SetFlag2(StateFlag2::SaveWindowSize, size);
  SetFlag2(StateFlag2::SaveSubControlState, sub);
  // LoadState has applied the preset's collapsed value or expanded the control, so the value noted
  // before the load is set again here.
  SetCollapsedValue(collapsed);
  // Put back before the initialisation below, so those calls see the window's earlier value and
  // not the temporary false.
  window.SetFlag(Flag::WindowInitialized, initialized);
  if (IsTopLevel())
    FirstInitialize();
  else if (IsVisible())
  {
    Invalidate();
    InitializeAllControls();
  }
}
