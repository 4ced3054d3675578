/*
 * Measures and paints a control's content, a label or vertical text for instance, with the style
 * of its window. Both hold one lock across the content, the vertical text and the mask rendered
 * from it. PreparePainting turns vertical text into that mask and has to run before GetContent for
 * the text to appear. Sizes come from a drawer without a target, so a control can be measured
 * outside painting.
 */
#include "gui/controls/MControlContent.h"

#include "gui/MDrawer.h"
#include "gui/MDrawerUsingStyle.h"
#include "gui/MFont.h"
#include "gui/controls/MStyle.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "kernel/threads/MSynchronizer.h"

#include <algorithm>

// ---- The drawer as a content's style ---------------------------------------------------------------------------

MFont* MDrawerContentStyle::GetFont(int font) { return &m_drawer.GetFont(MStdFont::Enum(font)); }
MColor MDrawerContentStyle::GetColor(MStdColor::Enum color) { return m_drawer.GetColor(color); }
// Converts by number, so both metric enumerations must keep the same values.
int MDrawerContentStyle::GetMetrics(Metric metric) { return m_drawer.GetMetrics(MStyleMetrics::Enum(int(metric))); }
MAlphaMask* MDrawerContentStyle::GetIcon(MStdIcon::Enum icon) { return &m_drawer.GetIcon(icon); }
MBitmap* MDrawerContentStyle::GetBitmap(MStdBitmap::Enum bitmap) { return &m_drawer.GetBitmap(bitmap); }
int MDrawerContentStyle::ConvertStandardX(int value) { return m_drawer.ConvertStandardX(value); }
int MDrawerContentStyle::ConvertStandardY(int value) { return m_drawer.ConvertStandardY(value); }

// ---- MControlContent ---------------------------------------------------------------------------------------------

namespace
{
  using Locker = MLockerT<1>;

  /// The drawer sizes are measured with: no target, answering from the style of the control's window.
  struct MeasuringDrawer
  {
    explicit MeasuringDrawer(MControl& control)
    {
      MStyle* style = control.GetMainStyle();
      drawer.Style = style ? &style->GetStyleForWindow(control.GetWindow()) : nullptr;
      drawer.Control = &control;
      drawer.ControlState = control.GetControlState();
      // Reads drawer.Style, so it must follow that assignment. The clamp keeps the cast from
      // wrapping: 300 becomes 255, not 44.
      drawer.TextShadowAlpha = static_cast<unsigned char>(
          control.GetFlag(MControl::Flag::TextShadow) && drawer.Style
              ? std::clamp(drawer.Style->GetTextShadowAlpha(control), 0, 255)
              : 0);
    }
    MDrawerUsingStyle<MDrawerToMBitmap> drawer;
    // Refers to the drawer and so must stay declared after it, as members are constructed in order
    // of declaration.
    MDrawerContentStyle style{drawer};
  };

  // Rectangles that don't meet give a right edge below the left one: 0 to 9 with 20 to 29 yields
  // left 20, right 9. Callers must test for an empty result.
  MRectT<int> Intersect(MRectT<int> const& a, MRectT<int> const& b) noexcept
  {
    return MRectT<int>(std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
                       std::min(a.bottom, b.bottom));
  }
}

MControlContent::MControlContent(MControl& parent, MStringT<60> const& id, MContent const& content)
    : MControl(parent, id), m_content(content)
{
}

MControlContent::~MControlContent() = default;

void MControlContent::SetContent(MContent const& content)
{
  {
    // The inner block releases the lock before Invalidate is called.
    Locker lock(m_contentLock);
    m_content = content;
    InitContent(m_content);
  }
  Invalidate();
}

// Replaces the content under the lock but requests no repaint, so the change shows at the next
// paint that happens for another reason.
void MControlContent::SetContentUnsafe(MContent const& content)
{
  Locker lock(m_contentLock);
  m_content = content;
  InitContent(m_content);
}

void MControlContent::SetCenteredLabel()
{
  LayoutRatio.x = 100;
  Placement = 0;
  m_content.SetTextFlags(MSet<char>::FromBits(25));
}

void MControlContent::SetVerticalText(MStringT<60> const& text, char left)
{
  Locker lock(m_contentLock);
  m_verticalText = text;
  // An empty mask is the signal for PreparePainting to render the text again.
  m_verticalTextMask.Clear();
  m_verticalTextLeft = left;
}

MStringT<60> MControlContent::GetVerticalText()
{
  Locker lock(m_contentLock);
  return m_verticalText;
}

void MControlContent::PreparePainting()
{
  Locker lock(m_contentLock);
  // The mask serves as a cache: once it has a size, the text is not rendered again. Without
  // vertical text the ordinary content is left alone.
  if (m_verticalText.GetLength() == 0 || (m_verticalTextMask.GetWidth() > 0 && m_verticalTextMask.GetHeight() > 0))
    return;
  MStyle* style = GetMainStyle();
  MFont& font = style ? style->GetStyleForWindow(GetWindow()).GetFont(Font, this, GetControlState())
                      : MDrawer::PlainFont();
  font.GetVerticalTextAlphaMask(m_verticalText, m_verticalTextMask, m_verticalTextLeft);
  // The content refers to the mask: it never copies it.
  MContent turned;
  turned.SetMask(m_verticalTextMask, MStdColor::Shape);
  m_content = turned;
}

void MControlContent::LoadDefinition(MXmlItem& item)
{
  MControl::LoadDefinition(item);
  m_content.LoadDefinition(item);
}

void MControlContent::DeInitializeStyle()
{
  MControl::DeInitializeStyle();
  Locker lock(m_contentLock);
  // The mask was rendered with the old style's font; clearing it forces a new rendering under the
  // next style.
  m_verticalTextMask.Clear();
}

MContent MControlContent::GetContent(MDrawer*, MVector2DT<int> const&)
{
  Locker lock(m_contentLock);
  return m_content;
}

void MControlContent::GetMinimalClientAreaSize(int& width, int& height)
{
  // When neither size is reported, the caller's values stay untouched and measuring is skipped.
  if (!m_reportMinimalWidth && !m_reportMinimalHeight)
    return;
  // PreparePainting and GetContent take this lock again while it is held here, so it must allow
  // re-entry by the same thread.
  Locker lock(m_contentLock);
  MeasuringDrawer m(*this);
  PreparePainting();
  MContent const content = GetContent(nullptr, MVector2DT<int>());
  int w, h;
  if (GetFlag(Flag::Plastic))
  {
    // The height the content needs at its smallest width (the content's own minimal height is that of one line).
    w = content.GetMinimalWidth(m.drawer, m.style);
    h = content.GetHeight(m.drawer, m.style, w, nullptr);
  }
  else
  {
    MVector2DT<int> const size = content.GetSize(m.drawer, m.style);
    w = size.x;
    h = size.y;
  }
  if (m_reportMinimalWidth)
    width = w;
  if (m_reportMinimalHeight)
    height = h;
}

int MControlContent::GetPlasticClientSize(char horizontal, int size)
{
  Locker lock(m_contentLock);
  MeasuringDrawer m(*this);
  MContent const content = GetContent(nullptr, MVector2DT<int>());
  return horizontal ? content.GetWidth(m.drawer, m.style, size) : content.GetHeight(m.drawer, m.style, size, nullptr);
}

// Black turns white, which also avoids a division by zero below. A largest channel of 128 or more
// gives black; darker colours are scaled up until that channel is 255, so 40, 20, 0 becomes 255,
// 127, 0. Alpha is kept.
MColor MControlContent::ContrastColor(MColor color) noexcept
{
  int const m = std::max({int(color.R), int(color.G), int(color.B)});
  if (m == 0)
    return MColor(255, 255, 255, color.A);
  if (m >= 128)
    return MColor(0, 0, 0, color.A);
  auto up = [m](unsigned char c) { return static_cast<unsigned char>(int(c) * 255 / m); };
  return MColor(up(color.R), up(color.G), up(color.B), color.A);
}

bool MControlContent::PaintBackground(MDrawer& drawer)
{
  if (ControlType > MControlType::Nobackground)
  {
    MStyle* style = GetMainStyle();
    return style ? style->GetStyleForWindow(GetWindow()).PaintBackground(*this, drawer) : true;
  }
  if (!GetFlag(InvertedFlag))
    return true;
  MVector2DT<int> const size = GetSize();
  // Right and bottom edges are inclusive: a width of 100 fills columns 0 to 99.
  drawer.FillRectangle(MRectT<int>(0, 0, size.x - 1, size.y - 1), ContrastColor(drawer.GetColor(MStdColor::Shape)),
                       MColorOp::AlphaBlend);
  return true;
}

void MControlContent::Paint(MDrawer& drawer)
{
  MRectT<int> const r = GetClientRect();
  // The intersection only limits drawing. The content is still laid out in the full client
  // rectangle, so a partial repaint doesn't shift it.
  MRectT<int> const c = Intersect(r, drawer.GetClipRect());
  if (c.IsEmpty())
    return;
  MClipRect clip(drawer, c, 0);
  // Held until painting ends because the content may refer to the mask, which SetVerticalText and
  // DeInitializeStyle clear under the same lock.
  Locker lock(m_contentLock);
  PreparePainting();
  MContent const content = GetContent(&drawer, MVector2DT<int>(r.right - r.left + 1, r.bottom - r.top + 1));
  MDrawerContentStyle style(drawer);
  content.Paint(drawer, style, r, nullptr, ContentAlpha);
}
