#pragma once

// MControlContent: a control that shows one content (text, icon or both). MStatic, MLabel and MStaticMultiLine are
// the passive texts of definitions: no tab stop, no own look, and no share of extra width.

#include "gui/MControl.h"
#include "values/MContent.h"

class MControlContent : public MControl
{
public:
  MControlContent(MControl& parent, MStringT<60> const& name, MContent const& content)
      : MControl(parent, name), m_content(content)
  {
  }
  MContent const& GetContent() const noexcept { return m_content; }
  void SetContent(MContent const& content)
  {
    m_content = content;
    Invalidate();
  }

private:
  MContent m_content;
};

class MStatic : public MControlContent
{
public:
  /// Text flags of a single line, vertically centred (bits 3 and 4).
  static constexpr MSet<char> SingleLine() noexcept { return MSet<char>{3, 4}; }

  MStatic(MControl& parent, MStringT<60> const& name, MSet<char> textFlags = SingleLine())
      : MControlContent(parent, name, MContent(MStringT<60>(), textFlags))
  {
    ControlType = MControlType::Static;
    SetFlag(Flag::TabStop, false);
    SetFlag(40, false);
    SetFlag(Flag::NoOwnLook, true);
    LayoutRatio.x = 0;
  }
};

/// A static placed at the left, vertically centred, taking no extra space.
class MLabel : public MStatic
{
public:
  MLabel(MControl& parent, MStringT<60> const& name) : MStatic(parent, name)
  {
    Placement = 1;
    LayoutRatio = MVector2DT<int>(0, 0);
  }
};

/// A static of several lines (text flag bit 3 only) that shares extra space both ways.
class MStaticMultiLine : public MStatic
{
public:
  MStaticMultiLine(MControl& parent, MStringT<60> const& name) : MStatic(parent, name, MSet<char>{3})
  {
    LayoutRatio = MVector2DT<int>(100, 100);
  }
};
