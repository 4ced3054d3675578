#pragma once

// Block templates that run a per-lane processor over arrays: whole vector blocks first, then single samples.
// Default build: blocks of 4 while 4 remain. 8-wide builds: blocks of 8, then at most one block of 4. The rest one
// at a time, in index order. A block reads all its inputs before it writes its outputs, and the processor may read
// the current output element (it receives it as its first argument).
//
// A processor provides `operator()` for every lane type of the build and for float.

#include "audio/kernels/MKernelLanes.h"

#include <cstddef>
#include <type_traits>

namespace MKERNEL_NS
{
  /// True when the templates descend from 8 lanes: the greatest width allows it and the build has 8-lane vectors.
  template <int greatestWidth>
  inline constexpr bool UsesEightLanes = greatestWidth >= 8 && !std::is_void_v<typename MLaneOf<8>::Type>;

  /// The 8-lane type, named through the template argument: a build without one never looks inside the 8-lane loop.
  template <int greatestWidth>
  using EightLanesUpTo = typename MLaneOf<(greatestWidth >= 8 ? 8 : 4)>::Type;

  template <typename Element, int greatestWidth, typename Processor, typename In, typename Out>
  void MVectorize1to1(Processor const& processor, Out* out, In const* in, int count)
  {
    static_assert(std::is_same_v<Element, float>, "float lanes only so far");
    int i = 0;
    if constexpr (UsesEightLanes<greatestWidth>)
    {
      using L = EightLanesUpTo<greatestWidth>;
      for (; count - i >= 8; i += 8)
        processor(L::Load(out + i), L::Load(in + i)).Store(out + i);
    }
    // After 8-lane blocks at most one 4-lane block is left; without them, 4-lane blocks run all the way.
    for (; count - i >= 4; i += 4)
      processor(MVec4F::Load(out + i), MVec4F::Load(in + i)).Store(out + i);
    for (; i < count; ++i)
      out[i] = processor(out[i], in[i]);
  }

  template <typename Element, int greatestWidth, typename Processor, typename In1, typename In2, typename Out>
  void MVectorize2to1(Processor const& processor, Out* out, In1 const* in1, In2 const* in2, int count)
  {
    static_assert(std::is_same_v<Element, float>, "float lanes only so far");
    int i = 0;
    if constexpr (UsesEightLanes<greatestWidth>)
    {
      using L = EightLanesUpTo<greatestWidth>;
      for (; count - i >= 8; i += 8)
        processor(L::Load(out + i), L::Load(in1 + i), L::Load(in2 + i)).Store(out + i);
    }
    for (; count - i >= 4; i += 4)
      processor(MVec4F::Load(out + i), MVec4F::Load(in1 + i), MVec4F::Load(in2 + i)).Store(out + i);
    for (; i < count; ++i)
      out[i] = processor(out[i], in1[i], in2[i]);
  }

  /// Names the lane type a manual processor is to produce: MLaneTag<MVec8F>, MLaneTag<MVec4F> or MLaneTag<float>.
  template <typename Lane>
  struct MLaneTag
  {
  };

  /// The same blocking as MVectorize1to1, for processors that fetch their own inputs (gathers, packed records):
  /// the processor receives the tag of the lane type to produce and a pointer to the inputs of the block's first
  /// output, `Processor::InputsPerOutput` elements of `in` per output, and returns the block's outputs.
  template <typename Element, int greatestWidth, typename Processor, typename In, typename Out>
  void MVectorizeManualto1(Processor const& processor, Out* out, In const* in, int count)
  {
    static_assert(std::is_same_v<Element, float>, "float lanes only so far");
    constexpr std::ptrdiff_t stride = Processor::InputsPerOutput;
    int i = 0;
    if constexpr (UsesEightLanes<greatestWidth>)
    {
      using L = EightLanesUpTo<greatestWidth>;
      for (; count - i >= 8; i += 8)
        processor(MLaneTag<L>{}, in + i * stride).Store(out + i);
    }
    for (; count - i >= 4; i += 4)
      processor(MLaneTag<MVec4F>{}, in + i * stride).Store(out + i);
    for (; i < count; ++i)
      out[i] = processor(MLaneTag<Element>{}, in + i * stride);
  }
}
