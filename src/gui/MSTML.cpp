/*
 * Reduces mark-up to a flat list of plain paragraphs and horizontal lines, then measures or paints
 * them from top to bottom. GetItems cuts the text at its tags and sends each piece through
 * GetParagraphs and GetPlainText on a temporary object. No result is kept: each measuring or
 * painting call parses the text again, and GetWidth does so for every width it tries.
 */
#include "gui/MSTML.h"

#include "gui/MDrawer.h"
#include "gui/MDrawerAligned.h"
#include "gui/MFont.h"
#include "gui/MRenderingDrawer.h"

#include "values/MEnumerations.h"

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
      // 9 is the length of "</tagset>". The search resumes at start, where the text behind the
      // block has moved.
      text.Delete(start, end + 9 - start);
      from = start;
    }
  }
}

MStringT<60> MSTML::GetPlainText() const
{
  MStringT<60> text = m_text;
  // Blocks go first, while their tags still show where they begin and end.
  RemoveTagSets(text);
  text.CutOffHTMLTags();
  return text;
}

std::vector<MStringT<60>> MSTML::GetParagraphs() const
{
  std::vector<MStringT<60>> items;
  MSTML piece;
  MStringT<60> rest = m_text;
  // Done before splitting, or a "<p>" inside a tag set would start a paragraph.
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

std::vector<MSTML::Item> MSTML::GetItems() const
{
  std::vector<Item> items;
  MStringT<60> rest = m_text;
  RemoveTagSets(rest);
  for (;;)
  {
    int const paragraph = rest.SearchCST("<p>");
    int const line = rest.SearchCST("<hline");
    // The nearer tag wins, so the piece before it holds neither tag and gives at most one
    // paragraph.
    bool const isLine = line >= 0 && (paragraph < 0 || line < paragraph);
    int const at = isLine ? line : paragraph;
    MSTML piece;
    piece.Load(at < 0 ? rest : rest.GetSubString(0, at));
    for (MStringT<60> const& text : piece.GetParagraphs())
      items.push_back(Item{text, false});
    if (at < 0)
      break;
    int next = at + 3;
    if (isLine)
    {
      items.push_back(Item{MStringT<60>(), true});
      int const close = rest.SearchCST(">", line);
      // Skipping to ">" also covers "<hline/>". An unclosed tag swallows the rest of the text.
      next = close < 0 ? rest.GetLength() : close + 1;
    }
    rest = rest.GetSubString(next, rest.GetLength() - next);
  }
  return items;
}

MStringT<60> MSTML::GetMenuSTML(MStringT<60> const& text, int icon, char bold)
{
  MStringT<60> markup;
  // An index outside the icon table adds no tag rather than reading beyond the names.
  if (icon >= 0 && icon < MStdIcon::Count)
    markup << "<icon name=\"" << MStdIcon::Names[icon] << "\"/>";
  if (bold)
    markup << "<b>" << text << "</b>";
  else
    markup << text;
  return markup;
}

int MSTML::ComputeMinimalHeight(MFont& font, int width, int& usedWidth) const
{
  int height = 0;
  usedWidth = 0;
  for (Item const& item : GetItems())
  {
    if (item.Line)
    {
      // A line fits any width, so it adds height but leaves usedWidth alone.
      height += LineItemHeight;
      continue;
    }
    MRenderingStringSource source(item.Text, font);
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
  for (Item const& item : GetItems())
    height += item.Line ? LineItemHeight : font.GetTextSize(item.Text).y;
  return height;
}

int MSTML::GetWidth(MFont& font, int height) const
{
  int low = ComputeTotallyMinimalWidth(font);
  int high = 0;
  for (MStringT<60> const& item : GetParagraphs())
    high = std::max(high, font.GetTextSize(item).x);
  // The bounds are measured by different routines, so their order is enforced here.
  if (high < low)
    high = low;
  // low counts as too narrow and high as wide enough. From 50 and 53: 51 is too tall, 52 fits, and
  // 52 is returned. If no trial fits, the result is the initial high.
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
  for (Item const& item : GetItems())
  {
    if (item.Line)
    {
      drawer.FillRectangle(MRectT<int>(r.left, top + 2, r.right, top + 2), color, MColorOp::AlphaBlend);
      top += LineItemHeight;
    }
    else
    {
      MRenderingStringSource source(item.Text, font);
      // Measured with the same width and flags as the TextOut below, so the next item starts
      // directly under this one.
      int const height =
          MRenderingDrawer::ComputeMinimalHeight(source, r.right - r.left + 1, nullptr, MSet<char>{});
      MDrawerAligned::TextOut(drawer, font, MRectT<int>(r.left, top, r.right, top + height - 1), item.Text,
                              MSet<char>{}, color, MColorOp::AlphaBlend);
      top += height;
    }
    // Items starting below the rectangle are skipped; one that starts inside it keeps its full
    // height even past the bottom.
    if (top > r.bottom)
      break;
  }
}
