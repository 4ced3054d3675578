// MDrawer::PaintRectangle through the software drawer on 200 × 24 boxes: "Normal" w 1 with a plain and with a
// gradient background, "Round top & bottom line" w 2 and "Triangle exterior" w 3, translucent AlphaBlend fill and
// border. Beside it in the same run: the same primitive calls made directly on the drawer ("overhead_percent" =
// ours / direct − 1, goal under 5 %), and cairo painting the same box on an ARGB32 surface with OVER, the fill and
// then the frame ("ratio" = cairo time / ours, goal ≥ 1.0).

#include "MRasterBenchTargets.h"
#include "MTimeInTurn.h"
#include "gui/MDrawer.h"
#include "gui/MRectangleDrawParams.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"

#include <benchmark/benchmark.h>

#include <cairo.h>
#include <functional>
#include <string>

namespace
{
  constexpr int SurfaceW = 256, SurfaceH = 64;
  // Edges are inclusive: 219 - 20 + 1 = 200 columns and 43 - 20 + 1 = 24 rows. The coordinates in
  // Cases are literals worked out from this box and each border width, so a change here means
  // changing them too.
  MRectT<int> const Box(20, 20, 219, 43); // 200 × 24
  MColor const Fill(40, 90, 200, 200), Fill2(200, 60, 30, 200), Border(240, 240, 240, 160);

  void Source(cairo_t* cr, MColor c)
  {
    // Cairo takes colour that is not premultiplied, as fractions from 0 to 1, so alpha is passed
    // separately and not multiplied in here.
    cairo_set_source_rgba(cr, c.R / 255.0, c.G / 255.0, c.B / 255.0, c.A / 255.0);
  }
  // Takes inclusive edges like MRectT and adds 1 for cairo's width and height: 21 to 218 becomes
  // 198. It only adds to the current path; the caller sets the source and fills.
  void Rect(cairo_t* cr, int l, int t, int r, int b)
  {
    cairo_rectangle(cr, l, t, r - l + 1, b - t + 1);
  }

  // One box style, painted in up to three ways: from type, w and gradient through PaintRectangle,
  // by direct, and by cairo. Styled checks direct against PaintRectangle pixel by pixel before
  // timing, but cairo's output is not compared.
  struct StyledCase
  {
    char const* name;
    MCornerType::Enum type;
    int w;
    bool gradient;
    /// The calls PaintRectangle makes, made directly.
    std::function<void(MDrawer&)> direct;
    /// Cairo's fill, then frame.
    std::function<void(cairo_t*)> cairo;
  };

  StyledCase const Cases[] = {
      {"Normal w 1 plain", MCornerType::Normal, 1, false,
       [](MDrawer& d)
       {
         // The fill is the box inset by the border width, 20 + 1 to 219 - 1, so it stays clear of
         // the frame; with translucent colours an overlap would blend twice and change the pixels.
         d.FillRectangle(MRectT<int>(21, 21, 218, 42), Fill, MColorOp::AlphaBlend);
         d.Rectangle(Box, Border, MColorOp::AlphaBlend);
       },
       [](cairo_t* cr)
       {
         Rect(cr, 21, 21, 218, 42);
         Source(cr, Fill);
         cairo_fill(cr);
         Rect(cr, 20, 20, 219, 43);
         Rect(cr, 21, 21, 218, 42);
         Source(cr, Border);
         cairo_fill(cr);
       }},
      {"Normal w 1 gradient", MCornerType::Normal, 1, true,
       [](MDrawer& d)
       {
         d.FillRectangleGradientFull(MRectT<int>(21, 21, 218, 42), Fill, Fill2, MGradientType::Vertical,
                                     MColorOp::AlphaBlend);
         d.Rectangle(Box, Border, MColorOp::AlphaBlend);
       },
       [](cairo_t* cr)
       {
         // The ends lie on the centres of the first and last filled rows, so row 21 gets exactly
         // Fill and row 42 exactly Fill2; row 31 lies at (31.5 - 21.5) / 21, about 0.48 of the
         // way.
         cairo_pattern_t* g = cairo_pattern_create_linear(0, 21.5, 0, 42.5);
         cairo_pattern_add_color_stop_rgba(g, 0, Fill.R / 255.0, Fill.G / 255.0, Fill.B / 255.0, Fill.A / 255.0);
         cairo_pattern_add_color_stop_rgba(g, 1, Fill2.R / 255.0, Fill2.G / 255.0, Fill2.B / 255.0, Fill2.A / 255.0);
         cairo_pattern_set_extend(g, CAIRO_EXTEND_PAD);
         Rect(cr, 21, 21, 218, 42);
         cairo_set_source(cr, g);
         cairo_fill(cr);
         cairo_pattern_destroy(g);
         Rect(cr, 20, 20, 219, 43);
         Rect(cr, 21, 21, 218, 42);
         Source(cr, Border);
         cairo_fill(cr);
       }},
      {"Round top & bottom line w 2", MCornerType::RoundTopBottomLine, 2, false,
       [](MDrawer& d)
       {
         // Fill and both lines span columns 22 to 217 only, which leaves the two outermost columns
         // on each side unpainted.
         d.FillRectangle(MRectT<int>(22, 22, 217, 41), Fill, MColorOp::AlphaBlend);
         d.FillRectangle(MRectT<int>(22, 20, 217, 21), Border, MColorOp::AlphaBlend);
         d.FillRectangle(MRectT<int>(22, 42, 217, 43), Border, MColorOp::AlphaBlend);
       },
       [](cairo_t* cr)
       {
         Rect(cr, 22, 22, 217, 41);
         Source(cr, Fill);
         cairo_fill(cr);
         Rect(cr, 22, 20, 217, 21);
         Rect(cr, 22, 42, 217, 43);
         Source(cr, Border);
         cairo_fill(cr);
       }},
      {"Triangle exterior w 3", MCornerType::TriangleExterior, 3, false,
       [](MDrawer& d)
       {
         d.FillRectangle(MRectT<int>(23, 23, 216, 40), Fill, MColorOp::AlphaBlend);
         for (int i = 0; i < 3; ++i)
         {
           // Each step outwards from the fill widens the row: i = 0 paints row 20 from 22 to 216,
           // i = 2 paints row 22 from 20 to 218. The second call mirrors this from row 43 upwards.
           d.FillRectangle(MRectT<int>(22 - i, 20 + i, 216 + i, 20 + i), Border, MColorOp::AlphaBlend);
           d.FillRectangle(MRectT<int>(22 - i, 43 - i, 216 + i, 43 - i), Border, MColorOp::AlphaBlend);
         }
         // The side strips cover rows 23 to 40, between the stepped rows ending at 22 and starting
         // at 41, so no border pixel is blended twice.
         d.FillRectangle(MRectT<int>(20, 23, 22, 40), Border, MColorOp::AlphaBlend);
         d.FillRectangle(MRectT<int>(217, 23, 219, 40), Border, MColorOp::AlphaBlend);
       },
       [](cairo_t* cr)
       {
         Rect(cr, 23, 23, 216, 40);
         Source(cr, Fill);
         cairo_fill(cr);
         for (int i = 0; i < 3; ++i)
         {
           Rect(cr, 22 - i, 20 + i, 216 + i, 20 + i);
           Rect(cr, 22 - i, 43 - i, 216 + i, 43 - i);
         }
         Rect(cr, 20, 23, 22, 40);
         Rect(cr, 217, 23, 219, 40);
         Source(cr, Border);
         cairo_fill(cr);
       }},
  };

  void Styled(benchmark::State& state)
  {
    StyledCase const& c = Cases[state.range(0)];
    MRectangleDrawParams p;
    p.rect = Box;
    p.cornerType = c.type;
    p.borderWidth = c.w;
    p.borderColor = Border;
    p.fillColor = Fill;
    // Plain cases pass the same colour twice, so the vertical gradient set below has nothing to
    // vary.
    p.fillColor2 = c.gradient ? Fill2 : Fill;
    p.gradientType = MGradientType::Vertical;
    p.borderOp = p.fillOp = MColorOp::AlphaBlend;
    constexpr int reps = 16;
    {
      // The direct calls are the ones PaintRectangle makes: both paint the same pixels.
      MBitmap a(MVector2DT<int>(SurfaceW, SurfaceH)), b(MVector2DT<int>(SurfaceW, SurfaceH));
      // Both bitmaps need the same starting colour, because an AlphaBlend result depends on what
      // lies beneath.
      a.Fill(MColor(30, 60, 90, 255));
      b.Fill(MColor(30, 60, 90, 255));
      MDrawerToMBitmap da(a), db(b);
      da.PaintRectangle(p);
      c.direct(db);
      // Compares the whole surface, not just the box, so a stray pixel outside it also counts as a
      // difference.
      for (int i = 0; i < SurfaceW * SurfaceH; ++i)
        if (!(a.GetPixels()[i] == b.GetPixels()[i]))
        {
          // SkipWithError does not leave the function, so the return is needed to keep the timing
          // from running.
          state.SkipWithError("the direct calls paint other pixels");
          return;
        }
    }

    MRasterBenchTargets t(SurfaceW, SurfaceH);
    cairo_set_operator(t.cr, CAIRO_OPERATOR_OVER);
    cairo_set_antialias(t.cr, CAIRO_ANTIALIAS_NONE);

    // Results come back in the order of the three callables. The first two paint the same bitmap
    // and nothing here refills it between calls, so blends accumulate on it.
    auto const [ours, direct, theirs] = TimeInTurn(
        state,
        [&]
        {
          for (int i = 0; i < reps; ++i)
            t.drawer.PaintRectangle(p);
          benchmark::DoNotOptimize(t.bitmap.GetPixels());
        },
        [&]
        {
          for (int i = 0; i < reps; ++i)
            c.direct(t.drawer);
          benchmark::DoNotOptimize(t.bitmap.GetPixels());
        },
        [&]
        {
          for (int i = 0; i < reps; ++i)
            c.cairo(t.cr);
          // Flushing inside the timed part makes any drawing cairo still has pending count towards
          // its time.
          cairo_surface_flush(t.surface);
        });
    double const calls = double(state.iterations()) * reps;
    // Each iteration makes reps calls, so 1000 iterations are 16000 calls, and a total of 0.016 s
    // gives 1 µs per call.
    state.counters["us_per_call"] = ours / calls * 1e6;
    state.counters["direct_us_per_call"] = direct / calls * 1e6;
    state.counters["cairo_us_per_call"] = theirs / calls * 1e6;
    // Totals can be divided directly because both sides make the same number of calls: 1.05 s
    // against 1.00 s gives 5.
    state.counters["overhead_percent"] = (ours / direct - 1.0) * 100.0;
    state.counters["ratio"] = theirs / ours;
    state.SetLabel(std::string(c.name) + ", 200 x 24");
  }
} // namespace

// The argument indexes Cases, so the range must match the table's four entries; a new case needs a
// higher upper bound to run.
BENCHMARK(Styled)->DenseRange(0, 3)->Unit(benchmark::kMicrosecond);
