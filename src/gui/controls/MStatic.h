#pragma once

// The passive display controls: MStatic (a content shown as it is), MLabel (a content captioning another control),
// MStaticMultiLine (a static of several lines) and MColorBox (a colour swatch, optionally with a content over it).
// None takes a tab stop or repaints for hover and press (their cursor is the parent's); statics and labels draw
// their texts without the style's capitals and at opacity 180.

#include "gui/controls/MControlContent.h"

class MStatic : public MControlContent
{
public:
  /// Text flags of a single line, vertically centred (bits 3 and 4).
  static constexpr MSet<char> SingleLine() noexcept { return MSet<char>{3, 4}; }

  /// A static showing `content`; `stretch` 0 takes no share of extra width (layout ratio x 0). [main thread]
  MStatic(MControl& parent, MStringT<60> const& id, MContent const& content, char stretch);
  /// A static over an empty text with `textFlags` and no share of extra width (the definitions' form).
  MStatic(MControl& parent, MStringT<60> const& id, MSet<char> textFlags = SingleLine())
      : MStatic(parent, id, MContent(MStringT<60>(), textFlags), 0)
  {
  }
  ~MStatic() override;
};

/// A static placed at the left, vertically centred, taking no extra space either way, and LabelSpace wider.
class MLabel : public MStatic
{
public:
  MLabel(MControl& parent, MStringT<60> const& id, MContent const& content, char);
  MLabel(MControl& parent, MStringT<60> const& id) : MLabel(parent, id, MContent(MStringT<60>(), SingleLine()), 0) {}
  /// The content's size, the width grown by the style metric LabelSpace.
  void GetMinimalClientAreaSize(int& width, int& height) override;
};

/// A label for `control` on its parent: in the parent's last layout (a new two-column grid when it has none), a
/// label named after the control and "Label" showing `content`, then the control, which takes the horizontal
/// layout ratio 100 and follows the label (SetLabel). Returns the label, which the parent owns. [main thread]
template<class L = MLabel>
L* MCreateLabelForControl(MContent const& content, MControl& control);

/// A static of several lines (text flag bit 3 only) that shares extra space both ways.
class MStaticMultiLine : public MStatic
{
public:
  MStaticMultiLine(MControl& parent, MStringT<60> const& id) : MStatic(parent, id, MSet<char>{3})
  {
    LayoutRatio = MVector2DT<int>(100, 100);
  }
};

/// A filled swatch: Color when its alpha is not 0, else the standard colour StdColor; its opacity Alpha, dimmed
/// further by the shape colour's alpha (a disabled control's). Inset pixels from each side, rounded corners when
/// CornerRadius is not 0; a content that shows something is painted over it.
class MColorBox : public MControlContent
{
public:
  MColorBox(MControl& parent, MStringT<60> const& id);

  MStdColor::Enum StdColor = MStdColor::Shape;
  unsigned char Alpha = 255;
  MColor Color{255, 255, 255, 0};
  int CornerRadius = 0;
  int Inset = 0;
  /// The pointing hand over the box.
  bool Clickable = false;

  /// 1 × 1 unless the content shows something, then the content's size.
  void GetMinimalClientAreaSize(int& width, int& height) override;
  void Paint(MDrawer& drawer) override;
  int GetCursor(MVector2DT<int> position, MCursor** cursor) override;
  /// The swatch's colour for the drawer's colours: the chosen colour, its alpha ((a + 1) × Alpha) >> 8 and then
  /// ((that + 1) × the shape colour's alpha) >> 8.
  MColor GetSwatchColor(MDrawer& drawer) const;
  /// Whether the content holds more than a plain text, or a non-empty text.
  bool ContentShowsSomething() const;
};

#include "gui/MLayout.h"

template<class L>
L* MCreateLabelForControl(MContent const& content, MControl& control)
{
  MControl& parent = *control.GetParent();
  MLayout& layout = parent.GetLayouts().empty() ? MLayoutGrid::Create(parent, 2) : *parent.GetLayouts().back();
  MStringT<60> id = control.GetID();
  id << "Label";
  auto* label = new L(parent, id, content, 0);
  label->LayoutRatio = MVector2DT<int>(0, 0);
  layout.Add(*label);
  control.LayoutRatio.x = 100;
  control.SetLabel(label);
  layout.Add(control);
  return label;
}
