// The function graph's bar, split and value-colour modes in pixels: our software drawer's picture against pycairo
// drawing the same scene from its description (tests/gui/editors/function_graph_oracle.py). Both fill hard-edged,
// but cairo samples pixel centres with half-open edges where our polygon rule includes the outline's pixels, and
// the two blend and interpolate gradients with their own rounding. So: every pixel away from a shape edge agrees
// within 3 per channel (4 in the bars' gradients, whose 8-bit mix divides weights of 255 by 256, 1 to 2 alpha
// below cairo's, before the blend rounds again); the pixels of curve fills that differ by more lie within 1.5 px
// of an edge, and bars, whole-pixel rectangles, agree on every pixel.

#include "gui/bitmaps/MBitmap.h"
#include "gui/editors/MFunctionGraph.h"
#include "gui/raster/MDrawerToMBitmap.h"
#include "support/MPythonOracle.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

namespace
{
  constexpr int W = 120, H = 90;
  constexpr int FillTolerance = 3, GradientTolerance = 4;
  MColor const Background(40, 44, 52, 255);
  MColor const Style(200, 120, 40, 255);

  // The software drawer answering the style colour a graph asks for.
  class StyleDrawer : public MDrawerToMBitmap
  {
  public:
    using MDrawerToMBitmap::MDrawerToMBitmap;
    MColor GetColor(MStdColor::Enum) override { return Style; }
  };

  /// A sine over X 0 … 1: amplitude · sin(2π · cycles · x + phase) + offset.
  struct SineBase : MGraph
  {
    double GetValue(double x) const
    {
      return Amplitude * std::sin(2 * 3.14159265358979323846 * Cycles * x + Phase) + Offset;
    }
    double Amplitude = 8, Cycles = 1.5, Phase = 0.3, Offset = 0;
  };

  struct Scene
  {
    char const* name;
    char const* mode; // the oracle's: bars, valuebars, split, area
    int bars;
    unsigned char flags;
    bool valueColors;
    float fillAlpha, alphaFactor, alphaScale;
    double offset, baseline;
  };

  struct Result
  {
    int farDifference = -1, mismatches = -1, painted = 0;
    double worstDistance = -1;
  };

  int ToleranceOf(Scene const& s)
  {
    return s.bars > 0 ? GradientTolerance : FillTolerance;
  }

  Result Check(Scene const& s)
  {
    MGraphEditor editor;
    editor.MappingRect = MRectT<int>(10, 5, 109, 84);
    MFunctionGraphT<SineBase> graph;
    graph.XMinimum = 0;
    graph.XMaximum = 1;
    graph.YMinimum = -10;
    graph.YMaximum = 10;
    graph.Offset = s.offset;
    graph.Baseline = s.baseline;
    graph.Bars = s.bars;
    graph.Flags = s.flags;
    graph.ValueColors = s.valueColors;
    graph.FillAlpha = s.fillAlpha;
    graph.AlphaFactor = s.alphaFactor;
    graph.ColorAlphaScale = s.alphaScale;
    graph.LineAlpha = 0; // the fills and bars alone
    MBitmap bitmap{MVector2DT<int>(W, H)};
    bitmap.Fill(Background);
    {
      StyleDrawer drawer(bitmap);
      graph.Paint(editor, drawer);
    }
    std::string pixels;
    for (int y = 0; y < H; ++y)
      for (int x = 0; x < W; ++x)
      {
        MColor const c = bitmap.GetPixel(x, y);
        pixels += char(c.R);
        pixels += char(c.G);
        pixels += char(c.B);
        pixels += char(c.A);
      }
    MColor const color = graph.GetColor(Style);
    std::ostringstream json;
    json << "{\"width\":" << W << ",\"height\":" << H << ",\"mapping\":[10,5,109,84],\"yrange\":[-10,10]"
         << ",\"tolerance\":" << ToleranceOf(s) << ",\"color\":[" << int(color.R) << "," << int(color.G) << ","
         << int(color.B) << "," << int(color.A) << "],\"background\":[" << int(Background.R) << "," << int(Background.G)
         << "," << int(Background.B) << ",255],\"amplitude\":8,\"cycles\":1.5,\"phase\":0.3"
         << ",\"offset\":" << s.offset << ",\"baseline\":" << s.baseline << ",\"mode\":\"" << s.mode
         << "\",\"bars\":" << s.bars << ",\"alphafactor\":" << s.alphaFactor << ",\"alphascale\":" << s.alphaScale
         << ",\"fillalpha\":" << s.fillAlpha << ",\"sourcebase\":" << (s.valueColors ? "true" : "false");
    if (char const* dir = std::getenv("TMPDIR"))
      json << ",\"dump\":\"" << dir << "/function_graph_" << s.name << "\"";
    json << "}";
    MPythonOracle oracle("tests/gui/editors/function_graph_oracle.py");
    oracle.Argument(json.str());
    oracle.FileArgument(pixels);
    Result r;
    if (!oracle.Run())
    {
      ADD_FAILURE() << oracle.Error();
      return r;
    }
    std::istringstream out(oracle.Output());
    out >> r.farDifference >> r.mismatches >> r.worstDistance >> r.painted;
    return r;
  }
} // namespace

TEST(MFunctionGraphPixels, BarsSplitBandsAndValueColoursMatchCairoAwayFromTheEdges)
{
  ASSERT_TRUE(MPythonOracle::IsConfigured());
  Scene const scenes[] = {
      // name, mode, bars, flags, value colours, fill alpha, alpha factor, alpha scale, offset, baseline
      {"bars", "bars", 7, 0, false, 0.4f, 0.8f, 1.0f, 0, 0},
      {"bars_above_baseline", "bars", 5, 0, false, 0.4f, 1.0f, 1.0f, 3, -6},
      {"value_bars", "valuebars", 9, 0, true, 0.4f, 1.0f, 0.5f, 2, -10},
      {"value_bars_full", "valuebars", 4, 0, true, 0.4f, 0.9f, 1.0f, 0, 0},
      {"split", "split", 0, MFunctionGraphT<SineBase>::SplitFlag, false, 0.5f, 1.0f, 1.0f, 0, 0},
      {"split_offset", "split", 0, MFunctionGraphT<SineBase>::SplitFlag, false, 0.3f, 0.7f, 1.0f, 4, 0},
      // The value map's base colour keeps its alpha: the split band and the area show the curve colour itself.
      {"value_split", "split", 0, MFunctionGraphT<SineBase>::SplitFlag, true, 0.3f, 1.0f, 1.0f, -2, 0},
      {"value_area", "area", 0, 0, true, 0.3f, 0.6f, 1.0f, 0, -4},
  };
  for (Scene const& s : scenes)
  {
    SCOPED_TRACE(s.name);
    Result const r = Check(s);
    EXPECT_LE(r.farDifference, ToleranceOf(s));
    if (s.bars > 0)
    {
      EXPECT_EQ(r.mismatches, 0) << "bars are whole-pixel rectangles: their edges agree too";
    }
    else
    {
      EXPECT_LE(r.worstDistance, 1.5) << r.mismatches << " pixels differ";
    }
    EXPECT_GT(r.painted, 500) << "the scene shows its shapes";
  }
}
