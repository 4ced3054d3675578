/*
 * Builds the colour editing panel and keeps its views in step through one method, SetColorEdited.
 * The handlers turn their input into a colour, hand it to that method and then raise the change
 * event themselves, because the method raises none. The red, green, blue and alpha channels define
 * the colour, while hue, saturation and value are derived from it and may hold older numbers where
 * the colour does not determine them. The load methods take the same path without the event.
 */
#include "gui/editors/colors/MColorEditor.h"

#include "data/xml/MXmlItem.h"
#include "gui/MLayout.h"
#include "gui/controls/MEdit.h"
#include "gui/controls/MSpacer.h"
#include "gui/controls/MStatic.h"
#include "gui/controls/MStyle.h"
#include "gui/controls/MValueControls.h"
#include "gui/editors/colors/MColorButton.h"
#include "gui/editors/colors/MColorEditorField.h"

namespace
{
  // The order must match ChannelIndex, since the constructor uses one index for the name, the
  // channel and the tracker.
  char const* const ChannelNames[7] = {"Red", "Green", "Blue", "Alpha", "Hue", "Saturation", "Value"};

  // The swatch carries its colour itself: OnColorButton reads it back from the clicked button, so
  // one handler serves the greys and the palette alike and no id is needed.
  MColorButton& Swatch(MColorEditor& editor, MColor color)
  {
    auto* swatch = new MColorButton(editor, MStringT<60>(), MColorButton::Storage(color));
    swatch->MinClientSizeY = 32;
    swatch->SetShowBackground(0);
    swatch->OnClick.Add(&editor, &MColorEditor::OnColorButton);
    return *swatch;
  }

  MLabel& Label(MColorEditor& editor, MStringT<60> const& id, MStringT<60> const& text)
  {
    return *new MLabel(editor, id, MContent(text, MStatic::SingleLine()), 0);
  }
}

MColorEditor::MColorEditor(MControl& parent, MStringT<60> const& id, Storage const& color)
    : MPanel(parent, id, 1),
      Channels{Channel(255, 0, 255), Channel(255, 0, 255), Channel(255, 0, 255), Channel(255, 0, 255),
               Channel(255, 0, 255), Channel(255, 0, 255), Channel(255, 0, 255)},
      ColorEdited(MColor(255, 255, 255, 255))
{
  ColorEdited.Set = false;
  // An unset own source leaves the white in place; a bound one makes the editor work on the
  // outside colour from here on.
  MTakeColorStorage(ColorEdited, color);
  for (Channel& channel : Channels)
    channel.SetDefaultValue(128);
  SetFlag(Flag::TabStop, false);
  SetFlag2(StateFlag2::SaveSubControlState, false);

  MLayout& greys = MLayoutSide::Create(*this, MSide::Top);
  for (int g : {0, 31, 63, 95, 127, 159, 191, 223, 255})
    greys.Add(Swatch(*this, MColor(static_cast<unsigned char>(g), static_cast<unsigned char>(g),
                                   static_cast<unsigned char>(g), 255)));
  // Four rows of ten hues at full and at half saturation, a spacer between the halves.
  MLayout& palette = MLayoutGrid::Create(*this, 21);
  // Each brightness fills one grid row: 10 hues, the spacer and 10 paler hues make the 21 columns
  // given above. Changing the number of hues means changing that 21 too.
  for (int v : {255, 191, 127, 63})
    for (int half = 0; half < 2; ++half)
    {
      if (half == 1)
        palette.Add(*new MSpacer(*this, MStringT<60>(), MVector2DT<int>(20, 1), MVector2DT<int>(0, 0)));
      for (int i = 0; i < 10; ++i)
      {
        MColor color;
        // The hues are spread over the byte range by integer division: i = 1 gives 25, i = 3 gives
        // 76 and the last, i = 9, gives 229.
        color.SetHSV(static_cast<unsigned char>(i * 255 / 10), static_cast<unsigned char>(half ? 127 : 255),
                     static_cast<unsigned char>(v));
        color.A = 255;
        palette.Add(Swatch(*this, color));
      }
    }
  MLayoutOccupyBorder::Create(*this, 0, 10, 0, 0);
  Field = new MColorEditorField(*this, MStringT<60>("field"));
  Field->OnChange.Add(this, &MColorEditor::OnEditorChange);
  MLayoutSide::Create(*this, MSide::Left).Add(*Field);
  MLayout& channels = MLayoutGrid::Create(*this, 2);
  for (int i = 0; i < 7; ++i)
  {
    MStringT<60> const name(ChannelNames[i]);
    MStringT<60> labelId(name);
    labelId << "Label";
    channels.Add(Label(*this, labelId, name));
    // The tracker gets the address of the channel, which is how the handlers find the new number
    // in Channels without looking at the event's parameters.
    auto* tracker = new MTracker(*this, name, &Channels[i]);
    tracker->MinClientSizeX = 64;
    // Indices 0 to 3 are parts of the colour itself; from Hue (4) on, a move has to be converted
    // to red, green and blue first.
    if (i < 4)
      tracker->OnChange.Add(this, &MColorEditor::OnTrackerChange);
    else
      tracker->OnChange.Add(this, &MColorEditor::OnHSVTrackerChange);
    channels.Add(*tracker);
    Trackers.push_back(tracker);
  }
  channels.Add(Label(*this, MStringT<60>("hexLabel"), MStringT<60>("Hex")));
  HexEdit = new MEdit(*this, MStringT<60>("hex"), MStringT<60>(), 1);
  HexEdit->OnEnter.Add(this, &MColorEditor::OnHexChange);
  channels.Add(*HexEdit);
  MLayoutOccupyBorder::Create(*this, 10, 10, 10, 10);
  MLayout& boxes = MLayoutClient::Create(*this, false);
  ColorBox = new MColorBox(*this, MStringT<60>("ColorBox"));
  ColorBoxPrevious = new MColorBox(*this, MStringT<60>("ColorBoxPrevious"));
  for (MColorBox* box : {ColorBox, ColorBoxPrevious})
  {
    box->Color = ColorEdited.Get();
    box->LayoutBorder = MVector2DT<int>(0, 0);
    boxes.Add(*box);
  }
  ColorBoxPrevious->Clickable = true;
  ColorBoxPrevious->OnClick.Add(this, &MColorEditor::OnSelectPreviousColor);
}

// This body runs before the members are destroyed. Leaving the trackers to the MPanel destructor
// would be too late, as it runs after Channels is gone.
MColorEditor::~MColorEditor()
{
  for (MTracker* tracker : Trackers)
    delete tracker;
}

// The narrowing to bytes relies on the 0 to 255 range given to the channels in the constructor.
MColor MColorEditor::GetChannelColor() const noexcept
{
  auto byte = [this](int i) { return static_cast<unsigned char>(GetChannel(i)); };
  return MColor(byte(Red), byte(Green), byte(Blue), byte(Alpha));
}

void MColorEditor::SetColorEdited(Storage const& color, char updateField, char setPrevious)
{
  MTakeColorStorage(ColorEdited, color);
  // Read back from the storage rather than from the argument: an own source without its set flag
  // changes no colour, and then the current one is shown again.
  MColor const c = ColorEdited.Get();
  Channels[Red].SetValue(c.R);
  Channels[Green].SetValue(c.G);
  Channels[Blue].SetValue(c.B);
  Channels[Alpha].SetValue(c.A);
  unsigned char h = 0, s = 0, v = 0;
  c.GetHSV(h, s, v);
  Channels[Value].SetValue(v);
  // Black has no saturation or hue and a grey has no hue, so those channels keep their numbers.
  // With hue 76, dragging Value to 0 and up again returns to hue 76 instead of jumping to another
  // one.
  if (v != 0)
  {
    Channels[Saturation].SetValue(s);
    if (s != 0)
      Channels[Hue].SetValue(h);
  }
  for (MTracker* tracker : Trackers)
    tracker->Actualise();
  if (updateField && Field)
  {
    // Taken from the channels and not from h, s and v, so that a kept hue or saturation reaches
    // the field as well. Both fills read these three members and must follow the assignments.
    Field->Hue = static_cast<unsigned char>(GetChannel(Hue));
    Field->Saturation = static_cast<unsigned char>(GetChannel(Saturation));
    Field->Value = static_cast<unsigned char>(GetChannel(Value));
    Field->FillFieldBitmap();
    Field->FillSelectorBitmap();
    Field->Invalidate();
  }
  if (HexEdit)
    HexEdit->SetText(c.GetString());
  if (ColorBox)
  {
    ColorBox->Color = c;
    ColorBox->Invalidate();
  }
  // The load paths for definition and state pass 1 here; edits and presets pass 0, which leaves
  // the previous colour as the point to return to.
  if (setPrevious)
  {
    PreviousColor = c;
    if (ColorBoxPrevious)
    {
      ColorBoxPrevious->Color = c;
      ColorBoxPrevious->Invalidate();
    }
  }
  Invalidate();
}

void MColorEditor::OnColorButton(MOnClickParams& params)
{
  if (auto* swatch = dynamic_cast<MColorButton*>(params.GetControl()))
  {
    SetColorEdited(Storage(swatch->Color.Get()), 1, 0);
    ExecuteOnChange();
  }
}

void MColorEditor::OnEditorChange(MOnNotifyParams&)
{
  // The picked numbers go into the channels first, because SetColorEdited may skip hue and
  // saturation: a pick at value 0 still stores the hue chosen there. The field already shows the
  // pick, hence the 0 for updateField.
  Channels[Hue].SetValue(Field->Hue);
  Channels[Saturation].SetValue(Field->Saturation);
  Channels[Value].SetValue(Field->Value);
  MColor color;
  color.SetHSV(Field->Hue, Field->Saturation, Field->Value);
  color.A = static_cast<unsigned char>(GetChannel(Alpha));
  SetColorEdited(Storage(color), 0, 0);
  ExecuteOnChange();
}

void MColorEditor::OnTrackerChange(MOnNotifyParams&)
{
  SetColorEdited(Storage(GetChannelColor()), 1, 0);
  ExecuteOnChange();
}

void MColorEditor::OnHSVTrackerChange(MOnNotifyParams&)
{
  MColor color = GetChannelColor();
  // The alpha is put back after SetHSV, so a hue, saturation or value move leaves the transparency
  // alone.
  unsigned char const alpha = color.A;
  color.SetHSV(static_cast<unsigned char>(GetChannel(Hue)), static_cast<unsigned char>(GetChannel(Saturation)),
               static_cast<unsigned char>(GetChannel(Value)));
  color.A = alpha;
  // Moving Hue while the saturation is 0 gives the same grey again; the new hue survives in its
  // channel and takes effect once Saturation is raised.
  SetColorEdited(Storage(color), 1, 0);
  ExecuteOnChange();
}

void MColorEditor::OnHexChange(MOnNotifyParams&)
{
  MColor color;
  color.ParseString(HexEdit->GetText());
  // This also rewrites the edit's text from the parsed colour, so the user sees what was
  // understood.
  SetColorEdited(Storage(color), 1, 0);
  ExecuteOnChange();
}

void MColorEditor::OnSelectPreviousColor(MOnClickParams&)
{
  SetColorEdited(Storage(ColorBoxPrevious->Color), 1, 0);
  ExecuteOnChange();
}

void MColorEditor::LoadDefinition(MXmlItem& item)
{
  MPanel::LoadDefinition(item);
  if (!item.HasAttribute(MStringAndHashT<24>("color")))
    return;
  MColor color;
  // GetAttribute without a name reads the attribute that HasAttribute has just found, so no other
  // lookup may come between the two.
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
  // The constructor clears this flag, so by default the colour that SaveState writes is not read
  // back.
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
