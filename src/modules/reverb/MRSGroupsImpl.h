/*
 * Mixes the outputs of a group's children into one normalised sum, either side by side or as taps
 * along a chain. Initialize must run for a channel before processing: it lets the base prepare the
 * children, then stores the weights and one gain per channel that the summing loops read. Those
 * loops cut a call into pieces, gather the children's outputs in a separate sum block and write
 * the output last. The Chain flag alone decides whether a later child reads the group's input or
 * its predecessor's output.
 */
#pragma once

// The member definitions of MRS::ParallelT, for the units that instantiate it (MRSGroups.cpp over the serial group,
// MRSCombs.cpp over the comb with sub-processors).

#include "audio/kernels/MKernels.h"
#include "modules/reverb/MRSDelay.h"
#include "modules/reverb/MRSGroups.h"
#include "platform/accelerate/MVectorDSP.h"
#include "platform/ipp/MPerformancePrimitives.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace MRS
{
  template<char Weighted, class Base>
  void ParallelT<Weighted, Base>::LoadParameters(MStringT<60> text)
  {
    // A small "c" alone or before the first ";".
    bool const alone = text.GetLength() == 1 && text[0] == 'c';
    if (alone || (text.GetLength() >= 2 && text[0] == 'c' && text[1] == ';'))
    {
      GeneratedWeights = true;
      text.Delete(0, alone ? 1 : 2);
    }
    // A lone "c" leaves nothing to parse, so the base's LoadParameters is not called for it.
    if (text.IsEmpty())
      return;
    Base::LoadParameters(text);
    if constexpr (Weighted != 0)
      while (!text.IsEmpty())
      {
        // "0.5;-1" yields two weights. A trailing separator adds none: "0.5;" is empty after the
        // deletion, so the loop ends with one weight and Initialize draws the rest at random.
        GivenWeights.push_back(ParameterValue(text, -100.0f, 100.0f));
        int const length = text.GetLength();
        int next = -1;
        for (int i = 0; i < length && next < 0; ++i)
          if (text[i] == ';')
            next = i;
        if (next < 0)
          break;
        text.Delete(0, next + 1);
      }
  }

  template<char Weighted, class Base>
  void ParallelT<Weighted, Base>::UpdateRequirements(GeneratorSettings const& settings, Requirements& requirements)
  {
    Base::UpdateRequirements(settings, requirements);
    if (GeneratedWeights)
      requirements.coefficientACount += this->Children.GetCount();
  }

  template<char Weighted, class Base>
  void ParallelT<Weighted, Base>::Initialize(int channel, Settings& settings)
  {
    if (channel < 0)
      return;
    // The children take their random draws and coefficients before this group takes its own, so
    // moving this call would change the values that both receive from the same settings.
    Base::Initialize(channel, settings);
    int const n = this->Children.GetCount();
    std::size_t const c = std::size_t(channel);
    // Channels skipped by the growth hold a gain of 0 until their own Initialize.
    if (Normalizers.size() <= c)
      Normalizers.resize(c + 1, 0.0f);
    double sum = 0;
    if constexpr (Weighted != 0)
    {
      if (Weights.size() <= c)
        Weights.resize(c + 1);
      std::vector<float>& weights = Weights[c];
      weights.resize(std::size_t(n));
      for (int i = 0; i < n; ++i)
      {
        float w;
        // Generated weights win over given ones, as with "c;0.5;2". Given weights apply by
        // position, and branches beyond the list get a random draw.
        if (GeneratedWeights)
          w = TakeCoefficientA(settings);
        else if (i < int(GivenWeights.size()))
          w = GivenWeights[std::size_t(i)];
        else
        {
          double const x = settings.NextSymmetric();
          // The sign is split off because std::pow gives NaN for a negative base with a fractional
          // exponent. The exponent pushes weights away from zero: a draw of -0.1 becomes about
          // -0.5.
          w = float(x > 0 ? std::pow(x, 0.3) : -std::pow(-x, 0.3));
        }
        weights[std::size_t(i)] = w;
        // The child's own squared level scales the squared weight, so a louder child lowers the
        // group's gain more.
        sum += double(w * w) * this->Children[i]->GetLevelSqr();
      }
    }
    else
      for (int i = 0; i < n; ++i)
        sum += this->Children[i]->GetLevelSqr();
    // Two branches of squared level 1 with weights 3 and 4 sum to 25, giving a gain of 1/5. The
    // floor prevents a division by zero when all weights are 0 and caps the gain at 10000.
    Normalizers[c] = float(1.0 / std::max(std::sqrt(sum), 1e-4));
    // Two blocks per channel: 0 for the current branch, 1 for the running sum. Reserving them here
    // keeps allocation out of processing.
    if (this->MultiChannel)
      Scratch.Reserve(channel + 1, 2);
  }

  template<char Weighted, class Base>
  int ParallelT<Weighted, Base>::GetDelay(int channel) const
  {
    int const n = this->Children.GetCount();
    if (n == 0)
      return 0;
    // The wide sum cannot overflow as an int sum could with many long delays. The division
    // truncates: delays 3 and 4 give 3.
    long long sum = 0;
    for (int i = 0; i < n; ++i)
      sum += this->Children[i]->GetDelay(channel);
    return int(sum / n);
  }

  template<char Weighted, class Base>
  bool ParallelT<Weighted, Base>::IsPrepared(int channel) const noexcept
  {
    std::size_t const c = std::size_t(channel);
    if (channel < 0 || c >= Normalizers.size())
      return false;
    // The weight count must match the children, or Accumulate would index past the list. The plain
    // form keeps nothing per branch, so a stored gain is enough.
    if constexpr (Weighted != 0)
      return c < Weights.size() && int(Weights[c].size()) == this->Children.GetCount();
    return true;
  }

  template<char Weighted, class Base>
  void ParallelT<Weighted, Base>::Accumulate(float* sum, float const* block, int count, int channel,
                                             int branch) const noexcept
  {
    if constexpr (Weighted != 0)
      MArray_MultiplyAdd_FloatPtr(sum, block, count, Weights[std::size_t(channel)][std::size_t(branch)]);
    else
      MVectorDSP::Add(sum, block, sum, count);
  }

  template<char Weighted, class Base>
  template<bool Chain>
  void ParallelT<Weighted, Base>::SumChannel(int channel, float* in, float* out, int count)
  {
    if (count <= 0)
      return;
    int const n = this->Children.GetCount();
    // A group without children passes its input through, and this is tested before the preparation
    // check, so it needs no Initialize.
    if (n == 0)
    {
      MPerformancePrimitives::Copy(in, out, count);
      return;
    }
    if (!IsPrepared(channel))
    {
      Unprepared("MRS::ParallelT::ProcessChannel: the channel was not initialised", out, count);
      return;
    }
    float const normalizer = Normalizers[std::size_t(channel)];
    alignas(32) float branch[MaxPiece];
    alignas(32) float sum[MaxPiece];
    for (int done = 0; done < count;)
    {
      int const k = std::min(MaxPiece, count - done);
      MVectorDSP::Clear(sum, k);
      for (int i = 0; i < n; ++i)
      {
        // In a chain, stages after the first work in place on the branch block. In the parallel
        // form each child gets the same input pointer, so a child must not write to its input.
        this->Children[i]->ProcessChannel(channel, Chain && i > 0 ? branch : in + done, branch, k);
        Accumulate(sum, branch, k, channel, i);
      }
      // Written after every branch has read this piece of the input, so `in` may be `out`.
      MVectorDSP::ScalarMultiply(sum, normalizer, out + done, k);
      done += k;
    }
  }

  template<char Weighted, class Base>
  template<bool Chain>
  void ParallelT<Weighted, Base>::SumMultiChannel(float** in, float** out, int count, int channels)
  {
    if (!this->MultiChannel)
    {
      // The virtual call matters: it brings a serial tap back to its own chained sum, where
      // calling SumChannel with a fixed flag here would not.
      for (int c = 0; c < channels; ++c)
        this->ProcessChannel(c, in[c], out[c], count);
      return;
    }
    if (count <= 0 || channels <= 0)
      return;
    int const n = this->Children.GetCount();
    if (n == 0)
    {
      for (int c = 0; c < channels; ++c)
        MPerformancePrimitives::Copy(in[c], out[c], count);
      return;
    }
    if (!AllChannelsPrepared("MRS::ParallelT::ProcessMultiChannel: a channel was not initialised", Scratch, out, count,
                             channels, [this](int c) { return IsPrepared(c); }))
      return;
    float** const branches = Scratch.Table(0);
    float** const inputs = Scratch.Table(1);
    for (int done = 0; done < count;)
    {
      int const k = std::min(MaxPiece, count - done);
      for (int c = 0; c < channels; ++c)
      {
        branches[c] = Scratch.Block(0, c);
        // The tables hold advanced pointers, so the caller's own pointer arrays stay unchanged.
        inputs[c] = in[c] + done;
        MVectorDSP::Clear(Scratch.Block(1, c), k);
      }
      for (int i = 0; i < n; ++i)
      {
        // One child finishes this piece on all channels before the next child starts, since a
        // child may mix channels and the next stage of a chain needs the complete result.
        this->Children[i]->ProcessMultiChannel(Chain && i > 0 ? branches : inputs, branches, k, channels);
        for (int c = 0; c < channels; ++c)
          Accumulate(Scratch.Block(1, c), Scratch.Block(0, c), k, c, i);
      }
      for (int c = 0; c < channels; ++c)
        MVectorDSP::ScalarMultiply(Scratch.Block(1, c), Normalizers[std::size_t(c)], out[c] + done, k);
      done += k;
    }
  }

  template<char Weighted, class Base>
  void ParallelT<Weighted, Base>::ProcessChannel(int channel, float* in, float* out, int count)
  {
    SumChannel<false>(channel, in, out, count);
  }

  template<char Weighted, class Base>
  void ParallelT<Weighted, Base>::ProcessMultiChannel(float** in, float** out, int count, int channels)
  {
    SumMultiChannel<false>(in, out, count, channels);
  }
} // namespace MRS
