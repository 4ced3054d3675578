/*
 * Moves a control out of its parent into a window of its own and back again. Show records the
 * parent, layout slot, types and visibility before detaching the control, and Hide restores it
 * from those fields, so one object serves one shown control at a time. Hide also stores the
 * window's rectangle, which the next Show applies.
 */
#include "gui/controls/MShowControlAsWindow.h"

#include "gui/MLayout.h"
#include "kernel/system/MException.h"

void MShowControlAsWindow::Show(MControl& control, MControl& owner, MStringT<60> const& caption)
{
  MControl* parent = control.GetParent();
  try
  {
    m_parent = parent;
    m_captionType = control.CaptionType;
    m_controlType = control.ControlType;
    m_layout = control.GetParentLayout();
    m_index = m_layout ? m_layout->IndexOf(control) : -1;
    m_visible = control.IsVisible();
    m_wasClientLayout = parent && parent->GetClientLayout() == &control;
    if (m_wasClientLayout)
      parent->SetClientLayout(nullptr);
    control.SetParent(nullptr);
    control.SetFlag(MControl::Flag::Visible, true);
    MControl* ownerWindow = owner.GetWindow().IsRoot() ? nullptr : &owner.GetWindow();
    control.MakeWindow(ownerWindow, caption.IsEmpty() ? control.GetCaption() : caption, 1, {0, 0}, {1, 1}, 0);
    if (parent)
      parent->GetWindow().LetMouseLeave();
    control.LetMouseLeave();
    if (HasWindowRect)
    {
      control.SetPosition(MVector2DT<int>(WindowRect.left, WindowRect.top));
      control.AcceptResize(
          MVector2DT<int>(WindowRect.right - WindowRect.left + 1, WindowRect.bottom - WindowRect.top + 1));
      control.UpdateSystemWindowPositionAndSize();
    }
    control.Initialize();
    control.SetFlag(55, true);
    control.SetFlag2(MControl::StateFlag2::SaveSubControlState, false);
    control.Show();
  }
  catch (MException const&)
  {
  }
  // Set even when an MException cut the steps above short, so that a later Hide still tries to put
  // the control back.
  m_control = &control;
  if (parent)
    parent->GetWindow().Initialize();
}

void MShowControlAsWindow::Hide()
{
  MControl* control = m_control;
  if (!control)
    return;
  try
  {
    MVector2DT<int> const p = control->GetPosition(), s = control->GetEffectiveSize();
    // The far edges are inclusive: x 100 and width 300 give right 399, and Show adds the 1 back.
    WindowRect = MRectT<int>(p.x, p.y, p.x + s.x - 1, p.y + s.y - 1);
    HasWindowRect = true;
    control->Hide();
    control->DestroySystemWindow();
    if (m_parent)
      m_parent->GetWindow().LetMouseLeave();
    control->LetMouseLeave();
    control->SetParent(m_parent);
    control->CaptionType = m_captionType;
    control->ControlType = m_controlType;
    control->Initialize();
    if (m_layout)
    {
      m_layout->Add(*control);
      // The control is moved from the last slot to its recorded index, so its neighbours keep
      // their order.
      if (m_index >= 0)
        m_layout->MoveControl(m_layout->GetCount() - 1, m_index);
    }
    else if (m_wasClientLayout && m_parent)
      m_parent->SetClientLayout(control);
    control->SetFlag(MControl::Flag::Visible, m_visible);
    MControl& window = control->GetWindow();
    window.SetFlag(26, false);
    window.Initialize();
  }
  catch (MException const&)
  {
  }
  m_control = nullptr;
  m_parent = nullptr;
}
