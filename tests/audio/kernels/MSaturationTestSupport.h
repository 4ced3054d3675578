#pragma once

// Shared by the saturation kernel tests: the three builds' selectors, bit helpers and the shapes in type order.

#include "audio/kernels/MKernelTestSupport.h"
#include "audio/kernels/MKernels.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <immintrin.h>

namespace MSaturationTestSupport
{
  using Fn = MSaturationProcessSamplesFunction;
  using Selector = Fn (*)(char, char, char, int);

  struct BuildInfo
  {
    char const* name;
    Selector select;
    bool wide;        ///< the 8-wide builds, which fuse
    int minimumLevel; ///< detected level the build needs to run here
  };
  inline BuildInfo const Builds[] = {
      {"Default", &MGetSaturationProcessSamplesFn_Default, false, 0},
      {"AVX2", &MGetSaturationProcessSamplesFn_AVX2, true, 8},
      {"AVX512", &MGetSaturationProcessSamplesFn_AVX512, true, 8},
  };

  using MKernelTest::BitsOf;
  using MKernelTest::FloatFromBits;

  inline float Fma(float a, float b, float c)
  {
    return std::fma(a, b, c);
  }

  using MKernelTest::Rcp;

  // In type order: Soft1 … Soft4 are types 0 … 3, Clip1 … Clip3 types 4 … 6.
  enum class Shape
  {
    Soft1,
    Soft2,
    Soft3,
    Soft4,
    Clip1,
    Clip2,
    Clip3
  };
  inline Shape const AllShapes[] = {Shape::Soft1, Shape::Soft2, Shape::Soft3, Shape::Soft4,
                                    Shape::Clip1, Shape::Clip2, Shape::Clip3};

  inline char const* ShapeName(Shape s)
  {
    static char const* const names[] = {"Soft1", "Soft2", "Soft3", "Soft4", "Clip1", "Clip2", "Clip3"};
    return names[static_cast<int>(s)];
  }

  /// The oracle's name of a shape's curve.
  inline char const* CurveName(Shape s)
  {
    static char const* const names[] = {"soft1", "soft2", "soft3", "soft4", "clip1", "clip2", "clip3"};
    return names[static_cast<int>(s)];
  }

  inline int TypeOf(Shape s)
  {
    return static_cast<int>(s);
  }

  /// Types 7 and 8 are the folding Soft2 and Clip3.
  inline Shape ShapeOfType(int type)
  {
    return static_cast<Shape>(type == 7 ? 1 : type == 8 ? 6 : type);
  }
} // namespace MSaturationTestSupport
