#include "gui/editors/colors/MColorEditor.h"

#include "data/xml/MXmlItem.h"
#include "gui/controls/MStyle.h"
#include "gui/editors/colors/MColorButton.h"

MColorEditor::MColorEditor(MControl& parent, MStringT<60> const& id, Storage const& color)
    : MPanel(parent, id, 1),
      Channels{Channel(255, 0, 255), Channel(255, 0, 255), Channel(255, 0, 255), Channel(255, 0, 255),
               Channel(255, 0, 255), Channel(255, 0, 255), Channel(255, 0, 255)},
      ColorEdited(MColor(255, 255, 255, 255))
{
  ColorEdited.Set = false;
  MTakeColorStorage(ColorEdited, color);
  for (Channel& channel : Channels)
    channel.SetDefaultValue(128);
  SetFlag(Flag::TabStop, false);
  SetFlag2(StateFlag2::SaveSubControlState, false);
}

MColor MColorEditor::GetChannelColor() const noexcept
{
  auto byte = [this](int i) { return static_cast<unsigned char>(GetChannel(i)); };
  return MColor(byte(Red), byte(Green), byte(Blue), byte(Alpha));
}

void MColorEditor::SetColorEdited(Storage const& color, char updateField, char setPrevious)
{
  (void)updateField; // the colour field of the full editor is not built here
  MTakeColorStorage(ColorEdited, color);
  MColor const c = ColorEdited.Get();
  Channels[Red].SetValue(c.R);
  Channels[Green].SetValue(c.G);
  Channels[Blue].SetValue(c.B);
  Channels[Alpha].SetValue(c.A);
  unsigned char h = 0, s = 0, v = 0;
  c.GetHSV(h, s, v);
  Channels[Value].SetValue(v);
  if (v != 0)
  {
    Channels[Saturation].SetValue(s);
    if (s != 0)
      Channels[Hue].SetValue(h);
  }
  if (setPrevious)
    PreviousColor = c;
  Invalidate();
}

void MColorEditor::LoadDefinition(MXmlItem& item)
{
  MPanel::LoadDefinition(item);
  if (!item.HasAttribute(MStringAndHashT<24>("color")))
    return;
  MColor color;
  color.ParseString(item.GetAttribute().GetString());
  SetColorEdited(Storage(color), 1, 1);
}

void MColorEditor::GetMinimalClientAreaSize(int& width, int& height)
{
  MStyle* style = GetMainStyle();
  MStyle* s = style ? &style->GetStyleForWindow(GetWindow()) : nullptr;
  width = s ? s->ConvertStandardX(32) : 32;
  height = s ? s->ConvertStandardY(32) : 32;
}

bool MColorEditor::SaveState(MXmlItem& item)
{
  MPanel::SaveState(item);
  item.SetAttribute(MStringAndHashT<24>("color"), MVariant(GetChannelColor().GetString()));
  return true;
}

void MColorEditor::LoadState(MXmlItem& item)
{
  MPanel::LoadState(item);
  if (!GetFlag2(StateFlag2::SaveSubControlState))
    return;
  MColor color = ColorEdited.Get();
  if (item.HasAttribute(MStringAndHashT<24>("color")))
    color.ParseString(item.GetAttribute().GetString());
  SetColorEdited(Storage(color), 1, 1);
}

bool MColorEditor::SavePreset(MXmlItem& item, int, MControl&, char, MStringT<60> const&)
{
  item.SetAttribute(MStringAndHashT<24>("value"), MVariant(GetChannelColor().GetString()));
  return true;
}

void MColorEditor::LoadPreset(MXmlItem& item, MControl*)
{
  MColor color;
  color.ParseString(item.GetAttribute(MStringAndHashT<24>("value"), MStringT<60>()));
  SetColorEdited(Storage(color), 1, 0);
}
