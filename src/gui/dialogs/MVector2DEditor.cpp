/*
 * Edits a direction held either in the editor's own storage or in an outside vector reached
 * through Vector.Pointer. Definitions and saved states enter through SetVector, which normalises
 * and raises no change event. A drag in Event writes the unit vector itself and queues the change
 * event. Paint reads whatever the storage holds at that moment, so an outside write shows at the
 * next repaint.
 */
#include "gui/dialogs/MVector2DEditor.h"

#include "data/xml/MXmlItem.h"
#include "gui/MDrawer.h"
#include "gui/MSystemEventParams.h"
#include "gui/controls/MStyle.h"
#include "kernel/text/MStringFormatter.h"

#include <algorithm>
#include <cmath>

MVector2DEditor::MVector2DEditor(MControl& parent, MStringT<60> const& id, Storage const& vector)
    : MControl(parent, id), Vector(MVector2DT<double>())
{
  // An outside vector is edited in place; an own value is copied into the editor's own.
  if (!vector.IsOwn())
    Vector.Pointer = vector.Pointer;
  else if (vector.Set)
    Vector.Own = vector.Own;
  // The flag is copied in both cases; an own value that is not set leaves the editor at (0, 0)
  // with the flag down.
  Vector.Set = vector.Set;
  SetFlag(Flag::TabStop, true);
  ControlType = MControlType::Display;
  LayoutRatio = MVector2DT<int>(0, 0);
  Placement = 0;
}

void MVector2DEditor::SetVector(double x, double y)
{
  // Raised before the checks below, so a refused or unchanged vector still counts as set.
  Vector.Set = true;
  // Numbers that give no direction (infinite, not a number) leave the vector as it is.
  if (!std::isfinite(x) || !std::isfinite(y))
    return;
  MVector2DT<double>& v = *Vector.Pointer;
  // The raw input is compared with the stored unit vector, before normalising: (3, 4) against a
  // stored (0.6, 0.8) passes as different, is stored as the same direction and repaints.
  if (!(std::fabs(x - v.x) >= 1e-10) && !(std::fabs(y - v.y) >= 1e-10))
    return;
  // Scaled by the larger component first, so huge finite pairs normalise without overflow.
  double const larger = std::max(std::fabs(x), std::fabs(y));
  // (0, 0) has no length to divide by and is stored as it is. Otherwise (3, 4) becomes (0.75, 1),
  // whose length is 1.25, and ends as (0.6, 0.8).
  if (larger != 0)
  {
    x /= larger;
    y /= larger;
    double const length = std::sqrt(x * x + y * y);
    x /= length;
    y /= length;
  }
  v = MVector2DT<double>(x, y);
  Invalidate();
}

void MVector2DEditor::LoadDefinition(MXmlItem& item)
{
  MControl::LoadDefinition(item);
  if (!item.HasAttribute(MStringAndHashT<24>("value")))
    return;
  MStringT<60> const text = item.GetAttribute().GetString();
  double x = 0, y = 0;
  MStringScanner comma(MStringT<60>("{0},{1}"), text);
  comma.arg(x).arg(y);
  if (comma.GetPlaceholdersReached() != 2)
  {
    // The first scan may already have filled x before it failed, so both start again from 0; "3;4"
    // is read by this second format.
    x = y = 0;
    MStringScanner semicolon(MStringT<60>("{0};{1}"), text);
    semicolon.arg(x).arg(y);
  }
  SetVector(x, y);
}

void MVector2DEditor::GetMinimalClientAreaSize(int& width, int& height)
{
  MStyle* style = GetMainStyle();
  MStyle* s = style ? &style->GetStyleForWindow(GetWindow()) : nullptr;
  width = s ? s->ConvertStandardX(64) : 64;
  height = s ? s->ConvertStandardY(64) : 64;
}

void MVector2DEditor::Paint(MDrawer& drawer)
{
  MRectT<int> const r = GetClientRect();
  MVector2DT<int> const centre((r.left + r.right) / 2, (r.top + r.bottom) / 2);
  int const radius = std::min(r.right - r.left + 1, r.bottom - r.top + 1) / 2;
  MColor const shape = drawer.GetColor(MStdColor::Shape);
  MColor dimmed = shape;
  // An opaque shape colour gives (255 + 1) * 120 / 256 = 120, so the circle and its centre dot
  // stay fainter than the direction line.
  dimmed.A = static_cast<unsigned char>(((int(shape.A) + 1) * 120) / 256);
  drawer.FillCircle(centre, 3, dimmed, MColorOp::AlphaBlend);
  drawer.Circle(centre, radius, dimmed, MColorOp::AlphaBlend);
  MVector2DT<double> const v = Vector.Get();
  // An owner may write anything into a bound vector: the end is kept to the drawable range.
  auto end = [](int c, double offset) {
    // Converting a double outside the range of int is undefined, so the value is limited first;
    // one that is not finite falls back to the centre coordinate.
    double const p = c + offset;
    return std::isfinite(p) ? int(std::clamp(p, -1e9, 1e9)) : c;
  };
  MLineParams line;
  line.Color = shape;
  drawer.Line(centre, MVector2DT<int>(end(centre.x, v.x * radius), end(centre.y, v.y * radius)), line);
}

int MVector2DEditor::Event(MSystemEventParams const& event)
{
  if (event.Kind != MSystemEventParams::LeftDown && event.Kind != 9)
    return MControl::Event(event);
  Invalidate();
  // Both event kinds count as handled even when the press did not begin here; the vector then
  // stays unchanged.
  if (!GetFlag(Flag::LeftPressed))
    return 1;
  MRectT<int> const r = GetClientRect();
  MVector2DT<int> const origin = GetAbsoluteOrigin();
  // The pointer is taken relative to the same integer centre that Paint uses, so the line points
  // at the pointer. 30 pixels right and 40 down give length 50 and the vector (0.6, 0.8); exactly
  // on the centre gives (0, 0).
  double const dx = double(event.Position.x) - origin.x - (r.left + r.right) / 2;
  double const dy = double(event.Position.y) - origin.y - (r.top + r.bottom) / 2;
  double const length = std::sqrt(dx * dx + dy * dy);
  *Vector.Pointer = length == 0 ? MVector2DT<double>(0, 0) : MVector2DT<double>(dx / length, dy / length);
  Vector.Set = true;
  Invalidate();
  ExecuteOnChange();
  return 1;
}

void MVector2DEditor::GetHelpInfo(MXmlItem& item)
{
  MControl::GetHelpInfo(item);
  item.SetAttribute(MStringAndHashT<24>("controlname"), MVariant("Vector editor"));
  item.SetAttribute(MStringAndHashT<24>("control"),
                    MVariant("Vector editor is a simple control used to specify a 2D vector."));
  item.AddSubItem(MStringT<60>("controlitem"))
      ->SetValue(MVariant(MStringT<60>(
          "<control>Click and drag using the left mouse button</control> to set the vector direction.")));
}

bool MVector2DEditor::SaveState(MXmlItem& item)
{
  MControl::SaveState(item);
  MVector2DT<double> const v = Vector.Get();
  item.SetAttribute(MStringAndHashT<24>("x"), MVariant(v.x));
  item.SetAttribute(MStringAndHashT<24>("y"), MVariant(v.y));
  return true;
}

void MVector2DEditor::LoadState(MXmlItem& item)
{
  MControl::LoadState(item);
  // The current components stand in for missing attributes, and the pair is then normalised as a
  // whole: with (0.6, 0.8) stored and only x = 0 in the item, the result is (0, 1).
  MVector2DT<double> const v = Vector.Get();
  double x = v.x, y = v.y;
  if (item.HasAttribute(MStringAndHashT<24>("x")))
    x = item.GetAttribute().GetDouble();
  if (item.HasAttribute(MStringAndHashT<24>("y")))
    y = item.GetAttribute().GetDouble();
  SetVector(x, y);
}
