// Text output of the software drawer: 300 runs of 20 characters in Open Sans at 12 px on a warm glyph cache, drawn
// with AlphaBlend into a 1000 × 700 bitmap, beside cairo_show_glyphs with a cairo face over the same FT_Face (load
// flags FORCE_AUTOHINT) drawing the same glyphs at the same positions (no shaping) with OVER in the same run.
// Counters: "us" ours per 300 runs, "cairo_us", and "ratio" = cairo time / ours (goal ≥ 1.0).

#include "MTimeInTurn.h"
#include "data/streams/MFileStream.h"
#include "gui/MFont.h"
#include "gui/MFontProcessor.h"
#include "gui/bitmaps/MBitmap.h"
#include "gui/raster/MDrawerToMBitmap.h"

#include <benchmark/benchmark.h>

#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <vector>

namespace
{
  constexpr int SurfaceW = 1000, SurfaceH = 700, Runs = 300;
  char const* const OpenSans = "/usr/share/fonts/truetype/open-sans/OpenSans-Regular.ttf";

  void TextRuns(benchmark::State& state)
  {
    MFont::Init();
    {
      MFont font;
      MFileStream file(MString(OpenSans), MSet<unsigned char>{MFileStream::ModeRead});
      font.LoadFile(file, 0, 0, -12, 0);
      MFontProcessor& p = *font.GetProcessor();
      MString const text("Reverb decay 2.40 s ");
      MColor const colour(20, 30, 40, 255);
      MBitmap bitmap(MVector2DT<int>(SurfaceW, SurfaceH));
      bitmap.Fill(MColor(230, 230, 220, 255));
      MDrawerToMBitmap drawer(bitmap);
      std::vector<MVector2DT<int>> places;
      for (int i = 0; i < Runs; ++i)
        places.push_back(MVector2DT<int>((i * 37) % (SurfaceW - 150), (i * 23) % (SurfaceH - 20)));
      // Warm the cache, and take the glyphs and pen positions of the run for cairo.
      drawer.AlignedTextOutCore(font, MRectT<int>(0, 0, 199, 19), text, MSet<char>::FromBits(16), colour,
                                MColorOp::AlphaBlend);
      std::vector<cairo_glyph_t> run;
      int pen = 0;
      for (int i = 0; i < text.GetLength(); ++i)
      {
        MFontCharacter const& g = p.GetCharacter(text.GetCharacter(i));
        run.push_back(cairo_glyph_t{g.GlyphIndex, double(pen), double(p.GetAscent())});
        pen += g.Advance / 64;
      }
      std::vector<cairo_glyph_t> glyphs(run.size());

      cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, SurfaceW, SurfaceH);
      cairo_t* cr = cairo_create(surface);
      cairo_set_source_rgb(cr, 230 / 255.0, 230 / 255.0, 220 / 255.0);
      cairo_paint(cr);
      cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(p.GetFace(), FT_LOAD_FORCE_AUTOHINT);
      cairo_set_font_face(cr, face);
      cairo_set_font_size(cr, 12);
      cairo_font_options_t* options = cairo_font_options_create();
      cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
      cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
      cairo_set_font_options(cr, options);
      cairo_set_operator(cr, CAIRO_OPERATOR_OVER);
      cairo_set_source_rgba(cr, colour.R / 255.0, colour.G / 255.0, colour.B / 255.0, 1.0);
      cairo_show_glyphs(cr, run.data(), static_cast<int>(run.size())); // cairo's glyph cache warm too

      auto const [ours, theirs] = TimeInTurn(
          state,
          [&]
          {
            for (MVector2DT<int> const& at : places)
              drawer.AlignedTextOutCore(font, MRectT<int>(at.x, at.y, at.x + 199, at.y + 19), text,
                                        MSet<char>::FromBits(16), colour, MColorOp::AlphaBlend);
            benchmark::DoNotOptimize(bitmap.GetPixels());
          },
          [&]
          {
            for (MVector2DT<int> const& at : places)
            {
              for (std::size_t i = 0; i < run.size(); ++i)
                glyphs[i] = cairo_glyph_t{run[i].index, run[i].x + at.x, run[i].y + at.y};
              cairo_show_glyphs(cr, glyphs.data(), static_cast<int>(glyphs.size()));
            }
            cairo_surface_flush(surface);
          });
      cairo_font_options_destroy(options);
      cairo_destroy(cr);
      cairo_font_face_destroy(face);
      cairo_surface_destroy(surface);
      double const n = double(state.iterations());
      ReportTimeBeside(state, "us", ours, "cairo_us", theirs, n, 1e6);
      state.SetLabel("300 runs of 20 characters, Open Sans 12 px, AlphaBlend vs cairo_show_glyphs OVER");
    }
    MFont::Close();
  }
} // namespace

BENCHMARK(TextRuns)->Unit(benchmark::kMicrosecond);
