#pragma once

// The float arithmetic and ramp kernels behind one calling convention, for tests that run every kernel alike: two
// outputs, two inputs, a count and the scalar arguments, each kernel taking those of its parameters it has.

#include "audio/kernels/MKernelTestSupport.h"

#include <string>
#include <vector>

namespace MArrayArithmeticCalls
{
  struct Scalars
  {
    float f[4];  ///< the float parameters in order (value; low, high; offset, factor, low, high; factor, offset; gain)
    double d[2]; ///< start (or gain) and step (or gainStep) of the ramp kernels
  };

  struct Pointers
  {
    float* dstA; ///< dst, dstA or values
    float* dstB;
    float const* srcA; ///< src or srcA
    float const* srcB;
  };

  enum Role : unsigned
  {
    DstB = 1,
    SrcA = 2,
    SrcB = 4
  };

  struct Call
  {
    std::string name; ///< the stem without "MArray_" and "_Float"
    unsigned roles;   ///< arrays besides dstA
    bool readsOutput; ///< dst is read as well as written
    bool ramp;        ///< the values depend on how the build splits the ramp
    /// Runs build `build` (0 Default, 1 AVX2, 2 AVX512).
    void (*run)(int build, Pointers, int count, Scalars const&);
  };

#define MARRAY_CALL(stem, ...)                                                                                         \
  [](int b, Pointers p, int n, Scalars const& s) {                                                                     \
    (void)p, (void)s;                                                                                                  \
    MKERNEL_TEST_BUILDS(stem)[b].function(__VA_ARGS__);                                                                \
  }

  /// Every kernel of the family that writes arrays (the silence test returns a result and is tested apart).
  inline std::vector<Call> const& Calls()
  {
    static std::vector<Call> const calls = {
      {"NegI", 0, true, false, MARRAY_CALL(MArray_NegI_Float, p.dstA, n)},
      {"CopyIncreasing", 0, false, true, MARRAY_CALL(MArray_CopyIncreasing_Float, p.dstA, n, s.d[0], s.d[1])},
      {"Mod1", SrcA, false, false, MARRAY_CALL(MArray_Mod1_Float, p.dstA, p.srcA, n)},
      {"SubtractFrom", SrcA, false, false, MARRAY_CALL(MArray_SubtractFrom_Float, p.dstA, p.srcA, n, s.f[0])},
      {"Limit", SrcA, false, false, MARRAY_CALL(MArray_Limit_Float, p.dstA, p.srcA, n, s.f[0], s.f[1])},
      {"LimitNaNToZero", SrcA, false, false,
       MARRAY_CALL(MArray_LimitNaNToZero_Float, p.dstA, p.srcA, n, s.f[0], s.f[1])},
      {"Multiply", SrcA, false, false, MARRAY_CALL(MArray_Multiply_Float, p.dstA, p.srcA, n, s.f[0])},
      {"MultiplyIncreasing", SrcA, false, true,
       MARRAY_CALL(MArray_MultiplyIncreasing_Float, p.dstA, p.srcA, n, s.d[0], s.d[1])},
      {"MultiplyAdd", SrcA, true, false, MARRAY_CALL(MArray_MultiplyAdd_Float, p.dstA, p.srcA, n, s.f[0])},
      {"MultiplyAddIncreasing", SrcA, true, true,
       MARRAY_CALL(MArray_MultiplyAddIncreasing_Float, p.dstA, p.srcA, n, s.d[0], s.d[1])},
      {"AddThenMultiply", SrcA, false, false,
       MARRAY_CALL(MArray_AddThenMultiply_Float, p.dstA, p.srcA, n, s.f[0], s.f[1])},
      {"AddThenMultiplyAndLimit", SrcA, false, false,
       MARRAY_CALL(MArray_AddThenMultiplyAndLimit_Float, p.dstA, p.srcA, n, s.f[0], s.f[1], s.f[2], s.f[3])},
      {"MultiplyThenAdd", SrcA, false, false,
       MARRAY_CALL(MArray_MultiplyThenAdd_Float, p.dstA, p.srcA, n, s.f[0], s.f[1])},
      {"Multiply2Dst", DstB | SrcA, false, false,
       MARRAY_CALL(MArray_Multiply2Dst_Float, p.dstA, p.dstB, p.srcA, n, s.f[0])},
      {"Multiply2DstAdd", DstB | SrcA, true, false,
       MARRAY_CALL(MArray_Multiply2DstAdd_Float, p.dstA, p.dstB, p.srcA, n, s.f[0])},
      {"MultiplyArrays2Dst", DstB | SrcA | SrcB, false, false,
       MARRAY_CALL(MArray_MultiplyArrays2Dst_Float, p.dstA, p.dstB, p.srcA, p.srcB, n)},
      {"MultiplyArrays2DstAdd", DstB | SrcA | SrcB, true, false,
       MARRAY_CALL(MArray_MultiplyArrays2DstAdd_Float, p.dstA, p.dstB, p.srcA, p.srcB, n)},
      {"MultiplyArraysMul", SrcA | SrcB, false, false,
       MARRAY_CALL(MArray_MultiplyArraysMul_Float, p.dstA, p.srcA, p.srcB, n, s.f[0])},
      {"MultiplyArraysMulAdd", SrcA | SrcB, true, false,
       MARRAY_CALL(MArray_MultiplyArraysMulAdd_Float, p.dstA, p.srcA, p.srcB, n, s.f[0])},
    };
    return calls;
  }
#undef MARRAY_CALL

  inline Call const* Find(std::string const& name)
  {
    for (Call const& c : Calls())
      if (c.name == name)
        return &c;
    return nullptr;
  }
}
