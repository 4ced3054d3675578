#include "gui/MSTML.h"

#include "gui/MDrawerAligned.h"
#include "gui/MFont.h"
#include "gui/MRenderingDrawer.h"

#include <algorithm>

namespace
{
  // Tag-set blocks define styles only; none of them is shown. A block without its end stays as text.
  void RemoveTagSets(MStringT<60>& text)
  {
    for (int from = 0;;)
    {
      int const start = text.SearchCST("<tagset", from);
      if (start < 0)
        return;
      int const end = text.SearchCST("</tagset>", start);
      if (end < 0)
        return;
      text.Delete(start, end + 9 - start);
      from = start;
    }
  }
}

MStringT<60> MSTML::GetPlainText() const
{
  MStringT<60> text = m_text;
  RemoveTagSets(text);
  text.CutOffHTMLTags();
  return text;
}

std::vector<MStringT<60>> MSTML::GetParagraphs() const
{
  std::vector<MStringT<60>> items;
  MSTML piece;
  MStringT<60> rest = m_text;
  RemoveTagSets(rest);
  for (;;)
  {
    int const at = rest.SearchCST("<p>");
    piece.Load(at < 0 ? rest : rest.GetSubString(0, at));
    MStringT<60> plain = piece.GetPlainText();
    plain.CutOffFromBeginningT(MStringT<60>::CutOffClassificators::Whitespace());
    plain.CutOffFromEndT(MStringT<60>::CutOffClassificators::Whitespace());
    if (!plain.IsEmpty())
      items.push_back(plain);
    if (at < 0)
      break;
    rest = rest.GetSubString(at + 3, rest.GetLength() - at - 3);
  }
  return items;
}

int MSTML::ComputeMinimalHeight(MFont& font, int width, int& usedWidth) const
{
  int height = 0;
  usedWidth = 0;
  for (MStringT<60> const& item : GetParagraphs())
  {
    MRenderingStringSource source(item, font);
    int widest = 0;
    height += MRenderingDrawer::ComputeMinimalHeight(source, width, &widest, MSet<char>{});
    usedWidth = std::max(usedWidth, widest);
  }
  return height;
}

int MSTML::ComputeTotallyMinimalWidth(MFont& font) const
{
  int width = 0;
  for (MStringT<60> const& item : GetParagraphs())
  {
    MRenderingStringSource source(item, font);
    width = std::max(width, MRenderingDrawer::ComputeTotallyMinimalWidth(source, MSet<char>{}));
  }
  return width;
}

int MSTML::ComputeTotallyMinimalHeight(MFont& font) const
{
  int height = 0;
  for (MStringT<60> const& item : GetParagraphs())
    height += font.GetTextSize(item).y;
  return height;
}

int MSTML::GetWidth(MFont& font, int height) const
{
  int low = ComputeTotallyMinimalWidth(font);
  int high = 0;
  for (MStringT<60> const& item : GetParagraphs())
    high = std::max(high, font.GetTextSize(item).x);
  if (high < low)
    high = low;
  while (high - low >= 2)
  {
    int const mid = (low + high) / 2;
    int used = 0;
    if (ComputeMinimalHeight(font, mid, used) > height)
      low = mid;
    else
      high = mid;
  }
  return high;
}

void MSTML::Paint(MDrawer& drawer, MFont& font, MRectT<int> const& r, MColor color) const
{
  int top = r.top;
  for (MStringT<60> const& item : GetParagraphs())
  {
    MRenderingStringSource source(item, font);
    int const height = MRenderingDrawer::ComputeMinimalHeight(source, r.right - r.left + 1, nullptr, MSet<char>{});
    MDrawerAligned::TextOut(drawer, font, MRectT<int>(r.left, top, r.right, top + height - 1), item, MSet<char>{},
                            color, MColorOp::AlphaBlend);
    top += height;
    if (top > r.bottom)
      break;
  }
}
