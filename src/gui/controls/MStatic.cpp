/*
 * Sets up content controls that do not take part in tab order: static text, labels and a colour
 * box. Labels extend the static's setup with fixed layout ratios and extra width from the style.
 * The colour box fills a swatch and draws its content over it only when there is something to
 * show, and the same test decides its minimal size.
 */
#include "gui/controls/MStatic.h"

#include "gui/MDrawer.h"
#include "gui/controls/MStyle.h"
#include "values/MContentData.h"

MStatic::MStatic(MControl& parent, MStringT<60> const& id, MContent const& content, char stretch)
    : MControlContent(parent, id, content)
{
  ControlType = MControlType::Static;
  SetFlag(Flag::TabStop, false);
  SetFlag(Flag::NoOwnLook, true);
  SetFlag(CapitalsFlag, false);
  ContentAlpha = 180;
  if (stretch == 0)
    LayoutRatio.x = 0;
}

MStatic::~MStatic() = default;

MLabel::MLabel(MControl& parent, MStringT<60> const& id, MContent const& content, char)
    : MStatic(parent, id, content, 0)
{
  Placement = 1;
  LayoutRatio = MVector2DT<int>(0, 0);
}

void MLabel::GetMinimalClientAreaSize(int& width, int& height)
{
  MControlContent::GetMinimalClientAreaSize(width, height);
  MStyle* style = GetMainStyle();
  // The style chosen for this window supplies the extra width; without a main style the default
  // table does.
  int const space = style ? style->GetStyleForWindow(GetWindow()).GetMetrics(MStyleMetrics::LabelSpace)
                          : MStyleMetrics::Defaults[MStyleMetrics::LabelSpace];
  long long const w = (long long)width + space;
  width = w > 2147483647 ? 2147483647 : w < -2147483647 - 1 ? -2147483647 - 1 : int(w);
}

// ---- MColorBox ------------------------------------------------------------------------------------------------

MColorBox::MColorBox(MControl& parent, MStringT<60> const& id)
    : MControlContent(parent, id, MContent(MStringT<60>(), MStatic::SingleLine()))
{
  ControlType = MControlType::Nobackground;
  SetFlag(Flag::TabStop, false);
  SetFlag(Flag::NoOwnLook, true);
}

bool MColorBox::ContentShowsSomething() const
{
  MContent const& c = GetContent();
  if (c.IsEmpty())
    return false;
  unsigned short const kind = c.GetKind();
  // An image or STML flag is enough on its own; otherwise the text must have at least one
  // character.
  return (kind & (MContent::HasImage | MContent::HasSTMLFlag)) != 0 || c.GetText().GetLength() > 0;
}

void MColorBox::GetMinimalClientAreaSize(int& width, int& height)
{
  if (ContentShowsSomething())
    MControlContent::GetMinimalClientAreaSize(width, height);
  else
    width = height = 1;
}

MColor MColorBox::GetSwatchColor(MDrawer& drawer) const
{
  // An alpha of 0 in Color means no colour of its own, so StdColor is looked up in the drawer
  // instead.
  MColor c = Color.A != 0 ? Color : drawer.GetColor(StdColor);
  // Adding 1 before the shift makes 255 act as a full factor: alpha 255 with Alpha 128 gives 128,
  // and a Shape alpha of 255 then leaves it at 128.
  int const a = ((int(c.A) + 1) * Alpha) >> 8;
  c.A = static_cast<unsigned char>(((a + 1) * int(drawer.GetColor(MStdColor::Shape).A)) >> 8);
  return c;
}

void MColorBox::Paint(MDrawer& drawer)
{
  SetFlag(BaseInversionFlag, false);
  MRectT<int> r = GetClientRect();
  // Both edges move inwards: 0 to 19 with Inset 2 becomes 2 to 17.
  r = MRectT<int>(r.left + Inset, r.top + Inset, r.right - Inset, r.bottom - Inset);
  MColor const c = GetSwatchColor(drawer);
  if (CornerRadius != 0)
    drawer.FillRoundRectangle(r, CornerRadius, c, MColorOp::AlphaBlend);
  else
    drawer.FillRectangle(r, c, MColorOp::AlphaBlend);
  if (ContentShowsSomething())
    MControlContent::Paint(drawer);
}

int MColorBox::GetCursor(MVector2DT<int> position, MCursor** cursor)
{
  return Clickable ? int(MStdCursor::Link) : MControlContent::GetCursor(position, cursor);
}
