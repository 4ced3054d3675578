#pragma once

// The value controls of definitions and code: the knob and its rotator variant, the value button and the vertical
// slider (all dragged up and down, MControlValueVerticalDragging), and the horizontal tracker. A definition makes
// them without values (its "value" element supplies them); the style draws them and gives the trackers' handles.

#include "gui/controls/MControlValue.h"
#include "gui/controls/MStyle.h"

class MKnob : public MControlValueVerticalDragging
{
public:
  MKnob(MControl& parent, MStringT<60> const& name, MValue* value = nullptr);

  /// The common attributes and the values, then "label" as the knob's caption (single line, centred).
  void LoadDefinition(MXmlItem& item) override;
  /// Under the knob's lock the caption becomes a private copy of `label` with the text flags of a single centred
  /// line (25); then the control repaints.
  void SetLabelContent(MContent const& label);
  MContent GetLabelContent() const override { return m_label; }
  MContent& GetLabelContentRef() noexcept { return m_label; }
  /// The style's least client area of a knob.
  void GetMinimalClientAreaSize(int& width, int& height) override;
  /// Resizable horizontally only.
  unsigned char DetectResizability() override { return 1; }
  /// Right of the square on the left (the knob itself), inside the client area: the text.
  bool IsTextArea(MVector2DT<int> position) const override;
  void GetHelpInfo(MXmlItem& item) override;

private:
  MContent m_label;
};

/// A knob in the large font.
class MRotator : public MKnob
{
public:
  MRotator(MControl& parent, MStringT<60> const& name, MValue* value = nullptr);
};

class MValueButton : public MControlValueVerticalDragging
{
public:
  MValueButton(MControl& parent, MStringT<60> const& name, MValue* value = nullptr);
  unsigned char DetectResizability() override { return 1; }
  void GetHelpInfo(MXmlItem& item) override;
};

/// The vertical slider.
class MVTracker : public MControlValueVerticalDragging
{
public:
  MVTracker(MControl& parent, MStringT<60> const& name, MValue* value = nullptr);
  unsigned char DetectResizability() override { return 1; }
  /// On the handle the style gives for the value's ratio.
  bool IsTextArea(MVector2DT<int> position) const override;
  void GetHelpInfo(MXmlItem& item) override;
};

/// The horizontal slider: the value follows the pointer's x; Ctrl or the middle button drags finely up and down;
/// with a second value it is an interval (the right button sets the top limit).
class MTracker : public MControlValue
{
public:
  MTracker(MControl& parent, MStringT<60> const& name, MValue* value = nullptr, MValue* maximumValue = nullptr);

  bool HasHelpInfo() const noexcept { return true; }
  unsigned char DetectResizability() override { return 1; }
  int Event(MSystemEventParams const& event) override;
  int GetCursor(MVector2DT<int> position, MCursor** cursor) override;
  /// "Tracker" or "Interval tracker" with their usage hints.
  void GetHelpInfo(MXmlItem& item) override;

  bool IsFineDragging() const noexcept { return m_fine; }
  bool IsPositionDragging() const noexcept { return m_position; }
  MVector2DT<int> GetDragPoint() const noexcept { return m_dragPoint; }
  /// The handle (control coordinates) and the ratio a position stands for, from the window's style.
  MRectT<int> GetHandle() const;
  double RatioAt(MVector2DT<int> position) const;

private:
  bool OnHandle(MVector2DT<int> position) const;
  bool TextTrigger(MSystemEventParams const& event, MVector2DT<int> position) const;
  void ButtonDown(MSystemEventParams const& event, MVector2DT<int> position, bool right);
  MValue* Which(MSystemEventParams const& event) const noexcept;

  MVector2DT<int> m_dragPoint;
  bool m_fine = false;
  bool m_position = false;
  double m_savedRatio = 0;
};
