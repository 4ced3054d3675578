#pragma once

// MSTML: a text in the styled mark-up of help texts (tag-set definitions followed by marked-up text). So far its
// items are the paragraphs between "<p>" tags with every other tag dropped, each laid out as plain text in the
// document's font; the full mark-up (tag sets, tables, styles) comes with the styled-text subsystem.

#include "audio/types/MColor.h"
#include "kernel/strings/MString.h"

#include <vector>

class MDrawer;
class MFont;
template<class T>
class MRectT;

// Menu rows (GetMenuSTML) and dividers ("<hline>") use the same mark-up.
class MSTML
{
public:
  MSTML() = default;

  /// Takes `text` as the object's mark-up. [main thread; allocates]
  void Load(MStringT<60> const& text) { m_text = text; }
  /// The mark-up as loaded.
  MStringT<60> const& GetText() const noexcept { return m_text; }
  /// The text without its tag-set definitions and tags (line-break tags become line feeds, references decoded).
  /// [main thread; allocates]
  MStringT<60> GetPlainText() const;
  /// The items: the plain texts of the paragraphs ("<p>" starts a new one; empty ones are left out).
  std::vector<MStringT<60>> GetParagraphs() const;

  /// One laid-out item: a paragraph's plain text, or a horizontal line across the width ("<hline>").
  struct Item
  {
    MStringT<60> Text;
    bool Line = false;
  };
  /// The paragraphs and lines in order: "<hline>" (or "<hline/>") ends a paragraph like "<p>" and adds a line.
  std::vector<Item> GetItems() const;
  /// Height of a line item: the 1-pixel line with 2 pixels above and below.
  static constexpr int LineItemHeight = 5;

  /// The mark-up of a menu entry: its title (already mark-up), in bold with `bold`, after its standard icon
  /// (`icon` below 0 for none) as an "<icon name=…/>" tag. [allocates]
  static MStringT<60> GetMenuSTML(MStringT<60> const& text, int icon, char bold);

  // Measuring and painting in one font, through the text layout.
  /// The sum of the paragraphs' heights at `width`, the widest line through `usedWidth`.
  int ComputeMinimalHeight(MFont& font, int width, int& usedWidth) const;
  /// The largest of the paragraphs' longest words.
  int ComputeTotallyMinimalWidth(MFont& font) const;
  /// The sum of the paragraphs' heights broken at newlines only.
  int ComputeTotallyMinimalHeight(MFont& font) const;
  /// The narrowest width at which the paragraphs need no more than `height`: a search between the largest
  /// minimal width and the widest unwrapped line, halving while they differ by 2 or more; the upper bound.
  int GetWidth(MFont& font, int height) const;
  /// Lays the paragraphs out at the rectangle's width and paints them one below the other from its top.
  void Paint(MDrawer& drawer, MFont& font, MRectT<int> const& r, MColor color) const;

private:
  MStringT<60> m_text;
};
