// Chain kernels: sections applied one after another, singly or fused in pairs into fourth-order sections, one source
// for the three builds. Blocks run stage by stage over stack chunks of doubles; short blocks and the last 0 to 3
// samples run sample by sample through all stages. Both keep the same pairing and state mapping, so a block split
// anywhere gives the result of one call up to rounding.
#include "audio/kernels/MFilterKernelOps.h"
#include "audio/kernels/MKernelBuild.h"
#include "kernel/system/MDebugCheck.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <type_traits>

namespace MKERNEL_NS
{
  namespace
  {
    using namespace FilterOps;

    constexpr int ChunkLength = 256; // doubles per scratch array; chunks are multiples of 4 up to this

    /// Filters and states held in two parallel arrays.
    struct ArrayChain
    {
      MFilter* filters;
      MFilterState* states;
      MFilter& Filter(int i) const { return filters[i]; }
      MFilterState& State(int i) const { return states[i]; }
    };

    /// Filters and states held as arrays of pointers.
    struct PointerChain
    {
      MFilter* const* filters;
      MFilterState* const* states;
      MFilter& Filter(int i) const { return *filters[i]; }
      MFilterState& State(int i) const { return *states[i]; }
    };

    /// The pair's section, recomputed when either filter changed; null when the owner has not prepared it
    /// (MFilterPrepareOrder4Chain), in which case the pair runs as two biquads: the audio thread never allocates.
    MFilterOrder4* CurrentSection(MFilter& first, MFilter& second)
    {
      MFilterOrder4* const section = first.Order4;
      if (!section)
      {
#if VH_DEBUG_CHECKS
        MDebugCheckFailed("a chain processed in pairs was not prepared with MFilterPrepareOrder4Chain");
#endif
        return nullptr;
      }
      if (!first.Changed && !second.Changed)
        return section;
      if (ArraysStale(first))
        MFilterUpdateArraysPtr(first);
      if (ArraysStale(second))
        MFilterUpdateArraysPtr(second);
      MFilterOrder4InitializePtr(*section, first, second);
      return section;
    }

    /// One stage of the per-sample form: a biquad with its state, or a pair's section with the two states.
    struct Stage
    {
      MFilter const* filter;
      MFilterOrder4 const* section; // null for a biquad
      MFilterState* first;
      MFilterState* second;
      BiquadHistory biquad;
      Order4History order4;

      void Load()
      {
        if (section)
          order4 = Order4History::From(*first, *second);
        else
          biquad = BiquadHistory::From(*first);
      }
      void Store() const
      {
        if (section)
          order4.To(*first, *second);
        else
          biquad.To(*first);
      }
      double Step(double x)
      {
        double y;
        if (section)
        {
          y = Order4Step(*section, order4, x);
          order4.Push(x, y);
        }
        else
        {
          y = BiquadStep(*filter, biquad, x);
          biquad.Push(x, y);
        }
        return y;
      }
    };

    template<typename Sample>
    void SingleFilter(MFilter& filter, MFilterState& state, Sample const* src, Sample* dst, int count)
    {
      if constexpr (std::is_same_v<Sample, float>)
        MFilterProcessSamplesFloatPtr(filter, state, src, dst, count);
      else
        MFilterProcessSamplesDoublePtr(filter, state, src, dst, count);
    }

    /// Up to four filters, first..first + n − 1, sample by sample.
    template<typename Sample, typename Chain>
    void PerSampleGroup(Chain const& chain, int first, int n, Sample const* src, Sample* dst, int count, bool pairs)
    {
      if (n == 1)
      {
        SingleFilter(chain.Filter(first), chain.State(first), src, dst, count);
        return;
      }
      Stage stages[4];
      int stageCount = 0;
      auto biquad = [&](int i)
      { stages[stageCount++] = {&chain.Filter(i), nullptr, &chain.State(i), nullptr, {}, {}}; };
      for (int i = first; i < first + n;)
      {
        if (!pairs || i + 1 == first + n)
        {
          biquad(i++);
          continue;
        }
        if (MFilterOrder4 const* section = CurrentSection(chain.Filter(i), chain.Filter(i + 1)))
          stages[stageCount++] = {&chain.Filter(i), section, &chain.State(i), &chain.State(i + 1), {}, {}};
        else
        {
          biquad(i);
          biquad(i + 1);
        }
        i += 2;
      }
      for (int s = 0; s < stageCount; ++s)
        stages[s].Load();
      for (int k = 0; k < count; ++k)
      {
        double v = src[k];
        for (int s = 0; s < stageCount; ++s)
          v = stages[s].Step(v);
        dst[k] = static_cast<Sample>(v);
      }
      for (int s = 0; s < stageCount; ++s)
        stages[s].Store();
    }

    template<typename Sample, typename Chain>
    void PerSample(Chain const& chain, int filterCount, Sample const* src, Sample* dst, int count, bool pairs)
    {
      if (count <= 0 || filterCount <= 0)
        return;
      // Groups of four keep pairs at even chain positions, as in the block path.
      for (int first = 0; first < filterCount; first += 4)
        PerSampleGroup(chain, first, std::min(4, filterCount - first), first == 0 ? src : dst, dst, count, pairs);
    }

#if !MKERNEL_WIDE
    /// Two biquads one after the other over an even count of samples, as two runs of the Default build's pair step
    /// give them, interleaved: the second filter takes the first one's previous pair while the first takes the
    /// next, so the two recursions' latencies overlap instead of following each other.
    void TwoBiquads(MFilter const& first, MFilterState& firstState, MFilter const& second, MFilterState& secondState,
                    double const* src, double* dst, int count)
    {
      BiquadPairStep const a(first), b(second);
      BiquadHistory ha = BiquadHistory::From(firstState), hb = BiquadHistory::From(secondState);
      double u0, u1; // the first filter's last pair, waiting for the second
      a(ha, src[0], src[1], u0, u1);
      for (int n = 2; n < count; n += 2)
      {
        double v0, v1;
        a(ha, src[n], src[n + 1], v0, v1);
        b(hb, u0, u1, dst[n - 2], dst[n - 1]);
        u0 = v0;
        u1 = v1;
      }
      b(hb, u0, u1, dst[count - 2], dst[count - 1]);
      ha.To(firstState);
      hb.To(secondState);
    }

    /// Two fourth-order sections (each a pair of the chain with its two states) one after the other, in place over
    /// `count` samples (one or more), as two runs of the Default build's section kernel give them, interleaved as
    /// in TwoBiquads one sample apart.
    void TwoSections(MFilterOrder4 const& first, MFilterState& first1, MFilterState& first2, MFilterOrder4 const& second,
                     MFilterState& second1, MFilterState& second2, double* samples, int count)
    {
      Order4BlockStep const a(first), b(second);
      Order4History ha = Order4History::From(first1, first2), hb = Order4History::From(second1, second2);
      double u = a(ha, samples[0]);
      for (int n = 1; n < count; ++n)
      {
        double const v = a(ha, samples[n]);
        samples[n - 1] = b(hb, u);
        u = v;
      }
      samples[count - 1] = b(hb, u);
      ha.To(first1, first2);
      hb.To(second1, second2);
    }
#endif

    template<typename Sample, typename Chain>
    void Blocks(Chain const& chain, int filterCount, Sample const* src, Sample* dst, int count, char useOrder4)
    {
      if (count <= 0)
        return;
      if (filterCount <= 0)
      {
        if (dst != src)
          MPerformancePrimitives::Copy(src, dst, count);
        return;
      }
      bool const pairs = useOrder4 != 0 && chain.Filter(0).AllowOrder4;
      if (count < 8)
      {
        PerSample(chain, filterCount, src, dst, count, pairs);
        return;
      }
      int const blocks = count & ~3;
      // Two slots before each scratch array take the history MFilterProcessSamplesBlock4 stores there.
      alignas(32) double scratchA[4 + ChunkLength];
      alignas(32) double scratchB[4 + ChunkLength];
      for (int done = 0; done < blocks;)
      {
        int const length = std::min(ChunkLength, blocks - done);
        double* current = scratchA + 4;
        double* other = scratchB + 4;
        if constexpr (std::is_same_v<Sample, float>)
          MVectorDSP::ConvertToDouble(src + done, current, length);
        else
          MPerformancePrimitives::Copy(src + done, current, length);
        int i = 0;
#if !MKERNEL_WIDE
        // Two sections at a time run interleaved while both pairs were prepared with theirs.
        if (pairs)
          for (; i + 3 < filterCount && chain.Filter(i).Order4 && chain.Filter(i + 2).Order4; i += 4)
            TwoSections(*CurrentSection(chain.Filter(i), chain.Filter(i + 1)), chain.State(i), chain.State(i + 1),
                        *CurrentSection(chain.Filter(i + 2), chain.Filter(i + 3)), chain.State(i + 2),
                        chain.State(i + 3), current, length);
#endif
        if (pairs)
          for (; i + 1 < filterCount; i += 2)
          {
            MFilter& first = chain.Filter(i);
            MFilter& second = chain.Filter(i + 1);
            MFilterOrder4* const section = CurrentSection(first, second);
            if (!section)
            {
              MFilterProcessSamplesBlock4Ptr(first, chain.State(i), current, other, length);
              MFilterProcessSamplesBlock4Ptr(second, chain.State(i + 1), other, current, length);
              continue;
            }
            // The section runs in place.
            MPerformancePrimitives::Copy(current, other, length);
            MFilterOrder4State state;
            Order4History::From(chain.State(i), chain.State(i + 1)).To(state);
            MFilterOrder4ProcessSamplesBlock4Ptr(*section, state, other, length);
            Order4History::From(state).To(chain.State(i), chain.State(i + 1));
            std::swap(current, other);
          }
#if !MKERNEL_WIDE
        // The Default build's block kernel is the pair step, which two filters at a time run interleaved.
        for (; i + 1 < filterCount; i += 2)
          TwoBiquads(chain.Filter(i), chain.State(i), chain.Filter(i + 1), chain.State(i + 1), current, current,
                     length);
#endif
        for (; i < filterCount; ++i)
        {
          MFilterProcessSamplesBlock4Ptr(chain.Filter(i), chain.State(i), current, other, length);
          std::swap(current, other);
        }
        if constexpr (std::is_same_v<Sample, float>)
          MVectorDSP::ConvertToFloat(current, dst + done, length);
        else
          MPerformancePrimitives::Copy(current, dst + done, length);
        done += length;
      }
      PerSample(chain, filterCount, src + blocks, dst + blocks, count - blocks, pairs);
    }
  } // namespace
} // namespace MKERNEL_NS

using namespace MKERNEL_NS;

void MKERNEL_NAME(MFilterMultiProcessSamples_NoVec)(MFilter* filters, MFilterState* states, int filterCount,
                                                    float const* src, float* dst, int count, char pairMode)
{
  PerSample(ArrayChain{filters, states}, filterCount, src, dst, count, pairMode != 0);
}

void MKERNEL_NAME(MFilterMultiProcessSamples_NoVec_Pointers)(MFilter* const* filters, MFilterState* const* states,
                                                             int filterCount, float const* src, float* dst, int count,
                                                             char pairMode)
{
  PerSample(PointerChain{filters, states}, filterCount, src, dst, count, pairMode != 0);
}

void MKERNEL_NAME(MFilterMultiProcessSamples_NoVecDouble)(MFilter* filters, MFilterState* states, int filterCount,
                                                          double const* src, double* dst, int count, char pairMode)
{
  PerSample(ArrayChain{filters, states}, filterCount, src, dst, count, pairMode != 0);
}

void MKERNEL_NAME(MFilterMultiProcessSamples_NoVecDouble_Pointers)(MFilter* const* filters, MFilterState* const* states,
                                                                   int filterCount, double const* src, double* dst,
                                                                   int count, char pairMode)
{
  PerSample(PointerChain{filters, states}, filterCount, src, dst, count, pairMode != 0);
}

void MKERNEL_NAME(MFilterMultiProcessSamples)(MFilter* filters, MFilterState* states, int filterCount, float const* src,
                                              float* dst, int count, char useOrder4)
{
  Blocks(ArrayChain{filters, states}, filterCount, src, dst, count, useOrder4);
}

void MKERNEL_NAME(MFilterMultiProcessSamples_Pointers)(MFilter* const* filters, MFilterState* const* states,
                                                       int filterCount, float const* src, float* dst, int count,
                                                       char useOrder4)
{
  Blocks(PointerChain{filters, states}, filterCount, src, dst, count, useOrder4);
}

void MKERNEL_NAME(MFilterMultiProcessSamplesDouble)(MFilter* filters, MFilterState* states, int filterCount,
                                                    double const* src, double* dst, int count, char useOrder4)
{
  Blocks(ArrayChain{filters, states}, filterCount, src, dst, count, useOrder4);
}

void MKERNEL_NAME(MFilterMultiProcessSamplesDouble_Pointers)(MFilter* const* filters, MFilterState* const* states,
                                                             int filterCount, double const* src, double* dst, int count,
                                                             char useOrder4)
{
  Blocks(PointerChain{filters, states}, filterCount, src, dst, count, useOrder4);
}
