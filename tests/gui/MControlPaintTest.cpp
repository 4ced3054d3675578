// Initialisation, layout application, sizes, invalidation and painting of controls on the headless window system.

#include "gui/support/MGuiTestBed.h"

#include "gui/MDrawer.h"
#include "gui/opengl/MDrawerOpenGL.h"
#include "gui/MRenderer.h"
#include "gui/controls/MWindows.h"
#include "kernel/system/MException.h"
#include "support/MPythonOracle.h"
#include "support/MTemporaryFolder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <utility>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

namespace
{
  // Narrows each character to char on its own, which suffices here because the results are
  // compared with plain ASCII literals.
  std::string Text(MStringT<60> const& s)
  {
    std::string out;
    for (int i = 0; i < s.GetLength(); ++i)
      out += static_cast<char>(s[i]);
    return out;
  }

  /// A control at a fixed place and size that counts its paints and may throw from Paint.
  struct Box : MControl
  {
    // The rectangle is inclusive at both ends, hence the + 1: (100, 50, 199, 149) gives position
    // (100, 50) and size 100 × 100. Coordinates are relative to the parent, so a box inside
    // another box adds both offsets in the window. The type also decides the colour that
    // MTestStyle paints under the control, which is how the pixel checks tell controls apart.
    Box(MControl& parent, char const* id, MRectT<int> r, int type) : MControl(parent, MStringT<60>(id))
    {
      SetPosition({r.left, r.top});
      SetSize({r.right - r.left + 1, r.bottom - r.top + 1});
      ControlType = type;
    }
    void Paint(MDrawer&) override
    {
      // Counted before any throw, so a paint that fails still shows up in the count.
      ++paints;
      if (throwWhat == 1)
        throw MException(MStringT<60>(), MStringT<60>("quiet"), 0);
      if (throwWhat == 2)
        throw std::runtime_error("loud");
    }
    int paints = 0;
    // Chooses how Paint ends: 0 returns normally, 1 throws an MException, 2 throws a
    // std::runtime_error. The two kinds are reported differently.
    int throwWhat = 0;
  };

  // Filled by Record, which is installed by address as a free function and so has no object to
  // keep its results in. The vector lives for the whole test program, so a test must clear it
  // before it installs the hook.
  std::vector<std::string> Reports;
  void Record(MStringT<60> const& report) { Reports.push_back(Text(report)); }
}

// Builds the window by hand instead of through MakeWindow, so that the state between
// CreateSystemWindow and FirstInitialize can be checked. The system window must exist first for
// its new position to be readable back from the window system.
TEST(MControlPaint, FirstInitializeCentresTheWindowAndMakesItAWindow)
{
  MGuiTestBed bed;
  auto window = std::make_unique<MControl>(bed.Root(), MStringT<60>("W"));
  window->ControlType = 14; // "knob"
  window->SetConstantSize({400, 300});
  window->CreateSystemWindow();
  EXPECT_TRUE(window->HasSystemWindow());
  EXPECT_NE(window->Tags.Find(MWindowSystemCocoa::RecordTag), nullptr);
  window->FirstInitialize();
  // Centring halves what is left up to the last screen pixel and rounds down: (1919 - 400) / 2 =
  // 759 and (1079 - 300) / 2 = 389.
  EXPECT_EQ(window->GetPosition(), (MVector2DT<int>(759, 389)));
  // The system rectangle is inclusive: 759 + 400 - 1 = 1158 and 389 + 300 - 1 = 688.
  EXPECT_EQ(bed.System.GetPositionAndSize(*window), (MRectT<int>(759, 389, 1158, 688)));
  EXPECT_EQ(window->ControlType, 2) << "a knob window becomes a window";
  EXPECT_TRUE(window->GetFlag(MControl::Flag::WindowInitialized));
  EXPECT_FALSE(window->GetFlag2(MControl::Flag2::MoveToScreenCenter)) << "centred once";
  EXPECT_FALSE(window->GetFlag(MControl::Flag::FirstInitializing));
  EXPECT_EQ(window->GetVisibleRect(), (MRectT<int>(0, 0, 399, 299)));
  EXPECT_EQ(window->GetNext(), window.get()) << "the chain is a ring of one";

  // Destroying the window removes its system window.
  auto id = MWindowSystemCocoa::GetSystemWindow(*window);
  // The id was fetched beforehand because the lookup goes through the control, which is gone after
  // the reset. The backend is then asked by id alone.
  window.reset();
  EXPECT_EQ(bed.Backend.GetWindow(id), nullptr);
  EXPECT_TRUE(MWindows::Instance->GetWindows().empty());
}

TEST(MControlPaint, LayoutItselfPlacesInsideTheRectangle)
{
  MControl root;
  MControl window(root, MStringT<60>("W"));
  auto* c = new MControl(window, MStringT<60>("C"));
  // Keep-ratio: 100 × 50 into 300 × 300 gives 300 × 150, centred vertically.
  c->SetFlag(18, true);
  c->SetFlag(19, true);
  c->SetMinimalSize({100, 50});
  // The width allows a factor of 300 / 100 = 3 and the height 300 / 50 = 6. The smaller one wins,
  // giving 300 × 150. The top is (299 - 150) / 2 = 74, rounded down, not 75.
  c->LayoutItself(MRectT<int>(0, 0, 299, 299));
  EXPECT_EQ(c->GetSize(), (MVector2DT<int>(300, 150)));
  EXPECT_EQ(c->GetPosition(), (MVector2DT<int>(0, 74)));

  // Every row lays a 10 × 20 control into 300 × 200 with a border of 2 at the sides and 1 above
  // and below. Right-aligned, the last usable column is 297, so x = 297 - 10 + 1 = 288; at the
  // bottom, y = 198 - 20 + 1 = 179. Centred, x = (300 - 10) / 2 = 145 and y = (200 - 20) / 2 = 90.
  // A ratio of 100 takes the full inner extent, 300 - 4 = 296 or 200 - 2 = 198, and a ratio of 0
  // keeps the control's own size.
  struct Case
  {
    int Placement;
    MVector2DT<int> Ratio;
    MVector2DT<int> Position, Size;
  } cases[] = {
      {10, {0, 0}, {288, 179}, {10, 20}},   // right, bottom, inside the border of (2, 1)
      {5, {0, 0}, {2, 1}, {10, 20}},        // left, top
      {0, {0, 0}, {145, 90}, {10, 20}},     // centred
      {10, {100, 0}, {2, 179}, {296, 20}},  // fills the width
      {10, {0, 100}, {288, 1}, {10, 198}},  // fills the height
      {16, {0, 0}, {2, 1}, {296, 198}},     // placement 16 fills
  };
  for (Case const& k : cases)
  {
    auto* d = new MControl(window, MStringT<60>("D"));
    d->LayoutBorder = {2, 1};
    d->InitializeState();
    d->Placement = k.Placement;
    d->LayoutRatio = k.Ratio;
    d->SetSize({10, 20});
    // Each row gets a fresh control, so no size or position of an earlier row can leak into the
    // next.
    d->LayoutItself(MRectT<int>(0, 0, 299, 199));
    EXPECT_EQ(d->GetPosition(), k.Position) << k.Placement << ' ' << k.Ratio.x << ' ' << k.Ratio.y;
    EXPECT_EQ(d->GetSize(), k.Size) << k.Placement << ' ' << k.Ratio.x << ' ' << k.Ratio.y;
  }
}

TEST(MControlPaint, LayoutAtTheEndsOfIntSaturates)
{
  MControl root;
  MControl window(root, MStringT<60>("W"));
  // The target rectangle spans 2^32 pixels per axis, more than an int can hold, so a filled size
  // stops at INT_MAX. Centring still has to use the true extent: INT_MIN + (2^32 - 10) / 2 = -5
  // for the width of 10, and -10 for the height of 20. In the third row the left edge plus the
  // border is INT_MIN + INT_MAX = -1.
  struct Case
  {
    int Placement;
    MVector2DT<int> Ratio, Border;
    MVector2DT<int> Position, Size;
  } cases[] = {
      {10, {100, 100}, {0, 0}, {INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}},   // fills 2^32 pixels
      {0, {0, 0}, {0, 0}, {-5, -10}, {10, 20}},                            // centred on the whole range
      {5, {0, 0}, {INT_MAX, INT_MAX}, {-1, -1}, {10, 20}},                 // left, top, past a border of INT_MAX
      {16, {0, 0}, {1, 1}, {INT_MIN + 1, INT_MIN + 1}, {INT_MAX, INT_MAX}}, // placement 16 fills
  };
  for (Case const& k : cases)
  {
    auto* d = new MControl(window, MStringT<60>("D"));
    d->LayoutBorder = k.Border;
    d->InitializeState();
    d->Placement = k.Placement;
    d->LayoutRatio = k.Ratio;
    d->SetSize({10, 20});
    d->LayoutItself(MRectT<int>(INT_MIN, INT_MIN, INT_MAX, INT_MAX));
    EXPECT_EQ(d->GetPosition(), k.Position) << k.Placement << ' ' << k.Border.x;
    EXPECT_EQ(d->GetSize(), k.Size) << k.Placement << ' ' << k.Border.x;
  }
}

TEST(MControlPaint, WindowSizesAreCutToTheScreenUnlessAllowed)
{
  MGuiTestBed bed;
  auto window = bed.MakeWindow({400, 300});
  window->SetSize({3000, 2000});
  EXPECT_EQ(window->GetSize(), (MVector2DT<int>(1920, 1080)));
  // Reads the size back from the window system, inclusive edges again, to show that the native
  // window was cut along with the control.
  EXPECT_EQ(bed.System.GetPositionAndSize(*window).right - bed.System.GetPositionAndSize(*window).left + 1, 1920);
  // A static switch that applies to every window, so it is put back straight after the one call
  // that needs it. The size set meanwhile stays: switching the limit on again does not shrink the
  // window.
  MWindows::AllowWindowsBiggerThanScreen = true;
  window->SetSize({3000, 2000});
  MWindows::AllowWindowsBiggerThanScreen = false;
  EXPECT_EQ(window->GetSize(), (MVector2DT<int>(3000, 2000)));
}

TEST(MControlPaint, DPIChangedScalesTheSize)
{
  MControl root;
  MControl window(root, MStringT<60>("W"));
  // The size is multiplied by To / From and the fraction dropped: 101 × 1.5 = 151.5 becomes 151,
  // 51 × 1.5 = 76.5 becomes 76, and 101 / 2 = 50.5 becomes 50. A factor that is zero or infinite
  // on either side of the change leaves the size as it was.
  struct Case
  {
    double From, To;
    MVector2DT<int> Size, Expected;
  } cases[] = {
      {1.0, 2.0, {101, 51}, {202, 102}},
      {1.0, 1.5, {101, 51}, {151, 76}},
      {2.0, 1.0, {101, 51}, {50, 25}},
      {1.0, 0.0, {101, 51}, {101, 51}},                        // not positive: ignored
      {1.0, std::numeric_limits<double>::infinity(), {101, 51}, {101, 51}},
      {0.0, 2.0, {101, 51}, {101, 51}},
      {1.0, 1e12, {101, 51}, {2147483647, 2147483647}},        // saturates
  };
  for (Case const& c : cases)
  {
    // The same window serves all rows, so its size must be set anew before each change; otherwise
    // the factors would pile up.
    window.SetSize(c.Size);
    window.DPIChanged(c.From, c.To);
    EXPECT_EQ(window.GetSize(), c.Expected) << c.From << " -> " << c.To;
  }
}

TEST(MControlPaint, TheRendererRecordsPendingAreasAndMarksTheWindow)
{
  MGuiTestBed bed;
  auto window = bed.MakeWindow({400, 300});
  auto* box = new Box(*window, "Box", MRectT<int>(100, 50, 199, 149), 8);
  window->InitializeAllControls();
  ASSERT_EQ(box->GetAbsoluteOrigin(), (MVector2DT<int>(100, 50)));
  window->AcquireRepaintRectangle(nullptr); // clears what the first initialisation left pending
  // Gives the box a known pending area and the window an empty one, so that what is read
  // afterwards comes from the InvalidateControl calls alone.
  box->SetPendingRect(MRectT<int>(0, 0, 9, 9), true);
  window->SetPendingRect(MRectT<int>(), false);
  auto* renderer = window->GetRenderer();
  ASSERT_NE(renderer, nullptr);
  // False means that nothing was added: (2, 2, 9, 9) lies wholly within the pending (0, 0, 9, 9).
  EXPECT_FALSE(renderer->InvalidateControl(*box, MRectT<int>(2, 2, 9, 9))) << "inside the pending area";
  EXPECT_TRUE(renderer->InvalidateControl(*box, MRectT<int>(5, 5, 20, 20)));
  // The pending area is one bounding rectangle, kept in the control's own coordinates: (0, 0, 9,
  // 9) joined with (5, 5, 20, 20) gives (0, 0, 20, 20).
  EXPECT_EQ(box->GetPendingRect(), (MRectT<int>(0, 0, 20, 20)));
  // The window receives only the newly added rectangle, not the box's joined one, moved by the
  // box's origin: 100 + 5 = 105 and 50 + 5 = 55, up to 120 and 70.
  EXPECT_EQ(window->GetPendingRect(), (MRectT<int>(105, 55, 120, 70)));
  EXPECT_TRUE(window->IsPending());
  // A window cut: the part beyond the window's visible rectangle is dropped.
  EXPECT_TRUE(renderer->InvalidateControl(*box, MRectT<int>(290, 240, 320, 280)));
  // In window coordinates the request is (390, 290, 420, 330), cut to (390, 290, 399, 299) and
  // then joined with (105, 55, 120, 70). The box is only 100 × 100, so the rectangle is cut by the
  // window here and not by the box.
  EXPECT_EQ(window->GetPendingRect(), (MRectT<int>(105, 55, 399, 299)));
}

TEST(MControlPaint, AbsoluteOriginsNearTheEndsOfIntSaturate)
{
  MGuiTestBed bed;
  auto window = bed.MakeWindow({400, 300});
  auto* outer = new Box(*window, "Outer", MRectT<int>(2000000000, -2000000000, 2000000009, -1999999991), 8);
  auto* inner = new Box(*outer, "Inner", MRectT<int>(2000000000, -2000000000, 2000000009, -1999999991), 8);
  window->InitializeAllControls();
  EXPECT_EQ(outer->GetAbsoluteOrigin(), (MVector2DT<int>(2000000000, -2000000000)));
  // The true sums are 4000000000 and -4000000000, outside the range of int. They stop at its ends
  // instead of wrapping to the opposite sign.
  EXPECT_EQ(inner->GetAbsoluteOrigin(), (MVector2DT<int>(INT_MAX, INT_MIN)));
}

// Compares every pixel of a small scene, then repaints one control and checks both the pixels and
// the number of paints. The first full paint is needed as a base: the second may leave everything
// outside the button untouched.
TEST(MControlPaint, SolidColourSceneIsExactAndRepaintsOnlyWhatChanged)
{
  MGuiTestBed bed;
  auto window = bed.MakeWindow({64, 48});
  auto* panel = new Box(*window, "Panel", MRectT<int>(4, 4, 35, 27), 3);
  auto* button = new Box(*panel, "Button", MRectT<int>(2, 3, 11, 8), 8);
  auto* hidden = new Box(*window, "Hidden", MRectT<int>(40, 30, 50, 40), 10);
  auto* empty = new Box(*window, "Empty", MRectT<int>(40, 4, 50, 10), 0);
  auto* collapsed = new Box(*window, "Collapsed", MRectT<int>(52, 30, 60, 40), 17);
  hidden->SetVisible(0);
  collapsed->SetCollapsedValue(1);
  collapsed->SetSize({9, 11});
  window->InitializeAllControls();
  window->Invalidate();
  bed.Paint(*window);

  std::vector<MColor> pixels = bed.Snapshot(*window);
  // Tests the innermost control first, since the button covers part of the panel. The button's (2,
  // 3) inside the panel at (4, 4) is (6, 7) in the window, and its 10 × 6 pixels end at (15, 12).
  auto expected = [&](int x, int y) {
    if (x >= 6 && x <= 15 && y >= 7 && y <= 12)
      return MTestStyle::ColorOf(8);
    if (x >= 4 && x <= 35 && y >= 4 && y <= 27)
      return MTestStyle::ColorOf(3);
    return MTestStyle::ColorOf(2);
  };
  // Mismatches are counted and checked once, so a broken scene gives one failure instead of up to
  // 64 × 48 = 3072. The snapshot is stored row by row.
  int wrong = 0;
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x)
      wrong += !(pixels[std::size_t(y * 64 + x)] == expected(x, y));
  EXPECT_EQ(wrong, 0) << "the invisible, empty-type and collapsed (0 high) controls paint nothing";
  EXPECT_EQ(hidden->paints, 0);
  EXPECT_EQ(empty->paints, 0);
  EXPECT_EQ(button->paints, 1);
  EXPECT_EQ(panel->paints, 1);

  // Only the button is invalidated: the panel repaints under it, nothing else.
  int const panelPaints = panel->paints;
  // Reset so that the count checked below belongs to the second paint alone.
  bed.Style.Backgrounds = 0;
  // A new type means a new colour, so pixels left over from the first paint cannot pass for a
  // repaint.
  button->ControlType = 10;
  button->Invalidate();
  bed.Paint(*window);
  EXPECT_EQ(bed.Pixel(*window, 6, 7), MTestStyle::ColorOf(10));
  EXPECT_EQ(bed.Pixel(*window, 15, 12), MTestStyle::ColorOf(10));
  // The first column to the right of the button, which must still show the panel.
  EXPECT_EQ(bed.Pixel(*window, 16, 12), MTestStyle::ColorOf(3));
  EXPECT_EQ(panel->paints, panelPaints + 1);
  EXPECT_EQ(bed.Style.Backgrounds, 3) << "window, panel and button";

  // A collapsed control with a height gets its background, never its Paint.
  EXPECT_EQ(collapsed->paints, 0);
}

// Each operation gets its own 12 × 12 tile in one row. The expected colours come from a numpy
// script built alongside the tiles, so the drawer is checked against independent arithmetic and
// not against a copy of its own formula.
TEST(MControlPaint, ControlsPaintEveryArithmeticColourOperationOverTheirBackgroundAsNumpyComputesIt)
{
  /// Fills its whole rectangle in one colour with one operation over the background the style painted.
  struct Filler : Box
  {
    // The type 5 + i gives each tile its own background colour from the style. The script must use
    // the same 5 + i for its b, or both sides would start from different colours.
    Filler(MControl& parent, int i, MColor color, MColorOp::Enum op)
        : Box(parent, "Filler", MRectT<int>(i * 12, 0, i * 12 + 11, 11), 5 + i), color(color), op(op)
    {
    }
    // The rectangle is in the control's own coordinates, so it is the same for every tile whatever
    // its place in the window.
    void Paint(MDrawer& drawer) override { drawer.FillRectangle(MRectT<int>(0, 0, 11, 11), color, op); }
    MColor color;
    MColorOp::Enum op;
  };
  // The numpy text is pasted into the script as it stands. Add and Subtract widen b to int first
  // because uint8 arithmetic wraps: 200 + 100 would become 44 before np.clip could limit it to
  // 255.
  struct Case
  {
    MColorOp::Enum op;
    char const* numpy; // of background b and colour c, both uint8 RGB arrays
  };
  Case const cases[] = {
      {MColorOp::Add, "np.clip(b.astype(int) + c, 0, 255)"},
      {MColorOp::Subtract, "np.clip(b.astype(int) - c, 0, 255)"},
      {MColorOp::Min, "np.minimum(b, c)"},
      {MColorOp::Max, "np.maximum(b, c)"},
      {MColorOp::Invert, "255 - b"},
      {MColorOp::Copy, "c"},
  };
  MColor const colors[] = {MColor(200, 30, 90, 255), MColor(17, 240, 128, 255), MColor(99, 99, 250, 255),
                           MColor(0, 255, 1, 255), MColor(12, 34, 56, 255), MColor(250, 128, 3, 255)};
  constexpr int n = int(std::size(cases));
  MGuiTestBed bed;
  auto window = bed.MakeWindow({n * 12, 12});
  // The script prints one line of the form "R G B" per tile, in tile order, so line i of the
  // output belongs to tile i.
  std::string script = "import numpy as np\nrows = []\n";
  for (int i = 0; i < n; ++i)
  {
    new Filler(*window, i, colors[i], cases[i].op);
    MColor const b = MTestStyle::ColorOf(5 + i);
    script += "b = np.array([" + std::to_string(b.R) + "," + std::to_string(b.G) + "," + std::to_string(b.B) +
              "], dtype=np.uint8)\nc = np.array([" + std::to_string(colors[i].R) + "," +
              std::to_string(colors[i].G) + "," + std::to_string(colors[i].B) + "], dtype=np.uint8)\n" +
              "rows.append(' '.join(str(int(v)) for v in " + cases[i].numpy + "))\n";
  }
  script += "print('\\n'.join(rows))\n";
  window->InitializeAllControls();
  window->Invalidate();
  bed.Paint(*window);

  // A missing interpreter fails this test; the screenshot test further down skips in that case.
  ASSERT_TRUE(MPythonOracle::IsConfigured());
  MPythonOracle oracle = MPythonOracle::Inline(script);
  ASSERT_TRUE(oracle.Run()) << oracle.Error();
  std::string const output = oracle.Output();
  // Start of the current output line. It moves just past each newline, so the lines are taken in
  // step with the tiles.
  std::size_t at = 0;
  for (int i = 0; i < n; ++i)
  {
    std::size_t const end = output.find('\n', at);
    std::string const want = output.substr(at, end - at);
    at = end + 1;
    int wrong = 0;
    std::string got;
    for (int y = 0; y < 12; ++y)
      for (int x = i * 12; x < i * 12 + 12; ++x)
      {
        MColor const p = bed.Pixel(*window, x, y);
        std::string const text = std::to_string(p.R) + " " + std::to_string(p.G) + " " + std::to_string(p.B);
        // All 144 pixels of a tile are compared as text in the script's own format, and only the
        // first pixel's value is kept for the failure message.
        if (text != want)
          ++wrong;
        if (x == i * 12 && y == 0)
          got = text;
      }
    EXPECT_EQ(wrong, 0) << "operation " << int(cases[i].op) << ": numpy " << want << ", drawn " << got;
  }
}

TEST(MControlPaint, CollapsedControlsPaintTheBackgroundOnly)
{
  // Supplies a collapsed size that still has a height, so that something of the collapsed control
  // remains to be seen.
  struct CollapsingStyle : MTestStyle
  {
    MVector2DT<int> GetCollapsedControlSize(MControl&) override { return {9, 4}; }
  };
  MGuiTestBed bed;
  // Declared before the window, and therefore destroyed after it: the window refers to this style
  // until its own end.
  CollapsingStyle style;
  auto window = bed.MakeWindow({64, 48});
  window->SetStyle(&style);
  auto* c = new Box(*window, "Collapsed", MRectT<int>(10, 10, 18, 20), 17);
  c->SetCollapsedValue(1);
  window->InitializeAllControls();
  window->Invalidate();
  bed.Paint(*window);
  EXPECT_EQ(c->paints, 0);
  EXPECT_EQ(bed.Pixel(*window, 10, 10), MTestStyle::ColorOf(17));
  EXPECT_EQ(bed.Pixel(*window, 10, 13), MTestStyle::ColorOf(17));
  // The box is 11 high but collapses to 4, covering rows 10 to 13. Row 14 already shows the
  // window's colour.
  EXPECT_EQ(bed.Pixel(*window, 10, 14), MTestStyle::ColorOf(2)) << "the collapsed height is 4";
}

TEST(MControlPaint, ExceptionsFromPaintAreSwallowedAndReported)
{
  MGuiTestBed bed;
  auto window = bed.MakeWindow({32, 32});
  auto* box = new Box(*window, "Box", MRectT<int>(0, 0, 9, 9), 8);
  window->InitializeAllControls();
  Reports.clear();
  // The hook is global, so the previous one is kept and put back after the last paint. That
  // happens before ASSERT_EQ, which would leave the function on failure and skip the restoring.
  MFatalExceptionHook previous = MSetFatalExceptionHook(&Record);
  box->throwWhat = 1;
  window->Invalidate();
  bed.Paint(*window);
  EXPECT_TRUE(Reports.empty()) << "an MException is quiet";
  box->throwWhat = 2;
  window->Invalidate();
  bed.Paint(*window);
  MSetFatalExceptionHook(previous);
  ASSERT_EQ(Reports.size(), 1u);
  EXPECT_EQ(Reports[0], "SYSTEM EXCEPTION! MControl::PerformPaintDispatch");
  // Both paints reached the box, so the first exception did not keep the control from being
  // painted again.
  EXPECT_EQ(box->paints, 2);
}

TEST(MControlPaint, InvalidationNeedsAVisibleControlOfAnInitialisedSystemWindow)
{
  MGuiTestBed bed;
  // This control never gets a system window, so even after FirstInitialize an Invalidate leaves no
  // trace.
  MControl plain(bed.Root(), MStringT<60>("NoSystemWindow"));
  plain.SetConstantSize({50, 50});
  plain.FirstInitialize();
  plain.Invalidate();
  EXPECT_FALSE(plain.IsWindowInvalid());

  auto window = bed.MakeWindow({100, 100});
  auto* box = new Box(*window, "Box", MRectT<int>(10, 20, 29, 39), 8);
  window->InitializeAllControls();
  bed.Paint(*window); // the new buffer and the first initialisation's area
  box->SetVisible(0);
  box->Invalidate();
  EXPECT_FALSE(window->IsWindowInvalid());
  box->SetVisible(1);
  window->InitializeAllControls();
  // Hands over whatever is still marked, so that the rectangles checked next start from an empty
  // area.
  window->PerformInvalidate();
  box->Invalidate(MRectT<int>(0, 0, 4, 4));
  EXPECT_TRUE(window->IsWindowInvalid());
  // The box's 0 to 4 becomes 10 to 14 and 20 to 24 in the window, and the far edges are then moved
  // on by one to 15 and 25.
  EXPECT_EQ(window->GetWindowInvalidRect(), (MRectT<int>(10, 20, 15, 25))) << "one pixel beyond, window coordinates";
  box->Invalidate(MRectT<int>(15, 15, 40, 40)); // cut to the visible rectangle
  // The box is 20 × 20, so 15 to 40 is cut to 15 to 19. That gives far edges of 10 + 19 + 1 = 30
  // and 20 + 19 + 1 = 40, joined with the earlier area.
  EXPECT_EQ(window->GetWindowInvalidRect(), (MRectT<int>(10, 20, 30, 40)));
  bed.Calls.clear();
  window->PerformInvalidate();
  // The backend receives inclusive edges, so the 30 and 40 of the window's own rectangle arrive as
  // 29 and 39. Two invalidations end in a single backend call.
  EXPECT_EQ(bed.Backend.GetDirtyRect(MWindowSystemCocoa::GetSystemWindow(*window)),
            (MPlatform::Rect{10, 20, 29, 39}));
  EXPECT_EQ(bed.Calls, (std::vector<std::string>{"Invalidate"}));
  EXPECT_FALSE(window->IsWindowInvalid());
}

TEST(MControlPaint, TheGUITimerRepaintsAnInvalidatedWindowAtItsNextTick)
{
  MGuiTestBed bed;
  auto window = bed.MakeWindow({40, 30});
  auto* box = new Box(*window, "Box", MRectT<int>(5, 5, 14, 14), 8);
  window->InitializeAllControls();
  MWindows::Instance->StartGUITimer();
  bed.AdvanceTime(25);
  // Taken as a base because the first tick is only required to paint at least once. The later
  // checks are relative to it.
  int const paints = box->paints;
  EXPECT_GE(paints, 1) << "the first tick paints what the first initialisation invalidated";
  box->ControlType = 12;
  box->Invalidate();
  // The timer fires every 25 steps, so 24 stop just short of the next tick and the single step
  // after them reaches it.
  bed.AdvanceTime(24);
  EXPECT_EQ(box->paints, paints) << "not before the next tick";
  bed.AdvanceTime(1);
  EXPECT_EQ(box->paints, paints + 1);
  EXPECT_EQ(bed.Pixel(*window, 5, 5), MTestStyle::ColorOf(12));
  // Four more ticks pass with nothing marked invalid.
  bed.AdvanceTime(100);
  EXPECT_EQ(box->paints, paints + 1) << "an idle tick paints nothing";
  MWindows::Instance->StopGUITimer();
}

TEST(MControlPaint, DeferredInvalidationsRunOnceInQueueOrderAtTheNextTickAndSkipDestroyedControls)
{
  MGuiTestBed bed;
  auto window = bed.MakeWindow({60, 30});
  std::vector<std::string> order;
  /// Logs its Invalidate calls; may destroy a sibling from there.
  struct Logger : Box
  {
    Logger(MControl& parent, char const* id, std::vector<std::string>& log)
        : Box(parent, id, MRectT<int>(0, 0, 9, 9), 8), log(log), name(id)
    {
    }
    // Runs from inside the queue's own loop over the deferred controls, so deleting the victim
    // here changes the queue while it is being worked through. std::exchange clears the pointer
    // before the delete, so a later call cannot delete the same control twice.
    void Invalidate() override
    {
      log.push_back(name);
      if (victim)
        delete std::exchange(victim, nullptr);
      Box::Invalidate();
    }
    // One log shared by all loggers, which is what makes the order between different controls
    // visible.
    std::vector<std::string>& log;
    std::string name;
    // A sibling to destroy on the next Invalidate, or null for none.
    MControl* victim = nullptr;
  };
  auto* a = new Logger(*window, "A", order);
  auto* b = new Logger(*window, "B", order);
  auto* c = new Logger(*window, "C", order);
  auto* d = new Logger(*window, "D", order);
  window->InitializeAllControls();
  MWindows& gui = *MWindows::Instance;
  // Drops anything logged during the initialisation.
  order.clear();

  gui.InvalidateDeferred(*c);
  gui.InvalidateDeferred(*a);
  // C is already queued, so this call neither adds a second entry nor moves the first: the tick
  // runs C and then A.
  gui.InvalidateDeferred(*c);
  EXPECT_TRUE(c->GetFlag(MControl::Flag::InWindowsControlList));
  EXPECT_TRUE(order.empty()) << "nothing before the tick";
  // Called directly, so the test needs neither a started timer nor any passing of time.
  gui.OnTimer();
  EXPECT_EQ(order, (std::vector<std::string>{"C", "A"})) << "queue order, once each";
  EXPECT_FALSE(c->GetFlag(MControl::Flag::InWindowsControlList));
  EXPECT_FALSE(gui.IsInvalidationDeferred(*a));
  order.clear();
  gui.OnTimer();
  EXPECT_TRUE(order.empty()) << "an idle tick invalidates nothing";

  // A queued control destroyed before the tick leaves the queue; one destroyed by an earlier entry's Invalidate
  // during the tick is skipped.
  gui.InvalidateDeferred(*b);
  gui.InvalidateDeferred(*a);
  gui.InvalidateDeferred(*d);
  // The queue now holds B, A, D. B is deleted before the tick, A runs and deletes D, and D's entry
  // must then be passed over without touching the freed control. Only A is logged, and A and C are
  // the two children left.
  a->victim = d;
  delete b;
  gui.OnTimer();
  EXPECT_EQ(order, (std::vector<std::string>{"A"}));
  EXPECT_EQ(window->GetChildCount(), 2);
  order.clear();
  gui.InvalidateDeferred(*c);
  gui.OnTimer();
  EXPECT_EQ(order, (std::vector<std::string>{"C"})) << "the queue works on after the skipped entries";
}

TEST(MControlPaint, WindowSystemAnswersForTheHeadlessScreen)
{
  MGuiTestBed bed;
  EXPECT_EQ(bed.System.GetCapabilities(), 3);
  EXPECT_EQ(bed.System.GetScreenRect(nullptr), (MRectT<int>(0, 0, 1919, 1079)));
  // The second screen covers 2560 × 1440 pixels at a factor of 2.0. The first keeps the size it
  // had by default.
  bed.Backend.SetScreens({MPlatform::Screen{{0, 0, 1919, 1079}, 1.0}, MPlatform::Screen{{1920, 0, 4479, 1439}, 2.0}});
  // Any point on the second screen would do: it only selects the screen. The rectangle returned
  // keeps the left edge of 1920 and ends at 1920 + 1280 - 1 = 3199.
  MVector2DT<int> onSecond(2000, 100);
  // Screen rectangles are points times the global factor, read at the start (1 here): the second screen is 1280
  // × 720 points.
  EXPECT_EQ(bed.System.GetScreenRect(&onSecond), (MRectT<int>(1920, 0, 3199, 719)));
  auto window = bed.MakeWindow({200, 100});
  EXPECT_EQ(bed.System.GetDPIFactor(*window), 1.0);
  // The position decides which screen the window belongs to, so moving it to x = 2100 changes its
  // factor from 1.0 to 2.0.
  bed.System.SetPosition(*window, {2100, 300});
  EXPECT_EQ(bed.System.GetDPIFactor(*window), 2.0);
  EXPECT_EQ(window->GetScreenSizeDPI(), (MVector2DT<int>(1280, 720)));
  bed.Backend.SetPointer(2110, 320);
  bed.Backend.SetButtons(0x04);
  // The pointer relative to the window: 2110 - 2100 = 10 and 320 - 300 = 20.
  EXPECT_EQ(bed.System.GetWindowMouseCursorPos(*window), (MVector2DT<int>(10, 20)));
  EXPECT_EQ(bed.System.GetButtons(), 0x04u);
  MControl none(bed.Root(), MStringT<60>("None"));
  EXPECT_EQ(bed.System.GetDrawer(none), nullptr) << "no system window: nothing";
  EXPECT_EQ(bed.System.GetWindowMouseCursorPos(none), (MVector2DT<int>()));
  EXPECT_FALSE(bed.System.IsVisible(none));
}

TEST(MControlPaint, StyleConversionsAndMetrics)
{
  MBaseStyle style;
  EXPECT_EQ(style.GetMetrics(MStyleMetrics::DefLayoutSpace), 1);
  EXPECT_EQ(style.GetMetrics(MStyleMetrics::DefGridLayoutSpace), 8);
  // Halves round to the even neighbour: 1.5 becomes 2, 4.5 becomes 4, 7.5 becomes 8 and 2.5
  // becomes 2. A factor as close to 1 as 1.005 leaves 1000 alone where the plain product would be
  // 1005. A product too large for int stops at 2147483647.
  struct Case
  {
    double Factor;
    int Value, Expected;
  } cases[] = {
      {1.0, 7, 7},   {1.005, 1000, 1000}, {1.5, 1, 2},  {1.5, 3, 4}, {1.5, 5, 8},
      {2.0, -3, -6}, {0.5, 5, 2},         {1e10, 5, 2147483647},
  };
  for (Case const& c : cases)
  {
    style.SetResizeFactor(c.Factor);
    EXPECT_EQ(style.ConvertStandardX(c.Value), c.Expected) << c.Factor << ' ' << c.Value;
    EXPECT_EQ(style.ConvertStandardY(c.Value), c.Expected);
  }
  // The style still has the factor of the last table row, 1e10, so that is the value expected to
  // survive.
  style.SetResizeFactor(-1.0);
  EXPECT_EQ(style.GetResizeFactor(), 1e10) << "a factor that is not positive is ignored";
}

TEST(MControlPaint, HidingOrDisablingTheFocusedControlMovesTheFocusOn)
{
  MGuiTestBed bed;
  auto window = bed.MakeWindow({100, 100});
  auto* a = new Box(*window, "A", MRectT<int>(0, 0, 9, 9), 8);
  auto* b = new Box(*window, "B", MRectT<int>(10, 0, 19, 9), 8);
  auto* c = new Box(*window, "C", MRectT<int>(20, 0, 29, 9), 8);
  window->SetFlag(9, false);
  window->FirstInitialize();
  a->SetFocusPath();
  // The return value tells whether anything changed. The focus passes from A to B, and once B is
  // disabled, to C.
  EXPECT_TRUE(a->SetVisible(0));
  EXPECT_EQ(window->GetFocusedControl(), b);
  EXPECT_EQ(window->GetFocusPathChild(), b);
  b->SetEnabled(0);
  EXPECT_EQ(window->GetFocusedControl(), c);
  c->SetVisible(0);
  EXPECT_EQ(window->GetFocusedControl(), c) << "no other control can take it: the control itself";
  EXPECT_FALSE(c->SetVisible(0)) << "hiding a hidden control changes nothing";
  // A is still hidden, yet with flag 2 cleared the request to show it reports no change.
  a->SetFlag(2, false);
  EXPECT_FALSE(a->SetVisible(1));
}

TEST(MControlPaint, InitializeOpenGLPaintsTheWindowAsAWhole)
{
  // Replaces the two calls made on the drawer with a counter and a recorder, so their use can be
  // checked directly. The initial -1 for bound can be told apart from a real call with frame
  // buffer 0.
  struct Drawer : MDrawerOpenGL
  {
    void ReleaseTextures() override { ++released; }
    void BindFrameBuffer(unsigned id) override { bound = int(id); }
    int released = 0;
    int bound = -1;
  };
  MGuiTestBed bed;
  auto window = bed.MakeWindow({64, 48});
  auto* box = new Box(*window, "Box", MRectT<int>(4, 4, 9, 9), 8);
  window->InitializeAllControls();
  bed.Paint(*window);
  // Kept for its address only: it is compared with the new renderer and never used again.
  MRenderer* before = window->GetRenderer();
  Drawer drawer;
  drawer.FrameBuffer = 7;
  box->InitializeOpenGL(drawer); // from any control: its window
  EXPECT_NE(window->GetRenderer(), before) << "a new renderer";
  EXPECT_EQ(drawer.Control, window.get());
  EXPECT_EQ(drawer.released, 1);
  // Frame buffer 0 is bound, although the drawer's own FrameBuffer was set to 7.
  EXPECT_EQ(drawer.bound, 0);
  EXPECT_EQ(MDrawerOpenGL::MaxTextureSize, 4096);
  EXPECT_EQ(MDrawerOpenGL::NPOTTexturesSupported, 1);
  EXPECT_TRUE(window->GetFlag(50));
  // Painted as a whole: an invalidation marks the window, and the repaint covers every visible control.
  EXPECT_FALSE(box->InvalidateControl(MRectT<int>(0, 0, 1, 1)));
  int const paints = box->paints;
  box->Invalidate();
  EXPECT_TRUE(window->IsWindowInvalid());
  bed.Paint(*window);
  EXPECT_EQ(box->paints, paints + 1);
  // The paint has used up the dirty area, so an empty rectangle remains.
  EXPECT_EQ(bed.Backend.GetDirtyRect(MWindowSystemCocoa::GetSystemWindow(*window)), MPlatform::Rect{});
}

TEST(MControlPaint, CollapsedStatesAreSharedAndShrinkTheWindow)
{
  struct CollapsingStyle : MTestStyle
  {
    MVector2DT<int> GetCollapsedControlSize(MControl&) override { return {20, 5}; }
  };
  MGuiTestBed bed;
  CollapsingStyle style;
  auto window = bed.MakeWindow({300, 200});
  window->SetStyle(&style);
  auto* panel = new Box(*window, "Panel", MRectT<int>(0, 0, 99, 49), 3);
  auto* twin = new Box(*window, "Twin", MRectT<int>(0, 60, 99, 109), 3);
  // The twin itself is never told to collapse. It follows the panel only through this ring, so it
  // must join before the panel collapses.
  twin->JoinCollapseRing(*panel);
  window->InitializeAllControls();
  panel->SetFlag(15, true);
  panel->SetCollapsedValue(1);
  EXPECT_TRUE(panel->IsCollapsed());
  EXPECT_TRUE(twin->IsCollapsed()) << "the ring follows";
  EXPECT_EQ(panel->GetCollapsedSize(), (MVector2DT<int>(20, 5)));
  // The panel is 100 wide and collapses to 20, so the window shrinks by 80 to 220. The twin
  // collapses along with it but takes no second 80 away.
  EXPECT_EQ(window->GetSize().x, 300 - 80) << "the window loses the panel's width minus its collapsed width";
  // Only the height collapses in the effective size: 5 instead of 50, with the width still 100.
  EXPECT_EQ(panel->GetEffectiveSize(), (MVector2DT<int>(100, 5)));
  panel->SetCollapsedValue(1); // unchanged: nothing
  EXPECT_EQ(window->GetSize().x, 220);

  // A shared storage: the control reads and writes the caller's variable.
  char shared = 0;
  auto* other = new Box(*window, "Other", MRectT<int>(0, 120, 9, 129), 3);
  // After this the control looks at the variable on each query, so assigning to shared changes its
  // state without any call. The variable must stay alive for as long as it is bound.
  other->SetCollapsed(MTypeStorage<char, char>::Bind(shared));
  EXPECT_FALSE(other->IsCollapsed());
  shared = 1;
  EXPECT_TRUE(other->IsCollapsed());
  other->SetCollapsedValue(0); // an own value with the set mark is written through
  EXPECT_EQ(shared, 0);
  MTypeStorage<char, char> own(1);
  // With Set false the passed value is not taken over: own holds 1, but the control keeps the 0 it
  // had.
  own.Set = false;
  // Also ends the tie to shared, which is declared after the window and so goes out of scope
  // before it.
  other->SetCollapsed(own); // back to its own storage, keeping the value
  shared = 1;
  EXPECT_FALSE(other->IsCollapsed());
}

TEST(MControlPaint, StyleColoursContainersAndColourisation)
{
  // Packs the arguments of GetColor into the colour it returns, red for the colour index and green
  // for the state, so a plain comparison shows what the control asked for. DestroyControl only
  // counts.
  struct Colours : MTestStyle
  {
    MColor GetColor(MStdColor::Enum color, MControl*, int state) override
    {
      return MColor(static_cast<unsigned char>(color), static_cast<unsigned char>(state), 9);
    }
    int destroyed = 0;
    void DestroyControl(MControl&) override { ++destroyed; }
  };
  MGuiTestBed bed;
  auto window = bed.MakeWindow({100, 100});
  auto* panel = new Box(*window, "Panel", MRectT<int>(0, 0, 49, 49), 3);
  auto* knob = new Box(*panel, "Knob", MRectT<int>(0, 0, 9, 9), 14);
  window->InitializeAllControls();
  // A control is asked for the type of what contains it: the knob sits in a panel of type 3, the
  // panel in a window of type 2. The window answers with its own type.
  EXPECT_EQ(knob->GetContainerType(), 3);
  EXPECT_EQ(panel->GetContainerType(), 2);
  EXPECT_EQ(window->GetContainerType(), 2) << "no ancestor";
  Colours colours;
  window->SetStyle(&colours);
  EXPECT_EQ(knob->GetColor(MStdColor::Blue), MColor(4, 1, 9)) << "the panel lends its enabled look (flags2 bit 1)";
  panel->SetFlag2(1, false);
  EXPECT_EQ(knob->GetColor(MStdColor::Blue), MColor(4, 0, 9)) << "without it the knob looks disabled";
  knob->SetFlag(38, true); // part of its parent: the look follows the enabled parent
  EXPECT_EQ(knob->GetColor(MStdColor::Blue), MColor(4, 1, 9));
  panel->SetEnabled(0);
  EXPECT_EQ(knob->GetColor(MStdColor::Blue), MColor(4, 0, 9));
  // Needed as well as tested: colours is declared after the window and is destroyed first, so the
  // window must not keep it as its style. The three controls counted are the window, the panel and
  // the knob.
  window->SetStyle(&bed.Style);
  EXPECT_EQ(colours.destroyed, 3) << "the style data of every control went with the old style";

  window->ColorizeColor = MColor(1, 2, 3, 200);
  // Created after the window's colour was set, because the colour is copied when the child is
  // constructed.
  auto* later = new MControl(*window, MStringT<60>("Later"));
  EXPECT_EQ(later->ColorizeColor, MColor(1, 2, 3, 200)) << "copied from the parent";
  later->ControlType = 14;
  // Turns off colourisation for the knob type, whose alpha then reads 0, while the same control as
  // a panel keeps its 200. The switch is static, so the test ends by setting it back.
  MWindows::EnableColorize = false;
  EXPECT_EQ(later->GetColorizeValue().A, 0);
  later->ControlType = 3;
  EXPECT_EQ(later->GetColorizeValue().A, 200) << "panels follow the panels' switch";
  MWindows::EnableColorize = true;
}

TEST(MControlPaint, AChangeHandlerThatThrowsIsReported)
{
  // Its object is declared before the window, so it outlives the event that holds its address.
  struct Thrower : MEventTarget
  {
    void On(MOnNotifyParams&) { throw std::runtime_error("x"); }
  } thrower;
  MControl root;
  MControl window(root, MStringT<60>("W"));
  window.OnChange.Add(&thrower, &Thrower::On);
  Reports.clear();
  MFatalExceptionHook previous = MSetFatalExceptionHook(&Record);
  // The exception must not leave this call: nothing here catches it, so an escape would fail the
  // test before the hook is restored.
  window.ExecuteOnChangeImmediately();
  MSetFatalExceptionHook(previous);
  ASSERT_EQ(Reports.size(), 1u);
  // Looks for the prefix only, leaving the rest of the report's wording open.
  EXPECT_NE(Reports[0].find("SYSTEM EXCEPTION!"), std::string::npos);
}

TEST(MControlPaint, TheTestBedScriptsMenusAndDialogs)
{
  // Takes away the handler that was active and leaves the default in its place. The bed in the
  // inner block then installs its own and removes it again, and the outer handler returns at the
  // very end.
  MPlatform::MenuHandler outer = MPlatform::SetMenuHandler({});
  {
    MGuiTestBed bed;
    bed.AnswerMenus({7});
    bed.AnswerDialogs({1});
    std::vector<MPlatform::MenuEntry> entries(1);
    entries[0].Title = "Seven";
    entries[0].Id = 7;
    // Answers are used up one per call, in the order given. After that a menu returns -1, but its
    // title is still recorded.
    EXPECT_EQ(MPlatform::ShowMenu("Choose", entries), 7);
    EXPECT_EQ(MPlatform::ShowMenu("Again", entries), -1) << "the script is spent";
    EXPECT_EQ(MPlatform::ShowDialog("Error", "Title", "Text"), 1);
    EXPECT_EQ(bed.MenuTitles, (std::vector<std::string>{"Choose", "Again"}));
    EXPECT_EQ(bed.Dialogs, (std::vector<std::string>{"Error: Text"}));
  }
  std::vector<MPlatform::MenuEntry> entries(1);
  entries[0].Id = 7;
  EXPECT_EQ(MPlatform::ShowMenu("After", entries), -1) << "the headless default is back";
  MPlatform::SetMenuHandler(std::move(outer));
}

TEST(MControlPaint, DroppedFilesGoToTheAcceptingControlUnderThePointer)
{
  struct Taker : Box
  {
    using Box::Box;
    // Counts the files and returns true, which ends the search for a taker.
    bool AcceptFiles(MStringList& files) override
    {
      taken += files.GetCount();
      return true;
    }
    int taken = 0;
  };
  MGuiTestBed bed;
  auto window = bed.MakeWindow({200, 100});
  auto* left = new Taker(*window, "Left", MRectT<int>(0, 0, 99, 99), 3);
  auto* right = new Taker(*window, "Right", MRectT<int>(100, 0, 199, 99), 3);
  auto* inner = new Box(*right, "Inner", MRectT<int>(10, 10, 29, 29), 8);
  right->SetAcceptsDroppedFiles(true);
  // Runs after the right panel was marked as accepting files; the left one is deliberately left
  // unmarked.
  window->DetectAcceptFiles();
  window->InitializeAllControls();
  MRectT<int> frame = bed.System.GetPositionAndSize(*window);
  MStringList files;
  files.Add(MStringT<60>("a.wav"));
  // The pointer is in screen coordinates, so the window's position is added. In the window, x =
  // 115 is 15 inside the right panel, which falls within the inner box's 10 to 29.
  bed.Backend.SetPointer(frame.left + 115, frame.top + 15); // over the inner box of the right panel
  EXPECT_TRUE(window->PerformAcceptFiles(files));
  EXPECT_EQ(right->taken, 1) << "from the inner box up to the accepting panel";
  bed.Backend.SetPointer(frame.left + 5, frame.top + 5); // the left panel does not take files
  EXPECT_FALSE(window->PerformAcceptFiles(files)) << "up to the window, whose own AcceptFiles has no parent to ask";
  EXPECT_EQ(left->taken, 0);
  MVector2DT<int> at(115, 15);
  // Goes down one level only and rewrites the point into the coordinates of the child it found:
  // 115 - 100 = 15. That is why the same variable can be passed straight on to the panel, which
  // then finds the inner box.
  EXPECT_EQ(window->ControlAtPos(at), right);
  EXPECT_EQ(at, (MVector2DT<int>(15, 15)));
  EXPECT_EQ(right->ControlAtPos(at), inner);
}

TEST(MControlPaint, ScreenshotsAreThePaintedWindowAsAPNGThatPillowReads)
{
  if (!MPythonOracle::IsConfigured())
    GTEST_SKIP() << "no oracle interpreter";
  MGuiTestBed bed;
  auto window = bed.MakeWindow({40, 30});
  new Box(*window, "Panel", MRectT<int>(4, 4, 20, 15), 3);
  window->InitializeAllControls();
  window->Invalidate();
  bed.Paint(*window);
  MTest::TemporaryFolder folder;
  std::string const path = folder / "window.png";
  bed.SaveScreenshot(*window, path);
  MPythonOracle pillow = MPythonOracle::Inline("import sys\n"
                                               "from PIL import Image\n"
                                               "im = Image.open(sys.argv[1])\n"
                                               "sys.stdout.write(im.mode + ' %d %d\\n' % im.size)\n"
                                               "sys.stdout.buffer.write(im.tobytes())\n");
  pillow.Argument(path);
  ASSERT_TRUE(pillow.Run()) << pillow.Error();
  std::string const& out = pillow.Output();
  // Splits at the first newline only, since pixel data may contain the same byte value.
  std::size_t const line = out.find('\n');
  ASSERT_EQ(out.substr(0, line), "RGBA 40 30");
  std::vector<MColor> const pixels = bed.Snapshot(*window);
  // Four bytes per pixel, 40 × 30 × 4 = 4800. This must be an ASSERT, because the loop below reads
  // that many bytes from the output.
  ASSERT_EQ(out.size() - line - 1, pixels.size() * 4);
  int wrong = 0;
  for (std::size_t i = 0; i < pixels.size(); ++i)
  {
    // Pixel i starts at line + 1 + 4 * i. The casts matter because char may be signed, which would
    // turn bytes above 127 negative.
    MColor const seen((unsigned char)out[line + 1 + 4 * i], (unsigned char)out[line + 2 + 4 * i],
                      (unsigned char)out[line + 3 + 4 * i], (unsigned char)out[line + 4 + 4 * i]);
    MColor shown = pixels[i];
    // The image is expected to be opaque, so whatever alpha the snapshot holds is left out of the
    // comparison.
    shown.A = 255;
    wrong += !(seen == shown);
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(bed.Screenshot(*window).GetPixel(5, 5), MTestStyle::ColorOf(3));
  // Holds in either environment: the returned text must be empty exactly when the variable is not
  // set.
  EXPECT_EQ(bed.SaveScreenshotIfAsked(*window, "unused").empty(), std::getenv("VH_GUI_SCREENSHOTS") == nullptr);
}
