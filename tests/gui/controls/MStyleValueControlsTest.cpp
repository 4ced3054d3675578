// The base style's looks of knobs, vertical sliders and trackers, by the pixels of a painted window. Knobs against
// Debian's cairo drawing the same shapes with true arcs (antialiased, on A8 surfaces, one per layer): wherever cairo
// covers a pixel and its eight neighbours with one layer to at least 98 % the knob shows that layer's colour
// exactly, and wherever cairo leaves them at least 98 % uncovered it shows the window; the pixels at the edges are
// free (our fill is hard-edged, on whole-pixel vertices), but per layer our pixel count is within 3 % plus half
// the layer's edge pixels (cairo coverage between 2 and 98 %) plus 4 (a row across the pointer's end) of cairo's
// summed coverage. Sliders and trackers are
// whole-pixel rectangles, checked exactly.
#include "gui/controls/MStyle.h"

#include "MValueControlsTestSupport.h"
#include "gui/MFont.h"
#include "gui/controls/MValueControls.h"

#include <cairo.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <numbers>
#include <vector>

namespace
{
  MColor const& Shape = MTestStyle::LooksShape;
  MColor const& Blue = MTestStyle::LooksBlue;
  MColor const& Text = MTestStyle::LooksText;

  /// The test bed's style, but knobs, rotators, sliders and trackers painted by the base style in known colours.
  struct LooksStyle : MTestStyle
  {
    LooksStyle()
    {
      BaseLooks = [](int t)
      {
        return t == MControlType::Knob || t == MControlType::Rotator || t == MControlType::Vtracker ||
               t == MControlType::Tracker;
      };
    }
  };

  /// A step value whose origin ratio is set by the test (NaN ratios through Position < 0).
  class OriginValue : public MStepValue
  {
  public:
    double Origin = 0;
    double GetOrigin() const override { return Origin; }
    double GetRatio() const override
    {
      return Position < 0 ? std::numeric_limits<double>::quiet_NaN() : MStepValue::GetRatio();
    }
  };

  template<class T>
  T& Place(T* control, MRectT<int> r)
  {
    control->SetPosition({r.left, r.top});
    control->SetSize({r.right - r.left + 1, r.bottom - r.top + 1});
    return *control;
  }

  /// One layer's coverage (0..1 per pixel) of a path cairo builds, shifted by half a pixel: cairo's pixel centres
  /// lie at +0.5, ours on whole coordinates.
  template<class Build>
  std::vector<double> Coverage(int width, int height, Build build)
  {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_A8, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, 0.5, 0.5);
    build(cr);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    unsigned char const* data = cairo_image_surface_get_data(surface);
    int const stride = cairo_image_surface_get_stride(surface);
    std::vector<double> out(std::size_t(width) * std::size_t(height));
    for (int y = 0; y < height; ++y)
      for (int x = 0; x < width; ++x)
        out[std::size_t(y) * std::size_t(width) + std::size_t(x)] = data[y * stride + x] / 255.0;
    cairo_surface_destroy(surface);
    return out;
  }

  struct KnobCase
  {
    int Width, Height, Position; // the knob's size and its value's position in 0..1000 (-1: not a number)
    double Origin;
    bool Rotator;
  };
} // namespace

TEST(MStyleValueControls, KnobsDrawTheirRingValueArcAndPointerAsCairoDoes)
{
  std::vector<KnobCase> const cases = {
      {96, 32, 250, 0, false},  {96, 32, 1000, 0, false}, {96, 32, 0, 0, false},  {64, 64, 500, 0, false},
      {80, 48, 200, 0.5, false}, {80, 48, 900, 0.5, true}, {40, 40, -1, 0, false}, {120, 120, 730, 0.25, true},
      {33, 33, 100, 1, false}, {33, 33, 100, 0, false}, {32, 32, 100, 1, false}, {34, 34, 100, 1, false},
  };
  double const pi = std::numbers::pi;
  std::uint32_t const window = MTestStyle::ColorOf(MControlType::Window).GetWord();
  for (KnobCase const& k : cases)
  {
    SCOPED_TRACE(testing::Message() << k.Width << " x " << k.Height << " at " << k.Position << ", origin "
                                    << k.Origin);
    MGuiTestBed bed;
    LooksStyle style;
    int const w = k.Width + 20, h = k.Height + 20;
    std::unique_ptr<MControl> win = bed.NewWindow({w, h});
    win->SetStyle(&style);
    OriginValue value;
    value.Position = k.Position;
    value.Origin = k.Origin;
    if (k.Rotator)
      Place(new MRotator(*win, MStringT<60>("Knob"), &value), MRectT<int>(10, 10, 9 + k.Width, 9 + k.Height));
    else
      Place(new MKnob(*win, MStringT<60>("Knob"), &value), MRectT<int>(10, 10, 9 + k.Width, 9 + k.Height));
    bed.Open(*win);
    bed.Paint(*win);
    std::vector<MColor> const ours = bed.Snapshot(*win);
    ASSERT_EQ(ours.size(), std::size_t(w) * std::size_t(h));

    // The square: the client height (here the control's), at the left, centred vertically.
    int const side = std::min(k.Width, k.Height);
    double const cx = 10 + (side - 1) / 2.0, cy = 10 + (k.Height - side) / 2 + (side - 1) / 2.0;
    double const outer = side / 2.0 - 1, inner = outer - std::max(2.0, side / 8.0);
    double const ratio = k.Position < 0 ? 0 : k.Position / 1000.0;
    // Ratio r lies at cairo's angle pi/4 - pi/2 + 3pi/2 r + pi (cairo measures from +x towards +y).
    auto angle = [pi](double r) { return pi / 4 - pi / 2 + 1.5 * pi * r + pi; };
    auto ring = [&](double from, double to) {
      return Coverage(w, h, [&](cairo_t* cr) {
        if (from == to)
          return;
        cairo_arc(cr, cx, cy, outer, angle(from), angle(to));
        cairo_arc_negative(cr, cx, cy, inner, angle(to), angle(from));
        cairo_close_path(cr);
        cairo_fill(cr);
      });
    };
    std::vector<double> const track = ring(0, 1);
    std::vector<double> const arc = ring(std::min(ratio, k.Origin), std::max(ratio, k.Origin));
    std::vector<double> const pointer = Coverage(w, h, [&](cairo_t* cr) {
      double const a = angle(ratio), reach = std::max(1.0, inner - 1);
      cairo_set_line_width(cr, 2 * std::max(1.0, side / 32.0));
      cairo_set_line_cap(cr, CAIRO_LINE_CAP_BUTT);
      cairo_move_to(cr, cx, cy);
      cairo_line_to(cr, cx + reach * std::cos(a), cy + reach * std::sin(a));
      cairo_stroke(cr);
    });

    // What shows of each layer (painted in this order) and of the window (layer 3).
    auto visible = [&](int x, int y, int l) {
      std::size_t const i = std::size_t(y) * std::size_t(w) + std::size_t(x);
      double const v[3] = {track[i] * (1 - arc[i]) * (1 - pointer[i]), arc[i] * (1 - pointer[i]), pointer[i]};
      return l < 3 ? v[l] : 1 - v[0] - v[1] - v[2];
    };
    int wrong = 0;
    double ink[3] = {0, 0, 0};
    int count[3] = {0, 0, 0}, edge[3] = {0, 0, 0};
    std::uint32_t const colours[4] = {Shape.GetWord(), Blue.GetWord(), Text.GetWord(), window};
    for (int y = 1; y < h - 1; ++y)
      for (int x = 1; x < w - 1; ++x)
      {
        std::uint32_t const got = ours[std::size_t(y) * std::size_t(w) + std::size_t(x)].GetWord();
        for (int l = 0; l < 4; ++l)
        {
          if (l < 3)
          {
            double const v = visible(x, y, l);
            ink[l] += v;
            edge[l] += v > 0.02 && v < 0.98;
            count[l] += got == colours[l];
          }
          // Away from every edge (the pixel and its eight neighbours covered to 98 %) the colours agree.
          bool inside = true;
          for (int dy = -1; dy <= 1; ++dy)
            for (int dx = -1; dx <= 1; ++dx)
              inside = inside && visible(x + dx, y + dy, l) >= 0.98;
          if (inside && got != colours[l])
            ++wrong;
        }
      }
    EXPECT_EQ(wrong, 0);
    for (int l = 0; l < 3; ++l)
      EXPECT_NEAR(count[l], ink[l], 0.03 * ink[l] + edge[l] / 2.0 + 4) << "layer " << l;
    bed.SaveScreenshotIfAsked(*win, "style_knob_" + std::to_string(k.Width) + "x" + std::to_string(k.Height) + "_" +
                                        std::to_string(k.Position));
  }
}

TEST(MStyleValueControls, AKnobTooSmallOrWithoutAValuePaintsSafely)
{
  MGuiTestBed bed;
  LooksStyle style;
  std::unique_ptr<MControl> win = bed.NewWindow({100, 40});
  win->SetStyle(&style);
  // 3 pixels high: no square to draw in.
  Place(new MKnob(*win, MStringT<60>("Tiny")), MRectT<int>(2, 2, 40, 4));
  // No value: ratio 0 and origin 0, so the ring and the pointer at the lower left, and no blue.
  Place(new MKnob(*win, MStringT<60>("Bare")), MRectT<int>(50, 5, 81, 36));
  bed.Open(*win);
  bed.Paint(*win);
  std::uint32_t const window = MTestStyle::ColorOf(MControlType::Window).GetWord();
  int blue = 0, text = 0, shape = 0;
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x)
    {
      std::uint32_t const c = bed.Pixel(*win, x, y).GetWord();
      if (x < 45)
      {
        EXPECT_EQ(c, window) << x << ", " << y;
      }
      blue += c == Blue.GetWord();
      shape += c == Shape.GetWord();
      // The pointer lies in the lower left quarter of the bare knob's square (centre 65.5, 20.5).
      if (c == Text.GetWord())
      {
        ++text;
        EXPECT_LE(x, 66);
        EXPECT_GE(y, 20);
      }
    }
  EXPECT_EQ(blue, 0);
  EXPECT_GT(text, 10);
  EXPECT_GT(shape, 100);
}

TEST(MStyleValueControls, SlidersAndTrackersDrawTheirGrooveValuePartAndHandles)
{
  // Handles (the style's placeholders): 10 pixels along the track, which is the client less one handle, the
  // handle's start at round(ratio × track). The groove is a quarter of the client across (4 pixels at 16, rows or
  // columns 6 to 9) between the handle centres at 0 and 1; grips are the handle's centre line.
  struct TrackCase
  {
    char const* Name;
    bool Vertical, Interval;
    int Position, Maximum; // 0..1000; -1 not a number
    double Origin;
    std::vector<MGuiTestBed::ColorBlock> Scene; // in the control's coordinates
  };
  std::uint32_t const s = Shape.GetWord(), b = Blue.GetWord(), t = Text.GetWord();
  std::vector<TrackCase> const cases = {
      // 16 × 80: track 70; ratio 0.25 puts the handle's bottom at 79 - 18 (rows 52..61, centre 56); 0 and 1 give
      // centres 74 and 4.
      {"slider", true, false, 250, 0, 0,
       {{{6, 4, 9, 74}, s}, {{6, 56, 9, 74}, b}, {{0, 52, 15, 61}, t}, {{0, 56, 15, 56}, s}}},
      // Not a number reads as 0: the handle at the bottom, no blue.
      {"slider without a ratio", true, false, -1, 0, 0, {{{6, 4, 9, 74}, s}, {{0, 70, 15, 79}, t}, {{0, 74, 15, 74}, s}}},
      // 120 × 16: track 110; ratio 0.25 at columns 28..37 (centre 32); the origin 0.5 at centre 59.
      {"bipolar tracker", false, false, 250, 0, 0.5,
       {{{4, 6, 114, 9}, s}, {{32, 6, 59, 9}, b}, {{28, 0, 37, 15}, t}, {{32, 0, 32, 15}, s}}},
      // The interval 0.2 .. 0.8: handles at 22..31 and 88..97, blue between their centres 26 and 92.
      {"interval tracker", false, true, 200, 800, 0,
       {{{4, 6, 114, 9}, s},
        {{26, 6, 92, 9}, b},
        {{22, 0, 31, 15}, t},
        {{26, 0, 26, 15}, s},
        {{88, 0, 97, 15}, t},
        {{92, 0, 92, 15}, s}}},
      // A ratio past the end is kept to it.
      {"tracker past its end", false, false, 1000, 0, 0,
       {{{4, 6, 114, 9}, s}, {{4, 6, 114, 9}, b}, {{110, 0, 119, 15}, t}, {{114, 0, 114, 15}, s}}},
  };
  std::uint32_t const window = MTestStyle::ColorOf(MControlType::Window).GetWord();
  for (TrackCase const& c : cases)
  {
    SCOPED_TRACE(c.Name);
    MGuiTestBed bed;
    LooksStyle style;
    std::unique_ptr<MControl> win = bed.NewWindow({140, 100});
    win->SetStyle(&style);
    OriginValue value, maximum;
    value.Position = c.Position;
    value.Origin = c.Origin;
    maximum.Position = c.Maximum;
    MVector2DT<int> const at(10, 10);
    if (c.Vertical)
      Place(new MVTracker(*win, MStringT<60>("Slider"), &value), MRectT<int>(at.x, at.y, at.x + 15, at.y + 79));
    else
      Place(new MTracker(*win, MStringT<60>("Tracker"), &value, c.Interval ? &maximum : nullptr),
            MRectT<int>(at.x, at.y, at.x + 119, at.y + 15));
    bed.Open(*win);
    bed.Paint(*win);
    std::vector<MGuiTestBed::ColorBlock> scene = {{MRectT<int>(0, 0, 139, 99), window}};
    for (MGuiTestBed::ColorBlock const& block : c.Scene)
      scene.push_back({MRectT<int>(block.R.left + at.x, block.R.top + at.y, block.R.right + at.x, block.R.bottom + at.y),
                       block.Color});
    EXPECT_EQ(bed.CountWrongPixels(*win, 140, 100, scene), 0);
    bed.SaveScreenshotIfAsked(*win, std::string("style_track_") + (c.Vertical ? "v" : "h") + std::to_string(c.Position));
  }
}

TEST(MStyleValueControls, AKnobsLabelAndValueStandRightOfItsSquare)
{
  // DejaVu Sans at 12 px. A 140 × 32 knob: the square 0 .. 31, the label space to 35, the texts from 36 on; the label
  // in rows 0 .. 15 and the value in rows 16 .. 31, or the value alone around the middle.
  char const* const path = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
  MFont::Init();
  std::FILE* file = std::fopen(path, "rb");
  ASSERT_NE(file, nullptr) << "the test font (fonts-dejavu-core) is missing: " << path;
  std::fclose(file);
  MFont font;
  MFontDescriptor d;
  d.SetPath(MString(path));
  d.SetFaceName(MString("DejaVu Sans Book"));
  font.Load(d, -12, 0);
  ASSERT_NE(font.GetProcessor(), nullptr);
  {
    MGuiTestBed bed;
    LooksStyle style;
    style.FontForAll = &font;
    std::unique_ptr<MControl> win = bed.NewWindow({160, 80});
    win->SetStyle(&style);
    OriginValue labelled, bare;
    labelled.Position = 250;
    bare.Position = 750;
    MKnob& withLabel = Place(new MKnob(*win, MStringT<60>("Gain"), &labelled), MRectT<int>(0, 0, 139, 31));
    withLabel.SetLabelContent(MContent(MStringT<60>("Gain"), MContent::TextOptions()));
    Place(new MKnob(*win, MStringT<60>("Mix"), &bare), MRectT<int>(0, 40, 139, 71));
    bed.Open(*win);
    bed.Paint(*win);
    std::uint32_t const window = MTestStyle::ColorOf(MControlType::Window).GetWord();
    struct Ink
    {
      int Count = 0;
      double RowSum = 0;
    };
    auto ink = [&](int x0, int x1, int y0, int y1) {
      Ink result;
      for (int y = y0; y <= y1; ++y)
        for (int x = x0; x <= x1; ++x)
          if (bed.Pixel(*win, x, y).GetWord() != window)
          {
            ++result.Count;
            result.RowSum += y;
          }
      return result;
    };
    auto isRingColour = [&](std::uint32_t c) {
      return c == window || c == Shape.GetWord() || c == Blue.GetWord() || c == Text.GetWord();
    };
    // Nothing but the ring's colours in the squares, no ink in the label space.
    for (int y = 0; y < 72; ++y)
      for (int x = 0; x < 32; ++x)
        EXPECT_TRUE(isRingColour(bed.Pixel(*win, x, y).GetWord())) << x << ", " << y;
    EXPECT_EQ(ink(32, 35, 0, 71).Count, 0);
    Ink const label = ink(36, 139, 0, 15), value = ink(36, 139, 16, 31);
    EXPECT_GT(label.Count, 20);
    EXPECT_GT(value.Count, 20);
    EXPECT_LT(label.RowSum / label.Count, 15.5);
    EXPECT_GT(value.RowSum / value.Count, 15.5);
    // Without a label the value is centred over the whole height (rows 40 .. 71, middle 55.5).
    Ink const alone = ink(36, 139, 40, 71);
    ASSERT_GT(alone.Count, 20);
    EXPECT_NEAR(alone.RowSum / alone.Count, 55.5, 3.0);
    bed.SaveScreenshotIfAsked(*win, "style_knob_texts");
  }
  font.Clear();
  MFont::Close();
}
