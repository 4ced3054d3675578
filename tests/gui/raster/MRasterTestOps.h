#pragma once

// Test support of the software drawer: the typed list of the 26 operation types, seeded random pixels, and a
// recording operation that logs each pixel it is handed as (x, y, coverage), in order.

#include "gui/bitmaps/MColorOp.h"

#include <cstddef>
#include <random>
#include <tuple>
#include <utility>
#include <vector>

namespace MRasterTest
{
  using AllOperations = std::tuple<MColorOp::AlphaBlendOp, MColorOp::CombineOp, MColorOp::ModulateOp,
                                   MColorOp::ScreenOp, MColorOp::ModulateScreenOp, MColorOp::ScreenModulateOp,
                                   MColorOp::ColorOp, MColorOp::ColorWithSaturationOp, MColorOp::ColorMulSaturationOp,
                                   MColorOp::CopySOp, MColorOp::CopyVOp, MColorOp::CopyOp, MColorOp::OverlayOp,
                                   MColorOp::InvertOp, MColorOp::AddOp, MColorOp::SubtractOp, MColorOp::AverageOp,
                                   MColorOp::MinOp, MColorOp::MaxOp, MColorOp::LightenOp, MColorOp::DarkenOp,
                                   MColorOp::DifferenceOp, MColorOp::IncContrastOp, MColorOp::DecContrastOp,
                                   MColorOp::LightenByContrastOp, MColorOp::DarkenByContrastOp>;

  template<class F>
  void ForEachOperation(F&& f)
  {
    [&]<std::size_t... I>(std::index_sequence<I...>) {
      (f(std::tuple_element_t<I, AllOperations>{}), ...);
    }(std::make_index_sequence<std::tuple_size_v<AllOperations>>{});
  }

  /// Random pixels, one in eight transparent (Overlay's and Average's other branch).
  inline void Randomise(MColor* p, int n, std::mt19937& random)
  {
    for (int i = 0; i < n; ++i)
    {
      unsigned const r = random();
      p[i] = MColor::FromWord(r);
      if ((r & 7) == 0)
        p[i].A = 0;
    }
  }

  struct Touch
  {
    int x, y, coverage;
    bool operator==(Touch const&) const = default;
  };

  /// Logs the position (from the pixel's address in a surface of `Stride`-pixel rows at `Base`) and the coverage.
  struct RecordingOp
  {
    static constexpr MColorOp::Enum Value = MColorOp::None;
    MColor Color;
    MColor const* Base = nullptr;
    int Stride = 0;
    std::vector<Touch>* Log = nullptr;

    void ProcessShapePixel(MColor& pixel, unsigned char coverage) const
    {
      long const i = long(&pixel - Base);
      Log->push_back(Touch{int(i % Stride), int(i / Stride), coverage});
    }
  };
} // namespace MRasterTest
