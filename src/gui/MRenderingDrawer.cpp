/*
 * Lays out a source's items in two passes. The constructor walks the source to count the lines and
 * add up their height, which vertical placement needs. InitNextLine then measures a line again
 * just before GetNext hands out its items; both passes use the same PreCompute, so they break at
 * the same places. Everything shares the source's single read position, so measuring must be
 * followed by a seek back, and moving the source elsewhere during a walk would derail it. The
 * static functions get most sizes from temporary drawers over huge or trial rectangles.
 */
#include "gui/MRenderingDrawer.h"

#include "gui/MFont.h"
#include "gui/MFontProcessor.h"

#include <algorithm>

namespace
{
  /// A character's measures in its font.
  struct Measure
  {
    // Null when there is no font or the font has no processor. The measures are then 0: the item
    // still counts in its line but takes no room.
    MFontProcessor* Processor = nullptr;
    int Advance = 0;
    int Ascent = 0;
    int LineHeight = 0;
    int LineAdvance = 0;
  };

  Measure MeasureOf(MFont const* font, MChar c)
  {
    Measure m;
    if (!font || !font->GetProcessor())
      return m;
    m.Processor = font->GetProcessor();
    m.Advance = font->GetCharacterAdvance(c);
    m.Ascent = m.Processor->GetAscent();
    m.LineHeight = m.Processor->GetLineHeight();
    m.LineAdvance = m.LineHeight + font->ExtraLineSpacing;
    return m;
  }

  // These two keep their width and share a justified line's slack. Other codes below 32 have no
  // width, though wrapping may break at them.
  bool IsBlank(MChar c) noexcept { return c == ' ' || c == '\t'; }

  /// floor(a / 2) for either sign.
  int FloorHalf(int a) noexcept { return a >= 0 ? a / 2 : -((-a + 1) / 2); }
}

// Leaves m_lineTop alone: it belongs to the walk, and InitNextLine sets it after measuring.
void MRenderingLineDrawer::ClearLine() noexcept
{
  m_penX = 0;
  m_ascent = 0;
  m_width = 0;
  m_height = 0;
  m_advance = 0;
  m_largestLineHeight = 0;
  m_itemsToDraw = 0;
  m_itemsConsumed = 0;
  m_endedByNewline = false;
  m_endOfSource = false;
  m_blanks = 0;
  m_remainder = 0;
  m_extraPerItem = 0;
}

// A line without measured characters, such as one of objects only, has no font ascent, so its
// baseline goes on the last pixel row: height 20 gives ascent 19.
void MRenderingLineDrawer::FinishAscent() noexcept
{
  if (m_largestLineHeight == 0)
    m_ascent = m_height - 1;
}

// Adds items until one overflows, then falls back to the last break character. The overflowing
// item has already been read, so the source ends up past the line; callers must seek by
// m_itemsConsumed.
void MRenderingLineDrawer::PreCompute(int maxWidth)
{
  ClearLine();
  if (m_source.IsFinished())
  {
    m_endOfSource = m_endedByNewline = true;
    return;
  }
  int n = 0;
  int breakAt = 0;
  int snapWidth = 0, snapAscent = 0, snapHeight = 0, snapAdvance = 0, snapLargest = 0;
  for (;;)
  {
    if (!m_source.IsCharacter())
    {
      MVector2DT<int> const size = m_source.GetNextObjectSize();
      // With n at 0 an object too wide for any line is accepted and its width clamped; refusing it
      // would give an empty line, which ends the layout.
      if (m_width + size.x > maxWidth && n > 0)
        break;
      if (size.x > maxWidth)
        m_width = maxWidth;
      else
        m_width += size.x;
      m_height = std::max(m_height, size.y);
    }
    else
    {
      MChar c = 0;
      MFont const* font = m_source.GetNextCharacter(&c);
      Measure const m = MeasureOf(font, c);
      if (m.Processor)
      {
        m_ascent = std::max(m_ascent, m.Ascent);
        m_height = std::max(m_height, m.LineHeight);
        m_advance = std::max(m_advance, m.LineAdvance);
        m_largestLineHeight = std::max(m_largestLineHeight, m.LineHeight);
        if (c > 32)
        {
          if (m_width + m.Advance > maxWidth)
            break;
          m_width += m.Advance;
        }
        else
        {
          // Taken before the blank's advance is added, so a line broken here is not widened by its
          // trailing blank.
          snapWidth = m_width;
          snapAscent = m_ascent;
          snapHeight = m_height;
          snapAdvance = m_advance;
          snapLargest = m_largestLineHeight;
          // The break character is consumed but not drawn. Breaking "ab cd" at the blank has n = 2
          // and breakAt = 3: two items are drawn and the next line starts at "c".
          breakAt = n + 1;
          if (c == '\n')
          {
            m_endedByNewline = true;
            break;
          }
          if (IsBlank(c))
          {
            ++m_blanks;
            // A blank that overflows still belongs to this line, so the next one does not begin
            // with it.
            if (m_width + m.Advance > maxWidth)
              break;
            m_width += m.Advance;
          }
        }
      }
    }
    ++n;
    if (m_source.IsFinished())
    {
      // The end of the source counts as a newline, which keeps the last line from being stretched.
      m_endOfSource = m_endedByNewline = true;
      break;
    }
  }
  // At the end of the source everything fitted, so earlier breaks are ignored. Without a break
  // character the word is cut where it overflowed.
  if (!m_endOfSource && breakAt > 0)
  {
    m_itemsConsumed = breakAt;
    m_itemsToDraw = breakAt - 1;
    // The blank at the break is not drawn and must not take a share of the slack.
    m_blanks = std::max(0, m_blanks - 1);
    m_width = snapWidth;
    m_ascent = snapAscent;
    m_height = snapHeight;
    m_advance = snapAdvance;
    m_largestLineHeight = snapLargest;
  }
  else
    m_itemsConsumed = m_itemsToDraw = n;
  FinishAscent();
}

// The newline is neither measured nor counted: "ab\ncd" gives 2 items.
void MRenderingLineDrawer::PreCompute()
{
  ClearLine();
  if (m_source.IsFinished())
  {
    m_endOfSource = m_endedByNewline = true;
    return;
  }
  int n = 0;
  MChar last = 0;
  for (;;)
  {
    if (!m_source.IsCharacter())
    {
      MVector2DT<int> const size = m_source.GetNextObjectSize();
      m_width += size.x;
      m_height = std::max(m_height, size.y);
      m_advance = std::max(m_advance, size.y);
      last = 0;
    }
    else
    {
      MChar c = 0;
      MFont const* font = m_source.GetNextCharacter(&c);
      last = c;
      Measure const m = MeasureOf(font, c);
      if (c == '\n')
      {
        m_endedByNewline = true;
        break;
      }
      if (m.Processor)
      {
        m_ascent = std::max(m_ascent, m.Ascent);
        m_height = std::max(m_height, m.LineHeight);
        m_advance = std::max(m_advance, m.LineAdvance);
        m_largestLineHeight = std::max(m_largestLineHeight, m.LineHeight);
        if (IsBlank(c))
          ++m_blanks;
        if (c > 32 || IsBlank(c))
          m_width += m.Advance;
      }
    }
    ++n;
    if (m_source.IsFinished())
    {
      m_endOfSource = m_endedByNewline = true;
      if (last >= 1 && last <= 32)
        --n;
      break;
    }
  }
  m_itemsConsumed = m_itemsToDraw = n;
  FinishAscent();
}

// Expects the source back at the line's start and the pen and line top set. Skipped characters
// also lower m_itemsToDraw, because PreCompute counted them.
bool MRenderingLineDrawer::GetNext(MRenderingNextParams& item)
{
  for (;;)
  {
    if (m_source.IsFinished() || m_itemsToDraw <= 0)
      return false;
    --m_itemsToDraw;
    int advance = 0;
    int verticalAdvance = 0;
    if (!m_source.IsCharacter())
    {
      MVector2DT<int> const size = m_source.GetNextObjectSize();
      item.Object = true;
      item.Mask = nullptr;
      advance = size.x;
    }
    else
    {
      MChar c = 0;
      MFont const* font = m_source.GetNextCharacter(&c);
      // Control characters (newlines included) and characters without a processor give no item.
      if ((c < 32 && c != '\t') || !font || !font->GetProcessor())
        continue;
      MChar const code = font->Capitals && c >= 'a' && c <= 'z' ? MChar(static_cast<unsigned short>(c - 32)) : c;
      MFontCharacter const& glyph = font->GetProcessor()->GetCharacter(code);
      m_current = &glyph;
      item.Object = false;
      item.Mask = glyph.Mask.get();
      if (item.Mask)
      {
        item.GlyphX = m_penX + glyph.Left;
        // Glyphs hang from a common baseline m_ascent below the line top, so mixed fonts line up.
        // A positive VerticalOffset raises the glyph.
        item.GlyphY = m_lineTop + m_ascent - glyph.Top - font->VerticalOffset;
      }
      // Both values are in 64ths of a pixel: (640 + 32) / 64 gives 10.
      advance = (glyph.Advance + font->LetterSpacing) / 64;
      verticalAdvance = glyph.VerticalAdvance;
      if (IsBlank(c) && m_blanks > 0)
      {
        // Dividing what is left by the blanks left uses up the remainder exactly: 7 pixels over 3
        // blanks become 2, 2 and 3.
        int const extra = m_remainder / m_blanks;
        m_remainder -= extra;
        --m_blanks;
        advance += extra;
      }
    }
    item.Left = m_penX;
    item.Right = m_penX + advance - 1;
    item.Top = m_lineTop;
    item.Bottom = m_lineTop + m_height - 1;
    m_penX += advance + m_extraPerItem;
    m_lineTop += verticalAdvance;
    return true;
  }
}

MRenderingDrawer::MRenderingDrawer(MRectT<int> const& r, MRenderingSource& source, MSet<char> flags)
  : MRenderingLineDrawer(source), m_x0(r.left), m_y0(r.top), m_x1(r.right), m_y1(r.bottom),
    m_rectWidth(r.right - r.left + 1), m_rectHeight(r.bottom - r.top + 1), m_flags(flags)
{
  if (SingleLine())
  {
    m_lines = 1;
    m_source.SeekToCharacter(0);
    PreCompute();
    m_totalHeight = m_height;
    m_widest = m_width;
  }
  else
  {
    int position = 0;
    long long advances = 0;
    int lastAdvance = 0;
    int lastHeight = 0;
    for (;;)
    {
      m_source.SeekToCharacter(position);
      PreCompute(m_rectWidth);
      // Reached at the end of the source, and also when not even a first character fits. Without
      // it the loop would measure the same position forever.
      if (m_itemsConsumed <= 0)
        break;
      ++m_lines;
      advances += m_advance;
      m_widest = std::max(m_widest, m_width);
      position += m_itemsConsumed;
      lastAdvance = m_advance;
      lastHeight = m_height;
    }
    // The last line counts with its height, not its advance, so no spacing trails the block: three
    // lines of height 14 and advance 16 give 48 - 16 + 14 = 46.
    m_totalHeight = m_lines > 0 ? static_cast<int>(advances - lastAdvance + lastHeight) : 0;
  }
  // Contains takes bit numbers, so 3 is the flag 8. A block taller than the rectangle starts at
  // its top.
  int offset = 0;
  if (m_flags.Contains(3))
    offset = std::max(0, (m_rectHeight - m_totalHeight) / 2);
  else if (m_flags.Contains(2))
    offset = std::max(0, m_rectHeight - m_totalHeight);
  m_nextLineTop = m_y0 + offset;
  m_position = 0;
  m_lineIndex = 0;
  InitNextLine();
}

void MRenderingDrawer::InitNextLine()
{
  int const start = m_position;
  m_source.SeekToCharacter(start);
  bool last = true;
  if (SingleLine())
    PreCompute();
  else
  {
    PreCompute(m_rectWidth);
    last = m_endOfSource;
  }
  if (m_itemsConsumed <= 0)
  {
    // Nothing was consumed, so moving the index to the end makes GetNext stop.
    m_itemsToDraw = 0;
    m_lineIndex = m_lines;
    return;
  }
  m_position += m_itemsConsumed;
  int const align = (m_flags.Contains(0) ? 1 : 0) | (m_flags.Contains(1) ? 2 : 0);
  int const free = m_rectWidth - m_width;
  m_extraPerItem = 0;
  int blanks = m_blanks;
  m_blanks = 0;
  m_remainder = 0;
  switch (align)
  {
  case 1:
    // Rounds the half up, so an odd pixel goes to the left: free 5 shifts by 3. A line wider than
    // the rectangle has negative free and sticks out on both sides.
    m_penX = m_x0 + FloorHalf(free + 1);
    break;
  case 2:
    m_penX = m_x0 + free;
    break;
  case 3:
    m_penX = m_x0;
    if (!last && !m_endedByNewline)
    {
      // Each item gets an equal share and the blanks take the rest. With free 23 and 11 items
      // consumed, each gets 2 and 3 remain for the blanks.
      m_extraPerItem = m_itemsConsumed >= 2 ? free / (m_itemsConsumed - 1) : 0;
      m_remainder = free - (m_itemsConsumed - 1) * m_extraPerItem;
      m_blanks = blanks;
    }
    break;
  default:
    m_penX = m_x0;
    break;
  }
  m_lineTop = m_nextLineTop;
  // Measuring has moved the source past the line; drawing has to read it again.
  m_source.SeekToCharacter(start);
  m_nextLineTop += m_advance;
}

bool MRenderingDrawer::GetNext(MRenderingNextParams& item)
{
  while (m_lineIndex < m_lines)
  {
    if (MRenderingLineDrawer::GetNext(item))
      return true;
    // Only a line's top is tested, so a line starting inside the rectangle is handed out whole
    // even if it reaches below it.
    if (m_nextLineTop > m_y1)
      return false;
    if (++m_lineIndex >= m_lines)
      return false;
    InitNextLine();
  }
  return false;
}

// Adjoining objects and characters add up to one word; any code up to 32 ends it. Leaves the
// source at its end.
int MRenderingDrawer::ComputeLongestWordWidth(MRenderingSource& source)
{
  source.SeekToCharacter(0);
  int best = 0;
  int word = 0;
  while (!source.IsFinished())
  {
    if (!source.IsCharacter())
    {
      word += source.GetNextObjectSize().x;
      continue;
    }
    MChar c = 0;
    MFont const* font = source.GetNextCharacter(&c);
    Measure const m = MeasureOf(font, c);
    if (!m.Processor)
      continue;
    if (c > 32)
      word += m.Advance;
    else
    {
      best = std::max(best, word);
      word = 0;
    }
  }
  return std::max(best, word);
}

int MRenderingDrawer::ComputeTotallyMinimalWidth(MRenderingSource& source, MSet<char> flags)
{
  if (!flags.Contains(4))
    return ComputeLongestWordWidth(source);
  // The inclusive size is the corner plus 1, so these corners stay just small enough not to
  // overflow an int.
  MRenderingDrawer drawer(MRectT<int>(0, 0, 2147483645, 2147483645), source, flags);
  return drawer.GetWidestLine();
}

int MRenderingDrawer::ComputeMinimalHeight(MRenderingSource& source, int width, int* widest, MSet<char> flags)
{
  MRenderingDrawer drawer(MRectT<int>(0, 0, width - 1, 2147483646), source, flags);
  if (widest)
    *widest = drawer.GetWidestLine();
  return drawer.GetTotalHeight();
}

int MRenderingDrawer::ComputeMinimalWidth(MRenderingSource& source, int heightLimit, MSet<char> flags)
{
  if (flags.Contains(4))
  {
    MRenderingDrawer drawer(MRectT<int>(0, 0, 2147483645, 2147483645), source, MSet<char>{});
    return drawer.GetWidestLine();
  }
  int low = ComputeLongestWordWidth(source);
  int high;
  {
    MRenderingDrawer drawer(MRectT<int>(0, 0, 2147483645, 2147483646), source, MSet<char>{});
    high = drawer.GetWidestLine();
  }
  // Halves between a width that is too narrow (or the longest word) and one that fits. A fitting
  // trial lowers high to its widest line, which may be below mid. If no trial fits, the unwrapped
  // width is returned.
  while (high - low >= 2)
  {
    int const mid = (low + high) / 2;
    MRenderingDrawer drawer(MRectT<int>(0, 0, mid - 1, 2147483646), source, MSet<char>{});
    if (drawer.GetTotalHeight() > heightLimit)
      low = mid;
    else
      high = drawer.GetWidestLine();
  }
  return high;
}
