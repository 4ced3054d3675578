/*
 * Buttons that show a colour and store it as a "color" attribute. The colour sits in a Storage
 * that either owns its value or points at one kept elsewhere, and SetColor writes through that
 * pointer. MColorSelectButton adds a modal colour editor whose changes are previewed on the button
 * until it closes.
 */
#include "gui/editors/colors/MColorButton.h"

#include "data/xml/MXmlItem.h"
#include "gui/MDrawer.h"
#include "gui/controls/MStyle.h"
#include "gui/controls/MWindowsModule.h"
#include "gui/editors/colors/MColorEditor.h"

#include <memory>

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

// An own source is copied by value, because its pointer would lead into the source object and
// dangle once that is gone. If it is also unset, the target's value stays and only the flag
// changes. A source that points elsewhere shares its pointer, so later writes reach that outside
// colour.
void MTakeColorStorage(MColorButton::Storage& target, MColorButton::Storage const& source) noexcept
{
  if (!source.IsOwn())
    target.Pointer = source.Pointer;
  else if (source.Set)
    *target.Pointer = source.Own;
  target.Set = source.Set;
}

// Color starts as an own white, so its Pointer is already valid when MTakeColorStorage writes
// through it.
MColorButton::MColorButton(MControl& parent, MStringT<60> const& id, Storage const& color)
    : MButton(parent, id, EmptyText()), Color(UnsetWhite())
{
  MTakeColorStorage(Color, color);
}

void MColorButton::SetColor(MColor color)
{
  // Set before the comparison, so choosing the colour already shown still counts as a choice.
  // Change handlers are not called here; callers do that themselves.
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
  // GetAttribute takes no name and relies on the HasAttribute call just before, so the two must
  // stay together.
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
  // The fill takes the outline's alpha, so the colour's own alpha is not visible on the button.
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
  // Starts from the current colour, so without the attribute the colour stays, though SetColor
  // still marks it as set.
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

MColorSelectButton::~MColorSelectButton()
{
  if (m_alive)
    *m_alive = false;
}

void MColorSelectButton::Click(MVector2DT<int> const& position)
{
  MColorButton::Click(position);
  MWindowsModule* module = GetModule();
  MControl* root = module ? module->GetRootControl() : nullptr;
  // A non-null m_editor means the modal loop is running, so a further click opens no second
  // editor.
  if (!root || m_editor)
    return;
  // A copy, because the preview overwrites Color while the editor is open.
  MColor const before = Color.Get();
  MColorEditor::Storage white(MColor(255, 255, 255, 255));
  white.Set = false;
  auto editor = std::make_unique<MColorEditor>(*root, MStringT<60>("ColorEditor"), white);
  editor->CreateOkCancelButtons(0, nullptr, MContent(), MContent());
  // Position (0, 0) and size (1, 1): neither is prescribed.
  editor->MakeWindow(this, MStringT<60>("Select a color"), 1, MVector2DT<int>(0, 0), MVector2DT<int>(1, 1), 0);
  editor->ControlType = MControlType::Window;
  editor->SetCaptionType(MCaptionType::Normal);
  editor->FirstInitialize();
  editor->SetColorEdited(MColorEditor::Storage(before), 1, 1);
  editor->OnChange.Add(this, &MColorSelectButton::OnEditorChange);
  m_editor = editor.get();
  // A handler of the modal loop may delete the button: then only the editor is left to end.
  bool alive = true;
  m_alive = &alive;
  int const result = editor->DoModal();
  // alive is on the stack and can be read even when the button is gone; members may be touched
  // only after this test.
  if (!alive)
    return;
  m_alive = nullptr;
  m_editor = nullptr;
  // Any result other than Ok undoes the preview by putting the earlier colour back.
  SetColor(result == MModalValue::Ok ? editor->GetChannelColor() : before);
  editor.reset();
  ExecuteOnChange();
}

// Runs inside the modal loop for each change in the editor, so listeners also hear of colours that
// may later be cancelled.
void MColorSelectButton::OnEditorChange(MOnNotifyParams&)
{
  if (!m_editor)
    return;
  SetColor(m_editor->GetChannelColor());
  ExecuteOnChange();
}
