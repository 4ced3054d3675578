// Text output on a warm glyph cache: a 1,000-character paragraph laid out (wrapped and justified) and added into a
// mask, beside rendering the same glyphs uncached with FT_Load_Glyph (load flags 0x24) on the same face in the same
// run (goal: "speedup" = reference / ours at least 20).

#include "gui/MFont.h"
#include "gui/MFontProcessor.h"
#include "gui/MRenderingDrawer.h"
#include "gui/bitmaps/MAlphaMask.h"

#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H

#include <chrono>
#include <cstdio>
#include <string>

namespace
{
  using Clock = std::chrono::steady_clock;
  char const* const DejaVu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

  MString Paragraph()
  {
    std::string const words =
      "The reverb tail decays smoothly while the early reflections keep their shape, and every modulated delay "
      "line drifts slowly against the others. ";
    std::string text;
    while (text.size() < 1000)
      text += words;
    text.resize(1000);
    return MString(text.c_str());
  }

  void TextOutWarm(benchmark::State& state)
  {
    MFont::Init();
    {
      MFontDescriptor d;
      d.SetPath(MString(DejaVu));
      d.SetFaceName(MString("DejaVu Sans Book"));
      MFont font;
      font.Load(d, 13, 0);
      MString const text = Paragraph();
      MAlphaMask mask;
      mask.Create(MVector2DT<int>(640, 480));
      MRectT<int> const r(4, 4, 635, 475);
      mask.Fill(0);
      mask.AlignedTextOut(r, text, font, MSet<char>{0, 1}, MAlphaOp::Add{255}); // warms the cache
      double total = 0;
      for (auto _ : state)
      {
        mask.Fill(0);
        auto start = Clock::now();
        mask.AlignedTextOut(r, text, font, MSet<char>{0, 1}, MAlphaOp::Add{255});
        benchmark::DoNotOptimize(mask.GetBytes()[1000]);
        total += std::chrono::duration<double, std::micro>(Clock::now() - start).count();
      }
      // The same glyphs rendered by FreeType itself, uncached, on a face of the same size.
      FT_Library library = nullptr;
      FT_Init_FreeType(&library);
      FT_Face face = nullptr;
      FT_New_Face(library, DejaVu, 0, &face);
      FT_Set_Char_Size(face, 13 * 64, 13 * 64, 0, 0);
      int const runs = 20;
      long long inked = 0;
      auto start = Clock::now();
      for (int run = 0; run < runs; ++run)
        for (int i = 0; i < text.GetLength(); ++i)
        {
          FT_UInt const index = FT_Get_Char_Index(face, static_cast<unsigned short>(text[i]));
          if (index != 0 && FT_Load_Glyph(face, index, 0x24) == 0)
            inked += face->glyph->bitmap.rows;
        }
      double const reference = std::chrono::duration<double, std::micro>(Clock::now() - start).count() / runs;
      benchmark::DoNotOptimize(inked);
      FT_Done_Face(face);
      FT_Done_FreeType(library);
      double const us = total / double(state.iterations());
      state.counters["us"] = us;
      state.counters["reference_us"] = reference;
      state.counters["speedup"] = reference / us;
    }
    MFont::Close();
  }
} // namespace

BENCHMARK(TextOutWarm)->Unit(benchmark::kMicrosecond);
