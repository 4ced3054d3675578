#pragma once

// Block templates that run a per-lane processor over arrays: whole vector blocks first, then single samples.
// Float elements. Default build: blocks of 4 while 4 remain. 8-wide builds: blocks of 8, then at most one block of
// 4. Double elements (MVectorize1to1): Default blocks of 2; 8-wide builds blocks of 4, then at most one block of 2.
// The rest one at a time, in index order. A block reads all its inputs before it writes its outputs, and the
// processor may read the current output element (it receives it as its first argument).
//
// Processors: a kernel that runs a template builds a record named after its stem, `<stem>_Processor`, inside the
// build's namespace (so MKernels_AVX2::MArray_SlopeFFT_Processor is the AVX2 build's). It holds the kernel's
// block-constant inputs by value or by reference and provides `operator()` for every lane type of the build and for
// the single element: (current output, first input[, second input]) -> new output, lanes independent. A kernel with
// a float and a double form writes one record template over the element type, not two records.

#include "audio/kernels/MKernelLanes.h"

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace MKERNEL_NS
{
  /// True when the templates descend from 8 lanes: the greatest width allows it and the build has 8-lane vectors.
  template <int greatestWidth>
  inline constexpr bool UsesEightLanes = greatestWidth >= 8 && !std::is_void_v<typename MLaneOf<8>::Type>;

  /// The 8-lane type, named through the template argument: a build without one never looks inside the 8-lane loop.
  template <int greatestWidth>
  using EightLanesUpTo = typename MLaneOf<(greatestWidth >= 8 ? 8 : 4)>::Type;

  /// True when double elements run 4-lane blocks: the greatest width allows it and the build has 4-double vectors.
  template <int greatestWidth>
  inline constexpr bool UsesFourDoubleLanes = greatestWidth >= 4 && !std::is_void_v<MVec4D>;

  /// The 4-double lane type, named through the template argument like EightLanesUpTo.
  template <int greatestWidth>
  using FourDoubleLanesUpTo = std::conditional_t<greatestWidth >= 4, MVec4D, MVec2D>;

  /// out[i] = f(out[i], in[i]) for 0 <= i < count. Float or double elements; out may be in.
  template <typename Element, int greatestWidth, typename Processor, typename In, typename Out>
  void MVectorize1to1(Processor const& processor, Out* out, In const* in, int count)
  {
    static_assert(std::is_same_v<Element, float> || std::is_same_v<Element, double>, "float or double elements");
    int i = 0;
    if constexpr (std::is_same_v<Element, double>)
    {
      if constexpr (UsesFourDoubleLanes<greatestWidth>)
      {
        using L = FourDoubleLanesUpTo<greatestWidth>;
        for (; count - i >= 4; i += 4)
          processor(L::Load(out + i), L::Load(in + i)).Store(out + i);
      }
      // After 4-lane blocks at most one 2-lane block is left; without them, 2-lane blocks run all the way.
      for (; count - i >= 2; i += 2)
        processor(MVec2D::Load(out + i), MVec2D::Load(in + i)).Store(out + i);
    }
    else
    {
      if constexpr (UsesEightLanes<greatestWidth>)
      {
        using L = EightLanesUpTo<greatestWidth>;
        for (; count - i >= 8; i += 8)
          processor(L::Load(out + i), L::Load(in + i)).Store(out + i);
      }
      // After 8-lane blocks at most one 4-lane block is left; without them, 4-lane blocks run all the way.
      for (; count - i >= 4; i += 4)
        processor(MVec4F::Load(out + i), MVec4F::Load(in + i)).Store(out + i);
    }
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

  /// The index of the sampled second input for output i: (offset + i) >> shift as a signed 32-bit sum shifted
  /// arithmetically, or offset + i for shift 0. The sum wraps instead of overflowing; shifts beyond 31 are taken
  /// modulo 32 (outside the contract, never undefined).
  inline std::int32_t SampledIndex(int offset, int i, int shift)
  {
    auto const sum = static_cast<std::int32_t>(static_cast<std::uint32_t>(offset) + static_cast<std::uint32_t>(i));
    return sum >> (shift & 31);
  }

  /// One step of MVectorize2Sto1 for lane type L (MVec8F or MVec4F): blocks of L's width from `done` while that
  /// many samples remain, `done` advanced past each, then the step of the next narrower type (8 lanes hand on to
  /// 4). The 4-lane step hands on to nobody: the caller finishes from `done` to `count` one sample at a time.
  /// The second-input block is gathered lane by lane from in2[SampledIndex(offset, i, shift)].
  template <typename L, typename In, typename Out, typename Processor>
  void MVectorize2Sto1_(Processor const& processor, Out* out, In const* in1, In const* in2, int offset, int shift,
                        int& done, int count)
  {
    constexpr int width = L::Width;
    using Element = MScalarOf<L>;
    static_assert(std::is_same_v<In, Element>, "inputs of the lanes' element type");
    for (; count - done >= width; done += width)
    {
      alignas(32) Element lanes[width];
      Element const* sampled = lanes;
      if (shift == 0)
        sampled = in2 + SampledIndex(offset, done, 0);
      else
        for (int k = 0; k < width; ++k)
          lanes[k] = in2[SampledIndex(offset, done + k, shift)];
      processor(L::Load(out + done), L::Load(in1 + done), L::Load(sampled)).Store(out + done);
    }
    if constexpr (width == 8)
      MVectorize2Sto1_<MVec4F, In, Out, Processor>(processor, out, in1, in2, offset, shift, done, count);
  }

  /// out[i] = f(out[i], in1[i], s(i)) with the sampled second input s(i) = in2[(offset + i) >> shift] (shift 1 to
  /// 31: one value serves 2^shift samples) or in2[offset + i] (shift 0). A kernel that works through a long call
  /// in pieces passes each piece's first index as the offset, so the sampled index runs on across pieces.
  template <typename Element, int greatestWidth, typename Processor, typename In, typename Out>
  void MVectorize2Sto1(Processor const& processor, Out* out, In const* in1, In const* in2, int offset, int shift,
                       int count)
  {
    static_assert(std::is_same_v<Element, float>, "float lanes only so far");
    int done = 0;
    if constexpr (UsesEightLanes<greatestWidth>)
      MVectorize2Sto1_<EightLanesUpTo<greatestWidth>, In, Out, Processor>(processor, out, in1, in2, offset, shift,
                                                                          done, count);
    else
      MVectorize2Sto1_<MVec4F, In, Out, Processor>(processor, out, in1, in2, offset, shift, done, count);
    for (; done < count; ++done)
      out[done] = processor(out[done], in1[done], in2[SampledIndex(offset, done, shift)]);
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
