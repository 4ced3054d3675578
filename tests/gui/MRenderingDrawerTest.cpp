// Text layout arithmetic over a processor with fixed measures (letters 10 pixels, blanks 5, line height 12,
// ascent 8), so the expectations are exact and independent of FreeType; then the allocation-free walk over a warm
// cache of a real font.
#include "gui/MFont.h"
#include "gui/MFontProcessor.h"
#include "gui/MRenderingDrawer.h"
#include "support/MAllocationCounter.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{
  class FixedProcessor : public MFontProcessor
  {
  public:
    FixedProcessor() { SetMetrics(8, 4, 12); }

  protected:
    void GrabCharacter(MChar code, MFontCharacter& record) override
    {
      record.Loaded = true;
      record.GlyphIndex = code;
      record.Advance = (code == ' ' || code == '\t' ? 5 : code < 32 ? 0 : 10) * 64;
      if (code > 32)
      {
        record.Mask = std::make_unique<MAlphaMask>();
        record.Mask->Create(MVector2DT<int>(2, 2));
        record.Mask->Fill(255);
        record.Left = 1;
        record.Top = 6;
      }
    }
  };

  struct Item
  {
    MChar code;
    MRenderingNextParams params;
  };

  /// Lays out `text` and collects every item with the character it stands for (the source position is not
  /// visible, so the items are matched to the text's drawable characters in order).
  struct Layout
  {
    Layout(char const* text, MRectT<int> r, int flags) : font(), source(MString(text), font)
    {
      font.SetProcessor(new FixedProcessor);
      drawer = std::make_unique<MRenderingDrawer>(r, source, MSet<char>::FromBits(static_cast<char>(flags)));
      MRenderingNextParams p;
      while (drawer->GetNext(p))
        items.push_back(p);
    }
    MFont font;
    MRenderingStringSource source;
    std::unique_ptr<MRenderingDrawer> drawer;
    std::vector<MRenderingNextParams> items;
  };
}

TEST(MRenderingDrawer, WrapsAtBlanksAndConsumesTheBreakingBlank)
{
  // "one two" is 65 pixels wide; the blank after "two" would make 70.
  Layout l("one two three", MRectT<int>(0, 0, 67, 99), 0);
  EXPECT_EQ(l.drawer->GetLineCount(), 2);
  EXPECT_EQ(l.drawer->GetWidestLine(), 65) << "the breaking blank is not counted";
  EXPECT_EQ(l.drawer->GetTotalHeight(), 24);
  ASSERT_EQ(l.items.size(), 12u) << "7 items on the first line (its inner blank included), 5 on the second";
  for (int i = 0; i < 7; ++i)
    EXPECT_EQ(l.items[i].Top, 0);
  for (int i = 7; i < 12; ++i)
    EXPECT_EQ(l.items[i].Top, 12);
  EXPECT_EQ(l.items[3].Mask, nullptr) << "the inner blank is an item without mask";
  EXPECT_EQ(l.items[3].Left, 30);
  EXPECT_EQ(l.items[3].Right, 34);
  EXPECT_EQ(l.items[6].Right, 64);
  EXPECT_EQ(l.items[7].Left, 0) << "three starts the second line";
  // Glyph position: pen + left, line top + ascent - top.
  EXPECT_EQ(l.items[8].GlyphX, 11);
  EXPECT_EQ(l.items[8].GlyphY, 12 + 8 - 6);
  EXPECT_EQ(l.items[8].Bottom, 23);
}

TEST(MRenderingDrawer, CutsWordsTooWideAndGivesNothingForTooNarrowRectangles)
{
  Layout cut("abcdefgh", MRectT<int>(0, 0, 34, 99), 0);
  EXPECT_EQ(cut.drawer->GetLineCount(), 3) << "abc, def, gh: no hyphen";
  ASSERT_EQ(cut.items.size(), 8u);
  EXPECT_EQ(cut.items[2].Top, 0);
  EXPECT_EQ(cut.items[3].Top, 12);
  EXPECT_EQ(cut.items[3].Left, 0);
  EXPECT_EQ(cut.items[7].Top, 24);

  Layout narrow("abc", MRectT<int>(0, 0, 8, 99), 0);
  EXPECT_EQ(narrow.drawer->GetLineCount(), 0);
  EXPECT_TRUE(narrow.items.empty());

  Layout empty("", MRectT<int>(0, 0, 99, 99), 0);
  EXPECT_EQ(empty.drawer->GetLineCount(), 0);
  EXPECT_EQ(empty.drawer->GetTotalHeight(), 0);
  EXPECT_EQ(empty.drawer->GetWidestLine(), 0);
  EXPECT_TRUE(empty.items.empty());
}

TEST(MRenderingDrawer, JustifiedLinesShareTheFreePixels)
{
  // The first line consumes 10 items ("abcd efgh" and the breaking blank), 85 pixels wide.
  Layout exact("abcd efgh ij", MRectT<int>(0, 0, 85 + 18 - 1, 99), 3);
  EXPECT_EQ(exact.drawer->GetLineCount(), 2);
  ASSERT_EQ(exact.items.size(), 11u);
  EXPECT_EQ(exact.items[1].Left, 12) << "2 extra pixels after every item";
  EXPECT_EQ(exact.items[4].Left, 48);
  EXPECT_EQ(exact.items[5].Left, 48 + 5 + 2) << "remainder 0: the blank gets nothing more";
  EXPECT_EQ(exact.items[9].Left, 0) << "the last line stays left";
  EXPECT_EQ(exact.items[10].Left, 10);

  Layout rest("abcd efgh ij", MRectT<int>(0, 0, 85 + 20 - 1, 99), 3);
  ASSERT_EQ(rest.items.size(), 11u);
  EXPECT_EQ(rest.items[4].Right, 48 + 5 + 2 - 1) << "the remainder of 2 goes to the line's one blank";
  EXPECT_EQ(rest.items[5].Left, 48 + 5 + 2 + 2);
  EXPECT_EQ(rest.items[8].Left, 48 + 5 + 2 + 2 + 3 * 12);

  Layout newline("ab\ncdefgh ij", MRectT<int>(0, 0, 85 + 20 - 1, 99), 3);
  ASSERT_GE(newline.items.size(), 2u);
  EXPECT_EQ(newline.items[1].Left, 10) << "a line ended by a newline stays left";
}

TEST(MRenderingDrawer, AlignsLinesAndTheBlock)
{
  struct Case
  {
    int flags;
    int firstLeft;
    int firstTop;
  };
  // "abc" is 30 pixels wide and 12 high in (5, 10, 45, 39): 41 wide, 30 high.
  Case const cases[] = {{0, 5, 10},         {1, 5 + 6, 10},      {2, 5 + 11, 10},
                        {4, 5, 10 + 18},    {8, 5, 10 + 9},      {8 | 4 | 1, 5 + 6, 10 + 9},
                        {16 | 2, 5 + 11, 10}};
  for (Case const& c : cases)
  {
    Layout l("abc", MRectT<int>(5, 10, 45, 39), c.flags);
    ASSERT_EQ(l.items.size(), 3u) << c.flags;
    EXPECT_EQ(l.items[0].Left, c.firstLeft) << c.flags;
    EXPECT_EQ(l.items[0].Top, c.firstTop) << c.flags;
  }
}

TEST(MRenderingDrawer, SingleLineAndNewlines)
{
  Layout single("ab\ncd", MRectT<int>(0, 0, 99, 99), 16 | 1);
  EXPECT_EQ(single.drawer->GetLineCount(), 1);
  ASSERT_EQ(single.items.size(), 2u) << "nothing after the first newline";
  EXPECT_EQ(single.items[0].Left, 40);

  Layout trailing("ab\n", MRectT<int>(0, 0, 99, 99), 0);
  EXPECT_EQ(trailing.drawer->GetLineCount(), 1) << "the empty line after the newline consumes nothing";
  EXPECT_EQ(trailing.items.size(), 2u);

  Layout two("ab\ncd", MRectT<int>(0, 0, 99, 99), 0);
  EXPECT_EQ(two.drawer->GetLineCount(), 2);
  ASSERT_EQ(two.items.size(), 4u);
  EXPECT_EQ(two.items[2].Top, 12);
  EXPECT_EQ(two.items[2].Left, 0);

  // Lines that start below the rectangle are not handed out; one that starts inside is handed out whole.
  Layout clipped("ab cd ef", MRectT<int>(0, 0, 24, 13), 0);
  EXPECT_EQ(clipped.drawer->GetLineCount(), 3);
  EXPECT_EQ(clipped.items.size(), 4u);
}

TEST(MRenderingDrawer, MinimalSizesBracketTheWrappedLayout)
{
  MFont font;
  font.SetProcessor(new FixedProcessor);
  MRenderingStringSource source(MString("aaaa bb cccccc d"), font);
  EXPECT_EQ(MRenderingDrawer::ComputeLongestWordWidth(source), 60);
  EXPECT_EQ(MRenderingDrawer::ComputeTotallyMinimalWidth(source, MSet<char>{}), 60);
  EXPECT_EQ(MRenderingDrawer::ComputeTotallyMinimalWidth(source, MSet<char>{4}), 130 + 15);
  int widest = 0;
  // "aaaa bb" (65) and "cccccc d" (75) at 75 pixels.
  EXPECT_EQ(MRenderingDrawer::ComputeMinimalHeight(source, 75, &widest, MSet<char>{}), 24);
  EXPECT_EQ(widest, 75);
  int const width = MRenderingDrawer::ComputeMinimalWidth(source, 24, MSet<char>{});
  EXPECT_GE(width, 60);
  EXPECT_LE(width, 145);
  EXPECT_LE(MRenderingDrawer::ComputeMinimalHeight(source, width, nullptr, MSet<char>{}), 24);
  EXPECT_GT(MRenderingDrawer::ComputeMinimalHeight(source, 60, nullptr, MSet<char>{}), 24)
    << "the longest word alone needs more lines";
}

TEST(MRenderingDrawer, CharactersWithoutAProcessorGiveNoItem)
{
  MFont none;
  MRenderingStringSource source(MString("abc"), none);
  MRenderingDrawer drawer(MRectT<int>(0, 0, 99, 99), source, MSet<char>{});
  MRenderingNextParams p;
  EXPECT_FALSE(drawer.GetNext(p));
}

TEST(MRenderingDrawer, AWarmWalkAllocatesNothing)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  MFont font;
  font.SetProcessor(new FixedProcessor);
  MString const text("The quick brown fox jumps over the lazy dog, again and again.");
  MRenderingStringSource source(text, font);
  {
    MRenderingDrawer warm(MRectT<int>(0, 0, 199, 199), source, MSet<char>{3});
    MRenderingNextParams p;
    while (warm.GetNext(p))
    {
    }
  }
  MAllocationCounter counter;
  int items = 0;
  {
    MRenderingDrawer drawer(MRectT<int>(0, 0, 199, 199), source, MSet<char>{3});
    MRenderingNextParams p;
    while (drawer.GetNext(p))
      ++items;
  }
  EXPECT_EQ(counter.GetCount(), 0);
  EXPECT_GT(items, 50);
}

TEST(MRenderingDrawer, FontCopiesShareAProcessorMadeOutsideTheList)
{
  static int live = 0;
  struct Counted : FixedProcessor
  {
    Counted() { ++live; }
    ~Counted() override { --live; }
  };
  {
    MFont a;
    a.SetProcessor(new Counted);
    {
      MFont b(a);
      MFont c;
      c = b;
      EXPECT_EQ(a.GetProcessor()->GetReferenceCount(), 3);
    }
    EXPECT_EQ(live, 1) << "the copies' releases leave it to the last holder";
    EXPECT_EQ(a.GetCharacterAdvance('x'), 10);
  }
  EXPECT_EQ(live, 0);
}
