#pragma once

// Text layout: MRenderingDrawer breaks a run of characters and embedded objects from a rendering source into lines
// at blanks, aligns and justifies them, places the block vertically and hands out one positioned item at a time (a
// glyph mask and its position, or an object's rectangle). Each character carries its own font, so styled text can
// mix fonts. Every line is measured twice (once by the constructor, again when it starts); the source is moved with
// seeks, never copied, and nothing is allocated per item on a warm glyph cache.
//
// Layout flags (bits): 1 centre, 2 right, 3 justify (none: left); 4 bottom, 8 centre vertically (wins; none: top);
// 16 one line only (nothing after the first newline).
//
// Threads: a drawer and its source belong to the caller's thread.

#include "gui/MRect.h"
#include "gui/MVector2D.h"
#include "kernel/containers/MSet.h"
#include "kernel/strings/MString.h"

class MFont;
class MAlphaMask;
struct MFontCharacter;

/// What a layout reads: characters with their fonts, and embedded objects.
class MRenderingSource
{
public:
  virtual ~MRenderingSource() = default;
  /// No item left.
  virtual bool IsFinished() = 0;
  /// The next item is a character (else an embedded object).
  virtual bool IsCharacter() { return true; }
  /// The next character through `c` and the font to measure and draw it with; advances by one item.
  virtual MFont* GetNextCharacter(MChar* c) = 0;
  /// The next object's width and height; advances by one item.
  virtual MVector2DT<int> GetNextObjectSize() { return MVector2DT<int>(0, 0); }
  /// Moves to an item position counted from 0.
  virtual void SeekToCharacter(int position) = 0;
};

/// A source over one text in one font.
class MRenderingStringSource : public MRenderingSource
{
public:
  MRenderingStringSource(MStringT<60> const& text, MFont& font) : m_text(text), m_font(font) {}
  /// Also true at a position before the text, so a loop over a source sought there ends.
  bool IsFinished() override { return m_position >= m_text.GetLength() || m_position < 0; }
  /// The code at the position (8-bit storage gives the byte's value), then one on. Outside the text: code 0, and
  /// the position stays.
  MFont* GetNextCharacter(MChar* c) override
  {
    if (m_position < 0 || m_position >= m_text.GetLength())
    {
      *c = MChar(static_cast<unsigned short>(0));
      return &m_font;
    }
    *c = m_text.GetCharacter(m_position++);
    return &m_font;
  }
  /// Any position is taken; one outside the text is read as above.
  void SeekToCharacter(int position) override { m_position = position; }
  int GetPosition() const noexcept { return m_position; }

private:
  MStringT<60> m_text;
  MFont& m_font;
  int m_position = 0;
};

/// One laid-out item.
struct MRenderingNextParams
{
  bool Object = false;
  /// Top-left corner of the glyph mask (only for a glyph with a mask).
  int GlyphX = 0;
  int GlyphY = 0;
  /// The font processor's glyph mask; null for objects and blanks.
  MAlphaMask const* Mask = nullptr;
  /// The item's inclusive rectangle in its line.
  int Left = 0;
  int Top = 0;
  int Right = 0;
  int Bottom = 0;
};

/// The measures of the current line and its walk.
class MRenderingLineDrawer
{
public:
  explicit MRenderingLineDrawer(MRenderingSource& source) noexcept : m_source(source) {}

  /// Measures one wrapped line of at most `maxWidth` pixels from the source's position.
  void PreCompute(int maxWidth);
  /// Measures the single line (no width limit, no breaks but a newline).
  void PreCompute();
  /// The next item of the current line; false when the line is exhausted.
  bool GetNext(MRenderingNextParams& item);

  int GetLineWidth() const noexcept { return m_width; }
  int GetLineHeight() const noexcept { return m_height; }
  int GetLineAdvance() const noexcept { return m_advance; }
  int GetLineAscent() const noexcept { return m_ascent; }
  int GetItemsToDraw() const noexcept { return m_itemsToDraw; }
  int GetItemsConsumed() const noexcept { return m_itemsConsumed; }
  bool IsEndedByNewline() const noexcept { return m_endedByNewline; }
  bool IsEndOfSource() const noexcept { return m_endOfSource; }
  int GetBlanks() const noexcept { return m_blanks; }
  int GetRemainder() const noexcept { return m_remainder; }
  int GetExtraPerItem() const noexcept { return m_extraPerItem; }

protected:
  void ClearLine() noexcept;
  void FinishAscent() noexcept;

  int m_penX = 0;
  int m_lineTop = 0;
  int m_ascent = 0;
  int m_width = 0;
  int m_height = 0;
  int m_advance = 0;
  int m_largestLineHeight = 0;
  int m_itemsToDraw = 0;
  int m_itemsConsumed = 0;
  bool m_endedByNewline = false;
  bool m_endOfSource = false;
  MFontCharacter const* m_current = nullptr;
  MRenderingSource& m_source;
  int m_blanks = 0;
  int m_remainder = 0;
  int m_extraPerItem = 0;
};

class MRenderingDrawer : public MRenderingLineDrawer
{
public:
  /// Measures the whole layout in the inclusive rectangle and prepares the first line.
  MRenderingDrawer(MRectT<int> const& r, MRenderingSource& source, MSet<char> flags);

  /// The next item; false when the layout is exhausted (or the next line would start below the rectangle).
  bool GetNext(MRenderingNextParams& item);

  int GetLineCount() const noexcept { return m_lines; }
  int GetTotalHeight() const noexcept { return m_totalHeight; }
  int GetWidestLine() const noexcept { return m_widest; }

  static int ComputeLongestWordWidth(MRenderingSource& source);
  static int ComputeTotallyMinimalWidth(MRenderingSource& source, MSet<char> flags);
  /// The narrowest width whose wrapped layout is not taller than `heightLimit`.
  static int ComputeMinimalWidth(MRenderingSource& source, int heightLimit, MSet<char> flags);
  /// The height of the layout at `width`, the widest line through the optional pointer.
  static int ComputeMinimalHeight(MRenderingSource& source, int width, int* widest, MSet<char> flags);

private:
  void InitNextLine();
  bool SingleLine() const noexcept { return m_flags.Contains(4); }

  int m_x0, m_y0, m_x1, m_y1;
  int m_rectWidth, m_rectHeight;
  int m_nextLineTop = 0;
  int m_position = 0;
  int m_totalHeight = 0;
  int m_widest = 0;
  int m_lines = 0;
  int m_lineIndex = 0;
  MSet<char> m_flags;
};
