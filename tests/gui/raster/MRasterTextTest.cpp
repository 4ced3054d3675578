// Aligned text output: the output loop over a recording target (where each glyph lands, one table of the layout's
// edge cases), every colour operation against the mask blit member drawing the same glyphs, the guard, the style
// drawer, the mask form, and the pixels against FreeType's own glyphs placed in Python and composited by cairo.
#include "data/streams/MFileStream.h"
#include "gui/MDrawerUsingStyle.h"
#include "gui/MFont.h"
#include "gui/MFontProcessor.h"
#include "gui/MRenderingDrawer.h"
#include "gui/bitmaps/MAlphaMask.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/bitmaps/MColorOp.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "gui/raster/MRasterText.h"
#include "kernel/strings/MStringUtf8.h"
#include "kernel/system/MException.h"
#include "support/MAllocationCounter.h"
#include "support/MPythonOracle.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
  // SetUp, the faulty processor and the Python oracle all load this one path, so the glyphs they
  // compare come from the same outlines. Without the file, LoadFile in SetUp has no font to read.
  char const* const DejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

  // One AlphaMask call as the target saw it. The mask is kept by address and not owned, so tests
  // can check that the very glyph mask of the processor was passed; a record must not be used
  // after the font that produced it has been cleared.
  struct Call
  {
    MRectT<int> r;
    MAlphaMask const* mask;
    MVector2DT<int> from;
    int inverted;
  };

  /// Records what reaches the target; throws at the call numbered `throwAt` (from 0) when it is not negative.
  struct Recorder
  {
    // The list belongs to the caller. Its size doubles as the call counter for throwAt, so it has
    // to start empty for the numbering from 0 to hold.
    std::vector<Call>* calls;
    int throwAt = -1;
    template<class Operation>
    void AlphaMask(MRectT<int> r, MAlphaMask const& mask, MVector2DT<int> from, Operation const&, int inverted) const
    {
      // The test comes before the push: with throwAt 2, calls 0 and 1 are recorded and the third
      // throws unrecorded, leaving exactly two entries to replay.
      if (static_cast<int>(calls->size()) == throwAt)
        throw std::runtime_error("target fault");
      calls->push_back(Call{r, &mask, from, inverted});
    }
  };

  /// Throws from the glyph cache for one code: an MException or another exception.
  class MFaultyProcessor : public MFontProcessor
  {
  public:
    // The default matches no code used in these tests, so an instance behaves like its base class
    // until a test sets the code to fail on.
    unsigned short FaultCode = 0xFFFF;
    bool Foreign = false;

  protected:
    void GrabCharacter(MChar code, MFontCharacter& record) override
    {
      if (static_cast<unsigned short>(code) == FaultCode)
      {
        if (Foreign)
          throw std::runtime_error("glyph fault");
        throw MException(MString(), MString("Lock not taken."), 0);
      }
      // Other codes are rendered as usual, so in "abc" with the fault on 'c' the glyphs before it
      // are fetched normally and the failure falls in the middle of a text.
      MFontProcessor::GrabCharacter(code, record);
    }
  };

  /// Draws into a surface what it records.
  struct Drawing
  {
    MRaster::MTextSurfaceTarget inner;
    Recorder recorder;
    template<class Operation>
    void AlphaMask(MRectT<int> r, MAlphaMask const& m, MVector2DT<int> from, Operation const& op, int inv) const
    {
      // The recorder runs first: if it throws, the inner target is never reached. The pixels
      // therefore hold exactly the glyphs that are in the list, which the replay after the fault
      // depends on.
      recorder.AlphaMask(r, m, from, op, inv);
      inner.AlphaMask(r, m, from, op, inv);
    }
  };

  // Kept at namespace scope because the exception hook is a plain function with no place for
  // state. It carries over from one use to the next, so tests clear it before they count reports.
  std::vector<std::string> Reports;
  void CollectReport(MStringT<60> const& report) { Reports.push_back(MStringDetail::EncodeUtf8(report)); }

  // Takes numeric codes so that control codes, missing characters and codes above 255 can be
  // written directly. The length is passed along, so the array needs no terminator.
  MString Text(std::vector<unsigned short> const& codes)
  {
    std::vector<MChar> chars(codes.begin(), codes.end());
    return MString(chars.data(), static_cast<int>(chars.size()));
  }

  class MRasterTextTest : public ::testing::Test
  {
  protected:
    void SetUp() override
    {
      MFont::Init();
      MFileStream file(MString(DejaVu), MSet<unsigned char>{MFileStream::ModeRead});
      font.LoadFile(file, 0, 0, -16, 0);
    }
    void TearDown() override
    {
      // The font is a fixture member and is destroyed only after TearDown returns. Clearing it
      // here makes it let go of its face before MFont::Close runs.
      font.Clear();
      MFont::Close();
    }

    MFontProcessor& P() { return *font.GetProcessor(); }

    // Runs the real layout and output loop without any pixels; the 0 stands in for the operation,
    // which Recorder ignores. As the cases below use them, the flag bits are 1 centred, 2
    // right-aligned, both together justified, 4 bottom, 8 vertically centred and 16 single line.
    // The rectangle includes its right and bottom edges.
    std::vector<Call> Record(MString const& text, MRectT<int> r, int flags)
    {
      std::vector<Call> calls;
      MRenderingStringSource source(text, font);
      MRenderingDrawer engine(r, source, MSet<char>::FromBits(static_cast<unsigned char>(flags)));
      MRaster::TextOut(Recorder{&calls}, engine, 0);
      return calls;
    }

    /// The calls a line of `text` makes with its pen starting at x and its top at y, by the layout rules.
    void Line(std::vector<Call>& calls, MString const& text, int x, int y)
    {
      // The pen moves in whole pixels and is the only state carried between glyphs. This is a
      // second, simpler statement of the placement rules, kept apart from the engine so that the
      // two can be compared; it knows nothing of wrapping or alignment, and the caller supplies
      // each line's start.
      int pen = x;
      for (int i = 0; i < text.GetLength(); ++i)
      {
        MChar c = text.GetCharacter(i);
        if (c < 32)
          continue;
        // Only ASCII small letters are shifted, 'a' (97) to 'A' (65). An accented letter such as
        // 0xE9 keeps its own glyph.
        if (font.Capitals && c >= 'a' && c <= 'z')
          c = MChar(static_cast<unsigned short>(c - 32));
        MFontCharacter const& g = P().GetCharacter(c);
        if (g.Mask)
        {
          // Top is measured upwards from the baseline, which lies one ascent below the line's top,
          // hence the subtraction. The rectangle is inclusive: a mask 8 wide placed at 10 covers
          // 10 to 17.
          int const gx = pen + g.Left, gy = y + P().GetAscent() - g.Top;
          calls.push_back(Call{MRectT<int>(gx, gy, gx + g.Mask->GetWidth() - 1, gy + g.Mask->GetHeight() - 1),
                               g.Mask.get(), MVector2DT<int>(0, 0), 0});
        }
        // Advances are in 64ths of a pixel and are cut to whole pixels glyph by glyph, not once
        // for the sum: two advances of 600 move the pen 9 + 9 = 18, though 1200 / 64 would also be
        // 18, while three move it 27 and not 28. A glyph without a mask, such as a blank, still
        // gets here and takes its room.
        pen += (g.Advance + font.LetterSpacing) / 64;
      }
    }

    int Width(char const* text) { return font.GetTextWidth(MString(text)); }

    MFont font;
  };

  std::string Describe(std::vector<Call> const& calls)
  {
    std::ostringstream out;
    for (Call const& c : calls)
      out << "(" << c.r.left << "," << c.r.top << "," << c.r.right << "," << c.r.bottom << " from " << c.from.x << ","
          << c.from.y << " inv " << c.inverted << ") ";
    return out.str();
  }

  // A fixed pattern in which alpha varies too, so operations meet many different target values.
  // Calling it again with the same size gives an identical bitmap, which is how the tests obtain
  // their untouched reference. Products beyond 255 wrap, for example x = 60 gives red 300 - 256 =
  // 44.
  MBitmap Background(int w, int h)
  {
    MBitmap b(MVector2DT<int>(w, h));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        b.GetPixels()[y * w + x] = MColor(static_cast<unsigned char>(x * 5), static_cast<unsigned char>(y * 9),
                                          static_cast<unsigned char>((x * y) & 255), static_cast<unsigned char>(
                                                                                     (x * 3 + y * 7 + 40) & 255));
    return b;
  }

  bool Same(MBitmap const& a, MBitmap const& b)
  {
    // The sizes are compared first because std::equal is given no end for the second bitmap and
    // would otherwise read past a smaller one.
    return a.GetWidth() == b.GetWidth() && a.GetHeight() == b.GetHeight() &&
           std::equal(a.GetPixels(), a.GetPixels() + a.GetWidth() * a.GetHeight(), b.GetPixels());
  }
}

TEST_F(MRasterTextTest, EachGlyphReachesTheTargetWhereTheLayoutPutsIt)
{
  // The rectangles and expected positions below are built from the font's own metrics, not from
  // fixed pixel numbers. The two asserts make sure that the few fixed widths, such as the two
  // pixels from 10 to 11, really are too narrow for the text.
  int const L = P().GetLineHeight();
  int const ab = Width("ab");
  ASSERT_GT(ab, 10);
  ASSERT_GT(L, 10);
  struct Case
  {
    char const* name;
    MString text;
    MRectT<int> r;
    int flags;
    // Each expected line with the pen's start and the line's top; an empty list means that no call
    // may arrive.
    std::vector<std::pair<MString, MVector2DT<int>>> lines;
  };
  MString const abcd("ab cd");
  // Worked sizes, edges included: 10 to 10 + ab is ab + 1 pixels, so the spare pixel still moves
  // the centred text to 11, the same as a spare of 2. Right-aligned, a spare of 5 gives 15. From 5
  // to 5 + 2L + 10 there are 2L + 11 rows, so one line leaves L + 11 to share out. With 2L - 1
  // rows, two lines are one row too tall and must start at the top, not at 4.
  Case const cases[] = {
    {"empty text", MString(), {10, 5, 200, 60}, 0, {}},
    {"a blank makes no call", MString("a b"), {10, 5, 200, 60}, 0, {{MString("a b"), {10, 5}}}},
    {"centred, two narrower", MString("ab"), {10, 5, 10 + ab + 1, 60}, 1, {{MString("ab"), {11, 5}}}},
    {"centred, one narrower", MString("ab"), {10, 5, 10 + ab, 60}, 1, {{MString("ab"), {11, 5}}}},
    {"right-aligned", MString("ab"), {10, 5, 10 + ab + 4, 60}, 2, {{MString("ab"), {15, 5}}}},
    {"single line stops at the newline", MString("ab\ncd"), {10, 5, 200, 60}, 16, {{MString("ab"), {10, 5}}}},
    {"a second line below the rectangle", abcd, {10, 5, 10 + ab + 2, 5 + L - 1}, 0, {{MString("ab"), {10, 5}}}},
    {"a second line starting on the last row", abcd, {10, 5, 10 + ab + 2, 5 + L}, 0,
     {{MString("ab"), {10, 5}}, {MString("cd"), {10, 5 + L}}}},
    {"the first line in a shorter rectangle", MString("ab"), {10, 5, 200, 5}, 16, {{MString("ab"), {10, 5}}}},
    {"centred vertically, block taller", abcd, {10, 5, 10 + ab + 2, 5 + 2 * L - 2}, 8,
     {{MString("ab"), {10, 5}}, {MString("cd"), {10, 5 + L}}}},
    {"at the bottom, block taller", abcd, {10, 5, 10 + ab + 2, 5 + 2 * L - 2}, 4,
     {{MString("ab"), {10, 5}}, {MString("cd"), {10, 5 + L}}}},
    {"centred vertically", MString("ab"), {10, 5, 200, 5 + 2 * L + 10}, 8 | 16,
     {{MString("ab"), {10, 5 + (L + 11) / 2}}}},
    {"at the bottom", MString("ab"), {10, 5, 200, 5 + 2 * L + 10}, 4 | 16, {{MString("ab"), {10, 5 + L + 11}}}},
    {"8 wins over 4", MString("ab"), {10, 5, 200, 5 + 2 * L + 10}, 4 | 8 | 16,
     {{MString("ab"), {10, 5 + (L + 11) / 2}}}},
    {"a missing code takes no room", Text({'a', 0xE000, 'b'}), {10, 5, 200, 60}, 0, {{MString("ab"), {10, 5}}}},
    {"codes below 32 take no room", Text({'a', 1, 31, 'b'}), {10, 5, 200, 60}, 0, {{MString("ab"), {10, 5}}}},
    {"a tab is a glyph of its own (none here)", MString("a\tb"), {10, 5, 200, 60}, 0,
     {{MString("a\tb"), {10, 5}}}},
    {"codes either side of 255", Text({0xFF, 0x100, 0x101}), {10, 5, 200, 60}, 0,
     {{Text({0xFF, 0x100, 0x101}), {10, 5}}}},
    {"a rectangle narrower than the first character", MString("ab"), {10, 5, 11, 60}, 0, {}},
    {"no clipping to the layout rectangle", MString("abcdefgh"), {10, 5, 14, 6}, 16,
     {{MString("abcdefgh"), {10, 5}}}},
  };
  for (Case const& c : cases)
  {
    SCOPED_TRACE(c.name);
    std::vector<Call> expected;
    for (auto const& line : c.lines)
      Line(expected, line.first, line.second.x, line.second.y);
    std::vector<Call> const calls = Record(c.text, c.r, c.flags);
    // A fatal assert, because the loop below indexes both lists with the same counter.
    ASSERT_EQ(calls.size(), expected.size()) << Describe(calls) << " against " << Describe(expected);
    for (std::size_t i = 0; i < calls.size(); ++i)
    {
      EXPECT_EQ(calls[i].r, expected[i].r) << i;
      EXPECT_EQ(calls[i].mask, expected[i].mask) << "the processor's own glyph mask, " << i;
      EXPECT_EQ(calls[i].from, MVector2DT<int>(0, 0));
      EXPECT_EQ(calls[i].inverted, 0);
    }
  }

  // Capitals draw the ASCII small letters with the capitals' glyphs, and nothing else.
  font.Capitals = true;
  std::vector<Call> const caps = Record(Text({'a', 'b', 'c', 0xE9}), {0, 0, 300, 40}, 16);
  ASSERT_EQ(caps.size(), 4u);
  EXPECT_EQ(caps[0].mask, P().GetCharacter('A').Mask.get());
  EXPECT_EQ(caps[2].mask, P().GetCharacter('C').Mask.get());
  EXPECT_EQ(caps[3].mask, P().GetCharacter(0xE9).Mask.get());
  // Line reads this setting as well, so it has to be reset before the justified case builds its
  // expected calls.
  font.Capitals = false;

  // Justified: the first line spreads to the right edge, the last stays left-aligned.
  MRectT<int> const wide(0, 0, Width("aa bb") + Width(" c") - 1, 3 * L);
  // The width holds "aa bb" and one more " c", but not " cc", so the break falls before "cc" and
  // the first line has the width of " c" to spare. Blanks make no calls: entries 0 to 3 are a, a,
  // b, b and entries 4 and 5 are c, c.
  std::vector<Call> const justified = Record(MString("aa bb cc"), wide, 3);
  std::vector<Call> plain;
  Line(plain, MString("aa bb"), 0, 0);
  Line(plain, MString("cc"), 0, L);
  ASSERT_EQ(justified.size(), plain.size()) << Describe(justified);
  EXPECT_EQ(justified[0].r, plain[0].r) << "the line starts at the left edge";
  EXPECT_GT(justified[3].r.left, plain[3].r.left) << "the spare width is spread";
  EXPECT_EQ(justified[4].r, plain[4].r) << "the last line is left-aligned";
  EXPECT_EQ(justified[5].r, plain[5].r);
}

TEST_F(MRasterTextTest, NothingIsDrawnForBadOperationsEmptyTextsAndFacelessFonts)
{
  MBitmap const before = Background(60, 30);
  auto draw = [&](MFont& f, MString const& text, int op) {
    MBitmap target = Background(60, 30);
    // Clears the mark left by filling the bitmap, so that afterwards it can only have been set by
    // the text output.
    target.SetChanged(false);
    MDrawerToMBitmap drawer(target);
    drawer.AlignedTextOutCore(f, MRectT<int>(0, 0, 59, 29), text, MSet<char>{}, MColor(200, 10, 10, 255),
                              static_cast<MColorOp::Enum>(op));
    return target;
  };
  MSetFatalExceptionHook(CollectReport);
  Reports.clear();
  // The values just outside the valid range of 1 to 26, and a negative one. They must leave pixels
  // and changed mark alone and must not reach the report hook either, which the check on Reports
  // at the end covers.
  for (int op : {0, 27, -1})
  {
    MBitmap const t = draw(font, MString("Abc"), op);
    EXPECT_TRUE(Same(t, before)) << op;
    EXPECT_FALSE(t.IsChanged()) << op;
  }
  EXPECT_TRUE(Same(draw(font, MString(), MColorOp::AlphaBlend), before));
  EXPECT_TRUE(Same(draw(font, MString("   "), MColorOp::AlphaBlend), before));
  // The counterpart to the checks above: the same call with a visible text does change pixels, so
  // those equalities cannot come from a drawer that never draws.
  EXPECT_FALSE(Same(draw(font, MString("Abc"), MColorOp::AlphaBlend), before)) << "the text draws";

  MFont faceless;
  // Any readable file that is not a font will do. The failed load still leaves the font with a
  // processor, so this covers a processor without a face, while the font after it was never loaded
  // at all.
  MFileStream junk(MString("/etc/hostname"), MSet<unsigned char>{MFileStream::ModeRead});
  EXPECT_THROW(faceless.LoadFile(junk, 0, 0, 12, 0), MException);
  ASSERT_NE(faceless.GetProcessor(), nullptr);
  EXPECT_TRUE(Same(draw(faceless, MString("Abc"), MColorOp::AlphaBlend), before));
  MFont none;
  EXPECT_TRUE(Same(draw(none, MString("Abc"), MColorOp::AlphaBlend), before));
  EXPECT_TRUE(Reports.empty());
  // The hook is global, so it is removed here to keep later tests from reporting into this list.
  MSetFatalExceptionHook(nullptr);
}

// All 26 operations: the text equals its glyph masks drawn one by one with the drawer's mask blit member.
TEST_F(MRasterTextTest, EveryOperationEqualsItsMaskBlits)
{
  MString const text = Text({'A', 'g', ' ', 0xE9, 0x100, 0x20AC, 'W'});
  MRectT<int> const r(3, 2, 90, 40);
  std::vector<Call> const calls = Record(text, r, 0);
  // Seven codes less the blank give six glyphs. Fewer would mean that the font lacks one of them
  // and the comparison covers less than intended.
  ASSERT_GE(calls.size(), 6u);
  for (int op = 1; op <= 26; ++op)
    for (MColor colour : {MColor(250, 40, 90, 255), MColor(20, 200, 120, 140)})
    {
      SCOPED_TRACE(op);
      MBitmap ours = Background(96, 44), theirs = Background(96, 44);
      MDrawerToMBitmap a(ours), b(theirs);
      a.AlignedTextOutCore(font, r, text, MSet<char>{}, colour, static_cast<MColorOp::Enum>(op));
      // Replays the recorded rectangles and masks in their original order, which matters where
      // neighbouring glyphs overlap. The cast is needed because the drawer's member takes a
      // mutable mask, while the record points to a const one.
      for (Call const& c : calls)
        b.AlphaMask(c.r, const_cast<MAlphaMask&>(*c.mask), c.from, colour, static_cast<MColorOp::Enum>(op));
      EXPECT_TRUE(Same(ours, theirs));
      // Both sides could agree by drawing nothing; for Copy the result must also differ from the
      // background.
      if (op == MColorOp::Copy)
      {
        EXPECT_FALSE(Same(ours, Background(96, 44)));
      }
    }

  // The style drawer over the software drawer gives the same pixels.
  MBitmap plain = Background(96, 44), styled = Background(96, 44);
  MDrawerToMBitmap p(plain);
  MDrawerUsingStyle<MDrawerToMBitmap> s(styled);
  p.AlignedTextOutCore(font, r, text, MSet<char>{}, MColor(1, 2, 250, 200), MColorOp::AlphaBlend);
  // The call goes through the base class reference, so it takes the path that code holding only an
  // MDrawer would use.
  static_cast<MDrawer&>(s).AlignedTextOutCore(font, r, text, MSet<char>{}, MColor(1, 2, 250, 200),
                                              MColorOp::AlphaBlend);
  EXPECT_TRUE(Same(plain, styled));
}

TEST_F(MRasterTextTest, TheGuardEndsTheCallAndReportsForeignExceptionsOnce)
{
  MSetFatalExceptionHook(CollectReport);
  for (bool foreign : {false, true})
  {
    SCOPED_TRACE(foreign);
    auto* faulty = new MFaultyProcessor();
    MFont f;
    f.SetProcessor(faulty);
    // The face is loaded on the processor itself after the font has received it, and the fault is
    // switched on only afterwards, so loading cannot trip over it.
    faulty->Load(MString(DejaVu));
    faulty->SetSize(-16, 0);
    faulty->FaultCode = 'c';
    faulty->Foreign = foreign;
    Reports.clear();
    MBitmap target = Background(60, 30);
    MDrawerToMBitmap drawer(target);
    drawer.AlignedTextOutCore(f, MRectT<int>(0, 0, 59, 29), MString("abc"), MSet<char>{}, MColor(9, 9, 9, 255),
                              MColorOp::Copy);
    // An MException ends the drawing without a word; another exception is reported once, under the
    // drawer's own name. In both cases AlignedTextOutCore returns normally, otherwise the test
    // would not get here.
    if (foreign)
    {
      ASSERT_EQ(Reports.size(), 1u);
      EXPECT_EQ(Reports[0], "SYSTEM EXCEPTION! MDrawerToMBitmap::AlignedTextOut");
    }
    else
    {
      EXPECT_TRUE(Reports.empty());
    }
    // The mask form has no guard: the exception reaches its caller.
    MAlphaMask mask;
    mask.Create(MVector2DT<int>(60, 30));
    mask.Fill(0);
    if (foreign)
    {
      EXPECT_THROW(mask.AlignedTextOut(MRectT<int>(0, 0, 59, 29), MString("abc"), f, MSet<char>{}, MAlphaOp::Add{255}),
                   std::runtime_error);
    }
    else
    {
      EXPECT_THROW(mask.AlignedTextOut(MRectT<int>(0, 0, 59, 29), MString("abc"), f, MSet<char>{}, MAlphaOp::Add{255}),
                   MException);
    }
  }
  MSetFatalExceptionHook(nullptr);

  // What was drawn before a fault stays drawn: the loop over a target that fails at its third glyph.
  MBitmap target = Background(80, 30);
  std::vector<Call> calls;
  MRasterSurface s{target.GetPixels(), 80, 30, 80, MRectT<int>(0, 0, 79, 29)};
  MRenderingStringSource source(MString("abcd"), font);
  MRenderingDrawer engine(MRectT<int>(0, 0, 79, 29), source, MSet<char>{});
  MColorOp::CopyOp const copy(MColor(0, 0, 0, 255));
  // Calls the output loop directly, without the drawer and its guard, so the exception arrives
  // here. The third of four glyphs fails, and the two recorded calls are then replayed on a fresh
  // background.
  EXPECT_THROW(MRaster::TextOut(Drawing{MRaster::MTextSurfaceTarget{s}, Recorder{&calls, 2}}, engine, copy),
               std::runtime_error);
  ASSERT_EQ(calls.size(), 2u);
  MBitmap two = Background(80, 30);
  MDrawerToMBitmap drawer(two);
  for (Call const& c : calls)
    drawer.AlphaMask(c.r, const_cast<MAlphaMask&>(*c.mask), c.from, MColor(0, 0, 0, 255), MColorOp::Copy);
  EXPECT_TRUE(Same(target, two)) << "the first two glyphs stay";
}

// With every glyph rendered, text output allocates nothing (the source's copy of the text shares its storage).
TEST_F(MRasterTextTest, AWarmTextOutputAllocatesNothing)
{
  ASSERT_TRUE(MAllocationCounter::IsAvailable());
  MString const text = Text({'W', 'a', 'r', 'm', ' ', 0xE9, 0x100, 0x20AC, ' ', 'c', 'a', 'c', 'h', 'e'});
  MBitmap target = Background(200, 60);
  MDrawerToMBitmap drawer(target);
  MRectT<int> const r(0, 0, 80, 59);
  // The fixture loads a new font for each test, so this first call renders the glyphs and may
  // allocate. The counter is created only after it, and the loop repeats the same text, rectangle
  // and flags so that no new glyph is needed.
  drawer.AlignedTextOutCore(font, r, text, MSet<char>::FromBits(3), MColor(0, 0, 0, 200), MColorOp::AlphaBlend);
  MAllocationCounter counter;
  for (int op : {MColorOp::AlphaBlend, MColorOp::Add, MColorOp::Copy, MColorOp::Invert})
    drawer.AlignedTextOutCore(font, r, text, MSet<char>::FromBits(3), MColor(0, 0, 0, 200),
                              static_cast<MColorOp::Enum>(op));
  EXPECT_EQ(counter.GetCount(), 0);
}

// The mask form places the glyphs as the drawer does.
TEST_F(MRasterTextTest, TheMaskFormPlacesGlyphsAlike)
{
  // The escape ends at the exclamation mark, which is not a hex digit. A letter from a to f in its
  // place would become part of the code.
  MString const text("Mask ye\xE9!");
  MRectT<int> const r(2, 1, 70, 25);
  std::vector<Call> const calls = Record(text, r, 1);
  MAlphaMask ours, theirs;
  for (MAlphaMask* m : {&ours, &theirs})
  {
    m->Create(MVector2DT<int>(80, 30));
    // A base other than zero shows whether bytes outside the glyphs are left alone, and lets the
    // count below treat every value above 7 as ink.
    m->Fill(7);
  }
  ours.AlignedTextOut(r, text, font, MSet<char>::FromBits(1), MAlphaOp::Add{180});
  for (Call const& c : calls)
    theirs.AlphaMask(c.r, *c.mask, c.from, MAlphaOp::Add{180}, 0);
  EXPECT_TRUE(std::equal(ours.GetBytes(), ours.GetBytes() + 80 * 30, theirs.GetBytes()));
  EXPECT_GT(std::count_if(ours.GetBytes(), ours.GetBytes() + 80 * 30, [](unsigned char v) { return v > 7; }), 100);
}

namespace
{
  std::uint32_t Word(MColor c) // cairo's premultiplied native-endian ARGB32
  {
    // Rounds to the nearest value: 200 at alpha 160 gives 32127 / 255 = 125. The test passes only
    // opaque colours here, and at alpha 255 each channel comes through unchanged.
    auto pm = [&](unsigned v) { return (v * c.A + 127) / 255; };
    return std::uint32_t(c.A) << 24 | pm(c.R) << 16 | pm(c.G) << 8 | pm(c.B);
  }
  MColor FromWord(std::uint32_t w)
  {
    unsigned const a = w >> 24;
    // Undoes the premultiplication with rounding; 125 at alpha 160 returns 199, not 200, so the
    // round trip is exact only for opaque pixels. Alpha 0 gives 0 instead of dividing by zero, and
    // the minimum catches a channel larger than its alpha.
    auto un = [&](unsigned v) { return static_cast<unsigned char>(a ? std::min(255u, (v * 255 + a / 2) / a) : 0); };
    return MColor(un((w >> 16) & 255), un((w >> 8) & 255), un(w & 255), static_cast<unsigned char>(a));
  }
}

// The pixels against outside references: FreeType's glyphs placed by the layout rules in Python (the same library,
// size and flags), composited by cairo (pixman) as a solid colour through that mask onto an opaque target with OVER
// and ADD. Tolerance as for the colour operations: 1 where both the alpha and the coverage are 255, else 3.
TEST_F(MRasterTextTest, PixelsAgreeWithFreeTypeAndCairo)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "Python oracle not configured";
  constexpr int W = 160, H = 24;
  MString const text = Text({'T', 'e', 'x', 't', ' ', 'o', 'u', 't', ' ', 0xE9, 0x100, 0x20AC, '!'});
  MPythonOracle oracle("tests/gui/font_oracle.py");
  std::string hex;
  for (int i = 0; i < text.GetLength(); ++i)
  {
    char digits[8];
    // Four hex digits per code, 'T' as 0054 and 0x20AC as 20ac, so the codes can be joined without
    // separators. The cast to unsigned short keeps the number within four digits.
    std::snprintf(digits, sizeof digits, "%04x", static_cast<unsigned>(static_cast<unsigned short>(text[i])));
    hex += digits;
  }
  // The size, -16 and 0, repeats the one in SetUp; if either changes alone, the two sides compare
  // glyphs of different sizes.
  oracle.Input(std::string("face ") + DejaVu + " -16 0 65536 0 0 65536\nrun " + std::to_string(W) + " " +
               std::to_string(H) + " " + hex + "\n");
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::istringstream out(oracle.Output());
  std::string word, bytes;
  // Five leading words are read and dropped; the sixth is the coverage, two hex digits a pixel,
  // row by row. For 160 by 24 that makes 7680 characters, checked before substr cuts it into
  // pairs.
  out >> word >> word >> word >> word >> word >> bytes;
  ASSERT_EQ(bytes.size(), static_cast<std::size_t>(2 * W * H));
  std::vector<unsigned char> coverage(W * H);
  for (int i = 0; i < W * H; ++i)
    coverage[i] = static_cast<unsigned char>(std::stoi(bytes.substr(2 * i, 2), nullptr, 16));

  // The target is opaque so that its premultiplied form loses nothing and differences come from
  // the compositing alone. Red runs along x and green along y, each from 0 to 255.
  auto opaque = [](int x, int y) {
    return MColor(static_cast<unsigned char>(x * 255 / (W - 1)), static_cast<unsigned char>(y * 255 / (H - 1)),
                  static_cast<unsigned char>((x * 7 + y * 13) & 255), 255);
  };
  struct Check
  {
    MColorOp::Enum op;
    cairo_operator_t cairo;
  };
  for (Check const check : {Check{MColorOp::AlphaBlend, CAIRO_OPERATOR_OVER}, Check{MColorOp::Add, CAIRO_OPERATOR_ADD}})
    for (MColor colour : {MColor(255, 255, 255, 255), MColor(200, 30, 90, 255), MColor(10, 240, 60, 160)})
    {
      SCOPED_TRACE(std::to_string(check.op) + " alpha " + std::to_string(colour.A));
      MBitmap ours(MVector2DT<int>(W, H));
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          ours.GetPixels()[y * W + x] = opaque(x, y);
      MDrawerToMBitmap drawer(ours);
      // Bit 16 keeps the text on a single line, matching the single run that the oracle places.
      drawer.AlignedTextOutCore(font, MRectT<int>(0, 0, W - 1, H - 1), text, MSet<char>::FromBits(16), colour,
                                check.op);

      cairo_surface_t* dst = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, W, H);
      cairo_surface_t* mask = cairo_image_surface_create(CAIRO_FORMAT_A8, W, H);
      // Cairo chooses the row length in bytes, so rows are stepped by its stride and not by W.
      int const ds = cairo_image_surface_get_stride(dst), ms = cairo_image_surface_get_stride(mask);
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
          reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(dst) + y * ds)[x] = Word(opaque(x, y));
          cairo_image_surface_get_data(mask)[y * ms + x] = coverage[y * W + x];
        }
      // Cairo has to be told that the pixels were written behind its back before it draws, and
      // flushed further down before they are read directly.
      cairo_surface_mark_dirty(dst);
      cairo_surface_mark_dirty(mask);
      cairo_t* cr = cairo_create(dst);
      cairo_set_operator(cr, check.cairo);
      cairo_set_source_rgba(cr, colour.R / 255.0, colour.G / 255.0, colour.B / 255.0, colour.A / 255.0);
      cairo_mask_surface(cr, mask, 0, 0);
      cairo_destroy(cr);
      cairo_surface_flush(dst);
      int worst = 0;
      // Starts as an inverted box: if no pixel changes, right minus left is -1 - 160 = -161 and
      // the width check below fails.
      int inkLeft = W, inkRight = -1, inkTop = H, inkBottom = -1;
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
        {
          MColor const t = FromWord(reinterpret_cast<std::uint32_t*>(cairo_image_surface_get_data(dst) + y * ds)[x]);
          MColor const o = ours.GetPixels()[y * W + x];
          int const e = std::max({std::abs(o.R - t.R), std::abs(o.G - t.G), std::abs(o.B - t.B), std::abs(o.A - t.A)});
          bool const full = colour.A == 255 && coverage[y * W + x] == 255;
          EXPECT_LE(e, full ? 1 : 3) << "at " << x << "," << y;
          worst = std::max(worst, e);
          // Ink is any pixel that differs from the background, so a glyph pixel that happens to
          // give the background's colour does not count.
          if (!(o == opaque(x, y)))
          {
            inkLeft = std::min(inkLeft, x);
            inkRight = std::max(inkRight, x);
            inkTop = std::min(inkTop, y);
            inkBottom = std::max(inkBottom, y);
          }
        }
      cairo_surface_destroy(mask);
      cairo_surface_destroy(dst);
      RecordProperty("worst", worst);
      // Ink in the expected box: the run's width and the line.
      EXPECT_GE(inkLeft, 0);
      EXPECT_LE(inkRight, font.GetTextWidth(text) + 1);
      EXPECT_GT(inkRight - inkLeft, 80);
      EXPECT_GE(inkTop, 0);
      // The line starts at row 0, so its last row is the line height less one; ink below it would
      // mean a misplaced baseline.
      EXPECT_LE(inkBottom, P().GetLineHeight() - 1);
    }
}
