#pragma once

// MDrawerUsingStyle: a drawer (MDrawer, forwarding to an inner drawer, or MDrawerToMBitmap, drawing itself) that
// answers the style queries from a style for the control being painted in its state. The control may be null (a
// drawer that only measures); without a style the queries answer neutrally, as a drawer without an inner one.
// Owns nothing: control and style outlive the drawer. [main thread]

#include "gui/MControl.h"
#include "gui/MDrawer.h"
#include "gui/controls/MStyle.h"

template<class Base>
class MDrawerUsingStyle : public Base
{
public:
  using Base::Base;

  MAlphaMask& GetIcon(MStdIcon::Enum id) override
  {
    return Style ? Style->GetIcon(id, Control, ControlState) : MDrawer::EmptyMask();
  }
  MBitmap& GetBitmap(MStdBitmap::Enum id) override
  {
    return Style ? Style->GetBitmap(id, Control, ControlState) : MDrawer::EmptyBitmap();
  }
  /// Font -1 asks for the control's own font: the control's identifier, or font 0 when there is no control.
  MFont& GetFont(MStdFont::Enum id) override
  {
    if (id == MStdFont::Enum(-1))
      id = Control ? Control->Font : MStdFont::Enum(0);
    return Style ? Style->GetFont(id, Control, ControlState) : MDrawer::PlainFont();
  }
  MColor GetColor(MStdColor::Enum id) override { return Style ? Style->GetColor(id, Control, ControlState) : MColor(); }
  MColor AdjustColor(MColor color) override { return Style ? Style->AdjustColor(color, Control, ControlState) : color; }
  int GetMetrics(MStyleMetrics::Enum metric) override { return Style ? Style->GetMetrics(metric) : 0; }
  int ConvertStandardX(int value) override { return Style ? Style->ConvertStandardX(value) : value; }
  int ConvertStandardY(int value) override { return Style ? Style->ConvertStandardY(value) : value; }
  MControlState::Set GetControlState() const override { return ControlState; }
  /// Kept for the later queries; nothing is forwarded.
  void SetControlState(MControlState::Set state) override { ControlState = state; }

  /// The control being painted; not owned, may be null.
  MControl* Control = nullptr;
  MControlState::Set ControlState = 0;
  /// Not owned.
  MStyle* Style = nullptr;
};
