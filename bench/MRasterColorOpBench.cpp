// The shape form of each of the 26 colour operations (MColorOpSpan: coverage 255 as one rectangle, the ramp in runs
// of a row), over a 256 × 256 opaque destination at operation alpha 128, at coverage 255 and through a coverage ramp,
// beside pixman_image_composite32 of the same solid colour with the matching operator (through an A8 mask for the
// ramp) in the same run. Operations pixman has no operator for are measured beside OVER, its fastest path. Counters:
// "ns_per_pixel" ours, "pixman_ns_per_pixel", and "ratio" = pixman time / ours (goal ≥ 1.0). Ours and pixman
// alternate in every iteration, each on a fresh copy of the destination, so both see the same load on a shared
// machine.

#include "MRasterReference.h"
#include "MTimeInTurn.h"
#include "gui/bitmaps/MColorOp.h"
#include "gui/raster/MColorOpSpan.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace
{
  constexpr int Side = 256;

  // The pixman operator of each operation value (index), OVER where pixman has none.
  pixman_op_t const Reference[27] = {
      PIXMAN_OP_OVER,      PIXMAN_OP_OVER,        PIXMAN_OP_OVERLAY,        PIXMAN_OP_MULTIPLY,
      PIXMAN_OP_SCREEN,    PIXMAN_OP_OVER,        PIXMAN_OP_OVER,           PIXMAN_OP_HSL_HUE,
      PIXMAN_OP_HSL_COLOR, PIXMAN_OP_HSL_COLOR,   PIXMAN_OP_HSL_SATURATION, PIXMAN_OP_HSL_LUMINOSITY,
      PIXMAN_OP_SRC,       PIXMAN_OP_OVER,        PIXMAN_OP_DIFFERENCE,     PIXMAN_OP_ADD,
      PIXMAN_OP_OVER,      PIXMAN_OP_OVER,        PIXMAN_OP_DARKEN,         PIXMAN_OP_LIGHTEN,
      PIXMAN_OP_OVER,      PIXMAN_OP_OVER,        PIXMAN_OP_DIFFERENCE,     PIXMAN_OP_OVER,
      PIXMAN_OP_OVER,      PIXMAN_OP_COLOR_DODGE, PIXMAN_OP_COLOR_BURN};
  char const* const ReferenceName[27] = {
      "",           "OVER",       "OVERLAY",   "MULTIPLY",       "SCREEN",         "OVER",      "OVER",
      "HSL_HUE",    "HSL_COLOR",  "HSL_COLOR", "HSL_SATURATION", "HSL_LUMINOSITY", "SRC",       "OVER",
      "DIFFERENCE", "ADD",        "OVER",      "OVER",           "DARKEN",         "LIGHTEN",   "OVER",
      "OVER",       "DIFFERENCE", "OVER",      "OVER",           "COLOR_DODGE",    "COLOR_BURN"};

  std::vector<MColor> Destination()
  {
    std::vector<MColor> pixels(Side * Side);
    for (int y = 0; y < Side; ++y)
      for (int x = 0; x < Side; ++x)
        pixels[y * Side + x] = MColor(static_cast<unsigned char>(x), static_cast<unsigned char>(y),
                                      static_cast<unsigned char>((x * 3 + y * 5) & 255), 255);
    return pixels;
  }

  std::vector<unsigned char> Ramp()
  {
    std::vector<unsigned char> coverage(Side * Side);
    for (int y = 0; y < Side; ++y)
      for (int x = 0; x < Side; ++x)
        coverage[y * Side + x] = static_cast<unsigned char>(x);
    return coverage;
  }

  void ShapeForm(benchmark::State& state)
  {
    auto const op = static_cast<MColorOp::Enum>(state.range(0));
    bool const ramp = state.range(1) != 0;
    MColor const colour(200, 120, 40, 128);
    std::vector<MColor> const start = Destination();
    std::vector<unsigned char> const coverage = Ramp();
    std::vector<MColor> pixels = start;
    MRasterReference reference(Side, Side, coverage);
    [[maybe_unused]] auto const [resets, ours, theirs] = TimeInTurn(
        state,
        [&]
        {
          pixels = start;
          reference.SetDestination(start);
        },
        [&]
        {
          MColorOp::Visit(op, colour,
                          [&](auto o)
                          {
                            // The ramp row by row, as the primitives hand their coverage runs over; coverage 255
                            // as one rectangle, as the filled rectangle hands it over (and pixman takes it).
                            if (ramp)
                              for (int y = 0; y < Side; ++y)
                                MColorOpSpan::Shape(o, pixels.data() + y * Side, Side, coverage.data() + y * Side);
                            else
                              MColorOpSpan::ShapeRows(o, pixels.data(), Side, Side, Side, 255);
                          });
          benchmark::DoNotOptimize(pixels.data());
        },
        [&]
        {
          reference.Composite(Reference[op], colour, ramp);
          benchmark::DoNotOptimize(reference.GetPixels());
        });
    ReportTimeBeside(state, "ns_per_pixel", ours, "pixman_ns_per_pixel", theirs,
                     double(state.iterations()) * Side * Side, 1e9);
    state.SetLabel(std::string(MColorOp::Names[op]) + (ramp ? " ramp" : " coverage 255") + " vs " + ReferenceName[op]);
  }
} // namespace

BENCHMARK(ShapeForm)->ArgsProduct({benchmark::CreateDenseRange(1, 26, 1), {0, 1}})->Unit(benchmark::kMicrosecond);
