#include "gui/editors/colors/MColorButton.h"

#include "data/xml/MXmlItem.h"
#include "gui/MDrawer.h"
#include "gui/controls/MStyle.h"

namespace
{
  MContent EmptyText() { return MContent(MStringT<60>(), MContent::TextOptions()); }
  MColorButton::Storage UnsetWhite() noexcept
  {
    MColorButton::Storage storage(MColor(255, 255, 255, 255));
    storage.Set = false;
    return storage;
  }
}

void MTakeColorStorage(MColorButton::Storage& target, MColorButton::Storage const& source) noexcept
{
  if (!source.IsOwn())
    target.Pointer = source.Pointer;
  else if (source.Set)
    *target.Pointer = source.Own;
  target.Set = source.Set;
}

MColorButton::MColorButton(MControl& parent, MStringT<60> const& id, Storage const& color)
    : MButton(parent, id, EmptyText()), Color(UnsetWhite())
{
  MTakeColorStorage(Color, color);
}

void MColorButton::SetColor(MColor color)
{
  Color.Set = true;
  MColor& current = *Color.Pointer;
  if (current == color)
    return;
  current = color;
  Invalidate();
}

void MColorButton::LoadDefinition(MXmlItem& item)
{
  MButton::LoadDefinition(item);
  if (!item.HasAttribute(MStringAndHashT<24>("color")))
    return;
  MColor color;
  color.ParseString(item.GetAttribute().GetString());
  SetColor(color);
}

void MColorButton::GetMinimalClientAreaSize(int& width, int& height)
{
  MStyle* style = GetMainStyle();
  MStyle* s = style ? &style->GetStyleForWindow(GetWindow()) : nullptr;
  width = s ? s->ConvertStandardX(32) : 32;
  height = s ? s->ConvertStandardY(16) : 16;
}

void MColorButton::Paint(MDrawer& drawer)
{
  MRectT<int> const r = GetClientRect();
  MColor const shape = drawer.GetColor(MStdColor::Shape);
  drawer.Rectangle(MRectT<int>(r.left + 4, r.top + 4, r.right - 4, r.bottom - 4), shape, MColorOp::AlphaBlend);
  MColor fill = Color.Get();
  fill.A = shape.A;
  drawer.FillRectangle(MRectT<int>(r.left + 5, r.top + 5, r.right - 5, r.bottom - 5), fill, MColorOp::AlphaBlend);
}

bool MColorButton::SaveState(MXmlItem& item)
{
  MControl::SaveState(item);
  item.SetAttribute(MStringAndHashT<24>("color"), MVariant(Color.Get().GetString()));
  return true;
}

void MColorButton::LoadState(MXmlItem& item)
{
  MControl::LoadState(item);
  MColor color = Color.Get();
  if (item.HasAttribute(MStringAndHashT<24>("color")))
    color.ParseString(item.GetAttribute().GetString());
  SetColor(color);
}

MColorSelectButton::MColorSelectButton(MControl& parent, MStringT<60> const& id)
    : MColorButton(parent, id, Storage(MColor(255, 255, 255, 255)))
{
  Color.Set = false;
}
