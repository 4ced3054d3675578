/*
 * Turns Value's place between Min and Max into a whole percentage and draws it as text. GetRatio
 * and GetPercent divide separately but share the rules for a narrow or NaN span, so a change to
 * one belongs in both. Nothing is cached: each call reads the three fields afresh.
 */
#include "gui/controls/MProgressBar.h"

#include "data/xml/MXmlItem.h"
#include "gui/MDrawer.h"
#include "gui/MFont.h"
#include "gui/controls/MStyle.h"

#include <cmath>

MProgressBar::MProgressBar(MControl& parent, MStringT<60> const& id) : MControl(parent, id)
{
  ControlType = MControlType::Progressbar;
  LayoutRatio.y = 0;
  SetFlag(Flag::TabStop, false);
  SetFlag(Flag::NoOwnLook, true);
}

void MProgressBar::LoadDefinition(MXmlItem& item)
{
  MControl::LoadDefinition(item);
  // GetAttribute takes no name: it reads the attribute the HasAttribute before it found, so the
  // two stay paired.
  if (item.HasAttribute(MStringAndHashT<24>("min")))
    Min = item.GetAttribute().GetDouble();
  if (item.HasAttribute(MStringAndHashT<24>("max")))
    Max = item.GetAttribute().GetDouble();
  if (item.HasAttribute(MStringAndHashT<24>("value")))
    Value = item.GetAttribute().GetDouble();
}

double MProgressBar::GetRatio(double x) const noexcept
{
  double const span = Max - Min;
  // The negated comparison also catches a NaN span. A reversed range works: Min 100, Max 0 and x
  // 25 give −75 / −100 = 0.75.
  if (!(std::fabs(span) >= 1e-10))
    return std::isnan(span) ? 0.0 : 1.0;
  double const ratio = (x - Min) / span;
  return std::isfinite(ratio) ? ratio : 0.0;
}

int MProgressBar::GetPercent() const noexcept
{
  double const span = Max - Min;
  double const percent = std::fabs(span) >= 1e-10 ? (Value - Min) * 100.0 / span : std::isnan(span) ? 0.0 : 100.0;
  if (!std::isfinite(percent))
    return 0;
  double const rounded = std::nearbyint(percent);
  // Limited before the cast, since converting a double outside the int range is undefined.
  return rounded >= 2147483647.0 ? 2147483647 : rounded <= -2147483648.0 ? int(-2147483647 - 1) : int(rounded);
}

void MProgressBar::GetMinimalClientAreaSize(int& width, int& height)
{
  MStyle* style = GetMainStyle();
  MFont& font = style ? style->GetStyleForWindow(GetWindow()).GetFont(Font, this, GetControlState())
                      : MDrawer::PlainFont();
  MVector2DT<int> const size = font.GetTextSize(MStringT<60>("100%"));
  width = size.x;
  height = size.y;
}

void MProgressBar::Paint(MDrawer& drawer)
{
  MStringT<60> text = MStringT<60>::InitializeInt(GetPercent());
  text << "%";
  MColor color = drawer.GetColor(MStdColor::Shape);
  int const m = drawer.GetMetrics(MStyleMetrics::UnitAlphaProgressBar) & 0xFF;
  // Scales alpha by m / 256; the + 1 lets full alpha reach m itself: 255 with m 128 gives 256 ·
  // 128 >> 8 = 128. The result never exceeds 255.
  color.A = static_cast<unsigned char>(((int(color.A) + 1) * m) >> 8);
  drawer.AlignedTextOut(drawer.GetFont(Font), GetClientRect(), text, MSet<char>::FromBits(25), color,
                        MColorOp::AlphaBlend);
}

void MProgressBar::GetHelpInfo(MXmlItem& item)
{
  MControl::GetHelpInfo(item);
  item.SetAttribute(MStringAndHashT<24>("controlname"), MVariant("Progress-bar"));
  item.SetAttribute(MStringAndHashT<24>("control"),
                    MVariant("Progress bar shows the state during a time-consuming operation. The operation is "
                             "finished when the progress percentage reaches 100%."));
}
