// The editors GUI definitions make (colour editor and colour button, file list, envelope graph, signal generator,
// vector editor), built from XML text: what each element changes of a control's defaults, and the attributes,
// states and input each reads.
#include "gui/MControlXmlLoader.h"

#include "audio/generators/MOscillator.h"
#include "data/files/MFileFilter.h"
#include "data/streams/MMemoryStream.h"
#include "data/xml/MXmlItem.h"
#include "gui/controls/MButton.h"
#include "gui/controls/MEdit.h"
#include "gui/controls/MStatic.h"
#include "gui/controls/MValueControls.h"
#include "gui/dialogs/MEditTextDialog.h"
#include "gui/dialogs/MFileListBox.h"
#include "gui/dialogs/MVector2DEditor.h"
#include "gui/editors/MEnvelopeEditorControl.h"
#include "gui/editors/MGraphEditor.h"
#include "gui/editors/colors/MColorButton.h"
#include "gui/editors/colors/MColorEditor.h"
#include "gui/editors/colors/MColorEditorField.h"
#include "gui/editors/oscillator/MOscillatorEditor.h"
#include "gui/support/MGuiTestBed.h"
#include "kernel/strings/MStringUtf8.h"
#include "platform/windowsystem/MPlatformModal.h"
#include "platform/windowsystem/MPlatformModalLoop.h"
#include "support/MXmlText.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <typeinfo>

namespace
{
  struct Loaded
  {
    MGuiTestBed Bed;
    std::unique_ptr<MControl> Window;
    std::unique_ptr<MXmlItem> Item;

    explicit Loaded(std::string const& xml, MVector2DT<int> size = MVector2DT<int>(300, 200))
        : Window(Bed.NewWindow(size)), Item(MTest::ParseXml(xml))
    {
      Window->LoadDefinition(*Item);
      Bed.Open(*Window);
    }
    MControl& Child(int i) { return Window->GetChild(i); }
    template<class T>
    T& As(int i)
    {
      return dynamic_cast<T&>(Child(i));
    }
  };

  MStringT<60> Str(std::string const& s) { return MStringDetail::DecodeUtf8Lenient(s.data(), s.size()); }
  std::string Text(MStringT<60> const& s) { return MStringDetail::EncodeUtf8(s); }

  struct Counter : MEventTarget
  {
    int Count = 0;
    void On(MOnNotifyParams&) { ++Count; }
  };
}

// One row per element: the class made and what its creator leaves different from a plain control.
TEST(MControlXmlEditors, EachElementsChangedDefaults)
{
  Loaded w("<window><coloreditor/><colorselectbutton/><filelistbox/><grapheditor/><signalgeneratoreditor/>"
           "<vector2deditor/></window>");
  struct Row
  {
    char const* element;
    std::type_info const& made;
    int type;
    bool tabStop, noOwnLook, hover;
    MVector2DT<int> ratio;
    int placement;
  };
  MVector2DT<int> const full(100, 100);
  Row const rows[] = {
      {"coloreditor", typeid(MColorEditor), MControlType::Panel, false, true, false, full, 1},
      {"colorselectbutton", typeid(MColorSelectButton), MControlType::Button, true, false, true, full, 1},
      {"filelistbox", typeid(MFileListBox), MControlType::Control, true, false, false, full, 1},
      {"grapheditor", typeid(MEnvelopeEditorControlEnabled), MControlType::Control, true, false, false, full, 1},
      {"signalgeneratoreditor", typeid(MOscillatorEditor), MControlType::Display, false, false, false, full, 1},
      {"vector2deditor", typeid(MVector2DEditor), MControlType::Display, true, false, false, {0, 0}, 0},
  };
  ASSERT_EQ(w.Window->GetChildCount(), int(std::size(rows)));
  for (int i = 0; i < int(std::size(rows)); ++i)
  {
    Row const& row = rows[i];
    SCOPED_TRACE(row.element);
    MControl& c = w.Child(i);
    EXPECT_EQ(typeid(c), row.made);
    EXPECT_TRUE(c.GetID().IsEmpty());
    EXPECT_EQ(c.ControlType, row.type);
    EXPECT_EQ(c.GetFlag(MControl::Flag::TabStop), row.tabStop);
    EXPECT_EQ(c.GetFlag(MControl::Flag::NoOwnLook), row.noOwnLook);
    EXPECT_EQ(c.GetFlag(MControl::Flag::HoverLook), row.hover);
    EXPECT_EQ(c.LayoutRatio, row.ratio);
    EXPECT_EQ(c.Placement, row.placement);
  }

  auto& editor = w.As<MColorEditor>(0);
  EXPECT_FALSE(editor.GetFlag2(MControl::StateFlag2::SaveSubControlState));
  EXPECT_FALSE(editor.ColorEdited.Set);
  EXPECT_EQ(editor.ColorEdited.Get(), MColor(255, 255, 255, 255));
  for (int channel = 0; channel < 7; ++channel)
  {
    EXPECT_EQ(editor.GetChannel(channel), 255) << channel << ": the channels show 255 until a colour is set";
    EXPECT_EQ(editor.Channels[channel].GetDefaultValue(), 128) << channel;
  }
  auto& button = w.As<MColorSelectButton>(1);
  EXPECT_FALSE(button.Color.Set);
  EXPECT_EQ(button.Color.Get(), MColor(255, 255, 255, 255));

  auto& files = w.As<MFileListBox>(2);
  EXPECT_EQ(files.ShowDirectories, 0);
  EXPECT_EQ(files.ShowIcons, 1);
  EXPECT_EQ(files.FixedItemHeight, 18) << "rows with icons are at least 18 high";
  EXPECT_TRUE(files.GetListFlag(MListBox::ComputeColumnCount));
  EXPECT_EQ(files.GetList().GetCount(), 0);
  EXPECT_TRUE(files.Path.IsEmpty());

  auto& graph = w.As<MEnvelopeEditorControlEnabled>(3);
  EXPECT_TRUE(graph.IsEnabled());
  ASSERT_NE(graph.Editor, nullptr);
  EXPECT_EQ(graph.GetClientLayout(), graph.Editor);
  EXPECT_EQ(Text(graph.Editor->GetID()), "EnvelopeEditorGraph");
  EXPECT_EQ(graph.Editor->GetGraphCount(), 1);
  EXPECT_EQ(graph.Editor->MinClientSizeX, 0) << "size 0 sets no minimal size";
  EXPECT_EQ(Text(graph.GetCaption()), "0") << "the caption is the decimal text of the caption number";
  EXPECT_EQ(graph.CaptionType, MCaptionType::Small);
  MEnvelope const& envelope = graph.Graph.Envelope;
  ASSERT_EQ(envelope.GetCount(), 2);
  EXPECT_EQ(envelope.GetPoint(0).x, envelope.MinX);
  EXPECT_EQ(envelope.GetPoint(0).y, 0.0);
  EXPECT_EQ(envelope.GetPoint(1).x, envelope.MaxX);
  EXPECT_EQ(envelope.GetPoint(1).y, 1.0);

  auto& generator = w.As<MOscillatorEditor>(4);
  ASSERT_NE(generator.Oscillator, nullptr);
  EXPECT_EQ(generator.Oscillator, generator.OwnedOscillator.get());
  EXPECT_EQ(generator.DetectResizability(), 3);
  EXPECT_TRUE(generator.GetFlag(MControl::Flag::ShowSubControlHelp));

  auto& vector = w.As<MVector2DEditor>(5);
  EXPECT_FALSE(vector.Vector.Set);
  EXPECT_EQ(vector.Vector.Get().x, 0.0);
  EXPECT_EQ(vector.Vector.Get().y, 0.0);
}

// An envelope control built for a caller without a caption number is disabled; a size gives the graph editor
// its minimal size, and the graph leaves the editor before the control's members go.
TEST(MControlXmlEditors, EnvelopeControlsWithoutEnvelopeAreDisabled)
{
  MGuiTestBed bed;
  auto window = bed.MakeWindow(MVector2DT<int>(200, 200));
  auto* plain = new MEnvelopeEditorControl(*window, MStringT<60>("Plain"), MStringT<60>(), 120);
  EXPECT_FALSE(plain->IsEnabled());
  EXPECT_TRUE(plain->GetCaption().IsEmpty());
  EXPECT_EQ(plain->CaptionType, MCaptionType::None);
  EXPECT_EQ(plain->Editor->MinClientSizeX, 120);
  EXPECT_EQ(plain->Editor->MinClientSizeY, 120);
  EXPECT_EQ(plain->Graph.Envelope.GetCount(), 0);
  auto* enabled = new MEnvelopeEditorControlEnabled(*window, MStringT<60>("Enabled"), 7, 0);
  EXPECT_EQ(Text(enabled->GetCaption()), "7");
  delete plain;
  delete enabled;
  EXPECT_EQ(window->GetChildCount(), 0);
}

// "color" of the colour editor sets the byte channels, then value, saturation (unless black) and hue (unless grey
// or black); later colours keep what black and greys cannot say.
TEST(MControlXmlEditors, AColourEditorsColourSetsItsChannels)
{
  Loaded w("<window><coloreditor color=\"FF0000\"/><coloreditor color=\"10203040\"/><coloreditor color=\"zz\"/>"
           "</window>");
  struct Case
  {
    int index;
    int r, g, b, a;
  };
  Case const cases[] = {
      {0, 255, 0, 0, 255},    // six digits: alpha 255
      {1, 16, 32, 48, 64},    // eight digits: RRGGBBAA
      {2, 0, 0, 0, 255},      // no digits: black
  };
  for (Case const& c : cases)
  {
    auto& editor = w.As<MColorEditor>(c.index);
    SCOPED_TRACE(c.index);
    EXPECT_EQ(editor.GetChannel(MColorEditor::Red), c.r);
    EXPECT_EQ(editor.GetChannel(MColorEditor::Green), c.g);
    EXPECT_EQ(editor.GetChannel(MColorEditor::Blue), c.b);
    EXPECT_EQ(editor.GetChannel(MColorEditor::Alpha), c.a);
    EXPECT_TRUE(editor.ColorEdited.Set);
    EXPECT_EQ(editor.ColorEdited.Get(), MColor(c.r, c.g, c.b, c.a));
    EXPECT_EQ(editor.PreviousColor, MColor(c.r, c.g, c.b, c.a)) << "a definition's colour is the previous one too";
  }
  auto& red = w.As<MColorEditor>(0);
  EXPECT_EQ(red.GetChannel(MColorEditor::Hue), 0);
  EXPECT_EQ(red.GetChannel(MColorEditor::Saturation), 255);
  EXPECT_EQ(red.GetChannel(MColorEditor::Value), 255);
  EXPECT_EQ(w.As<MColorEditor>(2).GetChannel(MColorEditor::Hue), 255) << "black leaves hue and saturation as built";
  EXPECT_EQ(w.As<MColorEditor>(2).GetChannel(MColorEditor::Saturation), 255);
  EXPECT_EQ(w.As<MColorEditor>(2).GetChannel(MColorEditor::Value), 0);

  // A blue-green, then black (hue and saturation stay), then a grey (hue stays, saturation goes to 0).
  MColor const teal(0, 128, 96);
  unsigned char h = 0, s = 0, v = 0;
  teal.GetHSV(h, s, v);
  ASSERT_NE(h, 0);
  red.SetColorEdited(MColorEditor::Storage(teal), 1, 0);
  EXPECT_EQ(red.GetChannel(MColorEditor::Hue), h);
  EXPECT_EQ(red.PreviousColor, MColor(255, 0, 0, 255)) << "no previous colour without the flag";
  red.SetColorEdited(MColorEditor::Storage(MColor(0, 0, 0, 10)), 1, 0);
  EXPECT_EQ(red.GetChannel(MColorEditor::Hue), h);
  EXPECT_EQ(red.GetChannel(MColorEditor::Saturation), s);
  EXPECT_EQ(red.GetChannel(MColorEditor::Value), 0);
  EXPECT_EQ(red.GetChannel(MColorEditor::Alpha), 10);
  red.SetColorEdited(MColorEditor::Storage(MColor(128, 128, 128)), 1, 0);
  EXPECT_EQ(red.GetChannel(MColorEditor::Hue), h);
  EXPECT_EQ(red.GetChannel(MColorEditor::Saturation), 0);
  EXPECT_EQ(red.GetChannel(MColorEditor::Value), 128);
}

// A bound colour is edited in place; an unset own colour leaves the bound one alone.
TEST(MControlXmlEditors, ColourStoragesBindOrCopy)
{
  MGuiTestBed bed;
  auto window = bed.MakeWindow(MVector2DT<int>(200, 200));
  MColor outside(1, 2, 3, 4);
  auto* editor = new MColorEditor(*window, MStringT<60>("E"), MColorEditor::Storage::Bind(outside));
  EXPECT_EQ(editor->ColorEdited.Get(), outside);
  editor->SetColorEdited(MColorEditor::Storage(MColor(9, 8, 7, 6)), 1, 1);
  EXPECT_EQ(outside, MColor(9, 8, 7, 6)) << "a set own colour is copied into the bound one";
  MColorEditor::Storage unset(MColor(50, 50, 50));
  unset.Set = false;
  editor->SetColorEdited(unset, 1, 1);
  EXPECT_EQ(outside, MColor(9, 8, 7, 6));
  EXPECT_FALSE(editor->ColorEdited.Set);

  auto* button = new MColorButton(*window, MStringT<60>("B"), MColorButton::Storage::Bind(outside));
  button->SetColor(MColor(0, 255, 0));
  EXPECT_EQ(outside, MColor(0, 255, 0));
  auto* copied = new MColorButton(*window, MStringT<60>("C"), MColorButton::Storage(MColor(5, 6, 7)));
  copied->SetColor(MColor(1, 1, 1));
  EXPECT_EQ(outside, MColor(0, 255, 0)) << "an own colour is a copy";
}

// The colour editor writes its colour always but reads it back only with "savesubcontrolstate"; presets carry it
// as "value", a missing one giving black.
TEST(MControlXmlEditors, AColourEditorsStateAndPresets)
{
  Loaded w("<window><coloreditor color=\"112233FF\"/><coloreditor color=\"112233FF\" savesubcontrolstate=\"1\"/>"
           "</window>");
  auto& plain = w.As<MColorEditor>(0);
  auto& saving = w.As<MColorEditor>(1);
  MXmlItem saved;
  EXPECT_TRUE(plain.SaveState(saved));
  EXPECT_EQ(Text(saved.GetAttribute(MStringAndHashT<24>("color"), MStringT<60>())), "112233FF");

  MXmlItem state;
  state.SetAttribute(MStringAndHashT<24>("color"), MVariant("A0B0C0D0"));
  plain.LoadState(state);
  EXPECT_EQ(plain.GetChannelColor(), MColor(0x11, 0x22, 0x33, 0xFF)) << "ignored without savesubcontrolstate";
  saving.LoadState(state);
  EXPECT_EQ(saving.GetChannelColor(), MColor(0xA0, 0xB0, 0xC0, 0xD0));
  EXPECT_EQ(saving.PreviousColor, MColor(0xA0, 0xB0, 0xC0, 0xD0));

  MXmlItem preset;
  EXPECT_TRUE(plain.IsPresetContentNeedData());
  EXPECT_TRUE(plain.SavePreset(preset, 0, plain, 1, MStringT<60>()));
  EXPECT_EQ(Text(preset.GetAttribute(MStringAndHashT<24>("value"), MStringT<60>())), "112233FF");
  MXmlItem empty;
  plain.LoadPreset(empty, nullptr);
  EXPECT_EQ(plain.GetChannelColor(), MColor(0, 0, 0, 255));
  EXPECT_EQ(plain.PreviousColor, MColor(0x11, 0x22, 0x33, 0xFF)) << "a preset does not set the previous colour";
}

// The editor's own controls: a tracker per channel, the hex text (on Return), the swatches and the previous colour
// each set the colour and raise one change event; the hex text and the current swatch follow every colour.
TEST(MControlXmlEditors, AColourEditorsControlsEditItsColour)
{
  Loaded w("<window><vertical><coloreditor color=\"102030FF\"/></vertical></window>", MVector2DT<int>(900, 700));
  // The test bed's windows have a constant size and measure nothing: the children are measured and placed here.
  w.Window->DetectMinimalSize();
  w.Window->InitializeAllControls();
  auto& editor = w.As<MColorEditor>(0);
  Counter changes;
  editor.OnChange.Add(&changes, &Counter::On);
  // A click's handler queues the change event in its turn: two ticks run both.
  auto drain = [&w] {
    w.Bed.Drain();
    w.Bed.Drain();
  };
  ASSERT_EQ(editor.Trackers.size(), 7u);
  char const* const names[7] = {"Red", "Green", "Blue", "Alpha", "Hue", "Saturation", "Value"};
  for (int i = 0; i < 7; ++i)
  {
    EXPECT_EQ(Text(editor.Trackers[std::size_t(i)]->GetID()), names[i]);
    EXPECT_EQ(editor.Trackers[std::size_t(i)]->GetValue(), &editor.Channels[i]);
  }
  int swatches = 0;
  for (int i = 0; i < editor.GetChildCount(); ++i)
    swatches += dynamic_cast<MColorButton*>(&editor.GetChild(i)) != nullptr;
  EXPECT_EQ(swatches, 9 + 80);
  ASSERT_NE(editor.HexEdit, nullptr);
  EXPECT_EQ(Text(editor.HexEdit->GetText()), "102030FF");
  EXPECT_EQ(editor.ColorBox->Color, MColor(0x10, 0x20, 0x30, 0xFF));
  EXPECT_EQ(editor.ColorBoxPrevious->Color, MColor(0x10, 0x20, 0x30, 0xFF));

  editor.Trackers[MColorEditor::Green]->SetRatio(1.0, 0);
  drain();
  EXPECT_EQ(editor.ColorEdited.Get(), MColor(0x10, 0xFF, 0x30, 0xFF));
  EXPECT_EQ(Text(editor.HexEdit->GetText()), "10FF30FF");
  EXPECT_EQ(editor.ColorBox->Color, MColor(0x10, 0xFF, 0x30, 0xFF));
  EXPECT_EQ(editor.ColorBoxPrevious->Color, MColor(0x10, 0x20, 0x30, 0xFF)) << "an edit keeps the previous colour";
  EXPECT_EQ(changes.Count, 1);

  // The value channel to 0 through its tracker: black, hue and saturation kept.
  int const hue = editor.GetChannel(MColorEditor::Hue);
  int const saturation = editor.GetChannel(MColorEditor::Saturation);
  editor.Trackers[MColorEditor::Value]->SetRatio(0.0, 0);
  drain();
  EXPECT_EQ(editor.ColorEdited.Get(), MColor(0, 0, 0, 0xFF));
  EXPECT_EQ(editor.GetChannel(MColorEditor::Hue), hue);
  EXPECT_EQ(editor.GetChannel(MColorEditor::Saturation), saturation);
  EXPECT_EQ(changes.Count, 2);

  auto centre = [](MControl& c) {
    MRectT<int> const r = c.GetClientRect();
    MVector2DT<int> const o = c.GetAbsoluteOrigin();
    return MVector2DT<int>(o.x + (r.left + r.right) / 2, o.y + (r.top + r.bottom) / 2);
  };
  auto& white = dynamic_cast<MColorButton&>(editor.GetChild(8));
  ASSERT_GT(white.GetSize().x, 0);
  w.Bed.Click(*w.Window, centre(white));
  drain();
  EXPECT_EQ(editor.ColorEdited.Get(), MColor(255, 255, 255, 255)) << "the last grey swatch";
  EXPECT_EQ(changes.Count, 3);

  w.Bed.Click(*w.Window, centre(*editor.ColorBoxPrevious));
  drain();
  EXPECT_EQ(editor.ColorEdited.Get(), MColor(0x10, 0x20, 0x30, 0xFF)) << "the previous colour back";
  EXPECT_EQ(changes.Count, 4);

  editor.HexEdit->SetText(MStringT<60>("FF000080"));
  drain();
  int const beforeEnter = changes.Count;
  EXPECT_EQ(editor.ColorEdited.Get(), MColor(0x10, 0x20, 0x30, 0xFF)) << "typing alone changes nothing";
  w.Bed.Click(*w.Window, centre(*editor.HexEdit));
  w.Bed.KeyDown(*w.Window, 13);
  w.Bed.KeyUp(*w.Window, 13);
  drain();
  EXPECT_EQ(editor.ColorEdited.Get(), MColor(255, 0, 0, 0x80));
  EXPECT_EQ(changes.Count, beforeEnter + 1);
}

// The field shows the two channels the fixed one leaves (hue fixed: saturation across, value up) and the fixed one
// in its strip; a press in the square picks those two, one in the strip (beyond column 263) the fixed one, a drag
// above the top gives 255; each pick becomes the editor's colour with its alpha and raises a change.
TEST(MControlXmlEditors, TheColourFieldPicksHueSaturationAndValue)
{
  Loaded w("<window><vertical><coloreditor color=\"FF000080\"/></vertical></window>", MVector2DT<int>(1000, 900));
  w.Window->DetectMinimalSize();
  w.Window->InitializeAllControls();
  auto& editor = w.As<MColorEditor>(0);
  ASSERT_NE(editor.Field, nullptr);
  MColorEditorField& field = *editor.Field;
  EXPECT_EQ(field.ControlType, MControlType::Nobackground);
  EXPECT_EQ(field.Hue, 0);
  EXPECT_EQ(field.Saturation, 255) << "the definition's red reached the field";
  EXPECT_EQ(field.Value, 255);
  MColor const* square = field.FieldBitmap.GetPixels();
  ASSERT_NE(square, nullptr);
  EXPECT_EQ(square[0], MColor(255, 255, 255, 255)) << "top left: no saturation, full value";
  EXPECT_EQ(square[255 * 256 + 255], MColor(0, 0, 0, 255)) << "bottom: value 0";
  EXPECT_EQ(square[255], MColor(255, 0, 0, 255)) << "top right: the hue at full saturation";
  MColor const* strip = field.SelectorBitmap.GetPixels();
  EXPECT_EQ(strip[255 * 24], MColor(255, 0, 0, 255)) << "the strip's bottom row is hue 0";
  EXPECT_EQ(strip[255 * 24], strip[255 * 24 + 23]);

  Counter changes;
  editor.OnChange.Add(&changes, &Counter::On);
  auto drain = [&w] {
    w.Bed.Drain();
    w.Bed.Drain();
  };
  MVector2DT<int> const o = field.GetAbsoluteOrigin();
  MRectT<int> const r = field.GetClientRect();
  ASSERT_GE(r.right - r.left + 1, 312);
  auto at = [&](int x, int y) { return MVector2DT<int>(o.x + r.left + x, o.y + r.top + y); };

  w.Bed.Down(*w.Window, at(10, 20));
  drain();
  EXPECT_EQ(field.Saturation, 10);
  EXPECT_EQ(field.Value, 235);
  MColor expected;
  expected.SetHSV(0, 10, 235);
  expected.A = 0x80;
  EXPECT_EQ(editor.ColorEdited.Get(), expected) << "the field's colour with the editor's alpha";
  w.Bed.Move(*w.Window, at(40, -50));
  drain();
  EXPECT_EQ(field.Saturation, 40);
  EXPECT_EQ(field.Value, 255) << "above the top";
  w.Bed.Up(*w.Window, at(40, -50));
  EXPECT_EQ(changes.Count, 2);
  w.Bed.Move(*w.Window, at(60, 60));
  drain();
  EXPECT_EQ(field.Saturation, 40) << "no pick without the button";

  w.Bed.Click(*w.Window, at(300, 255 - 170));
  drain();
  EXPECT_EQ(field.Hue, 170) << "the strip sets the fixed channel";
  EXPECT_EQ(field.Saturation, 40);
  MColor top;
  top.SetHSV(170, 255, 255);
  top.A = 255;
  EXPECT_EQ(field.FieldBitmap.GetPixels()[255], top) << "the square follows the new hue";
  EXPECT_EQ(changes.Count, 3);

  field.FixedChannel = 2;
  field.FillFieldBitmap();
  field.FillSelectorBitmap();
  w.Bed.Click(*w.Window, at(100, 255 - 30));
  drain();
  EXPECT_EQ(field.Hue, 100) << "value fixed: hue across";
  EXPECT_EQ(field.Saturation, 30) << "and saturation up";
  w.Bed.Paint(*w.Window);
  w.Bed.SaveScreenshotIfAsked(*w.Window, "color_editor");
}

// The colour button reads "color" after the button's attributes, keeps it in its state and paints it inside a
// frame in the shape colour.
TEST(MControlXmlEditors, AColourButtonShowsItsColour)
{
  Loaded w("<window><vertical><colorselectbutton color=\"2040C0\" minclientsizey=\"40\" showbackground=\"0\"/>"
           "</vertical></window>",
           MVector2DT<int>(120, 60));
  auto& button = w.As<MColorSelectButton>(0);
  EXPECT_TRUE(button.Color.Set);
  EXPECT_EQ(button.Color.Get(), MColor(0x20, 0x40, 0xC0, 255));
  EXPECT_EQ(button.ControlType, MControlType::Nobackground) << "the button's own attributes are read too";

  MXmlItem saved;
  EXPECT_TRUE(button.SaveState(saved));
  EXPECT_EQ(Text(saved.GetAttribute(MStringAndHashT<24>("color"), MStringT<60>())), "2040C0FF");
  MXmlItem none;
  button.LoadState(none);
  EXPECT_EQ(button.Color.Get(), MColor(0x20, 0x40, 0xC0, 255)) << "no colour in the state keeps the current one";
  MXmlItem state;
  state.SetAttribute(MStringAndHashT<24>("color"), MVariant("FF000080"));
  button.LoadState(state);
  EXPECT_EQ(button.Color.Get(), MColor(255, 0, 0, 128));

  w.Bed.Paint(*w.Window);
  MRectT<int> const client = button.GetClientRect();
  MVector2DT<int> const origin = button.GetAbsoluteOrigin();
  int const cx = origin.x + (client.left + client.right) / 2;
  int const cy = origin.y + (client.top + client.bottom) / 2;
  MColor const fill = w.Bed.Pixel(*w.Window, cx, cy);
  EXPECT_EQ(fill.R, 255);
  EXPECT_EQ(fill.G, 0);
  EXPECT_EQ(fill.B, 0) << "the fill takes the shape colour's alpha, not the colour's 128";
  MColor const inner = w.Bed.Pixel(*w.Window, origin.x + client.left + 5, cy);
  EXPECT_EQ(inner, fill) << "the fill starts 5 pixels in";
  MColor const edge = w.Bed.Pixel(*w.Window, origin.x + client.left + 3, cy);
  EXPECT_NE(edge, fill) << "nothing of the colour outside the frame";
}

// A click opens the colour editor as a modal window "Select a color" over the button's window, starting from the
// button's colour; the button follows the editing live, Ok keeps the edited colour and Cancel restores the old one,
// and the change event comes either way.
TEST(MControlXmlEditors, AColourSelectButtonEditsInAModalEditor)
{
  Loaded w("<window><vertical><colorselectbutton color=\"102030FF\" minclientsizey=\"30\"/></vertical></window>");
  auto& button = w.As<MColorSelectButton>(0);
  Counter changes;
  button.OnChange.Add(&changes, &Counter::On);
  MRectT<int> const r = button.GetClientRect();
  MVector2DT<int> const o = button.GetAbsoluteOrigin();
  MVector2DT<int> const centre(o.x + (r.left + r.right) / 2, o.y + (r.top + r.bottom) / 2);
  ASSERT_GT(r.right - r.left, 0);

  struct Seen
  {
    std::string caption;
    int type = -1;
    MColor start, previous, live;
  };
  for (int answer : {MModalValue::Ok, MModalValue::Cancel})
  {
    SCOPED_TRACE(answer);
    button.SetColor(MColor(0x10, 0x20, 0x30, 0xFF));
    w.Bed.Drain();
    changes.Count = 0;
    Seen seen;
    MPlatform::SetModalScript([&](MPlatform::WindowId, int pass) {
      MColorEditor* editor = nullptr;
      for (MControl* owned : w.Window->GetOwnedWindows())
        if (auto* e = dynamic_cast<MColorEditor*>(owned))
          editor = e;
      if (!editor)
        return false;
      if (pass == 0)
      {
        seen.caption = Text(editor->GetCaption());
        seen.type = editor->ControlType;
        seen.start = editor->ColorEdited.Get();
        seen.previous = editor->PreviousColor;
        editor->Trackers[MColorEditor::Red]->SetRatio(1.0, 0);
      }
      if (pass == 3)
      {
        seen.live = button.Color.Get();
        editor->EndModal(answer);
      }
      return true;
    });
    w.Bed.Click(*w.Window, centre);
    MPlatform::SetModalScript({});
    w.Bed.Drain();
    EXPECT_EQ(seen.caption, "Select a color");
    EXPECT_EQ(seen.type, MControlType::Window);
    EXPECT_EQ(seen.start, MColor(0x10, 0x20, 0x30, 0xFF));
    EXPECT_EQ(seen.previous, MColor(0x10, 0x20, 0x30, 0xFF));
    EXPECT_EQ(seen.live, MColor(0xFF, 0x20, 0x30, 0xFF)) << "the button follows the editing";
    EXPECT_EQ(button.Color.Get(), answer == MModalValue::Ok ? MColor(0xFF, 0x20, 0x30, 0xFF)
                                                            : MColor(0x10, 0x20, 0x30, 0xFF));
    EXPECT_GE(changes.Count, 2) << "the live change and the end";
    EXPECT_TRUE(w.Window->GetOwnedWindows().empty()) << "the editor is gone";
  }
}

// "value": two numbers separated by a comma, else by a semicolon, stored normalised; what gives no direction.
TEST(MControlXmlEditors, AVectorEditorsValueIsANormalisedDirection)
{
  struct Case
  {
    char const* value;
    double x, y;
  };
  Case const cases[] = {
      {"3,4", 0.6, 0.8},   {"3;4", 0.6, 0.8},     {"0,0", 0.0, 0.0},  {"-5,0", -1.0, 0.0},
      {"0;-2.5", 0.0, -1.0}, {"7", 1.0, 0.0},     {"", 0.0, 0.0},     {"1e308,1e308", 0.7071067811865475, 0.7071067811865475},
      {"abc", 0.0, 0.0},
  };
  std::string xml = "<window>";
  for (Case const& c : cases)
    xml += std::string("<vector2deditor value=\"") + c.value + "\"/>";
  Loaded w(xml + "<vector2deditor/></window>");
  for (int i = 0; i < int(std::size(cases)); ++i)
  {
    SCOPED_TRACE(cases[i].value);
    auto& editor = w.As<MVector2DEditor>(i);
    EXPECT_NEAR(editor.Vector.Get().x, cases[i].x, 1e-15);
    EXPECT_NEAR(editor.Vector.Get().y, cases[i].y, 1e-15);
    EXPECT_TRUE(editor.Vector.Set);
  }
  EXPECT_FALSE(w.As<MVector2DEditor>(int(std::size(cases))).Vector.Set) << "no value, no set flag";
}

// The state holds "x" and "y"; loading changes the vector only by 1e-10 or more, and a missing component is kept.
TEST(MControlXmlEditors, AVectorEditorsState)
{
  MGuiTestBed bed;
  auto window = bed.MakeWindow(MVector2DT<int>(200, 200));
  MVector2DT<double> outside(0.0, 1.0);
  auto* editor = new MVector2DEditor(*window, MStringT<60>("V"), MVector2DEditor::Storage::Bind(outside));
  MXmlItem saved;
  EXPECT_TRUE(editor->SaveState(saved));
  EXPECT_EQ(saved.GetExistingAttribute(MStringAndHashT<24>("x")).GetDouble(), 0.0);
  EXPECT_EQ(saved.GetExistingAttribute(MStringAndHashT<24>("y")).GetDouble(), 1.0);

  // An owner's vector that is not of unit length is kept as it is while a state repeats it within 1e-10.
  outside = MVector2DT<double>(0.0, 2.0);
  MXmlItem near;
  near.SetAttribute(MStringAndHashT<24>("y"), MVariant(2.0 + 1e-11));
  editor->LoadState(near);
  EXPECT_EQ(outside.y, 2.0);
  MXmlItem half;
  half.SetAttribute(MStringAndHashT<24>("x"), MVariant(2.0));
  editor->LoadState(half);
  EXPECT_NEAR(outside.x, 0.7071067811865476, 1e-15) << "y kept at 2, then normalised";
  EXPECT_NEAR(outside.y, 0.7071067811865476, 1e-15);
  MXmlItem hostile;
  hostile.SetAttribute(MStringAndHashT<24>("x"), MVariant(std::numeric_limits<double>::quiet_NaN()));
  hostile.SetAttribute(MStringAndHashT<24>("y"), MVariant(std::numeric_limits<double>::infinity()));
  editor->LoadState(hostile);
  EXPECT_NEAR(outside.x, 0.7071067811865476, 1e-15) << "numbers that give no direction change nothing";

  MXmlItem help;
  editor->GetHelpInfo(help);
  EXPECT_EQ(Text(help.GetAttribute(MStringAndHashT<24>("controlname"), MStringT<60>())), "Vector editor");
  ASSERT_NE(help.GetFirstSubItem(), nullptr);
  EXPECT_EQ(Text(help.GetFirstSubItem()->GetName()), "controlitem");
}

// Dragging with the left button points the vector at the pointer and queues a change each time; moves without
// the button only repaint.
TEST(MControlXmlEditors, DraggingPointsTheVectorAtThePointer)
{
  Loaded w("<window><vertical><vector2deditor value=\"1,0\"/></vertical></window>", MVector2DT<int>(200, 200));
  // The test bed's windows have a constant size and measure nothing: the children are measured and placed here.
  w.Window->DetectMinimalSize();
  w.Window->InitializeAllControls();
  auto& editor = w.As<MVector2DEditor>(0);
  Counter changes;
  editor.OnChange.Add(&changes, &Counter::On);
  MRectT<int> const client = editor.GetClientRect();
  MVector2DT<int> const origin = editor.GetAbsoluteOrigin();
  ASSERT_GE(client.right - client.left + 1, 64) << editor.GetSize().x << "x" << editor.GetSize().y << " min "
                                                << editor.GetMinimalSize().x << " pos " << editor.GetPosition().x;
  MVector2DT<int> const centre(origin.x + (client.left + client.right) / 2, origin.y + (client.top + client.bottom) / 2);

  w.Bed.Move(*w.Window, MVector2DT<int>(centre.x, centre.y + 10));
  w.Bed.Drain();
  EXPECT_EQ(editor.Vector.Get().x, 1.0) << "a move without the button changes nothing";
  EXPECT_EQ(changes.Count, 0);

  w.Bed.Down(*w.Window, MVector2DT<int>(centre.x, centre.y - 20));
  w.Bed.Drain();
  EXPECT_EQ(editor.Vector.Get().x, 0.0);
  EXPECT_EQ(editor.Vector.Get().y, -1.0) << "up is negative y";
  w.Bed.Move(*w.Window, MVector2DT<int>(centre.x - 3, centre.y + 4));
  w.Bed.Drain();
  EXPECT_NEAR(editor.Vector.Get().x, -0.6, 1e-15);
  EXPECT_NEAR(editor.Vector.Get().y, 0.8, 1e-15);
  w.Bed.Move(*w.Window, centre);
  w.Bed.Drain();
  EXPECT_EQ(editor.Vector.Get().x, 0.0) << "the centre itself gives (0, 0)";
  EXPECT_EQ(editor.Vector.Get().y, 0.0);
  w.Bed.Up(*w.Window, centre);
  w.Bed.Move(*w.Window, MVector2DT<int>(centre.x + 10, centre.y));
  w.Bed.Drain();
  EXPECT_EQ(editor.Vector.Get().x, 0.0);
  EXPECT_EQ(changes.Count, 3);

  // The line from the centre to the edge of the circle in the shape colour.
  w.Bed.Down(*w.Window, MVector2DT<int>(centre.x + 20, centre.y));
  w.Bed.Up(*w.Window, MVector2DT<int>(centre.x + 20, centre.y));
  w.Bed.Paint(*w.Window);
  MColor const background = w.Bed.Pixel(*w.Window, centre.x, centre.y - 10);
  int const radius = (client.right - client.left + 1) / 2;
  EXPECT_NE(w.Bed.Pixel(*w.Window, centre.x + radius / 2, centre.y), background);
  EXPECT_EQ(w.Bed.Pixel(*w.Window, centre.x - radius / 2, centre.y), background) << "nothing on the other side";
}

// A folder's files (those the filter accepts), then its sub-directories but none beginning with ".", in natural
// order of the names shown; a filter of one extension hides it; the selection gives the name and the path.
TEST(MControlXmlEditors, AFileListShowsAFolder)
{
  std::filesystem::path const folder = std::filesystem::path(::testing::TempDir()) / "vh_file_list_box";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "sub 10");
  std::filesystem::create_directories(folder / "sub 9");
  std::filesystem::create_directories(folder / ".hidden");
  for (char const* name : {"take 10.wav", "take 9.wav", "notes.txt", "Take 1.WAV"})
    std::ofstream(folder / name) << "x";

  Loaded w("<window><filelistbox/></window>");
  auto& plain = w.As<MFileListBox>(0);
  MFileFilter wav(MStringT<60>("wav"));
  plain.SetPath(Str(folder.string()), &wav);
  auto names = [](MFileListBox& list) {
    std::string all;
    for (int i = 0; i < list.GetList().GetCount(); ++i)
      all += Text(list.GetList()[i]->ShowName) + "|";
    return all;
  };
  EXPECT_EQ(names(plain), "Take 1|take 9|take 10|") << "no directories without the switch";
  EXPECT_EQ(Text(plain.GetList()[0]->FileName), "Take 1.WAV");
  ASSERT_NE(plain.GetList()[0]->Icon, nullptr) << "the definition's list shows icons";

  auto* both = new MFileListBox(*w.Window, MStringT<60>("Both"), 1, 0);
  MFileFilter two(MStringT<60>("wav;txt"));
  both->SetPath(Str(folder.string()), &two);
  EXPECT_EQ(names(*both), "notes.txt|Take 1.WAV|take 9.wav|take 10.wav|sub 9|sub 10|");
  EXPECT_EQ(both->GetList()[1]->Icon, nullptr) << "no file icons without the switch";
  EXPECT_NE(both->GetList()[4]->Icon, nullptr) << "directories always get theirs";
  EXPECT_TRUE(both->GetList()[4]->Directory);
  both->SetPath(Str(folder.string()), nullptr);
  EXPECT_EQ(names(*both), "notes.txt|Take 1.WAV|take 9.wav|take 10.wav|sub 9|sub 10|") << "no filter: every file";

  both->SetSelectedOnly(2, 0);
  EXPECT_EQ(Text(both->GetSelectedFileName()), "take 9.wav");
  EXPECT_EQ(Text(both->GetSelectedFilePath()), (folder / "take 9.wav").string());
  both->SetSelectedOnly(5, 0);
  EXPECT_TRUE(both->GetSelectedFileName().IsEmpty()) << "a directory is no file";
  EXPECT_TRUE(both->GetSelectedFilePath().IsEmpty());
  both->SetPath(Str((folder / "missing").string()), nullptr);
  EXPECT_EQ(both->GetList().GetCount(), 0) << "a folder that cannot be read lists nothing";
  EXPECT_TRUE(both->GetSelectedFileName().IsEmpty());
  std::filesystem::remove_all(folder);
}

// The list's buttons rename the selected file within its folder (the filter's one extension given back, blanks
// trimmed; names that would leave the folder refused) and delete it after asking (the name shown as it is, whatever
// characters it holds); the Delete key deletes too.
TEST(MControlXmlEditors, AFileListRenamesAndDeletesItsFiles)
{
  std::filesystem::path const folder = std::filesystem::path(::testing::TempDir()) / "vh_file_list_edit";
  std::filesystem::remove_all(folder);
  std::filesystem::create_directories(folder / "sub");
  for (char const* name : {"kick.wav", "hat.wav", "a&<b>.wav"})
    std::ofstream(folder / name) << "x";
  std::vector<std::string> dialogs;
  int answer = 0;
  auto previous = MPlatform::SetDialogHandler([&](MPlatform::DialogRequest const& r) {
    dialogs.push_back(std::string(r.Kind) + "|" + std::string(r.Text));
    return answer;
  });

  MGuiTestBed bed;
  auto window = bed.MakeWindow(MVector2DT<int>(300, 200));
  auto* list = new MFileListBox(*window, MStringT<60>("Files"), 0, 0);
  MFileFilter wav(MStringT<60>("wav"));
  list->SetPath(Str(folder.string()), &wav);
  auto names = [&] {
    std::string all;
    for (int i = 0; i < list->GetList().GetCount(); ++i)
      all += Text(list->GetList()[i]->ShowName) + "|";
    return all;
  };
  ASSERT_EQ(names(), "a&<b>|hat|kick|");
  list->CreateButtons(nullptr, 0);
  ASSERT_NE(list->RenameButton, nullptr);
  EXPECT_EQ(Text(list->RenameButton->GetID()), "rename");
  EXPECT_EQ(Text(list->DeleteButton->GetID()), "delete");
  EXPECT_FALSE(list->DeleteButton->GetFlag(MControl::Flag::TabStop));

  // Delete: "No" keeps the file, "Yes" removes file and row.
  list->SetSelectedOnly(0, 0);
  EXPECT_TRUE(list->OnDeleteKey());
  ASSERT_EQ(dialogs.size(), 1u);
  EXPECT_EQ(dialogs[0], "YesNo|Are you sure you want to delete the file?\na&<b>");
  EXPECT_TRUE(std::filesystem::exists(folder / "a&<b>.wav"));
  answer = 1;
  list->DeleteButton->Click();
  EXPECT_FALSE(std::filesystem::exists(folder / "a&<b>.wav"));
  EXPECT_EQ(names(), "hat|kick|");

  // Rename "kick" to "  snare ": the extension comes back and the row follows, selected.
  list->SetSelectedOnly(1, 0);
  list->RenameButton->Click();
  MEditTextDialog* dialog = list->GetRenameDialog();
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(Text(dialog->GetCaption()), "Rename file \"kick\" to");
  EXPECT_EQ(Text(dialog->GetText()), "kick");
  dialog->GetEditor().SetText(MStringT<60>("  snare "));
  dialog->GetOkButton()->Click(MVector2DT<int>());
  EXPECT_TRUE(std::filesystem::exists(folder / "snare.wav"));
  EXPECT_FALSE(std::filesystem::exists(folder / "kick.wav"));
  EXPECT_EQ(names(), "hat|snare|");
  EXPECT_EQ(Text(list->GetSelectedFileName()), "snare.wav");

  // Names that would leave the folder are refused with an error; the files stay.
  for (char const* hostile : {"../evil", "sub/inner", "..", ""})
  {
    SCOPED_TRACE(hostile);
    dialogs.clear();
    list->RenameButton->Click();
    ASSERT_NE(list->GetRenameDialog(), nullptr);
    list->GetRenameDialog()->GetEditor().SetText(MStringT<60>(hostile));
    list->GetRenameDialog()->GetOkButton()->Click(MVector2DT<int>());
    ASSERT_EQ(dialogs.size(), 1u);
    EXPECT_EQ(dialogs[0].rfind("Error|", 0), 0u) << dialogs[0];
    EXPECT_TRUE(std::filesystem::exists(folder / "snare.wav"));
  }
  EXPECT_FALSE(std::filesystem::exists(folder / "evil.wav"));
  EXPECT_FALSE(std::filesystem::exists(folder / "sub" / "inner.wav"));
  EXPECT_EQ(names(), "hat|snare|");

  // A file gone from the disk: the failure is shown and the row stays.
  std::filesystem::remove(folder / "hat.wav");
  list->SetSelectedOnly(0, 0);
  dialogs.clear();
  list->OnFileDelete();
  ASSERT_EQ(dialogs.size(), 2u);
  EXPECT_EQ(dialogs[1].rfind("Error|", 0), 0u) << dialogs[1];
  EXPECT_EQ(names(), "hat|snare|");
  MPlatform::SetDialogHandler(std::move(previous));
  std::filesystem::remove_all(folder);
}
