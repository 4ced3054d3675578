#pragma once

// MShowControlAsWindow: shows a panel of a window as a window of its own and puts it back where it was (its parent,
// its place in the parent's layout or as the parent's client layout, its caption and control types, its visible
// flag), remembering the window's rectangle for the next time. [main thread]

#include "gui/MControl.h"
#include "gui/MRect.h"

class MLayout;

class MShowControlAsWindow
{
public:
  /// Takes `control` out of its parent and shows it as a window owned by `owner`'s window, titled `caption` (the
  /// control's caption when empty), at the rectangle of the last Hide when there was one. MException is swallowed.
  void Show(MControl& control, MControl& owner, MStringT<60> const& caption);
  /// Puts the shown control back; nothing when none is shown. MException is swallowed.
  void Hide();
  MControl* GetControl() const noexcept { return m_control; }
  /// The window rectangle the last Hide remembered (screen pixels, inclusive), and whether there is one.
  MRectT<int> WindowRect;
  bool HasWindowRect = false;

private:
  MControl* m_control = nullptr;
  MControl* m_parent = nullptr;
  MLayout* m_layout = nullptr;
  int m_index = -1;
  bool m_wasClientLayout = false;
  bool m_visible = true;
  MCaptionType::Enum m_captionType = MCaptionType::None;
  int m_controlType = 4;
};
